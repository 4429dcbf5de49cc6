#pragma once
// Model of the two model-specific registers of the panel's processor that the program uses,
// 64 bits each:
// - 0x1808, the ROM region configuration: bit 58 set write-protects the ROM region, so the
//   processor drops every write to the flash's memory window;
// - 0x51400015, the ball options of the I/O companion: bits 3:2 are the primary boot
//   location (0: LPC ROM). Its high half reads 0xFFFFFFFF at power-on.
// Every WRMSR is recorded, in order. Not modelled: any other MSR (RDMSR reads 0, WRMSR is
// ignored, and both are recorded as misuse), reserved-bit faults (#GP).

#include <cstdint>
#include <utility>
#include <vector>

#include "fault_log.h"

namespace vortane::sim {

class MsrModel {
public:
    static constexpr std::uint32_t ROM_REGION_CONFIG = 0x1808;
    static constexpr std::uint32_t BALL_OPTIONS = 0x51400015;

    // The power-on values: the ROM region configuration as it stands, the low half of the
    // ball options.
    MsrModel(std::uint64_t rom_config, std::uint32_t ball_options_low, FaultLog& faults);

    std::uint64_t rdmsr(std::uint32_t msr);
    void wrmsr(std::uint32_t msr, std::uint64_t value);

    // The value as it stands, without a bus cycle (0 for an MSR the panel does not have).
    std::uint64_t value(std::uint32_t msr) const;
    const std::vector<std::pair<std::uint32_t, std::uint64_t>>& writes() const { return writes_; }
    bool rom_write_protected() const;
    std::uint32_t boot_location() const;

private:
    static bool known(std::uint32_t msr) { return msr == ROM_REGION_CONFIG || msr == BALL_OPTIONS; }

    FaultLog& faults_;
    std::uint64_t rom_config_;
    std::uint64_t ball_options_;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> writes_;
};

}  // namespace vortane::sim
