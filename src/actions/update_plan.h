#pragma once
// The differential update: which erase units of a region an update has to erase, and which
// bytes it then has to program, so that it touches only what changes, at the least chip time.
//
// Each erase unit's new content is the new data inside the requested range (erased bytes after
// the data's end) and the flash's present bytes outside it. Only sectors whose new content
// differs from the flash change. Per erase block the plan takes the cheaper of two ways by the
// chip's typical times: its changed sectors erased one by one, or the whole block erased; each
// followed by the non-0xFF bytes of what was erased (an erased byte already reads 0xFF). A
// sector or block that is all 0xFF already is never erased, and no byte that is not 0xFF is
// programmed without its unit's erase before (the data sheets program erased bytes only).
// With whole pieces (an image file) a changed unit is written once with its whole new content,
// or erased when that content is all 0xFF: never both.
//
// The plan is pure: it takes what the compare found over the data's range (CompareRecord),
// reads through callbacks only what the compare did not (the flash after the data's end and
// around the range, the new data of the changed units), in pieces of at most PLAN_READ_PIECE
// bytes, and knows nothing of the backend. It holds one unit's bytes at a time, apart from the
// bytes it keeps for the units at the range's ends.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "actions/compare_record.h"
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

// Fills the bytes from the offset; false when they cannot be read.
using PlanReader = std::function<bool(FlashOffset offset, std::span<std::uint8_t> bytes)>;

// The chip's typical busy times in microseconds, which the choice of erases weighs.
struct EraseCosts {
    std::uint32_t byte_program_us = 1;
    std::uint32_t sector_erase_us = 1;
    std::uint32_t block_erase_us = 1;
};

struct UpdateInput {
    FlashRange region;                  // what the update erases and locks
    std::span<const EraseUnit> units;   // in rising order; those that overlap the region count
    FlashRange requested;               // the range the new content is given for
    std::int32_t data_length;           // new data from requested.start; the rest of the range ends erased
    PlanReader read_data;               // the new data, at flash offsets within the data
    PlanReader read_flash;              // the flash's present bytes (only those the compare did not read)
    const CompareRecord* compared = nullptr;  // the compare over the data, in the units' sectors
    EraseCosts costs;
    // Program whole pieces of a changed unit, 0xFF bytes too (a file, where a write costs the
    // same for any bytes), rather than only its non-0xFF runs (a chip, where each byte costs).
    bool whole_pieces = false;
};

enum class EraseKind : std::uint8_t { Sector, Block };

struct PlannedErase {
    EraseKind kind;
    FlashOffset start;
    std::int32_t size;
};

// A run of bytes to program after the erases. Empty `held`: the bytes are the new data at
// these offsets. Otherwise they are held here: the flash's present bytes around the range,
// read before the erase destroys them (and, for a whole unit of a file, its data and erased
// bytes with them).
struct ProgramRange {
    FlashOffset start;
    std::int32_t size;
    std::vector<std::uint8_t> held;
};

struct UpdatePlan {
    std::vector<PlannedErase> erases;    // ascending, none overlapping
    std::vector<ProgramRange> programs;  // ascending, none overlapping

    [[nodiscard]] std::int64_t programmed_bytes() const;
    [[nodiscard]] std::int64_t erased_bytes() const;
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

// The compare of the data's range through the input's readers, without output, into a record
// in the units' sectors: for a plan whose compare was not recorded. Ok, DataUnreadable or
// FlashUnreadable with the fault's offset.
[[nodiscard]] PlanStatus compare_for_plan(const UpdateInput& input, std::int32_t sector_size, CompareRecord& record,
                                          FlashOffset& fault);

// Every program range that overlaps [start, start + length), as indices into plan.programs.
// The write step walks its chunks in rising order, so a cursor makes the walk linear.
struct ProgramCursor {
    std::size_t next = 0;
};
[[nodiscard]] std::span<const ProgramRange> programs_overlapping(const UpdatePlan& plan, ProgramCursor& cursor,
                                                                FlashOffset start, std::int32_t length);

// What the plan changes outside [outside.start, + length), the data's range: a stretch and
// what it holds afterwards (`bytes`, or all 0xFF when null), in rising order. The verify reads
// these back besides the data.
struct ExpectedStretch {
    FlashOffset start;
    std::int32_t size;
    const std::uint8_t* bytes;
};
[[nodiscard]] std::vector<ExpectedStretch> changed_outside(const UpdatePlan& plan, FlashRange data);

}  // namespace vortane
