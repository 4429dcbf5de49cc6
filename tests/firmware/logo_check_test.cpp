/*
 * Tests the boot logo check on its three inputs: a file, a memory buffer and the flash. Table rows
 * build logo bytes from a default spec, adjust the device settings, then run the file and buffer
 * checks over the same bytes and hold both to one expected status, output and error text. The
 * flash tests wrap a logo in a flash image, or put that image behind the device's memory window,
 * and also follow the length returned.
 */
#include "firmware/logo_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "firmware_fixture.h"
#include "platform/run_platform.h"

namespace vortane {
namespace {

using testing::platform;

using sample::Bytes;
using sample::LogoSpec;
using testing::error_text;
using testing::given;
using testing::progress_range;
using testing::visible;

// The change is applied before the bytes are built, so the checksum can be fitted to it unless
// fix_checksum is cleared. Tests that need damaged bytes alter the returned vector instead.
Bytes logo_with(const std::function<void(LogoSpec&)>& change) {
    LogoSpec fields;
    change(fields);
    return sample::make_logo(fields);
}

// The figures of a checksum run over count bytes.
std::string sum_figures(std::int32_t count) { return progress_range(count, 0, count); }

const std::string VALID_LINES = "OK  \nLogo: Sample Logo (640x480)\n";

// Both lambdas call facts() when the check runs, not when the fixture is built, so settings a test
// changes through given() can still reach the check.
class LogoCheck : public testing::ContentCheckFixture {
protected:
    LogoCheck()
        : ContentCheckFixture([this](File& file, std::int32_t size) { return check_logo_file(facts(), file, size); },
                              [this](const std::uint8_t* data, std::int32_t size) {
                                  return check_logo_buffer(facts(), data, size);
                              },
                              "logo.bin") {}
};

// The logo and the setup are functions because the table is built at program start, before a
// fixture exists. They run inside the test: logo first, then setup, then both checks.
struct LogoCase {
    const char* name;
    std::function<Bytes()> logo;
    std::function<void()> setup;
    int status;
    std::string out;     // whole standard output
    const char* error;   // error message, empty for none
};

// The cast is unchecked: it needs a fixture that has installed a PanelPlatform, so call this from
// a running test and not while the table is built.
testing::PanelPlatform& panel() { return static_cast<testing::PanelPlatform&>(platform()); }

// Status 6 marks refused content, 5 data that ends too soon, and 0 a usable logo, even with a
// family or panel message. Rows refused for size, signature or header version expect no figures,
// as the sum has not begun. The spelling tells which read failed: "can't read file" is the header,
// "cant read file" the sum.
const LogoCase LOGO_CASES[] = {
    {"Valid", [] { return sample::make_logo(); }, [] {}, 0, sum_figures(0x4000) + VALID_LINES, ""},
    {"LargestFile", [] { return logo_with([](auto& s) { s.total_size = 196608; }); }, [] {}, 0,
     sum_figures(196608) + VALID_LINES, ""},
    {"OneByteTooLarge", [] { return logo_with([](auto& s) { s.total_size = 196609; }); }, [] {}, 6, "",
     "file size > 196608 bytes\n"},
    {"NoSignature",
     [] {
         Bytes b = sample::make_logo();
         b[3] = 'l';
         return b;
     },
     [] {}, 6, "", "no valid Boot Logo file\n"},
    {"OldHeaderVersion", [] { return logo_with([](auto& s) { s.header_version = 0; }); }, [] {}, 6, "",
     "file has old header version\n"},
    {"BadChecksum",
     [] {
         Bytes b = sample::make_logo();
         // 0x3FFF is the last byte of the default 0x4000, so this shows that the sum reaches the
         // very end.
         b[0x3FFF] ^= 0x40;
         return b;
     },
     [] {}, 6, sum_figures(0x4000), "file has invalid checksum\n"},
    {"LengthShorterThanFile",
     [] {
         // The sum and its figures follow the length field, 0x1000, and not the size of the file.
         Bytes b = logo_with([](auto& s) { s.length = 0x1000; });
         b[0x1000] ^= 0x40;  // beyond the length: not examined
         return b;
     },
     [] {}, 0, sum_figures(0x1000) + VALID_LINES, ""},
    {"LengthZero",
     [] {
         LogoSpec s;
         s.length = 0;
         s.fix_checksum = false;
         return sample::make_logo(s);
     },
     [] {}, 0, VALID_LINES, ""},
    {"LengthNegative",
     [] {
         LogoSpec s;
         // A negative length leaves nothing to sum, like zero. Taken as unsigned it would be a
         // huge count and end in a read error.
         s.length = -5;
         s.fix_checksum = false;
         return sample::make_logo(s);
     },
     [] {}, 0, VALID_LINES, ""},
    // Data that ends early: the file meets its end; the buffer check ends the same way.
    {"LengthBeyondTheData",
     [] {
         Bytes b = logo_with([](auto& s) { s.total_size = 3000; });
         // The length field is little-endian at offset 6. It is raised to 5000 after the build,
         // while the data still ends at 3000. The figures are scaled to 5000 and their range ends
         // at 3001, one past the data, because the end is noticed on the read after the last byte.
         sample::put_le32(b, 6, 5000);
         return b;
     },
     [] {}, 5, progress_range(5000, 0, 3001), "cant read file\n"},
    {"LengthBeyondTheDataAtAFigure",
     [] {
         Bytes b = logo_with([](auto& s) { s.total_size = 2048; });
         sample::put_le32(b, 6, 5000);
         return b;
     },
     [] {}, 5, progress_range(5000, 0, 2049), "cant read file\n"},
    {"Empty", [] { return Bytes{}; }, [] {}, 5, "", "can't read file\n"},
    {"ThreeBytes", [] { return sample::to_bytes("$SP"); }, [] {}, 5, "", "can't read file\n"},
    {"HeaderOneByteShort", [] {
         Bytes b = sample::make_logo();
         b.resize(63);
         return b;
     }, [] {},
     5, "", "can't read file\n"},
    {"OtherFamilyOnTk310", [] { return logo_with([](auto& s) { s.platform = 4; }); }, [] {}, 0,
     "\nWARNING: file is not for TK310/410.\n" + sum_figures(0x4000) + VALID_LINES, ""},
    {"OtherFamilyNoDeviceCheck", [] { return logo_with([](auto& s) { s.platform = 4; }); },
     [] { given().check_device = false; }, 0, sum_figures(0x4000) + VALID_LINES, ""},
    {"OtherFamilyOnTkc310", [] { return sample::make_logo(); }, [] { given().pc_type = 'F'; }, 0,
     "\nWARNING: file is not for TKC310.\n" + sum_figures(0x4000) + VALID_LINES, ""},
    {"NoPcTypeNoWarning", [] { return logo_with([](auto& s) { s.platform = 9; }); }, [] { given().pc_type = 0; }, 0,
     sum_figures(0x4000) + VALID_LINES, ""},
    {"PanelMismatch", [] { return sample::make_logo(); }, [] { panel().panel_register = 0xFF18; }, 0,
     sum_figures(0x4000) + VALID_LINES + "Info: Boot Logo does not match\n      flat panel resolution (1024x768)!\n", ""},
    {"PanelMatch", [] { return logo_with([](auto& s) { s.resolution = 0x105; }); },
     [] { panel().panel_register = 0x0018; }, 0, sum_figures(0x4000) + "OK  \nLogo: Sample Logo (1024x768)\n", ""},
    {"PanelUnknown", [] { return sample::make_logo(); }, [] { panel().panel_register = 0x0038; }, 0,
     sum_figures(0x4000) + VALID_LINES + "Info: Unknown flat panel resolution.\n", ""},
    {"UnknownLogoCode", [] { return logo_with([](auto& s) { s.resolution = 0x100; }); },
     [] { panel().panel_register = 0x0000; }, 0,
     sum_figures(0x4000) + "OK  \nLogo: Sample Logo (unknown size)\n" +
         "Info: Boot Logo does not match\n      flat panel resolution (320x240)!\n",
     ""},
    {"ImageModeNoPanelComparison", [] { return sample::make_logo(); },
     [] {
         given().on_device = false;
         // On a device this value prints the unknown panel message, as in the PanelUnknown row, so
         // silence here shows that the comparison was skipped.
         panel().panel_register = 0x0038;
     },
     0, sum_figures(0x4000) + VALID_LINES, ""},
    {"NameCleaned", [] { return logo_with([](auto& s) { s.name = "A\tb\x7F\x80\xFFz~ "; }); }, [] {}, 0,
     sum_figures(0x4000) + "OK  \nLogo: A.b...z~  (640x480)\n", ""},
    {"Name32Characters", [] { return logo_with([](auto& s) { s.name = std::string(31, 'n') + "\x01"; }); }, [] {}, 0,
     sum_figures(0x4000) + "OK  \nLogo: " + std::string(31, 'n') + ". (640x480)\n", ""},
};

class LogoCheckCases : public LogoCheck, public ::testing::WithParamInterface<LogoCase> {};

TEST_P(LogoCheckCases, FileAndBufferAgree) {
    const LogoCase& c = GetParam();
    const Bytes bytes = c.logo();
    c.setup();
    const Result file = run_file(bytes);
    const Result buffer = run_buffer(bytes);
    for (const auto& [kind, r] : {std::pair{"file", file}, std::pair{"buffer", buffer}}) {
        EXPECT_EQ(r.status, c.status) << kind;
        EXPECT_EQ(r.out, c.out) << kind << "\n" << visible(r.out);
        EXPECT_EQ(r.err, c.error[0] ? error_text(c.error) : "") << kind;
    }
}

// The row's name becomes part of the test's name, so gtest needs it to be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(Layout, LogoCheckCases, ::testing::ValuesIn(LOGO_CASES),
                         [](const ::testing::TestParamInfo<LogoCase>& param_info) { return param_info.param.name; });

TEST_F(LogoCheck, ImageModeReadsNoPanelRegister) {
    given().on_device = false;
    // Both checks must succeed first: one that failed early would also leave the register unread,
    // and the count below would prove nothing.
    ASSERT_EQ(run_file(sample::make_logo()).status, 0);
    ASSERT_EQ(run_buffer(sample::make_logo()).status, 0);
    EXPECT_EQ(platform_.panel_reads, 0);
}

TEST(LogoResolutionNames, Table) {
    const std::pair<std::uint16_t, const char*> logos[] = {
        {0x121, "320x240"},  {0x101, "640x480"},   {0x103, "800x600"},   {0x105, "1024x768"}, {0x125, "1152x864"},
        {0x107, "1280x1024"}, {0x131, "1600x1200"}, {0x100, "unknown size"}, {0, "unknown size"}};
    for (const auto& [code, name] : logos) EXPECT_STREQ(logo_resolution_name(code), name) << code;
    const char* panels[] = {"320x240", "640x480", "800x600", "1024x768", "1152x864", "1280x1024", "1600x1200",
                            "unknown size"};
    for (std::uint16_t bits = 0; bits < 8; ++bits) {
        // The panel code sits in bits 3 to 5. 0xFFC7 sets the bits around them to show that they
        // are ignored: for bits = 3 the value is 0xFFC7 | 0x18 = 0xFFDF, which must name 1024x768.
        EXPECT_STREQ(panel_resolution_name(static_cast<std::uint16_t>(0xFFC7 | bits << 3)), panels[bits]) << bits;
    }
}

class LogoFlashCheck : public testing::FirmwareFixture {
protected:
    // The logo region of a 2 MB flash: 0x200000 less 0x40000 for the BIOS and 0x30000 for the logo
    // itself.
    static constexpr FlashOffset LOGO_OFFSET{0x190000};
    void use_logo(const Bytes& logo) {
        sample::FlashSpec fields;
        fields.logo = logo;
        use_image(sample::make_flash_image(fields));
    }
    std::int32_t length_ = 0x30000;
    // The flash check's status; the length it found goes to length_.
    int check_flash(FlashOffset offset) {
        auto found = check_logo_flash(nullptr, flash(), offset);
        // A failed check leaves length_ as it was, which the Failures test relies on.
        if (found.ok()) length_ = *found;
        return found.status().code();
    }
};

TEST_F(LogoFlashCheck, ValidLogoSetsTheLengthToItsLengthField) {
    use_logo(logo_with([](auto& s) {
        s.length = 0x12345;
        s.total_size = 0x12345;
        s.platform = 4;  // no family warning in the flash
    }));
    // This value stands for a 1024x768 panel and does not match the 640x480 logo, so a comparison
    // would show up in the output.
    platform_.panel_register = 0x0018;
    ASSERT_EQ(check_flash(FlashOffset{LOGO_OFFSET}), 0) << err();
    EXPECT_EQ(length_, 0x12345);
    EXPECT_EQ(out(), sum_figures(0x12345) + VALID_LINES) << visible(out());
    EXPECT_EQ(platform_.panel_reads, 0);
}

// The file check refuses header version 0 with status 6, but in the flash it passes. The unfitted
// checksum and the lack of figures show that no sum is made, while the length still comes from its
// field.
TEST_F(LogoFlashCheck, OldHeaderVersionIsAcceptedWithoutChecksum) {
    use_logo(logo_with([](auto& s) {
        s.header_version = 0;
        s.length = 0x100;
        s.fix_checksum = false;
        s.name = "Old\x1b";
    }));
    ASSERT_EQ(check_flash(FlashOffset{LOGO_OFFSET}), 0) << err();
    EXPECT_EQ(length_, 0x100);
    EXPECT_EQ(out(), "OK  \nLogo: Old. (640x480)\n") << visible(out());
}

TEST_F(LogoFlashCheck, Failures) {
    struct Case {
        const char* name;
        std::function<Bytes()> logo;
        FlashOffset offset;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"no signature", [] { return Bytes(64, 0xFF); }, LOGO_OFFSET, 8, "no Boot Logo found\n"},
        {"bad checksum",
         [] {
             Bytes b = sample::make_logo();
             b[100] ^= 1;
             return b;
         },
         LOGO_OFFSET, 6, "Boot Logo has invalid checksum\n"},
        {"header beyond the image", [] { return sample::make_logo(); }, FlashOffset{0x200000 - 63}, 7, "can't read img.bin\n"},
        {"length beyond the image",
         [] {
             Bytes b = sample::make_logo();
             // From 0x190000 to the end of the image there are 0x70000 bytes, so this length runs
             // 0x10000 past it.
             sample::put_le32(b, 6, 0x80000);
             return b;
         },
         LOGO_OFFSET, 7, "cant read img.bin\n"},
    };
    for (const Case& c : cases) {
        // One fixture serves the whole loop, so output, length and image are reset for each case;
        // left-over error text would fail the next comparison.
        clear_output();
        use_logo(c.logo());
        length_ = 0x30000;
        EXPECT_EQ(check_flash(FlashOffset{c.offset}), c.status) << c.name;
        EXPECT_EQ(err(), error_text(c.message)) << c.name;
        EXPECT_EQ(length_, 0x30000) << c.name;
        image_.reset();
    }
}

TEST_F(LogoFlashCheck, TheDevicesMemoryWindowEndsTheSumAtTheEndOfTheFlash) {
    // The memory window of an unidentified chip answers at any address; a length field of
    // 2 GB must end at the end of the flash, as it does in an image file.
    Bytes logo = sample::make_logo();
    sample::put_le32(logo, 6, 0x7FFFFFFF);
    sample::FlashSpec fields;
    fields.logo = logo;
    platform_.window = sample::make_flash_image(fields);
    given().on_device = true;
    EXPECT_EQ(check_flash(FlashOffset{LOGO_OFFSET}), 7);
    EXPECT_EQ(err(), error_text("cant read Flash\n"));
    // 0x70000 bytes lie between the start of the logo and the end of the flash, and 64 more allow
    // for the header. A higher count would mean that the sum ran on.
    EXPECT_LE(platform_.window_reads, 0x70000u + 64);
}

}  // namespace
}  // namespace vortane
