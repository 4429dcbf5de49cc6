// The maker signature at the far end of the BIOS core, where the file search's window ends
// before the memory search's does: data that ends right after such a signature must end the
// buffer check as the file check ends for the same bytes, so that the update's two paths agree.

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

// The last start position of the file search: the window of 0xFFFC bytes starts after "$XPR"
// and its last start position is left out.
constexpr std::size_t LAST_FILE_START = 0x30004 + (0xFFFC - MAKER_SIGNATURE_LENGTH) - 1;  // 0x3FFD6

// A bare BIOS whose only maker signature starts at signature_at, cut after size bytes (or
// padded with 'D' bytes up to size).
Bytes bios_with_signature_at(std::size_t signature_at, std::size_t size) {
    sample::BiosSpec fields;
    fields.signature_offset = 0x30100;
    Bytes bios = sample::make_bios(fields);
    bios[fields.signature_offset] = '_';  // the builder's signature no longer counts
    bios.resize(std::max(bios.size(), signature_at + MAKER_SIGNATURE_LENGTH), 'D');
    sample::put_text(bios, signature_at, MAKER_SIGNATURE);
    bios.resize(size, 'D');
    return bios;
}

class BiosSearchWindow : public testing::FirmwareFixture {
protected:
    struct Result {
        int status;
        std::string err;
    };
    Result run(const Bytes& bytes, bool buffer) {
        clear_output();
        File& file = open_file(bytes, "bios.rom");
        const auto size = static_cast<std::int32_t>(bytes.size());
        if (!buffer) return {check_bios_file(facts(), file, {}, size).code(), err()};
        // A block of exactly the data's size, so that a read beyond it shows in a sanitizer build.
        auto block = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), block.get());
        return {check_bios_buffer(facts(), block.get(), {}, size).code(), err()};
    }
};

TEST_F(BiosSearchWindow, DataEndingRightAfterTheSignatureEndsBothChecksAlike) {
    struct Case {
        const char* name;
        std::size_t signature_at;
        int status;
        const char* message;
    };
    const Case cases[] = {
        // Within both windows: both find it and meet the end of the data.
        {"last file start position", LAST_FILE_START, 5, "can't read file\n"},
        // Beyond the file window: the file check finds no signature at all.
        {"first start after the file window", LAST_FILE_START + 1, 6, "this is not a H&V BIOS\n"},
        // Data beyond the BIOS region: refused for its size by both.
        {"last start of the core", 0x3FFFF, 6, "file size > 262144 bytes\n"},
    };
    for (const Case& c : cases) {
        const Bytes bytes = bios_with_signature_at(c.signature_at, c.signature_at + MAKER_SIGNATURE_LENGTH);
        for (const bool buffer : {false, true}) {
            const Result r = run(bytes, buffer);
            EXPECT_EQ(r.status, c.status) << c.name << (buffer ? " (buffer)" : " (file)") << "\n" << visible(r.err);
            EXPECT_EQ(r.err, error_text(c.message)) << c.name << (buffer ? " (buffer)" : " (file)");
        }
    }
}

}  // namespace
}  // namespace vortane
