/*
 * Takes the place of pwrite, pread, fsync and flock and makes one planned call go wrong. A single
 * global state holds the plan, the counters and the depth of the termination holds. Each wrapper
 * shows the call to the observer first; all but the lock then count it towards a termination, and
 * the write and fsync wrappers look for a fault of their own. Arming resets everything, so an
 * observer has to be set after it.
 */
#include "fault_injection.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

extern "C" {
// With --wrap the linker binds these names to the real functions, so calls to them do not come
// back into the wrappers.
ssize_t __real_pwrite(int fd, const void* data, size_t size, off_t offset);
ssize_t __real_pread(int fd, void* data, size_t size, off_t offset);
int __real_fsync(int fd);
int __real_flock(int fd, int operation);
}

namespace vortane::fuzz {

namespace {

struct State {
    bool armed = false;
    FaultPlan plan;
    std::function<void()> on_end;
    std::function<void(Call, int)> observer;
    long writes = 0;
    long fsyncs = 0;
    long calls = 0;
    bool reached = false;
    bool full = false;
    bool pending = false;
    bool ended = false;
    int holds = 0;
};

State state;

void end_process() {
    state.pending = false;
    // Set before the callback, so that file calls made inside on_end are no longer observed.
    state.ended = true;
    if (state.on_end) state.on_end();
}

void observe(Call call, int fd) {
    if (state.armed && state.observer && !state.ended) state.observer(call, fd);
}

// A termination request before this call: the process ends now, or when the hold ends.
void count_call() {
    if (!state.armed || state.plan.fault != Fault::Termination) return;
    // Counts from zero and matches once: with at = 2 the third read, write or fsync is hit.
    if (state.calls++ != state.plan.at) return;
    state.reached = true;
    if (state.holds > 0) {
        state.pending = true;
    } else {
        end_process();
    }
}

}  // namespace

void arm_faults(const FaultPlan& plan, std::function<void()> on_end) {
    state = State{};
    state.armed = true;
    state.plan = plan;
    state.on_end = std::move(on_end);
}

void observe_calls(std::function<void(Call call, int fd)> observer) { state.observer = std::move(observer); }

bool disarm_faults() {
    // Read before the reset, which clears it.
    const bool reached = state.reached;
    state = State{};
    return reached;
}

void FaultPlatform::hold_termination() { ++state.holds; }

// As SIGTERM would.
int FaultPlatform::pending_termination() { return state.holds > 0 && state.pending && !state.ended ? 128 + 15 : 0; }

void FaultPlatform::release_termination() {
    // A release without a hold is ignored, which also covers a hold taken before arming set the
    // depth to 0.
    if (state.holds == 0 || --state.holds > 0) return;
    if (state.pending && !state.ended) end_process();
}

}  // namespace vortane::fuzz

using vortane::fuzz::Call;
using vortane::fuzz::Fault;
using vortane::fuzz::observe;
using vortane::fuzz::state;

extern "C" ssize_t __wrap_pwrite(int fd, const void* data, size_t size, off_t offset) {
    observe(Call::Write, fd);
    vortane::fuzz::count_call();
    if (state.armed && state.plan.fault == Fault::LostWrite) {
        if (state.writes++ != state.plan.at) return __real_pwrite(fd, data, size, offset);
        state.reached = true;
        return static_cast<ssize_t>(size);
    }
    if (!state.armed || state.plan.fault != Fault::Write) return __real_pwrite(fd, data, size, offset);
    if (state.full) {
        errno = ENOSPC;
        return -1;
    }
    if (state.writes++ != state.plan.at) return __real_pwrite(fd, data, size, offset);
    state.reached = true;
    if (!state.plan.disk_full) {
        errno = EIO;
        return -1;
    }
    state.full = true;
    // Half of a single byte would be 0, so this write fails outright instead of being short.
    if (size < 2) {
        errno = ENOSPC;
        return -1;
    }
    // A short write: of 4096 bytes 2048 reach the file, and the caller is told so.
    return __real_pwrite(fd, data, size / 2, offset);
}

extern "C" ssize_t __wrap_pread(int fd, void* data, size_t size, off_t offset) {
    observe(Call::Read, fd);
    vortane::fuzz::count_call();
    return __real_pread(fd, data, size, offset);
}

extern "C" int __wrap_fsync(int fd) {
    observe(Call::Fsync, fd);
    vortane::fuzz::count_call();
    // The counter moves only while an fsync fault is armed, because || stops at the first true
    // condition.
    if (!state.armed || state.plan.fault != Fault::Fsync || state.fsyncs++ != state.plan.at) return __real_fsync(fd);
    state.reached = true;
    errno = EIO;
    return -1;
}

extern "C" int __wrap_flock(int fd, int operation) {
    observe(Call::Lock, fd);
    return __real_flock(fd, operation);
}
