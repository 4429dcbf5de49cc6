#pragma once
// The simulated panel's configuration: what vortane-sim's options set, fixed at power-on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chip_model.h"
#include "flash/chip.h"
#include "sim_chips.h"

namespace vortane::sim {

struct LockSetting {
    std::uint32_t offset;  // any offset inside the block
    std::uint8_t value;
};

struct SimConfig {
    std::optional<std::string> flash_file;  // loaded at power-on, written back at the end
    const Chip* chip = &SST49LF016C;  // a program chip record; nullptr: none (an empty socket)
    std::optional<std::uint8_t> jedec_manufacturer;  // default: the chip's own (0xFF for none)
    std::optional<std::uint8_t> jedec_device;
    std::optional<char> pc_type = 'D';  // none: no maker's signature in the BIOS area
    std::uint32_t signature_at = 0xE000;
    std::uint16_t panel = 0x0008;
    std::uint32_t ball_options = 0x00000010;
    std::uint64_t rom_config = 0x0400000000000000;
    std::uint8_t locks = 0x01;
    std::vector<LockSetting> lock_at;
    bool protected_mode = false;
    bool kbc_busy = false;
    InjectedFailures failures;
    bool no_file_buffer = false;
    std::optional<std::string> report_file;
};

}  // namespace vortane::sim
