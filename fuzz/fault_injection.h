#pragma once
// Faults of the disk and of the process for a fuzz target, injected in-process: the target is
// linked with -Wl,--wrap=pwrite,--wrap=pread,--wrap=fsync,--wrap=flock, so every read, write,
// fsync and lock of the program passes through here. While armed, one chosen call fails (a
// write or an fsync), a write is lost while reported done, or a termination request arrives
// before it. A request that arrives inside a hold takes effect
// when the last hold ends, as the host's held signals do; the process "ends" then, which the
// target sees as a call of `on_end` at that moment (the run itself goes on, and what it does
// afterwards no longer counts).

#include <functional>

#include "fuzz_support.h"

namespace vortane::fuzz {

// LostWrite: the chosen write reports success without writing anything (a disk or driver that
// lies); the program's read-backs must catch it.
enum class Fault { None, Write, Fsync, Termination, LostWrite };

struct FaultPlan {
    Fault fault = Fault::None;
    long at = 0;             // the call it hits: counted among writes, fsyncs, or all calls
    bool disk_full = false;  // a write fault: a short write, then every later write fails
};

// Arms the plan for the calls that follow; `on_end` is called where the process would end.
void arm_faults(const FaultPlan& plan, std::function<void()> on_end);

// While armed, sees every wrapped call first, with its descriptor: another program's act
// (a file changed, renamed over a name) can happen there. Locks are not counted as calls of a
// plan.
enum class Call { Read, Write, Fsync, Lock };
void observe_calls(std::function<void(Call call, int fd)> observer);
// Disarms; true when the planned fault was reached.
bool disarm_faults();

// The fuzz platform whose holds keep a termination request back as the host's do.
class FaultPlatform : public FuzzPlatform {
public:
    void hold_termination() override;
    void release_termination() override;
    int pending_termination() override;
};

}  // namespace vortane::fuzz
