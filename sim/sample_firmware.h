#pragma once
// Sample firmware contents for the tests and the sample generator: valid BIOS images, firmware
// headers and BIOS files, boot logos, Quorix images and whole flash images. Every builder takes
// a record of its fields with valid defaults, so that a caller can change exactly one of them,
// or build a valid image and damage one byte afterwards (the put_* helpers and the fix_*
// helpers that make a damaged image's checksums add up again). With -Wextra a designated
// initializer must name every field, so set single fields by assignment:
//     LogoSpec fields;  fields.header_version = 0;  Bytes logo = make_logo(fields);

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vortane::sample {

using Bytes = std::vector<std::uint8_t>;

// ---- XpressROM BIOS -----------------------------------------------------------------------

inline constexpr std::size_t BIOS_SIZE = 0x40000;
inline constexpr std::size_t BIOS_CORE_OFFSET = 0x30000;  // "$XPR"
inline constexpr std::size_t BIOS_CORE_SIZE = 0x10000;
inline constexpr std::size_t BIOS_DATE_OFFSET = 0x3FFF5;  // MM/DD/YY
inline constexpr std::size_t BIOS_RESET_TAIL_OFFSET = 0x3FFF0;

struct BiosSpec {
    char id_letter = 'D';
    std::string version = "1.07";  // written with its zero byte after the ID letter
    std::string date = "12/31/07";  // MM/DD/YY, eight characters
    // Offset of the maker signature within the image; the default lies inside the core.
    std::size_t signature_offset = 0x3E000;
};

// A 256 KB BIOS: "$PAD" at 0, "$XPR" at 0x30000, the maker signature, ID letter and version
// text, the reset vector with the date at 0x3FFF5. The other bytes hold a fixed pattern
// without '$' and without the signature's first letter.
Bytes make_bios(const BiosSpec& fields = {});

// ---- Firmware header and BIOS firmware file ------------------------------------------------

struct HeaderSpec {
    std::uint16_t device_id = 20;
    char function = '#';
    std::uint16_t variant = 0;
    std::string usage = "bio";
    std::uint16_t version = 107;
    std::optional<std::uint32_t> length;   // default: the data size
    std::optional<std::uint16_t> checksum; // default: the checksum of the first length bytes
    std::string material = "TK310/410 BIOS";
    std::string date = "31.12.2007";
    std::string remark = "Created by DRAVENOX";
};

// The 16-bit value that makes the first length bytes of data sum to 0 (length is clamped to
// the data held).
std::uint16_t data_checksum(const Bytes& data, std::size_t length);
std::uint16_t data_checksum(const Bytes& data);

// The header line, in the program's own header format, without its zero byte.
std::string make_header_line(const HeaderSpec& fields, const Bytes& data);
// header line + zero byte + data.
Bytes make_firmware_file(const std::string& header_line, const Bytes& data);
// A BIOS firmware file: make_header_line(fields, bios) + zero byte + bios.
Bytes make_bios_file(const Bytes& bios, const HeaderSpec& fields = {});

// ---- Boot logo -----------------------------------------------------------------------------

inline constexpr std::size_t LOGO_HEADER_SIZE = 64;
inline constexpr std::size_t LOGO_REGION_SIZE = 0x30000;
// Reserved header byte that the builder uses to make the checksum add up.
inline constexpr std::size_t LOGO_CHECKSUM_FIX_OFFSET = 11;

struct LogoSpec {
    std::uint16_t resolution = 0x101;          // 640x480
    std::optional<std::int32_t> length;        // default: total_size
    std::uint8_t header_version = 1;
    std::uint8_t platform = 3;                 // 3 TK310/410, 4 TKC310
    std::string name = "Sample Logo";          // at most 32 bytes; zero-terminated when shorter
    std::size_t total_size = 0x4000;           // bytes of the image, at least 64
    bool fix_checksum = true;
};

Bytes make_logo(const LogoSpec& fields = {});
// Sets the checksum byte so that the bytes 0 to length - 1 (length field, clamped to the data
// held) sum to 0 modulo 256. Needs length > LOGO_CHECKSUM_FIX_OFFSET.
void fix_logo_checksum(Bytes& logo);

// ---- Quorix image --------------------------------------------------------------------------

inline constexpr std::size_t QX_REGION_SIZE = 0x180000;
inline constexpr std::size_t QX_SECTION_HEADER_SIZE = 10;
// Reserved header byte of each section that the builder uses to make its checksum add up.
inline constexpr std::size_t QX_CHECKSUM_FIX_OFFSET = 8;

struct QxSectionSpec {
    std::uint32_t size;  // the whole section, header included; at least 10 (32 for the second)
    std::uint8_t version;
};

struct QxSpec {
    QxSectionSpec code16{0x8000, 3};
    QxSectionSpec code32{0x18000, 5};
    std::size_t trailing = 0x100;  // unchecked bytes after the sections
    bool fix_checksums = true;
};

Bytes make_qx(const QxSpec& fields = {});
// Fixes the checksum byte of the section that starts at section_offset (its size field read
// from the image, clamped to the data held).
void fix_qx_section_checksum(Bytes& image, std::size_t section_offset);

// ---- Whole flash image ---------------------------------------------------------------------

std::size_t bios_offset(std::size_t flash_size);  // flash_size - 0x40000
std::size_t logo_offset(std::size_t flash_size);  // 0x190000, 0x90000 or 0x10000
inline constexpr std::size_t QX_OFFSET = 0;

struct FlashSpec {
    std::size_t flash_size = 0x200000;
    std::optional<Bytes> bios;  // placed at bios_offset
    std::optional<Bytes> logo;  // placed at logo_offset
    std::optional<Bytes> qx;    // placed at 0
};

// 0xFF everywhere except the parts given. A part that does not fit is cut at the flash's end.
Bytes make_flash_image(const FlashSpec& fields);

// ---- Helpers for damaging images -----------------------------------------------------------

void put_le16(Bytes& data, std::size_t offset, std::uint16_t value);
void put_le32(Bytes& data, std::size_t offset, std::uint32_t value);
void put_text(Bytes& data, std::size_t offset, const std::string& text);  // no terminator
std::string to_string(const Bytes& data);
Bytes to_bytes(const std::string& text);

}  // namespace vortane::sample
