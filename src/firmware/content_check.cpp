#include "firmware/content_check.h"

#include "base/console.h"
#include "base/exit_codes.h"
#include "firmware/bios_check.h"
#include "firmware/logo_check.h"
#include "firmware/qx_check.h"

namespace vortane {

namespace {

// Whole-flash and part files have no content to check, only their size against the room
// from the offset to the end of the flash.
Status check_room(std::int32_t length, std::int32_t room) {
    if (room < length) {
        report_error(0, "file size > %ld bytes\n", static_cast<long>(room));
        return EXIT_FILE_DATA;
    }
    out_text("OK  \n");
    return EXIT_OK;
}

void print_check_title(std::int32_t length) { out("Check %ld bytes: ", static_cast<long>(length)); }

}  // namespace

Status check_file_data(const CheckFacts& facts, DataType data_type, std::int32_t length, File& file,
                       const HeaderText& header, std::int32_t room) {
    print_check_title(length);
    switch (data_type) {
    case DATA_ALL:
    case DATA_PART: return check_room(length, room);
    case DATA_BIOS: return check_bios_file(facts, file, header, length);
    case DATA_LOGO: return check_logo_file(facts, file, length);
    case DATA_QX: return check_qx_file(facts.findings, file, length);
    case DATA_NONE: return EXIT_OK;
    }
    return EXIT_OK;
}

Status check_buffer_data(const CheckFacts& facts, DataType data_type, std::int32_t length, const std::uint8_t* data,
                         const HeaderText& header, std::int32_t room) {
    print_check_title(length);
    switch (data_type) {
    case DATA_ALL:
    case DATA_PART: return check_room(length, room);
    case DATA_BIOS: return check_bios_buffer(facts, data, header, length);
    case DATA_LOGO: return check_logo_buffer(facts, data, length);
    case DATA_QX: return check_qx_buffer(facts.findings, data, length);
    case DATA_NONE: return EXIT_OK;
    }
    return EXIT_OK;
}

Status check_flash_data(const CheckFacts& facts, FlashBackend& flash, DataType data_type, FlashOffset offset,
                        std::int32_t& length, HeaderText* prepared) {
    print_check_title(length);
    const auto found = [&length](std::int32_t data_length) { length = data_length; };
    switch (data_type) {
    case DATA_BIOS: return check_bios_flash(facts, flash, offset, length, prepared);
    case DATA_LOGO: return check_logo_flash(facts.findings, flash, offset).then(found);
    case DATA_QX: return check_qx_flash(facts.findings, flash, offset).then(found);
    // Nothing to check: the title stays open and the action's own output follows on its line.
    case DATA_ALL:
    case DATA_PART:
    case DATA_NONE: return EXIT_OK;
    }
    return EXIT_OK;
}

}  // namespace vortane
