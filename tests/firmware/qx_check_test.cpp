/*
 * Tests the check of a QX image, a 16 bit code section followed directly by a 32 bit one. The
 * table holds the file check and the buffer check to the same status, output and error text for
 * the same bytes, and the flash tests also look at the length returned. The expected output
 * follows the order of the steps: 16 bit header, its sum, 32 bit header, its sum. A row's figures
 * therefore stop where its fault is found.
 */
#include "firmware/qx_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "firmware_fixture.h"

namespace vortane {
namespace {

using sample::Bytes;
using sample::QxSpec;
using testing::error_text;
using testing::given;
using testing::progress_range;
using testing::visible;

Bytes qx_with(const std::function<void(QxSpec&)>& change) {
    QxSpec fields;
    change(fields);
    return sample::make_qx(fields);
}

// Progress figures are overwritten in place with backspaces, so what follows the last one is the
// final text. Output without a backspace is returned whole.
std::string after_last_figure(const std::string& out) {
    const std::size_t at = out.rfind('\b');
    return at == std::string::npos ? out : out.substr(at + 1);
}

// The size fields in the headers stay as they were, so the sections claim more bytes than are
// left. Cut at 0x8000 + 31, the 16 bit section is complete, but the 31 bytes after it are too few
// for the 32 bit header.
Bytes truncated(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// The default image: 0x8000 + 0x18000 bytes of sections and 0x100 bytes after them.
constexpr std::int32_t DEFAULT_SIZE = 0x20100;
// The figures are scaled to the whole file but stop at 0x20000, where the second section ends; the
// last 0x100 bytes are reported as unchecked.
const std::string DEFAULT_FIGURES = progress_range(DEFAULT_SIZE, 0, 0x20000);
const std::string DEFAULT_LINES =
    "OK  \nQX 16 bit code version/size: 3 32768 bytes\nQX 32 bit code version/size: 5 98304 bytes\n";

// The QX checks get a null pointer in place of facts, so the table rows need no device setup.
class QxCheck : public testing::ContentCheckFixture {
protected:
    QxCheck() : ContentCheckFixture([](File& file, std::int32_t size) { return check_qx_file(nullptr, file, size); },
                          [](const std::uint8_t* data, std::int32_t size) { return check_qx_buffer(nullptr, data, size); },
                          "qx.bin") {}
};

struct QxCase {
    const char* name;
    std::function<Bytes()> image;
    int status;
    std::string out;
    const char* error;  // empty for none
};

// The size limit of 1572864 is 0x180000. In the largest file the sections take 0x20000 of it,
// which leaves 0x160000, or 1441792, bytes unchecked.
const QxCase QX_CASES[] = {
    {"Valid", [] { return sample::make_qx(); }, 0, DEFAULT_FIGURES + DEFAULT_LINES + "Unchecked data in file: 256 bytes\n",
     ""},
    {"LargestFile", [] { return qx_with([](auto& s) { s.trailing = 0x180000 - 0x20000; }); }, 0,
     progress_range(0x180000, 0, 0x20000) + DEFAULT_LINES + "Unchecked data in file: 1441792 bytes\n", ""},
    {"OneByteTooLarge", [] { return qx_with([](auto& s) { s.trailing = 0x180001 - 0x20000; }); }, 6, "",
     "file size > 1572864 bytes\n"},
    {"SectionsFillTheFile", [] { return qx_with([](auto& s) { s.trailing = 0; }); }, 0,
     progress_range(0x20000, 0, 0x20000) + DEFAULT_LINES + "Unchecked data in file: 0 bytes\n", ""},
    {"VersionsAreUnsignedBytes",
     [] {
         // The two ends of an unsigned byte: taken as signed, 255 would be printed as -1.
         return qx_with([](auto& s) {
             s.code16.version = 0;
             s.code32.version = 255;
         });
     },
     0,
     DEFAULT_FIGURES +
         "OK  \nQX 16 bit code version/size: 0 32768 bytes\nQX 32 bit code version/size: 255 98304 bytes\n"
         "Unchecked data in file: 256 bytes\n",
     ""},
    {"No16BitCode",
     [] {
         Bytes b = sample::make_qx();
         b[3] = '1';
         return b;
     },
     6, "", "QX 16 bit code not found\n"},
    {"Bad16BitChecksumBeforeMissing32BitCode",
     [] {
         Bytes b = sample::make_qx();
         // Both sections are damaged, but the 16 bit sum is judged before the 32 bit header is
         // looked at, so its message comes alone and the figures stop at 0x8000.
         b[0x100] ^= 1;
         b[0x8000] = '#';
         return b;
     },
     6, progress_range(DEFAULT_SIZE, 0, 0x8000), "16 bit code has invalid checksum\n"},
    {"No32BitCode",
     [] {
         Bytes b = sample::make_qx();
         b[0x8003] = '0';
         return b;
     },
     6, progress_range(DEFAULT_SIZE, 0, 0x8000), "QX 32 bit code not found\n"},
    {"Bad32BitChecksum",
     [] {
         Bytes b = sample::make_qx();
         b[0x1FFFF] ^= 1;
         b[0x20000] ^= 1;  // after the sections: not examined
         return b;
     },
     6, DEFAULT_FIGURES, "32 bit code has invalid checksum\n"},
    // Data that ends early: the file meets its end; the buffer check ends the same way.
    {"Empty", [] { return Bytes{}; }, 5, "", "can't read file\n"},
    {"NineBytes", [] { return truncated(sample::make_qx(), 9); }, 5, "", "can't read file\n"},
    {"EndsIn16BitCode", [] { return truncated(sample::make_qx(), 0x4000); }, 5, progress_range(0x4000, 0, 0x4001),
     "cant read file\n"},
    {"EndsBefore32BitHeader", [] { return truncated(sample::make_qx(), 0x8000 + 31); }, 5,
     progress_range(0x8000 + 31, 0, 0x8000), "can't read file\n"},
    {"EndsIn32BitCode", [] { return truncated(sample::make_qx(), 0x10001); }, 5,
     progress_range(0x10001, 0, 0x10001), "cant read file\n"},
    {"SizeFieldOf4GB",
     [] {
         Bytes b = sample::make_qx();
         // The 16 bit section's size field is little-endian at offset 4. Taken as signed this
         // would be -1 and leave nothing to sum; as unsigned it takes the sum to the end of the
         // data, where the read fails.
         sample::put_le32(b, 4, 0xFFFFFFFF);
         return b;
     },
     5, progress_range(DEFAULT_SIZE, 0, DEFAULT_SIZE + 1), "cant read file\n"},
};

class QxCheckCases : public QxCheck, public ::testing::WithParamInterface<QxCase> {};

TEST_P(QxCheckCases, FileAndBufferAgree) {
    const QxCase& c = GetParam();
    const Bytes bytes = c.image();
    const Result file = run_file(bytes);
    const Result buffer = run_buffer(bytes);
    for (const auto& [kind, r] : {std::pair{"file", file}, std::pair{"buffer", buffer}}) {
        EXPECT_EQ(r.status, c.status) << kind;
        EXPECT_EQ(r.out, c.out) << kind << "\n" << visible(r.out);
        EXPECT_EQ(r.err, c.error[0] ? error_text(c.error) : "") << kind;
    }
}

INSTANTIATE_TEST_SUITE_P(Layout, QxCheckCases, ::testing::ValuesIn(QX_CASES),
                         [](const ::testing::TestParamInfo<QxCase>& param_info) { return param_info.param.name; });

class QxFlashCheck : public testing::FirmwareFixture {
protected:
    void use_qx(const Bytes& qx) {
        sample::FlashSpec fields;
        fields.qx = qx;
        use_image(sample::make_flash_image(fields));
    }
    // Differs from the 0x180000 that a valid image gives, so a test can tell whether the check
    // wrote it.
    std::int32_t length_ = 0x1234;
    // The flash check's status; the length it found goes to length_.
    int check_flash(FlashOffset offset) {
        auto found = check_qx_flash(nullptr, flash(), offset);
        if (found.ok()) length_ = *found;
        return found.status().code();
    }
};

TEST_F(QxFlashCheck, ValidImageSetsTheWholeRegion) {
    use_qx(sample::make_qx());
    ASSERT_EQ(check_flash(FlashOffset{0}), 0) << err();
    EXPECT_EQ(length_, 0x180000);
    EXPECT_EQ(out(), progress_range(0x180000, 0, 0x20000) + DEFAULT_LINES + "Unchecked data in flash: 1441792 bytes\n")
        << visible(out());
}

// The sections take 0x200000 bytes, more than the region's 0x180000, and the check still succeeds.
// The unchecked count is 0x180000 - 0x200000 = -0x80000, which as an unsigned 32 bit number is
// 4294443008.
TEST_F(QxFlashCheck, ASectionMayRunBeyondTheRegion) {
    use_qx(qx_with([](auto& s) {
        s.code16 = {0x100000, 1};
        s.code32 = {0x100000, 2};
        s.trailing = 0;
    }));
    ASSERT_EQ(check_flash(FlashOffset{0}), 0) << err();
    EXPECT_EQ(after_last_figure(out()),
              "OK  \nQX 16 bit code version/size: 1 1048576 bytes\nQX 32 bit code version/size: 2 1048576 bytes\n"
              "Unchecked data in flash: 4294443008 bytes\n");
}

TEST_F(QxFlashCheck, Failures) {
    struct Case {
        const char* name;
        std::function<Bytes()> qx;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"no 16 bit code", [] { return Bytes(10, 0); }, 8, "QX 16 bit code not found\n"},
        {"no 32 bit code",
         [] {
             Bytes b = sample::make_qx();
             b[0x8000] = 0;
             return b;
         },
         8, "QX 32 bit code not found\n"},
        {"bad 16 bit checksum",
         [] {
             Bytes b = sample::make_qx();
             b[20] ^= 1;
             return b;
         },
         6, "16 bit code has invalid checksum\n"},
        {"bad 32 bit checksum",
         [] {
             Bytes b = sample::make_qx();
             b[0x8020] ^= 1;
             return b;
         },
         6, "32 bit code has invalid checksum\n"},
        {"16 bit code beyond the flash",
         [] {
             Bytes b = sample::make_qx();
             sample::put_le32(b, 4, 0xFFFFFFF0);
             return b;
         },
         7, "cant read img.bin\n"},
        {"32 bit header beyond the flash",
         [] {
             Bytes b = sample::make_qx();
             // Puts the 32 bit header 31 bytes before the end of the flash. The check gets there
             // once the 16 bit sum is valid, which the loop below sees to.
             sample::put_le32(b, 4, 0x200000 - 31);
             return b;
         },
         7, "can't read img.bin\n"},
    };
    for (const Case& c : cases) {
        clear_output();
        Bytes qx = c.qx();
        // The case is picked by its name, so a change to that text in the table must be made here
        // too, or the checksum is not fitted.
        if (std::string(c.name) == "32 bit header beyond the flash") {
            // A 16 bit section that fills the flash but for 31 bytes, with a valid sum.
            sample::FlashSpec fields;
            fields.qx = qx;
            Bytes image = sample::make_flash_image(fields);
            // The section now covers flash bytes beyond the QX data, so its checksum has to be
            // fitted on the whole image and not on qx.
            sample::fix_qx_section_checksum(image, 0);
            use_image(image);
        } else {
            use_qx(qx);
        }
        length_ = 0x1234;
        EXPECT_EQ(check_flash(FlashOffset{0}), c.status) << c.name;
        EXPECT_EQ(err(), error_text(c.message)) << c.name;
        EXPECT_EQ(length_, 0x1234) << c.name;
        image_.reset();
    }
}

TEST_F(QxFlashCheck, TheDevicesMemoryWindowEndsTheSumAtTheEndOfTheFlash) {
    // An unidentified chip is read through the memory window, which answers at any address;
    // a size field of nearly 4 GB must not make the sum go on (nor wrap round to low memory).
    Bytes qx = sample::make_qx();
    sample::put_le32(qx, 4, 0xFFFFFFF0);
    sample::FlashSpec fields;
    fields.qx = qx;
    // The image goes into the device's window and not through use_image(), so the error names
    // Flash instead of img.bin.
    platform_.window = sample::make_flash_image(fields);
    given().on_device = true;
    given().flash_size = 0x200000;
    EXPECT_EQ(check_flash(FlashOffset{0}), 7);
    EXPECT_EQ(err(), error_text("cant read Flash\n"));
    // Allows one pass over the flash plus 64 bytes for headers; a sum that ran on or wrapped round
    // would read more.
    EXPECT_LE(platform_.window_reads, 0x200000u + 64);
}

}  // namespace
}  // namespace vortane
