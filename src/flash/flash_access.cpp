#include "flash/flash_access.h"

#include <algorithm>
#include <array>

#include "base/file.h"
#include "base/run_settings.h"
#include "flash/hardware_access.h"
#include "flash/sst49lf004b.h"
#include "flash/sst49lf016c.h"
#include "flash/sst49lf080a.h"

namespace vortane {

namespace {

// Image file and memory window have uniform geometry, with no range check.
constexpr std::uint32_t UNIFORM_BLOCK_SIZE = 0x10000;
constexpr std::uint32_t UNIFORM_SECTOR_SIZE = 0x1000;
constexpr std::uint8_t ERASED = 0xFF;
constexpr std::int32_t ERASE_PIECE = 4096;

// The flash of the running machine lies at the top of the 4 GB address space.
PhysAddress window_address(FlashOffset offset) {
    return static_cast<PhysAddress>(offset) - static_cast<PhysAddress>(settings().flash_size);
}

// The open image file positioned at the offset, or nullptr.
File* image_at(FlashOffset offset) {
    File* image = settings().image_file;
    if (image == nullptr || !image->seek(offset)) return nullptr;
    return image;
}

// Writes length bytes of 0xFF, then flushes. The file holds back what it is given, so the
// flush is where a full disk shows: it decides the result. The bytes go to the file a piece at
// a time rather than one by one; the file is the same either way, and a 2 MB erase then costs
// a few hundred calls instead of two million.
int image_erase(FlashOffset offset, std::int32_t length) {
    static const std::array<std::uint8_t, ERASE_PIECE> erased = [] {
        std::array<std::uint8_t, ERASE_PIECE> piece{};
        piece.fill(ERASED);
        return piece;
    }();
    File* image = image_at(offset);
    if (image == nullptr) return 0;
    for (std::int32_t remaining = length; remaining > 0;) {
        const auto n = static_cast<std::size_t>(std::min<std::int32_t>(remaining, ERASE_PIECE));
        if (image->write(erased.data(), n) != n) return 0;
        remaining -= static_cast<std::int32_t>(n);
    }
    return image->flush() ? 1 : 0;
}

// The operations of one chip driver, so the layer can forward by FlashMode.
struct ChipDriver {
    int (*read)(std::int32_t, std::uint8_t*, std::uint16_t);
    int (*read_byte)(std::int32_t);
    int (*program)(std::int32_t, const std::uint8_t*, std::uint16_t);
    int (*erase_block)(std::int32_t);
    int (*erase_sector)(std::int32_t);
    std::int32_t (*block_start)(std::int32_t);
    std::int32_t (*block_size)(std::int32_t);
    std::int32_t (*sector_start)(std::int32_t);
    std::int32_t (*sector_size)(std::int32_t);
};

#define VORTANE_CHIP_DRIVER(chip)                                                                  \
    ChipDriver {                                                                                   \
        chip::chip_read, chip::chip_read_byte, chip::chip_program, chip::chip_erase_block,         \
            chip::chip_erase_sector, chip::chip_block_start, chip::chip_block_size,                \
            chip::chip_sector_start, chip::chip_sector_size                                        \
    }

constexpr ChipDriver SST49LF016C_DRIVER = VORTANE_CHIP_DRIVER(sst49lf016c);
constexpr ChipDriver SST49LF080A_DRIVER = VORTANE_CHIP_DRIVER(sst49lf080a);
constexpr ChipDriver SST49LF004B_DRIVER = VORTANE_CHIP_DRIVER(sst49lf004b);
#undef VORTANE_CHIP_DRIVER

enum class Backend { Memory, Image, Chip, None };

struct Target {
    Backend backend;
    const ChipDriver* driver;
};

// The backend of the run's FlashMode; a value outside the enumeration has none.
Target target() {
    switch (settings().flash_mode) {
    case FLASH_MODE_MEMORY: return {Backend::Memory, nullptr};
    case FLASH_MODE_IMAGE: return {Backend::Image, nullptr};
    case FLASH_MODE_SST49LF016C: return {Backend::Chip, &SST49LF016C_DRIVER};
    case FLASH_MODE_SST49LF080A: return {Backend::Chip, &SST49LF080A_DRIVER};
    case FLASH_MODE_SST49LF004B: return {Backend::Chip, &SST49LF004B_DRIVER};
    }
    return {Backend::None, nullptr};
}

}  // namespace

int flash_read(FlashOffset offset, std::uint8_t* destination, std::uint16_t count) {
    const Target t = target();
    switch (t.backend) {
    case Backend::Memory:
        phys_read_block(window_address(offset), destination, count);
        return 1;
    case Backend::Image: {
        File* image = image_at(offset);
        return image != nullptr && image->read(destination, count) == count ? 1 : 0;
    }
    case Backend::Chip: return t.driver->read(offset, destination, count);
    case Backend::None: return 0;
    }
    return 0;
}

int flash_read_byte(FlashOffset offset) {
    const Target t = target();
    switch (t.backend) {
    case Backend::Memory: return phys_read_byte(window_address(offset));
    case Backend::Image: {
        File* image = image_at(offset);
        std::uint8_t byte = 0;
        if (image == nullptr || image->read(&byte, 1) != 1) return -1;
        return byte;
    }
    case Backend::Chip: return t.driver->read_byte(offset);
    case Backend::None: return -1;
    }
    return -1;
}

int flash_write(FlashOffset offset, const std::uint8_t* source, std::uint16_t count) {
    const Target t = target();
    switch (t.backend) {
    case Backend::Memory: return 0;  // nothing can change an unidentified chip
    case Backend::Image: {
        File* image = image_at(offset);
        if (image == nullptr || image->write(source, count) != count) return 0;
        // The file buffers the write; only the flush tells whether it reached the disk.
        return image->flush() ? 1 : 0;
    }
    case Backend::Chip: return t.driver->program(offset, source, count);
    case Backend::None: return 0;
    }
    return 0;
}

int flash_erase_block(FlashOffset offset, std::int32_t length) {
    const Target t = target();
    switch (t.backend) {
    case Backend::Memory: return 0;
    case Backend::Image: return image_erase(offset, length);
    case Backend::Chip: return t.driver->erase_block(offset);  // the chip erases the whole block
    case Backend::None: return 0;
    }
    return 0;
}

int flash_erase_sector(FlashOffset offset, std::int32_t length) {
    const Target t = target();
    switch (t.backend) {
    case Backend::Memory: return 0;
    case Backend::Image: return image_erase(offset, length);
    case Backend::Chip: return t.driver->erase_sector(offset);
    case Backend::None: return 0;
    }
    return 0;
}

namespace {

// Geometry: uniform units with no range check for the image and the memory window, the
// driver's answer for a chip, "out of range" for an unknown mode.
FlashOffset unit_start(FlashOffset offset, std::uint32_t unit, std::int32_t (*ChipDriver::*chip_start)(std::int32_t)) {
    const Target t = target();
    switch (t.backend) {
    case Backend::Memory:
    case Backend::Image: return static_cast<FlashOffset>(static_cast<std::uint32_t>(offset) & ~(unit - 1));
    case Backend::Chip: return (t.driver->*chip_start)(offset);
    case Backend::None: return -1;
    }
    return -1;
}

std::int32_t unit_size(FlashOffset offset, std::uint32_t unit, std::int32_t (*ChipDriver::*chip_size)(std::int32_t)) {
    const Target t = target();
    switch (t.backend) {
    case Backend::Memory:
    case Backend::Image: return static_cast<std::int32_t>(unit);
    case Backend::Chip: return (t.driver->*chip_size)(offset);
    case Backend::None: return 0;
    }
    return 0;
}

}  // namespace

FlashOffset flash_block_start(FlashOffset offset) {
    return unit_start(offset, UNIFORM_BLOCK_SIZE, &ChipDriver::block_start);
}

std::int32_t flash_block_size(FlashOffset offset) {
    return unit_size(offset, UNIFORM_BLOCK_SIZE, &ChipDriver::block_size);
}

FlashOffset flash_sector_start(FlashOffset offset) {
    return unit_start(offset, UNIFORM_SECTOR_SIZE, &ChipDriver::sector_start);
}

std::int32_t flash_sector_size(FlashOffset offset) {
    return unit_size(offset, UNIFORM_SECTOR_SIZE, &ChipDriver::sector_size);
}

}  // namespace vortane
