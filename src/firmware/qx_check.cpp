#include "firmware/qx_check.h"

#include <cerrno>
#include <cstring>

#include "base/console.h"
#include "firmware/check_findings.h"
#include "base/exit_codes.h"
#include "base/file.h"

namespace vortane {

namespace {

constexpr std::int32_t QX_REGION = 0x180000;  // also the largest Quorix file
constexpr std::uint32_t PROGRESS_STEP = 1024;
constexpr std::size_t FIRST_HEADER_READ = 10;   // signature, size, reserved, version
constexpr std::size_t SECOND_HEADER_READ = 32;  // the start of the second section
constexpr char CODE16_SIGNATURE[] = "$QX0";
constexpr char CODE32_SIGNATURE[] = "$QX1";

// The fields of a section header that the checks use; multi-byte fields little-endian.
struct QxSectionHeader {
    char signature[4] = {};
    std::uint32_t size = 0;     // the whole section, this header included
    std::uint8_t version = 0;

    QxSectionHeader() = default;
    explicit QxSectionHeader(const std::uint8_t* bytes) {
        std::memcpy(signature, bytes, sizeof signature);
        size = static_cast<std::uint32_t>(bytes[4]) | static_cast<std::uint32_t>(bytes[5]) << 8 |
               static_cast<std::uint32_t>(bytes[6]) << 16 | static_cast<std::uint32_t>(bytes[7]) << 24;
        version = bytes[9];
    }
    bool is(const char* expected) const { return std::memcmp(signature, expected, sizeof signature) == 0; }
};

Status fail(ExitCode code, const char* message) {
    report_error(0, "%s", message);
    return code;
}

Status check_size(std::int32_t data_size) {
    if (data_size > QX_REGION) {
        report_error(0, "file size > %ld bytes\n", static_cast<long>(QX_REGION));
        return EXIT_FILE_DATA;
    }
    return EXIT_OK;
}

// The section's signature; not found is invalid data (in a file) or invalid flash data.
Status expect_signature(const QxSectionHeader& header, const char* signature, ExitCode not_found, const char* message) {
    return header.is(signature) ? Status() : fail(not_found, message);
}

void print_sections(CheckFindings* found, const QxSectionHeader& code16, const QxSectionHeader& code32,
                    const char* where, std::uint32_t total) {
    out_text("OK  \n");
    out("QX 16 bit code version/size: %u %lu bytes\n", unsigned{code16.version}, static_cast<unsigned long>(code16.size));
    out("QX 32 bit code version/size: %u %lu bytes\n", unsigned{code32.version}, static_cast<unsigned long>(code32.size));
    if (found != nullptr) {
        found->qx16_version = code16.version;
        found->qx16_size = code16.size;
        found->qx32_version = code32.version;
        found->qx32_size = code32.size;
    }
    // Counted modulo 2^32, as the sizes are.
    out("Unchecked data in %s: %lu bytes\n", where, static_cast<unsigned long>(total - code32.size - code16.size));
}

// The 8-bit sum of one section, a byte at a time from read_byte(index, byte), with a figure
// every 1024 bytes at progress_base + index of progress_total; a sum that is not 0 fails with
// the message (invalid data, in a file and in the flash alike).
template <typename ReadByte>
Status check_section_sum(std::uint32_t size, std::uint32_t progress_base, std::int32_t progress_total,
                         ReadByte read_byte, const char* bad_sum) {
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        if (i % PROGRESS_STEP == 0) print_progress(static_cast<std::int32_t>(progress_base + i), progress_total);
        std::uint8_t byte = 0;
        if (const Status status = read_byte(i, byte); status.failed()) return status;
        sum = static_cast<std::uint8_t>(sum + byte);
    }
    return sum == 0 ? Status() : fail(EXIT_FILE_DATA, bad_sum);
}

Status read_file_header(File& file, std::size_t size, QxSectionHeader& header) {
    std::uint8_t bytes[SECOND_HEADER_READ];
    if (file.read(bytes, size) != size) {
        report_error(errno, "can't read file\n");
        return EXIT_FILE_IO;
    }
    header = QxSectionHeader(bytes);
    return EXIT_OK;
}

Status seek_file(File& file, std::uint32_t position) {
    if (file.seek(position)) return EXIT_OK;
    report_error(errno, "can't seek file\n");
    return EXIT_FILE_IO;
}

constexpr char BAD_CODE16_SUM[] = "16 bit code has invalid checksum\n";
constexpr char BAD_CODE32_SUM[] = "32 bit code has invalid checksum\n";
constexpr char NO_CODE16[] = "QX 16 bit code not found\n";
constexpr char NO_CODE32[] = "QX 32 bit code not found\n";

}  // namespace

Status check_qx_file(CheckFindings* found, File& file, std::int32_t data_size) {
    auto read_file_byte = [&file](std::uint32_t, std::uint8_t& byte) {
        if (file.read(&byte, 1) == 1) return Status();
        report_error(errno, "cant read file\n");
        return Status(EXIT_FILE_IO);
    };
    QxSectionHeader code16;
    QxSectionHeader code32;
    return first_failure(
        [&] { return check_size(data_size); },
        [&] { return read_file_header(file, FIRST_HEADER_READ, code16); },
        [&] { return expect_signature(code16, CODE16_SIGNATURE, EXIT_FILE_DATA, NO_CODE16); },
        [&] { return seek_file(file, 0); },
        [&] { return check_section_sum(code16.size, 0, data_size, read_file_byte, BAD_CODE16_SUM); },
        [&] { return read_file_header(file, SECOND_HEADER_READ, code32); },
        [&] { return expect_signature(code32, CODE32_SIGNATURE, EXIT_FILE_DATA, NO_CODE32); },
        [&] { return seek_file(file, code16.size); },
        [&] { return check_section_sum(code32.size, code16.size, data_size, read_file_byte, BAD_CODE32_SUM); },
        [&] { print_sections(found, code16, code32, "file", static_cast<std::uint32_t>(data_size)); });
}

Status check_qx_buffer(CheckFindings* found, const std::uint8_t* data, std::int32_t data_size) {
    // Where the data ends early the check ends where and as the file check ends at the end of
    // the file: the same figures, the same message, errno 0.
    const std::uint64_t available = data_size < 0 ? 0 : static_cast<std::uint64_t>(data_size);
    auto byte_at = [&](std::uint64_t base) {
        return [data, available, base](std::uint32_t i, std::uint8_t& byte) {
            if (base + i >= available) return fail(EXIT_FILE_IO, "cant read file\n");
            byte = data[base + i];
            return Status();
        };
    };
    QxSectionHeader code16;
    QxSectionHeader code32;
    return first_failure(
        [&] { return check_size(data_size); },
        [&] {
            if (available < FIRST_HEADER_READ) return fail(EXIT_FILE_IO, "can't read file\n");
            code16 = QxSectionHeader(data);
            return expect_signature(code16, CODE16_SIGNATURE, EXIT_FILE_DATA, NO_CODE16);
        },
        [&] { return check_section_sum(code16.size, 0, data_size, byte_at(0), BAD_CODE16_SUM); },
        [&] {
            if (std::uint64_t{code16.size} + SECOND_HEADER_READ > available) return fail(EXIT_FILE_IO, "can't read file\n");
            code32 = QxSectionHeader(data + code16.size);
            return expect_signature(code32, CODE32_SIGNATURE, EXIT_FILE_DATA, NO_CODE32);
        },
        [&] { return check_section_sum(code32.size, code16.size, data_size, byte_at(code16.size), BAD_CODE32_SUM); },
        [&] { print_sections(found, code16, code32, "file", static_cast<std::uint32_t>(data_size)); });
}

Result<std::int32_t> check_qx_flash(CheckFindings* found, FlashBackend& flash, FlashOffset offset) {
    const char* device = flash.device_word().c_str();
    // A section may run on beyond the region as long as the flash can be read. It ends at the
    // end of the flash on every backend, as it does in an image file: the memory window of the
    // device would otherwise go on answering far past it (a size field of 4 GB).
    auto byte_at = [&](std::int64_t base) {
        return [&flash, device, base](std::uint32_t i, std::uint8_t& byte) {
            const std::int64_t at = base + i;
            if (at >= flash.size() || !flash.read(static_cast<FlashOffset>(at), &byte, 1)) {
                report_error(at >= flash.size() ? 0 : errno, "cant read %s\n", device);
                return Status(EXIT_FLASH_IO);
            }
            return Status();
        };
    };
    const std::int64_t first = raw(offset);
    QxSectionHeader code16;
    QxSectionHeader code32;
    return first_failure(
               [&] {
                   std::uint8_t bytes[FIRST_HEADER_READ];
                   if (!flash.read(offset, bytes, FIRST_HEADER_READ)) {
                       report_error(errno, "can't read %s\n", device);
                       return Status(EXIT_FLASH_IO);
                   }
                   code16 = QxSectionHeader(bytes);
                   return expect_signature(code16, CODE16_SIGNATURE, EXIT_FLASH_DATA, NO_CODE16);
               },
               [&] { return check_section_sum(code16.size, 0, QX_REGION, byte_at(first), BAD_CODE16_SUM); },
               [&] {
                   const std::int64_t second = first + code16.size;
                   const bool beyond_flash = second + static_cast<std::int64_t>(SECOND_HEADER_READ) > flash.size();
                   std::uint8_t bytes[SECOND_HEADER_READ];
                   if (beyond_flash || !flash.read(static_cast<FlashOffset>(second), bytes, SECOND_HEADER_READ)) {
                       report_error(beyond_flash ? 0 : errno, "can't read %s\n", device);
                       return Status(EXIT_FLASH_IO);
                   }
                   code32 = QxSectionHeader(bytes);
                   return expect_signature(code32, CODE32_SIGNATURE, EXIT_FLASH_DATA, NO_CODE32);
               },
               [&] { return check_section_sum(code32.size, code16.size, QX_REGION, byte_at(first + code16.size), BAD_CODE32_SUM); },
               [&] { print_sections(found, code16, code32, "flash", static_cast<std::uint32_t>(QX_REGION)); })
        .then([] { return Result<std::int32_t>(QX_REGION); });
}

}  // namespace vortane
