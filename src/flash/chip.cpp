/*
 * Works out reads, block and sector bounds and lock-register addresses from a Chip record, and
 * hands detection, programming and erasing to the function pointers of the record's protocol.
 * Nothing is kept between calls. Reads and layout lookups check the offset against the chip's size
 * first and return a failure value without touching the hardware.
 */
#include "flash/chip.h"

#include "flash/hardware_access.h"

namespace vortane::chip {

namespace {

bool in_chip(const Chip& chip, FlashOffset offset) { return raw(offset) >= 0 && raw(offset) < chip.size; }

// The run of equal blocks that holds an offset inside the chip.
const BlockRun* run_holding(const Chip& chip, FlashOffset offset) {
    // A run's end is the next run's start and belongs to that next run: on SST49LF016C, 0x1F8000
    // falls in the first 8 KB run.
    for (const BlockRun& run : chip.blocks) {
        if (offset >= run.start && offset < run.end) return &run;
    }
    return nullptr;
}

}  // namespace

bool jedec_registers_match(Platform& hw, const Chip& chip) {
    const std::uint8_t manufacturer = phys_read_byte(hw, JEDEC_MANUFACTURER_REGISTER);
    const std::uint8_t device = phys_read_byte(hw, JEDEC_DEVICE_REGISTER);
    return manufacturer == chip.manufacturer_id && device == chip.device_id;
}

bool detect(Platform& hw, const Chip& chip) { return chip.protocol->detect(hw, chip); }

bool program(Platform& hw, const Chip& chip, FlashOffset offset, const std::uint8_t* source, std::uint16_t count) {
    return chip.protocol->program(hw, chip, offset, source, count);
}

bool erase_block(Platform& hw, const Chip& chip, FlashOffset offset) {
    return chip.protocol->erase_block(hw, chip, offset);
}

bool erase_sector(Platform& hw, const Chip& chip, FlashOffset offset) {
    return chip.protocol->erase_sector(hw, chip, offset);
}

// A range may end exactly at the chip's end: with size 0x80000, offset 0x7FFF0 takes count 16 but
// not 17. A refused read leaves destination untouched.
bool read(Platform& hw, const Chip& chip, FlashOffset offset, std::uint8_t* destination, std::uint16_t count) {
    // A negative offset is no place in the chip either; 64 bits keep offset + count exact.
    if (raw(offset) < 0 || std::int64_t{raw(offset)} + count > chip.size) return false;
    phys_read_block(hw, window_address(chip.size, offset), destination, count);
    return true;
}

int read_byte(Platform& hw, const Chip& chip, FlashOffset offset) {
    if (!in_chip(chip, offset)) return 0;
    return phys_read_byte(hw, window_address(chip.size, offset));
}

FlashOffset block_start(const Chip& chip, FlashOffset offset) {
    if (!in_chip(chip, offset)) return NO_OFFSET;
    const BlockRun* run = run_holding(chip, offset);
    if (run == nullptr) return NO_OFFSET;
    // Counted from the run's start: 0x1FB123 lies 0x1123 into the run at 0x1FA000, less than one
    // 0x2000 block, so the result is 0x1FA000.
    return offset - (offset - run->start) % run->block_size;
}

std::int32_t block_size(const Chip& chip, FlashOffset offset) {
    if (!in_chip(chip, offset)) return 0;
    const BlockRun* run = run_holding(chip, offset);
    return run == nullptr ? 0 : run->block_size;
}

FlashOffset sector_start(const Chip& chip, FlashOffset offset) {
    if (!in_chip(chip, offset)) return NO_OFFSET;
    return offset - raw(offset) % chip.sector_size;
}

std::int32_t sector_size(const Chip& chip, FlashOffset offset) { return in_chip(chip, offset) ? chip.sector_size : 0; }

// For the second block of SST49LF004B this gives 0xFFB80000 + 0x10000 + 2 = 0xFFB90002.
// block_offset is a block's start, as block_start returns it; it is not rounded down here.
PhysAddress lock_register_address(const Chip& chip, FlashOffset block_offset) {
    return chip.register_window + (static_cast<std::uint32_t>(block_offset) + LOCK_REGISTER_DISPLACEMENT);
}

std::uint8_t read_lock_register(Platform& hw, const Chip& chip, FlashOffset block_offset) {
    return phys_read_byte(hw, lock_register_address(chip, block_offset));
}

void write_lock_register(Platform& hw, const Chip& chip, FlashOffset block_offset, std::uint8_t value) {
    phys_write_byte(hw, lock_register_address(chip, block_offset), value);
}

}  // namespace vortane::chip
