/*
 * Follows the two-byte A20 sequence and loses bytes that come too early, so the sender must poll
 * the status between them.
 */
#include "keyboard_controller_model.h"

namespace vortane::sim {

namespace {

constexpr std::uint8_t STATUS_INPUT_FULL = 0x02;
constexpr std::uint8_t CMD_WRITE_OUTPUT_PORT = 0xD1;
constexpr std::uint8_t OUTPUT_PORT_A20 = 0x02;
constexpr std::uint8_t BUSY_READS_PER_BYTE = 2;

}  // namespace

std::uint8_t KeyboardControllerModel::read(std::uint16_t port) {
    if (port != STATUS_PORT) return 0;
    if (always_busy_) return STATUS_INPUT_FULL;
    // Only status reads count this down: after a byte, two of them show full and the third shows
    // 0.
    if (busy_reads_ > 0) {
        --busy_reads_;
        return STATUS_INPUT_FULL;
    }
    return 0;
}

void KeyboardControllerModel::write(std::uint16_t port, std::uint8_t value) {
    if (always_busy_ || busy_reads_ > 0) return;  // the input buffer is full: the byte is lost
    busy_reads_ = BUSY_READS_PER_BYTE;
    if (port == STATUS_PORT) {
        output_port_next_ = value == CMD_WRITE_OUTPUT_PORT;
        return;
    }
    if (output_port_next_) a20_ = (value & OUTPUT_PORT_A20) != 0;
    // One data byte uses up the command.
    output_port_next_ = false;
}

}  // namespace vortane::sim
