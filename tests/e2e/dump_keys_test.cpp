// The dump's keys from a pipe on standard input, end to end: the keys typed at a prompt and
// the ones the dump looks for between pages without prompts (ESC aborts, others are dropped),
// with the exact console text. The keys go into the pipe in one write, so those after the
// first are waiting when the program looks for them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/paths.h"
#include "support/run_binary.h"

namespace vortane::testing {
namespace {

const std::string PROMPT = "Press a key to continue (B/H/E/A/Q = Back/Home/End/All/Quit; default = Next):\n";
const std::string ABORTED = "Aborted with ESC!\n";

// The image's byte at an offset, so each page of the dump shows where it comes from.
std::string pattern_image(std::size_t size) {
    std::string image(size, '\0');
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<char>((i * 13 + i / 256) & 0xFF);
    return image;
}

// The dump's text of the lines from `offset` to `end` of the image.
std::string dump_lines(const std::string& image, std::size_t offset, std::size_t end) {
    static const char* const HEX = "0123456789abcdef";
    std::string text;
    for (std::size_t line = offset; line < end; line += 16) {
        char start[8];
        std::snprintf(start, sizeof start, "%06zx", line);
        text += std::string(start) + " ";
        std::string chars;
        for (std::size_t i = 0; i < 16; ++i) {
            if (i % 2 == 0) text += ' ';
            if (line + i < end) {
                const auto byte = static_cast<unsigned char>(image[line + i]);
                text += HEX[byte >> 4];
                text += HEX[byte & 0xF];
                chars += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
            } else {
                text += "  ";
                chars += ' ';
            }
        }
        text += " " + chars + "\n";
    }
    return text;
}

// A page: after a prompt it begins with an empty line, after the page before it without one.
std::string page(const std::string& image, std::size_t offset, std::size_t end, bool after_prompt = true) {
    return std::string(after_prompt ? "\n" : "") +
           "Offset   0 1  2 3  4 5  6 7  8 9  A B  C D  E F 0 2 4 6 8 A C E \n"
           "------  ---- ---- ---- ---- ---- ---- ---- ---- ----------------\n" +
           dump_lines(image, offset, end);
}

TEST(DumpKeysE2e, KeysFromAPipeArePagedAndLookedForAsOnATerminal) {
    TempDir dir;
    const std::string image = pattern_image(0x200000);
    write_file(dir.file("flash.bin"), image);
    const std::string head = "Flash image file: flash.bin\nFlash image size: 200000h bytes\n"
                             "Check 600 bytes: flash.bin data at offset 10000h:\n";
    const std::string p0 = page(image, 0x10000, 0x10100);
    const std::string p1 = page(image, 0x10100, 0x10200);
    const std::string p2 = page(image, 0x10200, 0x10258);
    const struct {
        const char* name;
        std::string keys;
        std::string pages;  // the text after the head
    } cases[] = {
        {"ESC after A aborts after the next page", "A\x1b", p0 + PROMPT + p1 + ABORTED},
        {"other keys after A are dropped", "Axy", p0 + PROMPT + p1 + page(image, 0x10200, 0x10258, false)},
        {"ESC at a prompt quits quietly", "\x1b", p0 + PROMPT},
        {"a key after ESC at a prompt is not read", "\x1b" "A", p0 + PROMPT},
        {"E, B and H page, Q quits", "EbHq", p0 + PROMPT + p2 + PROMPT + p1 + PROMPT + p0 + PROMPT},
        {"the end of input acts as Enter", "", p0 + PROMPT + p1 + PROMPT + p2 + PROMPT + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.input = c.keys;
        options.directory = dir.path();
        const RunResult r = run_binary(PROGRAM, {SERVICE_WORD, "-i", "d", "part", "-o=10000", "-l=600"}, options);
        EXPECT_EQ(visible(r.out), visible(head + c.pages));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_code, 0);
    }
    EXPECT_TRUE(read_file(dir.file("flash.bin")) == image) << "a dump leaves the image as it was";
}

}  // namespace
}  // namespace vortane::testing
