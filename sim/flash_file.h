#pragma once
// The files a simulator run keeps: the flash file, which holds the chip's contents between
// runs, and the report.
//
// The flash file is locked (flock, exclusive, non-blocking) from power-on to the end of the
// run, so that a second run on the same file is refused at once instead of losing one run's
// writes. A missing flash file is created erased at power-on, already locked. Every write
// goes to a temporary file of a unique name beside the target, renamed over it when complete,
// with the termination signals held back meanwhile: the target is never half written and no
// temporary file outlives the write. The lock moves with the rename (the new file is locked
// before it replaces the old one), and a run that locks a file only to find it replaced
// meanwhile opens the new one.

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

    // Opens and locks the file, or creates it with `size` bytes of 0xFF. On Failed, error
    // says why.
    Opened open(const std::string& path, std::size_t size, std::string& error);
    // The whole file, as it was locked.
    bool read(std::vector<std::uint8_t>& contents, std::string& error);
    // Replaces the file's contents; the lock stays.
    bool write(const std::vector<std::uint8_t>& contents, std::string& error);

private:
    std::string path_;
    int fd_ = -1;
};

// Writes the file whole, through a temporary file renamed over it.
bool write_file_atomically(const std::string& path, const void* data, std::size_t size, std::string& error);

}  // namespace vortane::sim
