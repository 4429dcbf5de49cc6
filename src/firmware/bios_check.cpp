#include "firmware/bios_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/console.h"
#include "base/exit_codes.h"
#include "base/file.h"
#include "base/maker_signature.h"
#include "flash/platform_id.h"
#include "firmware/firmware_header.h"
#include "firmware/text_search.h"

namespace vortane {

namespace {

constexpr std::int32_t BIOS_SIZE = 0x40000;
constexpr std::int32_t CORE_OFFSET = 0x30000;  // "$XPR", the last 64 KB
constexpr std::int32_t CORE_SIZE = 0x10000;
constexpr std::int32_t SIGNATURE_LENGTH = 4;
// The file search starts after "$XPR" and covers the rest of the core.
constexpr std::int32_t FILE_SEARCH_WINDOW = CORE_SIZE - SIGNATURE_LENGTH;
// The last data offset at which the file search can find the maker signature: it leaves out
// the last start position of its window.
constexpr std::int32_t LAST_FILE_SEARCH_START =
    CORE_OFFSET + SIGNATURE_LENGTH + FILE_SEARCH_WINDOW - static_cast<std::int32_t>(MAKER_SIGNATURE_LENGTH) - 1;
constexpr std::int32_t DATE_OFFSET = 0x3FFF5;  // MM/DD/YY
constexpr std::size_t DATE_SIZE = 8;
constexpr std::size_t ID_AND_VERSION_SIZE = 6;  // ID letter and up to five characters of version text
constexpr std::size_t VERSION_TEXT_MAXIMUM = 5;
constexpr std::int32_t PROGRESS_STEP = 1024;

constexpr char PAD_SIGNATURE[] = "$PAD";
constexpr char XPR_SIGNATURE[] = "$XPR";
constexpr char FUNCTION_LETTER = '#';
constexpr char USAGE[] = "bio";

constexpr std::uint32_t DEVICE_ID_TK310 = 20;
constexpr std::uint32_t DEVICE_ID_TKC310 = 23;

// The expected device ID of a PC type; 0 for a PC type that has none.
std::uint32_t device_id_of(char pc_type) {
    return pc_type == 'D' ? DEVICE_ID_TK310 : pc_type == 'F' ? DEVICE_ID_TKC310 : 0;
}

// Asked of the panel each time a header is checked or prepared, never remembered.
std::uint16_t expected_variant(const CheckFacts& facts) { return is_qvga_panel(facts.panel) ? 1 : 0; }

Status file_data_error(const char* message) {
    report_error(0, "%s", message);
    return EXIT_FILE_DATA;
}

// "can't read file" for data that ends early: errno 0, so that no system text follows, just
// as the file check reports the end of a file.
Status data_ends_early() {
    report_error(0, "can't read file\n");
    return EXIT_FILE_IO;
}

Status flash_read_error(const FlashBackend& flash) {
    report_error(errno, "can't read %s\n", flash.device_word().c_str());
    return EXIT_FLASH_IO;
}

// Data longer than the BIOS region would be written past the region's end (on the 2 MB chip
// beyond the end of the flash): refused, as an oversized logo or Quorix file is.
Status check_size(std::int32_t data_size) {
    if (data_size > BIOS_SIZE) {
        report_error(0, "file size > %ld bytes\n", static_cast<long>(BIOS_SIZE));
        return EXIT_FILE_DATA;
    }
    return EXIT_OK;
}

// The header step of the file and buffer checks: PC type, the header rules, then the data
// checksum (file or memory) and the length. The header's version; 0 when there is no header.
template <typename ChecksumStep>
Result<std::uint16_t> check_header(const CheckFacts& facts, const HeaderText& header, std::int32_t data_size,
                                   ChecksumStep checksum_step) {
    if (header.length == 0) return std::uint16_t{0};
    const std::uint32_t device_id = device_id_of(facts.pc_type);
    if (device_id == 0) {
        report_error(0, "can't check XML header for unknown PC type\n");
        return EXIT_WRONG_DEVICE;
    }
    Result<FirmwareHeaderValues> values =
        parse_firmware_header(header.text, header.length + static_cast<std::uint32_t>(data_size), device_id,
                              FUNCTION_LETTER, expected_variant(facts), USAGE);
    return values.then(checksum_step).then([&]() -> Result<std::uint16_t> {
        if (values->len != static_cast<std::uint32_t>(BIOS_SIZE)) {
            report_error(0, "data size is not %ld bytes\n", static_cast<long>(BIOS_SIZE));
            return EXIT_FILE_DATA;
        }
        return values->ver;
    });
}

// The ID letter test of all three checks (with check_device); fails with 6.
Status check_id_letter(const CheckFacts& facts, char id) {
    if (facts.check_device && id != facts.pc_type) {
        report_error(0, "BIOS is not for this PC (wrong ID '%c')\n", id);
        return EXIT_FILE_DATA;
    }
    return EXIT_OK;
}

// The version text after the ID letter: up to the first zero byte, at most five characters
// and no more than the read bytes hold.
struct VersionText {
    char text[VERSION_TEXT_MAXIMUM + 1] = {};
    VersionText(const std::uint8_t* id_and_version, std::size_t read) {
        for (std::size_t i = 1; i < read && i <= VERSION_TEXT_MAXIMUM && id_and_version[i] != 0; ++i) {
            text[i - 1] = static_cast<char>(id_and_version[i]);
        }
    }
};

void show_versions(CheckFindings* found, const std::uint8_t* id_and_version, std::size_t read, bool with_header,
                   std::uint16_t header_version) {
    out_text("OK  \n");
    if (with_header) {
        out("XML file version: %u (%u.%02u)\n", unsigned{header_version}, header_version / 100U, header_version % 100U);
        if (found != nullptr) found->xml_version = header_version;
    }
    const VersionText version(id_and_version, read);
    out("BIOS version: %s\n", version.text);
    if (found != nullptr) found->bios_version = version.text;
}

// The end of the file and buffer checks once the ID letter and version text are at hand.
Status finish(const CheckFacts& facts, const std::uint8_t* id_and_version, std::size_t read, bool with_header,
              std::uint16_t header_version) {
    return check_id_letter(facts, static_cast<char>(id_and_version[0])).then([&] {
        show_versions(facts.findings, id_and_version, read, with_header, header_version);
    });
}

Status seek_file(File& file, std::int64_t position, const char* message) {
    if (file.seek(position)) return EXIT_OK;
    report_error(errno, "%s", message);
    return EXIT_FILE_IO;
}

// Reads a signature and compares it; a file that ends early is a read error.
Status file_signature(File& file, const char* expected) {
    std::uint8_t signature[SIGNATURE_LENGTH];
    if (file.read(signature, sizeof signature) != sizeof signature) {
        report_error(errno, "can't read file\n");
        return EXIT_FILE_IO;
    }
    if (std::memcmp(signature, expected, SIGNATURE_LENGTH) != 0) return file_data_error("no valid XpressROM BIOS file\n");
    return EXIT_OK;
}

// The file check after the header: signatures, maker signature, ID letter and version.
Status check_bios_file_data(const CheckFacts& facts, File& file, std::uint32_t header_length,
                            std::uint16_t header_version) {
    return first_failure([&] { return seek_file(file, header_length, "can't seek file\n"); },
                         [&] { return file_signature(file, PAD_SIGNATURE); },
                         [&] { return seek_file(file, std::int64_t{header_length} + CORE_OFFSET, "can't seek to BIOS core in file\n"); },
                         [&] { return file_signature(file, XPR_SIGNATURE); },
                         [&] {
                             if (!find_text_in_file(file, FILE_SEARCH_WINDOW, MAKER_SIGNATURE)) {
                                 return file_data_error("this is not a H&V BIOS\n");
                             }
                             std::uint8_t id_and_version[ID_AND_VERSION_SIZE] = {};
                             const std::size_t read = file.read(id_and_version, sizeof id_and_version);
                             if (read == 0) {
                                 report_error(errno, "can't read file\n");
                                 return Status(EXIT_FILE_IO);
                             }
                             return finish(facts, id_and_version, read, header_length != 0, header_version);
                         });
}

// The buffer check after the header; where the data ends early the check ends as the file
// check does at the end of the file.
Status check_bios_buffer_data(const CheckFacts& facts, const std::uint8_t* data, std::uint32_t header_length,
                              std::int32_t data_size, std::uint16_t header_version) {
    const std::int32_t available = std::max<std::int32_t>(data_size, 0);
    if (available < SIGNATURE_LENGTH) return data_ends_early();
    if (std::memcmp(data, PAD_SIGNATURE, SIGNATURE_LENGTH) != 0) return file_data_error("no valid XpressROM BIOS file\n");
    if (available < CORE_OFFSET + SIGNATURE_LENGTH) return data_ends_early();
    if (std::memcmp(data + CORE_OFFSET, XPR_SIGNATURE, SIGNATURE_LENGTH) != 0) {
        return file_data_error("no valid XpressROM BIOS file\n");
    }
    // Start positions 0 to 0xFFFF of the core; a match may reach beyond the core but never
    // beyond the data held.
    const std::int32_t count = std::min<std::int32_t>(available - CORE_OFFSET,
                                                      CORE_SIZE + static_cast<std::int32_t>(MAKER_SIGNATURE_LENGTH) - 1);
    const std::int32_t found = find_text_nocase_huge(data + CORE_OFFSET, count, MAKER_SIGNATURE);
    if (found < 0) return file_data_error("this is not a H&V BIOS\n");
    const std::int32_t at = CORE_OFFSET + found;
    const auto read = static_cast<std::size_t>(std::min<std::int32_t>(available - at, ID_AND_VERSION_SIZE));
    if (read == 0) {
        // The data ends right after the signature. The file check ends as it does for the same
        // bytes: at the end of the file when its search found the signature too, and with no
        // signature found when it lies beyond the file search's window.
        const std::int32_t start = at - static_cast<std::int32_t>(MAKER_SIGNATURE_LENGTH);
        if (start > LAST_FILE_SEARCH_START) return file_data_error("this is not a H&V BIOS\n");
        return data_ends_early();
    }
    return finish(facts, data + at, read, header_length != 0, header_version);
}

}  // namespace

Status check_bios_file(const CheckFacts& facts, File& file, const HeaderText& header, std::int32_t data_size) {
    const std::uint32_t header_length = header.length;
    return check_size(data_size)
        .then([&] {
            return check_header(facts, header, data_size, [&](const FirmwareHeaderValues& v) {
                return seek_file(file, header_length, "can't seek file\n").then([&] {
                    return check_xml_data_checksum_file(file, v.len, v.chk);
                });
            });
        })
        .then([&](std::uint16_t header_version) {
            return check_bios_file_data(facts, file, header_length, header_version);
        });
}

Status check_bios_buffer(const CheckFacts& facts, const std::uint8_t* data, const HeaderText& header,
                         std::int32_t data_size) {
    const std::uint32_t header_length = header.length;
    return check_size(data_size)
        .then([&] {
            // The header rules have made sure that Len does not exceed the data part.
            return check_header(facts, header, data_size, [&](const FirmwareHeaderValues& v) {
                return check_xml_data_checksum_buffer(data, v.len, v.chk);
            });
        })
        .then([&](std::uint16_t header_version) {
            return check_bios_buffer_data(facts, data, header_length, data_size, header_version);
        });
}

namespace {

// The BIOS's signatures in the flash and its ID letter, which must be the panel's; its ID and
// version bytes into id_and_version.
Status find_bios_in_flash(const CheckFacts& facts, FlashBackend& flash, FlashOffset offset,
                          std::uint8_t (&id_and_version)[ID_AND_VERSION_SIZE]) {
    std::uint8_t signature[SIGNATURE_LENGTH];
    if (!flash.read(offset, signature, sizeof signature)) return flash_read_error(flash);
    if (std::memcmp(signature, PAD_SIGNATURE, SIGNATURE_LENGTH) != 0) {
        report_error(0, "no XpressROM BIOS found\n");
        return EXIT_FLASH_DATA;
    }
    if (!flash.read(offset + CORE_OFFSET, signature, sizeof signature)) return flash_read_error(flash);
    if (std::memcmp(signature, XPR_SIGNATURE, SIGNATURE_LENGTH) != 0) {
        report_error(0, "no XpressROM BIOS found\n");
        return EXIT_FLASH_DATA;
    }
    const FlashOffset after_signature = find_text_in_flash(flash, offset + CORE_OFFSET, CORE_SIZE, MAKER_SIGNATURE);
    if (after_signature == NO_OFFSET) return file_data_error("this is not a H&V BIOS\n");
    if (!flash.read(after_signature, id_and_version, sizeof id_and_version)) return flash_read_error(flash);
    return check_id_letter(facts, static_cast<char>(id_and_version[0]));
}

// What a save's header takes from the BIOS in the flash besides its version.
struct BiosSum {
    std::uint16_t checksum = 0;  // makes the BIOS sum to 0
    std::uint8_t date[DATE_SIZE] = {};
};

// The checksum that makes the BIOS in the flash sum to 0, with progress, and its date bytes.
Result<BiosSum> sum_bios_in_flash(FlashBackend& flash, FlashOffset offset) {
    std::uint16_t sum = 0;
    for (std::int32_t i = 0; i < BIOS_SIZE; ++i) {
        std::uint8_t byte = 0;
        if (!flash.read(offset + i, &byte, 1)) return flash_read_error(flash);
        sum = static_cast<std::uint16_t>(sum + byte);
        if (i % PROGRESS_STEP == 0) print_progress(i, BIOS_SIZE);
    }
    BiosSum found;
    found.checksum = static_cast<std::uint16_t>(0x10000 - sum);
    if (!flash.read(offset + DATE_OFFSET, found.date, sizeof found.date)) return flash_read_error(flash);
    return found;
}

// The XML header a save of the BIOS gets, from the panel's PC type and the BIOS's facts.
Status prepare_bios_header(const CheckFacts& facts, const char* version_text, const BiosSum& bios, HeaderText& prepared) {
    // MM/DD/YY becomes DD.MM.YYYY; the characters are taken by position, as they are. Years
    // from '8' on are taken as the 1900s.
    const std::uint8_t (&date)[DATE_SIZE] = bios.date;
    const char century[] = {'2', '0'};
    const char old_century[] = {'1', '9'};
    const char* hundreds = date[6] < '8' ? century : old_century;
    const char date_text[] = {static_cast<char>(date[3]), static_cast<char>(date[4]), '.', static_cast<char>(date[0]),
                              static_cast<char>(date[1]), '.', hundreds[0], hundreds[1],
                              static_cast<char>(date[6]), static_cast<char>(date[7]), '\0'};

    const char pc_type = facts.pc_type;
    const std::uint32_t device_id = device_id_of(pc_type);
    if (device_id == 0) {
        report_error(0, "can't prepare XML header for unknown PC type\n");
        return EXIT_WRONG_DEVICE;
    }
    const char* material = pc_type == 'D' ? "TK310/410 BIOS" : "TKC310 BIOS";
    (void)format_firmware_header(prepared.text, XML_HEADER_CAPACITY, static_cast<std::uint16_t>(device_id),
                                 FUNCTION_LETTER, expected_variant(facts), USAGE, parse_version_text(version_text),
                                 static_cast<std::uint32_t>(BIOS_SIZE), bios.checksum, material, date_text);
    prepared.length = static_cast<std::uint32_t>(std::strlen(prepared.text) + 1);
    return EXIT_OK;
}

// The versions line of the flash check, and with prepare the save's header from the sum.
Status show_flash_bios(const CheckFacts& facts, const std::uint8_t (&id_and_version)[ID_AND_VERSION_SIZE],
                       const BiosSum* sum, HeaderText* prepared) {
    const VersionText version(id_and_version, sizeof id_and_version);
    out_text("OK  \n");
    out("BIOS version: %s\n", version.text);
    if (facts.findings != nullptr) facts.findings->bios_version = version.text;
    if (sum == nullptr) return EXIT_OK;
    return prepare_bios_header(facts, version.text, *sum, *prepared);
}

}  // namespace

Status check_bios_flash(const CheckFacts& facts, FlashBackend& flash, FlashOffset offset, std::int32_t& length,
                        HeaderText* prepared) {
    std::uint8_t id_and_version[ID_AND_VERSION_SIZE];
    return find_bios_in_flash(facts, flash, offset, id_and_version).then([&] {
        length = BIOS_SIZE;
        if (prepared == nullptr) return show_flash_bios(facts, id_and_version, nullptr, nullptr);
        return sum_bios_in_flash(flash, offset).then([&](const BiosSum& sum) {
            return show_flash_bios(facts, id_and_version, &sum, prepared);
        });
    });
}

}  // namespace vortane
