// The BIOS, boot logo and Quorix checks on data held in memory, of any length: the first byte
// picks the check, the rest is the data, in a block of exactly its size.
#include <cstring>
#include <memory>

#include "base/run_settings.h"
#include "firmware/bios_check.h"
#include "firmware/logo_check.h"
#include "firmware/qx_check.h"
#include "silent_platform.h"
#include "platform/run_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vortane::fuzzing::SilentPlatform platform;
    if (size == 0) return 0;
    const std::size_t length = size - 1;
    auto block = std::make_unique<std::uint8_t[]>(length);
    std::memcpy(block.get(), data + 1, length);
    vortane::begin_run(platform);
    vortane::settings().pc_type = 'D';
    vortane::settings().flash_mode = vortane::FLASH_MODE_IMAGE;  // no panel register
    const auto data_size = static_cast<std::int32_t>(length);
    switch (data[0] % 3) {
    case 0: (void)vortane::check_bios_buffer(block.get(), 0, data_size); break;
    case 1: (void)vortane::check_logo_buffer(block.get(), data_size); break;
    default: (void)vortane::check_qx_buffer(block.get(), data_size); break;
    }
    vortane::end_run();
    return 0;
}
