#pragma once
// The simulated panel with its console captured and no keys (each key read is Enter), over the
// flash contents a test gives it: the platform the Linux panel platform's runs stand on.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim_platform.h"

namespace vortane::testing {

class CapturedPanel : public sim::SimPlatform {
public:
    CapturedPanel(const sim::SimConfig& config, std::vector<std::uint8_t> contents)
        : sim::SimPlatform(config, std::move(contents)) {}
    void write_out(const char* data, std::size_t size) override { out.append(data, size); }
    void flush_out() override {}
    void write_err(const char* data, std::size_t size) override { err.append(data, size); }
    bool key_waiting() override { return false; }
    int read_key() override { return 13; }
    std::string out, err;
};

}  // namespace vortane::testing
