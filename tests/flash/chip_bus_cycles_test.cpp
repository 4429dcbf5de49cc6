// The bus cycles of the chip drivers and of the start-up, access by access: addresses, values,
// their order and the interrupt flag at each of them. The chip models answer some commands at
// more than one address (the SST49LF016C's read-ID at its window start as well as at
// 0xFFC00000), so only a trace shows that the driver uses the address the data sheet gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "flash/hardware_access.h"
#include "flash/chip.h"
#include "support/sim_panel.h"

namespace vortane {
namespace {

using testing::platform;

using testing::PanelRun;
using testing::TestPanel;

// One access as text: "W ffe00000 90", "R ffc00000", "O64 d1" (port out), with "!" appended
// when interrupts were enabled at the time.
class TracingPanel : public TestPanel {
public:
    using TestPanel::TestPanel;

    std::uint8_t phys_read8(PhysAddress physical) override {
        const std::uint32_t address = raw(physical);
        char text[16];
        std::snprintf(text, sizeof text, "R %08x", address);
        note(text);
        return TestPanel::phys_read8(physical);
    }
    void phys_write8(PhysAddress physical, std::uint8_t value) override {
        const std::uint32_t address = raw(physical);
        char text[16];
        std::snprintf(text, sizeof text, "W %08x %02x", address, unsigned{value});
        note(text);
        TestPanel::phys_write8(physical, value);
    }
    void port_out8(std::uint16_t port, std::uint8_t value) override {
        char text[16];
        std::snprintf(text, sizeof text, "O%x %02x", unsigned{port}, unsigned{value});
        note(text);
        TestPanel::port_out8(port, value);
    }

    std::vector<std::string> trace;
    bool tracing = false;

private:
    void note(const char* access) {
        if (tracing) trace.push_back(std::string(access) + (interrupts_enabled() ? "!" : ""));
    }
};

using Trace = std::vector<std::string>;

struct DetectCase {
    const char* name;
    const Chip& chip;
    Trace expected;
};

// No chip answers (an empty socket, blank JEDEC registers), so every driver takes every step.
TEST(ChipBusCycles, IdentificationOfEachDriverStepByStepWithInterruptsEnabled) {
    const DetectCase cases[] = {
        {"sst49lf016c", SST49LF016C,
         {"W ffe00000 90!", "R ffc00000!", "R ffc00001!", "W ffe00000 ff!", "R ffbc0000!", "R ffbc0001!"}},
        {"sst49lf004b", SST49LF004B,
         {"W fff85555 aa!", "W fff82aaa 55!", "W fff85555 90!", "R fff80000!", "R fff80001!", "W fff85555 aa!",
          "W fff82aaa 55!", "W fff85555 f0!", "R ffbc0000!", "R ffbc0001!"}},
        {"sst49lf080a", SST49LF080A,
         {"W fff05555 aa!", "W fff02aaa 55!", "W fff05555 90!", "R fff00000!", "R fff00001!", "W fff05555 aa!",
          "W fff02aaa 55!", "W fff05555 f0!", "R ffbc0000!", "R ffbc0001!"}},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config;
        config.chip = nullptr;
        TracingPanel panel(config);
        PanelRun run(panel);
        panel.tracing = true;
        EXPECT_FALSE(chip::detect(panel, c.chip));
        EXPECT_EQ(panel.trace, c.expected);
    }
}

struct ChangeCase {
    const char* name;
    const Chip* kind;
    bool (*change)();  // one program or erase of the chip
    Trace expected;
};

const std::uint8_t TWO_BYTES[] = {0x12, 0x34};

// A 004B, 080A or 016C that is writable everywhere: ROM protection off, GPIO20 high, blocks open.
TEST(ChipBusCycles, ProgramAndEraseRunWithInterruptsDisabledFromFirstCommandToLastRead) {
    const ChangeCase cases[] = {
        {"004B block erase", &SST49LF004B, [] { return chip::erase_block(platform(), SST49LF004B, FlashOffset{0x70000}); },
         {"W fff85555 aa", "W fff82aaa 55", "W fff85555 80", "W fff85555 aa", "W fff82aaa 55", "W ffff0000 50"}},
        {"080A block erase", &SST49LF080A, [] { return chip::erase_block(platform(), SST49LF080A, FlashOffset{0xF0000}); },
         {"W fff05555 aa", "W fff02aaa 55", "W fff05555 80", "W fff05555 aa", "W fff02aaa 55", "W ffff0000 50"}},
        {"080A sector erase", &SST49LF080A, [] { return chip::erase_sector(platform(), SST49LF080A, FlashOffset{0x1000}); },
         {"W fff05555 aa", "W fff02aaa 55", "W fff05555 80", "W fff05555 aa", "W fff02aaa 55", "W fff01000 30"}},
        {"080A program", &SST49LF080A, [] { return chip::program(platform(), SST49LF080A, FlashOffset{0x10}, TWO_BYTES, 2); },
         {"W fff05555 aa", "W fff02aaa 55", "W fff05555 a0", "W fff00010 12", "W fff05555 aa", "W fff02aaa 55",
          "W fff05555 a0", "W fff00011 34"}},
        {"016C sector erase", &SST49LF016C, [] { return chip::erase_sector(platform(), SST49LF016C, FlashOffset{0x1FF000}); },
         {"W ffe00000 50", "W ffe00000 30", "W fffff000 d0", "W ffe00000 70", "W ffe00000 ff"}},
        {"016C program", &SST49LF016C, [] { return chip::program(platform(), SST49LF016C, FlashOffset{0}, TWO_BYTES, 2); },
         {"W ffe00000 50", "W ffe00000 40", "W ffe00000 12", "W ffe00000 70", "W ffe00000 40", "W ffe00001 34",
          "W ffe00000 70", "W ffe00000 ff"}},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config;
        config.chip = c.kind;
        config.locks = 0;
        TracingPanel panel(config);
        PanelRun run(panel);
        ASSERT_TRUE(platform().set_rom_write_protection(false));
        platform().drive_gpio20(true);
        // Interrupts are enabled at the end whatever their state before the call.
        panel.disable_interrupts();
        panel.tracing = true;
        EXPECT_TRUE(c.change());
        EXPECT_TRUE(panel.interrupts_enabled());
        Trace writes;
        for (const std::string& access : panel.trace) {
            EXPECT_EQ(access.back() == '!', false) << access << " with interrupts enabled";
            if (access[0] == 'W') writes.push_back(access);
        }
        EXPECT_EQ(writes, c.expected);
        EXPECT_EQ(panel.trace.back()[0], c.kind == &SST49LF016C ? 'W' : 'R')
            << "the toggle-bit drivers send nothing after their completion wait";
        EXPECT_TRUE(panel.faults().empty()) << panel.faults().front();
    }
}

// A keyboard controller that takes the command and the data byte, then stays busy.
class StuckAfterDataPanel : public TracingPanel {
public:
    using TracingPanel::TracingPanel;
    std::uint8_t port_in8(std::uint16_t port) override {
        if (port == 0x64 && data_sent) return 0x02;
        return TracingPanel::port_in8(port);
    }
    void port_out8(std::uint16_t port, std::uint8_t value) override {
        TracingPanel::port_out8(port, value);
        if (port == 0x60) data_sent = true;
    }
    bool data_sent = false;
};

TEST(ChipBusCycles, EnableA20WritesD1ThenDFAndDoesNotLookAtTheLastWait) {
    StuckAfterDataPanel panel;
    PanelRun run(panel, false);
    panel.disable_interrupts();
    panel.tracing = true;
    EXPECT_EQ(panel.enable_a20(), PhysicalAddressing::Ready) << "a time-out after the data byte goes unnoticed";
    EXPECT_EQ(panel.trace, (Trace{"O64 d1", "O60 df"})) << "both with interrupts disabled";
    EXPECT_TRUE(panel.interrupts_enabled()) << "enabled at the end whatever they were before";
    EXPECT_TRUE(panel.a20());
}

}  // namespace
}  // namespace vortane
