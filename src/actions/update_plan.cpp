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

// One unit under consideration: its present bytes, its new content, and which of its bytes
// lie inside the requested range (the rest of the new content is the present bytes).
struct UnitContent {
    std::vector<std::uint8_t> present;
    std::vector<std::uint8_t> next;
    std::int64_t inside_begin = 0;  // unit-relative, clamped to the unit
    std::int64_t inside_end = 0;
    std::int64_t data_end = 0;      // unit-relative end of the data, between the two above
};

PlanStatus load_unit(const UpdateInput& in, const EraseUnit& unit, UnitContent& content, FlashOffset& fault) {
    const auto size = static_cast<std::size_t>(unit.size);
    content.present.resize(size);
    if (!read_pieces(in.read_flash, unit.start, content.present, fault)) return PlanStatus::FlashUnreadable;
    content.next = content.present;
    const std::int64_t unit_end = end_of(unit.start, unit.size);
    const std::int64_t inside_begin = std::max<std::int64_t>(raw(unit.start), raw(in.requested.start));
    const std::int64_t inside_end = std::min(unit_end, end_of(in.requested.start, in.requested.length));
    content.inside_begin = std::clamp<std::int64_t>(inside_begin - raw(unit.start), 0, unit.size);
    content.inside_end = std::clamp<std::int64_t>(inside_end - raw(unit.start), content.inside_begin, unit.size);
    content.data_end = content.inside_begin;
    if (content.inside_begin == content.inside_end) return PlanStatus::Ok;
    // Inside the range: the data, then erased bytes up to the range's end.
    const std::int64_t data_end = std::min(inside_end, end_of(in.requested.start, in.data_length));
    const std::int64_t data_from_unit = std::max<std::int64_t>(0, data_end - inside_begin);
    content.data_end = content.inside_begin + data_from_unit;
    std::uint8_t* inside = content.next.data() + content.inside_begin;
    const auto data_bytes = static_cast<std::size_t>(data_from_unit);
    if (data_bytes > 0 &&
        !read_pieces(in.read_data, offset_at(inside_begin), {inside, data_bytes}, fault)) {
        return PlanStatus::DataUnreadable;
    }
    const auto inside_bytes = static_cast<std::size_t>(content.inside_end - content.inside_begin);
    std::memset(inside + data_bytes, ERASED, inside_bytes - data_bytes);
    return PlanStatus::Ok;
}

// Every byte 0xFF: the first is, and each equals the one after it (one memcmp, not a loop
// over the bytes).
bool all_erased(const std::vector<std::uint8_t>& bytes) {
    return bytes.empty() || (bytes[0] == ERASED && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
}

bool sector_changed(const UnitContent& content, std::size_t from, std::size_t size) {
    return std::memcmp(content.present.data() + from, content.next.data() + from, size) != 0;
}

// The end of the piece of [i, to) that lies on one side of each edge of the requested range
// (and of the data's end within it): what lies outside comes from the flash, not the data.
std::size_t piece_end(const UnitContent& content, std::size_t i, std::size_t to) {
    for (const std::int64_t edge : {content.inside_begin, content.data_end, content.inside_end}) {
        const auto at = static_cast<std::size_t>(edge);
        if (at > i && at < to) return at;
    }
    return to;
}

void add_program(const EraseUnit& unit, const UnitContent& content, std::size_t i, std::size_t j,
                 std::vector<ProgramRange>& programs) {
    const bool inside = i >= static_cast<std::size_t>(content.inside_begin) && i < static_cast<std::size_t>(content.inside_end);
    ProgramRange range{unit.start + static_cast<std::int32_t>(i), static_cast<std::int32_t>(j - i), {}};
    if (!inside) range.kept.assign(content.next.begin() + static_cast<std::ptrdiff_t>(i),
                                   content.next.begin() + static_cast<std::ptrdiff_t>(j));
    programs.push_back(std::move(range));
}

// The runs of non-0xFF bytes of [from, to) of the unit's new content, none crossing an edge of
// piece_end. With whole_pieces, every piece but the erased rest of the range after the data
// is one run, 0xFF bytes and all (a file takes a piece in one write).
void add_programs(const EraseUnit& unit, const UnitContent& content, std::size_t from, std::size_t to,
                  bool whole_pieces, std::vector<ProgramRange>& programs) {
    const auto data_end = static_cast<std::size_t>(content.data_end);
    const auto inside_end = static_cast<std::size_t>(content.inside_end);
    for (std::size_t i = from; i < to;) {
        const std::size_t limit = piece_end(content, i, to);
        if (whole_pieces) {
            if (i < data_end || i >= inside_end) add_program(unit, content, i, limit, programs);
            i = limit;
            continue;
        }
        while (i < limit && content.next[i] == ERASED) ++i;
        if (i == limit) continue;
        std::size_t j = i;
        while (j < limit && content.next[j] != ERASED) ++j;
        add_program(unit, content, i, j, programs);
        i = j;
    }
}

void plan_unit(const EraseUnit& unit, const UnitContent& content, bool whole_pieces, UpdatePlan& plan) {
    const auto size = static_cast<std::size_t>(unit.size);
    const auto sector = static_cast<std::size_t>(unit.sector_size > 0 ? unit.sector_size : unit.size);
    std::size_t changed = 0;
    std::size_t changed_at = 0;
    for (std::size_t from = 0; from < size && changed < 2; from += sector) {
        if (sector_changed(content, from, std::min(sector, size - from))) {
            ++changed;
            changed_at = from;
        }
    }
    if (changed == 0) return;
    // A file's unit that is erased already needs no erase before its whole pieces are written.
    const bool erased_already = whole_pieces && all_erased(content.present);
    if (erased_already) {
        add_programs(unit, content, 0, size, whole_pieces, plan.programs);
        return;
    }
    if (changed == 1) {
        const std::size_t sector_end = std::min(size, changed_at + sector);
        plan.erases.push_back({EraseKind::Sector, unit.start + static_cast<std::int32_t>(changed_at),
                               static_cast<std::int32_t>(sector_end - changed_at)});
        add_programs(unit, content, changed_at, sector_end, whole_pieces, plan.programs);
        return;
    }
    plan.erases.push_back({EraseKind::Block, unit.start, unit.size});
    add_programs(unit, content, 0, size, whole_pieces, plan.programs);
}

}  // namespace

PlanResult plan_update(const UpdateInput& input) {
    PlanResult result{PlanStatus::Ok, FlashOffset{0}, {}};
    const std::int64_t region_end = end_of(input.region.start, input.region.length);
    std::int64_t covered = raw(input.region.start);  // the region is planned up to here
    UnitContent content;
    for (const EraseUnit& unit : input.units) {
        if (covered >= region_end) break;
        const std::int64_t unit_end = end_of(unit.start, unit.size);
        if (unit_end <= covered) continue;
        if (raw(unit.start) > covered || unit.size <= 0) break;  // a gap in the layout
        const PlanStatus loaded = load_unit(input, unit, content, result.fault_offset);
        if (loaded != PlanStatus::Ok) {
            result.status = loaded;
            result.plan = {};
            return result;
        }
        plan_unit(unit, content, input.whole_pieces, result.plan);
        covered = unit_end;
    }
    if (covered < region_end) {
        result.status = PlanStatus::NoUnit;
        result.fault_offset = offset_at(covered);
        result.plan = {};
    }
    return result;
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

}  // namespace vortane
