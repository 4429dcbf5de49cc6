/*
 * Runs the content check of one data type twice on the same bytes, from a file and from memory,
 * and reports a failure when the two end differently without a good reason. The circumstances go
 * partly into the platform, which holds the panel code, and partly into the CheckFacts that both
 * checks share. Opening the file comes first, because its data size and header feed both checks.
 * Both write to the same platform, so its output is collected and emptied after each step. Only
 * when the outcomes differ is the caller's predicate asked whether that is a fault.
 */
#include "content_check_harness.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/file.h"
#include "firmware/check_facts.h"
#include "firmware/content_check.h"
#include "firmware/firmware_file.h"
#include "platform/run_platform.h"

namespace vortane::fuzz {

// Each of the 256 values is a valid choice. For example 0x95 gives PC type 'D', the device check
// on, no image mode, panel 0x0008 and a ".rom" name.
CheckCircumstances circumstances_from(std::uint8_t choices) {
    static constexpr char PC_TYPES[4] = {0, 'D', 'F', 'E'};
    CheckCircumstances c;
    c.pc_type = PC_TYPES[choices & 3];
    c.check_device = (choices & 4) != 0;
    c.image_mode = (choices & 8) != 0;
    c.panel = static_cast<std::uint16_t>(((choices >> 4) & 7) << 3);
    c.rom_name = (choices & 0x80) != 0;
    return c;
}

namespace {

struct Outcome {
    int result;
    std::string out;
    std::string err;
};

void start_run(FuzzPlatform& platform, const CheckCircumstances& c) {
    begin_run(platform);
    platform.panel = c.panel;
    platform.keep_output = true;
}

// The room a whole-flash or part file must fit into, as the main routine gives it for a
// 2 MB flash and no offset given.
std::int32_t room() { return 0x200000 - raw(NO_OFFSET); }

// Copies the output before clearing it, so that the next outcome holds the text of its own check
// alone. Progress figures are taken out of the standard output only; errors are compared in full.
Outcome take_outcome(FuzzPlatform& platform, int result) {
    Outcome o{result, without_progress(platform.out), platform.err};
    platform.out.clear();
    platform.err.clear();
    return o;
}

std::string describe(const char* what, const Outcome& o) {
    return std::string(what) + ": result " + std::to_string(o.result) + "\nstdout: " + o.out + "\nstderr: " + o.err;
}

const char SIGNATURE[] = "Holmgrenn + Vestal  Anlagen-Regeltechnik ";
// Without the terminating zero: 41 characters, the space at the end included.
constexpr std::size_t SIGNATURE_LENGTH = sizeof SIGNATURE - 1;
// Start of the last 64 KB of a 256 KB image: 0x30000 + 0x10000 = 0x40000.
constexpr std::size_t CORE = 0x30000;

bool same_letter(std::uint8_t a, std::uint8_t b) {
    auto upper = [](std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c; };
    return upper(a) == upper(b);
}

// First start of the signature from `from` on, whose end does not pass `end`; SIZE_MAX if none.
std::size_t first_match(const Bytes& data, std::size_t from, std::size_t last_start, std::size_t end, bool any_case) {
    // Callers pass SIZE_MAX for no limit of their own; the cap keeps the comparison inside the
    // data. Data that ends before `from` gives SIZE_MAX, not a read beyond it.
    end = std::min(end, data.size());
    for (std::size_t i = from; i <= last_start && i + SIGNATURE_LENGTH <= end; ++i) {
        std::size_t k = 0;
        while (k < SIGNATURE_LENGTH &&
               (any_case ? same_letter(data[i + k], static_cast<std::uint8_t>(SIGNATURE[k]))
                         : data[i + k] == static_cast<std::uint8_t>(SIGNATURE[k]))) {
            ++k;
        }
        if (k == SIGNATURE_LENGTH) return i;
    }
    return SIZE_MAX;
}

}  // namespace

bool bios_signature_searches_agree(const Bytes& data) {
    // Start positions of the file search run up to window - length - 1.
    const std::size_t window_start = CORE + 4;
    // The last start is CORE + 4 + 65532 - 41 - 1 = CORE + 65494, while the search in any letter
    // case also reaches CORE + 65495 and begins 4 bytes earlier. A signature found only there
    // makes the results unequal; found by neither, both are SIZE_MAX and agree.
    const std::size_t exact = first_match(data, window_start, window_start + 0xFFFC - SIGNATURE_LENGTH - 1, SIZE_MAX, false);
    const std::size_t any_case = first_match(data, CORE, SIZE_MAX, CORE + 0x10000, true);
    return exact == any_case;
}

void run_content_checks(DataType data_type, const CheckCircumstances& c, const Bytes& file_bytes,
                        DifferenceIsFault difference_is_fault) {
    FuzzPlatform platform;
    start_run(platform, c);
    const std::string path = scratch_file(c.rom_name ? "fuzz.rom" : "fuzz.bin");
    write_bytes(path, file_bytes.data(), file_bytes.size());

    Result<FirmwareFile> opened = open_firmware_file(data_type, path);
    if (!opened.ok()) {
        // A file may be refused, but with status 5 alone. There is then no data to compare, so the
        // run ends here.
        if (opened.status().code() != 5) property_failed("open_firmware_file status", std::to_string(opened.status().code()));
        end_run();
        return;
    }
    std::unique_ptr<File> file = std::move(opened->file);
    const std::int32_t data_size = opened->data_size;
    const HeaderText header = opened->header;
    const std::uint32_t header_length = header.length;
    // The sign is tested first, since a negative size would turn into a huge one in the cast.
    if (data_size < 0 || static_cast<std::size_t>(data_size) + header_length != file_bytes.size()) {
        property_failed("data size and header length do not add up to the file size", std::to_string(data_size));
    }
    (void)take_outcome(platform, 0);

    const CheckFacts facts{platform, c.pc_type, c.check_device, !c.image_mode};
    const Outcome from_file =
        take_outcome(platform, check_file_data(facts, data_type, data_size, *file, header, room()).code());

    // Exactly the data part, in a block of its own size, so that any read beyond it shows.
    const auto size = static_cast<std::size_t>(data_size);
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[size]);
    if (size > 0) std::memcpy(data.get(), file_bytes.data() + header_length, size);
    const Outcome from_buffer =
        take_outcome(platform, check_buffer_data(facts, data_type, data_size, data.get(), header, room()).code());

    // Only the file's result needs the range test: the buffer's is compared with it next.
    if (from_file.result < 0 || from_file.result > 12) property_failed("file check status", describe("file", from_file));
    const bool alike = from_file.result == from_buffer.result && from_file.out == from_buffer.out &&
                       from_file.err == from_buffer.err;
    if (!alike && difference_is_fault(Bytes(data.get(), data.get() + size))) {
        property_failed("file and buffer checks differ",
                        describe("file", from_file) + "\n" + describe("buffer", from_buffer));
    }
    file.reset();
    end_run();
}

}  // namespace vortane::fuzz
