#include "firmware/firmware_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "base/console.h"
#include "base/exit_codes.h"
#include "base/file.h"
#include "firmware/firmware_header.h"

namespace vortane {

bool name_ends_in_rom(const char* name) {
    const std::size_t size = std::strlen(name);
    if (size < 4) return false;
    const char* tail = name + size - 4;
    return tail[0] == '.' && (tail[1] | 0x20) == 'r' && (tail[2] | 0x20) == 'o' && (tail[3] | 0x20) == 'm';
}

bool file_carries_header(DataType data_type, const std::string& name) {
    return data_type == DATA_BIOS && !name_ends_in_rom(name.c_str());
}

Result<FirmwareFile> open_firmware_file(DataType data_type, const std::string& name) {
    out("Open file %s: ", name.c_str());
    std::unique_ptr<File> file = File::open(name, File::Mode::Read);
    if (!file) {
        report_error(errno, "can't open '%s'\n", name.c_str());
        return EXIT_FILE_IO;
    }
    // A FIFO would hang the read, a device node has no length to check.
    if (!file->regular()) {
        report_error(0, "file '%s' is not a regular file\n", name.c_str());
        return EXIT_FILE_IO;
    }
    std::int64_t file_length = file->size();
    if (file_length < 0) {
        report_error(errno, "can't get file size\n");
        return EXIT_FILE_IO;
    }
    // Lengths are 32-bit. A file beyond 2 GB is taken as 2 GB long, so that every size test
    // refuses it rather than seeing a wrapped-round small length.
    file_length = std::min<std::int64_t>(file_length, std::numeric_limits<std::int32_t>::max());
    const bool with_header = file_carries_header(data_type, name);
    HeaderText header;
    return (with_header ? read_header_text(*file, header.text, XML_HEADER_CAPACITY) : Status()).then([&] {
        header.length = with_header ? static_cast<std::uint32_t>(std::strlen(header.text) + 1) : 0;
        out_text("OK  \n");
        return Result<FirmwareFile>(
            FirmwareFile{std::move(file), static_cast<std::int32_t>(file_length - header.length), header});
    });
}

Status write_header_text(File& file, const HeaderText& header) {
    const std::size_t size = std::strlen(header.text) + 1;
    return file.write(header.text, size) == size ? EXIT_OK : EXIT_FILE_IO;
}

}  // namespace vortane
