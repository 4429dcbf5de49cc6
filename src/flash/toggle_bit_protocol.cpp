/*
 * Drives flash chips by short write sequences to two command addresses and learns of completion
 * from the target byte itself. Both erases share one helper. Program and erase poll through
 * wait_toggle, which only returns the time-out; its callers turn that into errno.
 */
#include "flash/toggle_bit_protocol.h"

#include <cerrno>

#include "flash/hardware_access.h"

namespace vortane {

namespace toggle_bit {

namespace {

constexpr std::uint8_t UNLOCK_CYCLE_1 = 0xAA;
constexpr std::uint8_t UNLOCK_CYCLE_2 = 0x55;
constexpr std::uint8_t CMD_SOFTWARE_ID_ENTRY = 0x90;
constexpr std::uint8_t CMD_SOFTWARE_ID_EXIT = 0xF0;
constexpr std::uint8_t CMD_BYTE_PROGRAM = 0xA0;
constexpr std::uint8_t CMD_ERASE_SETUP = 0x80;
constexpr std::uint8_t CMD_SECTOR_ERASE = 0x30;
constexpr std::uint8_t CMD_BLOCK_ERASE = 0x50;

constexpr std::uint8_t TOGGLE_BIT = 0x40;
// The wait is bounded by a read count, not by a timer.
constexpr std::uint32_t TOGGLE_WAIT_READS = 0x7FFFFFF;

void unlock(Platform& hw, const Chip& chip) {
    phys_write_byte(hw, chip.first_command_address, UNLOCK_CYCLE_1);
    phys_write_byte(hw, chip.second_command_address, UNLOCK_CYCLE_2);
}

void command(Platform& hw, const Chip& chip, std::uint8_t code) {
    unlock(hw, chip);
    phys_write_byte(hw, chip.first_command_address, code);
}

bool erase(Platform& hw, const Chip& chip, FlashOffset offset, std::uint8_t erase_code) {
    const InterruptsOff quiet(hw);
    command(hw, chip, CMD_ERASE_SETUP);
    // The erase code needs a second unlock and goes to the target address, so command() cannot
    // send it. A sector erase writes 0xAA, 0x55, 0x80, 0xAA, 0x55, then 0x30 at the offset.
    unlock(hw, chip);
    phys_write_byte(hw, window_address(chip.size, offset), erase_code);
    const bool finished = wait_toggle(hw, chip, offset);
    if (!finished) errno = CHIP_FAILURE_ERRNO;
    return finished;
}

}  // namespace

bool detect(Platform& hw, const Chip& chip) {
    command(hw, chip, CMD_SOFTWARE_ID_ENTRY);
    const std::uint8_t manufacturer = phys_read_byte(hw, chip.id_address);
    const std::uint8_t device = phys_read_byte(hw, chip.id_address + 1);
    // Leaves ID mode before the comparison, so a mismatch does not leave the chip in it either.
    command(hw, chip, CMD_SOFTWARE_ID_EXIT);
    if (manufacturer == chip.manufacturer_id && device == chip.device_id) return true;
    return chip::jedec_registers_match(hw, chip);
}

bool wait_toggle(Platform& hw, const Chip& chip, FlashOffset offset) {
    const PhysAddress address = window_address(chip.size, offset);
    std::uint8_t previous = phys_read_byte(hw, address) & TOGGLE_BIT;
    for (std::uint32_t reads = 0; reads < TOGGLE_WAIT_READS; ++reads) {
        const std::uint8_t current = phys_read_byte(hw, address) & TOGGLE_BIT;
        // Neighbouring reads are compared, not a fixed level: 0x40, 0x00, 0x00 ends at the third
        // read, while 0x40, 0x00, 0x40 goes on.
        if (current == previous) return true;
        previous = current;
    }
    return false;
}

bool program(Platform& hw, const Chip& chip, FlashOffset offset, const std::uint8_t* source, std::uint16_t count) {
    const InterruptsOff quiet(hw);
    for (std::uint16_t i = 0; i < count; ++i) {
        command(hw, chip, CMD_BYTE_PROGRAM);
        phys_write_byte(hw, window_address(chip.size, offset + i), source[i]);
        // A time-out ends the loop with the bytes before i already sent; a count of 0 returns true
        // without any command.
        if (!wait_toggle(hw, chip, offset + i)) {
            errno = CHIP_FAILURE_ERRNO;
            return false;
        }
    }
    return true;
}

bool erase_block(Platform& hw, const Chip& chip, FlashOffset offset) { return erase(hw, chip, offset, CMD_BLOCK_ERASE); }

bool erase_sector(Platform& hw, const Chip& chip, FlashOffset offset) {
    return erase(hw, chip, offset, CMD_SECTOR_ERASE);
}

}  // namespace toggle_bit

// Filled by position: the two erase functions have the same type, so swapping them would still
// compile.
const ChipProtocol TOGGLE_BIT_PROTOCOL = {
    "toggle bit", toggle_bit::detect, toggle_bit::program, toggle_bit::erase_block, toggle_bit::erase_sector,
};

}  // namespace vortane
