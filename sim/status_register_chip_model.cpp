/*
 * Turns the bus cycles of a status-register flash into operations on its contents. By state_,
 * write takes a byte as a command, as program data or as an erase confirm; start_program and
 * start_erase do the work at once, and go_busy then hides the outcome. A read can change the chip
 * as well: polling uses up the busy reads and at last publishes the pending bits in status_. Error
 * bits pile up there until a clear command, so a caller that wants the result of one operation
 * clears them first.
 */
#include "status_register_chip_model.h"

namespace vortane::sim {

namespace {

constexpr std::uint8_t CMD_READ_ARRAY = 0xFF;
constexpr std::uint8_t CMD_READ_ID = 0x90;
constexpr std::uint8_t CMD_READ_STATUS = 0x70;
constexpr std::uint8_t CMD_CLEAR_STATUS = 0x50;
constexpr std::uint8_t CMD_BYTE_PROGRAM = 0x40;
constexpr std::uint8_t CMD_BYTE_PROGRAM_ALTERNATE = 0x10;
constexpr std::uint8_t CMD_BLOCK_ERASE = 0x20;
constexpr std::uint8_t CMD_SECTOR_ERASE = 0x30;
constexpr std::uint8_t CMD_CONFIRM = 0xD0;

// How many status reads a running operation shows busy.
constexpr std::uint32_t PROGRAM_BUSY_READS = 1;
constexpr std::uint32_t ERASE_BUSY_READS = 3;

constexpr std::uint8_t ID_UNUSED_LOCATION = 0xFF;

}  // namespace

std::uint8_t StatusRegisterChipModel::id_byte(std::uint32_t offset) const {
    if (offset == 0) return geometry().manufacturer_id;
    if (offset == 1) return geometry().device_id;
    return ID_UNUSED_LOCATION;
}

std::uint8_t StatusRegisterChipModel::read(std::uint32_t offset) {
    switch (state_) {
    case State::ReadArray:
    case State::ProgramSetup:
    case State::BlockEraseSetup:
    case State::SectorEraseSetup: return contents()[offset];
    case State::ReadId: return id_byte(offset);
    case State::ReadStatus: return status_;
    case State::Busy:
        if (busy_reads_ > 0) {
            // A read at any offset counts as a poll, so reads made for another reason shorten the
            // busy phase too.
            --busy_reads_;
            return status_;
        }
        // For a refused erase, status_ went from 0x80 to 0x00; three reads return 0x00, and the
        // fourth gives 0x00 | 0x80 | 0x22 = 0xA2.
        status_ = static_cast<std::uint8_t>(status_ | STATUS_READY | pending_error_);
        pending_error_ = 0;
        // The chip does not fall back to array data by itself: until a read-array command comes,
        // reads keep returning the status.
        state_ = State::ReadStatus;
        return status_;
    }
    return status_;
}

std::optional<std::uint8_t> StatusRegisterChipModel::read_outside_window(std::uint32_t address) {
    // A chip record without id_alias leaves the IDs readable inside the window only.
    if (state_ != State::ReadId || !geometry().id_alias) return std::nullopt;
    const std::uint32_t alias = *geometry().id_alias;
    if (address == alias || address == alias + 1) return id_byte(address - alias);
    return std::nullopt;
}

void StatusRegisterChipModel::write(std::uint32_t offset, std::uint8_t value) {
    switch (state_) {
    case State::ReadArray:
    case State::ReadId:
    case State::ReadStatus: command(value); return;
    case State::ProgramSetup: start_program(offset, value); return;
    case State::BlockEraseSetup:
    case State::SectorEraseSetup:
        if (value == CMD_CONFIRM) {
            // The block or sector choice lives only in state_, so it is passed on here before
            // go_busy overwrites state_.
            start_erase(state_ == State::BlockEraseSetup, offset);
        } else {
            state_ = State::ReadArray;
        }
        return;
    case State::Busy: return;  // the chip takes no command while it works
    }
}

void StatusRegisterChipModel::command(std::uint8_t code) {
    switch (code) {
    case CMD_READ_ARRAY: state_ = State::ReadArray; return;
    case CMD_READ_ID: state_ = State::ReadId; return;
    case CMD_READ_STATUS: state_ = State::ReadStatus; return;
    case CMD_CLEAR_STATUS:
        status_ = STATUS_READY;  // the read mode stays as it was
        return;
    case CMD_BYTE_PROGRAM:
    case CMD_BYTE_PROGRAM_ALTERNATE:
        state_ = State::ProgramSetup;
        return;
    case CMD_BLOCK_ERASE:
        state_ = State::BlockEraseSetup;
        return;
    case CMD_SECTOR_ERASE:
        state_ = State::SectorEraseSetup;
        return;
    // An unknown byte also ends read-ID or read-status mode, so a stray write changes what the
    // next read returns.
    default: state_ = State::ReadArray; return;
    }
}

// Expects the operation to have been tried already: error_bits is its final outcome, 0 for
// success, shown only after the given number of busy reads.
void StatusRegisterChipModel::go_busy(std::uint32_t reads, std::uint8_t error_bits) {
    status_ = static_cast<std::uint8_t>(status_ & ~STATUS_READY);
    pending_error_ = error_bits;
    busy_reads_ = reads;
    state_ = State::Busy;
}

void StatusRegisterChipModel::start_program(std::uint32_t offset, std::uint8_t value) {
    note_write_command("byte program", offset);
    const bool done = operation_permitted("byte program", offset) && program_byte(offset, value);
    go_busy(PROGRAM_BUSY_READS, done ? 0 : STATUS_PROGRAM_ERROR | STATUS_REFUSED);
}

void StatusRegisterChipModel::start_erase(bool block, std::uint32_t offset) {
    const char* what = block ? "block erase" : "sector erase";
    // Noted before the permission check, so refused attempts are noted too.
    note_write_command(what, offset);
    const bool done = operation_permitted(what, offset) && (block ? erase_block(offset) : erase_sector(offset));
    go_busy(ERASE_BUSY_READS, done ? 0 : STATUS_ERASE_ERROR | STATUS_REFUSED);
}

}  // namespace vortane::sim
