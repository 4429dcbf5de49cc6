#include "actions/dump.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "base/console.h"
#include "base/exit_codes.h"

namespace vortane {

namespace {

constexpr std::int32_t PAGE_SIZE = 256;
constexpr int LINE_BYTES = 16;
constexpr std::size_t OFFSET_DIGITS = 6;
constexpr std::size_t LINE_WIDTH = 64;

constexpr char HEADER_DIGITS[] = "Offset   0 1  2 3  4 5  6 7  8 9  A B  C D  E F 0 2 4 6 8 A C E \n";
constexpr char HEADER_RULE[] = "------  ---- ---- ---- ---- ---- ---- ---- ---- ----------------\n";
constexpr char PROMPT[] = "Press a key to continue (B/H/E/A/Q = Back/Home/End/All/Quit; default = Next):\n";

constexpr int KEY_LINE_FEED = 10;
constexpr int KEY_ESC = 27;
constexpr int KEY_BACK = 'B';
constexpr int KEY_HOME = 'H';
constexpr int KEY_END = 'E';
constexpr int KEY_ALL = 'A';
constexpr int KEY_QUIT = 'Q';

constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr std::uint8_t FIRST_PRINTABLE = 0x20;
constexpr std::uint8_t LAST_PRINTABLE = 0x7E;

unsigned long offset_text(FlashOffset offset) { return static_cast<std::uint32_t>(offset); }

// Only the letters fold, as the DOS C library's toupper does in its default locale.
int fold_to_upper(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

// "%06lx": at least six lower-case digits, zero-padded.
char* put_offset(char* at, std::uint32_t value) {
    if (value <= 0xFFFFFFu) {
        for (int k = 5; k >= 0; --k) {
            at[k] = HEX_DIGITS[value & 0xF];
            value >>= 4;
        }
        return at + OFFSET_DIGITS;
    }
    char digits[8];
    std::size_t count = 0;
    do {
        digits[count++] = HEX_DIGITS[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (count < OFFSET_DIGITS) digits[count++] = '0';
    while (count > 0) *at++ = digits[--count];
    return at;
}

// Per byte value: its two hex digits and its character in the character column. A dump of the
// whole flash formats 131,072 lines, so each byte is one lookup instead of a few branches.
struct ByteTexts {
    char hex[256][2];
    char shown[256];
};

constexpr ByteTexts make_byte_texts() {
    ByteTexts texts{};
    for (int value = 0; value < 256; ++value) {
        texts.hex[value][0] = HEX_DIGITS[value >> 4];
        texts.hex[value][1] = HEX_DIGITS[value & 0xF];
        const bool printable = value >= FIRST_PRINTABLE && value <= LAST_PRINTABLE;
        texts.shown[value] = printable ? static_cast<char>(value) : '.';
    }
    return texts;
}

constexpr ByteTexts BYTE_TEXTS = make_byte_texts();

// A full line of 16 bytes, the same text as put_line gives, without its per-byte tests: each
// byte's two hex digits go out as one 2-byte copy.
char* put_full_line(char* at, const std::uint8_t* data, std::uint32_t base) {
    at = put_offset(at, base);
    *at++ = ' ';
    for (int k = 0; k < LINE_BYTES; k += 2) {
        at[0] = ' ';
        std::memcpy(at + 1, BYTE_TEXTS.hex[data[k]], 2);
        std::memcpy(at + 3, BYTE_TEXTS.hex[data[k + 1]], 2);
        at += 5;
    }
    *at++ = ' ';
    char shown[LINE_BYTES];
    for (int k = 0; k < LINE_BYTES; ++k) shown[k] = BYTE_TEXTS.shown[data[k]];
    std::memcpy(at, shown, sizeof shown);
    at += LINE_BYTES;
    *at++ = '\n';
    return at;
}

// One line of up to 16 bytes, written left to right: the offset, a blank, eight groups of a
// blank and two bytes, a blank, the characters. Bytes past count are blanks, so every line has
// the full width.
char* put_line(char* at, const std::uint8_t* data, std::uint32_t base, int count) {
    at = put_offset(at, base);
    *at++ = ' ';
    for (int k = 0; k < LINE_BYTES; ++k) {
        if (k % 2 == 0) *at++ = ' ';
        const char* hex = k < count ? BYTE_TEXTS.hex[data[k]] : "  ";
        at[0] = hex[0];
        at[1] = hex[1];
        at += 2;
    }
    *at++ = ' ';
    for (int k = 0; k < LINE_BYTES; ++k) *at++ = k < count ? BYTE_TEXTS.shown[data[k]] : ' ';
    *at++ = '\n';
    return at;
}

}  // namespace

void print_hex_lines(const std::uint8_t* data, FlashOffset base, std::int16_t count) {
    // A page goes to the console in one piece: two header lines and sixteen data lines at most.
    char text[2 * sizeof HEADER_DIGITS + (PAGE_SIZE / LINE_BYTES) * (LINE_WIDTH + 1) + 8];
    // The header lines stand above every 256 bytes, that is at the start of every page.
    for (int start = 0; start < count; start += PAGE_SIZE) {
        char* at = std::copy(HEADER_DIGITS, HEADER_DIGITS + sizeof HEADER_DIGITS - 1, text);
        at = std::copy(HEADER_RULE, HEADER_RULE + sizeof HEADER_RULE - 1, at);
        const int end = std::min<int>(count, start + PAGE_SIZE);
        for (int i = start; i < end; i += LINE_BYTES) {
            const std::uint32_t line_base = static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(i);
            if (count - i >= LINE_BYTES) {
                at = put_full_line(at, data + i, line_base);
            } else {
                at = put_line(at, data + i, line_base, std::min(LINE_BYTES, count - i));
            }
        }
        out_text(std::string_view(text, static_cast<std::size_t>(at - text)));
    }
}

Status dump_flash(FlashBackend& flash, FlashRange range) {
    FlashOffset offset = range.start;
    std::int32_t length = range.length;
    out("%s data at offset %lxh:\n\n", flash.device_word().c_str(), offset_text(offset));
    std::int32_t position = 0;
    // With the output where no one reads the prompts, the dump runs as after the key A, and
    // it looks for no keys at all, so the terminal stays in the mode it is in.
    const bool unseen = prompts_unseen();
    bool paging = !unseen;
    std::uint8_t page[PAGE_SIZE];
    while (position < length) {
        const std::int32_t page_length = std::min(length - position, PAGE_SIZE);
        if (!flash.read(offset + position, page, static_cast<std::uint16_t>(page_length))) {
            report_error(errno, "can't read %s offset %lxh\n", flash.device_word().c_str(), offset_text(offset + position));
            return EXIT_FLASH_IO;
        }
        print_hex_lines(page, offset + position, static_cast<std::int16_t>(page_length));
        position += page_length;

        if (length > PAGE_SIZE && paging) {
            out_text(PROMPT);
            // read_key writes the page and the prompt out before it waits.
            const int key = fold_to_upper(read_key());
            if (key == KEY_QUIT || key == KEY_ESC) return EXIT_OK;
            if (key == KEY_BACK) {
                position -= page_length;
                if (position >= PAGE_SIZE) position -= PAGE_SIZE;
            } else if (key == KEY_HOME) {
                position = 0;
            } else if (key == KEY_END) {
                while (position + PAGE_SIZE < length) position += PAGE_SIZE;
            } else if (key == KEY_ALL) {
                paging = false;
            }
            if (key != KEY_LINE_FEED) out_text("\n");
        } else if (!unseen && key_waiting()) {
            // Not paging: a key pressed meanwhile is looked at; only ESC means anything.
            if (read_key() == KEY_ESC) {
                out_text("Aborted with ESC!\n");
                return EXIT_OK;
            }
        }
    }
    return EXIT_OK;
}

}  // namespace vortane
