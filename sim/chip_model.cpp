/*
 * Keeps the memory array, block map, lock registers and activity record that a concrete chip model
 * works on. The concrete model must ask operation_permitted before program_byte, erase_block or
 * erase_sector, because those three change the array without looking at protection. An injected
 * failure returns false before the array or the activity record is touched. Offsets are not
 * range-checked, so callers keep them below the chip size.
 */
#include "chip_model.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace vortane::sim {

namespace {

constexpr std::uint32_t BOOT_LOCATION_LPC_ROM = 0;

std::string at_offset(const char* what, std::uint32_t offset, const char* why) {
    char text[160];
    std::snprintf(text, sizeof text, "%s at flash offset 0x%06x %s", what, offset, why);
    return text;
}

}  // namespace

ChipModel::ChipModel(ChipGeometry geometry, std::vector<std::uint8_t> contents, ChipEnvironment& environment,
                     const InjectedFailures& failures)
    : geometry_(std::move(geometry)), environment_(environment), failures_(failures), array_(std::move(contents)) {
    // The parameter has been moved from by now, so the body reads geometry_. Short contents are
    // padded as erased flash, longer ones cut.
    array_.resize(geometry_.size, 0xFF);
    std::uint32_t start = 0;
    for (const BlockGroup& group : geometry_.blocks) {
        for (std::uint32_t i = 0; i < group.count; ++i) {
            block_starts_.push_back(start);
            start += group.block_size;
        }
    }
    // Without lock registers this stays empty, so the flag must be tested before locks_ is
    // indexed.
    locks_.assign(geometry_.lock_registers ? block_starts_.size() : 0, 0);
}

bool ChipModel::answers(std::uint32_t boot_location) const {
    return !geometry_.lpc_rom_cycles_only || boot_location == BOOT_LOCATION_LPC_ROM;
}

std::optional<std::uint8_t> ChipModel::read_outside_window(std::uint32_t) { return std::nullopt; }

std::size_t ChipModel::block_index(std::uint32_t offset) const {
    // Finds the first start beyond the offset, then steps back one. With starts 0, 0x10000 and
    // 0x20000, offset 0x10000 finds the third entry and gives block 1.
    const auto after = std::upper_bound(block_starts_.begin(), block_starts_.end(), offset);
    return static_cast<std::size_t>(after - block_starts_.begin()) - 1;
}

std::uint32_t ChipModel::block_size(std::size_t index) const {
    // The last block has no successor, so it ends at the chip size.
    const std::uint32_t end = index + 1 < block_starts_.size() ? block_starts_[index + 1] : geometry_.size;
    return end - block_starts_[index];
}

void ChipModel::write_lock_register(std::size_t block, std::uint8_t value) {
    if ((locks_[block] & LOCK_DOWN) != 0) return;  // until power-off
    locks_[block] = value & LOCK_BITS;             // bits 7:3 are reserved and read 0
}

void ChipModel::note_write_command(const char* what, std::uint32_t offset) {
    // Only records the misuse; the command still goes ahead.
    if (environment_.processor_interrupts_enabled()) {
        environment_.record_fault(at_offset(what, offset, "issued with interrupts enabled"));
    }
}

bool ChipModel::operation_permitted(const char* what, std::uint32_t offset) {
    if (!environment_.write_protect_released()) {
        environment_.record_fault(at_offset(what, offset, "refused: GPIO20 write protection active"));
        return false;
    }
    if (geometry_.lock_registers && (locks_[block_index(offset)] & LOCK_WRITE) != 0) {
        environment_.record_fault(at_offset(what, offset, "refused: block write-locked"));
        return false;
    }
    return true;
}

bool ChipModel::program_byte(std::uint32_t offset, std::uint8_t value) {
    // An unset failure offset compares unequal to every number, so nothing fails by default.
    if (failures_.program_offset == offset) return false;
    // Programming 0x3C over 0xF0 leaves 0x30; only an erase brings bits back to 1.
    array_[offset] &= value;
    ++activity_.programmed_bytes;
    activity_.busy_us += geometry_.byte_program_us;
    return true;
}

bool ChipModel::erase_block(std::uint32_t offset) {
    const std::size_t index = block_index(offset);
    const std::uint32_t start = block_starts_[index];
    // Compared with the block's start, so any offset inside that block triggers the failure.
    if (failures_.erase_offset == start) return false;
    std::fill_n(array_.begin() + start, block_size(index), std::uint8_t{0xFF});
    activity_.erased_blocks.push_back(start);
    activity_.busy_us += geometry_.block_erase_us;
    return true;
}

bool ChipModel::erase_sector(std::uint32_t offset) {
    // Rounds down: with 0x1000-byte sectors, 0x12345 gives 0x12000. The sector size must not be
    // zero.
    const std::uint32_t start = offset - offset % geometry_.sector_size;
    if (failures_.erase_offset == start) return false;
    std::fill_n(array_.begin() + start, geometry_.sector_size, std::uint8_t{0xFF});
    activity_.erased_sectors.push_back(start);
    activity_.busy_us += geometry_.sector_erase_us;
    return true;
}

}  // namespace vortane::sim
