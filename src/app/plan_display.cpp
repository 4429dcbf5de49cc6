#include "app/plan_display.h"

#include <cstdint>

#include "base/console.h"

namespace vortane {

namespace {

unsigned long offset_text(std::int32_t offset) { return static_cast<std::uint32_t>(offset); }

}  // namespace

ReportedPlan reported_plan(const UpdatePlan& plan) {
    ReportedPlan noted;
    for (const PlannedErase& erase : plan.erases) {
        noted.erases.push_back({raw(erase.start), erase.size, erase.kind == EraseKind::Block});
    }
    for (const ProgramRange& program : plan.programs) noted.programmed_bytes += program.size;
    return noted;
}

// The sectors the erase action erases: every 4 KB sector the range touches. A range the
// layout does not cover ends where it stops; the erase itself then reports it.
ReportedPlan erase_plan(FlashBackend& flash, FlashRange range) {
    ReportedPlan plan;
    const std::int64_t end = range.end();
    FlashOffset at = flash.sector_start(range.start);
    while (raw(at) >= 0 && raw(at) < end) {
        const std::int32_t size = flash.sector_size(at);
        if (size <= 0) break;
        plan.erases.push_back({raw(at), size, false});
        at = at + size;
    }
    return plan;
}

// A few plain lines: what would be erased (sectors and blocks, and the ranges they make up),
// what would be programmed, and that nothing was.
void show_plan(const ReportedPlan& plan, Action action) {
    std::int64_t bytes = 0;
    std::size_t blocks = 0;
    for (const ReportedErase& erase : plan.erases) {
        bytes += erase.size;
        blocks += erase.block ? 1 : 0;
    }
    const std::size_t sectors = plan.erases.size() - blocks;
    // An image file's changed units are written over without an erase.
    if (plan.erases.empty()) out_text("Would erase nothing\n");
    if (!plan.erases.empty()) out("Would erase %ld bytes: %u %s, %u %s\n", static_cast<long>(bytes), static_cast<unsigned>(sectors),
        sectors == 1 ? "sector" : "sectors", static_cast<unsigned>(blocks), blocks == 1 ? "block" : "blocks");
    for (std::size_t i = 0; i < plan.erases.size();) {
        const std::int32_t start = plan.erases[i].offset;
        std::int32_t end = start + plan.erases[i].size;
        for (++i; i < plan.erases.size() && plan.erases[i].offset == end; ++i) end += plan.erases[i].size;
        out("  %06lxh-%06lxh\n", offset_text(start), offset_text(end - 1));
    }
    if (action == ACTION_UPDATE) {
        out("Would program %ld bytes\n", static_cast<long>(plan.programmed_bytes));
    }
    out_text("Dry run: nothing was unlocked, erased or written.\n");
}

}  // namespace vortane
