#include "actions/erase_locks.h"

#include <algorithm>
#include <cerrno>

#include "base/console.h"
#include "base/exit_codes.h"
#include "actions/update_plan.h"
#include "base/chunk.h"

namespace vortane {

namespace {

constexpr std::uint8_t LOCK_VALUE_OPEN = 0;    // full access
constexpr std::uint8_t LOCK_VALUE_LOCKED = 1;  // write lock; read lock and lock-down clear
constexpr std::uint8_t FLAG_LOCK_DOWN = 0x02;
constexpr std::uint8_t STATE_WRITE_LOCKED_DOWN = 3;

bool has_lock_registers(const FlashBackend& flash) {
    const Chip* chip = flash.chip();
    if (chip == nullptr) return false;
    switch (chip->locks) {
    case LockKind::None: return false;
    case LockKind::FlagBits:
    case LockKind::StateValue: return true;
    }
    return false;
}

// Writes the block's register and reads it back.
std::uint8_t write_lock_register(FlashBackend& flash, FlashOffset block, std::uint8_t value) {
    flash.write_lock_register(block, value);
    return flash.read_lock_register(block);
}

bool locked_down(LockKind locks, std::uint8_t read_back) {
    switch (locks) {
    case LockKind::FlagBits: return (read_back & FLAG_LOCK_DOWN) != 0;
    case LockKind::StateValue: return read_back == STATE_WRITE_LOCKED_DOWN;
    case LockKind::None: return false;
    }
    return false;
}

// The two kinds of unit an erase works on.
struct UnitKind {
    FlashOffset (FlashBackend::*start)(FlashOffset);
    std::int32_t (FlashBackend::*size)(FlashOffset);
    bool (FlashBackend::*erase)(FlashOffset, std::int32_t);
    const char* start_error;
    const char* size_error;
    const char* erase_error;
};

constexpr UnitKind BLOCKS = {
    &FlashBackend::block_start,
    &FlashBackend::block_size,
    &FlashBackend::erase_block,
    "can't get Flash block start -\noffset %lxh out of range\n",
    "can't get Flash block size -\noffset %lxh out of range\n",
    "can't erase %s block at offset %lxh\n",
};

constexpr UnitKind SECTORS = {
    &FlashBackend::sector_start,
    &FlashBackend::sector_size,
    &FlashBackend::erase_sector,
    "can't get Flash sector start -\noffset %lxh out of range\n",
    "can't get Flash sector size -\noffset %lxh out of range\n",
    "can't erase %s sector at offset %lxh\n",
};

// The printf-style checks cannot see through the table above; its formats are fixed texts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// Moves the offset down to the start of its unit and grows the length by what it moved.
// False (after the error) when the offset has no unit.
bool align_to_unit(FlashBackend& flash, const UnitKind& kind, FlashOffset& offset, std::int32_t& length) {
    const FlashOffset start = (flash.*kind.start)(offset);
    if (start == NO_OFFSET) {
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
Status for_each_unit(FlashBackend& flash, const UnitKind& kind, FlashOffset offset, std::int32_t length, Work&& work) {
    for (std::int32_t done = 0; done < length;) {
        const std::int32_t size = (flash.*kind.size)(offset);
        if (size == 0) {
            report_error(0, kind.size_error, static_cast<unsigned long>(offset));
            return EXIT_FATAL;
        }
        if (const Status status = work(offset, size); status.failed()) return status;
        offset += size;
        done += size;
        if (done > length) break;
        print_progress(done, length);
    }
    out_text("OK  \n");
    return EXIT_OK;
}

// Whether [unit, unit + size) reads all 0xFF; false with `unreadable` when it cannot be read.
bool reads_erased(FlashBackend& flash, FlashOffset unit, std::int32_t size, bool& unreadable) {
    unreadable = false;
    Chunk readback;
    for (std::int32_t done = 0; done < size;) {
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(size - done), CHUNK_SIZE));
        if (!flash.read(unit + done, readback.data(), static_cast<std::uint16_t>(n))) {
            unreadable = true;
            return false;
        }
        if (!all_erased(readback.data(), static_cast<std::size_t>(n))) return false;
        done += n;
    }
    return true;
}

// The erased unit read back: a byte that is not 0xFF fails the erase as the erase's own failure
// would (a write that reported success without reaching the disk, a chip that did not erase),
// without a system text; a read that fails as any flash read does.
Status read_back_erased(FlashBackend& flash, const UnitKind& kind, FlashOffset unit, std::int32_t size) {
    bool unreadable = false;
    if (reads_erased(flash, unit, size, unreadable)) return EXIT_OK;
    if (unreadable) {
        report_error(errno, "can't read %s offset %lxh\n", flash.device_word().c_str(), static_cast<unsigned long>(unit));
    } else {
        report_error(0, kind.erase_error, flash.device_word().c_str(), static_cast<unsigned long>(unit));
    }
    return EXIT_FLASH_IO;
}

// An image file is erased a 64 KB piece at a time (one write, one read back), its units'
// figures printed after each piece as the unit walk prints them. Where a piece fails, its
// units are read back to find the first one not erased: the figures run up to it and the
// failure names it, as the walk unit by unit would have (with the failed write's system text).
constexpr std::int32_t IMAGE_ERASE_PIECE = 0x10000;

class PieceWalk {
public:
    PieceWalk(FlashBackend& flash, const UnitKind& kind, FlashOffset offset, std::int32_t length)
        : flash_(flash), kind_(kind), offset_(offset), length_(length) {}

    Status run() {
        while (done_ < length_) {
            FlashOffset end = offset_;
            std::int32_t covered = done_;
            const std::int64_t boundary = (std::int64_t{raw(offset_)} / IMAGE_ERASE_PIECE + 1) * IMAGE_ERASE_PIECE;
            while (covered < length_ && raw(end) < boundary) {
                const std::int32_t size = (flash_.*kind_.size)(end);
                if (size == 0) break;
                end += size;
                covered += size;
            }
            if (end == offset_) {
                report_error(0, kind_.size_error, static_cast<unsigned long>(offset_));
                return EXIT_FATAL;
            }
            if (const Status status = piece(end); status.failed()) return status;
        }
        out_text("OK  \n");
        return EXIT_OK;
    }

private:
    Status piece(FlashOffset end) {
        const bool erased = (flash_.*kind_.erase)(offset_, end - offset_);
        const int saved = errno;
        bool unreadable = false;
        if (erased && reads_erased(flash_, offset_, end - offset_, unreadable)) {
            figures_to(end);
            return EXIT_OK;
        }
        // The first unit of the piece that is not erased, and the figures before it.
        while (offset_ < end) {
            const std::int32_t size = (flash_.*kind_.size)(offset_);
            if (!reads_erased(flash_, offset_, size, unreadable) || offset_ + size == end) break;
            figures_to(offset_ + size);
        }
        if (unreadable) {
            report_error(errno, "can't read %s offset %lxh\n", flash_.device_word().c_str(), static_cast<unsigned long>(offset_));
        } else {
            report_error(erased ? 0 : saved, kind_.erase_error, flash_.device_word().c_str(), static_cast<unsigned long>(offset_));
        }
        return EXIT_FLASH_IO;
    }

    // The figures of the units up to `to`, each while the range has not been passed.
    void figures_to(FlashOffset to) {
        while (offset_ < to && done_ < length_) {
            const std::int32_t size = (flash_.*kind_.size)(offset_);
            offset_ += size;
            done_ += size;
            if (done_ > length_) break;
            print_progress(done_, length_);
        }
    }

    FlashBackend& flash_;
    const UnitKind& kind_;
    FlashOffset offset_;
    std::int32_t length_;
    std::int32_t done_ = 0;
};

Status erase_units(FlashBackend& flash, const UnitKind& kind, FlashOffset offset, std::int32_t length) {
    if (!align_to_unit(flash, kind, offset, length)) return EXIT_FATAL;
    out("Erase %ld bytes: ", static_cast<long>(length));
    if (flash.reads_in_bulk()) return PieceWalk(flash, kind, offset, length).run();
    return for_each_unit(flash, kind, offset, length, [&flash, &kind](FlashOffset unit, std::int32_t size) -> Status {
        if (!(flash.*kind.erase)(unit, size)) {
            report_error(errno, kind.erase_error, flash.device_word().c_str(), static_cast<unsigned long>(unit));
            return EXIT_FLASH_IO;
        }
        return read_back_erased(flash, kind, unit, size);
    });
}

// The plan's erases in the block at [block, block + size), ascending, each as a sector or a
// block erase of the backend.
Status erase_planned_in(FlashBackend& flash, const UpdatePlan& plan, std::size_t& next, FlashOffset block,
                        std::int32_t size) {
    for (; next < plan.erases.size() && plan.erases[next].start < block + size; ++next) {
        const PlannedErase& erase = plan.erases[next];
        const UnitKind& kind = erase.kind == EraseKind::Sector ? SECTORS : BLOCKS;
        if ((flash.*kind.erase)(erase.start, erase.size)) continue;
        report_error(errno, kind.erase_error, flash.device_word().c_str(), static_cast<unsigned long>(erase.start));
        return EXIT_FLASH_IO;
    }
    return EXIT_OK;
}
#pragma GCC diagnostic pop

}  // namespace

Status report_msr_failure(const MsrOutcome& outcome) {
    report_error(errno, outcome.fault == MsrFault::Read ? "can't read MSR %lxh\n" : "can't write MSR %lxh\n",
                 static_cast<unsigned long>(outcome.msr));
    return EXIT_FLASH_IO;
}

Status set_block_locks(FlashBackend& flash, FlashRange range, LockDirection direction) {
    FlashOffset offset = range.start;
    std::int32_t length = range.length;
    const bool lock = direction == LockDirection::Lock;
    if (const MsrOutcome protection = lock ? flash.restore_write_protection() : flash.lift_write_protection();
        !protection) {
        return report_msr_failure(protection);
    }
    if (!has_lock_registers(flash)) return EXIT_OK;
    if (!align_to_unit(flash, BLOCKS, offset, length)) return EXIT_FATAL;

    out("%s %ld bytes: ", lock ? "Locking" : "Unlocking", static_cast<long>(length));
    const std::uint8_t value = lock ? LOCK_VALUE_LOCKED : LOCK_VALUE_OPEN;
    const LockKind locks = flash.chip()->locks;
    return for_each_unit(flash, BLOCKS, offset, length, [&flash, value, locks](FlashOffset block, std::int32_t) {
        const std::uint8_t read_back = write_lock_register(flash, block, value);
        if (read_back == value) return Status();
        report_error(0, locked_down(locks, read_back) ? "Flash is locked-down\n" : "can't write Block Locking register\n");
        return Status(EXIT_FLASH_IO);
    });
}

Status erase_sectors(FlashBackend& flash, FlashRange range) {
    return erase_units(flash, SECTORS, range.start, range.length);
}

Status erase_planned(FlashBackend& flash, FlashRange range, const UpdatePlan& plan) {
    FlashOffset offset = range.start;
    std::int32_t length = range.length;
    if (!align_to_unit(flash, BLOCKS, offset, length)) return EXIT_FATAL;
    out("Erase %ld bytes: ", static_cast<long>(length));
    std::size_t next = 0;
    return for_each_unit(flash, BLOCKS, offset, length, [&](FlashOffset block, std::int32_t size) {
        return erase_planned_in(flash, plan, next, block, size);
    });
}

}  // namespace vortane
