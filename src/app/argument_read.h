#pragma once
// How the reading of one argument of the command line ends.

namespace vortane {

enum class ArgumentRead {
    Taken,    // into the plan; the parse goes on
    Refused,  // its error reported: the run ends with 1
    Shown,    // the help or the version shown: the run ends with 0
};

}  // namespace vortane
