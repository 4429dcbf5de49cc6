/*
 * Builds firmware images in memory, byte by byte, from small records of fields. A builder refuses
 * sizes that can't hold its headers, lays down patterned filler, writes signatures and fields over
 * it, and computes checksums last, since they cover the bytes written before. The checksum fixers
 * read the length back from the image itself, so they also work on an image changed after it was
 * built. Finished parts can then be wrapped behind a text header or placed in an erased flash
 * image. Broken preconditions checked here throw std::invalid_argument.
 */
#include "sample_firmware.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "base/maker_signature.h"

namespace vortane::sample {

namespace {

constexpr std::uint8_t ERASED = 0xFF;

// A fixed, non-repeating-looking filler. It never holds '$' (so no stray "$PAD", "$XPR",
// "$SPL", "$QX0") nor 'H'/'h' (so the maker signature is found only where it was put).
std::uint8_t filler(std::size_t i, std::uint8_t seed) {
    // A step of 37 alone would repeat every 256 bytes; the shifted terms change the pattern from
    // one 256-byte page, and one 64 KB block, to the next.
    auto value = static_cast<std::uint8_t>(i * 37U + (i >> 8) * 11U + (i >> 16) * 3U + seed);
    // Flipping the top bit can't produce another excluded value: they become 0xA4, 0xC8 and 0xE8.
    // With seed 0x3C, byte 200 comes to 7460, or 0x24 modulo 256 ('$'), and is stored as 0xA4.
    if (value == '$' || value == 'H' || value == 'h') value ^= 0x80;
    return value;
}

void fill(Bytes& data, std::size_t from, std::uint8_t seed) {
    for (std::size_t i = from; i < data.size(); ++i) data[i] = filler(i, seed);
}

// Indexing is unchecked, so the four bytes from offset must exist. Each byte is widened before its
// shift, which keeps a high top byte out of a signed int's sign bit.
std::uint32_t get_le32(const Bytes& data, std::size_t offset) {
    return static_cast<std::uint32_t>(data[offset]) | static_cast<std::uint32_t>(data[offset + 1]) << 8 |
           static_cast<std::uint32_t>(data[offset + 2]) << 16 | static_cast<std::uint32_t>(data[offset + 3]) << 24;
}

void require(bool condition, const char* what) {
    if (!condition) throw std::invalid_argument(what);
}

// Sets data[fix] so that data[from .. from + count) sums to 0 modulo 256.
void fix_sum8(Bytes& data, std::size_t from, std::size_t count, std::size_t fix) {
    // Cleared first so that the old value doesn't enter the sum. fix has to lie inside the summed
    // range, or the range won't come to 0.
    data[fix] = 0;
    std::uint8_t sum = 0;
    for (std::size_t i = from; i < from + count; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
    // A sum of 0x34 gives 0xCC; a sum of 0 gives 0x100, which the cast turns into 0.
    data[fix] = static_cast<std::uint8_t>(0x100 - sum);
}

}  // namespace

// ---- BIOS ----------------------------------------------------------------------------------

Bytes make_bios(const BiosSpec& fields) {
    Bytes bios(BIOS_SIZE);
    fill(bios, 0, 0x3C);
    put_text(bios, 0, "$PAD");
    put_text(bios, BIOS_CORE_OFFSET, "$XPR");
    const std::size_t after = fields.signature_offset + MAKER_SIGNATURE_LENGTH;
    // One byte for the ID letter, one for the zero after the version. Text reaching past this
    // limit would be overwritten by the reset tail written below.
    require(after + 1 + fields.version.size() + 1 <= BIOS_RESET_TAIL_OFFSET, "signature too close to the end");
    put_text(bios, fields.signature_offset, MAKER_SIGNATURE);
    bios[after] = static_cast<std::uint8_t>(fields.id_letter);
    put_text(bios, after + 1, fields.version);
    bios[after + 1 + fields.version.size()] = 0;
    // The reset vector tail: far jump to F000:E05B, the date, the model byte.
    const std::uint8_t jump[] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
    std::copy(std::begin(jump), std::end(jump), bios.begin() + BIOS_RESET_TAIL_OFFSET);
    // Jump (5 bytes), date (8) and the last three bytes fill the 16-byte tail exactly; a shorter
    // date would leave filler showing in it.
    require(fields.date.size() == 8, "BIOS date must have eight characters");
    put_text(bios, BIOS_DATE_OFFSET, fields.date);
    bios[BIOS_SIZE - 3] = 0x00;
    bios[BIOS_SIZE - 2] = 0xFC;
    bios[BIOS_SIZE - 1] = 0x00;
    return bios;
}

// ---- Firmware header -----------------------------------------------------------------------

std::uint16_t data_checksum(const Bytes& data, std::size_t length) {
    std::uint16_t sum = 0;
    const std::size_t n = std::min(length, data.size());
    for (std::size_t i = 0; i < n; ++i) sum = static_cast<std::uint16_t>(sum + data[i]);
    // The sum wraps at 16 bits: 0x1234 gives 0xEDCC, and 0 stays 0 through the cast.
    return static_cast<std::uint16_t>(0x10000 - sum);
}

std::uint16_t data_checksum(const Bytes& data) { return data_checksum(data, data.size()); }

std::string make_header_line(const HeaderSpec& fields, const Bytes& data) {
    const std::uint32_t length = fields.length.value_or(static_cast<std::uint32_t>(data.size()));
    // Computed over the stated length, so overriding only the length to a smaller value still
    // gives a matching checksum. Explicit values are written as given, unchecked.
    const std::uint16_t checksum = fields.checksum.value_or(data_checksum(data, length));
    char line[2048];
    const int size = std::snprintf(
        line, sizeof line,
        "<Firmware Dev=\"%04u\" Fct=\"%c\" Var=\"%u\" Use=\"%s\" Ver=\"%u\" Len=\"%lu\" Chk=\"0x%04x\" "
        "Mat=\"%.18s\" Date=\"%s\" Rem=\"%s\"/>",
        unsigned{fields.device_id}, fields.function, unsigned{fields.variant}, fields.usage.c_str(), unsigned{fields.version},
        static_cast<unsigned long>(length), unsigned{checksum}, fields.material.c_str(), fields.date.c_str(),
        fields.remark.c_str());
    // snprintf returns the length the whole line needs, so a result of 2048 or more means it was
    // cut. The material alone is shortened silently, to 18 characters.
    require(size > 0 && static_cast<std::size_t>(size) < sizeof line, "header line too long");
    return std::string(line, static_cast<std::size_t>(size));
}

// The data begin at header_line.size() + 1. The line isn't checked against them, so a deliberately
// mismatched header can be used.
Bytes make_firmware_file(const std::string& header_line, const Bytes& data) {
    Bytes file(header_line.begin(), header_line.end());
    file.push_back(0);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

Bytes make_bios_file(const Bytes& bios, const HeaderSpec& fields) {
    return make_firmware_file(make_header_line(fields, bios), bios);
}

// ---- Boot logo -----------------------------------------------------------------------------

Bytes make_logo(const LogoSpec& fields) {
    require(fields.total_size >= LOGO_HEADER_SIZE, "a logo holds at least its 64-byte header");
    require(fields.name.size() <= 32, "logo name has at most 32 bytes");
    // Header bytes not set below stay 0, which also ends a name shorter than 32 bytes; a name of
    // 32 fills the header to its end without a terminator.
    Bytes logo(fields.total_size, 0);
    fill(logo, LOGO_HEADER_SIZE, 0x71);
    put_text(logo, 0, "$SPL");
    put_le16(logo, 4, fields.resolution);
    put_le32(logo, 6, static_cast<std::uint32_t>(fields.length.value_or(static_cast<std::int32_t>(fields.total_size))));
    logo[10] = fields.header_version;
    logo[12] = fields.platform;
    put_text(logo, 32, fields.name);
    // Comes after every field, as the sum covers them. A length field of 11 or less makes this
    // throw, so such a logo needs fix_checksum off.
    if (fields.fix_checksum) fix_logo_checksum(logo);
    return logo;
}

void fix_logo_checksum(Bytes& logo) {
    const auto length = static_cast<std::int32_t>(get_le32(logo, 6));
    // A negative length counts as 0 and is then refused; 0x5000 in a logo of 0x4000 bytes sums
    // just the 0x4000 held.
    const std::size_t count = length <= 0 ? 0 : std::min(static_cast<std::size_t>(length), logo.size());
    require(count > LOGO_CHECKSUM_FIX_OFFSET, "logo length too short to fix its checksum");
    fix_sum8(logo, 0, count, LOGO_CHECKSUM_FIX_OFFSET);
}

// ---- Quorix image --------------------------------------------------------------------------

Bytes make_qx(const QxSpec& fields) {
    require(fields.code16.size >= QX_SECTION_HEADER_SIZE, "16 bit section too small");
    require(fields.code32.size >= 32, "32 bit section too small");
    const std::size_t s0 = fields.code16.size;
    const std::size_t s1 = fields.code32.size;
    // The defaults give 0x8000 + 0x18000 + 0x100 = 0x20100 bytes; the trailing ones keep their
    // filler and belong to no section's sum.
    Bytes image(s0 + s1 + fields.trailing);
    fill(image, 0, 0x19);
    const QxSectionSpec* sections[] = {&fields.code16, &fields.code32};
    const char* signatures[] = {"$QX0", "$QX1"};
    std::size_t at = 0;
    for (int k = 0; k < 2; ++k) {
        put_text(image, at, signatures[k]);
        put_le32(image, at + 4, sections[k]->size);
        image[at + 9] = sections[k]->version;
        // Needs the size field already written, because the fixer reads it from the image. With
        // fixing off, the checksum byte keeps its filler.
        if (fields.fix_checksums) fix_qx_section_checksum(image, at);
        at += sections[k]->size;
    }
    return image;
}

void fix_qx_section_checksum(Bytes& image, std::size_t section_offset) {
    const std::uint32_t size = get_le32(image, section_offset + 4);
    // The section's header must lie within the image, or this subtraction wraps. A size field of
    // 0xFFFFFFFF is cut to the bytes left.
    const std::size_t count = std::min<std::size_t>(size, image.size() - section_offset);
    require(count > QX_CHECKSUM_FIX_OFFSET, "section too short to fix its checksum");
    fix_sum8(image, section_offset, count, section_offset + QX_CHECKSUM_FIX_OFFSET);
}

// ---- Flash image ---------------------------------------------------------------------------

std::size_t bios_offset(std::size_t flash_size) { return flash_size - BIOS_SIZE; }

std::size_t logo_offset(std::size_t flash_size) {
    // In flashes of 2 MB, 1 MB and 512 KB the logo region (0x30000) ends where the BIOS begins:
    // 0x190000 + 0x30000 = 0x200000 - 0x40000.
    return flash_size == 0x200000 ? 0x190000 : flash_size == 0x100000 ? 0x90000 : 0x10000;
}

Bytes make_flash_image(const FlashSpec& fields) {
    Bytes image(fields.flash_size, ERASED);
    auto place = [&image](const std::optional<Bytes>& part, std::size_t offset) {
        // For a flash smaller than the BIOS, bios_offset wraps to a huge value, and the part is
        // skipped here.
        if (!part || offset >= image.size()) return;
        const std::size_t count = std::min(part->size(), image.size() - offset);
        std::copy_n(part->begin(), count, image.begin() + static_cast<std::ptrdiff_t>(offset));
    };
    // Later parts overwrite earlier ones where they overlap, so the BIOS wins over the logo, and
    // the logo over the Quorix image.
    place(fields.qx, QX_OFFSET);
    place(fields.logo, logo_offset(fields.flash_size));
    place(fields.bios, bios_offset(fields.flash_size));
    return image;
}

// ---- Helpers -------------------------------------------------------------------------------

void put_le16(Bytes& data, std::size_t offset, std::uint16_t value) {
    // at() throws std::out_of_range past the end; the put helpers never grow the data.
    data.at(offset) = static_cast<std::uint8_t>(value);
    data.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put_le32(Bytes& data, std::size_t offset, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) data.at(offset + static_cast<std::size_t>(k)) = static_cast<std::uint8_t>(value >> (8 * k));
}

void put_text(Bytes& data, std::size_t offset, const std::string& text) {
    // Exactly the text's bytes are replaced; what follows them keeps its old content.
    require(offset + text.size() <= data.size(), "text does not fit");
    std::memcpy(data.data() + offset, text.data(), text.size());
}

std::string to_string(const Bytes& data) { return std::string(data.begin(), data.end()); }

Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace vortane::sample
