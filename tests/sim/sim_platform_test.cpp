// The simulated panel's command line, memory map, ports and report.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "flash/chip.h"
#include "flash/status_register_protocol.h"
#include "sim_chips.h"
#include "sim_options.h"
#include "support/sim_panel.h"

namespace vortane::sim {
namespace {

using testing::PanelRun;
using testing::TestPanel;

// The second --chip stands after the separator, so it goes to the program unchanged and the
// simulated chip stays the SST49LF004B.
TEST(SimCommandLine, OptionsBeforeTheSeparatorProgramArgumentsAfter) {
    SimCommandLine line;
    std::string error;
    // Numbers are hexadecimal, with or without 0x. A repeated --lock-at adds an entry instead of
    // replacing the first, and 7ffff is the last offset of this 512 KB chip.
    ASSERT_TRUE(parse_sim_command_line({"--chip=sst49lf004b", "--jedec-id=bf,60", "--pc-type=F", "--panel=0x18",
                                        "--lock-at=10000:3", "--lock-at=7ffff:0", "--fail-erase=20000",
                                        "--kbc-busy", "--", "--chip=none", "u", "bios"},
                                       line, error))
        << error;
    EXPECT_EQ(line.config.chip, &SST49LF004B);
    EXPECT_EQ(line.config.jedec_manufacturer, 0xBF);
    EXPECT_EQ(line.config.jedec_device, 0x60);
    EXPECT_EQ(line.config.pc_type, 'F');
    EXPECT_EQ(line.config.panel, 0x18);
    ASSERT_EQ(line.config.lock_at.size(), 2u);
    EXPECT_EQ(line.config.lock_at[1].offset, 0x7FFFFu);
    EXPECT_EQ(line.config.failures.erase_offset, 0x20000u);
    EXPECT_TRUE(line.config.kbc_busy);
    EXPECT_EQ(line.program_arguments, (std::vector<std::string>{"--chip=none", "u", "bios"}));
}

// The whole message is compared, since it is what the user sees.
TEST(SimCommandLine, Errors) {
    // Several rows sit just past a limit: 100 is hexadecimal and one more than a byte holds,
    // 200000 is the first offset behind the 2 MB default chip, and 80000 the first behind the
    // SST49LF004B. Shortened option names are refused, and a value must follow an equals sign
    // rather than stand as the next argument.
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--colour=red"}, "unknown option '--colour=red'"},
        {{"i", "all"}, "unknown option 'i'"},
        {{"--chip=sst49lf040"}, "bad value for --chip: 'sst49lf040'"},
        {{"--chip"}, "option --chip needs a value"},
        {{"--kbc-busy=1"}, "option --kbc-busy takes no value"},
        {{"--jedec-id=bf"}, "bad value for --jedec-id: 'bf'"},
        {{"--jedec-id=bf,100"}, "bad value for --jedec-id: 'bf,100'"},
        {{"--pc-type=DF"}, "bad value for --pc-type: 'DF'"},
        {{"--signature-at=10000"}, "bad value for --signature-at: '10000'"},
        {{"--panel=12345"}, "bad value for --panel: '12345'"},
        {{"--ball-options=xyz"}, "bad value for --ball-options: 'xyz'"},
        {{"--locks=100"}, "bad value for --locks: '100'"},
        {{"--lock-at=10000"}, "bad value for --lock-at: '10000'"},
        {{"--lock-at=200000:1"}, "--lock-at: offset 200000 lies beyond the sst49lf016c"},
        {{"--chip=sst49lf080a", "--lock-at=0:1"}, "--lock-at: sst49lf080a has no block-locking registers"},
        {{"--chip=sst49lf004b", "--fail-program=80000"}, "--fail-program: offset 080000 lies beyond the sst49lf004b"},
        {{"--fla=x.bin"}, "unknown option '--fla=x.bin'"},
        {{"--fail=1000"}, "unknown option '--fail=1000'"},
        {{"--flash", "x.bin"}, "option --flash needs a value"},
        {{"--help=1"}, "unknown option '--help=1'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-"}, "unknown option '-'"},
        {{"--kbc-busy", "u", "--", "bios"}, "unknown option 'u'"},
    };
    for (const auto& c : cases) {
        SimCommandLine line;
        std::string error;
        EXPECT_FALSE(parse_sim_command_line(c.arguments, line, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

// The first --help or --version ends the parsing, so the unknown --frobnicate behind it is not an
// error and a later --help does not replace --version.
TEST(SimCommandLine, HelpAndVersionEndTheOptionsWhereTheyStand) {
    const struct {
        std::vector<std::string> arguments;
        SimCommandLine::Request request;
    } cases[] = {
        {{"--help"}, SimCommandLine::Request::Help},
        {{"--version"}, SimCommandLine::Request::Version},
        {{"--chip=none", "--version", "--help", "--frobnicate"}, SimCommandLine::Request::Version},
        {{"--", "--help"}, SimCommandLine::Request::Run},
        {{}, SimCommandLine::Request::Run},
    };
    for (const auto& c : cases) {
        SimCommandLine line;
        std::string error;
        EXPECT_TRUE(parse_sim_command_line(c.arguments, line, error)) << error;
        EXPECT_EQ(line.request, c.request);
    }
    // A separate parse checks where the argument went, which the request alone does not show.
    SimCommandLine line;
    std::string error;
    ASSERT_TRUE(parse_sim_command_line({"--", "--help"}, line, error));
    EXPECT_EQ(line.program_arguments, std::vector<std::string>{"--help"}) << "after the separator: the program's";
}

// Programs under test wait for hardware, and a simulated wait must not cost real time.
TEST(SimPanel, APauseAdvancesThePanelClockAtOnce) {
    TestPanel panel;
    const auto wall_start = std::chrono::steady_clock::now();
    const std::uint32_t start = panel.clock_ms();
    panel.sleep_ms(3600 * 1000);
    // The unsigned difference stays right even if the millisecond counter wraps between the two
    // readings.
    EXPECT_GE(panel.clock_ms() - start, 3600u * 1000u);
    // An hour on the panel clock must pass in under two seconds of real time.
    EXPECT_LT(std::chrono::steady_clock::now() - wall_start, std::chrono::seconds(2));
}

TEST(SimPanel, MemoryMapOfThe016C) {
    SimConfig config;
    config.locks = 0x01;
    // The offset lies inside the 16 KB block that starts at 0x1FC000, and the value applies to
    // that whole block. The other blocks keep the general value 0x01.
    config.lock_at = {{0x1FC123, 0x05}};
    TestPanel panel(config);
    PanelRun run(panel);
    // The 2 MB window runs from 0xFFE00000 to the end of the 4 GB space. Its first and last bytes
    // hold the fill of a fresh chip, while the byte just below it reads 0xFF because nothing
    // answers there.
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xFFE00000}), 0xCC);
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xFFFFFFFF}), 0xCC);
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xFFDFFFFF}), 0xFF);
    // The manufacturer code is at the even address and the device code at the next one.
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xFFBC0000}), 0xBF);
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xFFBC0001}), 0x5C);
    // A lock register lies 0x400000 below the start of its block, plus 2. Block 0 starts at
    // 0xFFE00000, which gives 0xFFA00002; the 16 KB block starts at 0xFFFFC000, which gives
    // 0xFFBFC002.
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xFFA00002}), 0x01) << "lock register of block 0";
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xFFA00003}), 0xFF) << "no register there";
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xFFBFC002}), 0x05) << "lock register of the 16 KB block";
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xFFBF8002 + 0x1000}), 0xFF) << "inside a block";
    // The BIOS area below 1 MB holds the signature at 0xE000, with the PC type letter 41 bytes on
    // as in a BIOS image. The byte at the start of the area reads zero.
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xF0000 + 0xE000}), 'H');
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xF0000 + 0xE000 + 41}), 'D');
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xF0000}), 0x00);
    // The message is built only when the check fails, and then the list has a first entry.
    EXPECT_TRUE(panel.faults().empty()) << panel.faults().front();
}

// The same command is sent twice and only the register write between them differs, so the change
// in the answer comes from the protection alone.
TEST(SimPanel, WindowWritesAreDroppedWhileTheRomRegionIsWriteProtected) {
    TestPanel panel;
    PanelRun run(panel);
    panel.phys_write8(PhysAddress{0xFFE00000}, 0x90);  // read ID
    // The dropped command never put the chip into ID mode, so the manufacturer code does not
    // appear here.
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xFFC00000}), 0xFF);
    panel.wrmsr(0x1808, 0);
    panel.phys_write8(PhysAddress{0xFFE00000}, 0x90);
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xFFC00000}), 0xBF);
}

TEST(SimPanel, The080AIsSilentUnlessTheBootLocationIsLpcRom) {
    SimConfig config;
    config.chip = &SST49LF080A;
    // With this setting the boot location is not the LPC ROM, so neither the memory array nor the
    // ID registers answer.
    config.ball_options = 0x0C;
    TestPanel panel(config);
    PanelRun run(panel);
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xFFF00000}), 0xFF);
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xFFBC0001}), 0xFF);
    // The change takes effect at once on the running panel, and the same two addresses now give
    // the fill byte and the device code.
    panel.wrmsr(0x51400015, 0x00);
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xFFF00000}), 0xCC);
    EXPECT_EQ(panel.phys_read8(PhysAddress{0xFFBC0001}), 0x5B);
}

// Wrong accesses do not stop the run. Each leaves one message, in the order in which they
// happened.
TEST(SimPanel, PortMisuseIsRecorded) {
    TestPanel panel;
    PanelRun run(panel);
    (void)panel.port_in8(0x6180);
    panel.port_out32(0x70, 1);
    (void)panel.port_in16(0x80);
    // The index port selects a virtual register only after an unlock. Without it nothing is
    // selected, so the data port 0xAC1E reads 0xFFFF below.
    panel.port_out16(0xAC1C, 0x0202);  // without the unlock
    const std::vector<std::string> expected = {
        "8-bit access to the 32-bit port 0x6180",
        "32-bit access to the 8-bit port 0x0070",
        "access to port 0x0080, where no device answers",
        "virtual register 0x0202 selected without the unlock",
    };
    // Compared before the last read, so the list holds only the four accesses above.
    EXPECT_EQ(panel.faults(), expected);
    EXPECT_EQ(panel.port_in16(0xAC1E), 0xFFFF);
}

TEST(SimPanel, Report) {
    SimConfig config;
    config.chip = &SST49LF004B;
    // Only the block at 0x70000 gets 0x03; the other seven 64 KB blocks keep the default 0x01.
    config.lock_at = {{0x70000, 0x03}};
    TestPanel panel(config);
    PanelRun run(panel);
    // Shows up twice in the report: as the current value of the register and as an entry in the
    // list of writes. The other register was not written and appears only with its starting value.
    panel.wrmsr(0x51400015, 0x0);
    // Port 0x70 selects CMOS byte 0x45 and port 0x71 writes it, so the index must come first.
    panel.port_out8(0x70, 0x45);
    panel.port_out8(0x71, 0x00);
    // The CMOS text has two digits for each of 128 bytes: 138 digits for the 0x45 untouched bytes
    // in front, 00 for the written one and 116 for the 58 bytes behind it, 256 in all. A20 and
    // flat addressing are on because PanelRun set them up, and the bus counts are 0 because no
    // flash address was touched.
    const std::string expected =
        "{\n"
        "  \"exit_code\": 7,\n"
        "  \"chip\": \"sst49lf004b\",\n"
        "  \"msr\": {\"0x00001808\": \"0x0400000000000000\", \"0x51400015\": \"0x0000000000000000\"},\n"
        "  \"msr_writes\": [[\"0x51400015\", \"0x0000000000000000\"]],\n"
        "  \"gpio20\": {\"output_enable\": false, \"value\": false},\n"
        "  \"locks\": {\"0x000000\": \"0x01\", \"0x010000\": \"0x01\", \"0x020000\": \"0x01\", "
        "\"0x030000\": \"0x01\", \"0x040000\": \"0x01\", \"0x050000\": \"0x01\", \"0x060000\": \"0x01\", "
        "\"0x070000\": \"0x03\"},\n"
        "  \"cmos\": \"" + std::string(0x45 * 2, '5') + "00" + std::string((127 - 0x45) * 2, '5') + "\",\n"
        "  \"reset_requested\": false,\n"
        "  \"a20\": true,\n"
        "  \"flat_addressing\": true,\n"
        "  \"interrupts_enabled\": true,\n"
        "  \"nmi_masked\": false,\n"
        "  \"programmed_bytes\": 0,\n"
        "  \"erased_blocks\": [],\n"
        "  \"erased_sectors\": [],\n"
        "  \"bus_reads\": 0,\n"
        "  \"bus_writes\": 0,\n"
        "  \"chip_busy_us\": 0,\n"
        "  \"faults\": []\n"
        "}\n";
    // The exit code is passed in, so an otherwise unused value shows that it reaches the report.
    EXPECT_EQ(panel.report(7), expected);
}

}  // namespace
}  // namespace vortane::sim

namespace vortane::testing {
namespace {

// The simulator brings its flash file up to date when the last hold ends, so that a request
// to end the process after the relock no longer loses what the run wrote.
TEST(SimPanelHolds, AfterHoldRunsOnceAtTheLastRelease) {
    // Holds are counted: after two of them the first release leaves one standing, and only the
    // second ends the hold and calls the function.
    TestPanel panel;
    int calls = 0;
    panel.after_hold = [&] { ++calls; };
    panel.hold_termination();
    panel.hold_termination();
    panel.release_termination();
    EXPECT_EQ(calls, 0);
    panel.release_termination();
    EXPECT_EQ(calls, 1);
    // The count must not fall below zero or call the function again, since that would break the
    // pairing of later holds.
    panel.release_termination();  // an unmatched release does nothing
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace vortane::testing

// The simulated panel's write protection as the chips see it: GPIO20 releases the flash only
// when it is both an output and high, whichever chip is fitted.
namespace vortane::sim {
namespace {

using testing::FRESH_CHIP_FILL;
using testing::PanelRun;
using testing::TestPanel;

constexpr std::uint16_t GPIO_OUTPUT_VALUE = 0x6180;
constexpr std::uint16_t GPIO_OUTPUT_ENABLE = 0x6184;
constexpr std::uint32_t GPIO20_SET = 0x00000010;

// Every chip of the program's table.
struct ChipCase {
    // The name is used only to label a failure.
    std::string name;
    // Sets up the simulated chip, while record goes to the program's own flash code. Both refer to
    // the same table entry.
    const Chip* kind;
    const vortane::Chip& record;
};

// Walks the table instead of naming chips, so a new chip is covered by both the write-protection
// and the timing test below.
std::vector<ChipCase> every_chip() {
    std::vector<ChipCase> chips;
    for (const Chip* chip : chip_table()) chips.push_back({sim_chip_name(*chip), chip, *chip});
    return chips;
}

// Goes through the four states of the line for each chip. Only an enabled and high output may let
// the byte through; the other three must leave the chip unchanged.
TEST(SimPanelWriteProtection, ProgramOnlyWithGpio20BothOutputEnabledAndHigh) {
    for (const ChipCase& chip : every_chip()) {
        for (const bool enabled : {false, true}) {
            for (const bool high : {false, true}) {
                SCOPED_TRACE(::testing::Message() << chip.name << ", output enabled " << enabled << ", high " << high);
                SimConfig config;
                config.chip = chip.kind;
                // The block locks and the ROM write protection are off, so the GPIO line alone
                // decides whether the byte is programmed.
                config.locks = 0;
                config.rom_config = 0;
                TestPanel panel(config);
                PanelRun run(panel);
                // A register that is not written keeps its starting state, in which GPIO20 is
                // neither enabled nor high.
                if (enabled) panel.port_out32(GPIO_OUTPUT_ENABLE, GPIO20_SET);
                if (high) panel.port_out32(GPIO_OUTPUT_VALUE, GPIO20_SET);
                // Programming can only clear bits, and zero clears all of them, so a byte that was
                // programmed cannot be mistaken for the fill.
                const std::uint8_t zero = 0x00;
                const int result = chip::program(panel, chip.record, FlashOffset{0x100}, &zero, 1) ? 1 : 0;
                // The expected result for the byte, the fault count and the status all follow from
                // this one condition.
                const bool released = enabled && high;
                EXPECT_EQ(panel.chip().contents()[0x100], released ? 0x00 : FRESH_CHIP_FILL);
                // A refused program leaves exactly one fault, and a released one leaves none.
                EXPECT_EQ(panel.faults().size(), released ? 0u : 1u);
                // The status-register chip reports the refusal; a toggle-bit chip just does not go busy.
                if (chip.record.protocol == &STATUS_REGISTER_PROTOCOL) {
                    EXPECT_EQ(result, released ? 1 : 0);
                }
            }
        }
    }
}

}  // namespace
}  // namespace vortane::sim

// The program weighs its erases by the chip records' typical times; the simulated chips add up
// their busy time by the same data-sheet figures.
namespace vortane::sim {
namespace {

// The two sets of times are kept separately, in the chip record and in the simulator. If one
// changes alone, the program's choice of erases no longer matches the busy time the simulator
// counts.
TEST(SimChipTimes, TheChipRecordsHoldTheSimulatedChipsTypicalTimes) {
    for (const ChipCase& chip : every_chip()) {
        SCOPED_TRACE(chip.name);
        // Looked up through the same chip pointer that configures a simulated panel, so the
        // comparison uses the figures the simulator works with.
        const ChipGeometry& geometry = geometry_of(chip.kind);
        EXPECT_EQ(chip.record.byte_program_us, geometry.byte_program_us);
        EXPECT_EQ(chip.record.sector_erase_us, geometry.sector_erase_us);
        EXPECT_EQ(chip.record.block_erase_us, geometry.block_erase_us);
    }
}

}  // namespace
}  // namespace vortane::sim
