#pragma once
// Model of a chip with the status-register command set (the SST49LF016C's), its geometry and
// IDs from the chip record (sim_chips.h).
//
// Supported, as in the data sheet (commands are single bytes; the address of a command cycle
// is don't-care inside the memory window):
//   0xFF read array; 0x90 read ID (manufacturer ID at offset 0, device ID at offset 1, and at
//   the record's ID address when that lies outside the window); 0x70 read status; 0x50 clear status;
//   0x40 or 0x10 byte program, then the data byte at its address;
//   0x20 block erase or 0x30 sector erase, then 0xD0 (confirm) at an address in the block or
//   sector. A program or erase leaves the chip in read-status mode: busy (status bit 7
//   clear) for a few reads, then ready, with bit 1 and bit 4 (program) or bit 5 (erase) set
//   when the operation was refused or failed; clear status clears them.
// Any other byte, or a wrong second cycle, is ignored and returns the chip to array read.
// Not emulated: program/erase suspend and resume, the parallel programming mode, chip erase,
// the TBL# and WP# pins, real-time durations (busy lasts a fixed number of reads; the typical
// times are only added up, in the chip's activity).

#include <utility>

#include "chip_model.h"

namespace vortane::sim {

class StatusRegisterChipModel : public ChipModel {
public:
    StatusRegisterChipModel(ChipGeometry geometry, std::vector<std::uint8_t> contents, ChipEnvironment& environment,
                            const InjectedFailures& failures)
        : ChipModel(std::move(geometry), std::move(contents), environment, failures) {}

    std::uint8_t read(std::uint32_t offset) override;
    void write(std::uint32_t offset, std::uint8_t value) override;
    std::optional<std::uint8_t> read_outside_window(std::uint32_t address) override;

    // Status register bits.
    static constexpr std::uint8_t STATUS_READY = 0x80;
    static constexpr std::uint8_t STATUS_ERASE_ERROR = 0x20;
    static constexpr std::uint8_t STATUS_PROGRAM_ERROR = 0x10;
    static constexpr std::uint8_t STATUS_REFUSED = 0x02;

private:
    enum class State {
        ReadArray,
        ReadId,
        ReadStatus,
        ProgramSetup,      // waiting for the data byte
        BlockEraseSetup,   // waiting for the confirm
        SectorEraseSetup,  // waiting for the confirm
        Busy,              // a program or erase is running; reads show the status, not ready
    };

    void command(std::uint8_t code);
    void start_program(std::uint32_t offset, std::uint8_t value);
    void start_erase(bool block, std::uint32_t offset);
    void go_busy(std::uint32_t reads, std::uint8_t error_bits);
    std::uint8_t id_byte(std::uint32_t offset) const;

    State state_ = State::ReadArray;
    std::uint8_t status_ = STATUS_READY;
    std::uint8_t pending_error_ = 0;  // status bits that show once the running operation ends
    std::uint32_t busy_reads_ = 0;
};

}  // namespace vortane::sim
