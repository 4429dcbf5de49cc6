/*
 * Holds the two registers as plain 64-bit values, from which write protection and boot location
 * are worked out anew on each call. Reads and writes of other MSRs go to the fault log, while
 * value looks one up without logging.
 */
#include "msr_model.h"

#include "sim_text.h"

namespace vortane::sim {

namespace {

constexpr std::uint64_t ROM_WRITE_PROTECT = std::uint64_t{1} << 58;
constexpr std::uint64_t BALL_OPTIONS_HIGH_AT_POWER_ON = 0xFFFFFFFF00000000;
constexpr std::uint32_t BOOT_LOCATION_MASK = 0x0000000C;
constexpr unsigned BOOT_LOCATION_SHIFT = 2;

}  // namespace

MsrModel::MsrModel(std::uint64_t rom_config, std::uint32_t ball_options_low, FaultLog& faults)
    : faults_(faults), rom_config_(rom_config), ball_options_(BALL_OPTIONS_HIGH_AT_POWER_ON | ball_options_low) {}

std::uint64_t MsrModel::value(std::uint32_t msr) const {
    if (msr == ROM_REGION_CONFIG) return rom_config_;
    if (msr == BALL_OPTIONS) return ball_options_;
    return 0;
}

std::uint64_t MsrModel::rdmsr(std::uint32_t msr) {
    if (!known(msr)) faults_.record(format("RDMSR of MSR 0x%08x, which this panel does not have", msr));
    return value(msr);
}

void MsrModel::wrmsr(std::uint32_t msr, std::uint64_t value) {
    // Recorded before the register is looked up, so writes to unknown MSRs are listed too.
    writes_.emplace_back(msr, value);
    if (msr == ROM_REGION_CONFIG) {
        rom_config_ = value;
    } else if (msr == BALL_OPTIONS) {
        ball_options_ = value;
    } else {
        faults_.record(format("WRMSR of MSR 0x%08x, which this panel does not have", msr));
    }
}

bool MsrModel::rom_write_protected() const { return (rom_config_ & ROM_WRITE_PROTECT) != 0; }

std::uint32_t MsrModel::boot_location() const {
    // Bits 3:2 move down to 0-3: a low half of 0x00000008 gives location 2.
    return static_cast<std::uint32_t>(ball_options_ & BOOT_LOCATION_MASK) >> BOOT_LOCATION_SHIFT;
}

}  // namespace vortane::sim
