#pragma once
// A new file that appears under its name only when it is complete.
//
// The data go to a temporary file created exclusively beside the target (the same directory,
// so the final rename stays on one file system and is atomic). commit() flushes, fsyncs and
// renames it into place (MoveFileEx with MOVEFILE_WRITE_THROUGH on Windows); until then the target, and any old file of that name, stay as they
// were. Whatever ends the file's life without a commit (a failed step, an exit request
// unwinding to the main routine) removes the temporary file, and only it: the removal checks
// that the name still leads to the file this object created (device and inode).

#include <cstdint>
#include <memory>
#include <string>

#include "base/file.h"

namespace vortane {

class AtomicFile {
public:
    // nullptr on failure, errno set: the reason the target's directory refuses a new file, or
    // EEXIST when every temporary name tried was taken (the target itself is not looked at).
    [[nodiscard]] static std::unique_ptr<AtomicFile> create(const std::string& target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    File& file() { return *file_; }
    const std::string& temporary_name() const { return temporary_; }

    // fsync, then the rename, then the fsync of the directory. With replace false an existing
    // target is never replaced, also one that appeared after the run began (errno EEXIST).
    // False on failure, errno set; the temporary file is then still there, for discard(),
    // unless in_place() tells that only the directory's fsync failed: the complete file has
    // its name then. The file stays open after a commit.
    [[nodiscard]] bool commit(bool replace);
    [[nodiscard]] bool in_place() const { return committed_; }
    // Closes the file and removes the temporary file unless it was committed. False when the
    // removal failed, errno set. Harmless when called twice.
    bool discard();
    // After a commit: the open file, handed over (this object then has nothing left to do).
    [[nodiscard]] std::unique_ptr<File> release();

private:
    AtomicFile(std::unique_ptr<File> file, std::string target, std::string temporary);

    std::unique_ptr<File> file_;
    std::string target_;
    std::string temporary_;
    bool committed_ = false;
    bool discarded_ = false;
};

// A name nobody else uses, in the target's directory, of a fixed short length (17 bytes)
// whatever the target's own name; a new one for each attempt. The exclusive creation of the
// file settles any clash that is left.
[[nodiscard]] std::string temporary_name_beside(const std::string& target, unsigned attempt);

// Where the random part of the temporary names comes from (the clock and the process id);
// nullptr restores that. Tests give a fixed source to make names collide.
using TemporaryNameSource = std::uint64_t (*)();
void set_temporary_name_source(TemporaryNameSource source);

// Deletes the name only when it still leads to the given file (device and inode, not following
// a symbolic link): a name that now leads elsewhere is left alone. False on failure, errno set
// (ENOENT when the name is gone, EEXIST when it leads to another file).
[[nodiscard]] bool delete_own_file(const std::string& name, std::uint64_t device, std::uint64_t inode);

// True when the name exists and is not a regular file or a directory (a FIFO, a device node, a
// socket, a symbolic link), looked at without following a symbolic link.
[[nodiscard]] bool exists_but_not_regular(const std::string& name);

// True when the name exists and is a directory (a symbolic link is not followed).
[[nodiscard]] bool is_directory(const std::string& name);

}  // namespace vortane
