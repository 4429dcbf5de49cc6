/*
 * Provides two interchangeable ways to reach ports, one through the processor's port instructions
 * and one through a file. In both, grant() records the ranges in granted_, and in() and out()
 * check that list through ports_inside() before they touch anything. Before a grant or after
 * release(), reads therefore give all ones and writes are dropped. Destruction releases whatever
 * is still held.
 */
#include "platform/linux_port_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#define VORTANE_HAVE_IO_PORTS 1
#else
#define VORTANE_HAVE_IO_PORTS 0
#endif

namespace vortane {

// The access must fit whole into a single range; two adjoining ranges are not joined. For a range
// of 4 ports from 0xAC1C, 2 bytes at 0xAC1E end at 0xAC20 and pass, while 4 bytes there end at
// 0xAC22 and fail. The sums are 32 bits wide so that an end of 0x10000 does not wrap to 0.
bool ports_inside(const std::vector<PortRange>& ranges, std::uint16_t port, int width_bytes) {
    const std::uint32_t first = port;
    const std::uint32_t end = first + static_cast<std::uint32_t>(width_bytes);
    for (const PortRange& range : ranges) {
        if (first >= range.first && end <= static_cast<std::uint32_t>(range.first) + range.count) return true;
    }
    return false;
}

namespace {

constexpr std::uint32_t ALL_ONES = 0xFFFFFFFF;

std::uint32_t all_ones(int width_bytes) {
    // Width 4 is handled apart because shifting a 32-bit value by 32 is undefined; width 2 gives
    // 0x10000 - 1 = 0xFFFF.
    return width_bytes >= 4 ? ALL_ONES : (1u << (8 * width_bytes)) - 1u;
}

class IoPortAccess : public PortAccess {
public:
    ~IoPortAccess() override { release(); }

    bool grant(const std::vector<PortRange>& ranges, std::string& problem) override {
#if VORTANE_HAVE_IO_PORTS
        for (const PortRange& range : ranges) {
            if (::ioperm(range.first, range.count, 1) != 0) {
                // Saved first, because the ioperm() calls in release() can overwrite errno before
                // the message is built.
                const int error = errno;
                release();
                problem = std::string("can't get I/O port access (ioperm): ") + std::strerror(error) +
                          "; run as root, on a kernel without lockdown";
                return false;
            }
            // Recorded only once the kernel has agreed, so a failure part way through gives back
            // just the ranges already obtained.
            granted_.push_back(range);
        }
        return true;
#else
        (void)ranges;
        problem = "can't get I/O port access: this is not an x86 processor";
        return false;
#endif
    }

    void release() override {
#if VORTANE_HAVE_IO_PORTS
        for (const PortRange& range : granted_) (void)::ioperm(range.first, range.count, 0);
#endif
        granted_.clear();
    }

    std::uint32_t in(std::uint16_t port, int width_bytes) override {
        if (!ports_inside(granted_, port, width_bytes)) return all_ones(width_bytes);
#if VORTANE_HAVE_IO_PORTS
        switch (width_bytes) {
        case 1: return ::inb(port);
        case 2: return ::inw(port);
        default: return ::inl(port);
        }
#else
        return all_ones(width_bytes);
#endif
    }

    void out(std::uint16_t port, std::uint32_t value, int width_bytes) override {
        if (!ports_inside(granted_, port, width_bytes)) return;
#if VORTANE_HAVE_IO_PORTS
        switch (width_bytes) {
        case 1: ::outb(static_cast<unsigned char>(value), port); return;
        case 2: ::outw(static_cast<unsigned short>(value), port); return;
        default: ::outl(value, port); return;
        }
#else
        (void)value;
#endif
    }

private:
    std::vector<PortRange> granted_;
};

class FilePortAccess : public PortAccess {
public:
    explicit FilePortAccess(std::string path) : path_(std::move(path)) {}
    ~FilePortAccess() override { release(); }

    bool grant(const std::vector<PortRange>& ranges, std::string& problem) override {
        // There is no O_CREAT, so the file must already exist.
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) {
            problem = "can't open " + path_ + ": " + std::strerror(errno);
            return false;
        }
        granted_ = ranges;
        return true;
    }

    void release() override {
        if (fd_ >= 0) ::close(fd_);
        // The reset to -1 lets the destructor call release() again without closing a descriptor
        // twice.
        fd_ = -1;
        granted_.clear();
    }

    std::uint32_t in(std::uint16_t port, int width_bytes) override {
        if (fd_ < 0 || !ports_inside(granted_, port, width_bytes)) return all_ones(width_bytes);
        unsigned char bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        // A short read, such as one past the end of the file, counts as a failure and no partial
        // value is returned.
        if (::pread(fd_, bytes, static_cast<std::size_t>(width_bytes), port) != width_bytes) {
            return all_ones(width_bytes);
        }
        std::uint32_t value = 0;
        // Builds the value from the highest byte down: 0x34, 0x12 in the file become 0x12, then
        // 0x1234.
        for (int i = width_bytes - 1; i >= 0; --i) value = (value << 8) | bytes[i];
        return value;
    }

    void out(std::uint16_t port, std::uint32_t value, int width_bytes) override {
        if (fd_ < 0 || !ports_inside(granted_, port, width_bytes)) return;
        unsigned char bytes[4];
        // The reverse of in(): 0x1234 at width 2 is stored as 0x34, 0x12.
        for (int i = 0; i < width_bytes; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
        (void)::pwrite(fd_, bytes, static_cast<std::size_t>(width_bytes), port);
    }

private:
    std::string path_;
    int fd_ = -1;
    std::vector<PortRange> granted_;
};

}  // namespace

std::unique_ptr<PortAccess> make_io_port_access() { return std::make_unique<IoPortAccess>(); }

std::unique_ptr<PortAccess> make_file_port_access(const std::string& path) {
    return std::make_unique<FilePortAccess>(path);
}

}  // namespace vortane
