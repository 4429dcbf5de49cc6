/*
 * Builds the JSON report of the panel's state by reading the models through SimPlatform's
 * accessors. The small functions each turn one part into text or a list, and panel_report puts the
 * parts together with the exit code its caller hands in. Addresses, MSRs and register contents are
 * written as fixed-width hexadecimal strings, counts as numbers. It only reads, so the report
 * shows the state at the moment of the call.
 */
#include "sim_report.h"

#include <cstdint>
#include <vector>

#include "app/json_lines.h"
#include "sim_platform.h"
#include "sim_text.h"

namespace vortane::sim {

namespace {

// Keeps the order and any repeats of the list, so a block erased twice appears twice.
OrderedJson offset_list(const std::vector<std::uint32_t>& offsets) {
    OrderedJson list = OrderedJson::array();
    for (const std::uint32_t offset : offsets) list.push_back(format("0x%06x", offset));
    return list;
}

std::string msr_text(std::uint32_t msr) { return format("0x%08x", msr); }
// The cast fits the argument to %llx, as std::uint64_t is a plain unsigned long on some platforms.
std::string msr_value_text(std::uint64_t value) { return format("0x%016llx", static_cast<unsigned long long>(value)); }

OrderedJson msr_values(const SimPlatform& panel) {
    OrderedJson values = OrderedJson::object();
    // Final values only; what was written on the way is in msr_writes.
    for (const std::uint32_t msr : {MsrModel::ROM_REGION_CONFIG, MsrModel::BALL_OPTIONS}) {
        values[msr_text(msr)] = msr_value_text(panel.msr_value(msr));
    }
    return values;
}

OrderedJson msr_writes(const SimPlatform& panel) {
    OrderedJson writes = OrderedJson::array();
    // One entry for each write, holding the register and the value, so repeated writes to one MSR
    // all remain visible.
    for (const auto& [msr, value] : panel.msr_writes()) writes.push_back({msr_text(msr), msr_value_text(value)});
    return writes;
}

OrderedJson locks(const ChipModel& chip) {
    OrderedJson registers = OrderedJson::object();
    // Without lock registers the object stays empty, but the report still has its "locks" key.
    if (!chip.geometry().lock_registers) return registers;
    for (std::size_t block = 0; block < chip.block_count(); ++block) {
        registers[format("0x%06x", chip.block_start(block))] = format("0x%02x", chip.lock_register(block));
    }
    return registers;
}

OrderedJson faults(const SimPlatform& panel) {
    OrderedJson list = OrderedJson::array();
    for (const std::string& fault : panel.faults()) list.push_back(fault);
    // The log's overflow becomes one last line, such as "... and 3 more", so the length of this
    // list is not the number of faults.
    if (panel.faults_dropped() > 0) list.push_back(format("... and %zu more", panel.faults_dropped()));
    return list;
}

std::string cmos_text(const SimPlatform& panel) {
    std::string text;
    // Two digits a byte with nothing between them: byte i stands at characters 2i and 2i + 1, so
    // byte 0x10 starts at character 32.
    for (std::size_t i = 0; i < CmosModel::SIZE; ++i) text += format("%02x", panel.cmos()[i]);
    return text;
}

}  // namespace

std::string panel_report(SimPlatform& panel, int exit_code) {
    const ChipModel& chip = panel.chip();
    const ChipActivity& activity = chip.activity();
    const std::uint32_t gpio20 = GpioModel::GPIO20;
    OrderedJson report = OrderedJson::object();
    report["exit_code"] = exit_code;
    report["chip"] = chip.geometry().name;
    report["msr"] = msr_values(panel);
    report["msr_writes"] = msr_writes(panel);
    // Masks the one bit out of each register; the comparison with 0 makes it true or false instead
    // of the bit's weight.
    report["gpio20"] = {{"output_enable", (panel.gpio_output_enable() & gpio20) != 0},
                        {"value", (panel.gpio_output_value() & gpio20) != 0}};
    report["locks"] = locks(chip);
    report["cmos"] = cmos_text(panel);
    report["reset_requested"] = panel.reset_requested();
    report["a20"] = panel.a20();
    report["flat_addressing"] = panel.flat_addressing();
    report["interrupts_enabled"] = panel.interrupts_enabled();
    report["nmi_masked"] = panel.nmi_masked();
    report["programmed_bytes"] = static_cast<std::uint64_t>(activity.programmed_bytes);
    report["erased_blocks"] = offset_list(activity.erased_blocks);
    report["erased_sectors"] = offset_list(activity.erased_sectors);
    report["bus_reads"] = static_cast<std::uint64_t>(panel.bus_reads());
    report["bus_writes"] = static_cast<std::uint64_t>(panel.bus_writes());
    report["chip_busy_us"] = static_cast<std::uint64_t>(activity.busy_us);
    report["faults"] = faults(panel);
    return json_lines(report);
}

}  // namespace vortane::sim
