#pragma once
// The operating system's side of base/file and base/atomic_file: the few calls the buffered
// File and the atomic file are built on. file_posix.cpp implements them with descriptors,
// file_win32.cpp with Win32 handles; the build picks one. Every function leaves errno as the
// POSIX calls would, so that the messages print the same system texts on every system.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/file.h"

namespace vortane::file_system {

using Handle = std::intptr_t;
inline constexpr Handle NO_HANDLE = -1;

// What an open file is: a regular file or not (a FIFO, a device), and its identity (device
// and inode; on Windows the volume serial number and the file index).
struct Identity {
    bool regular = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Anything but a directory (which fails with EISDIR); opening never waits for a FIFO's other
// end. NO_HANDLE on failure, errno set.
[[nodiscard]] Handle open(const std::string& name, File::Mode mode, Identity& identity);
// Full transfers at an absolute position. A read stops early only at the end of the file
// (errno 0) or on an error (errno set); a write only on an error.
[[nodiscard]] std::size_t read_at(Handle handle, std::uint8_t* destination, std::size_t size, std::int64_t position);
[[nodiscard]] std::size_t write_at(Handle handle, const std::uint8_t* source, std::size_t size, std::int64_t position);
// -1 on failure, errno set.
[[nodiscard]] std::int64_t size(Handle handle);
bool close(Handle handle);
// The written data on the disk (fsync; FlushFileBuffers). False on failure, errno set.
[[nodiscard]] bool sync(Handle handle);
// An exclusive lock on the whole file, held until the handle is closed; fails at once with
// EWOULDBLOCK when another open file holds one (flock; LockFileEx, which Windows enforces on
// every other handle's reads and writes too).
[[nodiscard]] bool lock_exclusive(Handle handle);

// A new file without a name in the directory `prefix` leads to ("" the current one), open for
// reading and writing, that no other program can open by a name and that vanishes when it is
// closed or the process ends, however it ends (O_TMPFILE). NO_HANDLE on failure, errno set;
// ENOTSUP where the file system or the system cannot make one.
[[nodiscard]] Handle create_unnamed(const std::string& prefix, Identity& identity);
// The system's directory for temporary files, as a prefix ending in a separator.
[[nodiscard]] std::string temporary_directory();

// The part of a name up to and including its last directory separator ("" for a bare name;
// on Windows also "C:" for a name relative to a drive).
[[nodiscard]] std::string directory_prefix(const std::string& name);
[[nodiscard]] unsigned long process_id();
// Renames a complete file into place, durably. With replace false an existing target is never
// replaced (EEXIST). False on failure, errno set; `renamed` tells whether the file took its
// new name all the same (the rename was done, making it durable failed) or the source is
// still there.
[[nodiscard]] bool rename_into_place(const std::string& from, const std::string& to, bool replace, bool& renamed);

}  // namespace vortane::file_system
