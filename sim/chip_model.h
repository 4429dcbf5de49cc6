#pragma once
// The emulated flash chips of the simulated panel: what every chip model shares.
//
// A chip model sees the bus cycles that reach its memory window as (offset, value) pairs;
// the panel (sim_platform.h) decodes the addresses, drops window writes while the ROM region
// is write-protected, and serves the JEDEC ID registers. The model keeps its configuration
// (geometry, IDs: a ChipGeometry made from the program's chip record, sim_chips.h) apart from
// its run-time state (the array,
// the lock registers, the command state of the concrete model), and records what it did, so
// the run's report can list it.
//
// Protection, common to all chips: a program or erase is refused while GPIO20 is not both
// output-enabled and high, and in a block whose lock register has the write-lock bit set.
// A lock register with the lock-down bit set ignores writes until power-off; the read-lock
// bit is kept but not enforced.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vortane::sim {

// What the panel tells a chip about its surroundings, and where misuse goes.
class ChipEnvironment {
public:
    virtual ~ChipEnvironment() = default;
    // GPIO20, the flash's write-protect line: true when output-enabled and driven high.
    virtual bool write_protect_released() = 0;
    virtual bool processor_interrupts_enabled() = 0;
    virtual void record_fault(const std::string& text) = 0;
};

// Operations made to fail for a test or a rehearsal.
struct InjectedFailures {
    std::optional<std::uint32_t> program_offset;  // programming this byte fails
    std::optional<std::uint32_t> erase_offset;    // erasing the block or sector that starts here fails
};

// Blocks of one size, in rising order from offset 0.
struct BlockGroup {
    std::uint32_t block_size;
    std::uint32_t count;
};

struct ChipGeometry {
    std::string name;  // as the simulator's --chip option spells it
    std::uint32_t size;
    std::uint8_t manufacturer_id;
    std::uint8_t device_id;
    std::vector<BlockGroup> blocks;
    std::uint32_t sector_size;
    bool lock_registers;
    // Typical durations from the data sheet, in microseconds: what the chip's busy time adds
    // up to (the simulator never waits them out).
    std::uint32_t byte_program_us;
    std::uint32_t sector_erase_us;
    std::uint32_t block_erase_us;
    // Takes part in bus cycles only while the primary boot location is LPC ROM.
    bool lpc_rom_cycles_only = false;
    // Where the ID mode answers outside the memory window too (manufacturer ID, then device ID).
    std::optional<std::uint32_t> id_alias;
};

// What the chip did in a run.
struct ChipActivity {
    std::uint64_t programmed_bytes = 0;
    std::vector<std::uint32_t> erased_blocks;   // starts, in order
    std::vector<std::uint32_t> erased_sectors;  // starts, in order
    // The typical time the chip spent busy on the programs and erases it carried out (a
    // refused or failed operation changes nothing and is not counted).
    std::uint64_t busy_us = 0;
};

// Lock register bits.
inline constexpr std::uint8_t LOCK_WRITE = 0x01;
inline constexpr std::uint8_t LOCK_DOWN = 0x02;
inline constexpr std::uint8_t LOCK_READ = 0x04;
inline constexpr std::uint8_t LOCK_BITS = LOCK_WRITE | LOCK_DOWN | LOCK_READ;

class ChipModel {
public:
    // contents: the array at power-on, exactly geometry.size bytes.
    ChipModel(ChipGeometry geometry, std::vector<std::uint8_t> contents, ChipEnvironment& environment,
              const InjectedFailures& failures);
    virtual ~ChipModel() = default;
    ChipModel(const ChipModel&) = delete;
    ChipModel& operator=(const ChipModel&) = delete;

    // Bus cycles in the memory window (offset below size()).
    virtual std::uint8_t read(std::uint32_t offset) = 0;
    virtual void write(std::uint32_t offset, std::uint8_t value) = 0;
    // Whether the chip takes part in bus cycles at all with this primary boot location
    // (bits 3:2 of the ball options).
    virtual bool answers(std::uint32_t boot_location) const;
    // Reads outside the memory window that the chip decodes besides its lock registers.
    virtual std::optional<std::uint8_t> read_outside_window(std::uint32_t address);

    const ChipGeometry& geometry() const { return geometry_; }
    std::uint32_t size() const { return geometry_.size; }
    const std::vector<std::uint8_t>& contents() const { return array_; }
    const ChipActivity& activity() const { return activity_; }

    // Erase blocks: index of the block that holds an offset inside the chip; its start.
    std::size_t block_count() const { return block_starts_.size(); }
    std::size_t block_index(std::uint32_t offset) const;
    std::uint32_t block_start(std::size_t index) const { return block_starts_[index]; }
    std::uint32_t block_size(std::size_t index) const;

    // Block-locking registers (only when geometry().lock_registers).
    std::uint8_t lock_register(std::size_t block) const { return locks_[block]; }
    void write_lock_register(std::size_t block, std::uint8_t value);
    void set_power_on_lock(std::size_t block, std::uint8_t value) { locks_[block] = value; }

protected:
    ChipEnvironment& environment() { return environment_; }
    // A program or erase command arrived; recorded as misuse when interrupts are enabled.
    void note_write_command(const char* what, std::uint32_t offset);
    // Start of a program or erase: true when the chip may change the array there. A refused
    // operation is recorded as misuse (the program lifts every protection first).
    bool operation_permitted(const char* what, std::uint32_t offset);
    // The effects of a permitted operation; false when it was made to fail. Programming can
    // only clear bits.
    bool program_byte(std::uint32_t offset, std::uint8_t value);
    bool erase_block(std::uint32_t offset);   // the block that holds the offset
    bool erase_sector(std::uint32_t offset);  // the sector that holds the offset

private:
    ChipGeometry geometry_;
    ChipEnvironment& environment_;
    InjectedFailures failures_;
    std::vector<std::uint8_t> array_;
    std::vector<std::uint32_t> block_starts_;
    std::vector<std::uint8_t> locks_;
    ChipActivity activity_;
};

}  // namespace vortane::sim
