// SST49LF016C, 16 Mbit LPC flash: status-register protocol. Every command is one byte written
// to the window base; the data byte of a program and the erase confirm go to the target
// address. Status bit 7 shows ready, bit 1 a refused or failed operation. The block layout is
// not uniform: 31 blocks of 64 KB, then 32, 8, 8 and 16 KB at the top (the boot blocks).
#include "flash/sst49lf016c.h"

#include <cerrno>

#include "base/run_settings.h"
#include "flash/chip_table.h"
#include "platform/platform.h"

namespace vortane::sst49lf016c {

namespace {

constexpr BlockRun BLOCKS[] = {
    {0x000000, 0x1F0000, 0x10000},
    {0x1F0000, 0x1F8000, 0x8000},
    {0x1F8000, 0x1FA000, 0x2000},
    {0x1FA000, 0x1FC000, 0x2000},
    {0x1FC000, 0x200000, 0x4000},
};

constexpr ChipTable CHIP = {
    .name = "SST49LF016C",
    .mode = FLASH_MODE_SST49LF016C,
    .size = 0x200000,
    .window = 0xFFE00000,
    .protocol = ChipProtocol::StatusRegister,
    .first_command_address = 0xFFE00000,
    .second_command_address = 0,
    .id_address = 0xFFC00000,
    .manufacturer_id = 0xBF,
    .device_id = 0x5C,
    .register_window = 0xFFA00000,
    .blocks = BLOCKS,
    .sector_size = 0x1000,
};

constexpr std::uint8_t CMD_READ_ARRAY = 0xFF;
constexpr std::uint8_t CMD_READ_ID = 0x90;
constexpr std::uint8_t CMD_CLEAR_STATUS = 0x50;
constexpr std::uint8_t CMD_READ_STATUS = 0x70;
constexpr std::uint8_t CMD_BYTE_PROGRAM = 0x40;
constexpr std::uint8_t CMD_BLOCK_ERASE = 0x20;
constexpr std::uint8_t CMD_SECTOR_ERASE = 0x30;
constexpr std::uint8_t CMD_ERASE_CONFIRM = 0xD0;

constexpr std::uint8_t STATUS_READY = 0x80;
constexpr std::uint8_t STATUS_ERROR = 0x02;  // the block was locked or protected, or the operation failed

// The ready poll is bounded like the toggle-bit wait: by a read count, not a timer. At about
// 1 us per LPC read this is minutes, far beyond the data sheet's longest erase.
constexpr std::uint32_t READY_POLL_READS = 0x7FFFFFF;

void command(std::uint8_t code) { phys_write_byte(CHIP.first_command_address, code); }

// After a program or erase command and the read-status command: waits for ready, then reads
// the status once more. A time-out and a status error both leave errno EIO: the chip failed,
// and a user is not helped by a permission text.
bool operation_succeeded() {
    bool ready = false;
    for (std::uint32_t reads = 0; reads < READY_POLL_READS && !ready; ++reads) {
        ready = (phys_read_byte(CHIP.first_command_address) & STATUS_READY) != 0;
    }
    if (!ready || (phys_read_byte(CHIP.first_command_address) & STATUS_ERROR) != 0) {
        errno = EIO;
        return false;
    }
    return true;
}

int erase(FlashOffset offset, std::uint8_t erase_code) {
    Platform& hw = platform();
    hw.disable_interrupts();
    command(CMD_CLEAR_STATUS);
    command(erase_code);
    phys_write_byte(chip::address_of(CHIP, offset), CMD_ERASE_CONFIRM);
    command(CMD_READ_STATUS);
    const int result = operation_succeeded() ? 1 : 0;
    command(CMD_READ_ARRAY);
    hw.enable_interrupts();
    return result;
}

}  // namespace

const ChipTable& chip_table() { return CHIP; }

int chip_detect() {
    command(CMD_READ_ID);
    const std::uint8_t manufacturer = phys_read_byte(CHIP.id_address);
    const std::uint8_t device = phys_read_byte(CHIP.id_address + 1);
    command(CMD_READ_ARRAY);
    if (manufacturer == CHIP.manufacturer_id && device == CHIP.device_id) return 1;
    return chip::jedec_registers_match(CHIP);
}

std::int32_t chip_size() { return CHIP.size; }

int chip_read(std::int32_t offset, std::uint8_t* destination, std::uint16_t count) {
    return chip::read(CHIP, offset, destination, count);
}

int chip_read_byte(std::int32_t offset) { return chip::read_byte(CHIP, offset); }

int chip_program(std::int32_t offset, const std::uint8_t* source, std::uint16_t count) {
    Platform& hw = platform();
    int result = 1;
    hw.disable_interrupts();
    command(CMD_CLEAR_STATUS);
    for (std::uint16_t i = 0; i < count; ++i) {
        command(CMD_BYTE_PROGRAM);
        phys_write_byte(chip::address_of(CHIP, offset + i), source[i]);
        command(CMD_READ_STATUS);
        if (!operation_succeeded()) {
            result = 0;
            break;
        }
    }
    command(CMD_READ_ARRAY);
    hw.enable_interrupts();
    return result;
}

int chip_erase_block(std::int32_t offset) { return erase(offset, CMD_BLOCK_ERASE); }
int chip_erase_sector(std::int32_t offset) { return erase(offset, CMD_SECTOR_ERASE); }
std::int32_t chip_block_start(std::int32_t offset) { return chip::block_start(CHIP, offset); }
std::int32_t chip_block_size(std::int32_t offset) { return chip::block_size(CHIP, offset); }
std::int32_t chip_sector_start(std::int32_t offset) { return chip::sector_start(CHIP, offset); }
std::int32_t chip_sector_size(std::int32_t offset) { return chip::sector_size(CHIP, offset); }
std::uint8_t chip_read_lock_register(std::int32_t block_offset) { return chip::read_lock_register(CHIP, block_offset); }
void chip_write_lock_register(std::int32_t block_offset, std::uint8_t value) {
    chip::write_lock_register(CHIP, block_offset, value);
}

}  // namespace vortane::sst49lf016c
