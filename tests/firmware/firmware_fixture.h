#pragma once
// In-process fixture for the firmware checks: a capturing platform with a flat-panel register,
// firmware files in a temporary directory, and a flash image as the run's flash.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/file.h"
#include "base/status.h"
#include "base/flash_offset.h"
#include "firmware/check_facts.h"
#include "flash/flash_backend.h"
#include "sample_firmware.h"
#include "support/capture_platform.h"
#include "support/run_binary.h"
#include "platform/run_platform.h"
#include "support/test_platform.h"

namespace vortane::testing {

// What the main routine would hand the checks of a run: the PC type and the -c flag, device or
// image-file mode, and the flash size and offset that give the room of a whole-flash file. Each
// test starts from a TK310/410 in device mode with nothing given.
struct GivenFacts {
    char pc_type = 'D';
    bool check_device = true;
    bool on_device = true;
    std::int32_t flash_size = 0x200000;
    FlashOffset offset = NO_OFFSET;
};

inline GivenFacts& given() {
    static GivenFacts facts;
    return facts;
}

// The panel register (virtual register 0x0202) reads as panel_register; bits 3 to 5 hold the
// flat-panel resolution. 0x08 is a 640x480 panel.
class PanelPlatform : public CapturePlatform {
public:
    std::uint16_t read_panel_register() override {
        ++panel_reads;
        return panel_register;
    }
    // The memory window of the device: the flash at the top of the 4 GB address space.
    std::uint8_t phys_read8(PhysAddress physical) override {
        const std::uint32_t address = raw(physical);
        const std::uint64_t base = (std::uint64_t{1} << 32) - window.size();
        ++window_reads;
        return address >= base ? window[address - base] : 0x00;
    }
    std::uint16_t panel_register = 0x08;
    int panel_reads = 0;
    std::vector<std::uint8_t> window;
    std::uint64_t window_reads = 0;
};

class FirmwareFixture : public ::testing::Test {
protected:
    void SetUp() override {
        given() = GivenFacts{};
        test_platform_slot() = &platform_;
        begin_run(platform_);
    }
    void TearDown() override {
        file_.reset();
        flash_.reset();
        image_.reset();
        end_run();
        test_platform_slot() = nullptr;
    }

    // Writes the bytes to a file of that name and opens it for reading, at its first byte.
    File& open_file(const sample::Bytes& bytes, const std::string& name = "fw.bin") {
        write_file(dir_.file(name), sample::to_string(bytes));
        file_ = File::open(dir_.file(name), File::Mode::Read);
        EXPECT_TRUE(file_);
        return *file_;
    }

    // Makes the bytes the run's flash, as an image file.
    void use_image(const sample::Bytes& bytes) {
        write_file(dir_.file("img.bin"), sample::to_string(bytes));
        image_ = File::open(dir_.file("img.bin"), File::Mode::ReadWrite);
        ASSERT_TRUE(image_);
        given().on_device = false;
        given().flash_size = static_cast<std::int32_t>(bytes.size());
        flash_ = make_image_backend(*image_, "img.bin", static_cast<std::int32_t>(bytes.size()));
    }

    // The facts the checks go by, as the main routine gathers them from its plan.
    CheckFacts facts() {
        const GivenFacts& s = given();
        return {platform_, s.pc_type, s.check_device, s.on_device};
    }

    // The room a whole-flash or part file must fit into, as the main routine gives it.
    static std::int32_t room() { return given().flash_size - raw(given().offset); }

    // The run's flash: the image of use_image, else the panel's memory window at the run's
    // flash size.
    FlashBackend& flash() {
        if (!flash_) flash_ = make_window_backend(platform_, given().flash_size);
        return *flash_;
    }

    std::string path(const std::string& name) const { return dir_.file(name); }
    const std::string& out() const { return platform_.out; }
    const std::string& err() const { return platform_.err; }
    void clear_output() {
        platform_.out.clear();
        platform_.err.clear();
        platform_.both.clear();
    }

    TempDir dir_;
    PanelPlatform platform_;
    std::unique_ptr<File> file_;
    std::unique_ptr<File> image_;
    std::unique_ptr<FlashBackend> flash_;
};

// The logo and Quorix checks run on a file and on a block in memory, with their status and
// console text.
class ContentCheckFixture : public FirmwareFixture {
protected:
    using FileCheck = std::function<Status(File&, std::int32_t)>;
    using BufferCheck = std::function<Status(const std::uint8_t*, std::int32_t)>;
    struct Result {
        int status = -1;
        std::string out;
        std::string err;
    };

    ContentCheckFixture(FileCheck file_check, BufferCheck buffer_check, std::string file_name)
        : file_check_(std::move(file_check)), buffer_check_(std::move(buffer_check)), file_name_(std::move(file_name)) {}

    Result run_file(const sample::Bytes& bytes) {
        clear_output();
        File& file = open_file(bytes, file_name_);
        const int status = file_check_(file, static_cast<std::int32_t>(bytes.size())).code();
        return {status, out(), err()};
    }
    // The data in a block of exactly its size, so that a read beyond it shows in a sanitizer
    // build.
    Result run_buffer(const sample::Bytes& bytes) {
        clear_output();
        auto block = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), block.get());
        const int status = buffer_check_(block.get(), static_cast<std::int32_t>(bytes.size())).code();
        return {status, out(), err()};
    }

private:
    FileCheck file_check_;
    BufferCheck buffer_check_;
    std::string file_name_;
};

// The figures print_progress shows for these done counts of total.
inline std::string progress(std::int32_t total, const std::vector<std::int32_t>& done) {
    std::string text;
    for (const std::int32_t d : done) {
        char figure[32];
        const long percent = total == 0 ? 100L : static_cast<long>(static_cast<std::int64_t>(d) * 100 / total);
        std::snprintf(figure, sizeof figure, "%3ld%%\b\b\b\b", percent);
        text += figure;
    }
    return text;
}

// The figures for done = first, first + step, ... while below end.
inline std::string progress_range(std::int32_t total, std::int32_t first, std::int32_t end, std::int32_t step = 1024) {
    std::vector<std::int32_t> done;
    for (std::int32_t d = first; d < end; d += step) done.push_back(d);
    return progress(total, done);
}

inline std::string error_text(const std::string& message) { return "\nERROR: " + message; }

}  // namespace vortane::testing
