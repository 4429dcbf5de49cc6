/*
 * Tests how opening a firmware file splits header text from data, and how header text is written
 * back. For a BIOS file whose name does not end in ".rom", the bytes up to the first zero byte are
 * the header and the file is left at the byte after it; otherwise the whole file is data. The
 * helpers write the bytes, open them by name and copy the outcome into a plain record, while the
 * open file moves into file_ so that a test can ask for its position.
 */
#include "firmware/firmware_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "firmware_fixture.h"

namespace vortane {
namespace {

using sample::Bytes;
using testing::error_text;
using testing::visible;

class FirmwareFile : public testing::FirmwareFixture {
protected:
    // The defaults are values no successful open here returns, so a failed open cannot pass for an
    // empty header or empty data.
    struct Opened {
        int status;
        std::int32_t data_size = -1;
        std::uint32_t header_length = 0xFFFFFFFF;
        std::string header_text;
    };
    Opened open_named(DataType type, const std::string& name, const Bytes& bytes) {
        testing::write_file(path(name), sample::to_string(bytes));
        return open_existing(type, name);
    }
    Opened open_existing(DataType type, const std::string& name) {
        Opened result{};
        auto opened = open_firmware_file(type, path(name));
        result.status = opened.status().code();
        // The opened value may be used only after a successful status. On failure file_ keeps what
        // it held before, so its position then says nothing about this call.
        if (opened.ok()) {
            file_ = std::move(opened->file);
            result.data_size = opened->data_size;
            result.header_length = opened->header.length;
            result.header_text = opened->header.text;
        }
        return result;
    }
};

TEST(FileCarriesHeader, OnlyBiosFilesNotNamedRom) {
    struct Case {
        DataType type;
        const char* name;
        bool expected;
    };
    // The ending is compared without regard to case and includes the dot: "rom" alone still
    // carries a header, and so does ".rom.bin", where ".rom" is not at the end. The other data
    // types have none.
    const Case cases[] = {
        {DATA_BIOS, "bios.bin", true}, {DATA_BIOS, "BIOS.ROM", false}, {DATA_BIOS, "x.Rom", false},
        {DATA_BIOS, "rom", true},      {DATA_BIOS, ".rom.bin", true},  {DATA_BIOS, "a.rox", true},
        {DATA_LOGO, "logo.bin", false}, {DATA_QX, "qx.bin", false},    {DATA_ALL, "all.bin", false},
        {DATA_PART, "part.bin", false},
    };
    for (const Case& c : cases) EXPECT_EQ(file_carries_header(c.type, c.name), c.expected) << c.name;
}

TEST_F(FirmwareFile, BiosFileWithHeaderIsPositionedAtItsData) {
    const Bytes data = {1, 2, 3, 4, 5};
    const std::string line = sample::make_header_line({}, data);
    const Opened r = open_named(DATA_BIOS, "bios.bin", sample::make_firmware_file(line, data));
    ASSERT_EQ(r.status, 0) << err();
    // The header length counts the zero byte after the text, hence size() + 1; the text handed
    // back leaves it out.
    EXPECT_EQ(r.header_length, line.size() + 1);
    EXPECT_EQ(r.data_size, 5);
    EXPECT_EQ(file_->tell(), static_cast<std::int64_t>(line.size() + 1));
    EXPECT_EQ(r.header_text, line);
    EXPECT_EQ(out(), "Open file " + path("bios.bin") + ": OK  \n");
    EXPECT_EQ(err(), "");
}

TEST_F(FirmwareFile, BareFilesHaveNoHeader) {
    // The bytes would pass for a header: 11 characters, a zero byte and 4 more. A header length of
    // 0 therefore shows that type and name decide, not content. The explicit 16 keeps the string
    // from ending at the zero byte.
    const Bytes data = sample::to_bytes(std::string("<Firmware/>\0rest", 16));
    for (const auto& [type, name] : {std::pair{DATA_BIOS, "BIOS.ROM"}, std::pair{DATA_BIOS, "x.Rom"},
                                     std::pair{DATA_LOGO, "logo.bin"}, std::pair{DATA_QX, "qx.bin"}}) {
        const Opened r = open_named(type, name, data);
        ASSERT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.header_length, 0u) << name;
        EXPECT_EQ(r.data_size, static_cast<std::int32_t>(data.size())) << name;
        EXPECT_EQ(file_->tell(), 0) << name;
    }
}

TEST_F(FirmwareFile, HeaderTextLimit) {
    struct Case {
        const char* name;
        std::size_t text_length;  // bytes before the first zero byte
        bool zero_byte;
        std::size_t trailing;
        int status;
        const char* message;
    };
    // The longest accepted text is 1022 characters, 1023 bytes with its zero byte; one more
    // character fails although its zero byte is still within 1024 bytes. A file that ends before
    // any zero byte gives the read error instead.
    const Case cases[] = {
        {"1022 characters", 1022, true, 10, 0, ""},
        {"1023 characters", 1023, true, 10, 5, "can't read XML header\n"},
        {"no zero byte in 1024 bytes", 1024, false, 0, 5, "can't read XML header\n"},
        {"ends before the zero byte", 500, false, 0, 5, "can't read file\n"},
        {"empty file", 0, false, 0, 5, "can't read file\n"},
    };
    for (const Case& c : cases) {
        clear_output();
        Bytes bytes(c.text_length, 'a');
        if (c.zero_byte) bytes.push_back(0);
        // The trailing bytes are not zero, so the first zero byte is the one that ends the text.
        bytes.insert(bytes.end(), c.trailing, 0x11);
        const Opened r = open_named(DATA_BIOS, "bios.bin", bytes);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(err(), c.message[0] ? error_text(c.message) : "") << c.name;
        if (c.status == 0) {
            EXPECT_EQ(r.header_length, c.text_length + 1) << c.name;
            EXPECT_EQ(r.data_size, static_cast<std::int32_t>(c.trailing)) << c.name;
        } else {
            EXPECT_EQ(out(), "Open file " + path("bios.bin") + ": ") << c.name;
        }
    }
}

TEST_F(FirmwareFile, MissingFileGivesTheSystemText) {
    const Opened r = open_existing(DATA_LOGO, "missing.bin");
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(out(), "Open file " + path("missing.bin") + ": ");
    // Here the system's text for ENOENT follows the message, unlike the read errors above, which
    // stand alone.
    EXPECT_EQ(err(), error_text("can't open '" + path("missing.bin") + "'\n" + std::strerror(ENOENT) + "\n"));
}

TEST_F(FirmwareFile, WriteHeaderTextWritesTheTextAndItsZeroByte) {
    HeaderText header;
    // Only the text is filled in, not the length. It has 22 characters, so 23 bytes are written
    // with the zero byte.
    std::strcpy(header.text, "<Firmware Dev=\"0020\"/>");
    auto out_file = File::open(path("saved.bin"), File::Mode::Create);
    ASSERT_TRUE(out_file);
    EXPECT_EQ(write_header_text(*out_file, header).code(), 0);
    EXPECT_EQ(out_file->tell(), 23);
    ASSERT_TRUE(out_file->close());
    EXPECT_EQ(testing::read_file(path("saved.bin")), std::string("<Firmware Dev=\"0020\"/>\0", 23));
    EXPECT_EQ(out(), "");
}

}  // namespace
}  // namespace vortane
