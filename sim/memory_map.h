#pragma once
// The panel's physical memory map, as the program reaches it:
// - the system BIOS area 0xF0000-0xFFFFF: 0x00, with the maker's signature and the PC type
//   letter laid in at the configured place (what does not fit into the area is cut off);
// - the chip's memory window at 2^32 - size, and its register window 4 MB below it (the lock
//   register of the block at offset o at + o + 2);
// - the JEDEC ID registers at 0xFFBC0000 (manufacturer) and 0xFFBC0001 (device).
// A chip that does not answer in the present boot location takes no part in any cycle. A
// window write is dropped by the processor while the ROM region is write-protected (MSR
// 0x1808). Other addresses read 0xFF and ignore writes.
// Every cycle that reaches the chip (its windows, the JEDEC registers, what it decodes
// besides) is counted, a read or a write: the work on the LPC bus, which is what a run on the
// panel costs besides the chip's own busy time.
// Not modelled: RAM, shadowing, the video BIOS, other devices' memory.

#include <cstdint>
#include <optional>
#include <vector>

#include "chip_model.h"
#include "msr_model.h"

namespace vortane::sim {

struct MemoryMapConfig {
    std::optional<char> pc_type;  // none: no maker's signature in the BIOS area
    std::uint32_t signature_at;   // offset in the BIOS area
    std::uint8_t jedec_manufacturer;
    std::uint8_t jedec_device;
};

class MemoryMap {
public:
    static constexpr std::uint8_t UNDECODED_BYTE = 0xFF;

    MemoryMap(const MemoryMapConfig& config, ChipModel& chip, const MsrModel& msrs);

    std::uint8_t read(std::uint32_t address);
    void write(std::uint32_t address, std::uint8_t value);

    std::uint64_t bus_reads() const { return bus_reads_; }
    std::uint64_t bus_writes() const { return bus_writes_; }

private:
    std::uint8_t read_chip(std::uint32_t address);
    std::uint32_t window() const;
    std::uint32_t register_window() const;
    // The block whose lock register lies at the address, if any.
    std::optional<std::size_t> lock_register_block(std::uint32_t address) const;

    const std::uint8_t jedec_manufacturer_;
    const std::uint8_t jedec_device_;
    ChipModel& chip_;
    const MsrModel& msrs_;
    std::vector<std::uint8_t> bios_area_;
    std::uint64_t bus_reads_ = 0;
    std::uint64_t bus_writes_ = 0;
};

}  // namespace vortane::sim
