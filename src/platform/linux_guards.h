#pragma once
// The guards of the Linux panel platform: read-only tests that this machine is the panel
// (Geode LX processor, its host bridge, the CS5536 companion chip) before anything on it is
// opened for writing. Pure functions over what the device layer read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux_devices.h"

namespace vortane {

inline constexpr std::uint16_t PCI_VENDOR_AMD = 0x1022;
inline constexpr std::uint16_t PCI_DEVICE_GEODE_LX_HOST_BRIDGE = 0x2080;
inline constexpr std::uint16_t PCI_DEVICE_CS5536_ISA = 0x2090;
// The CS5536's diverse-integration-logic capabilities MSR, and its identity in bits 23:8.
inline constexpr std::uint32_t MSR_CS5536_DIVIL_CAPABILITIES = 0x51400000;
inline constexpr std::uint64_t CS5536_DIVIL_IDENTITY = 0x5DF500;

// The first processor of /proc/cpuinfo is an AMD Geode LX (vendor AuthenticAMD, family 5,
// model 10) with the msr flag.
[[nodiscard]] bool cpuinfo_is_geode_lx(const std::string& cpuinfo);
// The index of the first function with these IDs, whatever its slot.
[[nodiscard]] std::optional<std::size_t> find_pci_function(const std::vector<PciFunction>& functions,
                                                           std::uint16_t vendor, std::uint16_t device);
[[nodiscard]] bool is_cs5536_identity(std::uint64_t divil_capabilities);

}  // namespace vortane
