#include "flash/hardware_access.h"

#include <cerrno>

#include "platform/platform.h"

namespace vortane {

namespace {

// Keyboard controller (8042): A20 is gated by bit 1 of its output port.
constexpr std::uint16_t PORT_KBC_DATA = 0x60;
constexpr std::uint16_t PORT_KBC_STATUS = 0x64;  // status on read, command on write
constexpr std::uint8_t KBC_STATUS_INPUT_FULL = 0x02;
constexpr std::uint8_t KBC_CMD_WRITE_OUTPUT_PORT = 0xD1;
constexpr std::uint8_t KBC_OUTPUT_PORT_A20_ON = 0xDF;
constexpr std::uint32_t KBC_READY_READS = 65536;

constexpr std::uint16_t PORT_CMOS_INDEX = 0x70;
constexpr std::uint8_t CMOS_INDEX_NMI_MASK = 0x80;

// The ROM region's property byte is bits 63:56 of the default region configuration; bit 58
// is its write protection. Off keeps only bits 61 and 56 of that byte.
constexpr std::uint64_t ROM_PROPERTIES_KEEP_MASK = 0x21FFFFFFull << 32;
constexpr std::uint64_t ROM_WRITE_PROTECT = 0x04000000ull << 32;

// GPIO lines 16 to 31 of the companion chip. A 32-bit write sets the bits given in its low
// half and clears those given in its high half; zeros change nothing.
constexpr std::uint16_t PORT_GPIO_OUTPUT_VALUE = 0x6180;
constexpr std::uint16_t PORT_GPIO_OUTPUT_ENABLE = 0x6184;
constexpr std::uint32_t GPIO20_SET = 0x00000010;
constexpr std::uint32_t GPIO20_CLEAR = 0x00100000;

}  // namespace

PhysAddress window_address(std::int32_t flash_size, FlashOffset offset) {
    return PhysAddress{static_cast<std::uint32_t>(offset) - static_cast<std::uint32_t>(flash_size)};
}

InterruptsOff::InterruptsOff(Platform& platform) : platform_(platform) { platform_.disable_interrupts(); }

InterruptsOff::~InterruptsOff() { platform_.enable_interrupts(); }

int enable_a20(Platform& hw) {
    if (hw.protected_mode()) return 1;
    const InterruptsOff quiet(hw);
    if (!kbc_wait_ready(hw)) return 2;
    hw.port_out8(PORT_KBC_STATUS, KBC_CMD_WRITE_OUTPUT_PORT);
    if (!kbc_wait_ready(hw)) return 2;
    hw.port_out8(PORT_KBC_DATA, KBC_OUTPUT_PORT_A20_ON);
    // Whether the controller took the data byte is not looked at: A20 is not read back.
    (void)kbc_wait_ready(hw);
    return 0;
}

bool kbc_wait_ready(Platform& hw) {
    for (std::uint32_t reads = 0; reads < KBC_READY_READS; ++reads) {
        if ((hw.port_in8(PORT_KBC_STATUS) & KBC_STATUS_INPUT_FULL) == 0) return true;
    }
    return false;
}

void enable_flat_addressing(Platform& hw) {
    const bool interrupts_were_enabled = hw.interrupts_enabled();
    hw.disable_interrupts();
    const std::uint8_t index_before = hw.port_in8(PORT_CMOS_INDEX);
    const std::uint8_t nmi_mask_before = index_before & CMOS_INDEX_NMI_MASK;
    hw.port_out8(PORT_CMOS_INDEX, static_cast<std::uint8_t>(index_before | CMOS_INDEX_NMI_MASK));
    hw.load_flat_segment();
    // Back to the NMI mask of before; the other bits are those read now.
    const std::uint8_t index = hw.port_in8(PORT_CMOS_INDEX);
    hw.port_out8(PORT_CMOS_INDEX,
                 static_cast<std::uint8_t>((index & static_cast<std::uint8_t>(~CMOS_INDEX_NMI_MASK)) | nmi_mask_before));
    if (interrupts_were_enabled) hw.enable_interrupts();
}

void phys_read_block(Platform& hw, PhysAddress address, std::uint8_t* destination, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i) destination[i] = hw.phys_read8(address + i);
}

std::uint8_t phys_read_byte(Platform& hw, PhysAddress address) { return hw.phys_read8(address); }

void phys_write_byte(Platform& hw, PhysAddress address, std::uint8_t value) { hw.phys_write8(address, value); }

std::uint32_t msr_read(Platform& hw, std::uint32_t msr) { return static_cast<std::uint32_t>(hw.rdmsr(msr)); }

void msr_write(Platform& hw, std::uint32_t msr, std::uint32_t value) { hw.wrmsr(msr, value); }

void forget_msr_failure(Platform& hw) { (void)hw.take_msr_failure(); }

MsrOutcome msr_outcome(Platform& hw, std::uint32_t msr, MsrFault fault) {
    const int error = hw.take_msr_failure();
    if (error == 0) return {MsrFault::None, msr};
    errno = error;
    return {fault, msr};
}

namespace {

// value := (value AND keep) OR set, written only when the read succeeded.
MsrOutcome modify_msr(Platform& hw, std::uint32_t msr, std::uint64_t keep, std::uint64_t set) {
    forget_msr_failure(hw);
    const std::uint64_t value = hw.rdmsr(msr);
    if (MsrOutcome read = msr_outcome(hw, msr, MsrFault::Read); !read) return read;
    hw.wrmsr(msr, (value & keep) | set);
    return msr_outcome(hw, msr, MsrFault::Write);
}

}  // namespace

MsrOutcome rom_write_protect_off(Platform& hw) {
    return modify_msr(hw, MSR_ROM_REGION_CONFIG, ROM_PROPERTIES_KEEP_MASK | 0xFFFFFFFFull, 0);
}

MsrOutcome rom_write_protect_on(Platform& hw) {
    return modify_msr(hw, MSR_ROM_REGION_CONFIG, ~0ull, ROM_WRITE_PROTECT);
}

void gpio20_high(Platform& hw) {
    hw.port_out32(PORT_GPIO_OUTPUT_ENABLE, GPIO20_SET);
    hw.port_out32(PORT_GPIO_OUTPUT_VALUE, GPIO20_SET);
}

void gpio20_low(Platform& hw) {
    hw.port_out32(PORT_GPIO_OUTPUT_ENABLE, GPIO20_SET);
    hw.port_out32(PORT_GPIO_OUTPUT_VALUE, GPIO20_CLEAR);
}

}  // namespace vortane
