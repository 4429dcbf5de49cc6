#include "actions/update_plan.h"

#include <algorithm>
#include <cstring>

namespace vortane {

namespace {

constexpr std::uint8_t ERASED = 0xFF;

std::int64_t end_of(FlashOffset start, std::int64_t length) { return static_cast<std::int64_t>(raw(start)) + length; }

FlashOffset offset_at(std::int64_t at) { return FlashOffset{static_cast<std::int32_t>(at)}; }

// Reads [start, start + bytes.size()) through the reader in pieces the flash layer can take.
bool read_pieces(const PlanReader& reader, FlashOffset start, std::span<std::uint8_t> bytes, FlashOffset& fault) {
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t piece = std::min<std::size_t>(bytes.size() - done, PLAN_READ_PIECE);
        const FlashOffset at = start + static_cast<std::int32_t>(done);
        if (!reader(at, bytes.subspan(done, piece))) {
            fault = at;
            return false;
        }
        done += piece;
    }
    return true;
}

struct SectorState {
    bool differs = false;
    bool erased = true;           // the flash's bytes there are all 0xFF
    std::int64_t next_bytes = 0;  // non-0xFF bytes of its new content
};

// One unit under consideration: its new content, where the requested range and the data lie
// in it (unit-relative, clamped to the unit), and what each sector holds and becomes.
struct UnitContent {
    std::vector<std::uint8_t> next;
    std::vector<std::uint8_t> present;  // the flash after the data's end, read for the compare
    std::size_t inside_begin = 0;
    std::size_t inside_end = 0;
    std::size_t data_end = 0;  // between the two above
    std::size_t sector = 0;
    std::vector<SectorState> sectors;

    [[nodiscard]] bool changed() const {
        return std::any_of(sectors.begin(), sectors.end(), [](const SectorState& s) { return s.differs; });
    }
};

// Calls work(sector index, from, to) for each sector's part of [from, to) of the unit.
template <typename Work>
void for_sector_parts(const UnitContent& content, std::size_t from, std::size_t to, Work&& work) {
    for (std::size_t i = from; i < to;) {
        const std::size_t index = i / content.sector;
        const std::size_t end = std::min(to, (index + 1) * content.sector);
        work(index, i, end);
        i = end;
    }
}

void lay_out_unit(const UpdateInput& in, const EraseUnit& unit, UnitContent& content) {
    const auto size = static_cast<std::size_t>(unit.size);
    const std::int64_t unit_end = end_of(unit.start, unit.size);
    const std::int64_t inside_begin = std::max<std::int64_t>(raw(unit.start), raw(in.requested.start));
    const std::int64_t inside_end = std::min(unit_end, end_of(in.requested.start, in.requested.length));
    const std::int64_t data_end = std::min(inside_end, end_of(in.requested.start, in.data_length));
    const auto relative = [&](std::int64_t at, std::size_t low) {
        return std::clamp<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(at - raw(unit.start), 0)), low, size);
    };
    content.inside_begin = relative(inside_begin, 0);
    content.inside_end = relative(inside_end, content.inside_begin);
    content.data_end = std::clamp(relative(data_end, content.inside_begin), content.inside_begin, content.inside_end);
    content.sector = static_cast<std::size_t>(unit.sector_size > 0 ? unit.sector_size : unit.size);
    content.sectors.assign((size + content.sector - 1) / content.sector, SectorState{});
}

// What the compare found over the data, and the flash after the data's end, which ends erased.
PlanStatus find_changes(const UpdateInput& in, const EraseUnit& unit, UnitContent& content, FlashOffset& fault) {
    for_sector_parts(content, content.inside_begin, content.data_end, [&](std::size_t s, std::size_t from, std::size_t) {
        const FlashOffset sector = unit.start + static_cast<std::int32_t>(from - from % content.sector);
        content.sectors[s].differs = in.compared->differs(sector);
        content.sectors[s].erased = in.compared->erased(sector);
    });
    if (content.data_end == content.inside_end) return PlanStatus::Ok;
    content.present.resize(content.inside_end - content.data_end);
    const FlashOffset tail = unit.start + static_cast<std::int32_t>(content.data_end);
    if (!read_pieces(in.read_flash, tail, content.present, fault)) return PlanStatus::FlashUnreadable;
    for_sector_parts(content, content.data_end, content.inside_end, [&](std::size_t s, std::size_t from, std::size_t to) {
        const bool erased = all_erased(content.present.data() + (from - content.data_end), to - from);
        content.sectors[s].differs = content.sectors[s].differs || !erased;
        content.sectors[s].erased = content.sectors[s].erased && erased;
    });
    return PlanStatus::Ok;
}

// The new content of a changed unit: the flash's bytes around the range, the data, erased
// bytes after it; and what each sector holds and becomes.
PlanStatus load_next(const UpdateInput& in, const EraseUnit& unit, UnitContent& content, FlashOffset& fault) {
    const auto size = static_cast<std::size_t>(unit.size);
    content.next.resize(size);
    std::uint8_t* next = content.next.data();
    const std::span<std::uint8_t> below(next, content.inside_begin);
    const std::span<std::uint8_t> above(next + content.inside_end, size - content.inside_end);
    if (!read_pieces(in.read_flash, unit.start, below, fault) ||
        !read_pieces(in.read_flash, unit.start + static_cast<std::int32_t>(content.inside_end), above, fault)) {
        return PlanStatus::FlashUnreadable;
    }
    const std::span<std::uint8_t> data(next + content.inside_begin, content.data_end - content.inside_begin);
    if (!read_pieces(in.read_data, unit.start + static_cast<std::int32_t>(content.inside_begin), data, fault)) {
        return PlanStatus::DataUnreadable;
    }
    std::memset(next + content.data_end, ERASED, content.inside_end - content.data_end);
    const auto kept = [&](std::size_t s, std::size_t from, std::size_t to) {
        content.sectors[s].erased = content.sectors[s].erased && all_erased(next + from, to - from);
    };
    for_sector_parts(content, 0, content.inside_begin, kept);
    for_sector_parts(content, content.inside_end, size, kept);
    if (in.whole_pieces) return PlanStatus::Ok;
    for (std::size_t s = 0; s < content.sectors.size(); ++s) {
        const std::size_t from = s * content.sector;
        const std::size_t to = std::min(size, from + content.sector);
        content.sectors[s].next_bytes = to - from - static_cast<std::size_t>(std::count(next + from, next + to, ERASED));
    }
    return PlanStatus::Ok;
}

// The end of the piece of [i, to) that lies on one side of each edge of the requested range
// (and of the data's end within it): what lies outside comes from the flash, not the data.
std::size_t piece_end(const UnitContent& content, std::size_t i, std::size_t to) {
    for (const std::size_t at : {content.inside_begin, content.data_end, content.inside_end}) {
        if (at > i && at < to) return at;
    }
    return to;
}

void add_program(const EraseUnit& unit, const UnitContent& content, std::size_t i, std::size_t j, bool hold,
                 std::vector<ProgramRange>& programs) {
    ProgramRange range{unit.start + static_cast<std::int32_t>(i), static_cast<std::int32_t>(j - i), {}};
    if (hold) range.held.assign(content.next.begin() + static_cast<std::ptrdiff_t>(i), content.next.begin() + static_cast<std::ptrdiff_t>(j));
    programs.push_back(std::move(range));
}

// The runs of non-0xFF bytes of [from, to) of the unit's new content, none crossing an edge of
// piece_end; those outside the range hold their bytes.
void add_programs(const EraseUnit& unit, const UnitContent& content, std::size_t from, std::size_t to,
                  std::vector<ProgramRange>& programs) {
    for (std::size_t i = from; i < to;) {
        const std::size_t limit = piece_end(content, i, to);
        while (i < limit && content.next[i] == ERASED) ++i;
        if (i == limit) continue;
        std::size_t j = i;
        while (j < limit && content.next[j] != ERASED) ++j;
        const bool inside = i >= content.inside_begin && i < content.inside_end;
        add_program(unit, content, i, j, !inside, programs);
        i = j;
    }
}

// A file's changed unit: erased when it ends all 0xFF, otherwise written once whole. Its bytes
// are held unless they are all the data's and lie in one chunk of the write step (which writes
// the data chunk by chunk, in pieces of PLAN_READ_PIECE bytes from the data's start).
void plan_whole_unit(const UpdateInput& in, const EraseUnit& unit, const UnitContent& content, UpdatePlan& plan) {
    if (all_erased(content.next.data(), content.next.size())) {
        plan.erases.push_back({EraseKind::Sector, unit.start, unit.size});
        return;
    }
    const std::int64_t from_data = std::int64_t{raw(unit.start)} - raw(in.requested.start);
    const bool one_chunk = from_data >= 0 && from_data / PLAN_READ_PIECE == (from_data + unit.size - 1) / PLAN_READ_PIECE;
    const bool all_data = content.inside_begin == 0 && content.data_end == content.next.size();
    if (!(all_data && one_chunk)) {
        add_program(unit, content, 0, content.next.size(), true, plan.programs);
        return;
    }
    // Runs of the data's units go out as one range: the write step takes a chunk at a time.
    std::vector<ProgramRange>& programs = plan.programs;
    if (!programs.empty() && programs.back().held.empty() &&
        end_of(programs.back().start, programs.back().size) == raw(unit.start)) {
        programs.back().size += unit.size;
        return;
    }
    add_program(unit, content, 0, content.next.size(), false, programs);
}

// A chip's changed block: its changed sectors (those not erased yet erased first) or the whole
// block, whichever takes the chip less time; a tie keeps the sectors.
void plan_chip_unit(const UpdateInput& in, const EraseUnit& unit, const UnitContent& content, UpdatePlan& plan) {
    const EraseCosts& costs = in.costs;
    std::int64_t by_sectors = 0;
    std::int64_t by_block = costs.block_erase_us;
    bool block_erased = true;
    for (const SectorState& s : content.sectors) {
        block_erased = block_erased && s.erased;
        by_block += s.next_bytes * costs.byte_program_us;
        if (s.differs) by_sectors += (s.erased ? 0 : costs.sector_erase_us) + s.next_bytes * costs.byte_program_us;
    }
    const auto size = static_cast<std::size_t>(unit.size);
    if (block_erased || by_sectors <= by_block) {
        for (std::size_t s = 0; s < content.sectors.size(); ++s) {
            if (!content.sectors[s].differs) continue;
            const std::size_t from = s * content.sector;
            const std::size_t to = std::min(size, from + content.sector);
            if (!content.sectors[s].erased) {
                plan.erases.push_back({EraseKind::Sector, unit.start + static_cast<std::int32_t>(from),
                                       static_cast<std::int32_t>(to - from)});
            }
            add_programs(unit, content, from, to, plan.programs);
        }
        return;
    }
    plan.erases.push_back({EraseKind::Block, unit.start, unit.size});
    add_programs(unit, content, 0, size, plan.programs);
}

PlanStatus plan_unit(const UpdateInput& in, const EraseUnit& unit, UnitContent& content, UpdatePlan& plan,
                     FlashOffset& fault) {
    lay_out_unit(in, unit, content);
    if (const PlanStatus status = find_changes(in, unit, content, fault); status != PlanStatus::Ok) return status;
    if (!content.changed()) return PlanStatus::Ok;
    if (const PlanStatus status = load_next(in, unit, content, fault); status != PlanStatus::Ok) return status;
    if (in.whole_pieces) {
        plan_whole_unit(in, unit, content, plan);
    } else {
        plan_chip_unit(in, unit, content, plan);
    }
    return PlanStatus::Ok;
}

}  // namespace

std::int64_t UpdatePlan::programmed_bytes() const {
    std::int64_t total = 0;
    for (const ProgramRange& range : programs) total += range.size;
    return total;
}

std::int64_t UpdatePlan::erased_bytes() const {
    std::int64_t total = 0;
    for (const PlannedErase& erase : erases) total += erase.size;
    return total;
}

PlanResult plan_update(const UpdateInput& input) {
    PlanResult result{PlanStatus::Ok, FlashOffset{0}, {}};
    const std::int64_t region_end = end_of(input.region.start, input.region.length);
    std::int64_t covered = raw(input.region.start);  // the region is planned up to here
    // Without the compare's record, the plan compares the data's range itself.
    CompareRecord own;
    UpdateInput in = input;
    if (in.compared == nullptr) {
        const std::int32_t sector = in.units.empty() ? 0 : in.units.front().sector_size;
        const PlanStatus status = compare_for_plan(in, sector, own, result.fault_offset);
        if (status != PlanStatus::Ok) {
            result.status = status;
            return result;
        }
        in.compared = &own;
    }
    UnitContent content;
    for (const EraseUnit& unit : in.units) {
        if (covered >= region_end) break;
        const std::int64_t unit_end = end_of(unit.start, unit.size);
        if (unit_end <= covered) continue;
        if (raw(unit.start) > covered || unit.size <= 0) break;  // a gap in the layout
        const PlanStatus status = plan_unit(in, unit, content, result.plan, result.fault_offset);
        if (status != PlanStatus::Ok) {
            result.status = status;
            result.plan = {};
            return result;
        }
        covered = unit_end;
    }
    if (covered < region_end) {
        result.status = PlanStatus::NoUnit;
        result.fault_offset = offset_at(covered);
        result.plan = {};
    }
    return result;
}

PlanStatus compare_for_plan(const UpdateInput& input, std::int32_t sector_size, CompareRecord& record, FlashOffset& fault) {
    const FlashRange data{input.requested.start, input.data_length};
    record = CompareRecord(data, sector_size);
    std::vector<std::uint8_t> present(PLAN_READ_PIECE);
    std::vector<std::uint8_t> next(PLAN_READ_PIECE);
    for (std::int32_t done = 0; done < data.length;) {
        const std::int32_t n = std::min(data.length - done, PLAN_READ_PIECE);
        const FlashOffset at = data.start + done;
        const auto bytes = static_cast<std::size_t>(n);
        if (!input.read_data(at, {next.data(), bytes})) {
            fault = at;
            return PlanStatus::DataUnreadable;
        }
        if (!input.read_flash(at, {present.data(), bytes})) {
            fault = at;
            return PlanStatus::FlashUnreadable;
        }
        record.note(at, present.data(), next.data(), n, std::memcmp(present.data(), next.data(), bytes) == 0);
        done += n;
    }
    return PlanStatus::Ok;
}

std::span<const ProgramRange> programs_overlapping(const UpdatePlan& plan, ProgramCursor& cursor, FlashOffset start,
                                                   std::int32_t length) {
    const std::vector<ProgramRange>& programs = plan.programs;
    const std::int64_t end = end_of(start, length);
    while (cursor.next < programs.size() && end_of(programs[cursor.next].start, programs[cursor.next].size) <= raw(start)) {
        ++cursor.next;
    }
    std::size_t last = cursor.next;
    while (last < programs.size() && raw(programs[last].start) < end) ++last;
    return std::span<const ProgramRange>(programs).subspan(cursor.next, last - cursor.next);
}

namespace {

// Adds what lies outside the data's range of [start, start + size).
void add_outside(FlashRange data, FlashOffset start, std::int64_t size, const std::uint8_t* bytes,
                 std::vector<ExpectedStretch>& stretches) {
    const std::int64_t from = raw(start);
    const std::int64_t to = from + size;
    const std::int64_t data_end = end_of(data.start, data.length);
    const auto add = [&](std::int64_t a, std::int64_t b) {
        if (a < b) stretches.push_back({offset_at(a), static_cast<std::int32_t>(b - a), bytes == nullptr ? nullptr : bytes + (a - from)});
    };
    add(from, std::min<std::int64_t>(to, raw(data.start)));
    add(std::max(from, data_end), to);
}

}  // namespace

std::vector<ExpectedStretch> changed_outside(const UpdatePlan& plan, FlashRange data) {
    std::vector<ExpectedStretch> stretches;
    const std::vector<ProgramRange>& programs = plan.programs;
    std::size_t next = 0;
    const auto add_program = [&](const ProgramRange& range) {
        if (!range.held.empty()) add_outside(data, range.start, range.size, range.held.data(), stretches);
    };
    for (const PlannedErase& erase : plan.erases) {
        const std::int64_t erase_end = end_of(erase.start, erase.size);
        for (; next < programs.size() && end_of(programs[next].start, programs[next].size) <= raw(erase.start); ++next) {
            add_program(programs[next]);
        }
        // Inside the erase: its held programs, 0xFF between them (the data's programs lie
        // within the data's range, which the verify reads anyway).
        std::int64_t at = raw(erase.start);
        for (; next < programs.size() && raw(programs[next].start) < erase_end; ++next) {
            const ProgramRange& range = programs[next];
            if (range.held.empty()) continue;
            add_outside(data, offset_at(at), raw(range.start) - at, nullptr, stretches);
            add_program(range);
            at = std::max(at, end_of(range.start, range.size));
        }
        add_outside(data, offset_at(at), erase_end - at, nullptr, stretches);
    }
    for (; next < programs.size(); ++next) add_program(programs[next]);
    return stretches;
}

}  // namespace vortane
