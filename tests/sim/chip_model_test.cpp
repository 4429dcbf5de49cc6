// The emulated chips' command state machines, where a data sheet detail is easy to get wrong.
// The helpers speak the data sheets' command tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/chip.h"
#include "sim_chips.h"
#include "status_register_chip_model.h"
#include "toggle_bit_chip_model.h"

namespace vortane::sim {
namespace {

// Drives the chip models directly with single bus writes and reads, without the flash code in
// between. Fixtures build a model filled with one known byte, clear its lock registers where it
// has them, and offer helpers that send whole command sequences. A program or erase is followed by
// polling reads, which let the operation run out before the cells are compared. Refusals depend on
// a small environment object that a test can change between commands and that collects the fault
// texts.
constexpr std::uint8_t FILL = 0xCC;

// The defaults let every operation through: write protection released, interrupts off. A test
// changes a field in the middle of its run, and the model asks again at the next operation, so the
// object must live as long as the chip.
class Surroundings : public ChipEnvironment {
public:
    bool write_protect_released() override { return wp_released; }
    bool processor_interrupts_enabled() override { return interrupts; }
    void record_fault(const std::string& text) override { faults.push_back(text); }

    bool wp_released = true;
    bool interrupts = false;
    std::vector<std::string> faults;
};

// ---- SST49LF016C ---------------------------------------------------------------------------

class Sst49lf016c : public ::testing::Test {
protected:
    explicit Sst49lf016c(InjectedFailures failures = {})
        : chip(geometry_of(&SST49LF016C), std::vector<std::uint8_t>(0x200000, FILL), env, failures) {
        // A write-locked block refuses its erase, so every test starts with all lock registers at
        // 0 and sets the locks it needs itself.
        for (std::size_t block = 0; block < chip.block_count(); ++block) chip.write_lock_register(block, 0);
    }
    // Sends a command code at offset 0. For a program or an erase the target address comes only
    // with the second write, so the two writes must follow each other directly.
    void command(std::uint8_t code) { chip.write(0, code); }
    void byte_program(std::uint32_t offset, std::uint8_t data) {
        command(0x40);
        chip.write(offset, data);
    }
    // The second write does two things: its address picks the block and its data, 0xD0, confirms
    // the erase.
    void block_erase(std::uint32_t offset) {
        command(0x20);
        chip.write(offset, 0xD0);
    }
    void sector_erase(std::uint32_t offset) {
        command(0x30);
        chip.write(offset, 0xD0);
    }
    // Reads the status until ready; the number of busy reads before it.
    int busy_reads() {
        // Stops at 100, so a model that never gets ready gives a wrong count instead of hanging
        // the test. Tests that ignore the result call this just to let the operation finish.
        int busy = 0;
        while ((chip.read(0) & StatusRegisterChipModel::STATUS_READY) == 0 && busy < 100) ++busy;
        return busy;
    }
    std::uint8_t status() { return chip.read(0); }
    std::uint8_t cell(std::uint32_t offset) const { return chip.contents()[offset]; }

    // Declared before chip, whose constructor is given it.
    Surroundings env;
    StatusRegisterChipModel chip;
};

TEST_F(Sst49lf016c, ProgramIsBusyThenReadyInReadStatusMode) {
    byte_program(0x1234, 0x0F);
    EXPECT_GT(busy_reads(), 0);
    EXPECT_EQ(status(), 0x80) << "still in read-status mode after ready";
    command(0xFF);
    // 0xCC & 0x0F = 0x0C. The 0xFF command before it is needed, as the chip would otherwise go on
    // answering with its status.
    EXPECT_EQ(chip.read(0x1234), 0x0C) << "programming only clears bits";
    EXPECT_TRUE(env.faults.empty());
}

// The top block runs from 0x1FC000 to 0x1FFFFF, so the byte below it must survive. The sector
// erase is then sent while the chip still answers with its status, which shows that a new command
// is accepted without a 0xFF in between.
TEST_F(Sst49lf016c, EraseOfTheSixteenKilobyteTopBlock) {
    block_erase(0x1FC000);
    busy_reads();
    EXPECT_EQ(status(), 0x80);
    EXPECT_EQ(cell(0x1FBFFF), FILL);
    EXPECT_EQ(cell(0x1FC000), 0xFF);
    EXPECT_EQ(cell(0x1FFFFF), 0xFF);
    sector_erase(0x1000);
    busy_reads();
    EXPECT_EQ(cell(0x0FFF), FILL);
    EXPECT_EQ(cell(0x1000), 0xFF);
    EXPECT_EQ(cell(0x2000), FILL);
}

TEST_F(Sst49lf016c, EraseWithoutConfirmIsIgnored) {
    command(0x20);
    chip.write(0x10000, 0xFF);  // not 0xD0
    EXPECT_EQ(chip.read(0x10000), FILL) << "back in array read, nothing erased";
    EXPECT_TRUE(chip.activity().erased_blocks.empty());
}

TEST_F(Sst49lf016c, UnknownCommandReturnsToArrayRead) {
    command(0x70);
    // In read-status mode the offset does not matter: offset 5 gives the status too.
    EXPECT_EQ(chip.read(5), 0x80);
    command(0xAA);
    EXPECT_EQ(chip.read(5), FILL);
}

TEST_F(Sst49lf016c, ReadIdAnswersAtWindowStartAndAtFFC00000) {
    EXPECT_EQ(chip.read_outside_window(0xFFC00000), std::nullopt) << "not in array-read mode";
    command(0x90);
    EXPECT_EQ(chip.read(0), 0xBF);
    EXPECT_EQ(chip.read(1), 0x5C);
    EXPECT_EQ(chip.read_outside_window(0xFFC00000), 0xBF);
    EXPECT_EQ(chip.read_outside_window(0xFFC00001), 0x5C);
    command(0xFF);
    EXPECT_EQ(chip.read(0), FILL);
}

TEST_F(Sst49lf016c, RefusedProgramSetsTheErrorBitUntilClearStatus) {
    env.wp_released = false;
    byte_program(0x10, 0x00);
    busy_reads();
    // 0x12 is bits 4 and 1. The refused erase further down gives 0x22, bits 5 and 1, so bit 1 is
    // common to both while bits 4 and 5 tell a program from an erase.
    EXPECT_EQ(status() & 0x12, 0x12);
    EXPECT_EQ(cell(0x10), FILL);
    ASSERT_EQ(env.faults.size(), 1u);
    EXPECT_EQ(env.faults[0], "byte program at flash offset 0x000010 refused: GPIO20 write protection active");

    // Clears the error bits of the refused program, so that those checked after the erase can only
    // come from the erase.
    command(0x50);
    EXPECT_EQ(status(), 0x80);
    env.wp_released = true;
    chip.write_lock_register(0, LOCK_WRITE);
    block_erase(0);
    busy_reads();
    EXPECT_EQ(status() & 0x22, 0x22) << "a write-locked block";
    EXPECT_EQ(cell(0), FILL);
}

TEST_F(Sst49lf016c, LockDownHoldsUntilPowerOffAndReadLockIsNotEnforced) {
    chip.write_lock_register(3, LOCK_DOWN | LOCK_WRITE);
    // Would unlock the block if the register were not locked down; the value written before must
    // stay.
    chip.write_lock_register(3, 0);
    EXPECT_EQ(chip.lock_register(3), LOCK_DOWN | LOCK_WRITE);
    chip.write_lock_register(4, LOCK_READ | 0xF8);
    EXPECT_EQ(chip.lock_register(4), LOCK_READ) << "bits 7:3 are reserved";
    // Offset 0x40000 is the start of block 4, whose read lock has just been set, and it still
    // reads as data.
    EXPECT_EQ(chip.read(4 * 0x10000), FILL);
}

TEST_F(Sst49lf016c, CommandsWithInterruptsEnabledAreRecorded) {
    env.interrupts = true;
    byte_program(0x1C0000, 0x00);
    // The program takes two bus writes but gives one fault: it is recorded for the operation, not
    // for each write.
    ASSERT_EQ(env.faults.size(), 1u);
    EXPECT_EQ(env.faults[0], "byte program at flash offset 0x1c0000 issued with interrupts enabled");
}

class Sst49lf016cFailingErase : public Sst49lf016c {
protected:
    // The second field is the flash offset at which an erase is to fail. TEST_F builds fixtures
    // without arguments, so a test with failures needs a class of its own.
    Sst49lf016cFailingErase() : Sst49lf016c(InjectedFailures{std::nullopt, 0x1F0000}) {}
};

TEST_F(Sst49lf016cFailingErase, FailsTheBlockThatStartsThere) {
    block_erase(0x1F0000);
    busy_reads();
    EXPECT_EQ(status() & 0x22, 0x22);
    EXPECT_EQ(cell(0x1F0000), FILL);
    EXPECT_TRUE(chip.activity().erased_blocks.empty());
    // Without this the erase error would still show, and the status after the sector erase could
    // not be exactly 0x80.
    command(0x50);
    // Sector 0x1F1000 lies inside the failing block but starts elsewhere. The failure is tied to
    // the starting offset, so this erase succeeds.
    sector_erase(0x1F1000);
    busy_reads();
    EXPECT_EQ(status(), 0x80) << "another sector of that block";
}

// ---- Toggle-bit chips ----------------------------------------------------------------------

template <const Chip* Record>
class ToggleBitChip : public ::testing::Test {
protected:
    explicit ToggleBitChip(InjectedFailures failures = {})
        : chip(geometry_of(Record), std::vector<std::uint8_t>(static_cast<std::size_t>(Record->size), FILL), env,
               failures) {
        // The lock_registers condition keeps the loop from writing registers on a chip that has
        // none.
        for (std::size_t block = 0; block < chip.block_count() && chip.geometry().lock_registers; ++block) {
            chip.write_lock_register(block, 0);
        }
    }
    // The two writes that open every command sequence below. Both address and data have to match,
    // in this order.
    void unlock() {
        chip.write(0x5555, 0xAA);
        chip.write(0x2AAA, 0x55);
    }
    void byte_program(std::uint32_t offset, std::uint8_t data) {
        unlock();
        chip.write(0x5555, 0xA0);
        chip.write(offset, data);
    }
    // Six writes in all: unlock, 0x80, unlock again, then the code at the target. That last
    // address selects what is erased, and the code decides whether it is a sector (0x30) or a
    // block (0x50).
    void erase(std::uint32_t offset, std::uint8_t code) {
        unlock();
        chip.write(0x5555, 0x80);
        unlock();
        chip.write(offset, code);
    }
    void sector_erase(std::uint32_t offset) { erase(offset, 0x30); }
    void block_erase(std::uint32_t offset) { erase(offset, 0x50); }
    void software_id_entry() {
        unlock();
        chip.write(0x5555, 0x90);
    }
    void software_id_exit() {
        unlock();
        chip.write(0x5555, 0xF0);
    }
    // Reads until bit 6 reads the same twice; how many reads toggled.
    int toggling_reads(std::uint32_t offset) {
        int toggles = 0;
        std::uint8_t previous = chip.read(offset) & 0x40;
        for (;;) {
            const std::uint8_t current = chip.read(offset) & 0x40;
            // An idle chip gives two equal reads at once and so 0. A chip that never stops gives
            // 101: the count has to pass 100 before the loop leaves.
            if (current == previous || toggles > 100) return toggles;
            previous = current;
            ++toggles;
        }
    }
    std::uint8_t cell(std::uint32_t offset) const { return chip.contents()[offset]; }

    Surroundings env;
    ToggleBitChipModel chip;
};

using Sst49lf004b = ToggleBitChip<&SST49LF004B>;
using Sst49lf080a = ToggleBitChip<&SST49LF080A>;

TEST_F(Sst49lf004b, BitSixTogglesWhileProgrammingThenReadsTheData) {
    byte_program(0x7FFFF, 0x0F);
    EXPECT_GT(toggling_reads(0x7FFFF), 0);
    EXPECT_EQ(chip.read(0x7FFFF), 0x0C);
    EXPECT_EQ(chip.activity().programmed_bytes, 1u);
}

TEST_F(Sst49lf004b, SectorAndBlockErase) {
    sector_erase(0x13000);
    // Called for its reads alone: they carry the erase to its end before the cells are checked and
    // the next command is sent.
    toggling_reads(0x13000);
    EXPECT_EQ(cell(0x12FFF), FILL);
    EXPECT_EQ(cell(0x13000), 0xFF);
    EXPECT_EQ(cell(0x13FFF), 0xFF);
    EXPECT_EQ(cell(0x14000), FILL);
    block_erase(0x70000);
    toggling_reads(0x70000);
    EXPECT_EQ(cell(0x6FFFF), FILL);
    EXPECT_EQ(cell(0x70000), 0xFF);
    EXPECT_EQ(cell(0x7FFFF), 0xFF);
}

TEST_F(Sst49lf004b, WrongUnlockAddressIsIgnored) {
    chip.write(0x5555, 0xAA);
    // One address off, 0x2AAB for 0x2AAA, so the sequence is broken, 0xA0 starts no program and
    // the last write changes nothing.
    chip.write(0x2AAB, 0x55);
    chip.write(0x5555, 0xA0);
    chip.write(0x100, 0x00);
    EXPECT_EQ(toggling_reads(0x100), 0);
    EXPECT_EQ(cell(0x100), FILL);
}

TEST_F(Sst49lf004b, SoftwareIdEntryAndBothExits) {
    software_id_entry();
    EXPECT_EQ(chip.read(0), 0xBF);
    EXPECT_EQ(chip.read(1), 0x60);
    software_id_exit();
    EXPECT_EQ(chip.read(0), FILL);
    software_id_entry();
    chip.write(0x1234, 0xF0);  // the single-cycle exit
    EXPECT_EQ(chip.read(1), FILL);
}

// Only the low 15 bits count: 0x45555 & 0x7FFF = 0x5555 and 0x42AAA & 0x7FFF = 0x2AAA. The IDs
// likewise answer at 0x40000 and 0x40001 instead of 0 and 1.
TEST_F(Sst49lf004b, CommandAddressesDecodeA14ToA0) {
    // 0x85555 and 0x82AAA are the command addresses of a larger chip's window as this one sees them.
    chip.write(0x45555, 0xAA);
    chip.write(0x42AAA, 0x55);
    chip.write(0x45555, 0x90);
    EXPECT_EQ(chip.read(0x40000), 0xBF);
    EXPECT_EQ(chip.read(0x40001), 0x60);
}

TEST_F(Sst49lf004b, RefusedOperationsAreIgnoredAndRecorded) {
    env.wp_released = false;
    byte_program(0x10, 0x00);
    // A refused operation never becomes busy, so polling ends at once just as for a finished one.
    // Only the unchanged cell and the recorded fault show the refusal.
    EXPECT_EQ(toggling_reads(0x10), 0);
    EXPECT_EQ(cell(0x10), FILL);
    env.wp_released = true;
    chip.write_lock_register(0, LOCK_WRITE);
    sector_erase(0);
    EXPECT_EQ(toggling_reads(0), 0);
    EXPECT_EQ(cell(0), FILL);
    EXPECT_EQ(env.faults.size(), 2u);
}

class Sst49lf004bFailingErase : public Sst49lf004b {
protected:
    Sst49lf004bFailingErase() : Sst49lf004b(InjectedFailures{std::nullopt, 0x20000}) {}
};

TEST_F(Sst49lf004bFailingErase, NeverStopsToggling) {
    block_erase(0x20000);
    // More than 100 means that the helper gave up at its limit, not that the chip came to rest.
    EXPECT_GT(toggling_reads(0x20000), 100);
    EXPECT_EQ(cell(0x20000), FILL);
}

TEST_F(Sst49lf080a, AnswersLpcRomCyclesOnly) {
    EXPECT_TRUE(chip.answers(0));
    for (std::uint32_t location : {1u, 2u, 3u}) EXPECT_FALSE(chip.answers(location)) << location;
    software_id_entry();
    EXPECT_EQ(chip.read(1), 0x5B);
}

}  // namespace
}  // namespace vortane::sim
