// The BIOS's firmware header: the century of the saved header's date, taken from the BIOS date
// by position, and a bare BIOS under a name that promises a firmware header.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/maker_signature.h"
#include "firmware/bios_check.h"
#include "firmware/content_check.h"
#include "firmware/firmware_file.h"
#include "firmware_fixture.h"

namespace vortane {
namespace {

using sample::Bytes;
using testing::error_text;
using testing::visible;

class BiosFirmwareHeader : public testing::FirmwareFixture {};

TEST_F(BiosFirmwareHeader, SavedDateTakesTheCenturyFromTheFirstYearCharacter) {
    struct Case {
        const char* bios_date;  // MM/DD/YY as it stands in the flash
        const char* date_text;
    };
    const Case cases[] = {
        {"12/31/79", "31.12.2079"},
        {"01/01/80", "01.01.1980"},  // '8' is the first year character of the 1900s
        {"06/15/00", "15.06.2000"},
        {"ab/cd/ef", "cd.ab.19ef"},  // not validated: letters are above '8'
        {" 1/ 2/ 3", " 2. 1.20 3"},  // a blank is below '8'
    };
    for (const Case& c : cases) {
        sample::BiosSpec fields;
        fields.date = c.bios_date;
        sample::FlashSpec contents;
        contents.bios = sample::make_bios(fields);
        use_image(sample::make_flash_image(contents));
        std::int32_t length = 0;
        HeaderText prepared;
        ASSERT_EQ(check_bios_flash(facts(), flash(), FlashOffset{0x1C0000}, length, &prepared).code(), 0) << c.bios_date << visible(err());
        const std::string header = prepared.text;
        EXPECT_NE(header.find(std::string(" Date=\"") + c.date_text + "\" "), std::string::npos)
            << c.bios_date << ": " << header;
        image_.reset();
    }
}

TEST_F(BiosFirmwareHeader, BareBiosNamedBinHasNoFirmwareHeader) {
    // The name does not end in ".rom", so the BIOS's first bytes up to its first zero byte are
    // read as the header text; they do not begin with "<Firmware".
    const Bytes bios = sample::make_bios();
    testing::write_file(path("bios.bin"), sample::to_string(bios));
    for (const bool buffer : {false, true}) {
        clear_output();
        auto opened = open_firmware_file(DATA_BIOS, path("bios.bin"));
        ASSERT_EQ(opened.status().code(), 0) << err();
        file_ = std::move(opened->file);
        const std::int32_t data_size = opened->data_size;
        const HeaderText header = opened->header;
        const std::uint32_t header_length = header.length;
        ASSERT_GT(header_length, 0u);
        ASSERT_EQ(static_cast<std::size_t>(data_size) + header_length, bios.size());
        clear_output();
        const int status = buffer ? check_buffer_data(facts(), DATA_BIOS, data_size, bios.data() + header_length,
                                                      header, room()).code()
                                  : check_file_data(facts(), DATA_BIOS, data_size, *file_, header, room()).code();
        const char* kind = buffer ? "buffer" : "file";
        EXPECT_EQ(status, 6) << kind;
        EXPECT_EQ(out(), "Check " + std::to_string(data_size) + " bytes: ") << kind << visible(out());
        EXPECT_EQ(err(), error_text("no XML header found\n")) << kind;
    }
}

}  // namespace
}  // namespace vortane
