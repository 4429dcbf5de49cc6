#pragma once
// What holds the flash contents of a run: an image file, the memory window of a chip that was
// not identified (read-only), or an identified chip. The run chooses one when it knows its
// mode and hands it to every action and content check; they reach the flash only through it.
// It prints nothing; errno tells a caller why an operation failed.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "flash/chip.h"
#include "flash/hardware_access.h"
#include "base/flash_offset.h"

namespace vortane {

class File;
class Platform;

class FlashBackend {
public:
    FlashBackend(std::string device_word, std::int32_t size) : device_word_(std::move(device_word)), size_(size) {}
    virtual ~FlashBackend() = default;
    FlashBackend(const FlashBackend&) = delete;
    FlashBackend& operator=(const FlashBackend&) = delete;

    // The word the messages name the flash by: "Flash", or the image file's name.
    [[nodiscard]] const std::string& device_word() const { return device_word_; }
    [[nodiscard]] std::int32_t size() const { return size_; }
    // The identified chip, or nullptr.
    [[nodiscard]] virtual const Chip* chip() const { return nullptr; }

    // True when a read of many bytes costs about what a read of one does (an image file), so a
    // scan may read ahead of where it stops; the bus of a chip reads byte by byte.
    [[nodiscard]] virtual bool reads_in_bulk() const { return false; }
    [[nodiscard]] virtual bool read(FlashOffset offset, std::uint8_t* destination, std::uint16_t count) = 0;
    [[nodiscard]] virtual int read_byte(FlashOffset offset) = 0;  // 0..255, -1 when it cannot be read
    [[nodiscard]] virtual bool write(FlashOffset offset, const std::uint8_t* source, std::uint16_t count) = 0;
    // A chip erases the whole unit that holds the offset; an image file the length given.
    [[nodiscard]] virtual bool erase_block(FlashOffset offset, std::int32_t length) = 0;
    [[nodiscard]] virtual bool erase_sector(FlashOffset offset, std::int32_t length) = 0;
    [[nodiscard]] virtual FlashOffset block_start(FlashOffset offset) = 0;    // -1 out of range
    [[nodiscard]] virtual std::int32_t block_size(FlashOffset offset) = 0;    // 0 out of range
    [[nodiscard]] virtual FlashOffset sector_start(FlashOffset offset) = 0;   // -1 out of range
    [[nodiscard]] virtual std::int32_t sector_size(FlashOffset offset) = 0;   // 0 out of range

    // The platform's write protection (ROM region property, GPIO20); nothing for an image.
    // A failed MSR access stops the step where it failed (errno tells why).
    [[nodiscard]] virtual MsrOutcome lift_write_protection() { return {}; }
    [[nodiscard]] virtual MsrOutcome restore_write_protection() { return {}; }
    // The block-locking register of a block (chips whose locks are not LockKind::None).
    [[nodiscard]] virtual std::uint8_t read_lock_register(FlashOffset block_offset);
    virtual void write_lock_register(FlashOffset block_offset, std::uint8_t value);

private:
    std::string device_word_;
    std::int32_t size_;
};

// The open image file; its geometry is uniform, with no range check.
[[nodiscard]] std::unique_ptr<FlashBackend> make_image_backend(File& image, const std::string& name,
                                                               std::int32_t size);
// The memory window of a chip that was not identified: read-only, uniform geometry.
[[nodiscard]] std::unique_ptr<FlashBackend> make_window_backend(Platform& hw, std::int32_t size);
// An identified chip through its record and protocol.
[[nodiscard]] std::unique_ptr<FlashBackend> make_chip_backend(Platform& hw, const Chip& chip);

}  // namespace vortane
