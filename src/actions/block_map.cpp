#include "actions/block_map.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/console.h"
#include "base/exit_codes.h"

namespace vortane {

namespace {

constexpr int ERASED = 0xFF;
// What the scan for the last used byte reads at once where the backend reads in bulk.
constexpr std::int32_t SCAN_PIECE = 16384;
constexpr std::array<std::uint8_t, SCAN_PIECE> ERASED_PIECE = [] {
    std::array<std::uint8_t, SCAN_PIECE> piece{};
    piece.fill(0xFF);
    return piece;
}();

// Block-locking registers of the FlagBits kind, shown one by one from the highest.
constexpr std::uint8_t LOCK_READ = 0x04;
constexpr std::uint8_t LOCK_DOWN = 0x02;
constexpr std::uint8_t LOCK_WRITE = 0x01;

// Block-locking registers of the StateValue kind, shown as a whole.
constexpr std::uint8_t STATE_OPEN = 0;
constexpr std::uint8_t STATE_WRITE_LOCKED = 1;
constexpr std::uint8_t STATE_LOCKED_OPEN = 2;
constexpr std::uint8_t STATE_WRITE_LOCKED_DOWN = 3;

void print_lock_state(FlashBackend& flash, FlashOffset block) {
    const Chip* chip = flash.chip();
    if (chip == nullptr) return;  // an image or an unidentified chip has no lock state to show
    switch (chip->locks) {
    case LockKind::FlagBits: {
        const std::uint8_t value = flash.read_lock_register(block);
        if (value & LOCK_READ) out_text(" Read-Lock");
        if (value & LOCK_DOWN) out_text(" Lock-Down");
        if (value & LOCK_WRITE) out_text(" Write-Lock");
        return;
    }
    case LockKind::StateValue: {
        const std::uint8_t value = flash.read_lock_register(block);
        switch (value) {
        case STATE_OPEN: return;
        case STATE_WRITE_LOCKED: out_text(" Write Locked"); return;
        case STATE_LOCKED_OPEN: out_text(" Locked open"); return;
        case STATE_WRITE_LOCKED_DOWN: out_text(" Write locked down"); return;
        default: out_text(" Unknown lock state"); return;  // a byte, not an enumeration
        }
    }
    case LockKind::None: return;
    }
}

// Index of the last byte of the block that is not 0xFF (an unreadable byte counts as data),
// or -1 when the whole block is erased. Runs backwards from the block's end.
std::int32_t last_used_byte(FlashBackend& flash, FlashOffset block, std::int32_t size) {
    std::int32_t last = size - 1;
    if (flash.reads_in_bulk()) {
        // A piece at a time from the end, an erased piece passed over at once; a piece that cannot be read whole is left to the
        // byte-wise scan below, which counts its unreadable bytes as data.
        std::uint8_t piece[SCAN_PIECE];
        while (last >= 0) {
            const std::int32_t from = std::max(0, last + 1 - SCAN_PIECE);
            const auto n = static_cast<std::uint16_t>(last + 1 - from);
            if (!flash.read(block + from, piece, n)) break;
            if (std::memcmp(piece, ERASED_PIECE.data(), n) == 0) {
                last = from - 1;
                continue;
            }
            std::int32_t i = n - 1;
            while (i >= 0 && piece[i] == ERASED) --i;
            if (i >= 0) return from + i;
            last = from - 1;
        }
    }
    while (last >= 0 && flash.read_byte(block + last) == ERASED) --last;
    return last;
}

double share(std::int32_t total, std::int32_t part) { return (100.0 / total) * part; }

}  // namespace

Status show_block_map(FlashBackend& flash, FlashRange range) {
    FlashOffset offset = range.start;
    std::int32_t length = range.length;
    const FlashOffset start = flash.block_start(offset);
    if (const Chip* chip = flash.chip()) out_text(chip->banner);
    if (start == NO_OFFSET) {
        report_error(0, "can't get Flash block start -\noffset %lxh out of range\n", static_cast<unsigned long>(offset));
        return EXIT_FATAL;
    }
    if (start != offset) {
        length += offset - start;
        offset = start;
    }

    std::int16_t block_number = 0;
    std::int32_t total_bytes = 0;
    std::int16_t used_blocks = 0, free_blocks = 0;
    std::int32_t used_bytes = 0, left_bytes = 0, free_bytes = 0;
    while (length > 0) {
        const std::int32_t size = flash.block_size(offset);
        if (size == 0) {
            report_error(0, "can't get Flash block size or start -\noffset %lxh out of range\n",
                         static_cast<unsigned long>(offset));
            return EXIT_FATAL;
        }
        out("Block %2d at %06lxh: %ld KB", block_number++, static_cast<unsigned long>(offset),
            static_cast<long>(size / 1024));
        total_bytes += size;
        print_lock_state(flash, offset);
        const std::int32_t last = last_used_byte(flash, offset, size);
        if (last >= 0) {
            const std::int32_t left = size - last - 1;
            out(" - used (%ld bytes left)\n", static_cast<long>(left));
            ++used_blocks;
            used_bytes += size;
            left_bytes += left;
        } else {
            out_text(" - free\n");
            ++free_blocks;
            free_bytes += size;
        }
        offset += size;
        length -= size;
    }

    out("Total %d blocks with %ld kbytes\n", block_number, static_cast<long>(total_bytes / 1024));
    out("Used space: %d block(s) with %ld kbytes (%.1f%%)\n", used_blocks, static_cast<long>(used_bytes / 1024),
        share(total_bytes, used_bytes));
    out("            and %ld bytes left space (%.1f%%)\n", static_cast<long>(left_bytes), share(total_bytes, left_bytes));
    out("Free space: %d block(s) with %ld kbytes (%.1f%%)\n", free_blocks, static_cast<long>(free_bytes / 1024),
        share(total_bytes, free_bytes));
    return EXIT_OK;
}

}  // namespace vortane
