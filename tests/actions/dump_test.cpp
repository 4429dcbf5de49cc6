// The dump: the line format, and the paging loop driven by every key of the key table.

#include "actions/dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <utility>

#include "actions/image_fixture.h"
#include "base/exit_codes.h"

namespace vortane::testing {
namespace {

// Both lines are 64 characters before the newline, the width of a data line with a six-digit
// offset; the trailing blank of the first one counts towards that.
const std::string HEADER_LINES =
    "Offset   0 1  2 3  4 5  6 7  8 9  A B  C D  E F 0 2 4 6 8 A C E \n"
    "------  ---- ---- ---- ---- ---- ---- ---- ---- ----------------\n";
// The newline belongs to the prompt, so an empty line after it in the output comes from the key
// that was read.
const std::string PROMPT =
    "Press a key to continue (B/H/E/A/Q = Back/Home/End/All/Quit; default = Next):\n";

class HexLines : public ImageRun {
protected:
    // What print_hex_lines prints for the bytes.
    std::string hex_lines(const std::string& bytes, std::int32_t base) {
        // Whatever was captured before is dropped, and the exchange below leaves the capture empty
        // again. A test can therefore build expected text with this helper first and run the dump
        // afterwards, but not the other way round. The length is passed as a 16-bit signed number,
        // so bytes must stay below 32768.
        platform_.out.clear();
        print_hex_lines(reinterpret_cast<const std::uint8_t*>(bytes.data()), FlashOffset{base},
                        static_cast<std::int16_t>(bytes.size()));
        return std::exchange(platform_.out, {});
    }
};

TEST_F(HexLines, LinesHaveTheFullWidthWithBlanksForMissingBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::int32_t base;
        std::string expected;
    };
    // The text column starts at character 48, which gives the blank counts: three bytes end their
    // hex at character 15, so 33 blanks follow. A zero byte shows as a dot while a missing byte
    // shows as a blank. Strings that hold a zero byte need an explicit length, or they would be
    // cut there.
    const Case cases[] = {
        {"a full line", "ABCDEFGHIJKLMNOP", 0x10000,
         HEADER_LINES + "010000  4142 4344 4546 4748 494a 4b4c 4d4e 4f50 ABCDEFGHIJKLMNOP\n"},
        {"three bytes", std::string("AB\0", 3), 0x100,
         HEADER_LINES + "000100  4142 00" + std::string(33, ' ') + "AB.             \n"},
        {"printable limits", std::string("\x1f\x20\x7e\x7f\x80\xff\x00\x41", 8), 0xF0000,
         HEADER_LINES + "0f0000  1f20 7e7f 80ff 0041" + std::string(21, ' ') + ". ~....A        \n"},
        {"two lines of a page", std::string(17, 'z'), 0x1FFFF0,
         HEADER_LINES + "1ffff0  7a7a 7a7a 7a7a 7a7a 7a7a 7a7a 7a7a 7a7a zzzzzzzzzzzzzzzz\n" +
             "200000  7a" + std::string(38, ' ') + "z               \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = hex_lines(c.bytes, c.base);
        EXPECT_EQ(shown, c.expected) << visible(shown);
    }
}

TEST_F(HexLines, AFullPageIsTwoHeaderLinesAndSixteenLinesOf64Characters) {
    const std::string shown = hex_lines(pattern_bytes(256), 0x1C0000);
    std::istringstream lines(shown);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_EQ(line.size(), 64u) << "line " << count << ": " << line;
        if (count >= 2) {
            char offset[16];
            std::snprintf(offset, sizeof offset, "%06x", 0x1C0000 + 16 * (count - 2));
            EXPECT_EQ(line.substr(0, 6), offset);
        }
        ++count;
    }
    EXPECT_EQ(count, 18);
    EXPECT_EQ(shown.substr(0, HEADER_LINES.size()), HEADER_LINES);
}

// The lines as the formatted-print calls of the line layout spell them, one call per field.
std::string reference_lines(const std::string& bytes, std::uint32_t base) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 16) {
        // The header comes back every 256 bytes, counted from the start of the bytes and not from
        // the offset.
        if (i % 256 == 0) text += HEADER_LINES;
        char field[16];
        // Six digits is a minimum: a larger offset widens the line instead of being cut. The
        // unsigned base keeps fffffff0 at eight digits, where a negative number widened to a
        // 64-bit long would show sixteen.
        std::snprintf(field, sizeof field, "%06lx ", static_cast<unsigned long>(base + i));
        text += field;
        for (std::size_t k = 0; k < 16; ++k) {
            // A blank before every even byte makes groups of two; the first one joins the blank
            // after the offset to give the two-blank gap.
            if (k % 2 == 0) text += ' ';
            if (i + k < bytes.size()) {
                // Going through unsigned char keeps bytes from 0x80 up at two digits where char is
                // signed; sign extension would print ffffff80.
                std::snprintf(field, sizeof field, "%02x", static_cast<unsigned>(static_cast<unsigned char>(bytes[i + k])));
                text += field;
            } else {
                text += "  ";
            }
        }
        text += ' ';
        for (std::size_t k = 0; k < 16; ++k) {
            // 0x100 lies outside the byte range and marks a missing byte, so it can't be confused
            // with a real zero byte, which has to show as a dot.
            const auto c = i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0x100u;
            text += c == 0x100u ? ' ' : (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '.';
        }
        text += '\n';
    }
    return text;
}

TEST_F(HexLines, EveryByteValueAndOffsetWidthAsTheFormattedPrintShowsIt) {
    std::string every_value(256, '\0');
    for (int v = 0; v < 256; ++v) every_value[static_cast<std::size_t>(v)] = static_cast<char>(v);
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t base;
    };
    const Case cases[] = {
        {"every byte value at 0", every_value, 0x0},
        {"every byte value, reversed, at the top of 2 MB", std::string(every_value.rbegin(), every_value.rend()),
         0x1FFF00},
        {"seven digits", pattern_bytes(40), 0x1234560},
        {"eight digits", pattern_bytes(33), 0x7FFFFFC0},
        {"eight digits with the top bit", pattern_bytes(16), 0xFFFFFFF0},
        {"one byte", std::string(1, '\x7f'), 0xABCDEF},
        {"fifteen bytes", pattern_bytes(15, 3), 0x10},
    };
    for (const Case& c : cases) {
        // The top-bit base turns negative in this cast, so the case checks that print_hex_lines
        // still shows it as fffffff0.
        const std::string shown = hex_lines(c.bytes, static_cast<std::int32_t>(c.base));
        EXPECT_EQ(shown, reference_lines(c.bytes, c.base)) << c.name << ": " << visible(shown);
    }
}

// What a dump showed, in short: [offset+length] for each page (its header lines, its data lines
// checked to be consecutive), ? for a prompt, / for the newline after a key, and any other
// line as it stands.
std::string page_trace(const std::string& output) {
    std::istringstream lines(output);
    std::string line, trace;
    // A negative page_start means that no page is open; page_bytes and next_line count only while
    // one is.
    long page_start = -1, next_line = -1, page_bytes = 0;
    // Does nothing when no page is open, so it can be called before any other line and once more
    // at the end.
    auto close_page = [&] {
        if (page_start < 0) return;
        char text[32];
        std::snprintf(text, sizeof text, "[%lx+%lx]", page_start, page_bytes);
        trace += text;
        page_start = -1;
    };
    int header_line = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("Offset   0 1", 0) == 0 || line.rfind("------  ----", 0) == 0) {
            // Only the first of the two header lines closes the open page. This is what separates
            // pages that follow each other without a prompt, as after the A key.
            if (++header_line == 1) close_page();
            continue;
        }
        header_line = 0;
        // The header lines would pass this test too, so they must be caught above; their first six
        // characters are not a number and std::stol would throw.
        const bool data_line = line.size() == 64 && line[6] == ' ' && line[47] == ' ';
        if (data_line) {
            const long at = std::stol(line.substr(0, 6), nullptr, 16);
            if (page_start < 0) {
                page_start = at;
                page_bytes = 0;
            } else if (at != next_line) {
                // No expected trace contains this marker, so a skipped or repeated row inside a
                // page fails the comparison.
                trace += "<gap>";
            }
            for (std::size_t k = 0; k < 16; ++k) {
                // Looks at the first hex digit of each byte: character 8 for byte 0, 10 for byte
                // 1, 13 for byte 2 and 45 for byte 15. The text column would not do, since a real
                // 0x20 byte is blank there.
                if (line[7 + k / 2 * 5 + 1 + k % 2 * 2] != ' ') ++page_bytes;
            }
            next_line = at + 16;
            continue;
        }
        close_page();
        if (line + "\n" == PROMPT) trace += "?";
        else if (line.empty()) trace += "/";
        else trace += "{" + line + "}";
    }
    // Output may end with a data line, as for a single page, and that page still has to reach the
    // trace.
    close_page();
    return trace;
}

// Inherits hex_lines so that whole dumps can be compared with the line printer's own output.
class Dump : public HexLines {};

TEST_F(Dump, KeysPageThroughTheRangeByTheKeyTable) {
    struct Case {
        const char* name;
        std::int32_t length;
        std::string keys;  // the end of the keys reads as Enter (13)
        std::string trace;
    };
    // Pages of a range from 10000h; the last page of 1000 bytes holds e8h bytes.
    const std::string p0 = "[10000+100]", p1 = "[10100+100]", p2 = "[10200+100]", p3 = "[10300+e8]";
    // 1000 is 3 * 256 + 232, hence three full pages and one of e8h bytes. A range of more than one
    // page prompts after its last page too, so a key there can still go back. E lands on 10300h,
    // on the page grid counted from the range start, and not on the last 256 bytes. A trace
    // without / after ? means the key printed no newline, as for line feed, Q and ESC.
    const Case cases[] = {
        {"one page never prompts", 256, "", p0},
        {"257 bytes: Enter after each page", 257, "", p0 + "?/[10100+1]?/"},
        {"line feed prints no newline", 257, "\n\n", p0 + "?[10100+1]?"},
        {"next to the end", 1000, "", p0 + "?/" + p1 + "?/" + p2 + "?/" + p3 + "?/"},
        {"B on the first page shows it again", 1000, "BNNNN", p0 + "?/" + p0 + "?/" + p1 + "?/" + p2 + "?/" + p3 + "?/"},
        {"B after the short last page", 1000, "NNNBNN", p0 + "?/" + p1 + "?/" + p2 + "?/" + p3 + "?/" + p2 + "?/" + p3 + "?/"},
        {"H goes home", 1000, "NHNNN", p0 + "?/" + p1 + "?/" + p0 + "?/" + p1 + "?/" + p2 + "?/" + p3 + "?/"},
        {"E shows the last page, E again ends", 1000, "EE", p0 + "?/" + p3 + "?/"},
        {"B and H after the last page show pages again", 1000, "EHE", p0 + "?/" + p3 + "?/" + p0 + "?/" + p3 + "?/"},
        {"lower case acts the same", 1000, "ebq", p0 + "?/" + p3 + "?/" + p2 + "?"},
        {"A shows the rest without prompts", 1000, "A", p0 + "?/" + p1 + p2 + p3},
        {"ESC after A aborts", 1000, "A\x1b", p0 + "?/" + p1 + "{Aborted with ESC!}"},
        {"other keys after A are dropped", 1000, "Axyz", p0 + "?/" + p1 + p2 + p3},
        {"Q quits at once", 1000, "NQ", p0 + "?/" + p1 + "?"},
        {"ESC at the prompt quits quietly", 1000, "\x1b", p0 + "?"},
        {"the first code of a two-code key is any key", 1000, std::string("\0H", 2), p0 + "?/" + p1 + "?/" + p0 + "?/" + p1 + "?/" + p2 + "?/" + p3 + "?/"},
        {"ESC after a single page aborts", 200, "\x1b", "[10000+c8]{Aborted with ESC!}"},
        {"other keys after a single page are dropped", 200, "x", "[10000+c8]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform_.out.clear();
        platform_.set_keys(c.keys);

        EXPECT_EQ(dump_flash(flash(), {FlashOffset{0x10000}, c.length}).code(), EXIT_OK);
        const std::string title = "img.bin data at offset 10000h:\n\n";
        // Stops the test here if the title is wrong; with output shorter than the title, the
        // substr below would throw.
        ASSERT_EQ(platform_.out.substr(0, title.size()), title);
        EXPECT_EQ(page_trace(platform_.out.substr(title.size())), c.trace) << visible(platform_.out);
        EXPECT_EQ(platform_.err, "");
    }
}

// Only a terminal for input combined with output elsewhere changes the dump; the other three
// pairings page and read keys alike.
TEST_F(Dump, KeysFromATerminalWithOutputElsewhereDumpWithoutPromptsOrKeys) {
    const struct {
        const char* name;
        bool input_terminal;
        bool output_terminal;
        std::string trace;
        std::size_t keys_left;
    } cases[] = {
        {"keys from a pipe, output to a pipe", false, false, "[10000+100]?/[10100+100]{Aborted with ESC!}", 1},
        {"keys from a pipe, output to a terminal", false, true, "[10000+100]?/[10100+100]{Aborted with ESC!}", 1},
        {"both on a terminal", true, true, "[10000+100]?/[10100+100]{Aborted with ESC!}", 1},
        {"keys from a terminal, output to a file", true, false, "[10000+100][10100+100][10200+100][10300+e8]", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform_.out.clear();
        platform_.input_terminal = c.input_terminal;
        platform_.output_terminal = c.output_terminal;
        platform_.set_keys("A\x1bx");  // paging off, then ESC: read only where keys are looked for
        EXPECT_EQ(dump_flash(flash(), {FlashOffset{0x10000}, 1000}).code(), EXIT_OK);
        const std::string title = "img.bin data at offset 10000h:\n\n";
        ASSERT_EQ(platform_.out.substr(0, title.size()), title);
        EXPECT_EQ(page_trace(platform_.out.substr(title.size())), c.trace) << visible(platform_.out);
        // Where keys are read, A answers the first prompt and ESC is found after the second page,
        // which leaves the x. In the last case all three keys must still be waiting.
        EXPECT_EQ(platform_.keys.size(), c.keys_left);
    }
}

TEST_F(Dump, PagesShowTheFlashBytes) {
    const std::string image = image_bytes();
    // Uses hex_lines, which empties platform_.out, so the expected text has to be complete before
    // dump_flash runs.
    const auto page = [&](std::int32_t at) { return hex_lines(image.substr(static_cast<std::size_t>(at), 256), at); };
    const std::string expected = "img.bin data at offset 1ffe00h:\n\n" + page(0x1FFE00) + PROMPT + "\n" +
                                 page(0x1FFF00) + PROMPT + "\n" + page(0x1FFE00) + PROMPT + "\n" + page(0x1FFF00) +
                                 PROMPT + "\n";
    // N shows the second page and B the first again. The keys then run out and read as Enter,
    // which shows the second page once more and ends the dump at its prompt, giving four pages in
    // all.
    platform_.set_keys("NB");
    EXPECT_EQ(dump_flash(flash(), {FlashOffset{0x1FFE00}, 0x200}).code(), EXIT_OK);
    EXPECT_EQ(platform_.out, expected) << visible(platform_.out);
}

TEST_F(Dump, AWholeFlashWithoutKeysShowsEveryPage) {
    EXPECT_EQ(dump_flash(flash(), {FlashOffset{0}, FLASH_SIZE}).code(), EXIT_OK);
    std::size_t pages = 0, prompts = 0;
    for (std::size_t at = platform_.out.find(HEADER_LINES); at != std::string::npos;
         at = platform_.out.find(HEADER_LINES, at + 1)) {
        ++pages;
    }
    for (std::size_t at = platform_.out.find(PROMPT); at != std::string::npos; at = platform_.out.find(PROMPT, at + 1)) {
        ++prompts;
    }
    // 0x200000 / 256 is 8192 pages, and the last one is followed by a prompt as well, so both
    // counts agree.
    EXPECT_EQ(pages, static_cast<std::size_t>(FLASH_SIZE / 256));
    EXPECT_EQ(prompts, pages);
    // The leading newline ties the match to the start of a line; 1fff00h is the first row of the
    // last page.
    EXPECT_NE(platform_.out.find("\n1fff00  "), std::string::npos);
}

TEST_F(Dump, AFailedReadEndsTheDumpWithTheOffsetOfThePage) {
    // The backend is still given the full FLASH_SIZE, so the range looks valid and only the read
    // of the second page, 10100h to 101ffh, runs past the end of the file at 10180h.
    set_image(pattern_bytes(0x10180));  // ends inside the second page
    EXPECT_EQ(dump_flash(flash(), {FlashOffset{0x10000}, 0x300}).code(), EXIT_FLASH_IO);
    // The offset of 2 skips the title's newline and the empty line after it. The 80h bytes that
    // the file does have of the second page are not shown, and the error names the start of that
    // page, not 10180h.
    EXPECT_EQ(page_trace(platform_.out.substr(platform_.out.find('\n') + 2)), "[10000+100]?/");
    EXPECT_EQ(platform_.err, "\nERROR: can't read img.bin offset 10100h\n");
}

}  // namespace
}  // namespace vortane::testing
