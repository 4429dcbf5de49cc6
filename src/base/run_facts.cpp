/*
 * Keeps one run's facts and the current findings target; nested guards form a stack through their
 * saved pointers.
 */
#include "base/run_facts.h"

namespace vortane {

namespace {

RunFacts g_facts;
CheckFindings g_scratch;
CheckFindings* g_findings = nullptr;

}  // namespace

RunFacts& run_facts() { return g_facts; }

void reset_run_facts() {
    g_facts = RunFacts{};
    g_findings = nullptr;
}

CheckFindings& findings() {
    if (g_findings != nullptr) return *g_findings;
    // Wiped on every call, so values set through an earlier reference are lost.
    g_scratch = CheckFindings{};
    return g_scratch;
}

RecordFindings::RecordFindings(CheckFindings& into) : before_(g_findings) { g_findings = &into; }

RecordFindings::~RecordFindings() { g_findings = before_; }

}  // namespace vortane
