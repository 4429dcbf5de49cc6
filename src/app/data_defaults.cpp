/*
 * Fills in the offset, length and file name that a plan leaves open, from the region row of its
 * data type, and holds the test of a range against the flash size. resolve_data_defaults first
 * checks that the region exists for this PC type and flash size, then completes the range, and
 * looks for a name last. The plan itself stays as it was. Errors are printed where they are found,
 * and the status travels back inside the result.
 */
#include "app/data_defaults.h"

#include <utility>

#include "base/console.h"
#include "base/exit_codes.h"
#include "firmware/regions.h"
#include "flash/platform_id.h"
#include "platform/platform.h"

namespace vortane {

namespace {

// Default boot logo names by flat-panel resolution code (bits 3 to 5 of the panel register).
constexpr const char* LOGO_NAMES_TK310[8] = {"tk3qvga.rom", "tk3vga.rom",  "tk3svga.rom", "tk3xga.rom",
                                             "tk3xga+.rom", "tk3sxga.rom", "tk3uxga.rom", "tk3logo.rom"};
constexpr const char* LOGO_NAMES_TKC310[8] = {"tc3qvga.rom", "tc3vga.rom",  "tc3svga.rom", "tc3xga.rom",
                                              "tc3xga+.rom", "tc3sxga.rom", "tc3uxga.rom", "tc3logo.rom"};

// A failure keeps what was resolved before it (the report names the range as it then stood).
DataDefaults failed(DataDefaults defaults, Status status) {
    defaults.status = status;
    return defaults;
}

DataDefaults unknown_pc_type_for_name(DataDefaults defaults) {
    report_error(0, "can't determine file name for unknown PC type\n");
    return failed(std::move(defaults), EXIT_WRONG_DEVICE);
}

// The name by the region's rule; none when the PC type has none (reported).
DataDefaults with_default_name(const RegionFacts& region, const RunPlan& plan, Platform& hw, DataDefaults defaults) {
    switch (region.default_name) {
    case DefaultName::None:
        report_error(0, "fname missing\n");
        return failed(std::move(defaults), EXIT_ARGUMENT);
    case DefaultName::Bios:
        if (plan.pc_type == 'D') {
            defaults.file_name = is_qvga_panel(hw) ? "0020#1.bio" : "0020#0.bio";
        } else if (plan.pc_type == 'F') {
            defaults.file_name = "0023#0.bio";
        } else {
            return unknown_pc_type_for_name(std::move(defaults));
        }
        return defaults;
    case DefaultName::Logo: {
        // The PC type is settled before the register is read, since it also chooses the name table
        // below.
        if (plan.pc_type != 'D' && plan.pc_type != 'F') return unknown_pc_type_for_name(std::move(defaults));
        // The mask keeps the index within the eight names: a register value of 28h gives code 5,
        // which is tk3sxga.rom for type D and tc3sxga.rom for type F.
        const unsigned code = (hw.read_panel_register() >> 3) & 7U;
        defaults.file_name = plan.pc_type == 'D' ? LOGO_NAMES_TK310[code] : LOGO_NAMES_TKC310[code];
        return defaults;
    }
    }
    return defaults;
}

// The Quorix image lives on the TK310/410's 2 MB flash only (the PC type is tested first).
Status check_region_exists(const RegionFacts& region, const RunPlan& plan) {
    if (!region.on_tkc310 && plan.pc_type == 'F') {
        report_error(0, "Data type QX is not supported on TKC310.\n");
        return EXIT_WRONG_DEVICE;
    }
    // A flash size of 0 in the region row means that the region is not tied to one size.
    if (region.only_flash_size != 0 && plan.flash_size != region.only_flash_size) {
        report_error(0, "Data type QX is supported with 2 MB Flash size only.\n");
        return EXIT_ARGUMENT;
    }
    return EXIT_OK;
}

}  // namespace

DataDefaults resolve_data_defaults(const RunPlan& plan, Platform& hw) {
    DataDefaults defaults{.status = EXIT_OK, .range = plan.range, .file_name = plan.file_name};
    // Without a data type no region row is looked up, and the plan's values go back unchanged.
    if (plan.data_type == DATA_NONE) return defaults;
    const RegionFacts& region = region_of(plan.data_type);
    if (const Status status = check_region_exists(region, plan); status.failed()) return failed(std::move(defaults), status);
    // NO_OFFSET marks a missing offset because 0 is a real one. Offset and length are completed
    // separately, so a run with only -o keeps its offset and still gets the default length.
    if (defaults.range.start == NO_OFFSET) defaults.range.start = default_offset(region, plan.flash_size);
    if (defaults.range.length == 0) defaults.range.length = default_length(region, plan.flash_size);
    // A name from the plan wins. An action that needs no name leaves here too, so an unknown PC
    // type does not stop it.
    if (!plan.file_name_needed || plan.file_name) return defaults;
    return with_default_name(region, plan, hw, std::move(defaults));
}

Status check_in_flash(FlashRange range, std::int32_t flash_size) {
    if (range.fits(flash_size)) return EXIT_OK;
    report_error(0, "offset + length exceed Flash size\n");
    return EXIT_ARGUMENT;
}

}  // namespace vortane
