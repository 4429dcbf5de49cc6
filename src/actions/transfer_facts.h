#pragma once
// What the compare and verify steps found out, for the run's report (--report): the bytes the
// compares read and compared, the flash offset of a verify's first difference. The steps note
// it as they print it; nothing here changes what they do or print.

#include <cstdint>
#include <optional>

namespace vortane {

struct TransferFacts {
    std::int64_t compared_bytes = 0;               // read and compared by the compare steps
    std::optional<std::int32_t> first_difference;  // flash offset of a verify's first difference
};

}  // namespace vortane
