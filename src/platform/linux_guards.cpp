/*
 * Judges the machine from data already read: it parses the cpuinfo text into fields, searches the
 * PCI list and compares a masked MSR value. Nothing is kept between calls, so their order does not
 * matter here.
 */
#include "platform/linux_guards.h"

#include <sstream>

namespace vortane {

namespace {

// cpuinfo pads its keys with tabs before the colon; without this "model" would not compare equal.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

bool cpuinfo_is_geode_lx(const std::string& cpuinfo) {
    std::istringstream lines(cpuinfo);
    std::string line;
    std::string vendor, family, model, flags;
    bool seen_any = false;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            // Blank lines before the first field are skipped; the first one after it ends the
            // loop.
            if (seen_any && trimmed(line).empty()) break;  // the end of the first processor
            continue;
        }
        seen_any = true;
        const std::string key = trimmed(line.substr(0, colon));
        const std::string value = trimmed(line.substr(colon + 1));
        if (key == "vendor_id") vendor = value;
        else if (key == "cpu family") family = value;
        else if (key == "model") model = value;
        else if (key == "flags") flags = value;
    }
    // A field that was missing is still empty and fails here.
    if (vendor != "AuthenticAMD" || family != "5" || model != "10") return false;
    std::istringstream words(flags);
    std::string flag;
    // Compares whole words, so a longer flag that merely contains "msr" does not count.
    while (words >> flag) {
        if (flag == "msr") return true;
    }
    return false;
}

std::optional<std::size_t> find_pci_function(const std::vector<PciFunction>& functions, std::uint16_t vendor,
                                             std::uint16_t device) {
    for (std::size_t i = 0; i < functions.size(); ++i) {
        if (functions[i].vendor == vendor && functions[i].device == device) return i;
    }
    return std::nullopt;
}

bool is_cs5536_identity(std::uint64_t divil_capabilities) {
    // Only the low byte is ignored: 0x5DF502 matches, while a bit set above bit 23 does not.
    return (divil_capabilities & ~std::uint64_t{0xFF}) == CS5536_DIVIL_IDENTITY;
}

}  // namespace vortane
