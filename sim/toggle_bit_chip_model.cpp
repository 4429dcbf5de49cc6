/*
 * Follows a flash chip's multi-cycle command sequences, one state per cycle seen, and shows a
 * running operation by a toggling bit instead of a status byte. write moves along the unlock
 * states, after_unlock chooses what the command byte starts, and start_program or start_erase does
 * the work and enters Busy. Only reads lead out of Busy: each one flips the bit and uses up a
 * count until array data returns. Software ID mode has unlock states of its own, so that a broken
 * sequence falls back to the mode it began in.
 */
#include "toggle_bit_chip_model.h"

namespace vortane::sim {

namespace {

constexpr std::uint32_t COMMAND_ADDRESS_BITS = 0x7FFF;  // A14:A0
constexpr std::uint32_t FIRST_COMMAND_ADDRESS = 0x5555;
constexpr std::uint32_t SECOND_COMMAND_ADDRESS = 0x2AAA;

constexpr std::uint8_t UNLOCK_CYCLE_1 = 0xAA;
constexpr std::uint8_t UNLOCK_CYCLE_2 = 0x55;
constexpr std::uint8_t CMD_BYTE_PROGRAM = 0xA0;
constexpr std::uint8_t CMD_ERASE_SETUP = 0x80;
constexpr std::uint8_t CMD_SECTOR_ERASE = 0x30;
constexpr std::uint8_t CMD_BLOCK_ERASE = 0x50;
constexpr std::uint8_t CMD_SOFTWARE_ID_ENTRY = 0x90;
constexpr std::uint8_t CMD_SOFTWARE_ID_EXIT = 0xF0;

// How many reads a running operation toggles.
constexpr std::uint32_t PROGRAM_BUSY_READS = 2;
constexpr std::uint32_t ERASE_BUSY_READS = 6;

constexpr std::uint8_t ID_UNUSED_LOCATION = 0xFF;

// Compares the low 15 bits only, so a sequence works in any 32 KB stretch of the chip: 0x1D555 &
// 0x7FFF = 0x5555 matches the first command address.
bool at(std::uint32_t offset, std::uint32_t command_address) {
    return (offset & COMMAND_ADDRESS_BITS) == command_address;
}

}  // namespace

// The IDs repeat every 32 KB because the higher address bits are masked off: offset 0x8001 gives
// the device ID, just like offset 1.
std::uint8_t ToggleBitChipModel::id_byte(std::uint32_t offset) const {
    switch (offset & COMMAND_ADDRESS_BITS) {
    case 0: return geometry().manufacturer_id;
    case 1: return geometry().device_id;
    default: return ID_UNUSED_LOCATION;
    }
}

std::uint8_t ToggleBitChipModel::read(std::uint32_t offset) {
    switch (state_) {
    case State::ReadArray:
    case State::Unlocked1:
    case State::Unlocked2:
    case State::ProgramData:
    case State::EraseSetup:
    case State::EraseUnlocked1:
    case State::EraseUnlocked2: return contents()[offset];
    case State::SoftwareId:
    case State::IdUnlocked1:
    case State::IdUnlocked2: return id_byte(offset);
    case State::Busy:
        // After a program the reads give 0x40, 0x00 and then the array byte. If that byte has bit
        // 6 set, the first array read still differs from the last busy one, so a poller needs one
        // more read to see the bit settle. With busy_forever_ set the count is left alone and Busy
        // never ends.
        if (busy_forever_ || busy_reads_ > 0) {
            if (!busy_forever_) --busy_reads_;
            toggle_ = !toggle_;
            return toggle_ ? TOGGLE_BIT : 0;
        }
        state_ = State::ReadArray;
        return contents()[offset];
    }
    return contents()[offset];
}

void ToggleBitChipModel::write(std::uint32_t offset, std::uint8_t value) {
    switch (state_) {
    case State::ReadArray:
        if (value == UNLOCK_CYCLE_1 && at(offset, FIRST_COMMAND_ADDRESS)) state_ = State::Unlocked1;
        return;
    case State::Unlocked1:
        // A wrong byte is not looked at again as a possible first cycle: after AA, AA, 55 the chip
        // is back in array read and the whole sequence has to start over.
        state_ = value == UNLOCK_CYCLE_2 && at(offset, SECOND_COMMAND_ADDRESS) ? State::Unlocked2 : State::ReadArray;
        return;
    case State::Unlocked2:
        if (at(offset, FIRST_COMMAND_ADDRESS)) {
            after_unlock(value, false);
        } else {
            state_ = State::ReadArray;
        }
        return;
    case State::ProgramData: start_program(offset, value); return;
    case State::EraseSetup:
        state_ = value == UNLOCK_CYCLE_1 && at(offset, FIRST_COMMAND_ADDRESS) ? State::EraseUnlocked1 : State::ReadArray;
        return;
    case State::EraseUnlocked1:
        state_ = value == UNLOCK_CYCLE_2 && at(offset, SECOND_COMMAND_ADDRESS) ? State::EraseUnlocked2
                                                                              : State::ReadArray;
        return;
    case State::EraseUnlocked2:
        // The offset is not checked against a command address here, because this cycle carries the
        // address of the sector or block to erase.
        if (value == CMD_SECTOR_ERASE || value == CMD_BLOCK_ERASE) {
            start_erase(value, offset);
        } else {
            state_ = State::ReadArray;
        }
        return;
    case State::SoftwareId:
        if (value == UNLOCK_CYCLE_1 && at(offset, FIRST_COMMAND_ADDRESS)) {
            state_ = State::IdUnlocked1;
        } else if (value == CMD_SOFTWARE_ID_EXIT) {
            state_ = State::ReadArray;
        }
        return;
    case State::IdUnlocked1:
        state_ = value == UNLOCK_CYCLE_2 && at(offset, SECOND_COMMAND_ADDRESS) ? State::IdUnlocked2
                                                                              : State::SoftwareId;
        return;
    case State::IdUnlocked2:
        if (at(offset, FIRST_COMMAND_ADDRESS)) {
            after_unlock(value, true);
        } else {
            state_ = State::SoftwareId;
        }
        return;
    case State::Busy: return;  // the chip takes no command while it works
    }
}

// Runs the command byte of a finished unlock sequence. Program and erase setup are dropped in ID
// mode, so the caller has to leave that mode before changing the array; entry and exit work from
// both modes.
void ToggleBitChipModel::after_unlock(std::uint8_t code, bool in_id_mode) {
    const State back = in_id_mode ? State::SoftwareId : State::ReadArray;
    switch (code) {
    case CMD_BYTE_PROGRAM: state_ = in_id_mode ? back : State::ProgramData; return;
    case CMD_ERASE_SETUP: state_ = in_id_mode ? back : State::EraseSetup; return;
    case CMD_SOFTWARE_ID_ENTRY: state_ = State::SoftwareId; return;
    case CMD_SOFTWARE_ID_EXIT: state_ = State::ReadArray; return;
    default: state_ = back; return;
    }
}

void ToggleBitChipModel::start_program(std::uint32_t offset, std::uint8_t value) {
    note_write_command("byte program", offset);
    // Set before the permission check, so that a refused program leaves the chip in array read
    // with no busy phase; the caller sees no toggling and has to compare the data to notice.
    state_ = State::ReadArray;
    if (!operation_permitted("byte program", offset)) return;
    // A failed program is shown only by endless toggling. Since write ignores everything in Busy,
    // no command brings the chip back.
    busy_forever_ = !program_byte(offset, value);
    busy_reads_ = PROGRAM_BUSY_READS;
    state_ = State::Busy;
}

void ToggleBitChipModel::start_erase(std::uint8_t code, std::uint32_t offset) {
    const bool block = code == CMD_BLOCK_ERASE;
    const char* what = block ? "block erase" : "sector erase";
    note_write_command(what, offset);
    state_ = State::ReadArray;
    if (!operation_permitted(what, offset)) return;
    // Like a program, a failed erase toggles forever; a good one toggles for six reads, and the
    // seventh returns array data.
    busy_forever_ = !(block ? erase_block(offset) : erase_sector(offset));
    busy_reads_ = ERASE_BUSY_READS;
    state_ = State::Busy;
}

}  // namespace vortane::sim
