#pragma once
// The flash file, which holds the chip's contents between runs.
//
// It is locked (flock, exclusive, non-blocking) from power-on to the end of the run, so that a
// second run on the same file is refused at once instead of losing one run's writes. A missing
// flash file is created erased at power-on, already locked. A write-back replaces the file
// whole (sim_file.h), only when the run changed the chip: a run that only reads works on a
// file it may not write. The lock moves with the replacement (the new file is locked before it
// takes the name), and a run that locks a file only to find it replaced meanwhile opens the
// new one.
//
// A symbolic link is followed: the file it leads to is the flash file. Refused at power-on:
// anything but a regular file (a device would be read without end, a FIFO consumed), a file
// of another size than the chip's, and a file of more than one name (hard links), which a
// replacement would part, leaving the other names with the old contents.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vortane::sim {

class FlashFile {
public:
    enum class Opened : std::uint8_t { Existing, Created, InUse, Failed };

    FlashFile() = default;
    ~FlashFile();
    FlashFile(const FlashFile&) = delete;
    FlashFile& operator=(const FlashFile&) = delete;

    // Opens and locks the file of `size` bytes (the chip's, named for the messages) and reads
    // it, or creates it with `size` bytes of 0xFF. On Failed, error says why.
    Opened open(const std::string& path, std::size_t size, const std::string& chip, std::string& error);
    // What the file holds.
    [[nodiscard]] const std::vector<std::uint8_t>& contents() const { return contents_; }
    // Makes the file hold `contents`: replaced when they differ from what it holds, left alone
    // otherwise. The lock stays.
    bool write(const std::vector<std::uint8_t>& contents, std::string& error);

private:
    Opened open_existing(std::size_t size, const std::string& chip, std::string& error);

    std::string path_;      // as given, for messages
    std::string resolved_;  // the file's own name, where a link led
    int fd_ = -1;
    int read_only_error_ = 0;  // why the file could only be opened for reading, or 0
    std::vector<std::uint8_t> contents_;
};

}  // namespace vortane::sim
