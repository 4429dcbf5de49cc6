#pragma once
// A supported flash chip as data: one public record per chip (flash/chips.cpp) holds all the
// program knows of it — its name and banner, IDs, size and windows, erase-block layout, the
// kind of block locking and its command protocol. The operations here follow from the record
// alone; the command protocols live in their own files (toggle_bit_protocol.h,
// status_register_protocol.h). Nothing here prints; errno tells why an operation failed
// (CHIP_FAILURE_ERRNO after a time-out or a status error).

#include <cerrno>
#include <cstdint>
#include <span>

#include "base/flash_offset.h"

namespace vortane {

class Platform;
struct Chip;

// The command protocol of a chip family: every program and erase goes through it.
struct ChipProtocol {
    const char* name;
    // True when the chip answers with its IDs (the protocol's ID mode, then the JEDEC
    // registers as the second way).
    bool (*detect)(Platform& hw, const Chip& chip);
    bool (*program)(Platform& hw, const Chip& chip, FlashOffset offset, const std::uint8_t* source,
                    std::uint16_t count);
    bool (*erase_block)(Platform& hw, const Chip& chip, FlashOffset offset);
    bool (*erase_sector)(Platform& hw, const Chip& chip, FlashOffset offset);
};

// How a chip's block-locking registers read.
enum class LockKind : std::uint8_t {
    None,        // no registers used
    FlagBits,    // read-lock, lock-down and write-lock bits, shown one by one
    StateValue,  // one of four states, shown as a whole
};

// Erase blocks of one size, from `start` up to (not including) `end`.
struct BlockRun {
    FlashOffset start;
    FlashOffset end;
    std::int32_t block_size;
};

struct Chip {
    const char* name;
    const char* banner;                  // the block map's first line
    std::int32_t size;
    PhysAddress window;                  // 2^32 - size
    const ChipProtocol* protocol;
    PhysAddress first_command_address;   // every command on the status-register chip
    PhysAddress second_command_address;  // PhysAddress{0}: none
    PhysAddress id_address;              // manufacturer ID here, device ID at the next byte
    std::uint8_t manufacturer_id;
    std::uint8_t device_id;
    bool lpc_rom_cycles_only;            // found only once the boot location is LPC ROM
    LockKind locks;
    PhysAddress register_window;         // PhysAddress{0}: no block-locking registers
    std::span<const BlockRun> blocks;    // from offset 0 up to size, in rising order
    std::int32_t sector_size;
    // Typical busy times from the data sheet, in microseconds: what an update weighs its
    // choice of erases by (a block erase against its changed sectors' erases and their bytes).
    std::uint32_t byte_program_us;
    std::uint32_t sector_erase_us;
    std::uint32_t block_erase_us;
};

// The supported chips (flash/chips.cpp).
extern const Chip SST49LF016C;
extern const Chip SST49LF080A;
extern const Chip SST49LF004B;
// Every supported chip, in the order of their records: the one list of chip facts that the
// simulated panel and the tests read too.
[[nodiscard]] std::span<const Chip* const> chip_table();
// The order identification tries them in; the chips that answer LPC ROM cycles only come
// last, since the boot location is switched for them.
[[nodiscard]] std::span<const Chip* const> chip_probe_order();

// JEDEC ID registers that every supported chip decodes; read without any command.
inline constexpr PhysAddress JEDEC_MANUFACTURER_REGISTER{0xFFBC0000};
inline constexpr PhysAddress JEDEC_DEVICE_REGISTER{0xFFBC0001};
// The block-locking register of a block lies this far behind the block's start in the
// register window.
inline constexpr std::uint32_t LOCK_REGISTER_DISPLACEMENT = 2;

// The error number of a failed program or erase (a time-out or a status error) on every chip:
// "Input/output error" follows the message, never a permission text that would send a
// technician after file modes, nor the text of a number some earlier call left behind.
inline constexpr int CHIP_FAILURE_ERRNO = EIO;

namespace chip {

// True when the JEDEC ID registers hold the chip's manufacturer and device IDs.
[[nodiscard]] bool jedec_registers_match(Platform& hw, const Chip& chip);

// Through the chip's protocol.
[[nodiscard]] bool detect(Platform& hw, const Chip& chip);
[[nodiscard]] bool program(Platform& hw, const Chip& chip, FlashOffset offset, const std::uint8_t* source,
                           std::uint16_t count);
[[nodiscard]] bool erase_block(Platform& hw, const Chip& chip, FlashOffset offset);
[[nodiscard]] bool erase_sector(Platform& hw, const Chip& chip, FlashOffset offset);

// False for a range outside the chip.
[[nodiscard]] bool read(Platform& hw, const Chip& chip, FlashOffset offset, std::uint8_t* destination,
                        std::uint16_t count);
// 0 for an offset outside the chip.
[[nodiscard]] int read_byte(Platform& hw, const Chip& chip, FlashOffset offset);

[[nodiscard]] FlashOffset block_start(const Chip& chip, FlashOffset offset);   // -1 out of range
[[nodiscard]] std::int32_t block_size(const Chip& chip, FlashOffset offset);   // 0 out of range
[[nodiscard]] FlashOffset sector_start(const Chip& chip, FlashOffset offset);  // -1 out of range
[[nodiscard]] std::int32_t sector_size(const Chip& chip, FlashOffset offset);  // 0 out of range

[[nodiscard]] PhysAddress lock_register_address(const Chip& chip, FlashOffset block_offset);
[[nodiscard]] std::uint8_t read_lock_register(Platform& hw, const Chip& chip, FlashOffset block_offset);
void write_lock_register(Platform& hw, const Chip& chip, FlashOffset block_offset, std::uint8_t value);

}  // namespace chip

}  // namespace vortane
