#include "actions/save.h"

#include <algorithm>
#include <cerrno>

#include "base/console.h"
#include "base/exit_codes.h"
#include "base/file.h"
#include "base/chunk.h"

namespace vortane {

Status save_flash_to_file(FlashBackend& flash, FlashRange range, File& file) {
    FlashOffset offset = range.start;
    std::int32_t length = range.length;
    out("Read %ld bytes: ", static_cast<long>(length));
    const auto chunk_size = static_cast<std::int32_t>(CHUNK_SIZE);
    std::int32_t done = 0;
    Chunk chunk;
    while (done < length) {
        const std::int32_t n = std::min(length - done, chunk_size);
        if (!flash.read(offset, chunk.data(), static_cast<std::uint16_t>(n))) {
            report_error(errno, "can't read %s offset %lxh\n", flash.device_word().c_str(),
                         static_cast<unsigned long>(static_cast<std::uint32_t>(offset)));
            return EXIT_FLASH_IO;
        }
        if (file.write(chunk.data(), static_cast<std::size_t>(n)) != static_cast<std::size_t>(n)) {
            report_error(errno, "can't write file\n");
            return EXIT_FILE_IO;
        }
        offset += n;
        done += n;
        print_progress(done, length);
    }
    // The file buffers what it is given; a full disk may only show when the rest goes out, and
    // that must fail the save rather than leave a short file behind.
    if (!file.flush()) {
        report_error(errno, "can't write file\n");
        return EXIT_FILE_IO;
    }
    out_text("OK  \n");
    return EXIT_OK;
}

}  // namespace vortane
