#pragma once
// The simulated panel for in-process tests: its hardware as vortane-sim has it, its console
// captured (standard output and error kept apart), no keys. A fresh chip is filled with 0xCC,
// neither erased nor zero, so that a missed erase or a missed write shows.

#include <string>
#include <vector>

#include "flash/hardware_access.h"
#include "sim_platform.h"
#include "platform/run_platform.h"
#include "support/test_platform.h"

namespace vortane::testing {

inline constexpr std::uint8_t FRESH_CHIP_FILL = 0xCC;

class TestPanel : public sim::SimPlatform {
public:
    explicit TestPanel(const sim::SimConfig& config = {}, std::uint8_t fill = FRESH_CHIP_FILL)
        : sim::SimPlatform(config, std::vector<std::uint8_t>(sim::geometry_of(config.chip).size, fill)) {}

    void write_out(const char* data, std::size_t size) override { out.append(data, size); }
    void flush_out() override {}
    void write_err(const char* data, std::size_t size) override { err.append(data, size); }
    bool key_waiting() override { return false; }
    bool input_is_terminal() override { return false; }
    bool output_is_terminal() override { return false; }
    int read_key() override { return 13; }

    std::string out;
    std::string err;
};

// A run on the panel, for calling the program's modules directly: the panel's console, and
// (unless told otherwise) the processor prepared as the main routine does it in device mode.
class PanelRun {
public:
    explicit PanelRun(TestPanel& panel, bool prepare_processor = true) : named_(panel) {
        begin_run(panel);
        if (prepare_processor) {
            (void)panel.enable_a20();
            panel.enable_flat_addressing();
        }
    }
    ~PanelRun() { end_run(); }
    PanelRun(const PanelRun&) = delete;
    PanelRun& operator=(const PanelRun&) = delete;

private:
    TestPlatform named_;
};

}  // namespace vortane::testing
