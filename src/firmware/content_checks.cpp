/*
 * Gives the content checks one shape, so that a caller can run them through three function
 * pointers without knowing the data type. The lambdas capture nothing, which lets them convert to
 * plain function pointers, and they drop the arguments a check has no use for. A flash check gets
 * the length by reference and may change it; the file and buffer checks get a copy.
 */
#include "firmware/content_checks.h"

#include "base/console.h"
#include "base/exit_codes.h"
#include "firmware/bios_check.h"
#include "firmware/check_facts.h"
#include "firmware/logo_check.h"
#include "firmware/qx_check.h"

namespace vortane {

namespace {

// Data that fills the room exactly passes: with a room of 4096 bytes, 4096 are accepted and 4097
// refused.
Status check_room(std::int32_t length, std::int32_t room) {
    if (room < length) {
        report_error(0, "file size > %ld bytes\n", static_cast<long>(room));
        return EXIT_FILE_DATA;
    }
    out_text("OK  \n");
    return EXIT_OK;
}

// The length the flash's check found replaces the one it was given.
Status found_length(Result<std::int32_t> found, std::int32_t& length) {
    // The assignment sits in the continuation, so a failed check leaves the caller's length as it
    // was.
    return found.then([&length](std::int32_t data_length) { length = data_length; });
}

}  // namespace

// Nothing to check in the flash: the title stays open and the action's own output follows on
// its line.
const ContentCheck ROOM_CHECK = {
    .file = [](const CheckFacts&, File&, const HeaderText&, std::int32_t length,
               std::int32_t room) { return check_room(length, room); },
    .buffer = [](const CheckFacts&, const std::uint8_t*, const HeaderText&, std::int32_t length,
                 std::int32_t room) { return check_room(length, room); },
    .flash = [](const CheckFacts&, FlashBackend&, FlashOffset, std::int32_t&, HeaderText*) { return Status(); },
};

// The flash check already has the slot's signature and is stored directly; it sets the length
// itself, even when a later step of it fails.
const ContentCheck BIOS_CHECK = {
    .file = [](const CheckFacts& facts, File& file, const HeaderText& header, std::int32_t length,
               std::int32_t) { return check_bios_file(facts, file, header, length); },
    .buffer = [](const CheckFacts& facts, const std::uint8_t* data, const HeaderText& header, std::int32_t length,
                 std::int32_t) { return check_bios_buffer(facts, data, header, length); },
    .flash = check_bios_flash,
};

const ContentCheck LOGO_CHECK = {
    .file = [](const CheckFacts& facts, File& file, const HeaderText&, std::int32_t length,
               std::int32_t) { return check_logo_file(facts, file, length); },
    .buffer = [](const CheckFacts& facts, const std::uint8_t* data, const HeaderText&, std::int32_t length,
                 std::int32_t) { return check_logo_buffer(facts, data, length); },
    .flash = [](const CheckFacts& facts, FlashBackend& flash, FlashOffset offset, std::int32_t& length,
                HeaderText*) { return found_length(check_logo_flash(facts.findings, flash, offset), length); },
};

// These checks take just the findings pointer, which may be null, so they cannot depend on the
// panel or the PC type.
const ContentCheck QX_CHECK = {
    .file = [](const CheckFacts& facts, File& file, const HeaderText&, std::int32_t length,
               std::int32_t) { return check_qx_file(facts.findings, file, length); },
    .buffer = [](const CheckFacts& facts, const std::uint8_t* data, const HeaderText&, std::int32_t length,
                 std::int32_t) { return check_qx_buffer(facts.findings, data, length); },
    .flash = [](const CheckFacts& facts, FlashBackend& flash, FlashOffset offset, std::int32_t& length,
                HeaderText*) { return found_length(check_qx_flash(facts.findings, flash, offset), length); },
};

}  // namespace vortane
