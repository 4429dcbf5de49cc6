#include "flash/flash_backend.h"

#include <algorithm>
#include <array>

#include "base/file.h"
#include "flash/hardware_access.h"

namespace vortane {

namespace {

// Image file and memory window have uniform geometry, with no range check.
constexpr std::uint32_t UNIFORM_BLOCK_SIZE = 0x10000;
constexpr std::uint32_t UNIFORM_SECTOR_SIZE = 0x1000;
constexpr std::uint8_t ERASED = 0xFF;
constexpr std::int32_t ERASE_PIECE = 0x10000;
// What read_byte reads of an image file at once.
constexpr std::int32_t READ_PIECE = 0x4000;
constexpr const char* DEVICE_WORD = "Flash";

FlashOffset uniform_start(FlashOffset offset, std::uint32_t unit) {
    return static_cast<FlashOffset>(static_cast<std::uint32_t>(offset) & ~(unit - 1));
}

// Geometry shared by the image file and the memory window.
class UniformBackend : public FlashBackend {
public:
    using FlashBackend::FlashBackend;
    FlashOffset block_start(FlashOffset offset) override { return uniform_start(offset, UNIFORM_BLOCK_SIZE); }
    std::int32_t block_size(FlashOffset) override { return static_cast<std::int32_t>(UNIFORM_BLOCK_SIZE); }
    FlashOffset sector_start(FlashOffset offset) override { return uniform_start(offset, UNIFORM_SECTOR_SIZE); }
    std::int32_t sector_size(FlashOffset) override { return static_cast<std::int32_t>(UNIFORM_SECTOR_SIZE); }
};

class ImageBackend final : public UniformBackend {
public:
    ImageBackend(File& image, const std::string& name, std::int32_t size) : UniformBackend(name, size), image_(image) {}

    bool reads_in_bulk() const override { return true; }
    bool read(FlashOffset offset, std::uint8_t* destination, std::uint16_t count) override {
        return image_.seek(raw(offset)) && image_.read(destination, count) == count;
    }
    // From a piece of the file read in one go; where a piece cannot be read whole, the byte
    // alone, so an unreadable byte fails where and as it did.
    int read_byte(FlashOffset offset) override {
        const std::int32_t at = raw(offset);
        if ((at - piece_start_ >= 0 && at - piece_start_ < piece_size_) || fill_piece(at)) {
            return piece_[static_cast<std::size_t>(at - piece_start_)];
        }
        std::uint8_t byte = 0;
        if (!image_.seek(at) || image_.read(&byte, 1) != 1) return -1;
        return byte;
    }
    bool write(FlashOffset offset, const std::uint8_t* source, std::uint16_t count) override {
        piece_size_ = 0;
        if (!image_.seek(raw(offset)) || image_.write(source, count) != count) return false;
        // The file buffers the write; only the flush tells whether it reached the disk.
        return image_.flush();
    }
    bool erase_block(FlashOffset offset, std::int32_t length) override { return erase(offset, length); }
    bool erase_sector(FlashOffset offset, std::int32_t length) override { return erase(offset, length); }

private:
    // Writes length bytes of 0xFF, then flushes. The file holds back what it is given, so the
    // flush is where a full disk shows: it decides the result. The bytes go to the file a piece
    // at a time rather than one by one; the file is the same either way, and a 2 MB erase then
    // costs a few hundred calls instead of two million.
    bool erase(FlashOffset offset, std::int32_t length) {
        static const std::array<std::uint8_t, ERASE_PIECE> erased = [] {
            std::array<std::uint8_t, ERASE_PIECE> piece{};
            piece.fill(ERASED);
            return piece;
        }();
        piece_size_ = 0;
        if (!image_.seek(raw(offset))) return false;
        for (std::int32_t remaining = length; remaining > 0;) {
            const auto n = static_cast<std::size_t>(std::min<std::int32_t>(remaining, ERASE_PIECE));
            if (image_.write(erased.data(), n) != n) return false;
            remaining -= static_cast<std::int32_t>(n);
        }
        return image_.flush();
    }

    // Reads the aligned piece that holds the offset; false when it lies outside the flash or
    // cannot be read whole.
    bool fill_piece(std::int32_t at) {
        piece_size_ = 0;
        if (at < 0 || at >= size()) return false;
        const std::int32_t start = at / READ_PIECE * READ_PIECE;
        const std::int32_t n = std::min(READ_PIECE, size() - start);
        if (!image_.seek(start) || image_.read(piece_.data(), static_cast<std::size_t>(n)) != static_cast<std::size_t>(n)) {
            return false;
        }
        piece_start_ = start;
        piece_size_ = n;
        return true;
    }

    File& image_;
    std::array<std::uint8_t, READ_PIECE> piece_{};
    std::int32_t piece_start_ = 0;
    std::int32_t piece_size_ = 0;  // 0: nothing held; a write or an erase lets it go
};

// The platform's protection of the flash, lifted around every change on the device. GPIO20
// goes high only once the ROM region is writable.
MsrOutcome lift_protection(Platform& hw) {
    const MsrOutcome outcome = hw.set_rom_write_protection(false);
    if (outcome) hw.drive_gpio20(true);
    return outcome;
}

MsrOutcome restore_protection(Platform& hw) {
    hw.drive_gpio20(false);
    return hw.set_rom_write_protection(true);
}

class WindowBackend final : public UniformBackend {
public:
    WindowBackend(Platform& hw, std::int32_t size) : UniformBackend(DEVICE_WORD, size), hw_(hw) {}

    bool read(FlashOffset offset, std::uint8_t* destination, std::uint16_t count) override {
        phys_read_block(hw_, window_address(size(), offset), destination, count);
        return true;
    }
    int read_byte(FlashOffset offset) override { return phys_read_byte(hw_, window_address(size(), offset)); }
    // Nothing can change an unidentified chip.
    bool write(FlashOffset, const std::uint8_t*, std::uint16_t) override { return false; }
    bool erase_block(FlashOffset, std::int32_t) override { return false; }
    bool erase_sector(FlashOffset, std::int32_t) override { return false; }
    MsrOutcome lift_write_protection() override { return lift_protection(hw_); }
    MsrOutcome restore_write_protection() override { return restore_protection(hw_); }

private:
    Platform& hw_;
};

class ChipBackend final : public FlashBackend {
public:
    ChipBackend(Platform& hw, const Chip& chip) : FlashBackend(DEVICE_WORD, chip.size), hw_(hw), chip_(chip) {}

    const Chip* chip() const override { return &chip_; }
    bool read(FlashOffset offset, std::uint8_t* destination, std::uint16_t count) override {
        return chip::read(hw_, chip_, offset, destination, count);
    }
    int read_byte(FlashOffset offset) override { return chip::read_byte(hw_, chip_, offset); }
    bool write(FlashOffset offset, const std::uint8_t* source, std::uint16_t count) override {
        return chip::program(hw_, chip_, offset, source, count);
    }
    bool erase_block(FlashOffset offset, std::int32_t) override { return chip::erase_block(hw_, chip_, offset); }
    bool erase_sector(FlashOffset offset, std::int32_t) override { return chip::erase_sector(hw_, chip_, offset); }
    FlashOffset block_start(FlashOffset offset) override { return chip::block_start(chip_, offset); }
    std::int32_t block_size(FlashOffset offset) override { return chip::block_size(chip_, offset); }
    FlashOffset sector_start(FlashOffset offset) override { return chip::sector_start(chip_, offset); }
    std::int32_t sector_size(FlashOffset offset) override { return chip::sector_size(chip_, offset); }
    MsrOutcome lift_write_protection() override { return lift_protection(hw_); }
    MsrOutcome restore_write_protection() override { return restore_protection(hw_); }
    std::uint8_t read_lock_register(FlashOffset block_offset) override {
        return chip::read_lock_register(hw_, chip_, block_offset);
    }
    void write_lock_register(FlashOffset block_offset, std::uint8_t value) override {
        chip::write_lock_register(hw_, chip_, block_offset, value);
    }

private:
    Platform& hw_;
    const Chip& chip_;
};

}  // namespace

std::uint8_t FlashBackend::read_lock_register(FlashOffset) { return 0; }

void FlashBackend::write_lock_register(FlashOffset, std::uint8_t) {}

std::unique_ptr<FlashBackend> make_image_backend(File& image, const std::string& name, std::int32_t size) {
    return std::make_unique<ImageBackend>(image, name, size);
}

std::unique_ptr<FlashBackend> make_window_backend(Platform& hw, std::int32_t size) {
    return std::make_unique<WindowBackend>(hw, size);
}

std::unique_ptr<FlashBackend> make_chip_backend(Platform& hw, const Chip& chip) {
    return std::make_unique<ChipBackend>(hw, chip);
}

}  // namespace vortane
