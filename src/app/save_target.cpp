#include "app/save_target.h"

#include <cerrno>

#include "base/atomic_file.h"
#include "base/console.h"
#include "base/exit_codes.h"

namespace vortane {

Result<std::unique_ptr<AtomicFile>> create_save_file(const std::string& name) {
    // A FIFO, a device node or a symbolic link is never replaced or written through: the save
    // would feed a reader, fill a device or follow a link somewhere else.
    if (exists_but_not_regular(name)) {
        report_error(0, "file '%s' is not a regular file\n", name.c_str());
        return EXIT_FILE_IO;
    }
    if (is_directory(name)) {
        report_error(EISDIR, "can't create '%s'\n", name.c_str());
        return EXIT_FILE_IO;
    }
    std::unique_ptr<AtomicFile> target = AtomicFile::create(name);
    if (!target && errno == EEXIST) {
        report_error(0, "no free temporary file name beside '%s'\n", name.c_str());
        return EXIT_FILE_IO;
    }
    if (!target) {
        report_error(errno, "can't create '%s'\n", name.c_str());
        return EXIT_FILE_IO;
    }
    return target;
}

Status commit_save_file(AtomicFile& target, const std::string& name, bool overwrite) {
    if (target.commit(overwrite)) return EXIT_OK;
    // A rename that was done can only have failed in the directory's fsync.
    if (errno == EEXIST && !overwrite && !target.in_place()) {
        report_error(0, "file '%s' already exists\nUse option -y to overwrite.\n", name.c_str());
    } else {
        report_error(errno, "can't write file\n");
    }
    return EXIT_FILE_IO;
}

void delete_failed_save(AtomicFile& target, const std::string& name) {
    out("Delete '%s'.\n", name.c_str());
    if (!target.discard()) report_error(errno, "can't delete file\n");
}

}  // namespace vortane
