// A chip added by its record alone: two records that exist only here, one for each command
// protocol, pass the self-check and work on the simulated panel, whose chip model is built
// from the record. Nothing outside this file knows them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "flash/chip.h"
#include "flash/hardware_access.h"
#include "flash/status_register_protocol.h"
#include "flash/toggle_bit_protocol.h"
#include "sim_chips.h"
#include "support/chip_record_check.h"
#include "support/sim_panel.h"

namespace vortane {
namespace {

using testing::FRESH_CHIP_FILL;
using testing::PanelRun;
using testing::TestPanel;

// 8 Mbit, status-register commands, boot blocks of 32 and 16 KB at the top, lock flags, the
// ID mode answering below the window too.
constexpr BlockRun STATUS_CHIP_BLOCKS[] = {
    {FlashOffset{0x000000}, FlashOffset{0x0E0000}, 0x10000},
    {FlashOffset{0x0E0000}, FlashOffset{0x0F0000}, 0x8000},
    {FlashOffset{0x0F0000}, FlashOffset{0x100000}, 0x4000},
};
// The three block runs join without a gap and end at the size: 14 blocks of 0x10000, 2 of 0x8000
// and 4 of 0x4000 make 20 blocks and 0x100000 bytes. Loops over blocks in these tests run until
// they reach the size, so the runs and the size must change together. The window starts at
// 0xFFF00000 and so ends exactly at 4 GB; the ID address lies 0x300000 below it.
const Chip STATUS_CHIP = {
    .name = "TEST49SR008",
    .banner = "TEST49SR008 8 Mbit test flash found.\n",
    .size = 0x100000,
    .window = PhysAddress{0xFFF00000},
    .protocol = &STATUS_REGISTER_PROTOCOL,
    .first_command_address = PhysAddress{0xFFF00000},
    .second_command_address = PhysAddress{0},
    .id_address = PhysAddress{0xFFC00000},
    .manufacturer_id = 0xBF,
    .device_id = 0x7A,
    .lpc_rom_cycles_only = false,
    .locks = LockKind::FlagBits,
    .register_window = PhysAddress{0xFFB00000},
    .blocks = STATUS_CHIP_BLOCKS,
    .sector_size = 0x1000,
    .byte_program_us = 9,
    .sector_erase_us = 20000,
    .block_erase_us = 25000,
};

// 2 Mbit, toggle-bit commands, uniform 16 KB blocks of 2 KB sectors, no lock registers.
constexpr BlockRun TOGGLE_CHIP_BLOCKS[] = {
    {FlashOffset{0x00000}, FlashOffset{0x40000}, 0x4000},
};
// Both command addresses are window addresses: 0xFFFC0000 plus 0x5555 and plus 0x2AAA. The single
// run gives 16 blocks of 8 sectors each. With no locks there is no register window, and
// lift_protection leaves before it touches a lock register. The manufacturer ID equals that of the
// other record, so the device ID, 0x7B against 0x7A, is what tells the two apart.
const Chip TOGGLE_CHIP = {
    .name = "TEST49TB002",
    .banner = "TEST49TB002 2 Mbit test flash found.\n",
    .size = 0x40000,
    .window = PhysAddress{0xFFFC0000},
    .protocol = &TOGGLE_BIT_PROTOCOL,
    .first_command_address = PhysAddress{0xFFFC5555},
    .second_command_address = PhysAddress{0xFFFC2AAA},
    .id_address = PhysAddress{0xFFFC0000},
    .manufacturer_id = 0xBF,
    .device_id = 0x7B,
    .lpc_rom_cycles_only = false,
    .locks = LockKind::None,
    .register_window = PhysAddress{0},
    .blocks = TOGGLE_CHIP_BLOCKS,
    .sector_size = 0x800,
    .byte_program_us = 20,
    .sector_erase_us = 18000,
    .block_erase_us = 22000,
};

// Runs each test once for each record, with a new panel whose simulated chip is made from that
// record. The parameter is a pointer, so the records have to outlive the tests; they are namespace
// constants.
class AddedChip : public ::testing::TestWithParam<const Chip*> {
protected:
    AddedChip() : panel_(config()), run_(panel_) {}
    // Static because it runs in the constructor's initializer list, before panel_ exists.
    static sim::SimConfig config() {
        sim::SimConfig config;
        config.chip = GetParam();
        return config;
    }
    const Chip& record() const { return *GetParam(); }
    // Opens the layers of write protection: the panel's ROM write protection, the GPIO20 pin and,
    // where the chip has them, the lock registers of all blocks. It has to stay a void function
    // because ASSERT_TRUE returns without a value.
    void lift_protection() {
        ASSERT_TRUE(panel_.set_rom_write_protection(false));
        panel_.drive_gpio20(true);
        if (record().locks == LockKind::None) return;
        // Each step adds the size of the block it stands on, so it lands on every block start even
        // where the size changes: after 0x0D0000 come 0x0E0000, 0x0E8000 and 0x0F0000.
        for (FlashOffset block{0}; raw(block) < record().size; block += chip::block_size(record(), block)) {
            chip::write_lock_register(panel_, record(), block, 0);
        }
    }
    // Looks at the model's stored bytes directly instead of sending a read over the panel, so the
    // result does not depend on chip::read.
    std::uint8_t cell(std::int32_t offset) const { return panel_.chip().contents()[static_cast<std::size_t>(offset)]; }

    // Declared before run_, which is constructed from it; members are initialized in the order of
    // declaration.
    TestPanel panel_;
    PanelRun run_;
};

TEST_P(AddedChip, PassesTheSelfCheck) {
    EXPECT_TRUE(testing::chip_record_is_sound(record()));
    // The program's own table is copied and the record added to the copy, so the shared table
    // stays as it is for other tests.
    std::vector<const Chip*> table(chip_table().begin(), chip_table().end());
    table.push_back(GetParam());
    std::vector<const Chip*> probe_order{GetParam()};  // tried first: it answers in every boot location
    probe_order.insert(probe_order.end(), chip_probe_order().begin(), chip_probe_order().end());
    EXPECT_TRUE(testing::chip_table_is_sound(table, probe_order));
}

TEST_P(AddedChip, TheSimulatedChipHasTheRecordsGeometryAndIds) {
    const sim::ChipGeometry& geometry = panel_.chip().geometry();
    EXPECT_EQ(geometry.name, sim::sim_chip_name(record()));
    EXPECT_EQ(geometry.size, static_cast<std::uint32_t>(record().size));
    EXPECT_EQ(geometry.sector_size, static_cast<std::uint32_t>(record().sector_size));
    EXPECT_EQ(geometry.lock_registers, record().locks != LockKind::None);
    std::vector<std::uint32_t> starts;
    for (FlashOffset block{0}; raw(block) < record().size; block += chip::block_size(record(), block)) {
        starts.push_back(static_cast<std::uint32_t>(raw(block)));
    }
    // An ASSERT, because the loop below indexes the model's blocks by the count taken from the
    // record: 20 for the status-register chip, 16 for the toggle-bit chip.
    ASSERT_EQ(panel_.chip().block_count(), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(panel_.chip().block_start(i), starts[i]) << i;
    EXPECT_TRUE(chip::jedec_registers_match(panel_, record()));
}

TEST_P(AddedChip, IsFoundByItsOwnRecordAndByNoOther) {
    EXPECT_TRUE(chip::detect(panel_, record()));
    for (const Chip* other : chip_table()) EXPECT_FALSE(chip::detect(panel_, *other)) << other->name;
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(panel_.faults().empty()) << panel_.faults().front();
}

TEST_P(AddedChip, ProgramsAndErasesBlocksAndSectorsAtTheRecordsTimes) {
    lift_protection();
    // The block that holds the last byte: 0xFC000 for the status-register chip, 0x3C000 for the
    // toggle-bit chip. The second erase takes the second sector of the chip, far from this block,
    // so each erase has untouched cells beside it that would show an overrun.
    const std::int32_t last_block = raw(chip::block_start(record(), FlashOffset{record().size - 1}));
    const std::int32_t last_size = chip::block_size(record(), FlashOffset{last_block});
    ASSERT_TRUE(chip::erase_block(panel_, record(), FlashOffset{last_block}));
    ASSERT_TRUE(chip::erase_sector(panel_, record(), FlashOffset{record().sector_size}));
    EXPECT_EQ(cell(last_block - 1), FRESH_CHIP_FILL);
    EXPECT_EQ(cell(last_block), 0xFF);
    EXPECT_EQ(cell(record().size - 1), 0xFF);
    EXPECT_EQ(cell(record().sector_size - 1), FRESH_CHIP_FILL);
    EXPECT_EQ(cell(record().sector_size), 0xFF);
    EXPECT_EQ(cell(2 * record().sector_size - 1), 0xFF);
    EXPECT_EQ(cell(2 * record().sector_size), FRESH_CHIP_FILL);

    const std::uint8_t data[] = {0x12, 0x34, 0x56};
    // Starts 5 bytes into the block erased above. Programming can only clear bits, so the three
    // values read back unchanged only because these cells hold 0xFF.
    ASSERT_TRUE(chip::program(panel_, record(), FlashOffset{last_block + 5}, data, 3));
    std::uint8_t back[3] = {};
    ASSERT_TRUE(chip::read(panel_, record(), FlashOffset{last_block + 5}, back, 3));
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 3), std::vector<std::uint8_t>(data, data + 3));

    const sim::ChipActivity& activity = panel_.chip().activity();
    EXPECT_EQ(activity.erased_blocks, std::vector<std::uint32_t>{static_cast<std::uint32_t>(last_block)});
    EXPECT_EQ(activity.erased_sectors, std::vector<std::uint32_t>{static_cast<std::uint32_t>(record().sector_size)});
    EXPECT_EQ(activity.programmed_bytes, 3u);
    // The model's busy time must be the exact sum of the record's times: 25000 + 20000 + 3 * 9 =
    // 45027 us for the status-register chip and 22000 + 18000 + 3 * 20 = 40060 us for the
    // toggle-bit chip.
    EXPECT_EQ(activity.busy_us, record().block_erase_us + record().sector_erase_us + 3 * record().byte_program_us);
    EXPECT_GT(last_size, 0);
    EXPECT_TRUE(panel_.faults().empty()) << panel_.faults().front();
}

// Lifts only the panel's ROM write protection and leaves GPIO20 alone, so lift_protection must not
// be called here. Both chips keep the cell and record one fault, but the results of program
// differ: the toggle-bit protocol still returns true.
TEST_P(AddedChip, WithGpio20LowNothingChanges) {
    ASSERT_TRUE(panel_.set_rom_write_protection(false));
    const std::uint8_t zero = 0x00;
    EXPECT_EQ(chip::program(panel_, record(), FlashOffset{0x10}, &zero, 1) ? 1 : 0,
              record().protocol == &TOGGLE_BIT_PROTOCOL ? 1 : 0);  // a toggle-bit chip just does not go busy,
    // the status-register chip reports the refusal
    EXPECT_EQ(cell(0x10), FRESH_CHIP_FILL);
    EXPECT_EQ(panel_.faults().size(), 1u);
}

// The chip name becomes the test's name suffix. GoogleTest accepts only letters, digits and
// underscores there and wants each name once, so a record added here needs such a name.
INSTANTIATE_TEST_SUITE_P(Records, AddedChip, ::testing::Values(&STATUS_CHIP, &TOGGLE_CHIP),
                         [](const auto& chip) { return std::string(chip.param->name); });

}  // namespace
}  // namespace vortane
