#pragma once
// The XML firmware header of BIOS files: reading, checking and writing it, and the data
// checksum its Chk attribute carries.

#include <cstddef>
#include <cstdint>

#include "base/status.h"

namespace vortane {

class File;

inline constexpr std::size_t XML_HEADER_CAPACITY = 1024;

// The XML firmware header in front of a BIOS file's data: the line and its zero byte, as the
// open of a firmware file read it, or as the check of the flash's BIOS made it for a save.
struct HeaderText {
    char text[XML_HEADER_CAPACITY] = {};
    std::uint32_t length = 0;  // the bytes in front of the data (the line and its zero byte); 0: none
};

struct FirmwareHeaderValues {
    std::uint32_t len = 0;
    std::uint16_t chk = 0;
    std::uint16_t ver = 0;
};

// Reads the header text and its zero byte into buffer; fails with 5.
Status read_header_text(File& file, char* buffer, std::size_t capacity);

// The header's Len, Chk and Ver; fails with 6 or 11. expected_device 0, expected_function 0,
// expected_variant -1 and an empty expected_usage are not compared.
Result<FirmwareHeaderValues> parse_firmware_header(const char* header_text, std::uint32_t file_size,
                                                   std::uint32_t expected_device, char expected_function,
                                                   std::int32_t expected_variant, const char* expected_usage);

// Fails with 5 or 6; the file stands at the first data byte.
Status check_xml_data_checksum_file(File& file, std::uint32_t len, std::uint16_t chk);
// Fails with 6; data holds at least len bytes.
Status check_xml_data_checksum_buffer(const std::uint8_t* data, std::uint32_t len, std::uint16_t chk);

// Writes the header line into target (capacity bytes, the XML header text buffer); returns its
// length.
std::size_t format_firmware_header(char* target, std::size_t capacity, std::uint16_t device_id, char function,
                                   std::uint16_t variant, const char* usage, std::uint16_t version,
                                   std::uint32_t length, std::uint16_t checksum, const char* material,
                                   const char* date);

// Index just after the attribute's name, or -1 when the attribute counts as missing.
[[nodiscard]] int read_number_attribute(const char* text, std::uint16_t n, const char* name, std::uint32_t& slot);
[[nodiscard]] int read_text_attribute(const char* text, std::uint16_t n, const char* name, char* slot,
                                      std::size_t maximum);

// "%u.%u" as major * 100 + minor (mod 65536); 0 when not both numbers were read.
[[nodiscard]] std::uint16_t parse_version_text(const char* text);

}  // namespace vortane
