#include "app/image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/atomic_file.h"
#include "base/console.h"
#include "base/exit_codes.h"
#include "base/file.h"
#include "app/run_plan.h"
#include "platform/platform.h"

namespace vortane {

namespace {

constexpr std::int32_t TAIL_SIZE = 16;
constexpr std::int32_t PROGRESS_STEP = 1024;
constexpr std::uint8_t ERASED = 0xFF;

// The last 16 bytes of a new image: at the processor's reset address when the image is mapped
// like a flash. A far jump to F000:E05B, the date where a PC BIOS keeps it, and the model byte.
void build_tail(std::uint8_t (&tail)[TAIL_SIZE], std::time_t now) {
    static constexpr std::uint8_t FAR_JUMP[5] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
    std::memset(tail, 0, sizeof tail);
    std::memcpy(tail, FAR_JUMP, sizeof FAR_JUMP);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char date[16];
    // MM/DD/YY, two digits each (the same digits as "%02.2u").
    std::snprintf(date, sizeof date, "%02u/%02u/%02u", static_cast<unsigned>(utc.tm_mon + 1) % 100U,
                  static_cast<unsigned>(utc.tm_mday) % 100U, static_cast<unsigned>(utc.tm_year) % 100U);
    std::memcpy(tail + 5, date, 8);
    tail[13] = 0x00;
    tail[14] = 0xFC;
    tail[15] = 0x00;
}

// Failure path of the creation: the partial file never stays behind (only the temporary file
// is removed; no file of the image's name is touched).
std::unique_ptr<AtomicFile> give_up_image(std::unique_ptr<AtomicFile> file) {
    report_error(errno, "can't write image\n");
    out("Delete image file.\n");
    if (!file->discard()) report_error(errno, "can't delete image file\n");
    return nullptr;
}

// Actions that never write the image open it read-only, so that a read-only image (mode 0444,
// a read-only mount) can still be looked at.
File::Mode image_mode(Action action, bool dry_run) {
    if (dry_run) return File::Mode::Read;
    switch (action) {
    case ACTION_ERASE:
    case ACTION_UPDATE: return File::Mode::ReadWrite;
    case ACTION_NONE:
    case ACTION_INFO:
    case ACTION_DUMP:
    case ACTION_VERIFY:
    case ACTION_SAVE: return File::Mode::Read;
    }
    return File::Mode::ReadWrite;
}

// One run at a time on an image: a second one would interleave its writes with the first's.
Status lock_image(File& image, const std::string& name) {
    if (image.lock_exclusive()) return EXIT_OK;
    if (errno == EWOULDBLOCK) {
        report_error(0, "Flash image '%s' is in use by another program\n", name.c_str());
    } else {
        report_error(errno, "can't lock Flash image '%s'\n", name.c_str());
    }
    return EXIT_FLASH_IO;
}

}  // namespace

Status open_image_file(Platform& hw, const RunPlan& plan, std::unique_ptr<File>& image,
                       std::unique_ptr<AtomicFile>& created) {
    const RunPlan& s = plan;
    const std::string& name = s.image_file_name;
    out("Flash image file: %s\n", name.c_str());
    out("Flash image size: %lxh bytes\n", static_cast<unsigned long>(s.flash_size));
    // The lock is taken on the file the name led to when it was opened. Another program may
    // have renamed a new file over the name meanwhile (and waited for the lock itself): the
    // run then goes on with the file the name leads to now, not with the orphaned one.
    constexpr int ATTEMPTS = 100;
    for (int attempt = 0;; ++attempt) {
        image = File::open(name, image_mode(s.action, s.options.dry_run));
        // Only a missing image is created (never by a dry run); one that is there but cannot
        // be opened is reported.
        if (!image && errno == ENOENT && s.action == ACTION_UPDATE && !s.options.dry_run) {
            created = create_image_file(hw, name, s.flash_size);
            return created ? EXIT_OK : EXIT_FLASH_IO;
        }
        if (!image) {
            report_error(errno, "can't open Flash image '%s'\n", name.c_str());
            return EXIT_FLASH_IO;
        }
        // A FIFO or a device node has no length to check and would be read or written as
        // a stream.
        if (!image->regular()) {
            report_error(0, "Flash image '%s' is not a regular file\n", name.c_str());
            return EXIT_FLASH_IO;
        }
        if (const Status locked = lock_image(*image, name); locked.failed()) return locked;
        if (names_file(name, image->device(), image->inode())) break;
        image.reset();
        if (attempt + 1 == ATTEMPTS) {
            report_error(0, "Flash image '%s' keeps being replaced\n", name.c_str());
            return EXIT_FLASH_IO;
        }
    }
    if (image->size() != s.flash_size) {
        report_error(0, "specified Flash image has wrong size\n");
        return EXIT_ARGUMENT;
    }
    return EXIT_OK;
}

std::unique_ptr<AtomicFile> create_image_file(Platform& hw, const std::string& name, std::int32_t size) {
    out("Create image: ");
    // The fill is not interrupted half-way: a termination request waits until the image is
    // complete (or its temporary file removed). The image takes its name only when the caller
    // commits it, so a run that ends early never leaves an image behind.
    TerminationHold hold(hw);
    std::unique_ptr<AtomicFile> created = AtomicFile::create(name);
    if (!created) {
        if (errno == EEXIST) {
            report_error(0, "no free temporary file name beside '%s'\n", name.c_str());
        } else {
            report_error(errno, "can't create image '%s'\n", name.c_str());
        }
        return nullptr;
    }
    File& file = created->file();
    // Locked before it has its name, so that no other run gets hold of it in between.
    if (lock_image(file, name).failed()) return nullptr;

    // The fill counts down byte by byte and shows a figure before each byte whose count is a
    // multiple of PROGRESS_STEP; it writes that byte and those up to the next figure in one piece.
    std::uint8_t erased[PROGRESS_STEP];
    std::memset(erased, ERASED, sizeof erased);
    for (std::int32_t remaining = size - TAIL_SIZE; remaining > 0;) {
        --remaining;
        if (remaining % PROGRESS_STEP == 0) print_progress(size - remaining, size);
        const std::int32_t next_figure = remaining == 0 ? 0 : (remaining - 1) / PROGRESS_STEP * PROGRESS_STEP;
        const auto piece = static_cast<std::size_t>(remaining == 0 ? 1 : remaining - next_figure);
        if (file.write(erased, piece) != piece) return give_up_image(std::move(created));
        remaining = remaining == 0 ? 0 : next_figure + 1;
    }
    std::uint8_t tail[TAIL_SIZE];
    build_tail(tail, hw.utc_time());
    // The tail is written in one piece; the flush makes a full disk show here, not later.
    if (file.write(tail, sizeof tail) != sizeof tail || !file.flush()) return give_up_image(std::move(created));
    out("OK  \n");
    return created;
}

Status commit_image_file(AtomicFile& created, const std::string& name, const std::string& device_word) {
    if (created.commit(false)) return EXIT_OK;
    if (created.in_place()) {
        report_error(errno, "can't write %s\n", device_word.c_str());
    } else {
        // Another run created the image meanwhile: that one is kept, this run gives up.
        report_error(errno, "can't create image '%s'\n", name.c_str());
    }
    return EXIT_FLASH_IO;
}

}  // namespace vortane
