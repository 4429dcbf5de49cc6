/*
 * Runs the content checks on a file, a buffer and the flash and compares status, length and
 * console text by data type. The checks get a CheckFacts built by facts() from the settings in
 * given(), or one written out by hand where the two must disagree. Settings stay in force until
 * changed and console text piles up over calls, so a test sets given() before it calls facts() or
 * room(), and clears the output between checks whose text it compares.
 */
#include "firmware/content_check.h"

#include <gtest/gtest.h>

#include "firmware_fixture.h"

namespace vortane {
namespace {

using sample::Bytes;
using testing::error_text;
using testing::given;
using testing::visible;

class ContentCheck : public testing::FirmwareFixture {};

TEST_F(ContentCheck, WholeFlashAndPartFilesAreCheckedForRoomOnly) {
    struct Case {
        DataType type;
        std::int32_t offset;
        std::int32_t length;
        int status;
        const char* message;
    };
    // room() is flash_size minus offset: 0x200000 - 0 = 2097152 bytes for the whole flash,
    // 0x200000 - 0x1F0000 = 65536 for the part. A length equal to the room passes, one byte more
    // gives status 6, and a part of length 0 passes too.
    const Case cases[] = {
        {DATA_ALL, 0, 0x200000, 0, ""},
        {DATA_ALL, 0, 0x200001, 6, "file size > 2097152 bytes\n"},
        {DATA_PART, 0x1F0000, 0x10000, 0, ""},
        {DATA_PART, 0x1F0000, 0x10001, 6, "file size > 65536 bytes\n"},
        {DATA_PART, 0x1F0000, 0, 0, ""},
    };
    // One byte stands behind lengths of up to 2 MB: these two types are judged by length, and
    // reading the data would run off its end.
    File& file = open_file(Bytes(1, 0));
    const std::uint8_t data[1] = {0};
    for (const Case& c : cases) {
        given().offset = FlashOffset{c.offset};
        for (const bool buffer : {false, true}) {
            clear_output();
            const int status = buffer ? check_buffer_data(facts(), c.type, c.length, data, {}, room()).code()
                                      : check_file_data(facts(), c.type, c.length, file, {}, room()).code();
            EXPECT_EQ(status, c.status) << c.length << (buffer ? " buffer" : " file");
            const std::string title = "Check " + std::to_string(c.length) + " bytes: ";
            // A refused length leaves the title line open, because the error text begins with its
            // own newline.
            EXPECT_EQ(out(), c.status == 0 ? title + "OK  \n" : title) << c.length;
            EXPECT_EQ(err(), c.message[0] ? error_text(c.message) : "") << c.length;
        }
    }
}

// The checks take the PC type, the device check and the panel from the facts they are given;
// the run's settings of the moment play no part.
TEST_F(ContentCheck, ChecksGoByTheFactsTheyAreGiven) {
    given().pc_type = 'D';
    given().check_device = true;
    given().on_device = true;
    const Bytes logo = sample::make_logo();  // for the TK310/410
    // A check that went by given() would take the PC for a 'D' in device mode. The warning and the
    // zero panel reads show that 'F' and image mode were used. The mismatch only warns, so the
    // status stays 0.
    const CheckFacts tkc310_image{platform_, 'F', true, false};
    EXPECT_EQ(check_buffer_data(tkc310_image, DATA_LOGO, static_cast<std::int32_t>(logo.size()), logo.data(), {}, room()).code(),
              0)
        << err();
    EXPECT_TRUE(out().starts_with("Check 16384 bytes: \nWARNING: file is not for TKC310.\n")) << visible(out());
    EXPECT_EQ(platform_.panel_reads, 0);

    clear_output();
    sample::BiosSpec fields;
    fields.id_letter = 'F';
    const Bytes bios = sample::make_bios(fields);
    // The device check is off here but on in given(), and a BIOS with ID letter 'F' passes for a
    // 'D' PC. The second half swaps the two, and the same bytes are refused.
    const CheckFacts unchecked{platform_, 'D', false, true};
    EXPECT_EQ(check_buffer_data(unchecked, DATA_BIOS, static_cast<std::int32_t>(bios.size()), bios.data(), {}, room()).code(), 0)
        << err();
    given().check_device = false;
    const CheckFacts checked{platform_, 'D', true, true};
    EXPECT_EQ(check_buffer_data(checked, DATA_BIOS, static_cast<std::int32_t>(bios.size()), bios.data(), {}, room()).code(), 6);
    EXPECT_EQ(err(), error_text("BIOS is not for this PC (wrong ID 'F')\n"));
}

TEST_F(ContentCheck, FileAndBufferChecksGoByDataType) {
    const Bytes logo = sample::make_logo();
    File& file = open_file(logo, "logo.bin");
    given().on_device = false;  // no panel comparison
    ASSERT_EQ(check_file_data(facts(), DATA_LOGO, static_cast<std::int32_t>(logo.size()), file, {}, room()).code(), 0) << err();
    EXPECT_TRUE(out().starts_with("Check 16384 bytes:   0%")) << visible(out());
    EXPECT_TRUE(out().ends_with("OK  \nLogo: Sample Logo (640x480)\n")) << visible(out());
    clear_output();
    const Bytes qx = sample::make_qx();
    EXPECT_EQ(check_buffer_data(facts(), DATA_QX, static_cast<std::int32_t>(qx.size()), qx.data(), {}, room()).code(), 0) << err();
    EXPECT_TRUE(out().ends_with("Unchecked data in file: 256 bytes\n")) << visible(out());
    clear_output();
    const Bytes bios = sample::make_bios();
    EXPECT_EQ(check_buffer_data(facts(), DATA_BIOS, static_cast<std::int32_t>(bios.size()), bios.data(), {}, room()).code(), 0) << err();
    // The whole text is compared: this buffer check shows no progress figures, unlike the logo
    // file check above.
    EXPECT_EQ(out(), "Check 262144 bytes: OK  \nBIOS version: 1.07\n");
}

TEST_F(ContentCheck, FlashCheckReplacesTheLengthByTheDataFound) {
    Bytes logo = sample::make_logo();
    sample::FlashSpec fields;
    fields.bios = sample::make_bios();
    fields.logo = logo;
    fields.qx = sample::make_qx();
    use_image(sample::make_flash_image(fields));
    struct Case {
        DataType type;
        std::int32_t offset;
        std::int32_t length_in;
        std::int32_t length_out;
        const char* title;
    };
    // The title shows length_in, and the call then overwrites the length with the size it found:
    // the logo prints 196608 (0x30000) and returns 0x4000.
    const Case cases[] = {
        {DATA_BIOS, 0x1C0000, 256, 0x40000, "Check 256 bytes: "},
        {DATA_LOGO, 0x190000, 0x30000, 0x4000, "Check 196608 bytes: "},
        {DATA_QX, 0, 0x10, 0x180000, "Check 16 bytes: "},
    };
    for (const Case& c : cases) {
        clear_output();
        std::int32_t length = c.length_in;
        EXPECT_EQ(check_flash_data(facts(), flash(), c.type, FlashOffset{c.offset}, length, nullptr).code(), 0) << c.title << err();
        EXPECT_EQ(length, c.length_out) << c.title;
        EXPECT_TRUE(out().starts_with(c.title)) << visible(out());
    }
    // Nothing to check for a whole flash or a part: the title line stays open.
    for (const DataType type : {DATA_ALL, DATA_PART}) {
        clear_output();
        std::int32_t length = 0x1234;
        HeaderText prepared;
        EXPECT_EQ(check_flash_data(facts(), flash(), type, FlashOffset{0}, length, &prepared).code(), 0);
        EXPECT_EQ(length, 0x1234);
        EXPECT_EQ(out(), "Check 4660 bytes: ");
    }
    clear_output();
    // The image holds the qx data at offset 0, not a logo. The failed search must leave the
    // caller's length as it was.
    std::int32_t length = 0x100;
    EXPECT_EQ(check_flash_data(facts(), flash(), DATA_LOGO, FlashOffset{0}, length, nullptr).code(), 8);
    EXPECT_EQ(length, 0x100);
    EXPECT_EQ(err(), error_text("no Boot Logo found\n"));
}

}  // namespace
}  // namespace vortane
