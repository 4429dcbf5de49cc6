// The firmware header rules on any text of up to 1022 characters (what read_header_text can
// hand over), against the expectations of a TK310/410.
#include <algorithm>
#include <cstring>

#include "base/run_settings.h"
#include "firmware/firmware_header.h"
#include "silent_platform.h"
#include "platform/run_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vortane::fuzzing::SilentPlatform platform;
    char text[1023];
    const std::size_t length = std::min(size, sizeof text - 1);
    std::memcpy(text, data, length);
    text[length] = '\0';
    vortane::begin_run(platform);
    vortane::FirmwareHeaderValues values;
    (void)vortane::parse_firmware_header(text, 0x40000 + 1024, 20, '#', 0, "bio", values);
    vortane::end_run();
    return 0;
}
