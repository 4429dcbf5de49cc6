#pragma once
// What the chip drivers know of a chip as data: size, windows, command addresses, IDs and the
// erase-block layout, one constant table per chip (in its driver file). The command protocols
// are code (the drivers, flash/toggle_bit_protocol.h); the operations here are the ones that
// follow from the table alone and are the same for every chip.

#include <cstdint>
#include <span>

#include "flash/flash_access.h"
#include "base/flash_mode.h"
#include "flash/hardware_access.h"

namespace vortane {

enum class ChipProtocol : std::uint8_t {
    ToggleBit,       // unlock cycles at 0x5555/0x2AAA, busy while bit 6 toggles
    StatusRegister,  // single-byte commands at the window base, ready in status bit 7
};

// Erase blocks of one size, from `start` up to (not including) `end`.
struct BlockRun {
    FlashOffset start;
    FlashOffset end;
    std::int32_t block_size;
};

struct ChipTable {
    const char* name;
    FlashMode mode;
    std::int32_t size;
    PhysAddress window;                  // 2^32 - size
    ChipProtocol protocol;
    PhysAddress first_command_address;   // every command on the status-register chip
    PhysAddress second_command_address;  // 0: none
    PhysAddress id_address;              // manufacturer ID here, device ID at the next byte
    std::uint8_t manufacturer_id;
    std::uint8_t device_id;
    PhysAddress register_window;         // 0: no block-locking registers
    std::span<const BlockRun> blocks;    // from offset 0 up to size, in rising order
    std::int32_t sector_size;
};

// JEDEC ID registers that every supported chip decodes; read without any command.
inline constexpr PhysAddress JEDEC_MANUFACTURER_REGISTER = 0xFFBC0000;
inline constexpr PhysAddress JEDEC_DEVICE_REGISTER = 0xFFBC0001;
// The block-locking register of a block lies this far behind the block's start in the
// register window.
inline constexpr PhysAddress LOCK_REGISTER_DISPLACEMENT = 2;

namespace chip {

// Memory-window address of a flash offset: offset - size in 32-bit arithmetic.
[[nodiscard]] PhysAddress address_of(const ChipTable& table, FlashOffset offset);
// 1 when the JEDEC ID registers hold the chip's manufacturer and device IDs.
[[nodiscard]] int jedec_registers_match(const ChipTable& table);

[[nodiscard]] int read(const ChipTable& table, FlashOffset offset, std::uint8_t* destination, std::uint16_t count);
[[nodiscard]] int read_byte(const ChipTable& table, FlashOffset offset);

[[nodiscard]] FlashOffset block_start(const ChipTable& table, FlashOffset offset);
[[nodiscard]] std::int32_t block_size(const ChipTable& table, FlashOffset offset);
[[nodiscard]] FlashOffset sector_start(const ChipTable& table, FlashOffset offset);
[[nodiscard]] std::int32_t sector_size(const ChipTable& table, FlashOffset offset);

[[nodiscard]] PhysAddress lock_register_address(const ChipTable& table, FlashOffset block_offset);
[[nodiscard]] std::uint8_t read_lock_register(const ChipTable& table, FlashOffset block_offset);
void write_lock_register(const ChipTable& table, FlashOffset block_offset, std::uint8_t value);

}  // namespace chip

}  // namespace vortane
