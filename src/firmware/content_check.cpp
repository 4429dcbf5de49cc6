/*
 * Prints the title of a content check, then hands the data to the check that the region table
 * holds for its data type, be it in a file, in memory or in the flash. A type without a check ends
 * after the title with a default status. The flash variant passes its length by reference, so the
 * caller sees what the check stores there.
 */
#include "firmware/content_check.h"

#include "base/console.h"
#include "base/exit_codes.h"
#include "firmware/content_checks.h"
#include "firmware/regions.h"

namespace vortane {

namespace {

void print_check_title(std::int32_t length) { out("Check %ld bytes: ", static_cast<long>(length)); }

}  // namespace

Status check_file_data(const CheckFacts& facts, DataType data_type, std::int32_t length, File& file,
                       const HeaderText& header, std::int32_t room) {
    print_check_title(length);
    const ContentCheck* check = region_of(data_type).content;
    return check != nullptr ? check->file(facts, file, header, length, room) : Status();
}

Status check_buffer_data(const CheckFacts& facts, DataType data_type, std::int32_t length, const std::uint8_t* data,
                         const HeaderText& header, std::int32_t room) {
    print_check_title(length);
    const ContentCheck* check = region_of(data_type).content;
    return check != nullptr ? check->buffer(facts, data, header, length, room) : Status();
}

Status check_flash_data(const CheckFacts& facts, FlashBackend& flash, DataType data_type, FlashOffset offset,
                        std::int32_t& length, HeaderText* prepared) {
    // Printed before the check runs, so the title shows the length passed in, not the one found.
    print_check_title(length);
    const ContentCheck* check = region_of(data_type).content;
    return check != nullptr ? check->flash(facts, flash, offset, length, prepared) : Status();
}

}  // namespace vortane
