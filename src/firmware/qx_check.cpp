#include "firmware/qx_check.h"

#include <cerrno>
#include <cstring>

#include "base/console.h"
#include "base/run_facts.h"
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
    char signature[4];
    std::uint32_t size;     // the whole section, this header included
    std::uint8_t version;

    explicit QxSectionHeader(const std::uint8_t* bytes) {
        std::memcpy(signature, bytes, sizeof signature);
        size = static_cast<std::uint32_t>(bytes[4]) | static_cast<std::uint32_t>(bytes[5]) << 8 |
               static_cast<std::uint32_t>(bytes[6]) << 16 | static_cast<std::uint32_t>(bytes[7]) << 24;
        version = bytes[9];
    }
    bool is(const char* expected) const { return std::memcmp(signature, expected, sizeof signature) == 0; }
};

int fail(int status, const char* message) {
    report_error(0, "%s", message);
    return status;
}

int check_size(std::int32_t data_size) {
    if (data_size > QX_REGION) {
        report_error(0, "file size > %ld bytes\n", static_cast<long>(QX_REGION));
        return EXIT_FILE_DATA;
    }
    return EXIT_OK;
}

void print_sections(const QxSectionHeader& code16, const QxSectionHeader& code32, const char* where,
                    std::uint32_t total) {
    out_text("OK  \n");
    out("QX 16 bit code version/size: %u %lu bytes\n", unsigned{code16.version}, static_cast<unsigned long>(code16.size));
    out("QX 32 bit code version/size: %u %lu bytes\n", unsigned{code32.version}, static_cast<unsigned long>(code32.size));
    findings().qx16_version = code16.version;
    findings().qx16_size = code16.size;
    findings().qx32_version = code32.version;
    findings().qx32_size = code32.size;
    // Counted modulo 2^32, as the sizes are.
    out("Unchecked data in %s: %lu bytes\n", where, static_cast<unsigned long>(total - code32.size - code16.size));
}

// The 8-bit sum of one section, a byte at a time from read_byte(index), with a figure every
// 1024 bytes at progress_base + index of progress_total. 0 or the result of the failed read.
template <typename ReadByte>
int sum_section(std::uint32_t size, std::uint32_t progress_base, std::int32_t progress_total, std::uint8_t& sum,
                ReadByte read_byte) {
    sum = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        if (i % PROGRESS_STEP == 0) print_progress(static_cast<std::int32_t>(progress_base + i), progress_total);
        std::uint8_t byte = 0;
        if (const int status = read_byte(i, byte); status != EXIT_OK) return status;
        sum = static_cast<std::uint8_t>(sum + byte);
    }
    return EXIT_OK;
}

}  // namespace

int check_qx_file(File& file, std::int32_t data_size) {
    if (const int status = check_size(data_size); status != EXIT_OK) return status;
    std::uint8_t bytes[SECOND_HEADER_READ];
    if (file.read(bytes, FIRST_HEADER_READ) != FIRST_HEADER_READ) {
        report_error(errno, "can't read file\n");
        return EXIT_FILE_IO;
    }
    const QxSectionHeader code16(bytes);
    if (!code16.is(CODE16_SIGNATURE)) return fail(EXIT_FILE_DATA, "QX 16 bit code not found\n");
    auto read_file_byte = [&file](std::uint32_t, std::uint8_t& byte) {
        if (file.read(&byte, 1) == 1) return static_cast<int>(EXIT_OK);
        report_error(errno, "cant read file\n");
        return static_cast<int>(EXIT_FILE_IO);
    };
    if (!file.seek(0)) {
        report_error(errno, "can't seek file\n");
        return EXIT_FILE_IO;
    }
    std::uint8_t sum = 0;
    if (const int status = sum_section(code16.size, 0, data_size, sum, read_file_byte); status != EXIT_OK) return status;
    if (sum != 0) return fail(EXIT_FILE_DATA, "16 bit code has invalid checksum\n");

    if (file.read(bytes, SECOND_HEADER_READ) != SECOND_HEADER_READ) {
        report_error(errno, "can't read file\n");
        return EXIT_FILE_IO;
    }
    const QxSectionHeader code32(bytes);
    if (!code32.is(CODE32_SIGNATURE)) return fail(EXIT_FILE_DATA, "QX 32 bit code not found\n");
    if (!file.seek(code16.size)) {
        report_error(errno, "can't seek file\n");
        return EXIT_FILE_IO;
    }
    if (const int status = sum_section(code32.size, code16.size, data_size, sum, read_file_byte); status != EXIT_OK) {
        return status;
    }
    if (sum != 0) return fail(EXIT_FILE_DATA, "32 bit code has invalid checksum\n");
    print_sections(code16, code32, "file", static_cast<std::uint32_t>(data_size));
    return EXIT_OK;
}

int check_qx_buffer(const std::uint8_t* data, std::int32_t data_size) {
    if (const int status = check_size(data_size); status != EXIT_OK) return status;
    // Where the data ends early the check ends where and as the file check ends at the end of
    // the file: the same figures, the same message, errno 0.
    const std::uint64_t available = data_size < 0 ? 0 : static_cast<std::uint64_t>(data_size);
    if (available < FIRST_HEADER_READ) return fail(EXIT_FILE_IO, "can't read file\n");
    const QxSectionHeader code16(data);
    if (!code16.is(CODE16_SIGNATURE)) return fail(EXIT_FILE_DATA, "QX 16 bit code not found\n");
    auto byte_at = [&](std::uint64_t base) {
        return [data, available, base](std::uint32_t i, std::uint8_t& byte) {
            if (base + i >= available) return fail(EXIT_FILE_IO, "cant read file\n");
            byte = data[base + i];
            return static_cast<int>(EXIT_OK);
        };
    };
    std::uint8_t sum = 0;
    if (const int status = sum_section(code16.size, 0, data_size, sum, byte_at(0)); status != EXIT_OK) return status;
    if (sum != 0) return fail(EXIT_FILE_DATA, "16 bit code has invalid checksum\n");

    if (std::uint64_t{code16.size} + SECOND_HEADER_READ > available) return fail(EXIT_FILE_IO, "can't read file\n");
    const QxSectionHeader code32(data + code16.size);
    if (!code32.is(CODE32_SIGNATURE)) return fail(EXIT_FILE_DATA, "QX 32 bit code not found\n");
    if (const int status = sum_section(code32.size, code16.size, data_size, sum, byte_at(code16.size));
        status != EXIT_OK) {
        return status;
    }
    if (sum != 0) return fail(EXIT_FILE_DATA, "32 bit code has invalid checksum\n");
    print_sections(code16, code32, "file", static_cast<std::uint32_t>(data_size));
    return EXIT_OK;
}

int check_qx_flash(FlashBackend& flash, FlashOffset offset, std::int32_t& length) {
    const char* device = flash.device_word().c_str();
    std::uint8_t bytes[SECOND_HEADER_READ];
    if (!flash.read(offset, bytes, FIRST_HEADER_READ)) {
        report_error(errno, "can't read %s\n", device);
        return EXIT_FLASH_IO;
    }
    const QxSectionHeader code16(bytes);
    if (!code16.is(CODE16_SIGNATURE)) return fail(EXIT_FLASH_DATA, "QX 16 bit code not found\n");
    // A section may run on beyond the region as long as the flash can be read. It ends at the
    // end of the flash on every backend, as it does in an image file: the memory window of the
    // device would otherwise go on answering far past it (a size field of 4 GB).
    auto byte_at = [&](std::int64_t base) {
        return [&flash, device, base](std::uint32_t i, std::uint8_t& byte) {
            const std::int64_t at = base + i;
            if (at >= flash.size() || !flash.read(static_cast<FlashOffset>(at), &byte, 1)) {
                report_error(at >= flash.size() ? 0 : errno, "cant read %s\n", device);
                return static_cast<int>(EXIT_FLASH_IO);
            }
            return static_cast<int>(EXIT_OK);
        };
    };
    std::uint8_t sum = 0;
    if (const int status = sum_section(code16.size, 0, QX_REGION, sum, byte_at(raw(offset))); status != EXIT_OK) return status;
    if (sum != 0) return fail(EXIT_FILE_DATA, "16 bit code has invalid checksum\n");

    const std::int64_t second = std::int64_t{raw(offset)} + code16.size;
    const bool beyond_flash = second + static_cast<std::int64_t>(SECOND_HEADER_READ) > flash.size();
    if (beyond_flash || !flash.read(static_cast<FlashOffset>(second), bytes, SECOND_HEADER_READ)) {
        report_error(beyond_flash ? 0 : errno, "can't read %s\n", device);
        return EXIT_FLASH_IO;
    }
    const QxSectionHeader code32(bytes);
    if (!code32.is(CODE32_SIGNATURE)) return fail(EXIT_FLASH_DATA, "QX 32 bit code not found\n");
    if (const int status = sum_section(code32.size, code16.size, QX_REGION, sum, byte_at(second)); status != EXIT_OK) {
        return status;
    }
    if (sum != 0) return fail(EXIT_FILE_DATA, "32 bit code has invalid checksum\n");
    length = QX_REGION;
    print_sections(code16, code32, "flash", static_cast<std::uint32_t>(QX_REGION));
    return EXIT_OK;
}

}  // namespace vortane
