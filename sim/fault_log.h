#pragma once
// The misuse of the hardware that the simulated panel saw, in the order it happened. A run
// that goes badly wrong can misuse the hardware millions of times; past the first hundred
// records only the number of the others is kept.

#include <cstddef>
#include <string>
#include <vector>

namespace vortane::sim {

class FaultLog {
public:
    static constexpr std::size_t MAX_RECORDS = 100;

    void record(const std::string& text);
    const std::vector<std::string>& records() const { return records_; }
    std::size_t dropped() const { return dropped_; }

private:
    std::vector<std::string> records_;
    std::size_t dropped_ = 0;
};

}  // namespace vortane::sim
