/*
 * Reaches the panel's hardware through files below root_ and turns system errors into one line in
 * problem_. The guards' reads come first; read_pci_bar1() depends on the directories that
 * read_pci_functions() collected. open_for_writing() then takes the lock, reopens the MSR device,
 * maps the memory windows, gets the ports and opens the CMOS file, and a failure on the way undoes
 * the earlier steps through close_all(), which the destructor also runs. From then on memory
 * accesses look up their window in mappings_, while MSR and CMOS writes use the descriptors kept
 * open.
 */
#include "platform/linux_file_devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/linux_orderly_reboot.h"

namespace vortane {

namespace {

// These paths have no leading slash because path() appends them to root_, which ends in one;
// shown() puts the slash back for messages.
constexpr const char* CPUINFO = "proc/cpuinfo";
constexpr const char* PCI_DEVICES = "sys/bus/pci/devices";
constexpr const char* MSR_DEVICE = "dev/cpu/0/msr";
constexpr const char* MEM_DEVICE = "dev/mem";
constexpr const char* NVMEM_CMOS = "sys/bus/nvmem/devices/cmos_nvram0/nvmem";
constexpr const char* NVRAM_DEVICE = "dev/nvram";
constexpr const char* LOCK_FILE = "run/vortane.lock";

constexpr std::uint32_t PAGE = 4096;

// The device's name as the user knows it.
std::string shown(const char* relative) { return std::string("/") + relative; }

// Reads until end of file instead of asking for the size first, since files under /proc and /sys
// do not report a useful one. On false, error holds the errno and text may hold the part read
// before the failure.
bool read_text(const std::string& file, std::string& text, int& error) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    text.clear();
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        error = got < 0 ? errno : 0;
        break;
    }
    ::close(fd);
    return error == 0;
}

// Takes the number at the start of the text and ignores what follows, so "0x1022" with a newline
// gives 0x1022, and a line of several numbers gives the first. errno is cleared beforehand because
// strtoull reports overflow only through it. On false, value is unchanged.
bool parse_hex(const std::string& text, std::uint64_t& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(begin, &end, 16);
    if (end == begin || errno != 0) return false;
    value = parsed;
    return true;
}

std::string hint_for(int error, const char* hint_when_missing) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return hint_when_missing;
    case EACCES:
    case EPERM: return "run as root, on a kernel without lockdown";
    default: return "";
    }
}

// With ENOENT and the MSR hint the line reads "can't open /dev/cpu/0/msr: No such file or
// directory; load the msr module (modprobe msr)". An empty hint leaves out the semicolon too.
std::string failure(const std::string& what, int error, const std::string& hint) {
    std::string line = what + ": " + std::strerror(error);
    if (!hint.empty()) line += "; " + hint;
    return line;
}

}  // namespace

FileDevices::FileDevices(std::string root, std::unique_ptr<PortAccess> ports, KernelServices& kernel)
    : root_(std::move(root)), ports_(std::move(ports)), kernel_(kernel) {
    // path() joins by plain concatenation, so a root such as "/tmp/panel" must become
    // "/tmp/panel/" here. kernel_ is only a reference: the object behind it has to outlive this
    // one.
    if (root_.empty() || root_.back() != '/') root_ += '/';
}

FileDevices::~FileDevices() { close_all(); }

std::string FileDevices::path(const char* relative) const { return root_ + relative; }

int FileDevices::open_device(const char* relative, int flags, const char* hint_when_missing) {
    constexpr mode_t LOCK_FILE_MODE = 0644;  // used only where the flags create the file
    const int fd = ::open(path(relative).c_str(), flags | O_CLOEXEC, LOCK_FILE_MODE);
    if (fd < 0) {
        // Saved before the strings below are built, since their allocations may change errno.
        const int error = errno;
        problem_ = failure("can't open " + shown(relative), error, hint_for(error, hint_when_missing));
    }
    return fd;
}

bool FileDevices::read_cpuinfo(std::string& text) {
    int error = 0;
    if (read_text(path(CPUINFO), text, error)) return true;
    problem_ = failure("can't read " + shown(CPUINFO), error, "");
    return false;
}

// Fills functions and pci_directories_ in step, so an index into one is valid for the other. Both
// are cleared first, which makes indexes from an earlier call meaningless.
bool FileDevices::read_pci_functions(std::vector<PciFunction>& functions) {
    functions.clear();
    pci_directories_.clear();
    DIR* directory = ::opendir(path(PCI_DEVICES).c_str());
    if (directory == nullptr) {
        problem_ = failure("can't read " + shown(PCI_DEVICES), errno, "");
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    // readdir returns entries in no particular order; sorting makes the indexes, and which of two
    // equal functions comes first, the same on each run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string base = path(PCI_DEVICES) + "/" + name + "/";
        std::string vendor_text, device_text;
        std::uint64_t vendor = 0, device = 0;
        int error = 0;
        if (!read_text(base + "vendor", vendor_text, error) || !read_text(base + "device", device_text, error) ||
            !parse_hex(vendor_text, vendor) || !parse_hex(device_text, device)) {
            continue;  // a function without readable IDs is none of ours
        }
        functions.push_back({static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(device)});
        pci_directories_.push_back(base);
    }
    return true;
}

bool FileDevices::read_pci_bar1(std::size_t index, std::uint64_t& start) {
    if (index >= pci_directories_.size()) return false;
    // One line per resource, "start end flags" in hexadecimal; BAR0 is the first line.
    std::string text;
    int error = 0;
    if (!read_text(pci_directories_[index] + "resource", text, error)) {
        problem_ = failure("can't read the PCI resources of the CS5536", error, "");
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    // The second getline overwrites the BAR0 line with that of BAR1, and parse_hex stops at the
    // blank after the start address, so end and flags are not looked at.
    if (!std::getline(lines, line) || !std::getline(lines, line) || !parse_hex(line, start)) {
        problem_ = "the PCI resources of the CS5536 have no BAR1";
        return false;
    }
    return true;
}

// Opens the device read-only at the first call and keeps it for later ones. Once
// open_for_writing() has succeeded, the same code reads through the read-write descriptor.
bool FileDevices::read_msr(std::uint32_t msr, std::uint64_t& value) {
    if (msr_fd_ < 0) {
        msr_fd_ = open_device(MSR_DEVICE, O_RDONLY, "load the msr module (modprobe msr)");
        if (msr_fd_ < 0) return false;
    }
    std::uint64_t read_value = 0;
    errno = 0;
    if (::pread(msr_fd_, &read_value, sizeof read_value, static_cast<off_t>(msr)) != sizeof read_value) {
        // A short read sets no errno, so it is reported as EIO. The value is put back into errno
        // after the message is built, because callers may look at it there.
        const int error = errno == 0 ? EIO : errno;
        problem_ = failure("can't read MSR from " + shown(MSR_DEVICE), error, "");
        errno = error;
        return false;
    }
    value = read_value;
    return true;
}

bool FileDevices::open_for_writing(const std::vector<MemoryWindow>& windows, const std::vector<PortRange>& ports) {
    // The lock comes before anything else is opened for writing. It belongs to the open
    // descriptor, so the kernel drops it when the process ends, however that happens; the file
    // left behind blocks nobody.
    lock_fd_ = open_device(LOCK_FILE, O_RDWR | O_CREAT, "");
    if (lock_fd_ < 0) return false;
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        problem_ = errno == EWOULDBLOCK ? "another vortane is running (" + shown(LOCK_FILE) + " is locked)"
                                        : failure("can't lock " + shown(LOCK_FILE), errno, "");
        close_all();
        return false;
    }
    // The descriptor left by read_msr() is read-only and cannot be upgraded, so it is replaced.
    if (msr_fd_ >= 0) ::close(msr_fd_);
    msr_fd_ = open_device(MSR_DEVICE, O_RDWR, "load the msr module (modprobe msr)");
    msr_writable_ = msr_fd_ >= 0;
    std::string port_problem;
    if (!msr_writable_ || !map_windows(windows)) {
        close_all();
        return false;
    }
    if (!ports_->grant(ports, port_problem)) {
        problem_ = port_problem;
        close_all();
        return false;
    }
    if (!open_cmos()) {
        close_all();
        return false;
    }
    // Comes after the last step that can fail, so a refused run does not leave the process locked
    // in memory.
    kernel_.lock_memory();
    return true;
}

// The rtc-cmos driver's nvmem file where the kernel has one: it takes the bytes as they
// are. /dev/nvram only where it has not, since that driver refuses every access while the
// checksum at 0x2E/0x2F does not match 0x10-0x2D, and rewrites the checksum on each write.
bool FileDevices::open_cmos() {
    // Opened directly, not through open_device(), because a missing file is no failure here:
    // ENOENT leads on to /dev/nvram, and any other error ends the attempt.
    cmos_fd_ = ::open(path(NVMEM_CMOS).c_str(), O_RDWR | O_CLOEXEC);
    if (cmos_fd_ >= 0) {
        cmos_device_ = shown(NVMEM_CMOS);
        return true;
    }
    if (errno != ENOENT) {
        const int error = errno;
        problem_ = failure("can't open " + shown(NVMEM_CMOS), error, hint_for(error, ""));
        return false;
    }
    cmos_fd_ = open_device(NVRAM_DEVICE, O_RDWR, "load the nvram module (modprobe nvram)");
    cmos_device_ = shown(NVRAM_DEVICE);
    return cmos_fd_ >= 0;
}

// On failure the windows already mapped stay in mappings_, and the caller must run close_all() to
// unmap them. The descriptor is closed either way, since a mapping outlives it.
bool FileDevices::map_windows(const std::vector<MemoryWindow>& windows) {
    const int fd = open_device(MEM_DEVICE, O_RDWR | O_SYNC, "this kernel has no /dev/mem");
    if (fd < 0) return false;
    bool mapped_all = true;
    for (const MemoryWindow& window : windows) {
        const int protection = window.writable ? PROT_READ | PROT_WRITE : PROT_READ;
        void* bytes = ::mmap(nullptr, window.size, protection, MAP_SHARED, fd, static_cast<off_t>(raw(window.base)));
        if (bytes == MAP_FAILED) {
            const int error = errno;
            problem_ = failure("can't map " + shown(MEM_DEVICE), error,
                               error == EPERM || error == EACCES
                                   ? "run as root, on a kernel without lockdown and with iomem=relaxed"
                                   : "");
            mapped_all = false;
            break;
        }
        mappings_.push_back({window, static_cast<volatile std::uint8_t*>(bytes)});
    }
    ::close(fd);
    if (!mapped_all) return false;
    // Every page in place before the first program or erase, which must not wait for a fault.
    for (const Mapping& mapping : mappings_) {
        // One read per page is enough, for example 128 reads for a window of 0x80000 bytes. bytes
        // points to volatile data, so the compiler may not drop reads whose result is unused.
        for (std::uint32_t offset = 0; offset < mapping.window.size; offset += PAGE) (void)mapping.bytes[offset];
    }
    return true;
}

// The first window that contains the address decides: if it is read-only, a write gets nullptr
// even when a later window would allow it.
volatile std::uint8_t* FileDevices::byte_at(PhysAddress address, bool for_writing) const {
    for (const Mapping& mapping : mappings_) {
        const std::uint32_t distance = raw(address) - raw(mapping.window.base);
        // Compares the distance, not base + size, which would wrap to 0 in 32 bits for a window
        // ending at 4 GiB. With base 0xFFF80000 and size 0x80000, address 0xFFFFFFFF has distance
        // 0x7FFFF and is inside.
        if (raw(address) >= raw(mapping.window.base) && distance < mapping.window.size) {
            if (for_writing && !mapping.window.writable) return nullptr;
            return mapping.bytes + distance;
        }
    }
    return nullptr;
}

bool FileDevices::write_msr(std::uint32_t msr, std::uint64_t value) {
    errno = 0;
    if (msr_writable_ && ::pwrite(msr_fd_, &value, sizeof value, static_cast<off_t>(msr)) == sizeof value) return true;
    // errno is still 0 in two cases: a short write, reported as EIO, and a device not open for
    // writing, where pwrite was skipped, reported as EBADF.
    const int error = errno == 0 ? (msr_writable_ ? EIO : EBADF) : errno;
    problem_ = failure("can't write MSR to " + shown(MSR_DEVICE), error, "");
    errno = error;
    return false;
}

std::uint8_t FileDevices::read_memory(PhysAddress address) {
    const volatile std::uint8_t* byte = byte_at(address, false);
    // An address outside the windows reads as 0xFF, which the caller cannot tell from a stored
    // 0xFF; write_memory() drops such a write silently.
    return byte == nullptr ? 0xFF : *byte;
}

void FileDevices::write_memory(PhysAddress address, std::uint8_t value) {
    volatile std::uint8_t* byte = byte_at(address, true);
    if (byte != nullptr) *byte = value;
}

std::uint32_t FileDevices::port_in(std::uint16_t port, int width_bytes) { return ports_->in(port, width_bytes); }

void FileDevices::port_out(std::uint16_t port, std::uint32_t value, int width_bytes) {
    ports_->out(port, value, width_bytes);
}

bool FileDevices::write_cmos(std::uint8_t address, std::uint8_t value) {
    // Lower addresses have no place in the file, and the subtraction below would give a negative
    // offset. Address 14 goes to offset 0, address 0x2E (46) to offset 32.
    if (cmos_fd_ < 0 || address < CMOS_FILE_FIRST_ADDRESS) return false;
    errno = 0;
    if (::pwrite(cmos_fd_, &value, 1, address - CMOS_FILE_FIRST_ADDRESS) == 1) return true;
    problem_ = failure("can't write " + cmos_device_, errno == 0 ? EIO : errno, "");
    return false;
}

// The system's own restart first: init stops what runs and unmounts the file systems. When
// there is no reboot program, it fails, or the process is still running after the shutdown's
// time, the kernel restarts the machine after a sync.
void FileDevices::reboot() {
    if (ask_system_to_reboot(root_, REBOOT_PROGRAM_SECONDS) == RebootRequest::Asked) {
        kernel_.await_end(SHUTDOWN_SECONDS);
    }
    kernel_.reboot();
}

// Also runs after a partial open and again from the destructor, so it must work from any state:
// descriptors become -1 and mappings_ is emptied. ports_->release() is therefore called even where
// grant() was not reached.
void FileDevices::close_all() {
    ports_->release();
    for (const Mapping& mapping : mappings_) {
        ::munmap(const_cast<std::uint8_t*>(mapping.bytes), mapping.window.size);
    }
    mappings_.clear();
    // The lock goes last, so another run cannot get it while this one still holds a device open.
    for (int* fd : {&msr_fd_, &cmos_fd_, &lock_fd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    msr_writable_ = false;
}

}  // namespace vortane
