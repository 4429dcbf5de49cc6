/*
 * Sends each physical address to the BIOS area, the chip or nothing. Reads try the BIOS area
 * first, then ask whether the chip answers in the boot location the MSRs hold at that moment, so
 * an MSR write takes effect on the next access. Only cycles that get as far as the chip raise the
 * counters; dropped and undecoded ones do not.
 */
#include "memory_map.h"

#include <string>

#include "base/maker_signature.h"

namespace vortane::sim {

namespace {

constexpr std::uint32_t BIOS_AREA = 0xF0000;
constexpr std::uint32_t BIOS_AREA_SIZE = 0x10000;
constexpr std::uint32_t REGISTER_WINDOW_DISTANCE = 0x400000;  // below the memory window
constexpr std::uint32_t LOCK_REGISTER_DISPLACEMENT = 2;
constexpr std::uint32_t JEDEC_MANUFACTURER_REGISTER = 0xFFBC0000;
constexpr std::uint32_t JEDEC_DEVICE_REGISTER = 0xFFBC0001;

}  // namespace

MemoryMap::MemoryMap(const MemoryMapConfig& config, ChipModel& chip, const MsrModel& msrs)
    : jedec_manufacturer_(config.jedec_manufacturer),
      jedec_device_(config.jedec_device),
      chip_(chip),
      msrs_(msrs),
      bios_area_(BIOS_AREA_SIZE, 0x00) {
    if (!config.pc_type) return;
    std::string signature(MAKER_SIGNATURE, MAKER_SIGNATURE_LENGTH);
    signature += *config.pc_type;
    for (std::size_t i = 0; i < signature.size() && config.signature_at + i < BIOS_AREA_SIZE; ++i) {
        bios_area_[config.signature_at + i] = static_cast<std::uint8_t>(signature[i]);
    }
}

// Unsigned wrap-around gives 2^32 - size: a chip of 0x200000 bytes starts at 0xFFE00000.
std::uint32_t MemoryMap::window() const { return 0u - chip_.size(); }

std::uint32_t MemoryMap::register_window() const { return window() - REGISTER_WINDOW_DISTANCE; }

std::optional<std::size_t> MemoryMap::lock_register_block(std::uint32_t address) const {
    if (!chip_.geometry().lock_registers) return std::nullopt;
    // For 0x200000 bytes the base is 0xFFA00002. With 0x10000-byte blocks, 0xFFA10002 is offset
    // 0x10000 and so block 1, while 0xFFA10003 starts no block and yields nothing.
    const std::uint32_t base = register_window() + LOCK_REGISTER_DISPLACEMENT;
    if (address < base || address - base >= chip_.size()) return std::nullopt;
    const std::uint32_t offset = address - base;
    const std::size_t block = chip_.block_index(offset);
    if (chip_.block_start(block) != offset) return std::nullopt;
    return block;
}

std::uint8_t MemoryMap::read(std::uint32_t address) {
    if (address >= BIOS_AREA && address < BIOS_AREA + BIOS_AREA_SIZE) return bios_area_[address - BIOS_AREA];
    if (!chip_.answers(msrs_.boot_location())) return UNDECODED_BYTE;
    return read_chip(address);
}

std::uint8_t MemoryMap::read_chip(std::uint32_t address) {
    if (address >= window()) {
        ++bus_reads_;
        return chip_.read(address - window());
    }
    // These two addresses fall inside the register window of a 2 MB chip, so they are matched by
    // exact address before the lock registers.
    if (address == JEDEC_MANUFACTURER_REGISTER || address == JEDEC_DEVICE_REGISTER) {
        ++bus_reads_;
        return address == JEDEC_MANUFACTURER_REGISTER ? jedec_manufacturer_ : jedec_device_;
    }
    if (const std::optional<std::size_t> block = lock_register_block(address)) {
        ++bus_reads_;
        return chip_.lock_register(*block);
    }
    const std::optional<std::uint8_t> decoded = chip_.read_outside_window(address);
    if (!decoded) return UNDECODED_BYTE;
    ++bus_reads_;
    return *decoded;
}

void MemoryMap::write(std::uint32_t address, std::uint8_t value) {
    if (!chip_.answers(msrs_.boot_location())) return;
    if (address >= window()) {
        // Returns before the count, as the cycle never reaches the bus. Lock register writes below
        // are not subject to this bit.
        if (msrs_.rom_write_protected()) return;  // the processor drops it
        ++bus_writes_;
        chip_.write(address - window(), value);
        return;
    }
    if (const std::optional<std::size_t> block = lock_register_block(address)) {
        ++bus_writes_;
        chip_.write_lock_register(*block, value);
    }
}

}  // namespace vortane::sim
