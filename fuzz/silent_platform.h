#pragma once
// The host platform with the console thrown away, for the fuzzers.

#include "platform/host_platform.h"

namespace vortane::fuzzing {

class SilentPlatform : public HostPlatform {
public:
    void write_out(const char*, std::size_t) override {}
    void flush_out() override {}
    void write_err(const char*, std::size_t) override {}
};

}  // namespace vortane::fuzzing
