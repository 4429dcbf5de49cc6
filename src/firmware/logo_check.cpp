#include "firmware/logo_check.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/console.h"
#include "base/exit_codes.h"
#include "base/file.h"
#include "platform/platform.h"

namespace vortane {

namespace {

constexpr std::int32_t LOGO_FILE_MAXIMUM = 0x30000;  // the logo region
constexpr std::int32_t PROGRESS_STEP = 1024;
constexpr std::uint16_t PANEL_RESOLUTION_MASK = 0x38;  // bits 3 to 5 of the panel register
constexpr unsigned PANEL_RESOLUTION_SHIFT = 3;
constexpr std::uint16_t PANEL_RESOLUTION_UNKNOWN = 0x38;
constexpr std::uint8_t PLATFORM_TK310 = 3;
constexpr std::uint8_t PLATFORM_TKC310 = 4;
constexpr char LOGO_SIGNATURE[] = "$SPL";
constexpr char UNKNOWN_SIZE[] = "unknown size";

// The 64-byte header at the start of every boot logo; multi-byte fields little-endian.
struct LogoHeader {
    static constexpr std::size_t SIZE = 64;
    static constexpr std::size_t NAME_SIZE = 32;

    char signature[4];
    std::uint16_t resolution;
    std::int32_t length;         // bytes the checksum covers, this header included
    std::uint8_t header_version; // 0: old header without checksum
    std::uint8_t platform;
    char name[NAME_SIZE];        // zero-terminated only when shorter than 32 characters

    explicit LogoHeader(const std::uint8_t* bytes) {
        std::memcpy(signature, bytes, sizeof signature);
        resolution = static_cast<std::uint16_t>(bytes[4] | bytes[5] << 8);
        length = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[6]) | static_cast<std::uint32_t>(bytes[7]) << 8 |
                                           static_cast<std::uint32_t>(bytes[8]) << 16 |
                                           static_cast<std::uint32_t>(bytes[9]) << 24);
        header_version = bytes[10];
        platform = bytes[12];
        std::memcpy(name, bytes + 32, sizeof name);
    }
    bool has_signature() const { return std::memcmp(signature, LOGO_SIGNATURE, sizeof signature) == 0; }
    bool has_checksum() const { return header_version >= 1; }
};

// Video mode number of the logo that fits each flat-panel resolution, and the names.
struct Resolution {
    std::uint16_t logo_code;
    const char* name;
};
constexpr Resolution RESOLUTIONS[7] = {
    {0x121, "320x240"},  {0x101, "640x480"},   {0x103, "800x600"},   {0x105, "1024x768"},
    {0x125, "1152x864"}, {0x107, "1280x1024"}, {0x131, "1600x1200"},
};

Status file_data_error(const char* message) {
    report_error(0, "%s", message);
    return EXIT_FILE_DATA;
}

Status check_logo_header(const CheckFacts& facts, const LogoHeader& header) {
    if (!header.has_signature()) return file_data_error("no valid Boot Logo file\n");
    if (!header.has_checksum()) return file_data_error("file has old header version\n");
    if (facts.check_device) {
        // Information only: a logo of the other family is shown and may still be written.
        if (facts.pc_type == 'D' && header.platform != PLATFORM_TK310) {
            out_text("\nWARNING: file is not for TK310/410.\n");
        } else if (facts.pc_type == 'F' && header.platform != PLATFORM_TKC310) {
            out_text("\nWARNING: file is not for TKC310.\n");
        }
    }
    return EXIT_OK;
}

// Control characters and bytes from 0x80 on are shown as full stops.
void clean_name(LogoHeader& header) {
    for (char& c : header.name) {
        if (c == '\0') break;
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) c = '.';
    }
}

void print_logo_line(CheckFindings* found, const LogoHeader& header) {
    out("Logo: %.32s (%s)\n", header.name, logo_resolution_name(header.resolution));
    if (found == nullptr) return;
    found->logo_name = std::string(header.name, strnlen(header.name, sizeof header.name));
    found->logo_resolution = logo_resolution_name(header.resolution);
    found->logo_size = header.length;
}

void show_logo_info(const CheckFacts& facts, LogoHeader& header) {
    clean_name(header);
    print_logo_line(facts.findings, header);
    // An image file has no panel to compare with.
    if (!facts.on_device) return;
    const std::uint16_t panel = facts.panel.read_panel_register();
    const auto bits = static_cast<std::uint16_t>(panel & PANEL_RESOLUTION_MASK);
    if (bits == PANEL_RESOLUTION_UNKNOWN) {
        out_text("Info: Unknown flat panel resolution.\n");
        return;
    }
    if (header.resolution != RESOLUTIONS[bits >> PANEL_RESOLUTION_SHIFT].logo_code) {
        out_text("Info: Boot Logo does not match\n");
        out("      flat panel resolution (%s)!\n", panel_resolution_name(panel));
    }
}

Status check_size(std::int32_t data_size) {
    if (data_size > LOGO_FILE_MAXIMUM) {
        report_error(0, "file size > %ld bytes\n", static_cast<long>(LOGO_FILE_MAXIMUM));
        return EXIT_FILE_DATA;
    }
    return EXIT_OK;
}

Result<LogoHeader> read_logo_header(File& file) {
    std::uint8_t bytes[LogoHeader::SIZE];
    if (file.read(bytes, sizeof bytes) != sizeof bytes) {
        report_error(errno, "can't read file\n");
        return EXIT_FILE_IO;
    }
    return LogoHeader(bytes);
}

// The checksum over the logo's own length, from the start of the file.
Status sum_logo_file(File& file, const LogoHeader& header) {
    if (!file.seek(0)) {
        report_error(errno, "can't seek file\n");
        return EXIT_FILE_IO;
    }
    std::uint8_t sum = 0;
    for (std::int32_t i = 0; i < header.length; ++i) {
        if (i % PROGRESS_STEP == 0) print_progress(i, header.length);
        std::uint8_t byte = 0;
        if (file.read(&byte, 1) != 1) {
            report_error(errno, "cant read file\n");
            return EXIT_FILE_IO;
        }
        sum = static_cast<std::uint8_t>(sum + byte);
    }
    if (sum != 0) return file_data_error("file has invalid checksum\n");
    return EXIT_OK;
}

// The same over data in memory; data that ends early ends the sum where and as the file's
// end does.
Status sum_logo_buffer(const std::uint8_t* data, std::int32_t data_size, const LogoHeader& header) {
    std::uint8_t sum = 0;
    for (std::int32_t i = 0; i < header.length; ++i) {
        if (i % PROGRESS_STEP == 0) print_progress(i, header.length);
        if (i >= data_size) {
            report_error(0, "cant read file\n");
            return EXIT_FILE_IO;
        }
        sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    if (sum != 0) return file_data_error("file has invalid checksum\n");
    return EXIT_OK;
}

// The header's rules, the checksum, then the logo's line and its match with the panel.
template <typename Sum>
Status check_logo(const CheckFacts& facts, LogoHeader& header, Sum&& sum) {
    return first_failure([&] { return check_logo_header(facts, header); }, std::forward<Sum>(sum), [&] {
        out_text("OK  \n");
        show_logo_info(facts, header);
    });
}

}  // namespace

const char* logo_resolution_name(std::uint16_t code) {
    for (const Resolution& r : RESOLUTIONS) {
        if (r.logo_code == code) return r.name;
    }
    return UNKNOWN_SIZE;
}

const char* panel_resolution_name(std::uint16_t panel_register) {
    const unsigned index = (panel_register & PANEL_RESOLUTION_MASK) >> PANEL_RESOLUTION_SHIFT;
    return index < std::size(RESOLUTIONS) ? RESOLUTIONS[index].name : UNKNOWN_SIZE;
}

Status check_logo_file(const CheckFacts& facts, File& file, std::int32_t data_size) {
    return check_size(data_size).then([&] { return read_logo_header(file); }).then([&](LogoHeader& header) {
        return check_logo(facts, header, [&] { return sum_logo_file(file, header); });
    });
}

Status check_logo_buffer(const CheckFacts& facts, const std::uint8_t* data, std::int32_t data_size) {
    return check_size(data_size).then([&] {
        // Data that ends early ends the check exactly where and as the file check ends at the
        // end of the file: the same figures, the same message, errno 0.
        if (data_size < static_cast<std::int32_t>(LogoHeader::SIZE)) {
            report_error(0, "can't read file\n");
            return Status(EXIT_FILE_IO);
        }
        LogoHeader header(data);
        return check_logo(facts, header, [&] { return sum_logo_buffer(data, data_size, header); });
    });
}

Result<std::int32_t> check_logo_flash(CheckFindings* found, FlashBackend& flash, FlashOffset offset) {
    std::uint8_t bytes[LogoHeader::SIZE];
    if (!flash.read(offset, bytes, sizeof bytes)) {
        report_error(errno, "can't read %s\n", flash.device_word().c_str());
        return EXIT_FLASH_IO;
    }
    LogoHeader header(bytes);
    if (!header.has_signature()) {
        report_error(0, "no Boot Logo found\n");
        return EXIT_FLASH_DATA;
    }
    // The flash accepts the old header version; it only has no checksum to test.
    if (header.has_checksum()) {
        std::uint8_t sum = 0;
        for (std::int32_t i = 0; i < header.length; ++i) {
            if (i % PROGRESS_STEP == 0) print_progress(i, header.length);
            // The sum ends at the end of the flash on every backend, as it does in an image
            // file: the memory window of the device would go on answering far past it.
            std::uint8_t byte = 0;
            const bool beyond_flash = std::int64_t{raw(offset)} + i >= flash.size();
            if (beyond_flash || !flash.read(offset + i, &byte, 1)) {
                report_error(beyond_flash ? 0 : errno, "cant read %s\n", flash.device_word().c_str());
                return EXIT_FLASH_IO;
            }
            sum = static_cast<std::uint8_t>(sum + byte);
        }
        if (sum != 0) return file_data_error("Boot Logo has invalid checksum\n");
    }
    clean_name(header);
    out_text("OK  \n");
    print_logo_line(found, header);
    return header.length;
}

}  // namespace vortane
