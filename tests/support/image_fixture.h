#pragma once
// In-process fixture for steps that work on a flash image file: a temporary image opened as the
// run's image file, with a capturing platform.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/file.h"
#include "flash/flash_backend.h"
#include "support/capture_platform.h"
#include "support/run_binary.h"
#include "platform/run_platform.h"

namespace vortane::testing {

class ImageFixture : public ::testing::Test {
protected:
    // Starts a run on an image holding `bytes` (its size is the flash size).
    void open_image(const std::string& bytes) {
        write_file(image_path(), bytes);
        image_ = File::open(image_path(), File::Mode::ReadWrite);
        ASSERT_TRUE(image_);
        begin_run(platform_);
        flash_ = make_image_backend(*image_, "img.bin", static_cast<std::int32_t>(bytes.size()));
    }
    // The image's bytes as they are on disk now.
    std::string image_bytes() {
        if (image_) {
            EXPECT_TRUE(image_->flush());
        }
        return read_file(image_path());
    }
    // The run's flash: the image file.
    FlashBackend& flash() { return *flash_; }
    void TearDown() override {
        flash_.reset();
        image_.reset();
        end_run();
    }
    std::string image_path() const { return dir_.file("img.bin"); }

    TempDir dir_;
    CapturePlatform platform_;
    std::unique_ptr<File> image_;
    std::unique_ptr<FlashBackend> flash_;
};

inline std::string erased(std::size_t size) { return std::string(size, '\xFF'); }

}  // namespace vortane::testing
