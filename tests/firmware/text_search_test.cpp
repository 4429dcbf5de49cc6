#include "firmware/text_search.h"

#include <gtest/gtest.h>

#include "firmware_fixture.h"

namespace vortane {
namespace {

using sample::Bytes;
using sample::to_bytes;
using testing::progress;
using testing::progress_range;
using testing::visible;

TEST(FindTextNocase, Table) {
    struct Case {
        const char* text;
        std::uint16_t count;
        const char* pattern;
        std::int16_t expected;
    };
    const Case cases[] = {
        {"<Firmware Dev", 13, "<FIRMWARE", 9},
        {"xx dev=\"1\"", 10, "DEV", 6},
        {"abc", 3, "abd", -1},
        {"aab", 3, "ab", 3},           // the start after a partial match is retried
        {"xxAB", 3, "ab", 4},          // the last start lies within count, the match runs beyond it
        {"xxAB", 2, "ab", -1},         // no start position left
        {"Chk Chk=", 8, "chk", 3},     // the first occurrence counts
        {"ab", 2, "abc", -1},          // stops at the zero byte
        {"a[b", 3, "A{B", -1},         // only letters change case
        {"", 0, "x", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_text_nocase(c.text, c.count, c.pattern), c.expected)
            << c.text << " / " << c.count << " / " << c.pattern;
    }
}

TEST(FindTextNocaseHuge, FindsBeyond64KAndNeverReadsPastCount) {
    Bytes data(0x20000, 'x');
    sample::put_text(data, 0x12345, "hOLMgrenn");
    EXPECT_EQ(find_text_nocase_huge(data.data(), 0x20000, "Holmgrenn"), 0x12345 + 9);
    EXPECT_EQ(find_text_nocase_huge(data.data(), 0x12345, "Holmgrenn"), -1);
    // A match must end within count: the data has no zero byte to stop a comparison.
    EXPECT_EQ(find_text_nocase_huge(data.data(), 0x12345 + 8, "Holmgrenn"), -1);
    EXPECT_EQ(find_text_nocase_huge(data.data(), 0x12345 + 9, "Holmgrenn"), 0x12345 + 9);
    // The block as the last bytes of an allocation of its own (a sanitizer build sees any
    // read past it).
    const auto tail = std::make_unique<std::uint8_t[]>(3);
    tail[0] = 'x';
    tail[1] = 'a';
    tail[2] = 'b';
    EXPECT_EQ(find_text_nocase_huge(tail.get(), 3, "abc"), -1);
    EXPECT_EQ(find_text_nocase_huge(tail.get(), 3, "AB"), 3);
}

class FindTextInFile : public testing::FirmwareFixture {};

TEST_F(FindTextInFile, StepsBackAfterAPartialMatchAndStopsAfterTheMatch) {
    File& file = open_file(to_bytes("aaaab-rest"));
    ASSERT_TRUE(file.seek(1));
    EXPECT_TRUE(find_text_in_file(file, 9, "aab"));
    EXPECT_EQ(file.tell(), 5);
    EXPECT_EQ(out(), progress(6, {0}));
}

TEST_F(FindTextInFile, ConsidersStartPositionsBelowWindowMinusLength) {
    // Window 8, pattern 3: starts 0 to 4. A match at start 5 lies inside the window but is
    // not looked at.
    File& file = open_file(to_bytes("-----abc"));
    EXPECT_FALSE(find_text_in_file(file, 8, "abc"));
    File& again = open_file(to_bytes("----abc-"));
    EXPECT_TRUE(find_text_in_file(again, 8, "abc"));
    EXPECT_EQ(again.tell(), 7);
    File& short_window = open_file(to_bytes("abc"));
    EXPECT_FALSE(find_text_in_file(short_window, 2, "abc"));
    EXPECT_FALSE(find_text_in_file(short_window, 3, "abc"));
}

TEST_F(FindTextInFile, EndOfFileEndsTheSearch) {
    File& file = open_file(to_bytes("xxab"));
    EXPECT_FALSE(find_text_in_file(file, 0x10000, "abc"));
    EXPECT_EQ(out(), progress(0x10000 - 3, {0}));
}

TEST_F(FindTextInFile, ShowsProgressEvery1024StartPositions) {
    Bytes bytes(5000, 'x');
    sample::put_text(bytes, 4000, "needle");
    File& file = open_file(bytes);
    EXPECT_TRUE(find_text_in_file(file, 5000, "needle"));
    EXPECT_EQ(file.tell(), 4006);
    EXPECT_EQ(out(), progress_range(4994, 0, 4001)) << visible(out());
}

class FindTextInFlash : public testing::FirmwareFixture {};

TEST_F(FindTextInFlash, ReturnsTheOffsetAfterTheMatch) {
    Bytes image(0x80000, 0xFF);
    sample::put_text(image, 0x70000 + 3000, "aaab");
    use_image(image);
    EXPECT_EQ(raw(find_text_in_flash(flash(), FlashOffset{0x70000}, 0x10000, "aab")), 0x70000 + 3004);
    EXPECT_EQ(out(), progress_range(0x10000 - 3, 0, 3002)) << visible(out());
    clear_output();
    EXPECT_EQ(raw(find_text_in_flash(flash(), FlashOffset{0x70000}, 3001, "aab")), -1);  // starts 0 to 2997 only
    EXPECT_EQ(raw(find_text_in_flash(flash(), FlashOffset{0x70000}, 2, "aab")), -1);
}

TEST_F(FindTextInFlash, AReadFailureNeverMatches) {
    Bytes image(0x80000, 0xFF);
    use_image(image);
    // 0xFF bytes beyond the end of the image cannot be read: -1 never equals a pattern byte.
    EXPECT_EQ(raw(find_text_in_flash(flash(), FlashOffset{0x7FFF0}, 0x100, "\xFF\xFF\xFF")), 0x7FFF3);
    EXPECT_EQ(raw(find_text_in_flash(flash(), FlashOffset{0x7FFFE}, 0x100, "\xFF\xFF\xFF")), -1);
}

}  // namespace
}  // namespace vortane
