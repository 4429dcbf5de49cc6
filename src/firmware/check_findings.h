#pragma once
// What one content check found (a firmware file's, the data in memory's or the flash's), for
// the run's report (--report). The checks note it as they print it; nothing here changes what
// they do or print.

#include <cstdint>
#include <optional>
#include <string>

namespace vortane {

struct CheckFindings {
    std::optional<unsigned> xml_version;      // the XML firmware header's version (107 = 1.07)
    std::optional<std::string> bios_version;  // the text after the BIOS's ID letter
    std::optional<std::string> logo_name;
    std::optional<std::string> logo_resolution;
    std::optional<std::int32_t> logo_size;    // the bytes the logo's checksum covers
    std::optional<unsigned> qx16_version;
    std::optional<std::uint32_t> qx16_size;
    std::optional<unsigned> qx32_version;
    std::optional<std::uint32_t> qx32_size;

    [[nodiscard]] bool empty() const {
        return !xml_version && !bios_version && !logo_name && !qx16_version && !qx32_version;
    }
};

}  // namespace vortane
