#include "platform/linux_kernel.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/reboot.h>
#include <unistd.h>

namespace vortane {

namespace {

class RunningKernel : public KernelServices {
public:
    void lock_memory() override { (void)::mlockall(MCL_CURRENT | MCL_FUTURE); }

    void realtime(bool on) override {
        if (on) {
            if (raised_) return;
            policy_before_ = ::sched_getscheduler(0);
            if (policy_before_ < 0 || ::sched_getparam(0, &param_before_) != 0) return;
            sched_param fifo{};
            fifo.sched_priority = ::sched_get_priority_max(SCHED_FIFO);
            raised_ = ::sched_setscheduler(0, SCHED_FIFO, &fifo) == 0;
            return;
        }
        if (!raised_) return;
        (void)::sched_setscheduler(0, policy_before_, &param_before_);
        raised_ = false;
    }

    void await_end(unsigned seconds) override {
        for (unsigned left = seconds; left > 0;) left = ::sleep(left);
    }

    void reboot() override {
        // Whatever the run wrote to files (a saved flash, say) is on the disk before the
        // machine restarts; a port write would restart it with the data still in the page cache.
        ::sync();
        (void)::reboot(RB_AUTOBOOT);
    }

private:
    bool raised_ = false;
    int policy_before_ = SCHED_OTHER;
    sched_param param_before_{};
};

}  // namespace

std::unique_ptr<KernelServices> make_kernel_services() { return std::make_unique<RunningKernel>(); }

}  // namespace vortane
