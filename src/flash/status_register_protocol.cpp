#include "flash/status_register_protocol.h"

#include <cerrno>

#include "flash/hardware_access.h"

namespace vortane {

namespace status_register {

namespace {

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

void command(Platform& hw, const Chip& chip, std::uint8_t code) { phys_write_byte(hw, chip.first_command_address, code); }

// After a program or erase command and the read-status command: waits for ready, then reads
// the status once more. A time-out and a status error both leave errno CHIP_FAILURE_ERRNO.
bool operation_succeeded(Platform& hw, const Chip& chip) {
    bool ready = false;
    for (std::uint32_t reads = 0; reads < READY_POLL_READS && !ready; ++reads) {
        ready = (phys_read_byte(hw, chip.first_command_address) & STATUS_READY) != 0;
    }
    if (!ready || (phys_read_byte(hw, chip.first_command_address) & STATUS_ERROR) != 0) {
        errno = CHIP_FAILURE_ERRNO;
        return false;
    }
    return true;
}

bool erase(Platform& hw, const Chip& chip, FlashOffset offset, std::uint8_t erase_code) {
    const InterruptsOff quiet(hw);
    command(hw, chip, CMD_CLEAR_STATUS);
    command(hw, chip, erase_code);
    phys_write_byte(hw, window_address(chip.size, offset), CMD_ERASE_CONFIRM);
    command(hw, chip, CMD_READ_STATUS);
    const bool succeeded = operation_succeeded(hw, chip);
    command(hw, chip, CMD_READ_ARRAY);
    return succeeded;
}

}  // namespace

bool detect(Platform& hw, const Chip& chip) {
    command(hw, chip, CMD_READ_ID);
    const std::uint8_t manufacturer = phys_read_byte(hw, chip.id_address);
    const std::uint8_t device = phys_read_byte(hw, chip.id_address + 1);
    command(hw, chip, CMD_READ_ARRAY);
    if (manufacturer == chip.manufacturer_id && device == chip.device_id) return true;
    return chip::jedec_registers_match(hw, chip);
}

bool program(Platform& hw, const Chip& chip, FlashOffset offset, const std::uint8_t* source, std::uint16_t count) {
    const InterruptsOff quiet(hw);
    bool succeeded = true;
    command(hw, chip, CMD_CLEAR_STATUS);
    for (std::uint16_t i = 0; i < count && succeeded; ++i) {
        command(hw, chip, CMD_BYTE_PROGRAM);
        phys_write_byte(hw, window_address(chip.size, offset + i), source[i]);
        command(hw, chip, CMD_READ_STATUS);
        succeeded = operation_succeeded(hw, chip);
    }
    command(hw, chip, CMD_READ_ARRAY);
    return succeeded;
}

bool erase_block(Platform& hw, const Chip& chip, FlashOffset offset) { return erase(hw, chip, offset, CMD_BLOCK_ERASE); }

bool erase_sector(Platform& hw, const Chip& chip, FlashOffset offset) {
    return erase(hw, chip, offset, CMD_SECTOR_ERASE);
}

}  // namespace status_register

const ChipProtocol STATUS_REGISTER_PROTOCOL = {
    "status register", status_register::detect, status_register::program, status_register::erase_block,
    status_register::erase_sector,
};

}  // namespace vortane
