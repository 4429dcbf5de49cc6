#pragma once
// Binary files with their own buffering, for the image file, firmware files and saved files.
//
// The buffering is the same everywhere; what the operating system does (open, positioned
// transfers, length, close, and the name-based functions at the end) lives in file_posix.cpp
// or file_win32.cpp, one of which is built. Names are UTF-8 on every system.
//
// Positions are absolute from the start of the file; every transfer happens at the current
// position (pread/pwrite), so reads and writes may follow each other in any order. Small reads
// and writes (one byte at a time, as the image backend and the content checks do) are served
// from one buffer and cost no system call each. A read that stops at the end of the file leaves
// errno at 0; a failing system call leaves its own errno.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vortane {

class File {
public:
    enum class Mode {
        Read,             // "rb": existing file, read only
        ReadWrite,        // "r+b": existing file, read and write, not truncated
        Create,           // "w+b": created or truncated, read and write
        CreateExclusive,  // "w+bx": created, fails when the name exists
    };

    // nullptr on failure, errno set.
    [[nodiscard]] static std::unique_ptr<File> open(const std::string& name, Mode mode);
    // A new file without a name in the directory `prefix` leads to ("" the current one), read
    // and write; it vanishes when closed. nullptr on failure, errno set (ENOTSUP where the
    // system or the file system cannot make one).
    [[nodiscard]] static std::unique_ptr<File> create_unnamed(const std::string& prefix);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Absolute position; fails (false, errno EINVAL) for a negative position.
    [[nodiscard]] bool seek(std::int64_t position);
    // Relative to the current position.
    [[nodiscard]] bool seek_relative(std::int64_t delta);
    [[nodiscard]] std::int64_t tell() const { return position_; }

    // Number of bytes read; fewer than size at the end of the file (errno 0) or on an error.
    [[nodiscard]] std::size_t read(void* destination, std::size_t size);
    // Number of bytes accepted; fewer than size (usually 0) on an error, errno set. Data may be
    // held in the buffer until flush(), seek to elsewhere or close().
    [[nodiscard]] std::size_t write(const void* source, std::size_t size);
    // Writes out what the buffer holds. False on an error, errno set.
    [[nodiscard]] bool flush();
    // Length of the file, pending writes included; -1 on failure.
    [[nodiscard]] std::int64_t size();
    // Flushes and closes; false when either failed. Closing twice is harmless.
    bool close();
    // Flushes and asks the system to put the data on the disk (fsync). False on an error,
    // errno set: a write that only reached the page cache is not a completed write.
    [[nodiscard]] bool sync();
    // An exclusive lock on the whole file (flock; LockFileEx on Windows), for as long as the file stays open; fails at
    // once (errno EWOULDBLOCK) when another open file holds one.
    [[nodiscard]] bool lock_exclusive();
    // What the file was when it was opened: a regular file (not a FIFO, a device, a socket).
    [[nodiscard]] bool regular() const { return regular_; }
    // The device and inode of the open file (on Windows the volume serial number and file index).
    [[nodiscard]] std::uint64_t device() const { return device_; }
    [[nodiscard]] std::uint64_t inode() const { return inode_; }

private:
    File(std::intptr_t handle, std::size_t capacity);
    bool fill_at(std::int64_t position);

    std::intptr_t handle_;  // the system's descriptor or handle; NO_HANDLE once closed
    bool regular_ = false;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    std::int64_t position_ = 0;
    std::vector<std::uint8_t> buffer_;
    // The buffer is either a read cache of [cache_start_, cache_start_ + cache_size_) or holds
    // pending writes for [write_start_, write_start_ + write_size_); never both.
    std::int64_t cache_start_ = 0;
    std::size_t cache_size_ = 0;
    std::int64_t write_start_ = 0;
    std::size_t write_size_ = 0;
};

[[nodiscard]] bool file_exists(const std::string& name);
// True where an absolute file name begins with '/' (POSIX). On Windows it begins with a drive
// letter or a backslash, and '/' only ever begins an option.
[[nodiscard]] bool slash_begins_absolute_names();
// True when both names exist and name the same file (also through links).
[[nodiscard]] bool same_file(const std::string& first, const std::string& second);
// True when the name (through links) leads to the file of that device and inode.
[[nodiscard]] bool names_file(const std::string& name, std::uint64_t device, std::uint64_t inode);
// False on failure, errno set.
[[nodiscard]] bool delete_file(const std::string& name);

}  // namespace vortane
