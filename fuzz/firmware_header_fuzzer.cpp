// The XML firmware header on arbitrary text: reading it from a file, checking it with and
// without expectations, the attribute readers and the version text. A header the program
// writes itself must read back with the same values.
//
// Input: 4 bytes file size (big-endian), 1 byte of choices, 11 bytes of values for the
// written header, then the header text as it would stand in a file.

#include <cstdint>
#include <cstring>
#include <string>

#include "base/file.h"
#include "firmware/firmware_header.h"
#include "firmware/text_search.h"
#include "fuzz_support.h"
#include "platform/run_platform.h"

using namespace vortane;

namespace {

constexpr const char* ATTRIBUTES[] = {"Dev", "Fct", "Var", "Use", "Ver", "Len", "Chk", "Mat", "Date", "Rem"};

void check_read_header_text(const fuzz::Bytes& raw) {
    const std::string path = fuzz::scratch_file("header.bin");
    fuzz::write_bytes(path, raw.data(), raw.size());
    std::unique_ptr<File> file = File::open(path, File::Mode::Read);
    if (!file) fuzz::property_failed("scratch file cannot be opened", path);
    char buffer[XML_HEADER_CAPACITY];
    std::memset(buffer, 0x55, sizeof buffer);
    const int result = read_header_text(*file, buffer, sizeof buffer).code();

    // The text is read when its zero byte stands among the first 1023 bytes.
    const std::size_t window = raw.size() < XML_HEADER_CAPACITY - 1 ? raw.size() : XML_HEADER_CAPACITY - 1;
    const void* zero = window > 0 ? std::memchr(raw.data(), 0, window) : nullptr;
    if ((result == 0) != (zero != nullptr)) {
        fuzz::property_failed("read_header_text result", "result " + std::to_string(result));
    }
    if (result != 0 && result != 5) fuzz::property_failed("read_header_text status", std::to_string(result));
    if (result == 0) {
        const std::size_t length = static_cast<const std::uint8_t*>(zero) - raw.data();
        if (std::memcmp(buffer, raw.data(), length + 1) != 0) fuzz::property_failed("header text not as in the file", "");
    }
}

void check_parse(const char* text, std::uint32_t file_size, bool with_expectations) {
    const Result<FirmwareHeaderValues> parsed = with_expectations ? parse_firmware_header(text, file_size, 20, '#', 0, "bio")
                                                                  : parse_firmware_header(text, file_size, 0, 0, -1, "");
    const int result = parsed.status().code();
    if (result != 0 && result != 6 && result != 11) fuzz::property_failed("parse_firmware_header status", std::to_string(result));
    if (!with_expectations && result == 11) fuzz::property_failed("type mismatch without expectations", text);
    if (result == 0) {
        // The data checks read Len bytes after the header: they must lie within the file.
        const std::uint64_t end = std::strlen(text) + 1ULL + parsed->len;
        if (end > file_size) {
            fuzz::property_failed("Len reaches beyond the file", "Len " + std::to_string(parsed->len) + ", file size " +
                                                                      std::to_string(file_size) + "\n" + text);
        }
    }
}

void check_attribute_readers(const char* text) {
    const std::size_t full = std::strlen(text);
    const auto n = static_cast<std::uint16_t>(full > 0xFFFF ? 0xFFFF : full);
    for (const char* name : ATTRIBUTES) {
        std::uint32_t number = 0;
        const int a = read_number_attribute(text, n, name, number);
        if (a < -1 || a > n) fuzz::property_failed("read_number_attribute index", name);
        char slot[21];
        const int b = read_text_attribute(text, n, name, slot, 20);
        if (b < -1 || b > n) fuzz::property_failed("read_text_attribute index", name);
        if (b >= 0 && (std::strlen(slot) == 0 || std::strlen(slot) > 20)) fuzz::property_failed("text slot length", name);
        (void)find_text_nocase(text, n, name);
    }
    (void)find_text_nocase(text, n, "<Firmware");
    (void)find_text_nocase(text, n, "/>");
    (void)parse_version_text(text);
}

void check_round_trip(fuzz::InputReader& values) {
    const auto device = static_cast<std::uint16_t>(values.bytes(2));
    const auto variant = static_cast<std::uint16_t>(values.bytes(2) % 1000);
    const auto version = static_cast<std::uint16_t>(values.bytes(2));
    const std::uint32_t length = values.bytes(3);
    const auto checksum = static_cast<std::uint16_t>(values.bytes(2));
    const bool tkc = (values.byte() & 1) != 0;
    char text[XML_HEADER_CAPACITY];
    const std::size_t size = format_firmware_header(text, sizeof text, device, '#', variant, "bio", version, length,
                                                    checksum, tkc ? "TKC310 BIOS" : "TK310/410 BIOS", "31.12.2007");
    if (size != std::strlen(text)) fuzz::property_failed("format_firmware_header length", text);
    const Result<FirmwareHeaderValues> read =
        parse_firmware_header(text, static_cast<std::uint32_t>(size + 1 + length), device, '#', variant, "bio");
    if (!read.ok() || read->len != length || read->chk != checksum || read->ver != version) {
        fuzz::property_failed("written header does not read back", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzPlatform platform;
    begin_run(platform);
    fuzz::InputReader input(data, size);
    const std::uint32_t file_size = input.bytes(4);
    const std::uint8_t choices = input.byte();
    fuzz::InputReader values(input.rest(), input.remaining() < 11 ? input.remaining() : 11);
    (void)input.take(11);
    const fuzz::Bytes raw = input.take_rest();

    check_read_header_text(raw);

    // As the header text buffer holds it: at most 1022 characters and the zero byte.
    std::string text(raw.begin(), raw.end());
    text = text.substr(0, std::strlen(text.c_str()));
    if (text.size() > XML_HEADER_CAPACITY - 2) text.resize(XML_HEADER_CAPACITY - 2);
    check_parse(text.c_str(), file_size, (choices & 1) != 0);
    check_attribute_readers(text.c_str());
    check_round_trip(values);
    end_run();
    return 0;
}
