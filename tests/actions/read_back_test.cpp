// Erases and writes that report success without having done it, on an image file and on the
// simulated chips: the erase action reads its units back and fails as a failed erase (exit 7,
// no system text); the update's verify reads back every byte the update changed, inside the
// data's range and outside it (the kept bytes around a part range, the erased rest of a
// region), and fails at the first wrong byte (exit 9). Never exit 0 with wrong bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "actions/differential_update.h"
#include "actions/erase_locks.h"
#include "actions/transfer.h"
#include "base/exit_codes.h"
#include "flash/hardware_access.h"
#include "support/image_fixture.h"
#include "support/run_binary.h"
#include "support/sim_panel.h"

namespace vortane::testing {
namespace {

// Passes everything on, but reports success for the erase of one unit and for the writes that
// start in one range without carrying them out.
class LyingBackend final : public FlashBackend {
public:
    explicit LyingBackend(FlashBackend& inner) : FlashBackend(inner.device_word(), inner.size()), inner_(inner) {}

    const Chip* chip() const override { return inner_.chip(); }
    bool reads_in_bulk() const override { return inner_.reads_in_bulk(); }
    bool read(FlashOffset offset, std::uint8_t* destination, std::uint16_t count) override {
        return inner_.read(offset, destination, count);
    }
    int read_byte(FlashOffset offset) override { return inner_.read_byte(offset); }
    bool write(FlashOffset offset, const std::uint8_t* source, std::uint16_t count) override {
        if (raw(offset) >= lost_writes_from && raw(offset) < lost_writes_to) return true;
        return inner_.write(offset, source, count);
    }
    bool erase_block(FlashOffset offset, std::int32_t length) override {
        return erase(offset, length, &FlashBackend::erase_block);
    }
    bool erase_sector(FlashOffset offset, std::int32_t length) override {
        return erase(offset, length, &FlashBackend::erase_sector);
    }
    FlashOffset block_start(FlashOffset offset) override { return inner_.block_start(offset); }
    std::int32_t block_size(FlashOffset offset) override { return inner_.block_size(offset); }
    FlashOffset sector_start(FlashOffset offset) override { return inner_.sector_start(offset); }
    std::int32_t sector_size(FlashOffset offset) override { return inner_.sector_size(offset); }

    std::optional<std::int32_t> lost_erase;
    std::int32_t lost_writes_from = 0;
    std::int32_t lost_writes_to = 0;

private:
    // The unit at lost_erase is left as it was: an erase that starts there does nothing, one of
    // a longer stretch of an image file (which erases the length given) erases around it.
    bool erase(FlashOffset offset, std::int32_t length, bool (FlashBackend::*inner)(FlashOffset, std::int32_t)) {
        if (!lost_erase || *lost_erase < raw(offset) || *lost_erase >= raw(offset) + length) {
            return (inner_.*inner)(offset, length);
        }
        if (*lost_erase == raw(offset)) return true;
        constexpr std::int32_t UNIT = 0x1000;
        const std::int32_t after = *lost_erase + UNIT;
        const bool below = (inner_.*inner)(offset, *lost_erase - raw(offset));
        return below && (after >= raw(offset) + length || (inner_.*inner)(FlashOffset{after}, raw(offset) + length - after));
    }

    FlashBackend& inner_;
};

std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1u;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>((state >> 16) & 0x7F);  // never 0xFF: a lost byte always shows
    }
    return bytes;
}

// The update's steps after the compare, as the run strings them (the locks aside).
Status update(FlashBackend& flash, FlashOffset offset, std::int32_t region, const std::string& data) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    const auto length = static_cast<std::int32_t>(data.size());
    auto read_data = [&](FlashOffset at, std::span<std::uint8_t> out) {
        std::memcpy(out.data(), bytes + (at - offset), out.size());
        return Status();
    };
    TransferFacts found;
    return plan_region_update(flash, {offset, region}, length, read_data).then([&](const UpdatePlan& plan) {
        return first_failure([&] { return erase_planned(flash, {offset, region}, plan); },
                             [&] { return write_planned_buffer(flash, {offset, length}, bytes, plan); },
                             [&] { return verify_planned_buffer(flash, found, {offset, length}, bytes, plan); });
    });
}

struct Fault {
    const char* name;
    std::function<void(LyingBackend&)> arrange;
    std::function<Status(FlashBackend&)> run;
    int exit_code;
    std::string err;  // "%s" for the device word
    bool chip_only = false;  // a file's unit is written in one piece: its bytes are lost together
    std::string out = {};    // when not empty: the whole output
};

std::string with_word(const std::string& format, const std::string& word) {
    std::string text = format;
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, word);
    return text;
}

std::vector<Fault> faults() {
    const auto erase = [](std::int32_t from, std::int32_t length) {
        return [=](FlashBackend& flash) { return erase_sectors(flash, {FlashOffset{from}, length}); };
    };
    const auto update_of = [](std::int32_t offset, std::int32_t region, std::size_t data) {
        return [=](FlashBackend& flash) { return update(flash, FlashOffset{offset}, region, pattern(data, 9)); };
    };
    return {
        {"the erase action, one sector left as it was", [](LyingBackend& f) { f.lost_erase = 0x21000; },
         erase(0x20000, 0x4000), EXIT_FLASH_IO, "\nERROR: can't erase %s sector at offset 21000h\n"},
        {"the erase action, the last sector of a 64 KB piece left as it was", [](LyingBackend& f) { f.lost_erase = 0x2F000; },
         erase(0x20000, 0x20000), EXIT_FLASH_IO, "\nERROR: can't erase %s sector at offset 2f000h\n", false,
         "Erase 131072 bytes:   3%\b\b\b\b  6%\b\b\b\b  9%\b\b\b\b 12%\b\b\b\b 15%\b\b\b\b 18%\b\b\b\b 21%\b\b\b\b 25%\b\b\b\b"
         " 28%\b\b\b\b 31%\b\b\b\b 34%\b\b\b\b 37%\b\b\b\b 40%\b\b\b\b 43%\b\b\b\b 46%\b\b\b\b"},
        {"the erase action, every unit erased", [](LyingBackend&) {}, erase(0x20000, 0x4000), EXIT_OK, ""},
        // The bytes of the erased unit around a part range are programmed back from the
        // plan; those after the range are lost.
        {"an update of a part range, the kept bytes after it lost",
         [](LyingBackend& f) {
             f.lost_writes_from = 0x1FF900;
             f.lost_writes_to = 0x200000;
         },
         update_of(0x1FF800, 0x100, 0x100), EXIT_VERIFY, "\nERROR: different data at offset 1ff900h\n", true},
        // Data shorter than its region: the rest ends erased, and is read back as such.
        {"an update whose region ends erased, the rest's erase lost", [](LyingBackend& f) { f.lost_erase = 0x1A0000; },
         update_of(0x190000, 0x30000, 0x10000), EXIT_VERIFY, "\nERROR: different data at offset 1a0000h\n"},
        {"an update of a part range, nothing lost", [](LyingBackend&) {}, update_of(0x1FF800, 0x100, 0x100), EXIT_OK, ""},
    };
}

class ReadBackImage : public ImageFixture {};

TEST_F(ReadBackImage, AWriteOrEraseThatDidNotHappenNeverEndsWithZero) {
    for (const Fault& fault : faults()) {
        if (fault.chip_only) continue;
        SCOPED_TRACE(fault.name);
        open_image(pattern(0x200000, 1));
        LyingBackend flash(*flash_);
        fault.arrange(flash);
        platform_.err.clear();
        platform_.out.clear();
        EXPECT_EQ(fault.run(flash).code(), fault.exit_code);
        EXPECT_EQ(visible(platform_.err), visible(with_word(fault.err, "img.bin")));
        if (!fault.out.empty()) {
            EXPECT_EQ(visible(platform_.out), visible(fault.out));
        }
        TearDown();
    }
}

TEST(ReadBackChip, AWriteOrEraseThatDidNotHappenNeverEndsWithZero) {
    for (const Chip* kind : {&SST49LF016C, &SST49LF004B}) {
        for (const Fault& fault : faults()) {
            const bool small = kind == &SST49LF004B;
            if (small && std::string(fault.name).find("update") != std::string::npos) continue;  // 2 MB offsets
            SCOPED_TRACE(std::string(fault.name) + (small ? ", SST49LF004B" : ", SST49LF016C"));
            sim::SimConfig config;
            config.chip = kind;
            config.locks = 0x00;
            TestPanel panel(config);
            PanelRun run(panel);
            EXPECT_TRUE(panel.set_rom_write_protection(false));
            panel.drive_gpio20(true);
            const std::unique_ptr<FlashBackend> chip = make_chip_backend(panel, small ? SST49LF004B : SST49LF016C);
            LyingBackend flash(*chip);
            fault.arrange(flash);
            EXPECT_EQ(fault.run(flash).code(), fault.exit_code);
            EXPECT_EQ(visible(panel.err), visible(with_word(fault.err, "Flash")));
            if (!fault.out.empty()) {
                EXPECT_EQ(visible(panel.out), visible(fault.out));
            }
        }
    }
}

// The platform protection left on: the chip takes no command, and its status reads as the
// array's bytes; the erase seems to succeed, and the read-back finds the bytes as they were.
TEST(ReadBackChip, AnEraseOfAProtectedChipFailsItsReadBack) {
    for (const auto& [kind, record] : {std::pair{&SST49LF016C, &SST49LF016C},
                                       std::pair{&SST49LF004B, &SST49LF004B}}) {
        SCOPED_TRACE(record->name);
        sim::SimConfig config;
        config.chip = kind;
        config.locks = 0x00;
        TestPanel panel(config);
        PanelRun run(panel);
        const std::unique_ptr<FlashBackend> flash = make_chip_backend(panel, *record);
        EXPECT_EQ(erase_sectors(*flash, {FlashOffset{0x20000}, 0x1000}).code(), EXIT_FLASH_IO);
        EXPECT_EQ(visible(panel.out), visible("Erase 4096 bytes: "));
        EXPECT_EQ(visible(panel.err), visible("\nERROR: can't erase Flash sector at offset 20000h\n"));
    }
}

}  // namespace
}  // namespace vortane::testing
