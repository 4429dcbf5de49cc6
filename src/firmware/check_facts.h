#pragma once
// The facts of the run that the content checks depend on. The main routine gathers them once
// from the run's settings and hands them down with every check.

#include "firmware/check_findings.h"

namespace vortane {

class Platform;

struct CheckFacts {
    // Whose panel register the BIOS and boot logo checks read. It is read at the moment a check
    // needs it and never before: a read is an exchange on the panel's ports.
    Platform& panel;
    // 'D' = TK310/410, 'F' = TKC310; another letter or 0 when not identified.
    char pc_type;
    // PC-type checks are in force (option -c clears it).
    bool check_device;
    // False in image-file mode: there is no panel that a boot logo could be compared with.
    bool on_device;
    // Where the checks note what they found, for the run's report; none: nobody reads it.
    CheckFindings* findings = nullptr;

    // The same facts, with the checks' findings noted in `into`.
    [[nodiscard]] CheckFacts noting_into(CheckFindings& into) const {
        CheckFacts noting = *this;
        noting.findings = &into;
        return noting;
    }
};

}  // namespace vortane
