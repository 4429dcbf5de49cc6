/*
 * Tests the firmware header line from both sides: parsing with its rules and their order,
 * formatting, the attribute readers beneath, and the checksum over the data that follows. A table
 * of small edits to one valid line drives the parser, so each row differs from an accepted header
 * in a single replacement or in the file size. The parser and checksum calls take no platform;
 * their messages and progress figures are read from the fixture's capturing platform, which is why
 * these tests need the fixture. The file checksum reads on from the file's current position, so a
 * second run needs a freshly opened file.
 */
#include "firmware/firmware_header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "firmware/firmware_file.h"
#include "firmware_fixture.h"

namespace vortane {
namespace {

using sample::Bytes;
using testing::error_text;
using testing::progress;
using testing::visible;

constexpr std::uint32_t DATA_SIZE = 0x40000;

// The header a 'D' panel with a 640x480 display expects, describing DATA_SIZE bytes.
std::string valid_line() {
    // Length and checksum are given outright, so a line describing 256 KB can be made with no data
    // behind it.
    sample::HeaderSpec fields;
    fields.length = DATA_SIZE;
    fields.checksum = 0x1A2B;
    return sample::make_header_line(fields, {});
}

// A row whose replaced text is not in the valid line fails at once, so a change to that line
// cannot quietly turn a row into a test of the unchanged header.
struct HeaderCase {
    const char* name;
    const char* from;  // replaced in the valid line (empty: unchanged)
    const char* to;
    int expected;
    const char* message;  // empty: none
    std::int64_t file_size_delta = 0;  // added to header length + DATA_SIZE
};

class ParseFirmwareHeader : public testing::FirmwareFixture, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(ParseFirmwareHeader, AppliesTheRulesInOrder) {
    const HeaderCase& c = GetParam();
    std::string line = valid_line();
    if (c.from[0] != '\0') {
        const std::size_t at = line.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        line.replace(at, std::strlen(c.from), c.to);
    }
    // The size follows the edited line, so a longer or shorter attribute causes no length mismatch
    // of its own. The 1 is the zero byte after the text; only file_size_delta moves the file size
    // away from the header's claim.
    const auto file_size = static_cast<std::uint32_t>(line.size() + 1 + DATA_SIZE + c.file_size_delta);
    EXPECT_EQ(parse_firmware_header(line.c_str(), file_size, 20, '#', 0, "bio").status().code(), c.expected) << line;
    EXPECT_EQ(err(), c.message[0] == '\0' ? std::string() : error_text(c.message)) << line;
    EXPECT_EQ(out(), "");
}

// The first broken rule decides: DevOtherFamily also has an empty Fct, yet the device mismatch is
// reported. Numbers wrap at 32 bits, so 4294967316 = 2^32 + 20 reads as 20, but Var is
// range-checked before narrowing, or 65536 would pass as 0. Len may be smaller than the data, not
// larger; 4294967295 must fail although adding the header length in 32 bits would wrap to a small
// sum. In MatHidesChkAfterIt the search for Chk, blind to case, stops at "ChK" inside the Mat
// value and does not go on to the real attribute.
const HeaderCase HEADER_CASES[] = {
    {"Valid", "", "", 0, ""},
    {"LowerCaseFirstWord", "<Firmware", "<firmware", 0, ""},
    {"LeadingBlank", "<Firmware", " <Firmware", 6, "no XML header found\n"},
    {"LeadingNewline", "<Firmware", "\n<Firmware", 6, "no XML header found\n"},
    {"NoEndMark", "/>", ">", 6, "invalid XML header - '/>' missing\n"},
    {"DevMissing", "Dev=", "Dex=", 6, "invalid XML header - 'Dev' attribute missing or empty\n"},
    {"DevBlankBeforeEquals", "Dev=", "Dev =", 6, "invalid XML header - 'Dev' attribute missing or empty\n"},
    {"DevEmptyReadsZero", "Dev=\"0020\"", "Dev=\"\"", 11, "device ID does not match\n"},
    {"DevOtherFamily", "Dev=\"0020\" Fct=\"#\"", "Dev=\"0023\" Fct=\"\"", 11, "device ID does not match\n"},
    {"DevWrapsAt32Bits", "Dev=\"0020\"", "Dev=\"4294967316\"", 0, ""},
    {"DevHex", "Dev=\"0020\"", "Dev=\"0x14\"", 0, ""},
    {"DevHexNoDigits", "Dev=\"0020\"", "Dev=\"0x\"", 11, "device ID does not match\n"},
    {"DevUpperCaseX", "Dev=\"0020\"", "Dev=\"0X14\"", 6, "invalid XML header - 'Dev' attribute missing or empty\n"},
    {"DevNoClosingQuote", "Dev=\"0020\"", "Dev=\"0020 \"", 6, "invalid XML header - 'Dev' attribute missing or empty\n"},
    {"FctEmpty", "Fct=\"#\"", "Fct=\"\"", 6, "invalid XML header - 'Fct' attribute missing or empty\n"},
    {"FctTwoCharacters", "Fct=\"#\"", "Fct=\"##\"", 6, "invalid XML header - 'Fct' attribute too long\n"},
    {"FctOther", "Fct=\"#\"", "Fct=\"!\"", 11, "function does not match\n"},
    {"VarOther", "Var=\"0\"", "Var=\"1\"", 11, "variant does not match\n"},
    {"Var999", "Var=\"0\"", "Var=\"999\"", 11, "variant does not match\n"},
    {"Var1000", "Var=\"0\"", "Var=\"1000\"", 6, "invalid XML header - 'Var' > 999\n"},
    {"Var65536IsNotVariant0", "Var=\"0\"", "Var=\"65536\"", 6, "invalid XML header - 'Var' > 999\n"},
    {"VarMissing", "Var=", "Vax=", 6, "invalid XML header - 'Var' attribute missing or empty\n"},
    {"UseOtherCase", "Use=\"bio\"", "Use=\"BIO\"", 11, "usage does not match\n"},
    {"Use20Characters", "Use=\"bio\"", "Use=\"bio45678901234567890\"", 11, "usage does not match\n"},
    {"Use21Characters", "Use=\"bio\"", "Use=\"bio456789012345678901\"", 6,
     "invalid XML header - 'Use' attribute missing or empty\n"},
    {"UseEmpty", "Use=\"bio\"", "Use=\"\"", 6, "invalid XML header - 'Use' attribute missing or empty\n"},
    {"VerMissing", "Ver=", "Vex=", 6, "invalid XML header - 'Ver' attribute missing\n"},
    {"Ver65535", "Ver=\"107\"", "Ver=\"65535\"", 0, ""},
    {"Ver65536", "Ver=\"107\"", "Ver=\"65536\"", 6, "invalid XML header - 'Ver' > 65535\n"},
    {"MatEmpty", "Mat=\"TK310/410 BIOS\"", "Mat=\"\"", 6, "invalid XML header - 'Mat' attribute missing or empty\n"},
    {"MatHidesChkAfterIt", "Chk=\"0x1a2b\" Mat=\"TK310/410 BIOS\"", "Mat=\"ChKsum\" Chk=\"0x1a2b\"", 6, "invalid XML header - 'Chk' attribute missing\n"},
    {"DateWrongForm", "Date=\"31.12.2007\"", "Date=\"1.2.2007\"", 6, "invalid XML header - wrong 'Date' format\n"},
    {"DateSlashes", "Date=\"31.12.2007\"", "Date=\"31/12/2007\"", 6, "invalid XML header - wrong 'Date' format\n"},
    {"DateNotRangeChecked", "Date=\"31.12.2007\"", "Date=\"31.13.2007\"", 0, ""},
    {"DateEmptyNotChecked", "Date=\"31.12.2007\"", "Date=\"\"", 0, ""},
    {"DateAbsentNotChecked", "Date=\"31.12.2007\" ", "", 0, ""},
    {"DateTooLongNotChecked", "Date=\"31.12.2007\"", "Date=\"31.12.2007 and more text\"", 0, ""},
    {"LenMissing", "Len=", "Lex=", 6, "invalid XML header - 'Len' attribute missing\n"},
    {"LenOneMoreThanData", "", "", 6, "data length mismatch with file size\n", -1},
    {"LenSmallerThanData", "", "", 0, "", 1},
    {"LenWrapsToSmall", "Len=\"262144\"", "Len=\"4294967295\"", 6, "data length mismatch with file size\n"},
    {"ChkMissing", "Chk=", "Chx=", 6, "invalid XML header - 'Chk' attribute missing\n"},
    {"ChkUpperCaseX", "Chk=\"0x1a2b\"", "Chk=\"0X1A2B\"", 6, "invalid XML header - 'Chk' attribute missing\n"},
    {"ChkUpperCaseDigits", "Chk=\"0x1a2b\"", "Chk=\"0x1A2B\"", 0, ""},
    {"Chk0xffff", "Chk=\"0x1a2b\"", "Chk=\"0xffff\"", 0, ""},
    {"Chk0x10000", "Chk=\"0x1a2b\"", "Chk=\"0x10000\"", 6, "invalid XML header - 'Chk' > 0xffff\n"},
    {"RemNotRead", "Rem=\"Created by DRAVENOX\"", "", 0, ""},
};

// Each row's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Rules, ParseFirmwareHeader, ::testing::ValuesIn(HEADER_CASES),
                         [](const ::testing::TestParamInfo<HeaderCase>& param_info) { return param_info.param.name; });

class FirmwareHeader : public testing::FirmwareFixture {};

TEST_F(FirmwareHeader, HandsBackLenChkVer) {
    const std::string line = valid_line();
    const Result<FirmwareHeaderValues> values =
        parse_firmware_header(line.c_str(), static_cast<std::uint32_t>(line.size() + 1 + DATA_SIZE), 20, '#', 0, "bio");
    // This must stop the test on failure, since the values below exist only after a successful
    // parse.
    ASSERT_EQ(values.status().code(), 0);
    EXPECT_EQ(values->len, DATA_SIZE);
    EXPECT_EQ(values->chk, 0x1A2B);
    EXPECT_EQ(values->ver, 107);
}

TEST_F(FirmwareHeader, UnexpectedValuesAreNotCompared) {
    sample::HeaderSpec fields;
    fields.device_id = 23;
    fields.function = 'x';
    fields.variant = 7;
    fields.usage = "log";
    const std::string line = sample::make_header_line(fields, Bytes(10));
    // Expected values of 0, 0, -1 and "" switch the comparisons off, so device 23, function 'x',
    // variant 7 and usage "log" all pass. The variant needs -1 because 0 is a real variant. The 11
    // is the zero byte plus 10 data bytes.
    EXPECT_EQ(parse_firmware_header(line.c_str(), static_cast<std::uint32_t>(line.size() + 11), 0, 0, -1, "").status().code(), 0);
    EXPECT_EQ(err(), "");
}

TEST_F(FirmwareHeader, FormatIsReadBackWithTheSameValues) {
    char text[XML_HEADER_CAPACITY];
    const std::size_t length =
        format_firmware_header(text, sizeof text, 23, '#', 1, "bio", 65535, 0x40000, 0x000a, "TKC310 BIOS", "15.01.1998");
    // Device ID and checksum are padded to four digits, the checksum in lower-case hex. The
    // returned length leaves out the zero byte, so the parser's file size below adds 1.
    const std::string expected =
        "<Firmware Dev=\"0023\" Fct=\"#\" Var=\"1\" Use=\"bio\" Ver=\"65535\" Len=\"262144\" Chk=\"0x000a\" "
        "Mat=\"TKC310 BIOS\" Date=\"15.01.1998\" Rem=\"Created by DRAVENOX\"/>";
    EXPECT_EQ(std::string(text), expected);
    EXPECT_EQ(length, expected.size());
    const Result<FirmwareHeaderValues> values =
        parse_firmware_header(text, static_cast<std::uint32_t>(length + 1 + 0x40000), 23, '#', 1, "bio");
    ASSERT_EQ(values.status().code(), 0) << err();
    EXPECT_EQ(values->len, 0x40000u);
    EXPECT_EQ(values->chk, 0x000a);
    EXPECT_EQ(values->ver, 65535);
    // The material text is cut at 18 characters.
    format_firmware_header(text, sizeof text, 20, '#', 0, "bio", 1, 2, 3, "1234567890123456789", "x");
    EXPECT_NE(std::string(text).find("Mat=\"123456789012345678\" "), std::string::npos) << text;
}

TEST_F(FirmwareHeader, AttributeReaders) {
    // Both readers return the position of the equals sign, or -1: 5 for Num, 17 for Dec, 24 for T.
    // Names match without regard to case, as "num" does.
    const char* text = "a Num=\"0x1fF\" Dec=\"12\" T=\"abc\" Tq=\"abc";
    const auto n = static_cast<std::uint16_t>(std::strlen(text));
    std::uint32_t slot = 0;
    EXPECT_EQ(read_number_attribute(text, n, "num", slot), 5);
    EXPECT_EQ(slot, 0x1FFu);
    EXPECT_EQ(read_number_attribute(text, n, "Dec", slot), 17);
    EXPECT_EQ(slot, 12u);
    // The value "abc" is not a number, so the attribute counts as unreadable even though its name
    // is there.
    EXPECT_EQ(read_number_attribute(text, n, "T", slot), -1);
    // One byte more than the maximum of 20, for the terminating zero.
    char value[21];
    EXPECT_EQ(read_text_attribute(text, n, "T=", value, 20), -1);  // the name must be followed by ="
    EXPECT_EQ(read_text_attribute(text, n, " T", value, 20), 24);
    EXPECT_STREQ(value, "abc");
    EXPECT_EQ(read_text_attribute(text, n, "T", value, 2), -1);      // longer than the maximum
    EXPECT_EQ(read_text_attribute(text, n, "Tq", value, 20), -1);   // no closing quote
    // The value must close within the text's length.
    EXPECT_EQ(read_number_attribute(text, 20, "Dec", slot), -1);
}

TEST(ParseVersionText, Table) {
    struct Case {
        const char* text;
        std::uint16_t expected;
    };
    // The result is the first number times 100 plus the second: "1.07" gives 107, and so does
    // "1.7x", since the second part is read as the number 7 and what follows is ignored. Text with
    // no dot or no leading number gives 0, as does "655.36", whose 65536 does not fit in 16 bits.
    const Case cases[] = {{"1.07", 107}, {" 2.15", 215}, {"10.0", 1000}, {"1", 0}, {"x.1", 0}, {"", 0}, {"655.36", 0},
                          {"1.7x", 107}};
    for (const Case& c : cases) EXPECT_EQ(parse_version_text(c.text), c.expected) << c.text;
}

class XmlDataChecksum : public testing::FirmwareFixture {};

TEST_F(XmlDataChecksum, FileSumsChunksAndShowsProgressPerChunk) {
    Bytes data(20000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    // Were this byte summed, the checksum over the first 20000 bytes would no longer match.
    data.push_back(0x55);  // after Len: not summed
    const std::uint16_t chk = sample::data_checksum(data, 20000);
    File& file = open_file(data);
    EXPECT_EQ(check_xml_data_checksum_file(file, 20000, chk).code(), 0);
    // A figure is shown at the start and after each chunk of up to 8192 bytes; the last chunk has
    // 3616, so the figures are 0, 40, 81 and 100 percent.
    EXPECT_EQ(out(), progress(20000, {0, 8192, 16384, 20000})) << visible(out());
    EXPECT_EQ(err(), "");

    clear_output();
    // The first check has read the file past its start, so the data is opened anew for the failing
    // run.
    File& again = open_file(data);
    EXPECT_EQ(check_xml_data_checksum_file(again, 20000, static_cast<std::uint16_t>(chk + 1)).code(), 6);
    EXPECT_EQ(err(), error_text("XML data has invalid checksum\n"));
}

TEST_F(XmlDataChecksum, FileEndingEarlyIsAReadErrorWithoutSystemText) {
    File& file = open_file(Bytes(100, 1));
    // The file is one byte shorter than the length asked for. Running out of data is no system
    // error, so no system text follows.
    EXPECT_EQ(check_xml_data_checksum_file(file, 101, 0).code(), 5);
    EXPECT_EQ(err(), error_text("can't read file\n"));
}

TEST_F(XmlDataChecksum, BufferShowsProgressEvery1024Bytes) {
    Bytes data(2500, 3);
    const std::uint16_t chk = sample::data_checksum(data);
    EXPECT_EQ(check_xml_data_checksum_buffer(data.data(), 2500, chk).code(), 0);
    // Figures come only at multiples of 1024, so 2500 bytes stop at 81 percent, while 2048 bytes,
    // a whole multiple, reach 100.
    EXPECT_EQ(out(), progress(2500, {0, 1024, 2048}));
    clear_output();
    EXPECT_EQ(check_xml_data_checksum_buffer(data.data(), 2048, sample::data_checksum(data, 2048)).code(), 0);
    EXPECT_EQ(out(), progress(2048, {0, 1024, 2048}));
    // The checksum of all 2500 bytes is held against the first 2048 and must not match.
    EXPECT_EQ(check_xml_data_checksum_buffer(data.data(), 2048, chk).code(), 6);
    EXPECT_EQ(err(), error_text("XML data has invalid checksum\n"));
    clear_output();
    // With no data the sum is 0 and matches; the single figure reads 100 percent, as progress()
    // gives for a total of 0.
    EXPECT_EQ(check_xml_data_checksum_buffer(data.data(), 0, 0).code(), 0);
    EXPECT_EQ(out(), progress(0, {0}));
}

}  // namespace
}  // namespace vortane
