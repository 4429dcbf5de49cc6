// The sample builder is test data for every firmware check; these tests pin its layout so that
// a fault in the builder cannot hide a fault in a check.

#include "sample_firmware.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "base/maker_signature.h"

namespace vortane::sample {
namespace {

// Adds bytes modulo 256, so a part with a correct checksum byte gives 0. For example 1, 2, 3 and
// 0xFF add up to 0x105 and give 5. The range must lie inside the data, as there is no bounds
// check.
std::uint8_t sum8(const Bytes& data, std::size_t from, std::size_t count) {
    std::uint8_t sum = 0;
    for (std::size_t i = from; i < from + count; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
    return sum;
}

// The length is tested first, so text that would run past the end gives false instead of reading
// beyond the data.
bool text_at(const Bytes& data, std::size_t offset, const std::string& text) {
    return offset + text.size() <= data.size() && std::memcmp(data.data() + offset, text.data(), text.size()) == 0;
}

TEST(SampleFirmware, BiosLayout) {
    const Bytes bios = make_bios({.id_letter = 'F', .version = "2.15", .date = "01/15/98", .signature_offset = 0x30100});
    ASSERT_EQ(bios.size(), 0x40000u);
    EXPECT_TRUE(text_at(bios, 0, "$PAD"));
    EXPECT_TRUE(text_at(bios, 0x30000, "$XPR"));
    EXPECT_TRUE(text_at(bios, 0x30100, MAKER_SIGNATURE));
    // The letter stands 41 bytes after the start of the signature, directly before the version.
    EXPECT_EQ(bios[0x30100 + 41], 'F');
    // The explicit length of 5 takes the terminating zero into the comparison as well as the four
    // characters.
    EXPECT_TRUE(text_at(bios, 0x30100 + 42, std::string("2.15\0", 5)));
    // A PC BIOS carries its date at F000:FFF5, which is 11 bytes before the end of the image:
    // 0x40000 - 11 = 0x3FFF5.
    EXPECT_TRUE(text_at(bios, 0x3FFF5, "01/15/98"));
    EXPECT_TRUE(text_at(bios, 0x3FFF0, "\xEA\x5B\xE0\x00\xF0"));
    // The signature is found only where it was put.
    const std::string text = to_string(bios);
    EXPECT_EQ(text.find(MAKER_SIGNATURE), 0x30100u);
    // The two part markers hold the only dollar signs in the image, so a search for a marker
    // cannot stop at filler bytes.
    EXPECT_EQ(text.find("$"), 0u);
    EXPECT_EQ(text.find("$", 1), 0x30000u);
    EXPECT_EQ(text.find("$", 0x30001), std::string::npos);
}

TEST(SampleFirmware, HeaderLineAndChecksum) {
    const Bytes data = {1, 2, 3, 0xFF};
    // The checksum is 0x10000 minus the byte sum: 1 + 2 + 3 + 0xFF = 0x105, which gives 0xFEFB,
    // the Chk value in the header line below.
    EXPECT_EQ(data_checksum(data), 0x10000 - (1 + 2 + 3 + 0xFF));
    // The second argument limits the sum to the first two bytes, giving 0xFFFD.
    EXPECT_EQ(data_checksum(data, 2), 0x10000 - 3);
    EXPECT_EQ(make_header_line({}, data),
              "<Firmware Dev=\"0020\" Fct=\"#\" Var=\"0\" Use=\"bio\" Ver=\"107\" Len=\"4\" Chk=\"0xfefb\" "
              "Mat=\"TK310/410 BIOS\" Date=\"31.12.2007\" Rem=\"Created by DRAVENOX\"/>");
    HeaderSpec fields;
    // The header keeps the first 18 characters, which end after "of".
    fields.material = "a material text of more than eighteen characters";
    // A checksum or length that is set replaces the one worked out from the data, so a test can
    // build a header that does not match. The checksum is padded to four hex digits and the length
    // is written in decimal.
    fields.checksum = 0xA;
    fields.length = 0x40000;
    const std::string line = make_header_line(fields, data);
    EXPECT_NE(line.find("Mat=\"a material text of\" "), std::string::npos) << line;
    EXPECT_NE(line.find("Chk=\"0x000a\" "), std::string::npos) << line;
    EXPECT_NE(line.find("Len=\"262144\" "), std::string::npos) << line;

    // One zero byte separates the header from the data.
    const Bytes file = make_firmware_file("<F/>", data);
    EXPECT_EQ(file, (Bytes{'<', 'F', '/', '>', 0, 1, 2, 3, 0xFF}));
}

TEST(SampleFirmware, LogoLayoutAndChecksum) {
    const Bytes logo = make_logo({.resolution = 0x105, .length = 0x1000, .header_version = 2, .platform = 4,
                                  .name = "Name", .total_size = 0x2000});
    ASSERT_EQ(logo.size(), 0x2000u);
    EXPECT_TRUE(text_at(logo, 0, "$SPL"));
    EXPECT_TRUE(text_at(logo, 4, "\x05\x01\x00\x10\x00\x00\x02"));
    EXPECT_EQ(logo[12], 4);
    EXPECT_TRUE(text_at(logo, 32, std::string("Name\0", 5)));
    // The sum runs over the declared length of 0x1000, not over the total size of 0x2000.
    EXPECT_EQ(sum8(logo, 0, 0x1000), 0);

    LogoSpec full_name;
    // A name of 32 characters fills its field and leaves no room for a terminating zero.
    full_name.name = std::string(32, 'N');
    Bytes damaged = make_logo(full_name);
    EXPECT_TRUE(text_at(damaged, 32, std::string(32, 'N')));
    EXPECT_EQ(sum8(damaged, 0, damaged.size()), 0);
    // Flipping the lowest bit changes the sum by one, so it cannot stay 0 until the checksum is
    // worked out again.
    damaged[100] ^= 1;
    EXPECT_NE(sum8(damaged, 0, damaged.size()), 0);
    fix_logo_checksum(damaged);
    EXPECT_EQ(sum8(damaged, 0, damaged.size()), 0);
}

TEST(SampleFirmware, QxLayoutAndChecksums) {
    // The first number of each pair is the size of that part: 0x100 + 0x300 + 5 trailing bytes
    // make 0x405. The second part starts where the first ends.
    const Bytes qx = make_qx({.code16 = {0x100, 7}, .code32 = {0x300, 255}, .trailing = 5});
    ASSERT_EQ(qx.size(), 0x405u);
    EXPECT_TRUE(text_at(qx, 0, "$QX0"));
    EXPECT_TRUE(text_at(qx, 4, std::string("\x00\x01\x00\x00", 4)));
    EXPECT_EQ(qx[9], 7);
    EXPECT_TRUE(text_at(qx, 0x100, "$QX1"));
    EXPECT_TRUE(text_at(qx, 0x104, std::string("\x00\x03\x00\x00", 4)));
    EXPECT_EQ(qx[0x109], 255);
    // Each part has its own checksum, and the trailing bytes belong to neither.
    EXPECT_EQ(sum8(qx, 0, 0x100), 0);
    EXPECT_EQ(sum8(qx, 0x100, 0x300), 0);
}

TEST(SampleFirmware, FlashImagePlacesParts) {
    struct Case {
        std::size_t flash_size;
        std::size_t logo_at;
    };
    // The BIOS fills the last 0x40000 bytes and the logo starts 0x70000 below the end, for example
    // 0x200000 - 0x70000 = 0x190000.
    for (const Case c : {Case{0x200000, 0x190000}, Case{0x100000, 0x90000}, Case{0x80000, 0x10000}}) {
        const Bytes bios = make_bios();
        const Bytes logo = make_logo();
        const Bytes image = make_flash_image({.flash_size = c.flash_size, .bios = bios, .logo = logo, .qx = std::nullopt});
        ASSERT_EQ(image.size(), c.flash_size);
        EXPECT_TRUE(std::equal(bios.begin(), bios.end(), image.begin() + static_cast<long>(c.flash_size - 0x40000)))
            << c.flash_size;
        EXPECT_TRUE(std::equal(logo.begin(), logo.end(), image.begin() + static_cast<long>(c.logo_at))) << c.flash_size;
        // Without a Qx part the start of the flash stays erased, as does the byte behind the logo.
        EXPECT_EQ(image[0], 0xFF) << c.flash_size;
        EXPECT_EQ(image[c.logo_at + logo.size()], 0xFF) << c.flash_size;
    }
    const Bytes qx = make_qx();
    FlashSpec with_qx;
    with_qx.qx = qx;
    const Bytes image = make_flash_image(with_qx);
    EXPECT_TRUE(std::equal(qx.begin(), qx.end(), image.begin()));
    EXPECT_EQ(image[qx.size()], 0xFF);
}

}  // namespace
}  // namespace vortane::sample
