/*
 * Keeps one process-wide callback and empties its slot before the call, so a nested request cannot
 * run it twice.
 */
#include "platform/ending_notice.h"

#include <utility>

namespace vortane {

namespace {

EndingNotice g_notice;

}  // namespace

void set_ending_notice(EndingNotice notice) { g_notice = std::move(notice); }

void give_ending_notice(int signal_number) {
    EndingNotice notice = std::move(g_notice);
    g_notice = nullptr;
    if (notice) notice(signal_number);
}

}  // namespace vortane
