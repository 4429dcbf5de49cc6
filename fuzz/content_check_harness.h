#pragma once
// One content check of a data type, run the way the main routine runs it: the bytes are
// written to a file, open_firmware_file reads it (and its header), then the file check and
// the buffer check (on exactly the data part, in a block of exactly that size) run on the
// same bytes. Both must end alike: the same result, the same errors and the same lines apart
// from where the progress figures stand, except where the two checks are meant to differ.

#include <cstdint>
#include <string>

#include "firmware/data_type.h"
#include "fuzz_support.h"

namespace vortane::fuzz {

// The run's circumstances, from one byte of the input: bits 0-1 the PC type (none, 'D', 'F',
// 'E'), bit 2 check_device, bit 3 image-file mode (no panel register), bits 4-6 the panel's
// resolution code, bit 7 the name ends in ".rom" rather than ".bin".
struct CheckCircumstances {
    char pc_type = 'D';
    bool check_device = true;
    bool image_mode = false;
    std::uint16_t panel = 0x0008;
    bool rom_name = false;
};
CheckCircumstances circumstances_from(std::uint8_t choices);

// Decides, for data whose checks came out differently, whether the two checks were meant to
// look at different things (the BIOS check in memory finds the maker's signature in any
// letter case); true when the difference is a fault.
using DifferenceIsFault = bool (*)(const Bytes& data_part);

// The BIOS checks search the maker's signature exactly in a file (from the byte after "$XPR",
// over a window of 0xFFFC bytes) and in any letter case in memory (over the 64 KB core): true
// when both searches find the same signature in the data, so that the checks must agree.
bool bios_signature_searches_agree(const Bytes& data);

void run_content_checks(DataType data_type, const CheckCircumstances& circumstances, const Bytes& file_bytes,
                        DifferenceIsFault difference_is_fault);

}  // namespace vortane::fuzz
