/*
 * Simulates a flash chip that is driven by single-byte commands and polled through a status byte.
 * What a write means depends on state_: a command in the read modes, the second cycle in the setup
 * modes, nothing while busy. A program or erase is carried out at its second cycle, and go_busy
 * then holds its outcome back. Status reads, not time, move the chip on from there, so a caller
 * has to poll until ready before it sends the next command.
 */
#include "sst49lf016c_model.h"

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

// Read-ID answers here as well as at offsets 0 and 1 of the memory window.
constexpr std::uint32_t ID_ALIAS_ADDRESS = 0xFFC00000;

// How many status reads a running operation shows busy.
constexpr std::uint32_t PROGRAM_BUSY_READS = 1;
constexpr std::uint32_t ERASE_BUSY_READS = 3;

constexpr std::uint8_t ID_UNUSED_LOCATION = 0xFF;

}  // namespace

// The block runs add up to the chip size: 31 x 64 KB + 32 KB + 2 x 8 KB + 16 KB = 2 MB. A change
// to one run has to be balanced in another.
const ChipGeometry Sst49lf016cModel::GEOMETRY = {
    .name = "sst49lf016c",
    .size = 0x200000,
    .manufacturer_id = 0xBF,
    .device_id = 0x5C,
    .blocks = {{0x10000, 31}, {0x8000, 1}, {0x2000, 2}, {0x4000, 1}},
    .sector_size = 0x1000,
    .lock_registers = true,
    .byte_program_us = 7,  // typical byte-program time, from the data sheet
    .erase_us = 18000,     // typical sector and block erase time, from the data sheet
};

// Takes a distance from the start of the ID area, so that reads in the window and at the alias
// address share it.
std::uint8_t Sst49lf016cModel::id_byte(std::uint32_t offset) const {
    if (offset == 0) return geometry().manufacturer_id;
    if (offset == 1) return geometry().device_id;
    return ID_UNUSED_LOCATION;
}

std::uint8_t Sst49lf016cModel::read(std::uint32_t offset) {
    switch (state_) {
    case State::ReadArray:
    case State::ProgramSetup:
    case State::BlockEraseSetup:
    // A setup command has started nothing yet, so reads still give array data until the second
    // cycle arrives.
    case State::SectorEraseSetup: return contents()[offset];
    case State::ReadId: return id_byte(offset);
    case State::ReadStatus: return status_;
    case State::Busy:
        // Each poll uses up one busy read: after an erase, reads 1 to 3 show not ready and read 4
        // goes on to the result below.
        if (busy_reads_ > 0) {
            --busy_reads_;
            return status_;
        }
        // ORed in, not assigned: error bits of an earlier operation stay visible after a later
        // success, until the clear command resets status_.
        status_ = static_cast<std::uint8_t>(status_ | STATUS_READY | pending_error_);
        pending_error_ = 0;
        state_ = State::ReadStatus;
        return status_;
    }
    return status_;
}

// Answers only in read-ID mode; an empty result means the chip has nothing to say at this address.
std::optional<std::uint8_t> Sst49lf016cModel::read_outside_window(std::uint32_t address) {
    if (state_ != State::ReadId) return std::nullopt;
    if (address == ID_ALIAS_ADDRESS || address == ID_ALIAS_ADDRESS + 1) return id_byte(address - ID_ALIAS_ADDRESS);
    return std::nullopt;
}

void Sst49lf016cModel::write(std::uint32_t offset, std::uint8_t value) {
    switch (state_) {
    case State::ReadArray:
    case State::ReadId:
    case State::ReadStatus: command(value); return;
    case State::ProgramSetup: start_program(offset, value); return;
    case State::BlockEraseSetup:
    case State::SectorEraseSetup:
        if (value == CMD_CONFIRM) {
            start_erase(state_ == State::BlockEraseSetup, offset);
        } else {
            // The wrong byte is used up, not run as a command: 0x20 followed by 0x70 ends in array
            // read, not in read-status mode.
            state_ = State::ReadArray;
        }
        return;
    case State::Busy: return;  // the chip takes no command while it works
    }
}

void Sst49lf016cModel::command(std::uint8_t code) {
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
    default: state_ = State::ReadArray; return;
    }
}

// Clears only the ready bit, and parks the new error bits in pending_error_ so that polls can't
// see them before the operation ends.
void Sst49lf016cModel::go_busy(std::uint32_t reads, std::uint8_t error_bits) {
    status_ = static_cast<std::uint8_t>(status_ & ~STATUS_READY);
    pending_error_ = error_bits;
    busy_reads_ = reads;
    state_ = State::Busy;
}

void Sst49lf016cModel::start_program(std::uint32_t offset, std::uint8_t value) {
    note_write_command("byte program", offset);
    // The && keeps a refused program away from program_byte. Refusal and failure report the same
    // two bits, and both still pass through the busy phase.
    const bool done = operation_permitted("byte program", offset) && program_byte(offset, value);
    go_busy(PROGRAM_BUSY_READS, done ? 0 : STATUS_PROGRAM_ERROR | STATUS_REFUSED);
}

// The offset is that of the confirm cycle; the one sent with the setup command is not kept.
void Sst49lf016cModel::start_erase(bool block, std::uint32_t offset) {
    const char* what = block ? "block erase" : "sector erase";
    note_write_command(what, offset);
    const bool done = operation_permitted(what, offset) && (block ? erase_block(offset) : erase_sector(offset));
    go_busy(ERASE_BUSY_READS, done ? 0 : STATUS_ERASE_ERROR | STATUS_REFUSED);
}

}  // namespace vortane::sim
