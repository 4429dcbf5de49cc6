// The BIOS checks on arbitrary data, in a file and in memory.
//
// Input: one byte of circumstances (content_check_harness.h), one byte of form, then either the
// file itself (form 0) or, for any other form, patches over a valid sample: a BIOS firmware file
// with header (odd forms) or a bare BIOS, first cut to the length in the next three bytes
// (0: not cut). The sample lets the fuzzer reach the core and the signature of a 256 KB image
// from a few bytes of input.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "content_check_harness.h"
#include "sample_firmware.h"

using namespace vortane;

namespace {

const char SIGNATURE[] = "Holmgrenn + Vestal  Anlagen-Regeltechnik ";
constexpr std::size_t SIGNATURE_LENGTH = sizeof SIGNATURE - 1;
constexpr std::size_t CORE = 0x30000;

bool same_letter(std::uint8_t a, std::uint8_t b) {
    auto upper = [](std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c; };
    return upper(a) == upper(b);
}

// First start of the signature from `from` on, whose end does not pass `end`; SIZE_MAX if none.
std::size_t first_match(const fuzz::Bytes& data, std::size_t from, std::size_t last_start, std::size_t end, bool any_case) {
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

// The file check searches exactly, from the byte after "$XPR" over a window of 0xFFFC bytes
// (start positions up to window - length - 1); the buffer check in any letter case over the
// 64 KB core. Only where both find the same signature must they agree.
bool difference_is_fault(const fuzz::Bytes& data) {
    const std::size_t window_start = CORE + 4;
    const std::size_t exact = first_match(data, window_start, window_start + 0xFFFC - SIGNATURE_LENGTH - 1, SIZE_MAX, false);
    const std::size_t any_case = first_match(data, CORE, SIZE_MAX, CORE + 0x10000, true);
    return exact == any_case;
}

const fuzz::Bytes& sample_file(bool with_header) {
    static const fuzz::Bytes bios = sample::make_bios();
    static const fuzz::Bytes file = sample::make_bios_file(bios);
    return with_header ? file : bios;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const fuzz::CheckCircumstances circumstances = fuzz::circumstances_from(input.byte());
    const std::uint8_t form = input.byte();
    fuzz::Bytes file;
    if (form == 0) {
        file = input.take_rest();
    } else {
        file = sample_file((form & 1) != 0);
        const std::uint32_t cut = input.bytes(3);
        if (cut != 0 && cut < file.size()) file.resize(cut);
        fuzz::apply_patches(input, file);
    }
    fuzz::run_content_checks(DATA_BIOS, circumstances, file, difference_is_fault);
    return 0;
}
