#pragma once
// The run's last words before a termination request that was held back ends the process: the
// platform gives the notice as it releases the last hold, while the request is still kept
// back, so that the run can write what it must (its report) first.

#include <functional>

namespace vortane {

using EndingNotice = std::function<void(int signal_number)>;

// Set for the run by the main routine; an empty function clears it.
void set_ending_notice(EndingNotice notice);
// Gives the notice once (it is cleared first), if one is set.
void give_ending_notice(int signal_number);

}  // namespace vortane
