/*
 * Runs the BIOS check on its three sources: an opened file, a block of memory and a flash image.
 * One table of images goes through the file and the buffer check, which must agree in status and
 * final text, while separate tests pin where their progress output and letter case handling
 * differ. The flash tests put a BIOS into an image, check it there and, on request, have a file
 * header prepared, which is then fed back to the file check. PC type, panel register and captured
 * output are shared state, so the tests set or clear them before each run.
 */
#include "firmware/bios_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/maker_signature.h"
#include "firmware/firmware_file.h"
#include "firmware_fixture.h"
#include "platform/run_platform.h"

namespace vortane {
namespace {

using sample::Bytes;
using testing::error_text;
using testing::given;
using testing::platform;
using testing::progress;
using testing::progress_range;
using testing::visible;

constexpr std::size_t SIGNATURE_AT = 0x3E000;  // the builder's default
// The signature is 41 bytes long and is searched in the last 64 KB. The file check has already
// read the four bytes of $XPR and searches the 0xFFFC bytes after them, giving 65491; the flash
// check starts at $XPR itself, giving 65495.
constexpr std::int32_t FILE_SEARCH_POSITIONS = 0xFFFC - 41;
constexpr std::int32_t FLASH_SEARCH_POSITIONS = 0x10000 - 41;

// What follows the last progress figure: the lines a check prints after its figures.
std::string after_figures(const std::string& out) {
    // Each figure ends in backspaces, so the text after the last one is free of figures:
    // "100%\b\b\b\bOK  \n" gives "OK  \n". Output without a figure is returned whole.
    const std::size_t at = out.rfind('\b');
    return at == std::string::npos ? out : out.substr(at + 1);
}

// The change is applied before the header is built. An empty function, the default, leaves the
// header fields as they are.
Bytes with_header(const Bytes& bios, const std::function<void(sample::HeaderSpec&)>& change = {}) {
    sample::HeaderSpec fields;
    if (change) change(fields);
    return sample::make_bios_file(bios, fields);
}

Bytes bios_with(const std::function<void(sample::BiosSpec&)>& change) {
    sample::BiosSpec fields;
    change(fields);
    return sample::make_bios(fields);
}

// Cuts a copy, so the caller's image stays whole. A size above the present one would append zero
// bytes instead.
Bytes truncated(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

class BiosCheck : public testing::FirmwareFixture {
protected:
    struct Result {
        // Stays -1 when the file cannot be opened, a value that no case expects, so a failed
        // opening cannot pass for a result of the check.
        int status = -1;
        std::string out;
        std::string err;
    };

    // Opens the file as the driver does and runs the file check on it.
    Result run_file(const Bytes& bytes, const std::string& name) {
        std::int32_t data_size = 0;
        HeaderText header;
        if (!open(bytes, name, data_size, header)) return {};
        const int status = check_bios_file(facts(), *file_, header, data_size).code();
        return {status, out(), err()};
    }

    // Opens the file, loads its data part into a block of exactly its size (so that a read
    // beyond it shows in a sanitizer build) and runs the buffer check.
    Result run_buffer(const Bytes& bytes, const std::string& name) {
        std::int32_t data_size = 0;
        HeaderText header;
        if (!open(bytes, name, data_size, header)) return {};
        // For an empty file this is a block of zero bytes, and the check has to notice the end
        // without reading even the first one.
        auto block = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(data_size));
        // The copy fits the block only because header.length and data_size together make up the
        // whole file.
        std::copy(bytes.begin() + header.length, bytes.end(), block.get());
        const int status = check_bios_buffer(facts(), block.get(), header, data_size).code();
        return {status, out(), err()};
    }

private:
    // Stores the opened file in the fixture, where it outlives this call, and hands size and
    // header back through the references. They are set only when it returns true.
    bool open(const Bytes& bytes, const std::string& name, std::int32_t& data_size, HeaderText& header) {
        testing::write_file(path(name), sample::to_string(bytes));
        auto opened = open_firmware_file(DATA_BIOS, path(name));
        EXPECT_EQ(opened.status().code(), 0) << err();
        // Drops what the opening printed, so that the results hold the output of the check alone.
        clear_output();
        if (!opened.ok()) return false;
        file_ = std::move(opened->file);
        data_size = opened->data_size;
        header = opened->header;
        return true;
    }
};

// The image and the setup are functions, so they run inside the test and not while the table is
// initialised. The setup can then change the fixture's platform facts.
struct BiosCase {
    const char* name;
    std::function<Bytes()> file;
    const char* file_name;
    std::function<void()> setup;
    int status;
    const char* message;  // error message, or on success the lines after the figures
};

// The layout behind the cases: $PAD at 0, $XPR at 0x30000, then anywhere after it the signature of
// 41 bytes, the ID letter and the version text. At most five version characters are shown, so
// "12.345" gives 12.34. A file cut at signature + 45 keeps three of them and still passes with
// "1.0", while one cut at signature + 41 lacks the ID letter and fails.
const BiosCase BIOS_CASES[] = {
    {"ValidWithHeader", [] { return with_header(sample::make_bios()); }, "bios.bin", [] {}, 0,
     "OK  \nXML file version: 107 (1.07)\nBIOS version: 1.07\n"},
    {"ValidBare", [] { return sample::make_bios(); }, "bios.ROM", [] {}, 0, "OK  \nBIOS version: 1.07\n"},
    {"HeaderOnUnknownPcType", [] { return with_header(sample::make_bios()); }, "bios.bin",
     [] { given().pc_type = 'X'; }, 3, "can't check XML header for unknown PC type\n"},
    {"HeaderWithoutPcType", [] { return with_header(sample::make_bios()); }, "bios.bin",
     [] { given().pc_type = 0; }, 3, "can't check XML header for unknown PC type\n"},
    {"BareWithoutPcType", [] { return sample::make_bios(); }, "b.rom", [] { given().pc_type = 0; }, 6,
     "BIOS is not for this PC (wrong ID 'D')\n"},
    {"BareWithoutPcTypeNoDeviceCheck", [] { return sample::make_bios(); }, "b.rom",
     [] {
         // PC type 0 alone fails on the ID letter, as the case before shows. Only with the device
         // check off as well is the image accepted.
         given().pc_type = 0;
         given().check_device = false;
     },
     0, "OK  \nBIOS version: 1.07\n"},
    {"Variant1OnVgaPanel", [] { return with_header(sample::make_bios(), [](auto& h) { h.variant = 1; }); }, "bios.bin",
     [] {}, 11, "variant does not match\n"},
    {"Variant1OnQvgaPanel", [] { return with_header(sample::make_bios(), [](auto& h) { h.variant = 1; }); }, "bios.bin",
     [] { static_cast<testing::PanelPlatform&>(platform()).panel_register = 0x00; }, 0,
     "OK  \nXML file version: 107 (1.07)\nBIOS version: 1.07\n"},
    {"Variant0OnQvgaPanel", [] { return with_header(sample::make_bios()); }, "bios.bin",
     [] { static_cast<testing::PanelPlatform&>(platform()).panel_register = 0xFFC7; }, 11, "variant does not match\n"},
    {"OtherFamilyDevice", [] { return with_header(sample::make_bios(), [](auto& h) { h.device_id = 23; }); },
     "bios.bin", [] {}, 11, "device ID does not match\n"},
    {"Tkc310",
     [] {
         // ID letter, device ID and PC type have to change together: device 23 is refused on the
         // default PC in the case before.
         return with_header(bios_with([](auto& b) { b.id_letter = 'F'; }), [](auto& h) {
             h.device_id = 23;
             h.material = "TKC310 BIOS";
         });
     },
     "bios.bin", [] { given().pc_type = 'F'; }, 0, "OK  \nXML file version: 107 (1.07)\nBIOS version: 1.07\n"},
    {"BadDataChecksum",
     [] {
         const Bytes bios = sample::make_bios();
         // One more than the right sum is wrong for any image; the cast lets 0xFFFF wrap to 0.
         return with_header(bios, [&](auto& h) { h.checksum = static_cast<std::uint16_t>(sample::data_checksum(bios) + 1); });
     },
     "bios.bin", [] {}, 6, "XML data has invalid checksum\n"},
    {"Len262143", [] { return with_header(sample::make_bios(), [](auto& h) { h.length = 262143; }); }, "bios.bin",
     [] {}, 6, "data size is not 262144 bytes\n"},
    {"HeaderVersion1234",
     [] { return with_header(sample::make_bios(), [](auto& h) { h.version = 1234; }); }, "bios.bin", [] {}, 0,
     "OK  \nXML file version: 1234 (12.34)\nBIOS version: 1.07\n"},
    {"NoPad",
     [] {
         Bytes bios = sample::make_bios();
         // Changed before the header is made, so the header describes the damaged data and the
         // missing $PAD is what gets reported.
         bios[1] = 'p';
         return with_header(bios);
     },
     "bios.bin", [] {}, 6, "no valid XpressROM BIOS file\n"},
    {"NoXpr",
     [] {
         Bytes bios = sample::make_bios();
         // Offset 0x30003 holds the last letter of $XPR; the mark is compared with regard to case.
         bios[0x30003] = 'r';
         return bios;
     },
     "bios.rom", [] {}, 6, "no valid XpressROM BIOS file\n"},
    {"NoMakerSignature",
     [] {
         Bytes bios = sample::make_bios();
         // The last of the 41 signature bytes: a match of the first 40 is not enough.
         bios[SIGNATURE_AT + 40] = '_';
         return bios;
     },
     "bios.rom", [] {}, 6, "this is not a H&V BIOS\n"},
    {"SignatureBeforeTheCore", [] { return bios_with([](auto& b) { b.signature_offset = 0x2FF00; }); }, "bios.rom",
     [] {}, 6, "this is not a H&V BIOS\n"},
    {"SignatureRightAfterXpr", [] { return bios_with([](auto& b) { b.signature_offset = 0x30004; }); }, "bios.rom",
     [] {}, 0, "OK  \nBIOS version: 1.07\n"},
    {"WrongId", [] { return bios_with([](auto& b) { b.id_letter = 'F'; }); }, "bios.rom", [] {}, 6,
     "BIOS is not for this PC (wrong ID 'F')\n"},
    {"WrongIdNoDeviceCheck", [] { return bios_with([](auto& b) { b.id_letter = 'F'; }); }, "bios.rom",
     [] { given().check_device = false; }, 0, "OK  \nBIOS version: 1.07\n"},
    {"LongVersionText", [] { return bios_with([](auto& b) { b.version = "12.345"; }); }, "bios.rom", [] {}, 0,
     "OK  \nBIOS version: 12.34\n"},
    // Data that ends early: the file meets its end; the buffer check must end the same way.
    {"Empty", [] { return Bytes{}; }, "bios.rom", [] {}, 5, "can't read file\n"},
    {"ThreeBytes", [] { return sample::to_bytes("$PA"); }, "bios.rom", [] {}, 5, "can't read file\n"},
    {"OnlyPad", [] { return sample::to_bytes("$PAD"); }, "bios.rom", [] {}, 5, "can't read file\n"},
    {"EndsInXpr", [] { return truncated(sample::make_bios(), 0x30003); }, "bios.rom", [] {}, 5, "can't read file\n"},
    {"EndsAfterXpr", [] { return truncated(sample::make_bios(), 0x30004); }, "bios.rom", [] {}, 6,
     "this is not a H&V BIOS\n"},
    {"EndsInSignature", [] { return truncated(sample::make_bios(), SIGNATURE_AT + 40); }, "bios.rom", [] {}, 6,
     "this is not a H&V BIOS\n"},
    {"EndsAfterSignature", [] { return truncated(sample::make_bios(), SIGNATURE_AT + 41); }, "bios.rom", [] {}, 5,
     "can't read file\n"},
    {"EndsAfterIdLetter", [] { return truncated(sample::make_bios(), SIGNATURE_AT + 42); }, "bios.rom", [] {}, 0,
     "OK  \nBIOS version: \n"},
    {"EndsInVersionText", [] { return truncated(sample::make_bios(), SIGNATURE_AT + 45); }, "bios.rom", [] {}, 0,
     "OK  \nBIOS version: 1.0\n"},
    {"HeaderAndShortData", [] { return sample::make_firmware_file(sample::make_header_line({}, Bytes(3)), Bytes(3)); },
     "bios.bin", [] {}, 6, "data size is not 262144 bytes\n"},
};

// The parameter is added in a class of its own, so the plain tests on BiosCheck can run without
// one.
class BiosCheckCases : public BiosCheck, public ::testing::WithParamInterface<BiosCase> {};

TEST_P(BiosCheckCases, FileAndBufferAgree) {
    const BiosCase& c = GetParam();
    const Bytes bytes = c.file();
    c.setup();
    // The result holds its own strings, so it survives the clearing of the captured output before
    // the buffer run.
    const Result file = run_file(bytes, c.file_name);
    clear_output();
    // Applied again so that both checks start from the same facts, whatever the first run did to
    // them.
    c.setup();
    const Result buffer = run_buffer(bytes, c.file_name);
    for (const auto& [kind, r] : {std::pair{"file", file}, std::pair{"buffer", buffer}}) {
        EXPECT_EQ(r.status, c.status) << kind << "\n" << visible(r.err);
        if (c.status == 0) {
            // Only the text after the figures is compared, since the two checks report different
            // progress for the same data.
            EXPECT_EQ(after_figures(r.out), c.message) << kind << "\n" << visible(r.out);
            EXPECT_EQ(r.err, "") << kind;
        } else {
            EXPECT_EQ(r.err, error_text(c.message)) << kind;
            // A failing check must not have printed its OK before it gave up.
            EXPECT_EQ(r.out.find("OK"), std::string::npos) << kind << "\n" << visible(r.out);
        }
    }
}

// The case name becomes part of the test name, so it has to be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layout, BiosCheckCases, ::testing::ValuesIn(BIOS_CASES),
                         [](const ::testing::TestParamInfo<BiosCase>& param_info) { return param_info.param.name; });

TEST_F(BiosCheck, FileOutputShowsChecksumThenSearchProgress) {
    const Result r = run_file(with_header(sample::make_bios()), "bios.bin");
    ASSERT_EQ(r.status, 0) << r.err;
    // Counted from the first byte after $XPR: 0x3E000 - 0x30004 = 57340. The search ends at the
    // match, so its figures stop short of 100%.
    const std::int32_t match_start = static_cast<std::int32_t>(SIGNATURE_AT) - 0x30004;
    EXPECT_EQ(r.out, progress_range(0x40000, 0, 0x40001, 8192) + progress_range(FILE_SEARCH_POSITIONS, 0, match_start + 1) +
                         "OK  \nXML file version: 107 (1.07)\nBIOS version: 1.07\n")
        << visible(r.out);
}

// The buffer check searches for the signature without showing figures, and its checksum figures do
// not advance in the file check's steps of 8192 bytes.
TEST_F(BiosCheck, BufferOutputShowsOnlyChecksumProgress) {
    const Result r = run_buffer(with_header(sample::make_bios()), "bios.bin");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, progress_range(0x40000, 0, 0x40001) + "OK  \nXML file version: 107 (1.07)\nBIOS version: 1.07\n")
        << visible(r.out);
}

TEST_F(BiosCheck, OnlyTheBufferCheckIgnoresTheSignaturesLetterCase) {
    Bytes bios = sample::make_bios();
    // The same signature with other letter case. The image has no header, so no data checksum can
    // fail first.
    sample::put_text(bios, SIGNATURE_AT, "HOLMGRENN + VESTAL  anlagen-regeltechnik ");
    EXPECT_EQ(run_file(bios, "bios.rom").status, 6);
    EXPECT_EQ(err(), error_text("this is not a H&V BIOS\n"));
    clear_output();
    EXPECT_EQ(run_buffer(bios, "bios.rom").status, 0) << err();
}

class BiosFlashCheck : public BiosCheck {
protected:
    // The last 256 KB of a 2 MB flash: 0x1C0000 + 0x40000 = 0x200000.
    static constexpr FlashOffset BIOS_OFFSET{0x1C0000};
    void use_bios(const Bytes& bios) {
        sample::FlashSpec fields;
        fields.bios = bios;
        use_image(sample::make_flash_image(fields));
    }
    int check(bool prepare) {
        // A wrong length on purpose, so a test can see that the check itself sets 0x40000.
        length_ = 0x100;
        // A null pointer asks for the check alone; otherwise the header is written to prepared_.
        return check_bios_flash(facts(), flash(), FlashOffset{BIOS_OFFSET}, length_, prepare ? &prepared_ : nullptr).code();
    }
    std::int32_t length_ = 0;
    HeaderText prepared_;  // the header a save would write
};

TEST_F(BiosFlashCheck, ValidBios) {
    use_bios(sample::make_bios());
    ASSERT_EQ(check(false), 0) << err();
    EXPECT_EQ(length_, 0x40000);
    // Counted from $XPR itself, unlike in the file check: 0x3E000 - 0x30000 = 57344.
    const std::int32_t match_start = static_cast<std::int32_t>(SIGNATURE_AT) - 0x30000;
    EXPECT_EQ(out(), progress_range(FLASH_SEARCH_POSITIONS, 0, match_start + 1) + "OK  \nBIOS version: 1.07\n")
        << visible(out());
    EXPECT_EQ(err(), "");
}

TEST_F(BiosFlashCheck, PrepareLeavesAHeaderThatTheFileCheckAccepts) {
    struct Case {
        char pc_type;
        std::uint16_t panel;
        char id;
        const char* date;
        const char* header_values;  // Dev to Var
        const char* material;
        const char* date_text;
    };
    // The date turns from month/day/year into day.month.year with a century added: 79 becomes
    // 2079, but 98 becomes 1998. Panel register 0x00 gives Var 1, while 0x08 and 0x10 give Var 0.
    const Case cases[] = {
        {'D', 0x08, 'D', "12/31/79", "Dev=\"0020\" Fct=\"#\" Var=\"0\"", "TK310/410 BIOS", "31.12.2079"},
        {'D', 0x00, 'D', "01/15/98", "Dev=\"0020\" Fct=\"#\" Var=\"1\"", "TK310/410 BIOS", "15.01.1998"},
        {'F', 0x10, 'F', "07/04/08", "Dev=\"0023\" Fct=\"#\" Var=\"0\"", "TKC310 BIOS", "04.07.2008"},
    };
    for (const Case& c : cases) {
        clear_output();
        given().pc_type = c.pc_type;
        platform_.panel_register = c.panel;
        sample::BiosSpec fields;
        fields.id_letter = c.id;
        fields.date = c.date;
        const Bytes bios = sample::make_bios(fields);
        use_bios(bios);
        ASSERT_EQ(check(true), 0) << c.date << err();
        // Holds "0x", four digits and the terminating zero, seven characters in all for a 16-bit
        // sum.
        char checksum[8];
        std::snprintf(checksum, sizeof checksum, "0x%04x", unsigned{sample::data_checksum(bios)});
        const std::string expected = std::string("<Firmware ") + c.header_values +
                                     " Use=\"bio\" Ver=\"107\" Len=\"262144\" Chk=\"" + checksum + "\" Mat=\"" + c.material +
                                     "\" Date=\"" + c.date_text + "\" Rem=\"Created by DRAVENOX\"/>";
        EXPECT_EQ(std::string(prepared_.text), expected) << c.date;
        const std::int32_t match_start = static_cast<std::int32_t>(SIGNATURE_AT) - 0x30000;
        // The search comes first here and the checksum after it, the reverse of the file check.
        // The OK line follows only when the header is done.
        EXPECT_EQ(out(), progress_range(FLASH_SEARCH_POSITIONS, 0, match_start + 1) + progress_range(0x40000, 0, 0x40000) +
                             "OK  \nBIOS version: 1.07\n")
            << visible(out());

        // The saved file: header, zero byte, the BIOS.
        clear_output();
        // Runs with the same PC type and panel register as the preparation, so the header's device
        // and variant have to match them.
        const Result r = run_file(sample::make_firmware_file(prepared_.text, bios), "saved.bin");
        EXPECT_EQ(r.status, 0) << c.date << r.err;
        image_.reset();
    }
}

TEST_F(BiosFlashCheck, ADateWithoutDigitsGivesAHeaderTheCheckRefuses) {
    sample::BiosSpec fields;
    fields.date = "1a/31/07";
    const Bytes bios = sample::make_bios(fields);
    use_bios(bios);
    ASSERT_EQ(check(true), 0) << err();
    // The preparation only rearranges the parts of the date and does not test for digits. The bad
    // month goes into the header, and the refusal comes when the saved file is checked.
    EXPECT_NE(std::string(prepared_.text).find("Date=\"31.1a.2007\""), std::string::npos) << prepared_.text;
    clear_output();
    EXPECT_EQ(run_file(sample::make_firmware_file(prepared_.text, bios), "saved.bin").status, 6);
    EXPECT_EQ(err(), error_text("invalid XML header - wrong 'Date' format\n"));
}

TEST_F(BiosFlashCheck, Failures) {
    struct Case {
        const char* name;
        std::function<Bytes()> bios;
        std::function<void()> setup;
        bool prepare;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"no $PAD", [] { return truncated(Bytes(4, 'x'), 4); }, [] {}, false, 8, "no XpressROM BIOS found\n"},
        {"no $XPR",
         [] {
             Bytes b = sample::make_bios();
             // $PAD is intact here, so the second mark is what fails, with the same status and
             // text as a missing $PAD.
             b[0x30000] = '#';
             return b;
         },
         [] {}, false, 8, "no XpressROM BIOS found\n"},
        {"no signature",
         [] {
             Bytes b = sample::make_bios();
             // Only the case of the first letter changes: the flash check compares exactly, like
             // the file check and unlike the buffer check.
             b[SIGNATURE_AT] = 'h';
             return b;
         },
         [] {}, false, 6, "this is not a H&V BIOS\n"},
        {"wrong ID", [] { return bios_with([](auto& b) { b.id_letter = 'F'; }); }, [] {}, false, 6,
         "BIOS is not for this PC (wrong ID 'F')\n"},
        {"prepare without PC type", [] { return sample::make_bios(); },
         [] {
             given().pc_type = 0;
             // With the device check on, PC type 0 would already fail on the ID letter and the
             // preparation would not be reached.
             given().check_device = false;
         },
         true, 3, "can't prepare XML header for unknown PC type\n"},
    };
    for (const Case& c : cases) {
        clear_output();
        // Undoes the setup of the previous case; the setup of this one has to come after these
        // lines.
        given().pc_type = 'D';
        given().check_device = true;
        use_bios(c.bios());
        c.setup();
        EXPECT_EQ(check(c.prepare), c.status) << c.name;
        EXPECT_EQ(err(), error_text(c.message)) << c.name;
        image_.reset();
    }
    // The header preparation fails only after the check's own lines.
    EXPECT_EQ(after_figures(out()), "OK  \nBIOS version: 1.07\n");
}

TEST_F(BiosFlashCheck, ReadBeyondTheImageIsAFlashReadError) {
    // $PAD is found at 0x60000, but $XPR would lie at 0x60000 + 0x30000 = 0x90000, past the end at
    // 0x80000. That is a read error with status 7, not a missing BIOS with status 8, and the
    // length stays unset.
    sample::Bytes image(0x80000, 0xFF);
    sample::put_text(image, 0x60000, "$PAD");
    use_image(image);
    std::int32_t length = 0;
    EXPECT_EQ(check_bios_flash(facts(), flash(), FlashOffset{0x60000}, length, nullptr).code(), 7);
    EXPECT_EQ(err(), error_text("can't read img.bin\n"));
    EXPECT_EQ(length, 0);
}

}  // namespace
}  // namespace vortane
