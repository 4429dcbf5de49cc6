#pragma once
// In-process fixture for the actions: a run on the capture platform in image-file mode, with
// the image in a temporary file and helpers that spell out the console text of a step.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/file.h"
#include "flash/flash_backend.h"
#include "support/capture_platform.h"
#include "support/run_binary.h"
#include "platform/run_platform.h"

namespace vortane::testing {

// Bytes that differ from one position to the next and from an erased flash (0xFF) or an
// all-zero file, so that a misplaced chunk shows.
inline std::string pattern_bytes(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

// The progress figures of a chunked step over length bytes in chunks of chunk bytes, as far
// as `chunks` chunks (all of them when negative).
inline std::string progress_text(std::int64_t length, std::int64_t chunk, int chunks = -1) {
    std::string text;
    int shown = 0;
    for (std::int64_t done = 0; done < length && (chunks < 0 || shown < chunks); ++shown) {
        done += std::min(chunk, length - done);
        char figure[16];
        std::snprintf(figure, sizeof figure, "%3d%%\b\b\b\b", static_cast<int>(done * 100 / length));
        text += figure;
    }
    return text;
}

class ImageRun : public ::testing::Test {
protected:
    static constexpr std::int32_t FLASH_SIZE = 0x200000;
    static constexpr const char* IMAGE_NAME = "img.bin";

    void SetUp() override {
        begin_run(platform_);
        set_image(pattern_bytes(FLASH_SIZE, 7));
    }
    void TearDown() override {
        flash_.reset();
        image_.reset();
        end_run();
    }

    // The run's flash: the image file.
    FlashBackend& flash() { return *flash_; }

    // Replaces the image file's contents and reopens it (mode Read makes every flash write fail).
    void set_image(const std::string& bytes, File::Mode mode = File::Mode::ReadWrite) {
        flash_.reset();
        image_.reset();
        write_file(image_path(), bytes);
        image_ = File::open(image_path(), mode);
        ASSERT_NE(image_, nullptr);
        flash_ = make_image_backend(*image_, IMAGE_NAME, FLASH_SIZE);
    }
    // The image file as it stands on disk, after writing out what its stream holds.
    std::string image_bytes() {
        EXPECT_TRUE(image_->flush());
        return read_file(image_path());
    }
    std::string image_path() const { return dir_.file(IMAGE_NAME); }

    // A file with the given bytes, opened for reading.
    std::unique_ptr<File> open_data_file(const std::string& name, const std::string& bytes) {
        write_file(dir_.file(name), bytes);
        auto file = File::open(dir_.file(name), File::Mode::Read);
        EXPECT_NE(file, nullptr);
        return file;
    }

    TempDir dir_;
    CapturePlatform platform_;
    std::unique_ptr<File> image_;
    std::unique_ptr<FlashBackend> flash_;
};

}  // namespace vortane::testing
