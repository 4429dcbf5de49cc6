// The device-layer probe's scenarios on a real kernel (see probe.h). It refuses to run
// anywhere but in the check's virtual machine: the kernel command line must carry
// vortane.vm-check=1 and the firmware must say QEMU.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "probe.h"

namespace vortane::vmcheck {

namespace {

constexpr PhysAddress BIOS_AREA{0xF0000};
constexpr std::uint32_t BIOS_AREA_SIZE = 0x10000;
// The window ends exactly at 4 GB: 0xFFA00000 + 0x600000 = 0x100000000, which no longer fits in 32
// bits, so work with start and size and not with an end address.
constexpr PhysAddress FLASH_WINDOWS{0xFFA00000};
constexpr std::uint32_t FLASH_WINDOWS_SIZE = 0x600000;
// The last 0x40000 bytes below 4 GB, inside FLASH_WINDOWS, so opening that window also covers the
// comparison with the BIOS file.
constexpr PhysAddress TOP_256K{0xFFFC0000};

constexpr std::uint16_t FW_CFG_SELECTOR = 0x510;  // QEMU's firmware configuration: selector,
constexpr std::uint16_t FW_CFG_DATA = 0x511;      // data byte; item 0 is the signature "QEMU"

constexpr std::uint32_t MSR_STAR = 0xC0000081;  // stored by QEMU, unused by a 32-bit kernel
constexpr std::uint32_t MSR_ROM_REGION_CONFIG = 0x1808;

constexpr const char* NVMEM = "/sys/bus/nvmem/devices/cmos_nvram0/nvmem";
// The nvmem file starts at CMOS address 14, past the clock's registers, so a file offset is the
// address minus 14: address 0x40 is offset 50 and 0x7E is offset 112.
constexpr std::size_t CMOS_FILE_FIRST = 14;
constexpr std::size_t CHECKSUM_AT = 0x2E - CMOS_FILE_FIRST;
// Written by check_cmos_clear and looked for again by cmos_survived after the reboot, so both
// scenarios must use the same two bytes.
constexpr std::uint8_t BROKEN_CHECKSUM[] = {0xDE, 0xAD};

// Reads to the end of the stream and does not ask for a size, since /proc files report a length of
// 0. A file that can't be opened gives an empty string.
std::string text_of(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Both signs must be present. An unreadable file reads as empty and so counts as a no; the newline
// belongs to what sysfs returns, and the comparison is exact.
bool in_the_virtual_machine() {
    return text_of("/proc/cmdline").find("vortane.vm-check=1") != std::string::npos &&
           text_of("/sys/class/dmi/id/sys_vendor") == "QEMU\n";
}

std::vector<std::uint8_t> cmos_file() { return read_whole(NVMEM); }

// The offset is one in the nvmem file, not a CMOS address, so callers subtract CMOS_FILE_FIRST
// first. A short write counts as a failure.
bool write_cmos_file(std::size_t offset, const std::uint8_t* bytes, std::size_t count) {
    const int fd = ::open(NVMEM, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::pwrite(fd, bytes, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
    ::close(fd);
    return written;
}

// ---- Scenarios --------------------------------------------------------------------------------

int no_msr() {
    // Passes only when the read fails and the message names the remedy, so it has to run while the
    // msr module is not loaded.
    Devices devices;
    std::uint64_t value = 0;
    const bool read = devices.files->read_msr(MSR_STAR, value);
    const std::string& problem = devices.files->problem();
    return report("no-msr", "hint", !read && problem.find("load the msr module (modprobe msr)") != std::string::npos,
                  problem)
               ? 0
               : 1;
}

// Opens the devices that the later checks of the scenario use. A failed open or no locked memory
// returns false and ends the scenario; the run-lock result is only reported.
bool check_run_lock(Devices& devices) {
    if (!report("device", "open", devices.open({{FW_CFG_SELECTOR, 2}}), devices.files->problem())) return false;
    // Opened while the first set still holds the lock; the refusal must come from that lock, so
    // the exact message is compared too.
    Devices second;
    const bool opened = second.open({{FW_CFG_SELECTOR, 2}});
    const std::string& problem = second.files->problem();
    report("device", "run-lock", !opened && problem == "another vortane is running (/run/vortane.lock is locked)",
           problem);
    const std::string status = text_of("/proc/self/status");
    const std::size_t locked = status.find("VmLck:");
    // The 6 skips the label "VmLck:", and strtoul passes over the blanks before the number of
    // kilobytes. Any value above 0 passes.
    return report("device", "memory-locked",
                  locked != std::string::npos && std::strtoul(status.c_str() + locked + 6, nullptr, 10) > 0,
                  status.substr(locked, status.find('\n', locked) - locked));
}

void check_memory_windows(Devices& devices, const std::string& bios_file) {
    const std::vector<std::uint8_t> bios = read_whole(bios_file);
    std::size_t equal = 0;
    for (std::size_t i = 0; i < bios.size(); ++i) {
        equal += devices.files->read_memory(TOP_256K + static_cast<std::uint32_t>(i)) == bios[i];
    }
    // The size is tested as well because an empty or missing BIOS file would otherwise match with
    // 0 of 0 bytes.
    report("device", "top-256k-is-firmware", bios.size() == 0x40000 && equal == bios.size(),
           std::to_string(equal) + " of " + std::to_string(bios.size()) + " bytes equal");
    // The BIOS area: readable, and the window is read-only (a write goes nowhere).
    std::size_t answered = 0;
    for (std::uint32_t i = 0; i < BIOS_AREA_SIZE; ++i) answered += devices.files->read_memory(BIOS_AREA + i) != 0xFF;
    const std::uint8_t before = devices.files->read_memory(BIOS_AREA);
    // The complement differs from the old value in every bit, 0x55 becoming 0xAA for instance, so
    // a write that did land would show in the next read.
    devices.files->write_memory(BIOS_AREA, static_cast<std::uint8_t>(~before));
    report("device", "bios-area-read-only", answered > 0 && devices.files->read_memory(BIOS_AREA) == before,
           std::to_string(answered) + " bytes other than 0xff");
}

void check_ports(Devices& devices) {
    // Selecting item 0 also puts its read position at the start; each read of the data port then
    // yields the next byte, so the selection must come before the four reads.
    devices.files->port_out(FW_CFG_SELECTOR, 0x0000, 2);
    std::string signature;
    for (int i = 0; i < 4; ++i) signature += static_cast<char>(devices.files->port_in(FW_CFG_DATA, 1));
    const std::uint32_t outside = devices.files->port_in(0x80, 1);  // not granted: all ones, untouched
    report("device", "ports-above-0x3ff", signature == "QEMU" && outside == 0xFF,
           "fw_cfg signature \"" + signature + "\", port 0x80 " + hex(outside));
}

void check_msrs(Devices& devices) {
    std::uint64_t saved = 0, back = 0, rom = 0;
    const std::uint64_t value = 0x1122334455667788ull;
    const bool star = devices.files->read_msr(MSR_STAR, saved) && devices.files->write_msr(MSR_STAR, value) &&
                      devices.files->read_msr(MSR_STAR, back);
    // Puts the saved value back whether or not the test write succeeded, and reads it again to
    // prove that the register holds what it held before.
    const bool restored = devices.files->write_msr(MSR_STAR, saved) && devices.files->read_msr(MSR_STAR, back) &&
                          back == saved;
    report("device", "msr-64-bit", star && restored,
           "STAR " + hex(saved) + ", wrote " + hex(value) + " and read it back, restored; " + devices.files->problem());
    // Only the success of the write and the read counts. The value read goes into the report and
    // is not compared.
    const bool rom_written = devices.files->write_msr(MSR_ROM_REGION_CONFIG, 0x2100000012345678ull) &&
                             devices.files->read_msr(MSR_ROM_REGION_CONFIG, rom);
    report("device", "msr-0x1808-accepted", rom_written, "QEMU keeps no such MSR: it reads " + hex(rom));
}

// The checksum broken first, so that /dev/nvram refuses the CMOS; the clear through the
// device layer writes exactly 0x40 to 0x7E through the nvmem file anyway.
void check_cmos_clear(Devices& devices) {
    // The file must reach address 0x7F, which takes 127 - 14 + 1 = 114 bytes; the indexing further
    // down relies on this.
    std::vector<std::uint8_t> before = cmos_file();
    if (!report("device", "cmos-file", before.size() >= 0x7F - CMOS_FILE_FIRST + 1,
                std::to_string(before.size()) + " bytes")) {
        return;
    }
    // Fills the 63 bytes from 0x40 to 0x7E with a nonzero value, so that zeros found afterwards
    // come from the clear and were not there already.
    const std::vector<std::uint8_t> filled(0x7E - 0x40 + 1, 0xA5);
    (void)write_cmos_file(CHECKSUM_AT, BROKEN_CHECKSUM, 2);
    (void)write_cmos_file(0x40 - CMOS_FILE_FIRST, filled.data(), filled.size());
    // Read again after the preparation, so the expected contents include the broken checksum and
    // whatever else the file holds now.
    before = cmos_file();
    const int nvram = ::open("/dev/nvram", O_RDONLY | O_CLOEXEC);
    std::uint8_t byte = 0;
    errno = 0;
    const bool refused = nvram >= 0 && ::pread(nvram, &byte, 1, 0) < 0 && errno == EIO;
    report("device", "nvram-refuses-broken-checksum", refused, nvram < 0 ? "no /dev/nvram" : std::strerror(errno));
    if (nvram >= 0) ::close(nvram);

    bool all_written = true;
    // The write stands before the && so that a failure at one address doesn't skip the addresses
    // after it.
    for (unsigned address = 0x40; address <= 0x7E; ++address) {
        all_written = devices.files->write_cmos(static_cast<std::uint8_t>(address), 0) && all_written;
    }
    // The expected image changes only offsets 50 to 112. Comparing the whole file therefore also
    // catches a stray write outside the range, such as a recomputed checksum.
    std::vector<std::uint8_t> expected = before;
    for (unsigned address = 0x40; address <= 0x7E; ++address) expected[address - CMOS_FILE_FIRST] = 0;
    const std::vector<std::uint8_t> after = cmos_file();
    std::size_t differing = 0;
    for (std::size_t i = 0; i < after.size() && i < expected.size(); ++i) differing += after[i] != expected[i];
    report("device", "cmos-clear-0x40-0x7e", all_written && after.size() == expected.size() && differing == 0,
           std::to_string(differing) + " bytes differ from the expected; checksum left " + hex(after[CHECKSUM_AT]) +
               " " + hex(after[CHECKSUM_AT + 1]) + "; " + devices.files->problem());
}

// Policy 0 asks about the calling thread, so hold and release must happen on this same thread for
// the check to see them.
void check_realtime(Devices& devices) {
    devices.files->hold_processor(true);
    const int held = ::sched_getscheduler(0);
    devices.files->hold_processor(false);
    const int released = ::sched_getscheduler(0);
    report("device", "realtime-hold", held == SCHED_FIFO && released == SCHED_OTHER,
           "policy " + std::to_string(held) + " held, " + std::to_string(released) + " after");
}

// check_run_lock goes first because it opens the devices. The return value tells only whether that
// step succeeded; the results of the other checks are in their VMCHECK lines.
int device(const std::string& bios_file) {
    Devices devices;
    if (!check_run_lock(devices)) return 1;
    check_memory_windows(devices, bios_file);
    check_ports(devices);
    check_msrs(devices);
    check_cmos_clear(devices);
    check_realtime(devices);
    return 0;
}

// Depends on an earlier device scenario having left zeros and the broken checksum in the CMOS. The
// size test comes before the loop, and the loop stops at the first nonzero byte.
int cmos_survived() {
    const std::vector<std::uint8_t> cmos = cmos_file();
    bool cleared = cmos.size() > 0x7E - CMOS_FILE_FIRST;
    for (unsigned address = 0x40; cleared && address <= 0x7E; ++address) cleared = cmos[address - CMOS_FILE_FIRST] == 0;
    const bool checksum = cmos.size() > CHECKSUM_AT + 1 && cmos[CHECKSUM_AT] == BROKEN_CHECKSUM[0] &&
                          cmos[CHECKSUM_AT + 1] == BROKEN_CHECKSUM[1];
    return report("after-reboot", "cmos-kept", cleared && checksum, cleared ? "0x40-0x7E still 0" : "not cleared") ? 0 : 1;
}

// Under lockdown=integrity every device that writes is refused, and the program's line says so.
int lockdown() {
    Devices devices;
    const bool opened = devices.open({{FW_CFG_SELECTOR, 2}});
    report("lockdown", "open-refused",
           !opened && devices.files->problem() == "can't open /dev/mem: Operation not permitted; run as root, on a "
                                                  "kernel without lockdown",
           devices.files->problem());
    std::string problem;
    // The open above is expected to stop at /dev/mem, so the port grant is tried by itself to see
    // its own message.
    auto ports = make_io_port_access();
    const bool granted = ports->grant({{FW_CFG_SELECTOR, 2}}, problem);
    report("lockdown", "ports-refused",
           !granted && problem == "can't get I/O port access (ioperm): Operation not permitted; run as root, on a "
                                  "kernel without lockdown",
           problem);
    // The msr driver opens for writing but refuses each write; nothing changes.
    std::uint64_t before = 0, after = 0;
    const int msr = ::open("/dev/cpu/0/msr", O_RDWR | O_CLOEXEC);
    errno = 0;
    const bool read_before = msr >= 0 && ::pread(msr, &before, 8, MSR_STAR) == 8;
    // Flips the low eight bits, so a write that got through would make the final read differ from
    // the first.
    const std::uint64_t changed = before ^ 0xFFull;
    const bool written = msr >= 0 && ::pwrite(msr, &changed, 8, MSR_STAR) == 8;
    // Saved at once, since the next pread or the close may overwrite errno before it is compared
    // with EPERM.
    const int write_error = errno;
    const bool read_after = msr >= 0 && ::pread(msr, &after, 8, MSR_STAR) == 8;
    if (msr >= 0) ::close(msr);
    report("lockdown", "msr-write-refused", read_before && !written && write_error == EPERM && read_after && after == before,
           std::string(std::strerror(write_error)) + ", STAR " + hex(after));
    return 0;
}

// A successful reboot never comes back here, so reaching the report is itself the failure.
int reboot() {
    Devices devices;
    devices.files->reboot();
    report("reboot", "returned", false, "the device layer's reboot returned");
    return 1;
}

}  // namespace

// Prints one line per check, with the free text last because it may contain spaces, and hands the
// result back so that callers can branch on it.
bool report(const std::string& scenario, const std::string& check, bool pass, const std::string& detail) {
    std::printf("VMCHECK %s %s %s %s\n", scenario.c_str(), check.c_str(), pass ? "PASS" : "FAIL", detail.c_str());
    // Pushes the line out at once, so that a later reboot or crash can't lose it in the buffer.
    std::fflush(stdout);
    return pass;
}

// A file that can't be opened gives an empty vector and no error, so a caller has to check the
// size where that matters.
std::vector<std::uint8_t> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creating the object opens no windows: no_msr and reboot use files without calling open. The
// kernel member must be declared before files, because its pointer is dereferenced while files is
// being built.
Devices::Devices()
    : kernel(make_kernel_services()),
      files(std::make_unique<FileDevices>("/", make_io_port_access(), *kernel)) {}

bool Devices::open(const std::vector<PortRange>& ports) {
    return files->open_for_writing({{BIOS_AREA, BIOS_AREA_SIZE, false}, {FLASH_WINDOWS, FLASH_WINDOWS_SIZE, true}},
                                   ports);
}

}  // namespace vortane::vmcheck

// The virtual machine test comes before the arguments are looked at, because the scenarios write
// to MSRs, CMOS and flash or reboot the machine. Exit status 2 means that no scenario ran; 0 and 1
// come from the scenario.
int main(int argc, char** argv) {
    using namespace vortane::vmcheck;
    if (!in_the_virtual_machine()) {
        std::fprintf(stderr, "vortane-vm-probe: runs only in the virtual machine of scripts/vm-check.sh\n");
        return 2;
    }
    const std::string command = argc > 1 ? argv[1] : "";
    const std::string argument = argc > 2 ? argv[2] : "";
    if (command == "no-msr") return no_msr();
    if (command == "device") return device(argument);
    if (command == "cmos-survived") return cmos_survived();
    if (command == "lockdown") return lockdown();
    if (command == "flash") return flash_scenario(argument);
    if (command == "reboot") return reboot();
    std::fprintf(stderr, "usage: vortane-vm-probe no-msr|device BIOS|cmos-survived|lockdown|flash DIR|reboot\n");
    return 2;
}
