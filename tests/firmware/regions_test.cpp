// The region table: every data type's default place on each flash size, and the rules the
// whole table keeps (a fixed region lies inside every flash it exists on, the BIOS is the top
// of the flash, the boot logo lies below it without overlap, every data type has its check).

#include "firmware/regions.h"

#include "firmware/content_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace vortane {
namespace {

constexpr std::int32_t FLASH_SIZES[] = {0x80000, 0x100000, 0x200000};

struct DefaultCase {
    DataType data_type;
    std::int32_t flash_size;
    std::int32_t offset;  // -1: none
    std::int32_t length;  // 0: none
};

TEST(Regions, DefaultOffsetAndLengthByFlashSize) {
    const DefaultCase cases[] = {
        {DATA_ALL, 0x200000, 0, 0x200000},       {DATA_ALL, 0x100000, 0, 0x100000},
        {DATA_ALL, 0x80000, 0, 0x80000},         {DATA_PART, 0x200000, -1, 0},
        {DATA_BIOS, 0x200000, 0x1C0000, 0x40000}, {DATA_BIOS, 0x100000, 0xC0000, 0x40000},
        {DATA_BIOS, 0x80000, 0x40000, 0x40000},   {DATA_LOGO, 0x200000, 0x190000, 0x30000},
        {DATA_LOGO, 0x100000, 0x90000, 0x30000},  {DATA_LOGO, 0x80000, 0x10000, 0x30000},
        {DATA_QX, 0x200000, 0, 0x180000},
    };
    for (const DefaultCase& c : cases) {
        const RegionFacts& region = region_of(c.data_type);
        const std::string name = std::to_string(c.data_type) + " on " + std::to_string(c.flash_size);
        EXPECT_EQ(region.data_type, c.data_type) << name;
        EXPECT_EQ(raw(default_offset(region, c.flash_size)), c.offset) << name;
        EXPECT_EQ(default_length(region, c.flash_size), c.length) << name;
    }
}

TEST(Regions, FixedRegionsLieInsideEveryFlashTheyExistOn) {
    for (const DataType type : {DATA_BIOS, DATA_LOGO, DATA_QX}) {
        const RegionFacts& region = region_of(type);
        for (const std::int32_t size : FLASH_SIZES) {
            if (region.only_flash_size != 0 && region.only_flash_size != size) continue;
            const FlashOffset start = default_offset(region, size);
            const std::string name = std::to_string(type) + " on " + std::to_string(size);
            ASSERT_GE(raw(start), 0) << name;
            EXPECT_LE(raw(start) + region.size, size) << name;
            EXPECT_EQ(default_length(region, size), region.size) << name;
        }
    }
}

TEST(Regions, TheBiosIsTheTopOfTheFlashAndTheLogoLiesBelowIt) {
    const RegionFacts& bios = region_of(DATA_BIOS);
    const RegionFacts& logo = region_of(DATA_LOGO);
    for (const std::int32_t size : FLASH_SIZES) {
        EXPECT_EQ(raw(default_offset(bios, size)) + bios.size, size) << size;
        EXPECT_LE(raw(default_offset(logo, size)) + logo.size, raw(default_offset(bios, size))) << size;
    }
}

TEST(Regions, RegionLengthAndCapacity) {
    EXPECT_EQ(region_length(DATA_BIOS, 1), 0x40000);
    EXPECT_EQ(region_length(DATA_LOGO, 1), 0x30000);
    EXPECT_EQ(region_length(DATA_QX, 1), 0x180000);
    EXPECT_EQ(region_length(DATA_ALL, 1234), 1234);
    EXPECT_EQ(region_length(DATA_PART, 99), 99);
    // Whole-flash and part data hold the room from the offset on; none below nothing.
    EXPECT_EQ(data_capacity(DATA_PART, 0x1000), 0x1000);
    EXPECT_EQ(data_capacity(DATA_ALL, -5), 0);
    EXPECT_EQ(data_capacity(DATA_LOGO, 0x1000), 0x30000);
}

TEST(Regions, OnlyTheQuorixImageIsBoundToThe2MbFlashOfTheTk310) {
    for (const DataType type : {DATA_ALL, DATA_PART, DATA_BIOS, DATA_LOGO, DATA_QX}) {
        const RegionFacts& region = region_of(type);
        EXPECT_EQ(region.only_flash_size, type == DATA_QX ? 0x200000 : 0) << type;
        EXPECT_EQ(region.on_tkc310, type != DATA_QX) << type;
    }
}

// A data type added without its check would pass any data: each row names its own, and only
// whole-flash and part data are checked for their size alone.
TEST(Regions, EveryDataTypeNamesItsContentCheck) {
    const struct {
        DataType data_type;
        const ContentCheck* check;
    } cases[] = {{DATA_NONE, nullptr},         {DATA_ALL, &ROOM_CHECK},  {DATA_PART, &ROOM_CHECK},
                 {DATA_BIOS, &BIOS_CHECK},     {DATA_LOGO, &LOGO_CHECK}, {DATA_QX, &QX_CHECK}};
    for (const auto& c : cases) EXPECT_EQ(region_of(c.data_type).content, c.check) << c.data_type;
}

}  // namespace
}  // namespace vortane
