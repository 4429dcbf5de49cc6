#pragma once
// The device-layer probe of the virtual-machine check: run inside QEMU only, it drives the
// Linux panel platform's device layer (FileDevices over "/") past the guards, which would
// refuse on QEMU's machine, and prints one line per check on the serial console:
//
//   VMCHECK <scenario> <check> PASS|FAIL <detail>
//
// scripts/vm-check.sh boots the kernel with the probe in its initramfs and checks the lines.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux_file_devices.h"
#include "platform/linux_kernel.h"

namespace vortane::vmcheck {

// One check's line; returns pass.
bool report(const std::string& scenario, const std::string& check, bool pass, const std::string& detail);

// The whole of a file, or an empty vector.
std::vector<std::uint8_t> read_whole(const std::string& path);

// The device layer as the program opens it on a panel: the BIOS area read-only, the flash
// windows from 0xFFA00000 to the top read-write, and the ports given.
struct Devices {
    Devices();
    std::unique_ptr<KernelServices> kernel;
    std::unique_ptr<FileDevices> files;
    bool open(const std::vector<PortRange>& ports);
};

// The flash scenario (QEMU's CFI flash behind /dev/mem); 0 when every check passed.
int flash_scenario(const std::string& data_directory);

}  // namespace vortane::vmcheck
