#pragma once
// What the Linux panel platform asks of the running kernel beside its devices: keep the
// process in memory, schedule it ahead of everything else while a chip programs or erases,
// wait out the system's shutdown, restart the machine. Behind an interface so that tests never
// lock a test process's memory, change its scheduling, sleep or restart the machine.

#include <memory>

namespace vortane {

class KernelServices {
public:
    virtual ~KernelServices() = default;
    // mlockall of what is mapped now and later; best effort.
    virtual void lock_memory() = 0;
    // on: SCHED_FIFO at the highest priority; off: back to the policy found. Best effort: a
    // refusal is not fatal, the chip drivers' waits are bounded anyway.
    virtual void realtime(bool on) = 0;
    // Waits up to this many seconds for the system to end the process (an orderly restart
    // in progress); returns when it has not.
    virtual void await_end(unsigned seconds) = 0;
    // sync(), then reboot(2): the restart without the system's shutdown. Returns only when
    // the restart was refused.
    virtual void reboot() = 0;
};

[[nodiscard]] std::unique_ptr<KernelServices> make_kernel_services();

}  // namespace vortane
