#include "sim_report.h"

#include <cstdint>
#include <vector>

#include "sim_platform.h"
#include "sim_text.h"

namespace vortane::sim {

namespace {

std::string json_string(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            quoted += format("\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

const char* json_bool(bool value) { return value ? "true" : "false"; }

std::string offset_list(const std::vector<std::uint32_t>& offsets) {
    std::string list = "[";
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (i > 0) list += ", ";
        list += format("\"0x%06x\"", offsets[i]);
    }
    return list + "]";
}

std::string msr_part(const SimPlatform& panel) {
    std::string json = format("  \"msr\": {\"0x%08x\": \"0x%016llx\", \"0x%08x\": \"0x%016llx\"},\n",
                              MsrModel::ROM_REGION_CONFIG,
                              static_cast<unsigned long long>(panel.msr_value(MsrModel::ROM_REGION_CONFIG)),
                              MsrModel::BALL_OPTIONS,
                              static_cast<unsigned long long>(panel.msr_value(MsrModel::BALL_OPTIONS)));
    json += "  \"msr_writes\": [";
    const auto& writes = panel.msr_writes();
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (i > 0) json += ", ";
        json += format("[\"0x%08x\", \"0x%016llx\"]", writes[i].first, static_cast<unsigned long long>(writes[i].second));
    }
    return json + "],\n";
}

std::string locks_part(const ChipModel& chip) {
    std::string json = "  \"locks\": {";
    if (chip.geometry().lock_registers) {
        for (std::size_t block = 0; block < chip.block_count(); ++block) {
            if (block > 0) json += ", ";
            json += format("\"0x%06x\": \"0x%02x\"", chip.block_start(block), chip.lock_register(block));
        }
    }
    return json + "},\n";
}

std::string faults_part(const SimPlatform& panel) {
    std::string json = "  \"faults\": [";
    const std::vector<std::string>& faults = panel.faults();
    for (std::size_t i = 0; i < faults.size(); ++i) {
        if (i > 0) json += ", ";
        json += json_string(faults[i]);
    }
    if (panel.faults_dropped() > 0) json += ", " + json_string(format("... and %zu more", panel.faults_dropped()));
    return json + "]\n";
}

}  // namespace

std::string panel_report(SimPlatform& panel, int exit_code) {
    const ChipModel& chip = panel.chip();
    const ChipActivity& activity = chip.activity();
    const std::uint32_t gpio20 = GpioModel::GPIO20;
    std::string json = "{\n";
    json += format("  \"exit_code\": %d,\n", exit_code);
    json += "  \"chip\": " + json_string(chip.geometry().name) + ",\n";
    json += msr_part(panel);
    json += format("  \"gpio20\": {\"output_enable\": %s, \"value\": %s},\n",
                   json_bool((panel.gpio_output_enable() & gpio20) != 0),
                   json_bool((panel.gpio_output_value() & gpio20) != 0));
    json += locks_part(chip);
    json += "  \"cmos\": \"";
    for (std::size_t i = 0; i < CmosModel::SIZE; ++i) json += format("%02x", panel.cmos()[i]);
    json += "\",\n";
    json += format("  \"reset_requested\": %s,\n", json_bool(panel.reset_requested()));
    json += format("  \"a20\": %s,\n", json_bool(panel.a20()));
    json += format("  \"flat_addressing\": %s,\n", json_bool(panel.flat_addressing()));
    json += format("  \"interrupts_enabled\": %s,\n", json_bool(panel.interrupts_enabled()));
    json += format("  \"nmi_masked\": %s,\n", json_bool(panel.nmi_masked()));
    json += format("  \"programmed_bytes\": %llu,\n", static_cast<unsigned long long>(activity.programmed_bytes));
    json += "  \"erased_blocks\": " + offset_list(activity.erased_blocks) + ",\n";
    json += "  \"erased_sectors\": " + offset_list(activity.erased_sectors) + ",\n";
    json += format("  \"bus_reads\": %llu,\n", static_cast<unsigned long long>(panel.bus_reads()));
    json += format("  \"bus_writes\": %llu,\n", static_cast<unsigned long long>(panel.bus_writes()));
    json += format("  \"chip_busy_us\": %llu,\n", static_cast<unsigned long long>(activity.busy_us));
    json += faults_part(panel);
    return json + "}\n";
}

}  // namespace vortane::sim
