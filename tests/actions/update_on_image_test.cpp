// The differential update on an image file, both write paths: only the changed 4 KB units are
// written, each once (erased when it ends all 0xFF, otherwise written whole without an erase
// before), the bytes around a part range keep their values, and the output is that of a whole
// rewrite.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "actions/differential_update.h"
#include "actions/erase_locks.h"
#include "actions/transfer.h"
#include "support/image_fixture.h"

namespace vortane::testing {
namespace {

constexpr std::int32_t MB2 = 0x200000;
constexpr std::int32_t UNIT = 0x1000;

// Passes everything on to the image backend and notes the 4 KB units each write and erase
// touched.
class NotingBackend final : public FlashBackend {
public:
    explicit NotingBackend(FlashBackend& image) : FlashBackend(image.device_word(), image.size()), image_(image) {}
    bool read(FlashOffset offset, std::uint8_t* destination, std::uint16_t count) override {
        return image_.read(offset, destination, count);
    }
    int read_byte(FlashOffset offset) override { return image_.read_byte(offset); }
    bool write(FlashOffset offset, const std::uint8_t* source, std::uint16_t count) override {
        note(written, offset, count);
        for (std::int32_t at = raw(offset) / UNIT * UNIT; at < raw(offset) + count; at += UNIT) ++writes_of[at];
        return image_.write(offset, source, count);
    }
    bool erase_block(FlashOffset offset, std::int32_t length) override {
        note(erased, offset, length);
        return image_.erase_block(offset, length);
    }
    bool erase_sector(FlashOffset offset, std::int32_t length) override {
        note(erased, offset, length);
        return image_.erase_sector(offset, length);
    }
    FlashOffset block_start(FlashOffset offset) override { return image_.block_start(offset); }
    std::int32_t block_size(FlashOffset offset) override { return image_.block_size(offset); }
    FlashOffset sector_start(FlashOffset offset) override { return image_.sector_start(offset); }
    std::int32_t sector_size(FlashOffset offset) override { return image_.sector_size(offset); }

    std::set<std::int32_t> written, erased;
    std::map<std::int32_t, int> writes_of;  // write calls that touched each unit

private:
    static void note(std::set<std::int32_t>& units, FlashOffset offset, std::int32_t count) {
        for (std::int32_t at = raw(offset) / UNIT * UNIT; at < raw(offset) + count; at += UNIT) units.insert(at);
    }
    FlashBackend& image_;
};

std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1u;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

std::set<std::int32_t> changed_units(const std::string& before, const std::string& after) {
    std::set<std::int32_t> units;
    for (std::int32_t at = 0; at < MB2; at += UNIT) {
        if (before.compare(static_cast<std::size_t>(at), UNIT, after, static_cast<std::size_t>(at), UNIT) != 0) {
            units.insert(at);
        }
    }
    return units;
}

struct Case {
    const char* name;
    std::int32_t offset;
    std::int32_t region;
    std::string data;
};

class ImageDifferential : public ImageFixture, public ::testing::WithParamInterface<bool> {
protected:
    // The update's erase and write steps on the image (streamed: from the file data.bin).
    int update(NotingBackend& flash, const Case& c) {
        const FlashOffset offset{c.offset};
        const auto length = static_cast<std::int32_t>(c.data.size());
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.data.data());
        auto read_data = [&](FlashOffset at, std::span<std::uint8_t> bytes) {
            std::memcpy(bytes.data(), data + (at - offset), bytes.size());
            return Status();
        };
        return plan_region_update(flash, {offset, c.region}, length, read_data)
            .then([&](const UpdatePlan& plan) {
                return erase_planned(flash, {offset, c.region}, plan).then([&] {
                    if (!GetParam()) return write_planned_buffer(flash, {offset, length}, data, plan);
                    write_file(dir_.file("data.bin"), c.data);
                    const auto file = File::open(dir_.file("data.bin"), File::Mode::Read);
                    return write_planned_file(flash, {offset, length}, *file, 0, plan);
                });
            })
            .code();
    }
};

TEST_P(ImageDifferential, OnlyChangedUnitsAreWrittenAndTheBytesAroundTheRangeKept) {
    const std::string before = pattern(MB2, 3);
    std::string three_units = before.substr(0x1C0000, 0x40000);
    three_units[0x00010] ^= 1;
    three_units[0x21FFF] ^= 1;
    three_units[0x3FFFF] ^= 1;
    std::string erased_end = before.substr(0x190000, 0x30000);
    erased_end.resize(0x10000);
    const Case cases[] = {
        {"three bytes in three units", 0x1C0000, 0x40000, three_units},
        {"the same data", 0x1C0000, 0x40000, before.substr(0x1C0000, 0x40000)},
        {"a part of one byte at 1FF000", 0x1FF000, 1, std::string(1, static_cast<char>(before[0x1FF000] ^ 0x40))},
        {"a part across a block edge", 0x1EFF80, 0x100, pattern(0x100, 9)},
        {"data shorter than its region ends erased", 0x190000, 0x30000, erased_end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_image(before);
        NotingBackend flash(*flash_);
        ASSERT_EQ(update(flash, c), 0);
        std::string expected = before;
        expected.replace(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(c.region),
                         std::string(static_cast<std::size_t>(c.region), '\xFF'));
        expected.replace(static_cast<std::size_t>(c.offset), c.data.size(), c.data);
        const std::string after = image_bytes();
        EXPECT_TRUE(after == expected);
        // A unit that ends all 0xFF is erased and needs no write; any other changed unit is
        // written and not erased.
        std::set<std::int32_t> to_write, to_erase;
        for (const std::int32_t unit : changed_units(before, expected)) {
            const bool ends_erased = expected.compare(static_cast<std::size_t>(unit), UNIT, std::string(UNIT, '\xFF')) == 0;
            (ends_erased ? to_erase : to_write).insert(unit);
        }
        EXPECT_EQ(flash.erased, to_erase);
        EXPECT_EQ(flash.written, to_write);
        for (const auto& [unit, writes] : flash.writes_of) EXPECT_EQ(writes, 1) << "writes of the unit at " << std::hex << unit;
        TearDown();
    }
}

// A new image is all 0xFF: its changed units are written without an erase before.
TEST_P(ImageDifferential, AnErasedUnitIsWrittenWithoutAnErase) {
    const std::string data = pattern(0x40000, 6);
    open_image(std::string(MB2, '\xFF'));
    NotingBackend flash(*flash_);
    ASSERT_EQ(update(flash, {"BIOS into an erased image", 0x1C0000, 0x40000, data}), 0);
    std::string expected(MB2, '\xFF');
    expected.replace(0x1C0000, data.size(), data);
    EXPECT_TRUE(image_bytes() == expected);
    EXPECT_TRUE(flash.erased.empty());
    EXPECT_EQ(flash.written.size(), 0x40000U / UNIT);
}

// A unit of an otherwise erased image with one byte that is not 0xFF, at either end of the
// unit, in the erased rest of the range after the data: the unit is erased (its whole-piece
// write does not reach that byte), the byte ends 0xFF.
TEST_P(ImageDifferential, AUnitWithOneByteNotErasedIsErased) {
    const std::string data = pattern(0x10000, 7);
    for (const std::size_t stray : {std::size_t{0x1A0000}, std::size_t{0x1A0FFF}, std::size_t{0x1BFFFF}}) {
        SCOPED_TRACE(stray);
        std::string image(MB2, '\xFF');
        image[stray] = '\x5A';
        open_image(image);
        NotingBackend flash(*flash_);
        ASSERT_EQ(update(flash, {"LOGO-like region", 0x190000, 0x30000, data}), 0);
        std::string expected(MB2, '\xFF');
        expected.replace(0x190000, data.size(), data);
        EXPECT_TRUE(image_bytes() == expected);
        EXPECT_EQ(flash.erased, std::set<std::int32_t>{static_cast<std::int32_t>(stray & ~std::size_t{UNIT - 1})});
        TearDown();
    }
}

TEST_P(ImageDifferential, PrintsWhatAWholeRewritePrints) {
    const std::string before = pattern(MB2, 4);
    std::string one_byte = before.substr(0x1C0000, 0x40000);
    one_byte[0x12345] ^= 1;
    std::string outputs[2];
    for (const bool whole : {false, true}) {
        platform_.out.clear();
        open_image(whole ? pattern(MB2, 5) : before);
        NotingBackend flash(*flash_);
        ASSERT_EQ(update(flash, {"BIOS", 0x1C0000, 0x40000, one_byte}), 0);
        outputs[whole ? 1 : 0] = platform_.out;
        TearDown();
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_NE(outputs[0].find("Erase 262144 bytes: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, ImageDifferential, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& path) { return path.param ? "Streamed" : "Buffered"; });

}  // namespace
}  // namespace vortane::testing
