// Placeholder until this module is built.
#include "firmware/firmware_header.h"

#include <cstdlib>

namespace vortane {

int read_header_text(File&, char*, std::size_t) { std::abort(); }
int parse_firmware_header(const char*, std::uint32_t, std::uint32_t, char, std::int32_t, const char*, FirmwareHeaderValues&) { std::abort(); }
int check_xml_data_checksum_file(File&, std::uint32_t, std::uint16_t) { std::abort(); }
int check_xml_data_checksum_buffer(const std::uint8_t*, std::uint32_t, std::uint16_t) { std::abort(); }
std::size_t format_firmware_header(char*, std::size_t, std::uint16_t, char, std::uint16_t, const char*, std::uint16_t, std::uint32_t, std::uint16_t, const char*, const char*) { std::abort(); }
int read_number_attribute(const char*, std::uint16_t, const char*, std::uint32_t&) { std::abort(); }
int read_text_attribute(const char*, std::uint16_t, const char*, char*, std::size_t) { std::abort(); }
std::uint16_t parse_version_text(const char*) { std::abort(); }

}  // namespace vortane
