/*
 * Does the offset arithmetic and direct hardware access for a chip described by a ChipTable, with
 * no command protocol involved. Reads and layout lookups check the offset against the size, then
 * map it to a memory-window address or find its block run. The lock-register functions go through
 * the register window instead.
 */
#include "flash/chip_table.h"

namespace vortane::chip {

namespace {

bool in_chip(const ChipTable& table, FlashOffset offset) { return offset >= 0 && offset < table.size; }

// The run of equal blocks that holds an offset inside the chip.
const BlockRun* run_holding(const ChipTable& table, FlashOffset offset) {
    // Neighbouring runs share a boundary value, which counts for the upper one, so no offset
    // matches two runs.
    for (const BlockRun& run : table.blocks) {
        if (offset >= run.start && offset < run.end) return &run;
    }
    return nullptr;
}

}  // namespace

PhysAddress address_of(const ChipTable& table, FlashOffset offset) {
    // The unsigned subtraction wraps, which puts the chip at the top of the 32-bit address space:
    // with size 0x80000, offset 0 becomes 0xFFF80000 and 0x7FFFF becomes 0xFFFFFFFF.
    return static_cast<PhysAddress>(offset) - static_cast<PhysAddress>(table.size);
}

int jedec_registers_match(const ChipTable& table) {
    const std::uint8_t manufacturer = phys_read_byte(JEDEC_MANUFACTURER_REGISTER);
    const std::uint8_t device = phys_read_byte(JEDEC_DEVICE_REGISTER);
    return manufacturer == table.manufacturer_id && device == table.device_id ? 1 : 0;
}

int read(const ChipTable& table, FlashOffset offset, std::uint8_t* destination, std::uint16_t count) {
    // A negative offset is no place in the chip either; 64 bits keep offset + count exact.
    if (offset < 0 || static_cast<std::int64_t>(offset) + count > table.size) return 0;
    phys_read_block(address_of(table, offset), destination, count);
    return 1;
}

int read_byte(const ChipTable& table, FlashOffset offset) {
    if (!in_chip(table, offset)) return 0;
    return phys_read_byte(address_of(table, offset));
}

FlashOffset block_start(const ChipTable& table, FlashOffset offset) {
    if (!in_chip(table, offset)) return -1;
    const BlockRun* run = run_holding(table, offset);
    // An offset inside the chip gets here without a run only if the table's blocks leave a gap; it
    // is then reported like one out of range.
    if (run == nullptr) return -1;
    return offset - (offset - run->start) % run->block_size;
}

std::int32_t block_size(const ChipTable& table, FlashOffset offset) {
    if (!in_chip(table, offset)) return 0;
    const BlockRun* run = run_holding(table, offset);
    return run == nullptr ? 0 : run->block_size;
}

FlashOffset sector_start(const ChipTable& table, FlashOffset offset) {
    if (!in_chip(table, offset)) return -1;
    // Sectors have one size over the whole chip, so no run lookup is needed: 0x12345 with
    // 0x1000-byte sectors gives 0x12000.
    return offset - offset % table.sector_size;
}

std::int32_t sector_size(const ChipTable& table, FlashOffset offset) {
    return in_chip(table, offset) ? table.sector_size : 0;
}

PhysAddress lock_register_address(const ChipTable& table, FlashOffset block_offset) {
    return table.register_window + static_cast<PhysAddress>(block_offset) + LOCK_REGISTER_DISPLACEMENT;
}

std::uint8_t read_lock_register(const ChipTable& table, FlashOffset block_offset) {
    return phys_read_byte(lock_register_address(table, block_offset));
}

void write_lock_register(const ChipTable& table, FlashOffset block_offset, std::uint8_t value) {
    phys_write_byte(lock_register_address(table, block_offset), value);
}

}  // namespace vortane::chip
