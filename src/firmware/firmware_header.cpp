/*
 * Reads, checks and writes the one-tag XML header in front of firmware data, and checks the data
 * against the checksum in it. The header text is read first, which leaves the file at the first
 * data byte; parsing then tests the identity attributes against what the run expects and returns
 * length, checksum and version. Those values feed one of the two checksum routines, for a file or
 * for memory. Attributes are looked up by name from the start of the text, so their order in the
 * tag does not matter.
 */
#include "firmware/firmware_header.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/exit_codes.h"
#include "base/file.h"
#include "base/chunk.h"
#include "firmware/text_search.h"

namespace vortane {

namespace {

// Counts characters without the zero byte, so a receiving array needs one element more.
constexpr std::size_t TEXT_SLOT_MAXIMUM = 20;
constexpr std::uint32_t VARIANT_MAXIMUM = 999;
constexpr std::uint32_t UPPER_16_BITS = 0xFFFF0000U;
constexpr std::size_t DATE_LENGTH = 10;  // DD.MM.YYYY
constexpr std::uint32_t PROGRESS_STEP = 1024;

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// The -1 for a character that is no hex digit also ends the digit loop in read_number_attribute.
int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Index of the first value character after name="; -1 when the name is not found or the first
// occurrence is not followed by the equals sign and the opening quote.
int value_start(const char* text, std::uint16_t n, const char* name) {
    const int a = find_text_nocase(text, n, name);
    if (a < 0 || a > n) return -1;
    // text[n] is the zero byte, so neither test reads past it.
    if (text[a] != '=' || text[a + 1] != '"') return -1;
    // This is the index of the equals sign, so callers add 2 to reach the value: in Dev="0310" at
    // the start of the text, a is 3 and the value begins at 5.
    return a;
}

// Tests the shape alone, digits with dots at indexes 2 and 5; 99.99.9999 passes. The length test
// comes first and keeps the loop inside the string.
bool is_date_text(const char* date) {
    if (std::strlen(date) != DATE_LENGTH) return false;
    for (std::size_t i = 0; i < DATE_LENGTH; ++i) {
        const bool separator = i == 2 || i == 5;
        if (separator ? date[i] != '.' : !is_decimal_digit(date[i])) return false;
    }
    return true;
}

// For a header or data that is malformed; a well-formed header for other firmware goes through
// mismatch and gets a different exit code.
Status invalid(const char* message) {
    report_error(0, "%s", message);
    return EXIT_FILE_DATA;
}

Status mismatch(const char* message) {
    report_error(0, "%s", message);
    return EXIT_FILE_TYPE;
}

}  // namespace

// Reads byte by byte so that the file stops right behind the zero byte, where the data begins. The
// capacity must be at least 1. With a capacity of 8, a text of 6 characters plus its zero byte is
// accepted, and one of 7 is refused.
Status read_header_text(File& file, char* buffer, std::size_t capacity) {
    std::size_t stored = 0;
    for (;;) {
        char byte = 0;
        // The end of the file before a zero byte also lands here, and the buffer is then left
        // without a terminator.
        if (file.read(&byte, 1) != 1) {
            report_error(errno, "can't read file\n");
            return EXIT_FILE_IO;
        }
        buffer[stored++] = byte;
        // A full buffer is refused even when its last byte is the zero byte.
        if (stored == capacity) {
            buffer[capacity - 1] = '\0';
            report_error(0, "can't read XML header\n");
            return EXIT_FILE_IO;
        }
        if (byte == '\0') return EXIT_OK;
    }
}

// Returns the index of the equals sign, or -1 when the attribute is missing or its value does not
// run as digits up to the closing quote. The slot is overwritten once the name is found, even if
// the value then fails.
int read_number_attribute(const char* text, std::uint16_t n, const char* name, std::uint32_t& slot) {
    const int a = value_start(text, n, name);
    if (a < 0) return -1;
    slot = 0;
    int i = a + 2;
    // Only a lower-case x introduces a hexadecimal value.
    if (text[i] == '0' && text[i + 1] == 'x') {
        i += 2;
        while (i < n && hex_digit_value(text[i]) >= 0) {
            slot = slot * 16U + static_cast<std::uint32_t>(hex_digit_value(text[i]));
            ++i;
        }
    } else {
        while (i < n && is_decimal_digit(text[i])) {
            slot = slot * 10U + static_cast<std::uint32_t>(text[i] - '0');
            ++i;
        }
    }
    if (i > n || text[i] != '"') return -1;
    return a;
}

// The slot must hold maximum + 1 characters. It is written even when the call fails, so its
// content counts only after a result of 0 or more.
int read_text_attribute(const char* text, std::uint16_t n, const char* name, char* slot, std::size_t maximum) {
    const int a = value_start(text, n, name);
    if (a < 0) return -1;
    int i = a + 2;
    std::size_t copied = 0;
    while (i < n && text[i] != '"' && copied < maximum) slot[copied++] = text[i++];
    slot[copied] = '\0';
    // A value longer than the maximum stops the copy before the closing quote and is refused here
    // rather than cut short. An empty value is refused too.
    if (i > n || text[i] != '"' || copied == 0) return -1;
    return a;
}

// Gives major * 100 + minor, so "1.07" becomes 107, and so does "1.7". Text without two numbers
// around a dot gives 0.
std::uint16_t parse_version_text(const char* text) {
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(text, "%u.%u", &major, &minor) != 2) return 0;
    return static_cast<std::uint16_t>(major * 100U + minor);
}

namespace {

// The attributes that say which firmware the file holds (Dev, Fct, Var, Use), against what the
// run expects (0, -1 or empty: anything).
Status check_header_identity(const char* header_text, std::uint16_t n, std::uint32_t expected_device,
                             char expected_function, std::int32_t expected_variant, const char* expected_usage) {
    std::uint32_t number = 0;
    char text[TEXT_SLOT_MAXIMUM + 1] = {};

    // Each identity attribute must be present even when the run accepts any value for it.
    if (read_number_attribute(header_text, n, "Dev", number) < 0) {
        return invalid("invalid XML header - 'Dev' attribute missing or empty\n");
    }
    if (expected_device != 0 && number != expected_device) return mismatch("device ID does not match\n");

    if (read_text_attribute(header_text, n, "Fct", text, TEXT_SLOT_MAXIMUM) < 0) {
        return invalid("invalid XML header - 'Fct' attribute missing or empty\n");
    }
    // The text has at least one character here, since an empty value was refused above, so index 1
    // is either the terminator or a second character.
    if (text[1] != '\0') return invalid("invalid XML header - 'Fct' attribute too long\n");
    if (expected_function != 0 && text[0] != expected_function) return mismatch("function does not match\n");

    if (read_number_attribute(header_text, n, "Var", number) < 0) {
        return invalid("invalid XML header - 'Var' attribute missing or empty\n");
    }
    if (number > VARIANT_MAXIMUM) return invalid("invalid XML header - 'Var' > 999\n");
    // The wildcard is -1 rather than 0, because 0 is a variant that can be asked for.
    if (expected_variant != -1 && number != static_cast<std::uint16_t>(expected_variant)) {
        return mismatch("variant does not match\n");
    }

    if (read_text_attribute(header_text, n, "Use", text, TEXT_SLOT_MAXIMUM) < 0) {
        return invalid("invalid XML header - 'Use' attribute missing or empty\n");
    }
    if (expected_usage[0] != '\0' && std::strcmp(text, expected_usage) != 0) return mismatch("usage does not match\n");
    return EXIT_OK;
}

// The attributes that describe the data (Ver, Mat, Date, Len, Chk), into values.
Result<FirmwareHeaderValues> read_header_data_attributes(const char* header_text, std::uint16_t n,
                                                         std::uint32_t file_size) {
    std::uint32_t number = 0;
    char text[TEXT_SLOT_MAXIMUM + 1] = {};

    if (read_number_attribute(header_text, n, "Ver", number) < 0) {
        return invalid("invalid XML header - 'Ver' attribute missing\n");
    }
    // Tested before the cast, which would turn 65536 into 0.
    if ((number & UPPER_16_BITS) != 0) return invalid("invalid XML header - 'Ver' > 65535\n");
    const auto version = static_cast<std::uint16_t>(number);

    // Mat has to be present, but its value is not kept; the same array is reused for Date.
    if (read_text_attribute(header_text, n, "Mat", text, TEXT_SLOT_MAXIMUM) < 0) {
        return invalid("invalid XML header - 'Mat' attribute missing or empty\n");
    }

    // A Date that does not read as a text value is not checked at all.
    if (read_text_attribute(header_text, n, "Date", text, TEXT_SLOT_MAXIMUM) >= 0 && !is_date_text(text)) {
        return invalid("invalid XML header - wrong 'Date' format\n");
    }

    if (read_number_attribute(header_text, n, "Len", number) < 0) {
        return invalid("invalid XML header - 'Len' attribute missing\n");
    }
    // Counted in 64 bits: a Len near 2^32 must not wrap round to a small total and pass.
    if (std::uint64_t{n} + 1 + number > file_size) return invalid("data length mismatch with file size\n");
    // Saved now because number is about to be overwritten with the checksum.
    const std::uint32_t length = number;

    if (read_number_attribute(header_text, n, "Chk", number) < 0) {
        return invalid("invalid XML header - 'Chk' attribute missing\n");
    }
    if ((number & UPPER_16_BITS) != 0) return invalid("invalid XML header - 'Chk' > 0xffff\n");

    return FirmwareHeaderValues{.len = length, .chk = static_cast<std::uint16_t>(number), .ver = version};
}

}  // namespace

// The file size counts the header, its zero byte and the data together, as the test of Len needs
// it.
Result<FirmwareHeaderValues> parse_firmware_header(const char* header_text, std::uint32_t file_size,
                                                   std::uint32_t expected_device, char expected_function,
                                                   std::int32_t expected_variant, const char* expected_usage) {
    const auto n = static_cast<std::uint16_t>(std::strlen(header_text));
    // The search gives the index behind the match, so 9, the length of the tag name, means that
    // the text starts with it. A single leading space would give 10 and be refused.
    if (find_text_nocase(header_text, n, "<Firmware") != 9) return invalid("no XML header found\n");
    if (find_text_nocase(header_text, n, "/>") < 0) return invalid("invalid XML header - '/>' missing\n");
    return check_header_identity(header_text, n, expected_device, expected_function, expected_variant, expected_usage)
        .then([&] { return read_header_data_attributes(header_text, n, file_size); });
}

// The file must stand at the first data byte. The sum starts from chk and wraps at 16 bits, so
// valid data brings it to 0: bytes adding up to 0x1234 need a chk of 0xEDCC, as the two make
// 0x10000.
Status check_xml_data_checksum_file(File& file, std::uint32_t len, std::uint16_t chk) {
    std::uint16_t sum = chk;
    std::uint32_t done = 0;
    Chunk bytes;
    for (;;) {
        // Placed ahead of the exit test so that both 0 and the full length are shown.
        print_progress(static_cast<std::int32_t>(done), static_cast<std::int32_t>(len));
        if (done >= len) break;
        const std::size_t chunk = std::min<std::uint32_t>(CHUNK_SIZE, len - done);
        if (file.read(bytes.data(), chunk) != chunk) {
            report_error(errno, "can't read file\n");
            return EXIT_FILE_IO;
        }
        for (std::size_t i = 0; i < chunk; ++i) sum = static_cast<std::uint16_t>(sum + bytes[i]);
        done += static_cast<std::uint32_t>(chunk);
    }
    if (sum != 0) return invalid("XML data has invalid checksum\n");
    return EXIT_OK;
}

// Same sum as for a file, over data already in memory, which must hold at least len bytes. An
// empty range passes only with a chk of 0.
Status check_xml_data_checksum_buffer(const std::uint8_t* data, std::uint32_t len, std::uint16_t chk) {
    std::uint16_t sum = chk;
    print_progress(0, static_cast<std::int32_t>(len));
    for (std::uint32_t i = 0; i < len;) {
        sum = static_cast<std::uint16_t>(sum + data[i]);
        ++i;
        // The index was already advanced, so it is the count of bytes done: 2500 bytes report at
        // 0, 1024 and 2048.
        if (i % PROGRESS_STEP == 0) print_progress(static_cast<std::int32_t>(i), static_cast<std::int32_t>(len));
    }
    if (sum != 0) return invalid("XML data has invalid checksum\n");
    return EXIT_OK;
}

// Writes the attributes in the forms the readers above accept, such as the lower-case 0x of Chk.
// Returns the length stored, without the zero byte.
std::size_t format_firmware_header(char* target, std::size_t capacity, std::uint16_t device_id, char function,
                                   std::uint16_t variant, const char* usage, std::uint16_t version,
                                   std::uint32_t length, std::uint16_t checksum, const char* material,
                                   const char* date) {
    const int written = std::snprintf(
        target, capacity,
        "<Firmware Dev=\"%04u\" Fct=\"%c\" Var=\"%u\" Use=\"%s\" Ver=\"%u\" Len=\"%lu\" Chk=\"0x%04x\" "
        "Mat=\"%.18s\" Date=\"%s\" Rem=\"%s\"/>",
        unsigned{device_id}, function, unsigned{variant}, usage, unsigned{version}, static_cast<unsigned long>(length),
        unsigned{checksum}, material, date, "Created by DRAVENOX");
    // A capacity of 0 must leave here, or capacity - 1 below would wrap round to a huge value.
    if (written < 0 || capacity == 0) return 0;
    // snprintf reports the length the whole text would need, so a text that was cut returns
    // capacity - 1.
    return std::min(static_cast<std::size_t>(written), capacity - 1);
}

}  // namespace vortane
