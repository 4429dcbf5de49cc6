// The simulated panel's cost accounting: the physical cycles that reach the chip and the
// chip's typical busy time, one bus operation at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/sim_panel.h"

namespace vortane::sim {
namespace {

using testing::PanelRun;
using testing::TestPanel;

constexpr std::uint32_t GPIO_VALUE = 0x6180;
constexpr std::uint32_t GPIO_ENABLE = 0x6184;
// The same mask goes to both ports: one makes the line an output, the other drives it high.
constexpr std::uint32_t GPIO20 = 0x10;

// The value matters only for writes. An address counts from the start of the chip's window unless
// physical is set, so the same cycle list works for chips of different sizes.
struct Cycle {
    bool write;
    std::uint32_t at;  // an offset in the chip's memory window, or a physical address
    std::uint8_t value;
    bool physical = false;
};

Cycle rd(std::uint32_t offset) { return {false, offset, 0}; }
Cycle wr(std::uint32_t offset, std::uint8_t value) { return {true, offset, value}; }
Cycle rd_at(std::uint32_t address) { return {false, address, 0, true}; }

// The two unlock writes and the 0xA0 command come before the data byte, so one programmed byte
// costs four write cycles.
std::vector<Cycle> toggle_bit_program(std::uint32_t offset, std::uint8_t value) {
    return {wr(0x5555, 0xAA), wr(0x2AAA, 0x55), wr(0x5555, 0xA0), wr(offset, value)};
}
// An erase repeats the unlock after 0x80, which makes six cycles. The last write picks the unit:
// 0x30 at a sector, 0x50 at a block.
std::vector<Cycle> toggle_bit_erase(std::uint32_t offset, std::uint8_t code) {
    return {wr(0x5555, 0xAA), wr(0x2AAA, 0x55), wr(0x5555, 0x80),
            wr(0x5555, 0xAA), wr(0x2AAA, 0x55), wr(offset, code)};
}

// The expected counts cover cycles that reach the chip, which can be fewer than the cycles sent. A
// read from the BIOS area, for example, leaves all counters at 0.
struct BusCase {
    const char* name;
    const Chip* chip;
    bool writable;      // GPIO20 high, blocks unlocked, ROM write protection off
    bool prepare = true;  // A20 and the flat segment
    std::vector<Cycle> cycles;
    std::uint64_t reads;
    std::uint64_t writes;
    std::uint64_t busy_us;
    // Stands last with a default, so that only the row with a failing program has to give it.
    std::optional<std::uint32_t> fail_program = std::nullopt;
};

TEST(SimBusTiming, CyclesThatReachTheChipAndTheTimeItWorks) {
    const Chip *c016 = &SST49LF016C, *c080 = &SST49LF080A, *c004 = &SST49LF004B;
    // Bus cycles and busy time are separate costs. The 016C byte program has two writes (0x40,
    // then the data) and two reads, and the chip works for 7 microseconds. An erase without the
    // 0xD0 confirmation still costs two writes but no chip time, and the failing program costs
    // four writes and no chip time.
    const BusCase cases[] = {
        {"array read", c016, false, true, {rd(0), rd(0x1FFFFF)}, 2, 0, 0},
        {"BIOS area read is no flash cycle", c016, false, true, {rd_at(0xFE000)}, 0, 0, 0},
        {"read before A20 and the flat segment", c016, false, false, {rd(0)}, 0, 0, 0},
        {"JEDEC ID registers", c016, false, true, {rd_at(0xFFBC0000), rd_at(0xFFBC0001)}, 2, 0, 0},
        {"lock register read", c004, false, true, {rd_at(0xFFB80002)}, 1, 0, 0},
        {"undecoded address below the windows", c016, false, true, {rd_at(0xFF000000)}, 0, 0, 0},
        {"write dropped by the ROM write protection", c016, false, true, {wr(0, 0x40), wr(0, 0)}, 0, 0, 0},
        {"016c byte program", c016, true, true, {wr(0x1000, 0x40), wr(0x1000, 0x12), rd(0x1000), rd(0x1000)}, 2, 2, 7},
        {"016c sector erase", c016, true, true, {wr(0x1000, 0x30), wr(0x1000, 0xD0)}, 0, 2, 18000},
        {"016c block erase", c016, true, true, {wr(0x10000, 0x20), wr(0x10000, 0xD0)}, 0, 2, 18000},
        {"016c erase not confirmed", c016, true, true, {wr(0x10000, 0x20), wr(0x10000, 0xFF)}, 0, 2, 0},
        {"004b byte program", c004, true, true, toggle_bit_program(0x70000, 0x00), 0, 4, 14},
        {"004b sector erase", c004, true, true, toggle_bit_erase(0x70000, 0x30), 0, 6, 18000},
        {"080a byte program", c080, true, true, toggle_bit_program(0xF0000, 0x00), 0, 4, 14},
        {"080a block erase", c080, true, true, toggle_bit_erase(0xF0000, 0x50), 0, 6, 18000},
        {"program that fails", c004, true, true, toggle_bit_program(0x100, 0x00), 0, 4, 0, 0x100},
    };
    // A new panel for each case starts the counters at zero.
    for (const BusCase& c : cases) {
        SimConfig config;
        config.chip = c.chip;
        config.failures.program_offset = c.fail_program;
        if (c.writable) {
            config.locks = 0;
            config.rom_config = 0;
        }
        TestPanel panel(config);
        // Must stay alive while the cycles run. With prepare false, A20 and the flat segment are
        // not set up, and a read of the window then does not count as a flash read.
        PanelRun run(panel, c.prepare);
        if (c.writable) {
            panel.port_out32(GPIO_ENABLE, GPIO20);
            panel.port_out32(GPIO_VALUE, GPIO20);
        }
        // The window ends at 4 GB, so its start is the size subtracted from zero modulo 2^32. A
        // size of 0x200000 gives 0xFFE00000, and offset 0x1FFFFF is then 0xFFFFFFFF.
        const std::uint32_t window = 0u - panel.chip().size();
        for (const Cycle& cycle : c.cycles) {
            const std::uint32_t address = cycle.physical ? cycle.at : window + cycle.at;
            if (cycle.write) {
                panel.phys_write8(PhysAddress{address}, cycle.value);
            } else {
                (void)panel.phys_read8(PhysAddress{address});
            }
        }
        EXPECT_EQ(panel.bus_reads(), c.reads) << c.name;
        EXPECT_EQ(panel.bus_writes(), c.writes) << c.name;
        EXPECT_EQ(panel.chip().activity().busy_us, c.busy_us) << c.name;
    }
}

// A program sent while the write-protect line is low or the block is write-locked is
// refused by the chip: its cycles are on the bus, but the chip never goes busy.
TEST(SimBusTiming, RefusedProgramsCostNoChipTime) {
    // Each row leaves one protection on: either GPIO20 stays low with the blocks unlocked, or it
    // is high and bit 0 of the lock value blocks writing.
    const struct {
        const char* name;
        const Chip* chip;
        std::uint8_t locks;
        bool gpio20;
    } cases[] = {
        {"016c GPIO20 low", &SST49LF016C, 0x00, false},
        {"016c block write-locked", &SST49LF016C, 0x01, true},
        {"004b block write-locked", &SST49LF004B, 0x01, true},
        {"080a GPIO20 low", &SST49LF080A, 0x00, false},
    };
    for (const auto& c : cases) {
        SimConfig config;
        config.chip = c.chip;
        config.locks = c.locks;
        // With the ROM write protection on, the writes would be dropped before they reach the chip
        // and the bus count below would be 0.
        config.rom_config = 0;
        TestPanel panel(config);
        PanelRun run(panel);
        panel.disable_interrupts();
        if (c.gpio20) {
            panel.port_out32(GPIO_ENABLE, GPIO20);
            panel.port_out32(GPIO_VALUE, GPIO20);
        }
        const std::uint32_t window = 0u - panel.chip().size();
        // The 016C takes its program command in two cycles, the other chips in four. The expected
        // bus count follows from the length of the list.
        const std::vector<Cycle> cycles =
            c.chip == &SST49LF016C ? std::vector<Cycle>{wr(0, 0x40), wr(0, 0x00)} : toggle_bit_program(0, 0x00);
        for (const Cycle& cycle : cycles) panel.phys_write8(PhysAddress{window + cycle.at}, cycle.value);
        EXPECT_EQ(panel.bus_writes(), cycles.size()) << c.name;
        EXPECT_EQ(panel.chip().activity().busy_us, 0u) << c.name;
        EXPECT_EQ(panel.chip().activity().programmed_bytes, 0u) << c.name;
        // The refusal is recorded once for the whole program command, not once for each of its
        // cycles.
        EXPECT_EQ(panel.faults().size(), 1u) << c.name << ": the refusal is recorded";
    }
}

}  // namespace
}  // namespace vortane::sim
