// The BIOS checks on arbitrary data, in a file and in memory.
//
// Input: one byte of circumstances (content_check_harness.h), one byte of form, then either the
// file itself (form 0) or, for any other form, patches over a valid sample: a BIOS firmware file
// with header (odd forms) or a bare BIOS, first cut to the length in the next three bytes
// (0: not cut). The sample lets the fuzzer reach the core and the signature of a 256 KB image
// from a few bytes of input.

#include <cstdint>

#include "content_check_harness.h"
#include "sample_firmware.h"

using namespace vortane;

namespace {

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
    fuzz::run_content_checks(DATA_BIOS, circumstances, file, fuzz::bios_signature_searches_agree);
    return 0;
}
