#pragma once
// What the steps of a run found out, for its report (--report): the versions the content
// checks read, the bytes a compare step read, the first difference a verify found. The steps
// record it as they print it; nothing here changes what they do or print.

#include <cstdint>
#include <optional>
#include <string>

namespace vortane {

// What one content check found: a firmware file's, the data in memory's or the flash's.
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

struct RunFacts {
    std::int64_t compared_bytes = 0;                 // read and compared by the compare steps
    std::optional<std::int32_t> first_difference;    // flash offset of a verify's first difference
};

// The facts of the current run; the main routine starts each run with fresh ones.
[[nodiscard]] RunFacts& run_facts();
void reset_run_facts();

// Where the content checks record what they find: the findings the innermost RecordFindings
// names, or a scratch record that nobody reads.
[[nodiscard]] CheckFindings& findings();

class RecordFindings {
public:
    explicit RecordFindings(CheckFindings& into);
    ~RecordFindings();
    RecordFindings(const RecordFindings&) = delete;
    RecordFindings& operator=(const RecordFindings&) = delete;

private:
    CheckFindings* before_;
};

}  // namespace vortane
