#include "app/data_defaults.h"

#include <algorithm>

#include <cstring>

#include "base/console.h"
#include "base/exit_codes.h"
#include "flash/platform_id.h"

namespace vortane {

namespace {

constexpr std::int32_t BIOS_REGION = 0x40000;
constexpr std::int32_t LOGO_REGION = 0x30000;
constexpr std::int32_t QX_REGION = 0x180000;

// Default boot logo names by flat-panel resolution code (bits 3 to 5 of the panel register).
constexpr const char* LOGO_NAMES_TK310[8] = {"tk3qvga.rom", "tk3vga.rom",  "tk3svga.rom", "tk3xga.rom",
                                             "tk3xga+.rom", "tk3sxga.rom", "tk3uxga.rom", "tk3logo.rom"};
constexpr const char* LOGO_NAMES_TKC310[8] = {"tc3qvga.rom", "tc3vga.rom",  "tc3svga.rom", "tc3xga.rom",
                                              "tc3xga+.rom", "tc3sxga.rom", "tc3uxga.rom", "tc3logo.rom"};

bool default_name_missing() {
    const RunSettings& s = settings();
    return s.file_name_needed && !s.file_name;
}

Status unknown_pc_type_for_name() {
    report_error(0, "can't determine file name for unknown PC type\n");
    return EXIT_WRONG_DEVICE;
}

Status fname_missing() {
    report_error(0, "fname missing\n");
    return EXIT_ARGUMENT;
}

}  // namespace

Status apply_data_type_defaults(Platform& hw) {
    RunSettings& s = settings();
    switch (s.data_type) {
    case DATA_NONE:
        return EXIT_OK;
    case DATA_ALL:
        if (s.offset == NO_OFFSET) s.offset = FlashOffset{0};
        if (s.length == 0) s.length = s.flash_size;
        return default_name_missing() ? fname_missing() : EXIT_OK;
    case DATA_PART:
        return default_name_missing() ? fname_missing() : EXIT_OK;
    case DATA_BIOS:
        if (s.offset == NO_OFFSET) s.offset = FlashOffset{s.flash_size - BIOS_REGION};
        if (s.length == 0) s.length = BIOS_REGION;
        if (default_name_missing()) {
            if (s.pc_type == 'D') {
                s.file_name = is_qvga_panel(hw) ? "0020#1.bio" : "0020#0.bio";
            } else if (s.pc_type == 'F') {
                s.file_name = "0023#0.bio";
            } else {
                return unknown_pc_type_for_name();
            }
        }
        return EXIT_OK;
    case DATA_LOGO:
        if (s.offset == NO_OFFSET) {
            s.offset = FlashOffset{s.flash_size == 0x200000 ? 0x190000 : s.flash_size == 0x100000 ? 0x90000 : 0x10000};
        }
        if (s.length == 0) s.length = LOGO_REGION;
        if (default_name_missing()) {
            if (s.pc_type != 'D' && s.pc_type != 'F') return unknown_pc_type_for_name();
            const unsigned code = (read_panel_register(hw) >> 3) & 7U;
            s.file_name = s.pc_type == 'D' ? LOGO_NAMES_TK310[code] : LOGO_NAMES_TKC310[code];
        }
        return EXIT_OK;
    case DATA_QX:
        if (s.pc_type == 'F') {
            report_error(0, "Data type QX is not supported on TKC310.\n");
            return EXIT_WRONG_DEVICE;
        }
        if (s.flash_size != 0x200000) {
            report_error(0, "Data type QX is supported with 2 MB Flash size only.\n");
            return EXIT_ARGUMENT;
        }
        if (s.offset == NO_OFFSET) s.offset = FlashOffset{0};
        if (s.length == 0) s.length = QX_REGION;
        return default_name_missing() ? fname_missing() : EXIT_OK;
    }
    return EXIT_OK;
}

std::int32_t region_length(DataType data_type, std::int32_t length) {
    switch (data_type) {
    case DATA_BIOS: return BIOS_REGION;
    case DATA_LOGO: return LOGO_REGION;
    case DATA_QX: return QX_REGION;
    case DATA_NONE:
    case DATA_ALL:
    case DATA_PART: return length;
    }
    return length;
}

std::int32_t data_capacity(DataType data_type, std::int32_t room) {
    // A fixed region holds its own size; whole-flash and part data hold what lies from the
    // offset to the end of the flash.
    return region_length(data_type, std::max(room, 0));
}

}  // namespace vortane
