/*
 * Builds flash contents in memory, asks plan_update for a plan to reach the wanted contents, and
 * judges the plan by carrying it out on a copy. A Scenario feeds the flash and the data to the
 * planner through the callbacks of input(); carry_out applies the erases, then the programs, and
 * the outcome must equal expected(), which is worked out without the planner. The erases and the
 * count of programmed bytes are checked too, since a plan that rewrites too much could still end
 * right. Scenario borrows its erase units, so their vectors must outlive it.
 */
#include "actions/update_plan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "flash/chip.h"

namespace vortane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The SST49LF016C's typical times.
constexpr EraseCosts COSTS{7, 18000, 18000};

// Where an offset lies in a vector of the flash's bytes.
std::size_t at_of(FlashOffset offset) { return static_cast<std::size_t>(raw(offset)); }

// The bytes depend on size and seed alone, so two calls with the same seed give equal data and the
// expected erases can be written down as fixed text. The unsigned arithmetic wraps at 32 bits,
// which is well defined.
Bytes pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // The byte comes from bits 16 to 23: in a generator that wraps at a power of two the
        // lowest bits repeat after a few steps.
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

// The chip's erase blocks as the plan takes them.
std::vector<EraseUnit> units_of(const Chip& chip) {
    std::vector<EraseUnit> units;
    for (const BlockRun& run : chip.blocks) {
        // run.end is exclusive, and a run's length is taken to be a multiple of its block size;
        // otherwise the last unit would reach past the run.
        for (FlashOffset at = run.start; at < run.end; at += run.block_size) {
            units.push_back({at, run.block_size, chip.sector_size});
        }
    }
    return units;
}

// One unit size from offset 0 to the end: 0x200000 bytes in units of 0x10000 give 32 units. The
// flash size must be a multiple of the unit size.
std::vector<EraseUnit> uniform_units(std::int32_t flash_size, std::int32_t unit_size, std::int32_t sector) {
    std::vector<EraseUnit> units;
    for (std::int32_t at = 0; at < flash_size; at += unit_size) units.push_back({FlashOffset{at}, unit_size, sector});
    return units;
}

// This vector and those of the two functions below are static because a Scenario keeps only a span
// of them: the cases returned by cases() would otherwise point at freed memory.
const std::vector<EraseUnit>& chip_016c() {
    static const std::vector<EraseUnit> units = units_of(SST49LF016C);
    return units;
}
const std::vector<EraseUnit>& blocks_64k() {
    static const std::vector<EraseUnit> units = uniform_units(0x200000, 0x10000, 0x1000);
    return units;
}
// Here a unit is no larger than its sector, and the expected erases of such a layout are spelled
// as sectors, not blocks.
const std::vector<EraseUnit>& image_4k() {
    static const std::vector<EraseUnit> units = uniform_units(0x200000, 0x1000, 0x1000);
    return units;
}

// Spells the erases in plan order in lower-case hex, each with a space after it: a sector erase of
// 0x1000 bytes at 0x1C1000 becomes "sector 1c1000+1000 ". The expected texts therefore end in a
// space too, and a plan without erases gives an empty text.
std::string erase_list(const UpdatePlan& plan) {
    std::string text;
    for (const PlannedErase& erase : plan.erases) {
        char line[48];
        std::snprintf(line, sizeof line, "%s %06x+%x ", erase.kind == EraseKind::Sector ? "sector" : "block",
                      static_cast<unsigned>(raw(erase.start)), static_cast<unsigned>(erase.size));
        text += line;
    }
    return text;
}

// An update as a case: the flash as found, the data written from requested.start.
struct Scenario {
    // The whole flash from offset 0, so that an offset is also an index into it.
    Bytes flash;
    FlashRange region;
    FlashRange requested;
    // May be shorter than requested, never longer: expected() copies all of it after filling only
    // the requested range.
    Bytes data;
    std::span<const EraseUnit> units;

    // The callbacks hold a pointer to this Scenario, so it must stay alive and in place for as
    // long as the returned input is used.
    UpdateInput input() const {
        UpdateInput in{region, units, requested, static_cast<std::int32_t>(data.size()), {}, {}, nullptr, COSTS, false};
        in.read_data = [this](FlashOffset at, std::span<std::uint8_t> out) {
            // The planner must read in pieces of at most PLAN_READ_PIECE bytes; a larger request
            // fails the test even when the bytes are there.
            EXPECT_LE(out.size(), static_cast<std::size_t>(PLAN_READ_PIECE));
            const auto from = static_cast<std::size_t>(at - requested.start);
            // A read past the end of the data fails instead of giving 0xFF, so the planner itself
            // has to supply the erased tail of a range longer than its data.
            if (from + out.size() > data.size()) return false;
            std::memcpy(out.data(), data.data() + from, out.size());
            return true;
        };
        in.read_flash = [this](FlashOffset at, std::span<std::uint8_t> out) {
            EXPECT_LE(out.size(), static_cast<std::size_t>(PLAN_READ_PIECE));
            if (at_of(at) + out.size() > flash.size()) return false;
            std::memcpy(out.data(), flash.data() + at_of(at), out.size());
            return true;
        };
        return in;
    }

    // What the flash must hold after the update: the data, erased bytes to the end of the
    // requested range, and everything else as it was.
    Bytes expected() const {
        Bytes after = flash;
        // The fill comes before the copy: done the other way round it would wipe out the data just
        // placed.
        std::memset(after.data() + at_of(requested.start), 0xFF, static_cast<std::size_t>(requested.length));
        std::memcpy(after.data() + at_of(requested.start), data.data(), data.size());
        return after;
    }
};

// Carries the plan out as a chip would: an erase sets its bytes to 0xFF, a program can only
// clear bits. Checks on the way that every programmed byte is not 0xFF and lies in a unit
// that was erased or in a 4 KB sector that was all 0xFF before, that no unit all 0xFF before
// is erased, and that the erases rise.
Bytes carry_out(const Scenario& s, const UpdatePlan& plan) {
    Bytes chip = s.flash;
    std::vector<bool> erased(chip.size(), false);
    // Starts below offset 0 so that a first erase at 0 passes. Each later erase may begin exactly
    // where the one before ended but not earlier, which rules out overlaps as well as a wrong
    // order.
    std::int32_t last_end = -1;
    for (const PlannedErase& erase : plan.erases) {
        EXPECT_GE(raw(erase.start), last_end) << "erases out of order at " << std::hex << raw(erase.start);
        last_end = raw(erase.start) + erase.size;
        // Looks at the flash as found, not at the copy being changed, so the answer doesn't depend
        // on the erases already carried out.
        EXPECT_FALSE(all_erased(s.flash.data() + raw(erase.start), static_cast<std::size_t>(erase.size)))
            << "an erased unit erased again at " << std::hex << raw(erase.start);
        std::memset(chip.data() + raw(erase.start), 0xFF, static_cast<std::size_t>(erase.size));
        std::fill(erased.begin() + raw(erase.start), erased.begin() + last_end, true);
    }
    std::int32_t last_program_end = -1;
    for (const ProgramRange& range : plan.programs) {
        EXPECT_GE(raw(range.start), last_program_end) << "programs out of order at " << std::hex << raw(range.start);
        last_program_end = raw(range.start) + range.size;
        // The start alone decides where the whole range gets its bytes: inside the requested range
        // they come from the data, outside it from the range's own held bytes. A range must
        // therefore not cross the edge between the two.
        const bool inside = raw(range.start) >= raw(s.requested.start) &&
                            raw(range.start) < raw(s.requested.start) + s.requested.length;
        EXPECT_EQ(range.held.empty(), inside) << "range at " << std::hex << raw(range.start);
        for (std::int32_t i = 0; i < range.size; ++i) {
            const std::size_t at = at_of(range.start + i);
            std::uint8_t byte = 0;
            if (inside) {
                const auto from = at - at_of(s.requested.start);
                // Past the end of the data the wanted byte is 0xFF, so a range that runs into the
                // erased tail fails the check below.
                byte = from < s.data.size() ? s.data[from] : 0xFF;
            } else {
                byte = range.held[static_cast<std::size_t>(i)];
            }
            EXPECT_NE(byte, 0xFF) << "0xFF programmed at " << std::hex << at;
            // The division rounds down to the sector: 0x1FF123 becomes 0x1FF000. The sector is
            // looked up in the flash as found, where it must have been 0xFF throughout.
            EXPECT_TRUE(erased[at] || all_erased(s.flash.data() + at / 0x1000 * 0x1000, 0x1000))
                << "programmed without an erase at " << std::hex << at;
            // The AND keeps old zero bits, as a program without an erase would: 0x5A over 0xCC
            // leaves 0x48, and the comparison with expected() then fails.
            chip[at] &= byte;
        }
    }
    return chip;
}

// Counts no byte twice for a plan that passed carry_out, which reports ranges that overlap.
std::size_t programmed_bytes(const UpdatePlan& plan) {
    std::size_t total = 0;
    for (const ProgramRange& range : plan.programs) total += static_cast<std::size_t>(range.size);
    return total;
}

// The range from `from` to `from + size` must lie within the bytes; it isn't checked here.
std::size_t non_erased(const Bytes& bytes, std::size_t from, std::size_t size) {
    std::size_t count = 0;
    for (std::size_t i = from; i < from + size; ++i) count += bytes[i] != 0xFF ? 1 : 0;
    return count;
}

// The non-0xFF bytes of the intended content in the erased units and in the sectors that
// change without an erase (they were all 0xFF).
std::size_t programs_needed(const Scenario& s, const UpdatePlan& plan) {
    // Works from the planned erases, so it tells how many bytes that choice of erases calls for,
    // not whether the choice was the cheapest; the expected erase list settles that.
    const Bytes intended = s.expected();
    std::vector<bool> erased(intended.size(), false);
    for (const PlannedErase& erase : plan.erases) {
        std::fill_n(erased.begin() + raw(erase.start), erase.size, true);
    }
    std::size_t wanted = 0;
    for (std::size_t sector = 0; sector < intended.size(); sector += 0x1000) {
        const bool changes = std::memcmp(intended.data() + sector, s.flash.data() + sector, 0x1000) != 0;
        // One flag speaks for the whole sector, since the erases cover whole sectors. An unchanged
        // sector inside an erased block counts too: the erase wipes it, so its bytes have to be
        // programmed again.
        if (erased[sector] || changes) wanted += non_erased(intended, sector, 0x1000);
    }
    return wanted;
}

// The region ends at the top of the 2 MB flash: 0x1C0000 + 0x40000 = 0x200000. Position 0x1234 in
// a BIOS image is thus flash offset 0x1C1234.
constexpr FlashOffset BIOS{0x1C0000};
constexpr std::int32_t BIOS_LENGTH = 0x40000;

// A flash of 2 MB whose BIOS region holds `bios` and whose other bytes are a pattern with a
// few erased bytes in it, as real firmware has.
Bytes flash_with_bios(const Bytes& bios) {
    Bytes flash = pattern(0x200000, 7);
    // A step of 97 puts about 42 erased bytes in each 4 KB sector. The BIOS is copied in
    // afterwards so that these bytes don't alter it; it may be at most 0x40000 bytes long.
    for (std::size_t i = 0; i < flash.size(); i += 97) flash[i] = 0xFF;
    std::memcpy(flash.data() + at_of(BIOS), bios.data(), bios.size());
    return flash;
}

// Every 61st byte is 0xFF, 67 or 68 in each sector, so a plan that programs 0xFF bytes shows up in
// any rewritten sector.
Bytes bios_image(unsigned seed) {
    Bytes bios = pattern(BIOS_LENGTH, seed);
    for (std::size_t i = 0; i < bios.size(); i += 61) bios[i] = 0xFF;
    return bios;
}

struct Case {
    const char* name;
    Scenario scenario;
    std::string erases;     // the planned erases, as erase_list spells them
    std::size_t programs;   // bytes programmed; SIZE_MAX: every non-0xFF byte of the erased units
};

// The first image is what the flash holds, the second what is to be written; swapped, a case would
// test the opposite update.
Scenario bios_update(const Bytes& present, const Bytes& data, std::span<const EraseUnit> units) {
    return {flash_with_bios(present), {BIOS, BIOS_LENGTH}, {BIOS, BIOS_LENGTH}, data, units};
}

// The region is no wider than the data, so it may begin or end inside a sector. A planned erase
// then takes in bytes outside it, which have to be put back.
Scenario part_update(FlashOffset offset, const Bytes& data, std::span<const EraseUnit> units) {
    const auto length = static_cast<std::int32_t>(data.size());
    return {flash_with_bios(bios_image(1)), {offset, length}, {offset, length}, data, units};
}

// Works on its own copy, so the caller's image stays as it was. XOR with 0x5A changes a byte
// whatever its value, but a position listed twice would get its old value back.
Bytes changed_at(Bytes bytes, std::initializer_list<std::size_t> positions) {
    for (const std::size_t at : positions) bytes[at] ^= 0x5A;
    return bytes;
}

// The erase choice follows from COSTS, 7 for a programmed byte and 18000 for either erase. A
// patterned sector takes about 28,100 to program. Ten sectors one by one come to 180,000 + 281,000
// = 461,000, under the block's 18,000 + 450,000 = 468,000; eleven come to about 507,000, so the
// block wins.
std::vector<Case> cases() {
    const Bytes bios = bios_image(1);
    Bytes erased_block = bios;
    std::memset(erased_block.data() + 0x20000, 0xFF, 0x10000);
    Bytes short_logo = pattern(0x8000, 3);
    // The first two sectors of the block keep their pattern and the other fourteen become 0xFF.
    Bytes two_then_erased = bios;
    std::memset(two_then_erased.data() + 0x2000, 0xFF, 0xE000);
    Scenario part_into_erased = part_update(FlashOffset{0x40000}, pattern(0x40000, 4), chip_016c());
    // Only the flash is blanked, after part_update has built it; the data to be written keeps its
    // pattern.
    std::memset(part_into_erased.flash.data() + 0x40000, 0xFF, 0x40000);
    return {
        {"same data", bios_update(bios, bios, chip_016c()), "", 0},
        {"one byte changed", bios_update(bios, changed_at(bios, {0x1234}), chip_016c()), "sector 1c1000+1000 ",
         SIZE_MAX},
        {"two bytes in one sector", bios_update(bios, changed_at(bios, {0x1000, 0x1FFF}), blocks_64k()),
         "sector 1c1000+1000 ", SIZE_MAX},
        {"two sectors of one block", bios_update(bios, changed_at(bios, {0x0FFF, 0x1000}), blocks_64k()),
         "sector 1c0000+1000 sector 1c1000+1000 ", SIZE_MAX},
        // Nearly every byte of a sector is not 0xFF: ten sectors cost less erased one by one
        // than the block with all sixteen programmed, eleven cost more.
        {"ten sectors of one block", bios_update(bios, changed_at(bios, {0x0, 0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000, 0x8000, 0x9000}), blocks_64k()),
         "sector 1c0000+1000 sector 1c1000+1000 sector 1c2000+1000 sector 1c3000+1000 sector 1c4000+1000 "
         "sector 1c5000+1000 sector 1c6000+1000 sector 1c7000+1000 sector 1c8000+1000 sector 1c9000+1000 ",
         SIZE_MAX},
        {"eleven sectors of one block", bios_update(bios, changed_at(bios, {0x0, 0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000, 0x8000, 0x9000, 0xA000}), blocks_64k()),
         "block 1c0000+10000 ", SIZE_MAX},
        // The block's other sectors are erased and stay so: its one erase and the two sectors'
        // bytes cost less than two sector erases and the same bytes.
        {"two sectors of a block that is otherwise erased",
         bios_update(changed_at(two_then_erased, {0x10, 0x1010}), two_then_erased, blocks_64k()), "block 1c0000+10000 ",
         SIZE_MAX},
        {"changed sectors already erased are programmed without an erase",
         bios_update(erased_block, bios, blocks_64k()), "", SIZE_MAX},
        {"a part into erased flash", part_into_erased, "", SIZE_MAX},
        {"every byte changed", bios_update(bios, bios_image(2), blocks_64k()),
         "block 1c0000+10000 block 1d0000+10000 block 1e0000+10000 block 1f0000+10000 ", SIZE_MAX},
        {"every byte changed, SST49LF016C top blocks", bios_update(bios, bios_image(2), chip_016c()),
         "block 1c0000+10000 block 1d0000+10000 block 1e0000+10000 block 1f0000+8000 block 1f8000+2000 "
         "block 1fa000+2000 block 1fc000+4000 ",
         SIZE_MAX},
        {"one sector in each 8 KB top block", bios_update(bios, changed_at(bios, {0x39000, 0x3A000}), chip_016c()),
         "sector 1f9000+1000 sector 1fa000+1000 ", SIZE_MAX},
        {"both sectors of the 8 KB top block", bios_update(bios, changed_at(bios, {0x38000, 0x39FFF}), chip_016c()),
         "block 1f8000+2000 ", SIZE_MAX},
        {"a block becomes all 0xFF", bios_update(bios, erased_block, blocks_64k()), "block 1e0000+10000 ", 0},
        {"a changed image file writes 4 KB units", bios_update(bios, changed_at(bios, {0x0FFF, 0x1000, 0x3F000}),
                                                               image_4k()),
         "sector 1c0000+1000 sector 1c1000+1000 sector 1ff000+1000 ", SIZE_MAX},
        {"range starts mid-unit: one byte at 1FF000", part_update(FlashOffset{0x1FF000}, {0x12}, blocks_64k()),
         "sector 1ff000+1000 ", SIZE_MAX},
        {"range starts mid-unit on the 16 KB top block", part_update(FlashOffset{0x1FF000}, {0x12}, chip_016c()),
         "sector 1ff000+1000 ", SIZE_MAX},
        {"range ends mid-unit across two sectors", part_update(FlashOffset{0x1D0800}, Bytes(0x1000, 0x00), blocks_64k()),
         "sector 1d0000+1000 sector 1d1000+1000 ", SIZE_MAX},
        {"region longer than the data ends erased",
         {flash_with_bios(bios), {FlashOffset{0x190000}, 0x30000}, {FlashOffset{0x190000}, 0x30000}, short_logo, chip_016c()},
         "block 190000+10000 block 1a0000+10000 block 1b0000+10000 ", SIZE_MAX},
    };
}

TEST(UpdatePlan, ErasesOnlyChangedUnitsAndProgramsOnlyTheirNon0xFFBytes) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const PlanResult result = plan_update(c.scenario.input());
        ASSERT_EQ(result.status, PlanStatus::Ok);
        EXPECT_EQ(erase_list(result.plan), c.erases);
        const Bytes after = carry_out(c.scenario, result.plan);
        EXPECT_TRUE(after == c.scenario.expected()) << "the flash after the plan differs from the intended content";
        std::size_t wanted = c.programs;
        // SIZE_MAX can't be a real count, so it marks the cases whose count is worked out from the
        // plan. The others state theirs, such as 0 for a block that becomes all 0xFF.
        if (wanted == SIZE_MAX) wanted = programs_needed(c.scenario, result.plan);
        EXPECT_EQ(programmed_bytes(result.plan), wanted);
    }
}

TEST(UpdatePlan, APartRangeKeepsTheBytesAroundItInTheErasedUnit) {
    // One byte at 1FF000 on the 16 KB top block: the reset vector at the top stays.
    const Scenario s = part_update(FlashOffset{0x1FF000}, {0x12}, chip_016c());
    const PlanResult result = plan_update(s.input());
    ASSERT_EQ(result.status, PlanStatus::Ok);
    const Bytes after = carry_out(s, result.plan);
    // The erase of 1FF000 to 1FFFFF takes the other 4095 bytes of the sector with it, so they
    // survive only if the plan holds and programs them.
    EXPECT_TRUE(std::equal(after.begin() + 0x1FF001, after.end(), s.flash.begin() + 0x1FF001));
    EXPECT_EQ(after[0x1FF000], 0x12);
}

TEST(UpdatePlan, EveryChipLayoutCoversItsFlash) {
    for (const Chip* chip : chip_probe_order()) {
        SCOPED_TRACE(chip->name);
        const std::vector<EraseUnit> units = units_of(*chip);
        const Bytes data = pattern(static_cast<std::size_t>(chip->size), 5);
        // A flat 0xCC leaves no unit already erased, and the patterned data changes all of them,
        // so one erase for each unit is the expected outcome.
        const Scenario s{Bytes(static_cast<std::size_t>(chip->size), 0xCC), {FlashOffset{0}, chip->size}, {FlashOffset{0}, chip->size}, data,
                         units};
        const PlanResult result = plan_update(s.input());
        ASSERT_EQ(result.status, PlanStatus::Ok);
        EXPECT_EQ(result.plan.erases.size(), units.size());
        EXPECT_TRUE(carry_out(s, result.plan) == data);
    }
}

TEST(UpdatePlan, FailuresNameTheirOffset) {
    struct Failure {
        const char* name;
        PlanStatus status;
        FlashOffset at;
    };
    const Bytes bios = bios_image(1);
    // The data equals the flash, so without the fault put in below the plan would succeed and be
    // empty.
    Scenario s = bios_update(bios, bios, blocks_64k());
    const std::vector<EraseUnit> gap = {{FlashOffset{0x1C0000}, 0x10000, 0x1000}, {FlashOffset{0x1E0000}, 0x10000, 0x1000}};
    const Failure failures[] = {
        {"flash unreadable at 1D2000", PlanStatus::FlashUnreadable, FlashOffset{0x1D2000}},
        {"data unreadable at 1E4000", PlanStatus::DataUnreadable, FlashOffset{0x1E4000}},
        {"layout with a gap at 1D0000", PlanStatus::NoUnit, FlashOffset{0x1D0000}},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        UpdateInput in = s.input();
        if (f.status == PlanStatus::FlashUnreadable) {
            // The inner callback is copied before the assignment replaces it. Only a read that
            // starts exactly at f.at fails, so the case relies on the planner beginning one of its
            // pieces there.
            in.read_flash = [&, inner = in.read_flash](FlashOffset at, std::span<std::uint8_t> out) {
                return at != f.at && inner(at, out);
            };
        } else if (f.status == PlanStatus::DataUnreadable) {
            in.read_data = [&, inner = in.read_data](FlashOffset at, std::span<std::uint8_t> out) {
                return at != f.at && inner(at, out);
            };
        } else {
            in.units = gap;
        }
        const PlanResult result = plan_update(in);
        EXPECT_EQ(result.status, f.status);
        EXPECT_EQ(raw(result.fault_offset), raw(f.at));
        // A failed plan must be empty, or a caller could carry out the part made before the fault.
        EXPECT_TRUE(result.plan.erases.empty() && result.plan.programs.empty());
    }
}

TEST(UpdatePlan, TheWriteStepFindsTheProgramsOfEachChunk) {
    UpdatePlan plan;
    plan.programs = {{FlashOffset{0x1000}, 0x10, {}}, {FlashOffset{0x1FF0}, 0x20, {}}, {FlashOffset{0x5000}, 4, {}}};
    // One cursor serves all the chunks, which are asked for in rising order as a write would do.
    ProgramCursor cursor;
    struct Chunk {
        FlashOffset start;
        std::int32_t length;
        std::size_t first, count;
    };
    // The second range covers 1FF0 to 200F, so it belongs to both the chunk at 1000 and the one at
    // 2000: the cursor may not pass a range that reaches beyond the current chunk. The first chunk
    // ends just before 1000 and finds nothing.
    const Chunk chunks[] = {{FlashOffset{0x0000}, 0x1000, 0, 0}, {FlashOffset{0x1000}, 0x1000, 0, 2},
                            {FlashOffset{0x2000}, 0x2000, 1, 1}, {FlashOffset{0x4000}, 0x2000, 2, 1},
                            {FlashOffset{0x6000}, 0x2000, 3, 0}};
    for (const Chunk& c : chunks) {
        const std::span<const ProgramRange> found = programs_overlapping(plan, cursor, c.start, c.length);
        EXPECT_EQ(found.size(), c.count) << "chunk " << std::hex << raw(c.start);
        if (!found.empty()) {
            // Compares addresses, not contents: the span must point into the plan's own list, at
            // the expected index.
            EXPECT_EQ(found.data(), plan.programs.data() + c.first) << "chunk " << std::hex << raw(c.start);
        }
    }
}

}  // namespace
}  // namespace vortane
