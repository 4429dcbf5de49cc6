#include "actions/block_map.h"

#include "base/console.h"
#include "base/exit_codes.h"
#include "base/run_settings.h"
#include "flash/sst49lf004b.h"
#include "flash/sst49lf016c.h"

namespace vortane {

namespace {

constexpr int ERASED = 0xFF;

// SST49LF016C block-locking register bits, shown one by one from the highest.
constexpr std::uint8_t LOCK_READ = 0x04;
constexpr std::uint8_t LOCK_DOWN = 0x02;
constexpr std::uint8_t LOCK_WRITE = 0x01;

// SST49LF004B block-locking register values, shown as a whole.
constexpr std::uint8_t LF004B_OPEN = 0;
constexpr std::uint8_t LF004B_WRITE_LOCKED = 1;
constexpr std::uint8_t LF004B_LOCKED_OPEN = 2;
constexpr std::uint8_t LF004B_WRITE_LOCKED_DOWN = 3;

const char* chip_line(FlashMode mode) {
    switch (mode) {
    case FLASH_MODE_SST49LF016C: return "SST49LF016C 16 Mbit LPC Serial Flash found.\n";
    case FLASH_MODE_SST49LF080A: return "SST49LF080A 8 Mbit LPC Serial Flash found.\n";
    case FLASH_MODE_SST49LF004B: return "SST49LF004B 4 Mbit LPC Serial Flash found.\n";
    case FLASH_MODE_MEMORY:
    case FLASH_MODE_IMAGE: return nullptr;
    }
    return nullptr;
}

void print_lock_state(FlashOffset block) {
    switch (settings().flash_mode) {
    case FLASH_MODE_SST49LF016C: {
        const std::uint8_t value = sst49lf016c::chip_read_lock_register(block);
        if (value & LOCK_READ) out_text(" Read-Lock");
        if (value & LOCK_DOWN) out_text(" Lock-Down");
        if (value & LOCK_WRITE) out_text(" Write-Lock");
        return;
    }
    case FLASH_MODE_SST49LF004B: {
        const std::uint8_t value = sst49lf004b::chip_read_lock_register(block);
        switch (value) {
        case LF004B_OPEN: return;
        case LF004B_WRITE_LOCKED: out_text(" Write Locked"); return;
        case LF004B_LOCKED_OPEN: out_text(" Locked open"); return;
        case LF004B_WRITE_LOCKED_DOWN: out_text(" Write locked down"); return;
        default: out_text(" Unknown lock state"); return;  // a byte, not an enumeration
        }
    }
    case FLASH_MODE_MEMORY:
    case FLASH_MODE_IMAGE:
    case FLASH_MODE_SST49LF080A: return;  // no lock state to show
    }
}

// Index of the last byte of the block that is not 0xFF (an unreadable byte counts as data),
// or -1 when the whole block is erased. Runs backwards from the block's end.
std::int32_t last_used_byte(FlashOffset block, std::int32_t size) {
    std::int32_t last = size - 1;
    while (last >= 0 && flash_read_byte(block + last) == ERASED) --last;
    return last;
}

double share(std::int32_t total, std::int32_t part) { return (100.0 / total) * part; }

}  // namespace

int show_block_map(FlashOffset offset, std::int32_t length, FlashMode flash_mode) {
    const FlashOffset start = flash_block_start(offset);
    if (const char* line = chip_line(flash_mode)) out_text(line);
    if (start == -1) {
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
        const std::int32_t size = flash_block_size(offset);
        if (size == 0) {
            report_error(0, "can't get Flash block size or start -\noffset %lxh out of range\n",
                         static_cast<unsigned long>(offset));
            return EXIT_FATAL;
        }
        out("Block %2d at %06lxh: %ld KB", block_number++, static_cast<unsigned long>(offset),
            static_cast<long>(size / 1024));
        total_bytes += size;
        print_lock_state(offset);
        const std::int32_t last = last_used_byte(offset, size);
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
