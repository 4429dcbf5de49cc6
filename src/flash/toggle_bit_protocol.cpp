#include "flash/toggle_bit_protocol.h"

#include <cerrno>

#include "base/run_settings.h"
#include "platform/platform.h"

namespace vortane::toggle_bit {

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

void command(const ChipTable& table, std::uint8_t code) {
    phys_write_byte(table.first_command_address, UNLOCK_CYCLE_1);
    phys_write_byte(table.second_command_address, UNLOCK_CYCLE_2);
    phys_write_byte(table.first_command_address, code);
}

int erase(const ChipTable& table, FlashOffset offset, std::uint8_t erase_code) {
    Platform& hw = platform();
    hw.disable_interrupts();
    command(table, CMD_ERASE_SETUP);
    phys_write_byte(table.first_command_address, UNLOCK_CYCLE_1);
    phys_write_byte(table.second_command_address, UNLOCK_CYCLE_2);
    phys_write_byte(chip::address_of(table, offset), erase_code);
    const int finished = wait_toggle(table, offset);
    if (finished == 0) errno = EIO;
    hw.enable_interrupts();
    return finished;
}

}  // namespace

int detect(const ChipTable& table) {
    command(table, CMD_SOFTWARE_ID_ENTRY);
    const std::uint8_t manufacturer = phys_read_byte(table.id_address);
    const std::uint8_t device = phys_read_byte(table.id_address + 1);
    command(table, CMD_SOFTWARE_ID_EXIT);
    if (manufacturer == table.manufacturer_id && device == table.device_id) return 1;
    return chip::jedec_registers_match(table);
}

int wait_toggle(const ChipTable& table, FlashOffset offset) {
    const PhysAddress address = chip::address_of(table, offset);
    std::uint8_t previous = phys_read_byte(address) & TOGGLE_BIT;
    for (std::uint32_t reads = 0; reads < TOGGLE_WAIT_READS; ++reads) {
        const std::uint8_t current = phys_read_byte(address) & TOGGLE_BIT;
        if (current == previous) return 1;
        previous = current;
    }
    return 0;
}

int program(const ChipTable& table, FlashOffset offset, const std::uint8_t* source, std::uint16_t count) {
    Platform& hw = platform();
    hw.disable_interrupts();
    for (std::uint16_t i = 0; i < count; ++i) {
        command(table, CMD_BYTE_PROGRAM);
        phys_write_byte(chip::address_of(table, offset + i), source[i]);
        if (wait_toggle(table, offset + i) == 0) {
            errno = EIO;
            hw.enable_interrupts();
            return 0;
        }
    }
    hw.enable_interrupts();
    return 1;
}

int erase_block(const ChipTable& table, FlashOffset offset) { return erase(table, offset, CMD_BLOCK_ERASE); }

int erase_sector(const ChipTable& table, FlashOffset offset) { return erase(table, offset, CMD_SECTOR_ERASE); }

}  // namespace vortane::toggle_bit
