#pragma once
// The differential update: which erase units of a region an update has to erase, and which
// bytes it then has to program, so that it touches only what changes.
//
// Each erase unit's new content is the new data inside the requested range and the flash's
// present bytes outside it. A unit whose new content equals the flash is neither erased nor
// programmed; so a range that starts or ends inside a unit keeps the bytes around it. A
// changed unit is erased as one 4 KB sector when exactly one of its sectors changes, as a
// whole block when more do (both take the same typical time on the supported chips), and
// afterwards only its non-0xFF bytes are programmed: an erased byte already reads 0xFF.
//
// The plan is pure: it reads the new data and the flash through callbacks, in pieces of at
// most PLAN_READ_PIECE bytes, and knows nothing of the backend. It holds at most one unit's
// bytes at a time, apart from the bytes it keeps for the at most two units at the range's ends.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/flash_offset.h"

namespace vortane {

// The most any read callback is asked for at once: what one backend read moves through the
// shared buffers.
inline constexpr std::int32_t PLAN_READ_PIECE = 8192;

// One erase block of the chip (64 KB, or smaller at the top of the SST49LF016C), made of
// sectors of sector_size bytes; for an image file, 4 KB units of one sector each.
struct EraseUnit {
    FlashOffset start;
    std::int32_t size;
    std::int32_t sector_size;
};

struct FlashRange {
    FlashOffset start;
    std::int32_t length;
};

// Fills the bytes from the offset; false when they cannot be read.
using PlanReader = std::function<bool(FlashOffset offset, std::span<std::uint8_t> bytes)>;

struct UpdateInput {
    FlashRange region;                  // what the update erases and locks today
    std::span<const EraseUnit> units;   // in rising order; those that overlap the region count
    FlashRange requested;               // the range the new content is given for
    std::int32_t data_length;           // new data from requested.start; the rest of the range ends erased
    PlanReader read_data;               // the new data, at flash offsets within the data
    PlanReader read_flash;              // the flash's present bytes
    // Program whole pieces of a changed unit, 0xFF bytes too (a file, where a write costs the
    // same for any bytes), rather than only its non-0xFF runs (a chip, where each byte costs);
    // a unit that is all 0xFF already is then not erased.
    bool whole_pieces = false;
};

enum class EraseKind : std::uint8_t { Sector, Block };

struct PlannedErase {
    EraseKind kind;
    FlashOffset start;
    std::int32_t size;
};

// A run of non-0xFF bytes to program after the erases. Empty `kept`: the bytes are the new
// data at these offsets. Otherwise they are the flash's present bytes, read before the erase
// and held here, since the erase destroys them.
struct ProgramRange {
    FlashOffset start;
    std::int32_t size;
    std::vector<std::uint8_t> kept;
};

struct UpdatePlan {
    std::vector<PlannedErase> erases;    // ascending, at most one per unit
    std::vector<ProgramRange> programs;  // ascending, each inside one erased sector or block
};

enum class PlanStatus : std::uint8_t {
    Ok,
    NoUnit,           // no erase unit holds fault_offset (the layout does not cover the region)
    DataUnreadable,   // read_data failed for the piece at fault_offset
    FlashUnreadable,  // read_flash failed for the piece at fault_offset
};

struct PlanResult {
    PlanStatus status;
    FlashOffset fault_offset;
    UpdatePlan plan;
};

[[nodiscard]] PlanResult plan_update(const UpdateInput& input);

// Every program range that overlaps [start, start + length), as indices into plan.programs.
// The write step walks its chunks in rising order, so a cursor makes the walk linear.
struct ProgramCursor {
    std::size_t next = 0;
};
[[nodiscard]] std::span<const ProgramRange> programs_overlapping(const UpdatePlan& plan, ProgramCursor& cursor,
                                                                FlashOffset start, std::int32_t length);

}  // namespace vortane
