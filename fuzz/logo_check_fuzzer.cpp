// The boot logo checks on arbitrary data, in a file and in memory; both must end alike.
// Input: one byte of circumstances (content_check_harness.h), then the logo file.

#include <cstdint>

#include "content_check_harness.h"

using namespace vortane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const fuzz::CheckCircumstances circumstances = fuzz::circumstances_from(input.byte());
    fuzz::run_content_checks(DATA_LOGO, circumstances, input.take_rest(), [](const fuzz::Bytes&) { return true; });
    return 0;
}
