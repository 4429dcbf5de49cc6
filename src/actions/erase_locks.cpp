#include "actions/erase_locks.h"

#include <cerrno>

#include "base/console.h"
#include "base/exit_codes.h"
#include "base/run_settings.h"
#include "flash/hardware_access.h"
#include "flash/sst49lf004b.h"
#include "flash/sst49lf016c.h"

namespace vortane {

namespace {

constexpr std::uint8_t LOCK_VALUE_OPEN = 0;    // full access
constexpr std::uint8_t LOCK_VALUE_LOCKED = 1;  // write lock; read lock and lock-down clear
constexpr std::uint8_t LF016C_LOCK_DOWN_BIT = 0x02;
constexpr std::uint8_t LF004B_WRITE_LOCKED_DOWN = 3;

bool has_lock_registers(FlashMode mode) {
    switch (mode) {
    case FLASH_MODE_SST49LF016C:
    case FLASH_MODE_SST49LF004B: return true;
    case FLASH_MODE_MEMORY:
    case FLASH_MODE_IMAGE:
    case FLASH_MODE_SST49LF080A: return false;
    }
    return false;
}

// Writes the block's register and reads it back.
std::uint8_t write_lock_register(FlashOffset block, std::uint8_t value) {
    if (settings().flash_mode == FLASH_MODE_SST49LF016C) {
        sst49lf016c::chip_write_lock_register(block, value);
        return sst49lf016c::chip_read_lock_register(block);
    }
    sst49lf004b::chip_write_lock_register(block, value);
    return sst49lf004b::chip_read_lock_register(block);
}

bool locked_down(std::uint8_t read_back) {
    if (settings().flash_mode == FLASH_MODE_SST49LF016C) return (read_back & LF016C_LOCK_DOWN_BIT) != 0;
    return read_back == LF004B_WRITE_LOCKED_DOWN;
}

// The two kinds of unit an erase works on.
struct UnitKind {
    FlashOffset (*start)(FlashOffset);
    std::int32_t (*size)(FlashOffset);
    int (*erase)(FlashOffset, std::int32_t);
    const char* start_error;
    const char* size_error;
    const char* erase_error;
};

constexpr UnitKind BLOCKS = {
    flash_block_start,
    flash_block_size,
    flash_erase_block,
    "can't get Flash block start -\noffset %lxh out of range\n",
    "can't get Flash block size -\noffset %lxh out of range\n",
    "can't erase %s block at offset %lxh\n",
};

constexpr UnitKind SECTORS = {
    flash_sector_start,
    flash_sector_size,
    flash_erase_sector,
    "can't get Flash sector start -\noffset %lxh out of range\n",
    "can't get Flash sector size -\noffset %lxh out of range\n",
    "can't erase %s sector at offset %lxh\n",
};

// The printf-style checks cannot see through the table above; its formats are fixed texts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// Moves the offset down to the start of its unit and grows the length by what it moved.
// False (after the error) when the offset has no unit.
bool align_to_unit(const UnitKind& kind, FlashOffset& offset, std::int32_t& length) {
    const FlashOffset start = kind.start(offset);
    if (start == -1) {
        report_error(0, kind.start_error, static_cast<unsigned long>(offset));
        return false;
    }
    if (start != offset) {
        length += offset - start;
        offset = start;
    }
    return true;
}

// After the title: the work on every unit of the grown range, with a progress figure after each
// unit while the range has not been passed, then "OK  ". work(start, size) returns 0 or a status.
template <typename Work>
int for_each_unit(const UnitKind& kind, FlashOffset offset, std::int32_t length, Work&& work) {
    for (std::int32_t done = 0; done < length;) {
        const std::int32_t size = kind.size(offset);
        if (size == 0) {
            report_error(0, kind.size_error, static_cast<unsigned long>(offset));
            return EXIT_FATAL;
        }
        if (const int status = work(offset, size); status != EXIT_OK) return status;
        offset += size;
        done += size;
        if (done > length) break;
        print_progress(done, length);
    }
    out_text("OK  \n");
    return EXIT_OK;
}

int erase_units(const UnitKind& kind, FlashOffset offset, std::int32_t length) {
    if (!align_to_unit(kind, offset, length)) return EXIT_FATAL;
    out("Erase %ld bytes: ", static_cast<long>(length));
    return for_each_unit(kind, offset, length, [&kind](FlashOffset unit, std::int32_t size) {
        if (kind.erase(unit, size)) return EXIT_OK;
        report_error(errno, kind.erase_error, settings().device_word.c_str(), static_cast<unsigned long>(unit));
        return EXIT_FLASH_IO;
    });
}
#pragma GCC diagnostic pop

}  // namespace

int set_block_locks(FlashOffset offset, std::int32_t length, LockDirection direction) {
    const RunSettings& s = settings();
    const bool lock = direction == LockDirection::Lock;
    if (s.flash_mode != FLASH_MODE_IMAGE) {
        if (lock) {
            gpio20_low();
            rom_write_protect_on();
        } else {
            rom_write_protect_off();
            gpio20_high();
        }
    }
    if (!has_lock_registers(s.flash_mode)) return EXIT_OK;
    if (!align_to_unit(BLOCKS, offset, length)) return EXIT_FATAL;

    out("%s %ld bytes: ", lock ? "Locking" : "Unlocking", static_cast<long>(length));
    const std::uint8_t value = lock ? LOCK_VALUE_LOCKED : LOCK_VALUE_OPEN;
    return for_each_unit(BLOCKS, offset, length, [value](FlashOffset block, std::int32_t) {
        const std::uint8_t read_back = write_lock_register(block, value);
        if (read_back == value) return EXIT_OK;
        report_error(0, locked_down(read_back) ? "Flash is locked-down\n" : "can't write Block Locking register\n");
        return EXIT_FLASH_IO;
    });
}

int erase_blocks(FlashOffset offset, std::int32_t length) { return erase_units(BLOCKS, offset, length); }

int erase_sectors(FlashOffset offset, std::int32_t length) { return erase_units(SECTORS, offset, length); }

}  // namespace vortane
