// The flash scenario: QEMU's CFI flash (cfi.pflash01, Intel's command set, the ID set to the
// SST49LF016C's) mapped at 0xFFE00000 to the top, driven through the real kernel's /dev/mem
// by the program's own status-register protocol: read-ID, block erase, byte program, the
// status polls after each. The host compares the flash's backing file afterwards.
//
// Where QEMU's model is not the SST49LF016C: its blocks are a uniform 4 KB (the chip's are
// 64 KB, smaller at the top), so a block erase clears 4 KB; it erases the block named by the
// erase command's own cycle, where the chip erases the one named by the confirm cycle (the
// program sends the command to the window's base and the confirm to the block, so only the
// block at offset 0 is erased alike on both); it has no sector-erase command and no
// block-locking registers; its ID mode answers at the flash's own addresses only (the chip's
// ID mode is read at 0xFFC00000, below the window).

#include <cstdio>

#include "flash/chip.h"
#include "flash/status_register_protocol.h"
#include "platform/host_platform.h"
#include "probe.h"

namespace vortane::vmcheck {

namespace {

constexpr FlashOffset ERASED{0x000000};      // a 64 KB pattern in the image the host made
constexpr FlashOffset PROGRAMMED{0x010000};  // erased in that image
constexpr std::int32_t QEMU_BLOCK = 0x1000;
constexpr std::uint16_t MAX_PROGRAM = 0x8000;

// The program's hardware as the chip drivers use it, on the device layer's memory windows.
class WindowPlatform : public HostPlatform {
public:
    explicit WindowPlatform(FileDevices& devices) : devices_(devices) {}
    bool protected_mode() override { return false; }
    std::uint8_t phys_read8(PhysAddress address) override { return devices_.read_memory(address); }
    void phys_write8(PhysAddress address, std::uint8_t value) override { devices_.write_memory(address, value); }
    void disable_interrupts() override {
        HostPlatform::disable_interrupts();
        devices_.hold_processor(true);
    }
    void enable_interrupts() override {
        devices_.hold_processor(false);
        HostPlatform::enable_interrupts();
    }

private:
    FileDevices& devices_;
};

std::uint8_t flash_byte(Platform& hw, FlashOffset offset) {
    return hw.phys_read8(PhysAddress{static_cast<std::uint32_t>(raw(offset)) - static_cast<std::uint32_t>(SST49LF016C.size)});
}

bool program_all(Platform& hw, FlashOffset at, const std::vector<std::uint8_t>& data) {
    for (std::size_t done = 0; done < data.size(); done += MAX_PROGRAM) {
        const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(MAX_PROGRAM, data.size() - done));
        if (!status_register::program(hw, SST49LF016C, at + static_cast<std::int32_t>(done), data.data() + done, count)) {
            return false;
        }
    }
    return true;
}

std::size_t equal_bytes(Platform& hw, FlashOffset at, const std::vector<std::uint8_t>& data) {
    std::size_t equal = 0;
    for (std::size_t i = 0; i < data.size(); ++i) equal += flash_byte(hw, at + static_cast<std::int32_t>(i)) == data[i];
    return equal;
}

}  // namespace

int flash_scenario(const std::string& data_directory) {
    Devices devices;
    if (!report("flash", "open", devices.open({}), devices.files->problem())) return 1;
    WindowPlatform hw(*devices.files);
    const std::vector<std::uint8_t> data = read_whole(data_directory + "/program.bin");
    const std::vector<std::uint8_t> after_erase = read_whole(data_directory + "/after-erase.bin");
    const std::vector<std::uint8_t> pattern = read_whole(data_directory + "/pattern.bin");
    int failed = 0;

    // Read-ID at QEMU's address; at the chip's own ID address nothing answers.
    Chip qemu_flash = SST49LF016C;
    qemu_flash.id_address = SST49LF016C.window;
    failed += !report("flash", "read-id", status_register::detect(hw, qemu_flash), "0xbf 0x5c at the window's base");
    failed += !report("flash", "no-id-at-0xffc00000", !status_register::detect(hw, SST49LF016C),
                      "QEMU decodes nothing below its window");

    // A block erase clears one of QEMU's 4 KB blocks; the rest of the chip's 64 KB block stays.
    const bool erased = status_register::erase_block(hw, SST49LF016C, ERASED);
    std::size_t cleared = 0;
    for (std::int32_t i = 0; i < QEMU_BLOCK; ++i) cleared += flash_byte(hw, ERASED + i) == 0xFF;
    const std::vector<std::uint8_t> rest(pattern.begin() + QEMU_BLOCK, pattern.end());
    const std::size_t kept = equal_bytes(hw, ERASED + QEMU_BLOCK, rest);
    failed += !report("flash", "block-erase", erased && cleared == QEMU_BLOCK && kept == rest.size(),
                      std::to_string(cleared) + " bytes erased, " + std::to_string(kept) + " of " +
                          std::to_string(rest.size()) + " after them kept (QEMU's blocks are 4 KB)");

    // Byte programs, each with its status poll, into erased flash.
    const bool programmed = program_all(hw, PROGRAMMED, data) && program_all(hw, ERASED, after_erase);
    const std::size_t equal = equal_bytes(hw, PROGRAMMED, data) + equal_bytes(hw, ERASED, after_erase);
    failed += !report("flash", "program", programmed && equal == data.size() + after_erase.size(),
                      std::to_string(equal) + " of " + std::to_string(data.size() + after_erase.size()) +
                          " bytes read back");

    // The block-locking register of the block: QEMU has none there.
    const std::uint8_t lock = hw.phys_read8(SST49LF016C.register_window + static_cast<std::uint32_t>(raw(ERASED)) +
                                            LOCK_REGISTER_DISPLACEMENT);
    char detail[64];
    std::snprintf(detail, sizeof detail, "the lock register's address reads 0x%02x", static_cast<unsigned>(lock));
    report("flash", "no-lock-registers", true, detail);
    return failed == 0 ? 0 : 1;
}

}  // namespace vortane::vmcheck
