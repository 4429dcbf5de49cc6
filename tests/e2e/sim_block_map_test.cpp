// The block map of the flash on the simulated panel, with the chips' lock states.
#include <gtest/gtest.h>

#include <cstdio>

#include "e2e/sim_test_support.h"
#include "support/paths.h"

namespace vortane::testing {
namespace {

// Runs the block map command on simulated panels of three chips and compares the printed map with
// text composed here. Lock values go into the simulator through --locks and --lock-at and come
// back as words in the map lines, which block_line builds from a block's number, offset, size,
// lock text and use. The chips word their registers differently, so the tests spell out their own
// lock texts, and a lock text brings its own leading space.
std::string block_line(int number, unsigned offset, unsigned kilobytes, const std::string& lock, const char* use) {
    char text[120];
    std::snprintf(text, sizeof text, "Block %2d at %06xh: %u KB%s - %s\n", number, offset, kilobytes, lock.c_str(), use);
    return text;
}

// The sizes have to add up to the whole chip: 31 blocks of 64 KB, then 32, 8, 8 and 16 KB, make
// 2048 KB in 35 blocks.
TEST(SimBlockMap, ThirtyFiveBlocksOfThe016CWithTheirLockBits) {
    TempDir dir;
    std::string flash(0x200000, '\xff');
    // The space left in a block is what follows its last programmed byte. This byte leaves 8192 -
    // 1 = 8191 bytes; the one at 1FFFFF ends its block and leaves 0, although the 16383 bytes
    // before it are erased.
    flash[0x1F8000] = 0x00;   // the first 8 KB block holds one byte at its start
    flash[0x1FFFFF] = 0x00;   // the 16 KB block its last byte
    write_file(dir.file("flash.bin"), flash);
    // Bit 0 of a value shows as Write-Lock, bit 1 as Lock-Down and bit 2 as Read-Lock, so 5 gives
    // both Read-Lock and Write-Lock. f8 sets just higher bits and shows nothing; 1fc123 lies
    // inside the last block and reaches the register of the block at 1FC000.
    const PanelResult result = run_panel(
        {"--flash=" + dir.file("flash.bin"), "--locks=01", "--lock-at=0:0", "--lock-at=10000:2", "--lock-at=20000:3",
         "--lock-at=1f0000:7", "--lock-at=1f8000:4", "--lock-at=1fa000:f8", "--lock-at=1fc123:5"},
        {SERVICE_WORD, "i", "all"});

    std::string expected = "Primary Boot Location: LPC ROM\nActivate GPIO20.\nSST49LF016C 16 Mbit LPC Serial Flash found.\n";
    expected += block_line(0, 0x000000, 64, "", "free");
    expected += block_line(1, 0x010000, 64, " Lock-Down", "free");
    expected += block_line(2, 0x020000, 64, " Lock-Down Write-Lock", "free");
    // No --lock-at names these blocks, so they show the 01 that --locks gave the whole chip.
    for (int block = 3; block < 31; ++block) {
        expected += block_line(block, static_cast<unsigned>(block) * 0x10000, 64, " Write-Lock", "free");
    }
    expected += block_line(31, 0x1F0000, 32, " Read-Lock Lock-Down Write-Lock", "free");
    expected += block_line(32, 0x1F8000, 8, " Read-Lock", "used (8191 bytes left)");
    expected += block_line(33, 0x1FA000, 8, "", "free");
    expected += block_line(34, 0x1FC000, 16, " Read-Lock Write-Lock", "used (0 bytes left)");
    // The two blocks with data count in full as used: 8 + 16 = 24 KB, and 24 / 2048 is 1.2%.
    expected +=
        "Total 35 blocks with 2048 kbytes\n"
        "Used space: 2 block(s) with 24 kbytes (1.2%)\n"
        "            and 8191 bytes left space (0.4%)\n"
        "Free space: 33 block(s) with 2024 kbytes (98.8%)\n";
    EXPECT_EQ(visible(result.out), visible(expected));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(report_value(result.report, "faults"), NO_FAULTS);
    EXPECT_EQ(read_file(dir.file("flash.bin")), flash) << "the map only reads";
}

TEST(SimBlockMap, The004BShowsItsRegistersAsWholeValues) {
    // The value 5, two separate locks on the 016C, matches no known state here. Offsets are
    // hexadecimal but lengths decimal: 327680 is 50000h, five blocks of 64 KB.
    const PanelResult result =
        run_panel({"--chip=sst49lf004b", "--ball-options=0", "--lock-at=0:0", "--lock-at=10000:1", "--lock-at=20000:2",
                   "--lock-at=30000:3", "--lock-at=40000:5"},
                  {SERVICE_WORD, "i", "part", "-o=0", "-l=327680"});
    const std::string expected =
        "Primary Boot Location: LPC ROM\n"
        "SST49LF004B 4 Mbit LPC Serial Flash found.\n" +
        block_line(0, 0x00000, 64, "", "free") + block_line(1, 0x10000, 64, " Write Locked", "free") +
        block_line(2, 0x20000, 64, " Locked open", "free") + block_line(3, 0x30000, 64, " Write locked down", "free") +
        block_line(4, 0x40000, 64, " Unknown lock state", "free") +
        "Total 5 blocks with 320 kbytes\n"
        "Used space: 0 block(s) with 0 kbytes (0.0%)\n"
        "            and 0 bytes left space (0.0%)\n"
        "Free space: 5 block(s) with 320 kbytes (100.0%)\n";
    EXPECT_EQ(visible(result.out), visible(expected));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(report_value(result.report, "faults"), NO_FAULTS);
}

TEST(SimBlockMap, The080AShowsNoLockState) {
    // One byte at FFFFF is enough to list the whole 64 KB block around it, from F0000. Numbering
    // starts at the first block listed, hence block 0.
    const PanelResult result =
        run_panel({"--chip=sst49lf080a", "--ball-options=0"}, {SERVICE_WORD, "i", "part", "-o=fffff", "-l=1"});
    EXPECT_EQ(visible(result.out), visible("Primary Boot Location: LPC ROM\n"
                                           "SST49LF080A 8 Mbit LPC Serial Flash found.\n" +
                                           block_line(0, 0xF0000, 64, "", "free") +
                                           "Total 1 blocks with 64 kbytes\n"
                                           "Used space: 0 block(s) with 0 kbytes (0.0%)\n"
                                           "            and 0 bytes left space (0.0%)\n"
                                           "Free space: 1 block(s) with 64 kbytes (100.0%)\n"));
    EXPECT_EQ(result.exit_code, 0);
}

}  // namespace
}  // namespace vortane::testing
