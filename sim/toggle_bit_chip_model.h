#pragma once
// Model of a chip with the toggle-bit command set (the SST49LF004B's and SST49LF080A's), its
// geometry and IDs from the chip record (sim_chips.h). An LPC-only part (the SST49LF080A) takes
// no part in any bus cycle while the primary boot location is not LPC ROM: its window and the
// JEDEC ID registers read 0xFF and writes go nowhere. Block-locking registers are there when
// the record uses them (the SST49LF004B's, one per block in the register window).
//
// Supported, as in the data sheets (command addresses decode A14:A0 only; the address bits
// above are don't-care in command cycles):
//   AA@5555 55@2AAA A0@5555, then the data byte at its address: byte program;
//   AA@5555 55@2AAA 80@5555 AA@5555 55@2AAA, then 30 (sector erase) or 50 (block erase) at
//   an address in the sector or block;
//   AA@5555 55@2AAA 90@5555: software ID entry (manufacturer ID at offset 0, device ID at 1);
//   AA@5555 55@2AAA F0@5555, or F0 alone: software ID exit.
// While a program or erase runs, every read returns bit 6 toggling (other bits 0); when it
// ends the chip is back in array read. A refused program or erase (write protection, block
// lock) is ignored: the chip does not go busy and the array keeps its data. A failed one
// (made to fail for a test) never stops toggling.
// A wrong cycle in a sequence is ignored and returns the chip to array read (or to software
// ID mode, from where the sequence began there).
// Not emulated: data# polling on bit 7, the erase toggle on bit 2, chip erase (parallel
// programming mode only), the TBL# and WP# pins, real-time durations (the typical times are
// only added up, in the chip's activity).

#include <utility>

#include "chip_model.h"

namespace vortane::sim {

class ToggleBitChipModel : public ChipModel {
public:
    ToggleBitChipModel(ChipGeometry geometry, std::vector<std::uint8_t> contents, ChipEnvironment& environment,
                       const InjectedFailures& failures)
        : ChipModel(std::move(geometry), std::move(contents), environment, failures) {}

    std::uint8_t read(std::uint32_t offset) override;
    void write(std::uint32_t offset, std::uint8_t value) override;

    static constexpr std::uint8_t TOGGLE_BIT = 0x40;

private:
    enum class State {
        ReadArray,
        Unlocked1,         // AA@5555 seen
        Unlocked2,         // AA 55 seen: the command byte comes next
        ProgramData,       // byte program: the data byte comes next
        EraseSetup,        // AA 55 80 seen
        EraseUnlocked1,    // ... AA seen
        EraseUnlocked2,    // ... AA 55 seen: 30 or 50 comes next
        SoftwareId,
        IdUnlocked1,       // in software ID mode, AA@5555 seen
        IdUnlocked2,       // in software ID mode, AA 55 seen
        Busy,
    };

    void after_unlock(std::uint8_t code, bool in_id_mode);
    void start_program(std::uint32_t offset, std::uint8_t value);
    void start_erase(std::uint8_t code, std::uint32_t offset);
    std::uint8_t id_byte(std::uint32_t offset) const;

    State state_ = State::ReadArray;
    bool toggle_ = false;
    bool busy_forever_ = false;
    std::uint32_t busy_reads_ = 0;
};

}  // namespace vortane::sim
