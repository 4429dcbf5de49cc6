// The chip drivers against the simulated panel's chip models: each side written from the data
// sheet on its own, so a misread command or address shows as a disagreement.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "flash/chip.h"
#include "flash/hardware_access.h"
#include "sim_chips.h"
#include "support/sim_panel.h"

namespace vortane {
namespace {

using testing::platform;

using testing::FRESH_CHIP_FILL;
using testing::PanelRun;
using testing::TestPanel;

// One chip record with the operations a test runs on it, so one test can run against each chip.
struct Driver {
    std::string name;
    const Chip* chip;

    bool has_locks() const { return chip->locks != LockKind::None; }
    int detect() const { return chip::detect(platform(), *chip) ? 1 : 0; }
    std::int32_t size() const { return chip->size; }
    int read(std::int32_t offset, std::uint8_t* destination, std::uint16_t count) const {
        return chip::read(platform(), *chip, FlashOffset{offset}, destination, count) ? 1 : 0;
    }
    int read_byte(std::int32_t offset) const { return chip::read_byte(platform(), *chip, FlashOffset{offset}); }
    int program(std::int32_t offset, const std::uint8_t* source, std::uint16_t count) const {
        return chip::program(platform(), *chip, FlashOffset{offset}, source, count) ? 1 : 0;
    }
    int erase_block(std::int32_t offset) const { return chip::erase_block(platform(), *chip, FlashOffset{offset}) ? 1 : 0; }
    int erase_sector(std::int32_t offset) const { return chip::erase_sector(platform(), *chip, FlashOffset{offset}) ? 1 : 0; }
    std::uint8_t read_lock(std::int32_t block) const { return chip::read_lock_register(platform(), *chip, FlashOffset{block}); }
    void write_lock(std::int32_t block, std::uint8_t value) const {
        chip::write_lock_register(platform(), *chip, FlashOffset{block}, value);
    }
};

void PrintTo(const Driver& driver, std::ostream* os) { *os << driver.name; }

// Every chip of the program's table, named as the simulator's --chip option names it.
std::vector<Driver> drivers(bool with_locks_only = false) {
    std::vector<Driver> result;
    for (const Chip* chip : chip_table()) {
        if (!with_locks_only || chip->locks != LockKind::None) result.push_back({sim::sim_chip_name(*chip), chip});
    }
    return result;
}
const std::vector<Driver> DRIVERS = drivers();

// Records the physical writes, so a test can check the command sequence itself.
class RecordingPanel : public TestPanel {
public:
    using TestPanel::TestPanel;
    void phys_write8(PhysAddress physical, std::uint8_t value) override {
        const std::uint32_t address = raw(physical);
        writes.emplace_back(address, value);
        TestPanel::phys_write8(physical, value);
    }
    std::vector<std::pair<std::uint32_t, std::uint8_t>> writes;
};

sim::SimConfig config_for(const Chip* kind) {
    sim::SimConfig config;
    config.chip = kind;
    return config;
}

class ChipDriverTest : public ::testing::TestWithParam<Driver> {
protected:
    explicit ChipDriverTest(sim::SimConfig config) : panel_(std::move(config)), run_(panel_) {}
    ChipDriverTest() : ChipDriverTest(config_for(GetParam().chip)) {}

    // What the program does before it erases or programs: platform protection off, blocks unlocked.
    void lift_protection() {
        ASSERT_TRUE(platform().set_rom_write_protection(false));
        platform().drive_gpio20(true);
        if (!GetParam().has_locks()) return;
        for (std::size_t block = 0; block < panel_.chip().block_count(); ++block) {
            GetParam().write_lock(static_cast<std::int32_t>(panel_.chip().block_start(block)), 0);
        }
    }
    std::uint8_t cell(std::uint32_t offset) const { return panel_.chip().contents()[offset]; }

    RecordingPanel panel_;
    PanelRun run_;
};

TEST_P(ChipDriverTest, FindsItsOwnChipAndNoOther) {
    for (const Driver& driver : DRIVERS) {
        EXPECT_EQ(driver.detect(), driver.chip == GetParam().chip ? 1 : 0) << driver.name << " on " << GetParam().name;
    }
    EXPECT_TRUE(panel_.faults().empty()) << panel_.faults().front();
}

TEST_P(ChipDriverTest, ReadsStopAtTheEndOfTheChip) {
    const Driver& d = GetParam();
    std::uint8_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), std::uint8_t{0x5A});
    EXPECT_EQ(d.read(d.size() - 16, buffer, 16), 1);
    EXPECT_EQ(buffer[15], FRESH_CHIP_FILL);
    std::fill(std::begin(buffer), std::end(buffer), std::uint8_t{0x5A});
    EXPECT_EQ(d.read(d.size() - 15, buffer, 16), 0);
    EXPECT_EQ(buffer[0], 0x5A) << "a refused read reads nothing";
    EXPECT_EQ(d.read_byte(d.size() - 1), FRESH_CHIP_FILL);
    EXPECT_EQ(d.read_byte(d.size()), 0);
}

TEST_P(ChipDriverTest, ProgrammingClearsBitsOnly) {
    const Driver& d = GetParam();
    lift_protection();
    const std::uint8_t data[] = {0x0F, 0xF0, 0xFF, 0x00};
    const std::int32_t offset = 0x12340;
    ASSERT_EQ(d.program(offset, data, sizeof data), 1);
    EXPECT_EQ(cell(offset + 0), 0x0C);
    EXPECT_EQ(cell(offset + 1), 0xC0);
    EXPECT_EQ(cell(offset + 2), 0xCC);
    EXPECT_EQ(cell(offset + 3), 0x00);
    EXPECT_EQ(cell(offset + 4), FRESH_CHIP_FILL);
    // Back in array read: the driver reads the data, not a status.
    EXPECT_EQ(d.read_byte(offset), 0x0C);
    EXPECT_EQ(panel_.chip().activity().programmed_bytes, 4u);
    EXPECT_TRUE(panel_.interrupts_enabled());
    EXPECT_TRUE(panel_.faults().empty()) << panel_.faults().front();
}

TEST_P(ChipDriverTest, ErasesExactlyTheSectorOrBlock) {
    const Driver& d = GetParam();
    lift_protection();
    ASSERT_EQ(d.erase_sector(0x21000), 1);
    EXPECT_EQ(cell(0x20FFF), FRESH_CHIP_FILL);
    EXPECT_EQ(cell(0x21000), 0xFF);
    EXPECT_EQ(cell(0x21FFF), 0xFF);
    EXPECT_EQ(cell(0x22000), FRESH_CHIP_FILL);

    ASSERT_EQ(d.erase_block(0x30000), 1);
    EXPECT_EQ(cell(0x2FFFF), FRESH_CHIP_FILL);
    EXPECT_EQ(cell(0x30000), 0xFF);
    EXPECT_EQ(cell(0x3FFFF), 0xFF);
    EXPECT_EQ(cell(0x40000), FRESH_CHIP_FILL);
    EXPECT_EQ(d.read_byte(0x30000), 0xFF);
    EXPECT_EQ(panel_.chip().activity().erased_sectors, std::vector<std::uint32_t>{0x21000});
    EXPECT_EQ(panel_.chip().activity().erased_blocks, std::vector<std::uint32_t>{0x30000});
    EXPECT_TRUE(panel_.faults().empty()) << panel_.faults().front();
}

INSTANTIATE_TEST_SUITE_P(Chips, ChipDriverTest, ::testing::ValuesIn(DRIVERS),
                         [](const auto& chip) { return chip.param.name; });

// The chips with block-locking registers.
using LockRegisterDriverTest = ChipDriverTest;

TEST_P(LockRegisterDriverTest, ReadBackWhatWasWritten) {
    const Driver& d = GetParam();
    EXPECT_EQ(d.read_lock(0x10000), 0x01) << "power-on value";
    d.write_lock(0x10000, 0x00);
    EXPECT_EQ(d.read_lock(0x10000), 0x00);
    EXPECT_EQ(d.read_lock(0x20000), 0x01) << "the next block keeps its lock";
    d.write_lock(0x10000, 0x03);  // write-locked down: fixed until power-off
    d.write_lock(0x10000, 0x00);
    EXPECT_EQ(d.read_lock(0x10000), 0x03);
}

INSTANTIATE_TEST_SUITE_P(Chips, LockRegisterDriverTest, ::testing::ValuesIn(drivers(true)),
                         [](const auto& chip) { return chip.param.name; });

// ---- SST49LF016C: the status-register protocol ---------------------------------------------

constexpr std::uint32_t CMD = 0xFFE00000;

class Sst49lf016cDriverTest : public ::testing::Test {
protected:
    explicit Sst49lf016cDriverTest(sim::SimConfig config = {}) : panel_(std::move(config)), run_(panel_) {
        EXPECT_TRUE(platform().set_rom_write_protection(false));
        platform().drive_gpio20(true);
        for (std::size_t block = 0; block < panel_.chip().block_count(); ++block) {
            chip::write_lock_register(platform(), SST49LF016C, FlashOffset{static_cast<std::int32_t>(panel_.chip().block_start(block))}, 0);
        }
        panel_.writes.clear();
    }
    RecordingPanel panel_;
    PanelRun run_;
};

TEST_F(Sst49lf016cDriverTest, ProgramOfNothingStillClearsStatusAndReturnsToArrayRead) {
    const std::uint8_t none[1] = {0};
    EXPECT_EQ(chip::program(platform(), SST49LF016C, FlashOffset{0}, none, 0), 1);
    const std::vector<std::pair<std::uint32_t, std::uint8_t>> expected = {{CMD, 0x50}, {CMD, 0xFF}};
    EXPECT_EQ(panel_.writes, expected);
}

TEST_F(Sst49lf016cDriverTest, ProgramCommandSequence) {
    const std::uint8_t data[] = {0x12};
    ASSERT_EQ(chip::program(platform(), SST49LF016C, FlashOffset{0x1C0001}, data, 1), 1);
    const std::vector<std::pair<std::uint32_t, std::uint8_t>> expected = {
        {CMD, 0x50}, {CMD, 0x40}, {0xFFFC0001, 0x12}, {CMD, 0x70}, {CMD, 0xFF}};
    EXPECT_EQ(panel_.writes, expected);
}

TEST_F(Sst49lf016cDriverTest, BootBlockEraseCommandSequence) {
    ASSERT_EQ(chip::erase_block(platform(), SST49LF016C, FlashOffset{0x1F8000}), 1);
    const std::vector<std::pair<std::uint32_t, std::uint8_t>> expected = {
        {CMD, 0x50}, {CMD, 0x20}, {0xFFFF8000, 0xD0}, {CMD, 0x70}, {CMD, 0xFF}};
    EXPECT_EQ(panel_.writes, expected);
    EXPECT_EQ(panel_.chip().contents()[0x1F7FFF], FRESH_CHIP_FILL);
    EXPECT_EQ(panel_.chip().contents()[0x1F9FFF], 0xFF);
    EXPECT_EQ(panel_.chip().contents()[0x1FA000], FRESH_CHIP_FILL) << "an 8 KB block";
}

class Sst49lf016cFailingByte : public Sst49lf016cDriverTest {
protected:
    static sim::SimConfig failing() {
        sim::SimConfig config;
        config.failures.program_offset = 0x1002;
        return config;
    }
    Sst49lf016cFailingByte() : Sst49lf016cDriverTest(failing()) {}
};

TEST_F(Sst49lf016cFailingByte, StatusErrorStopsTheProgramWithAnInputOutputError) {
    const std::uint8_t data[] = {0x01, 0x02, 0x03, 0x04};
    errno = 0;
    EXPECT_EQ(chip::program(platform(), SST49LF016C, FlashOffset{0x1000}, data, sizeof data), 0);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(panel_.chip().contents()[0x1000], 0x00);
    EXPECT_EQ(panel_.chip().contents()[0x1001], 0x00);
    EXPECT_EQ(panel_.chip().contents()[0x1002], FRESH_CHIP_FILL) << "the failing byte";
    EXPECT_EQ(panel_.chip().contents()[0x1003], FRESH_CHIP_FILL) << "not tried after the failure";
    EXPECT_EQ(panel_.writes.back(), (std::pair<std::uint32_t, std::uint8_t>{CMD, 0xFF}));
    EXPECT_EQ(chip::read_byte(platform(), SST49LF016C, FlashOffset{0x1000}), 0x00) << "back in array read";
    EXPECT_TRUE(panel_.interrupts_enabled());
}

TEST_F(Sst49lf016cDriverTest, WriteProtectLineLowIsAStatusError) {
    platform().drive_gpio20(false);
    const std::uint8_t data[] = {0x00};
    errno = 0;
    EXPECT_EQ(chip::program(platform(), SST49LF016C, FlashOffset{0}, data, 1), 0);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(chip::erase_sector(platform(), SST49LF016C, FlashOffset{0}), 0);
    EXPECT_EQ(panel_.chip().contents()[0], FRESH_CHIP_FILL);
}

// A chip whose status never shows ready.
class NeverReadyPanel : public RecordingPanel {
public:
    using RecordingPanel::RecordingPanel;
    std::uint8_t phys_read8(PhysAddress physical) override {
        const std::uint32_t address = raw(physical);
        if (address != CMD) return RecordingPanel::phys_read8(physical);
        ++status_reads;
        return 0x00;
    }
    std::uint32_t status_reads = 0;
};

TEST(Sst49lf016cReadyPoll, RunningOutIsAnInputOutputError) {
    sim::SimConfig config;
    config.rom_config = 0;
    NeverReadyPanel panel(config);
    PanelRun run(panel);
    platform().drive_gpio20(true);
    const std::uint8_t data[] = {0x00, 0x00};
    errno = EACCES;  // left by an earlier call: must not show
    EXPECT_EQ(chip::program(platform(), SST49LF016C, FlashOffset{0}, data, sizeof data), 0);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(panel.status_reads, 0x7FFFFFFu) << "one bounded poll, then the call gives up";
    EXPECT_EQ(panel.writes.back(), (std::pair<std::uint32_t, std::uint8_t>{CMD, 0xFF})) << "back to array read";
    EXPECT_TRUE(panel.interrupts_enabled());
}

// ---- The toggle-bit protocol ----------------------------------------------------------------

class Sst49lf004bDriverTest : public ::testing::Test {
protected:
    explicit Sst49lf004bDriverTest(sim::SimConfig config) : panel_(std::move(config)), run_(panel_) {
        EXPECT_TRUE(platform().set_rom_write_protection(false));
        platform().drive_gpio20(true);
        for (std::int32_t block = 0; block < 0x80000; block += 0x10000) {
            chip::write_lock_register(platform(), SST49LF004B, FlashOffset{block}, 0);
        }
        panel_.writes.clear();
    }
    static sim::SimConfig chip(std::optional<std::uint32_t> failing_byte = std::nullopt) {
        sim::SimConfig config = config_for(&SST49LF004B);
        config.failures.program_offset = failing_byte;
        return config;
    }
    RecordingPanel panel_;
    PanelRun run_;
};

class Sst49lf004bDriver : public Sst49lf004bDriverTest {
protected:
    Sst49lf004bDriver() : Sst49lf004bDriverTest(chip()) {}
};

TEST_F(Sst49lf004bDriver, ProgramAndSectorEraseCommandSequences) {
    const std::uint8_t data[] = {0x42};
    ASSERT_EQ(chip::program(platform(), SST49LF004B, FlashOffset{0x7FFFF}, data, 1), 1);
    ASSERT_EQ(chip::erase_sector(platform(), SST49LF004B, FlashOffset{0x3000}), 1);
    const std::vector<std::pair<std::uint32_t, std::uint8_t>> expected = {
        {0xFFF85555, 0xAA}, {0xFFF82AAA, 0x55}, {0xFFF85555, 0xA0}, {0xFFFFFFFF, 0x42},
        {0xFFF85555, 0xAA}, {0xFFF82AAA, 0x55}, {0xFFF85555, 0x80},
        {0xFFF85555, 0xAA}, {0xFFF82AAA, 0x55}, {0xFFF83000, 0x30}};
    EXPECT_EQ(panel_.writes, expected);
}

class Sst49lf004bFailingByte : public Sst49lf004bDriverTest {
protected:
    Sst49lf004bFailingByte() : Sst49lf004bDriverTest(chip(0x101)) {}
};

TEST_F(Sst49lf004bFailingByte, ToggleThatNeverStopsIsATimeOutAndAnInputOutputError) {
    const std::uint8_t data[] = {0x11, 0x22, 0x33};
    errno = EACCES;  // left by an earlier call: must not show
    EXPECT_EQ(chip::program(platform(), SST49LF004B, FlashOffset{0x100}, data, sizeof data), 0);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(panel_.chip().contents()[0x100], 0x00) << "the bytes before the failing one stay programmed";
    EXPECT_EQ(panel_.chip().contents()[0x102], FRESH_CHIP_FILL);
    EXPECT_TRUE(panel_.interrupts_enabled());
}

}  // namespace
}  // namespace vortane
