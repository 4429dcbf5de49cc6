#pragma once
// The device layer over the files of a running Linux, all under one device root ("/" on the
// panel, a temporary directory in tests):
//
//   proc/cpuinfo                         read
//   sys/bus/pci/devices/*/vendor, device read (IDs); resource read for BAR1
//   dev/cpu/0/msr                        pread/pwrite of 8 bytes at offset = MSR number
//   dev/mem                              mmap with O_SYNC of each memory window
//   sys/bus/nvmem/devices/cmos_nvram0/nvmem
//                                        the CMOS from address 14 on (the kernel keeps the
//                                        clock's 14 bytes to itself), at offset = address - 14
//   dev/nvram                            the same, where the kernel has no such nvmem file
//   run/vortane.lock                     flock()ed for the run: a second run is refused
//   sbin/reboot (or usr/sbin, bin, usr/bin) run for an orderly restart
//
// Ports go through the PortAccess object given; the kernel services through the one given.
// Nothing else is opened, and nothing is opened for writing before open_for_writing().

#include <memory>
#include <string>

#include "platform/linux_devices.h"
#include "platform/linux_kernel.h"
#include "platform/linux_port_access.h"

namespace vortane {

class FileDevices : public PanelDevices {
public:
    FileDevices(std::string root, std::unique_ptr<PortAccess> ports, KernelServices& kernel);
    ~FileDevices() override;
    FileDevices(const FileDevices&) = delete;
    FileDevices& operator=(const FileDevices&) = delete;

    bool read_cpuinfo(std::string& text) override;
    bool read_pci_functions(std::vector<PciFunction>& functions) override;
    bool read_pci_bar1(std::size_t index, std::uint64_t& start) override;
    bool read_msr(std::uint32_t msr, std::uint64_t& value) override;

    bool open_for_writing(const std::vector<MemoryWindow>& windows, const std::vector<PortRange>& ports) override;
    bool write_msr(std::uint32_t msr, std::uint64_t value) override;
    std::uint8_t read_memory(PhysAddress address) override;
    void write_memory(PhysAddress address, std::uint8_t value) override;
    std::uint32_t port_in(std::uint16_t port, int width_bytes) override;
    void port_out(std::uint16_t port, std::uint32_t value, int width_bytes) override;
    bool write_cmos(std::uint8_t address, std::uint8_t value) override;
    void hold_processor(bool on) override { kernel_.realtime(on); }
    void reboot() override;

    const std::string& problem() const override { return problem_; }

    // How long the system's reboot program and then its shutdown may take before the restart
    // goes through the kernel directly.
    static constexpr unsigned REBOOT_PROGRAM_SECONDS = 30;
    static constexpr unsigned SHUTDOWN_SECONDS = 20;
    // The CMOS address at offset 0 of the CMOS file (nvmem or nvram).
    static constexpr std::uint8_t CMOS_FILE_FIRST_ADDRESS = 14;

private:
    struct Mapping {
        MemoryWindow window;
        volatile std::uint8_t* bytes;
    };
    std::string path(const char* relative) const;
    // Opens a device; on failure sets problem_ with the hint for a missing device.
    int open_device(const char* relative, int flags, const char* hint_when_missing);
    bool map_windows(const std::vector<MemoryWindow>& windows);
    bool open_cmos();
    volatile std::uint8_t* byte_at(PhysAddress address, bool for_writing) const;
    void close_all();

    std::string root_;
    std::unique_ptr<PortAccess> ports_;
    KernelServices& kernel_;
    std::vector<std::string> pci_directories_;
    int msr_fd_ = -1;
    bool msr_writable_ = false;
    int cmos_fd_ = -1;
    std::string cmos_device_;  // the CMOS file's name as the user knows it
    int lock_fd_ = -1;
    std::vector<Mapping> mappings_;
    std::string problem_;
};

}  // namespace vortane
