/*
 * Keeps the first 100 texts in order, then only counts.
 */
#include "fault_log.h"

namespace vortane::sim {

void FaultLog::record(const std::string& text) {
    if (records_.size() < MAX_RECORDS) {
        records_.push_back(text);
    } else {
        ++dropped_;
    }
}

}  // namespace vortane::sim
