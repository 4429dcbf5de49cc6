/*
 * Carries out the panel's hardware operations as fixed sequences of port, MSR and physical memory
 * accesses, built on bus functions that a derived class supplies. Preparing physical addressing
 * runs in two steps, opening A20 and then loading the flat segment, and belongs before the BIOS
 * area is read through that segment. The MSR operations report no fault, because the bus calls
 * beneath them return no failure.
 */
#include "platform/port_level_platform.h"

#include "platform/panel_chipset.h"

namespace vortane {

namespace {

// Keyboard controller (8042): A20 is gated by bit 1 of its output port.
constexpr std::uint16_t PORT_KBC_DATA = 0x60;
constexpr std::uint16_t PORT_KBC_STATUS = 0x64;  // status on read, command on write
constexpr std::uint8_t KBC_STATUS_INPUT_FULL = 0x02;
constexpr std::uint8_t KBC_CMD_WRITE_OUTPUT_PORT = 0xD1;
// Bit 1 opens A20; bit 0 is the processor's reset line on this port and has to stay 1.
constexpr std::uint8_t KBC_OUTPUT_PORT_A20_ON = 0xDF;
constexpr std::uint32_t KBC_READY_READS = 65536;

// The real-time clock's CMOS: index (bit 7 of it masks the NMI) and data.
constexpr std::uint16_t PORT_CMOS_INDEX = 0x70;
constexpr std::uint16_t PORT_CMOS_DATA = 0x71;
constexpr std::uint8_t CMOS_INDEX_NMI_MASK = 0x80;

constexpr std::uint16_t PORT_SYSTEM_CONTROL = 0x92;
constexpr std::uint8_t SYSTEM_CONTROL_FAST_RESET = 0x01;

constexpr std::uint16_t gpio_port(std::uint16_t bank_register) {
    return static_cast<std::uint16_t>(chipset::FIXED_GPIO_BASE + chipset::GPIO_HIGH_BANK + bank_register);
}

}  // namespace

PhysicalAddressing PortLevelPlatform::prepare_physical_addressing() {
    const PhysicalAddressing a20 = enable_a20();
    // On ProtectedMode or a timeout the segment is not loaded and the caller gets that result
    // unchanged.
    if (a20 == PhysicalAddressing::Ready) enable_flat_addressing();
    return a20;
}

PhysicalAddressing PortLevelPlatform::enable_a20() {
    if (protected_mode()) return PhysicalAddressing::ProtectedMode;
    const InterruptsOff quiet(*this);
    if (!kbc_wait_ready()) return PhysicalAddressing::ControllerTimedOut;
    port_out8(PORT_KBC_STATUS, KBC_CMD_WRITE_OUTPUT_PORT);
    // The command byte must have left the input buffer before the data byte follows it.
    if (!kbc_wait_ready()) return PhysicalAddressing::ControllerTimedOut;
    port_out8(PORT_KBC_DATA, KBC_OUTPUT_PORT_A20_ON);
    // Whether the controller took the data byte is not looked at: A20 is not read back.
    (void)kbc_wait_ready();
    return PhysicalAddressing::Ready;
}

bool PortLevelPlatform::kbc_wait_ready() {
    // The limit counts reads, not time: a port that keeps reading 0xFF has bit 1 set, so the loop
    // gives up after 65536 reads instead of hanging.
    for (std::uint32_t reads = 0; reads < KBC_READY_READS; ++reads) {
        if ((port_in8(PORT_KBC_STATUS) & KBC_STATUS_INPUT_FULL) == 0) return true;
    }
    return false;
}

void PortLevelPlatform::enable_flat_addressing() {
    const bool interrupts_were_enabled = interrupts_enabled();
    disable_interrupts();
    const std::uint8_t index_before = port_in8(PORT_CMOS_INDEX);
    const std::uint8_t nmi_mask_before = index_before & CMOS_INDEX_NMI_MASK;
    port_out8(PORT_CMOS_INDEX, static_cast<std::uint8_t>(index_before | CMOS_INDEX_NMI_MASK));
    load_flat_segment();
    // Back to the NMI mask of before; the other bits are those read now.
    const std::uint8_t index = port_in8(PORT_CMOS_INDEX);
    // With 0x0F before, the saved mask is 0, so 0x8F read now goes back as 0x0F; with 0x8F before,
    // bit 7 stays set.
    port_out8(PORT_CMOS_INDEX,
              static_cast<std::uint8_t>((index & static_cast<std::uint8_t>(~CMOS_INDEX_NMI_MASK)) | nmi_mask_before));
    // A caller that already held interrupts off gets them back still off.
    if (interrupts_were_enabled) enable_interrupts();
}

void PortLevelPlatform::read_system_bios(std::array<std::uint8_t, SYSTEM_BIOS_SIZE>& area) {
    for (std::uint32_t i = 0; i < SYSTEM_BIOS_SIZE; ++i) area[i] = phys_read8(chipset::SYSTEM_BIOS_AREA + i);
}

std::uint16_t PortLevelPlatform::read_panel_register() {
    for (const std::uint16_t index : chipset::PANEL_REGISTER_SELECT) port_out16(chipset::PORT_VR_INDEX, index);
    return port_in16(chipset::PORT_VR_DATA);
}

MsrOutcome PortLevelPlatform::read_ball_options(std::uint32_t& value) {
    value = static_cast<std::uint32_t>(rdmsr(chipset::MSR_BALL_OPTIONS));
    return {MsrFault::None, chipset::MSR_BALL_OPTIONS};
}

MsrOutcome PortLevelPlatform::write_ball_options(std::uint32_t value) {
    wrmsr(chipset::MSR_BALL_OPTIONS, value);
    return {MsrFault::None, chipset::MSR_BALL_OPTIONS};
}

MsrOutcome PortLevelPlatform::set_rom_write_protection(bool protect) {
    // Read first, so that the new value is built from the register's present content.
    const std::uint64_t value = rdmsr(chipset::MSR_ROM_REGION_CONFIG);
    wrmsr(chipset::MSR_ROM_REGION_CONFIG, chipset::rom_region_config(value, protect));
    return {MsrFault::None, chipset::MSR_ROM_REGION_CONFIG};
}

void PortLevelPlatform::drive_gpio20(bool high) {
    const chipset::Gpio20Writes writes = chipset::gpio20_writes(high);
    port_out32(gpio_port(writes.enable.bank_register), writes.enable.value);
    port_out32(gpio_port(writes.level.bank_register), writes.level.value);
}

void PortLevelPlatform::clear_cmos() {
    // Both ends are included: 0x40 to 0x7E is 63 locations.
    for (unsigned i = chipset::CMOS_CLEAR_FIRST; i <= chipset::CMOS_CLEAR_LAST; ++i) {
        port_out8(PORT_CMOS_INDEX, static_cast<std::uint8_t>(i));
        port_out8(PORT_CMOS_DATA, 0);
    }
}

// The byte is written whole, without a prior read, so the port's other bits go out as 0.
void PortLevelPlatform::reset() { port_out8(PORT_SYSTEM_CONTROL, SYSTEM_CONTROL_FAST_RESET); }

}  // namespace vortane
