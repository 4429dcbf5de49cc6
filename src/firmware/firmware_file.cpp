#include "firmware/firmware_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/console.h"
#include "base/exit_codes.h"
#include "base/file.h"
#include "base/shared_buffers.h"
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

int open_firmware_file(DataType data_type, const std::string& name, std::unique_ptr<File>& file,
                       std::int32_t& data_size, std::uint32_t& header_length) {
    out("Open file %s: ", name.c_str());
    file = File::open(name, File::Mode::Read);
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
    header_length = 0;
    if (file_carries_header(data_type, name)) {
        if (const int status = read_header_text(*file, xml_header_text, XML_HEADER_CAPACITY); status != EXIT_OK) {
            return status;
        }
        header_length = static_cast<std::uint32_t>(std::strlen(xml_header_text) + 1);
    }
    data_size = static_cast<std::int32_t>(file_length - header_length);
    out_text("OK  \n");
    return EXIT_OK;
}

int write_header_text(File& file) {
    const std::size_t size = std::strlen(xml_header_text) + 1;
    return file.write(xml_header_text, size) == size ? EXIT_OK : EXIT_FILE_IO;
}

}  // namespace vortane
