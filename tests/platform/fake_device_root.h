/*
 * Lets the Linux panel platform run unprivileged against plain files and makes its effects
 * countable. FakeDeviceRoot builds the tree in its constructor; a test may then change or remove
 * files before it makes a FakePanel on that root, which joins the file devices, the recording
 * kernel and a captured console. Afterwards the test reads back single values, looks at the
 * recorded kernel calls, or compares checksums taken before and after. The root must outlive the
 * panel, whose devices work on its files.
 */
#pragma once
// A panel's device files as ordinary files in a temporary directory, for the Linux panel
// platform's plumbing: proc/cpuinfo of a Geode LX, the host bridge and the CS5536 among the
// PCI functions, dev/cpu/0/msr (sparse, the MSRs at their offsets), dev/mem (a sparse 4 GiB
// file: the BIOS area and the top of the address space), dev/port (64 KiB, offset = port),
// dev/nvram (114 bytes of 0x55), the rtc-cmos nvmem file (114 bytes of 0x66) and run/. The
// kernel services are recorded, never performed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/linux_file_devices.h"
#include "platform/linux_kernel.h"
#include "platform/linux_panel_platform.h"
#include "support/capture_platform.h"
#include "support/run_binary.h"

namespace vortane::testing {

class RecordingKernel : public KernelServices {
public:
    void lock_memory() override { ++memory_locks; }
    void realtime(bool on) override { realtime_calls.push_back(on); }
    // Returns at once instead of waiting. await_end(5) followed by reboot() leaves "await 5" and
    // "reboot" in one list, which is how their order can be checked.
    void await_end(unsigned seconds) override { restart_calls.push_back("await " + std::to_string(seconds)); }
    void reboot() override {
        ++reboots;
        restart_calls.emplace_back("reboot");
    }

    int memory_locks = 0;
    std::vector<bool> realtime_calls;
    int reboots = 0;
    std::vector<std::string> restart_calls;  // await_end and reboot, in order
};

inline const std::string GEODE_LX_CPUINFO =
    "processor\t: 0\n"
    "vendor_id\t: AuthenticAMD\n"
    "cpu family\t: 5\n"
    "model\t\t: 10\n"
    "model name\t: Geode(TM) Integrated Processor by AMD PCS\n"
    "stepping\t: 2\n"
    "flags\t\t: fpu de pse tsc msr cx8 sep pge cmov clflush mmx mmxext 3dnowext 3dnow\n"
    "\n";

// Differs from the Geode text in vendor, family and model, for tests in which the processor must
// not be taken for the panel's.
inline const std::string ORDINARY_PC_CPUINFO =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "cpu family\t: 6\n"
    "model\t\t: 158\n"
    "flags\t\t: fpu vme de pse tsc msr pae mce cx8 apic sep mtrr sse sse2\n"
    "\n";

// Reaches the platform as the second address range of PCI function 0f.0, set up in the
// constructor.
inline constexpr std::uint32_t FAKE_GPIO_BASE = 0x6100;
inline constexpr std::uint64_t FAKE_ROM_CONFIG = 0x0400000000000000ull | 0x12345678ull;
// Bit 4 is set and bits 3:2 are 0.
inline constexpr std::uint64_t FAKE_BALL_OPTIONS = 0x00000010;
inline constexpr std::uint64_t FAKE_CS5536_IDENTITY = 0x5DF5A3;
// The device file leaves out the clock's registers, so its offset 0 is CMOS address 14 and 128 -
// 14 = 114 bytes remain.
inline constexpr std::size_t NVRAM_SIZE = 128 - FileDevices::CMOS_FILE_FIRST_ADDRESS;
inline const std::string NVMEM_CMOS = "sys/bus/nvmem/devices/cmos_nvram0/nvmem";

class FakeDeviceRoot {
public:
    // The order matters: a directory is made before the files in it, and the MSR file is created
    // before set_msr, which opens an existing file and does not create one.
    FakeDeviceRoot() {
        make_dirs("proc");
        write("proc/cpuinfo", GEODE_LX_CPUINFO);
        add_pci_function("0000:00:01.0", 0x1022, 0x2080);
        add_pci_function("0000:00:0f.0", 0x1022, 0x2090, FAKE_GPIO_BASE);
        add_pci_function("0000:00:0f.2", 0x1022, 0x209a);
        make_dirs("dev/cpu/0");
        // The size reaches just past the highest MSR set below, 0x51400015. As a sparse file it
        // takes hardly any disk space.
        sparse("dev/cpu/0/msr", 0x51400100);
        set_msr(0x1808, FAKE_ROM_CONFIG);
        set_msr(0x51400015, FAKE_BALL_OPTIONS);
        set_msr(0x51400000, FAKE_CS5536_IDENTITY);
        // One byte more than the highest 32-bit address, so 0xFFFFFFFF is the last byte that can
        // be read.
        sparse("dev/mem", 0x100000000ull);
        sparse("dev/port", 0x10000);
        write("dev/nvram", std::string(NVRAM_SIZE, '\x55'));
        make_dirs("sys/bus/nvmem/devices/cmos_nvram0");
        // The fill differs from that of dev/nvram, so a test can tell which of the two files was
        // used.
        write(NVMEM_CMOS, std::string(NVRAM_SIZE, '\x66'));
        make_dirs("run");
    }

    const std::string& root() const { return dir_.path(); }
    std::string file(const std::string& relative) const { return dir_.path() + "/" + relative; }

    void write(const std::string& relative, const std::string& bytes) { write_file(file(relative), bytes); }
    // Takes a whole directory as well as a file, and a path that does not exist is no error.
    void remove(const std::string& relative) { std::filesystem::remove_all(file(relative)); }
    void make_dirs(const std::string& relative) { std::filesystem::create_directories(file(relative)); }

    void add_pci_function(const std::string& slot, std::uint16_t vendor, std::uint16_t device,
                          std::uint64_t bar1 = 0) {
        const std::string base = "sys/bus/pci/devices/" + slot;
        make_dirs(base);
        write(base + "/vendor", hex(vendor, 4) + "\n");
        write(base + "/device", hex(device, 4) + "\n");
        // Each line is one address range with its start, end and flags, so the second line is BAR
        // 1. With bar1 = 0x6100 it runs from 0x6100 to 0x61ff; with 0 the line is all zeros, the
        // form of an unused range.
        std::string resource = "0x0000000000006000 0x00000000000060ff 0x0000000000040101\n";
        resource += bar1 == 0 ? "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
                              : hex(bar1, 16) + " " + hex(bar1 + 0xFF, 16) + " 0x0000000000040101\n";
        write(base + "/resource", resource);
    }

    // The MSR number is used as a byte offset and the value takes 8 bytes. Two MSRs set in one
    // test must therefore be at least 8 apart, or the second overwrites part of the first.
    void set_msr(std::uint32_t msr, std::uint64_t value) { put("dev/cpu/0/msr", msr, &value, sizeof value); }
    std::uint64_t msr(std::uint32_t msr) const {
        std::uint64_t value = 0;
        get("dev/cpu/0/msr", msr, &value, sizeof value);
        return value;
    }
    // Changes bytes in place: the file must exist already, and the rest of its content stays.
    void put(const std::string& relative, std::uint64_t offset, const void* data, std::size_t size) {
        const int fd = ::open(file(relative).c_str(), O_WRONLY);
        (void)::pwrite(fd, data, size, static_cast<off_t>(offset));
        ::close(fd);
    }
    void get(const std::string& relative, std::uint64_t offset, void* data, std::size_t size) const {
        // Cleared first, so bytes that the read does not deliver, such as those past the end of
        // the file, come back as 0.
        std::memset(data, 0, size);
        const int fd = ::open(file(relative).c_str(), O_RDONLY);
        (void)::pread(fd, data, size, static_cast<off_t>(offset));
        ::close(fd);
    }
    std::uint8_t byte(const std::string& relative, std::uint64_t offset) const {
        std::uint8_t value = 0;
        get(relative, offset, &value, 1);
        return value;
    }

    // A checksum of every file under the root: its path, size and the bytes of its data
    // (a sparse file's holes are skipped, so the 4 GiB memory is quick).
    std::map<std::string, std::uint64_t> checksums() const {
        // Keyed by full path, so a file created or removed between two calls shows up as well as a
        // changed one.
        std::map<std::string, std::uint64_t> sums;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
            if (entry.is_regular_file()) sums[entry.path().string()] = checksum(entry.path().string());
        }
        return sums;
    }

private:
    // digits does not count the 0x in front: hex(0x6100, 4) gives 0x6100, and 16 digits pad it
    // with zeros on the left.
    static std::string hex(std::uint64_t value, int digits) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
        return text;
    }
    // Extending an empty file by ftruncate gives it its size without writing data, and it reads as
    // zeros.
    void sparse(const std::string& relative, std::uint64_t size) {
        const int fd = ::open(file(relative).c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        (void)::ftruncate(fd, static_cast<off_t>(size));
        ::close(fd);
    }
    static std::uint64_t checksum(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct stat info {};
        ::fstat(fd, &info);
        // The size goes into the starting value, so a file that only grew by zeros still gets a
        // different sum.
        std::uint64_t hash = 1469598103934665603ull ^ static_cast<std::uint64_t>(info.st_size);
        std::vector<unsigned char> chunk(1 << 16);
        // Gives -1 when the file has no data at all, and then the sum rests on the size alone.
        off_t at = ::lseek(fd, 0, SEEK_DATA);
        while (at >= 0 && at < info.st_size) {
            // The end of the file counts as a hole, so the last stretch of data has an end too.
            const off_t hole = ::lseek(fd, at, SEEK_HOLE);
            for (off_t pos = at; pos < hole;) {
                const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), pos);
                if (got <= 0) break;
                for (ssize_t i = 0; i < got; ++i) {
                    // Zeros are left out because a hole reads as zeros: the sum stays the same
                    // whether the file system stores them or not.
                    if (chunk[i] == 0) continue;
                    // The position is mixed in with the byte, so a value that moved changes the
                    // sum. A byte is below 257, so no two pairs of position and byte give the same
                    // number here before the 64-bit wrap.
                    hash = (hash ^ (static_cast<std::uint64_t>(pos + i) * 257 + chunk[i])) * 1099511628211ull;
                }
                pos += got;
            }
            at = ::lseek(fd, hole, SEEK_DATA);
        }
        ::close(fd);
        return hash;
    }

    TempDir dir_;
};

// The Linux panel platform over a fake root, its console captured.
struct FakePanel {
    explicit FakePanel(FakeDeviceRoot& root)
        : devices(root.root(), make_file_port_access(root.file("dev/port")), kernel), platform(console, devices) {}

    // Members are initialised in the order they are declared here. devices is built with kernel,
    // and platform with console and devices, so those must stay above their users.
    CapturePlatform console;
    RecordingKernel kernel;
    FileDevices devices;
    LinuxPanelPlatform platform;
};

}  // namespace vortane::testing
