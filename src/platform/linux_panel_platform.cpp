#include "platform/linux_panel_platform.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/linux_guards.h"
#include "platform/panel_chipset.h"

namespace vortane {

namespace {

constexpr std::uint32_t LOW_HALF = 0x0000FFFF;
constexpr std::uint64_t GPIO_BANK_ALIGNMENT = 0xFF;
constexpr std::uint64_t GPIO_BANK_LAST_BASE = 0xFF00;
constexpr std::uint32_t BIOS_AREA_SIZE = Platform::SYSTEM_BIOS_SIZE;

// CS5536 erratum #36: after the erratum's condition (a suspend, say) a write to a high-bank
// GPIO register clears the lines it does not name. So every write names all sixteen: the
// lines the program asks for as it asks, every other line with its current state (set when
// it reads 1, clear when it reads 0), read from the register just before. Setting a line
// that is set and clearing one that is clear change nothing; no line is named twice. Only
// the output value and output enable registers are written so: the edge-status registers,
// which a named line would clear, are never written at all.
std::uint32_t with_every_line_named(std::uint32_t request, std::uint32_t current) {
    const std::uint32_t asked = (request & LOW_HALF) | (request >> 16);
    const std::uint32_t others = ~asked & LOW_HALF;
    const std::uint32_t high = current & others;
    const std::uint32_t low = ~current & others;
    return request | high | (low << 16);
}

bool inside(PhysAddress address, PhysAddress base, std::uint32_t size) {
    return raw(address) >= raw(base) && raw(address) - raw(base) < size;
}

}  // namespace

bool LinuxPanelPlatform::on_panel() {
    if (state_ == State::Unchecked) state_ = guards_pass() ? State::Panel : State::Refused;
    return state_ == State::Panel;
}

bool LinuxPanelPlatform::say(const std::string& line) {
    const std::string text = "vortane: " + line + "\n";
    host_.write_err(text.data(), text.size());
    return false;
}

// In this order, each only read: the processor, then the PCI functions, then the CS5536's
// identity. A machine that is plainly not the panel is left alone without a word, as the
// host platform does; a panel whose devices are missing or refused is told what is missing.
bool LinuxPanelPlatform::guards_pass() {
    std::string cpuinfo;
    if (!devices_.read_cpuinfo(cpuinfo)) return say(devices_.problem());
    if (!cpuinfo_is_geode_lx(cpuinfo)) return false;

    std::vector<PciFunction> functions;
    if (!devices_.read_pci_functions(functions)) return say(devices_.problem());
    const auto companion = find_pci_function(functions, PCI_VENDOR_AMD, PCI_DEVICE_CS5536_ISA);
    if (!find_pci_function(functions, PCI_VENDOR_AMD, PCI_DEVICE_GEODE_LX_HOST_BRIDGE) || !companion) return false;

    std::uint64_t identity = 0;
    if (!devices_.read_msr(MSR_CS5536_DIVIL_CAPABILITIES, identity)) return say(devices_.problem());
    if (!is_cs5536_identity(identity)) return false;

    std::uint64_t gpio_bar = 0;
    if (!devices_.read_pci_bar1(*companion, gpio_bar)) return say(devices_.problem());
    std::vector<PortRange> ports{{chipset::PORT_VR_INDEX, chipset::VIRTUAL_REGISTER_PORTS}};
    // A bank where none can be is not granted; GPIO20 is then refused each time it is driven.
    if (gpio_bar != 0 && (gpio_bar & GPIO_BANK_ALIGNMENT) == 0 && gpio_bar <= GPIO_BANK_LAST_BASE) {
        gpio_base_ = static_cast<std::uint16_t>(gpio_bar);
        ports.push_back({static_cast<std::uint16_t>(gpio_base_ + chipset::GPIO_HIGH_BANK), chipset::GPIO_HIGH_BANK_PORTS});
    }
    const std::vector<MemoryWindow> windows{{chipset::SYSTEM_BIOS_AREA, BIOS_AREA_SIZE, false},
                                            {FLASH_WINDOW, FLASH_WINDOW_SIZE, true}};
    if (!devices_.open_for_writing(windows, ports)) return say(devices_.problem());
    return true;
}

void LinuxPanelPlatform::refuse(const char* format, ...) {
    ++refusal_count_;
    if (refusals_.size() >= MAX_REFUSALS_KEPT) return;
    char text[96];
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    refusals_.emplace_back(text);
}

PhysicalAddressing LinuxPanelPlatform::prepare_physical_addressing() {
    return on_panel() ? PhysicalAddressing::Ready : PhysicalAddressing::ProtectedMode;
}

void LinuxPanelPlatform::hold_interrupts() {
    if (on_panel()) devices_.hold_processor(true);
}

void LinuxPanelPlatform::release_interrupts() {
    if (on_panel()) devices_.hold_processor(false);
}

// ---- Memory ---------------------------------------------------------------------------------

std::uint8_t LinuxPanelPlatform::phys_read8(PhysAddress address) {
    if (!on_panel()) return 0xFF;
    if (inside(address, chipset::SYSTEM_BIOS_AREA, BIOS_AREA_SIZE) || inside(address, FLASH_WINDOW, FLASH_WINDOW_SIZE)) {
        return devices_.read_memory(address);
    }
    refuse("read of physical address 0x%08x", static_cast<unsigned>(raw(address)));
    return 0xFF;
}

void LinuxPanelPlatform::phys_write8(PhysAddress address, std::uint8_t value) {
    if (!on_panel()) return;
    if (inside(address, FLASH_WINDOW, FLASH_WINDOW_SIZE)) {
        devices_.write_memory(address, value);
        return;
    }
    refuse("write of 0x%02x to physical address 0x%08x", static_cast<unsigned>(value), static_cast<unsigned>(raw(address)));
}

void LinuxPanelPlatform::read_system_bios(std::array<std::uint8_t, SYSTEM_BIOS_SIZE>& area) {
    if (!on_panel()) {
        area.fill(0xFF);
        return;
    }
    for (std::uint32_t i = 0; i < BIOS_AREA_SIZE; ++i) area[i] = devices_.read_memory(chipset::SYSTEM_BIOS_AREA + i);
}

// ---- Ports ----------------------------------------------------------------------------------

std::uint16_t LinuxPanelPlatform::read_panel_register() {
    if (!on_panel()) return 0xFFFF;
    for (const std::uint16_t index : chipset::PANEL_REGISTER_SELECT) devices_.port_out(chipset::PORT_VR_INDEX, index, 2);
    return static_cast<std::uint16_t>(devices_.port_in(chipset::PORT_VR_DATA, 2));
}

void LinuxPanelPlatform::drive_gpio20(bool high) {
    if (!on_panel()) return;
    if (gpio_base_ == 0) {
        refuse("GPIO20 driven %s without a usable GPIO bank", high ? "high" : "low");
        return;
    }
    const chipset::Gpio20Writes writes = chipset::gpio20_writes(high);
    for (const chipset::GpioWrite& write : {writes.enable, writes.level}) {
        const auto port = static_cast<std::uint16_t>(gpio_base_ + chipset::GPIO_HIGH_BANK + write.bank_register);
        devices_.port_out(port, with_every_line_named(write.value, devices_.port_in(port, 4)), 4);
    }
}

// ---- The CMOS and the reset -----------------------------------------------------------------

void LinuxPanelPlatform::clear_cmos() {
    if (!on_panel()) return;
    for (unsigned address = chipset::CMOS_CLEAR_FIRST; address <= chipset::CMOS_CLEAR_LAST; ++address) {
        // One line for a clear that fails, not one for each of its 63 bytes.
        if (!devices_.write_cmos(static_cast<std::uint8_t>(address), 0) && !cmos_failure_told_) {
            cmos_failure_told_ = true;
            (void)say(devices_.problem());
        }
    }
}

void LinuxPanelPlatform::reset() {
    if (on_panel()) devices_.reboot();
}

// ---- MSRs -----------------------------------------------------------------------------------

MsrOutcome LinuxPanelPlatform::msr_failed(MsrFault fault, std::uint32_t msr, int error) {
    errno = error != 0 ? error : EIO;
    return {fault, msr};
}

MsrOutcome LinuxPanelPlatform::read_ball_options(std::uint32_t& value) {
    value = 0;
    if (!on_panel()) return {};
    std::uint64_t read = 0;
    if (!devices_.read_msr(chipset::MSR_BALL_OPTIONS, read)) {
        ball_options_unread_ = true;
        return msr_failed(MsrFault::Read, chipset::MSR_BALL_OPTIONS, errno);
    }
    ball_options_unread_ = false;
    value = static_cast<std::uint32_t>(read);
    return {MsrFault::None, chipset::MSR_BALL_OPTIONS};
}

MsrOutcome LinuxPanelPlatform::write_ball_options(std::uint32_t value) {
    if (!on_panel()) return {};
    // A value built from a read that failed would be built from 0.
    if (ball_options_unread_) {
        refuse("write of 0x%08x to the ball options after their read failed", static_cast<unsigned>(value));
        return msr_failed(MsrFault::Write, chipset::MSR_BALL_OPTIONS, EIO);
    }
    if (!devices_.write_msr(chipset::MSR_BALL_OPTIONS, value)) {
        return msr_failed(MsrFault::Write, chipset::MSR_BALL_OPTIONS, errno);
    }
    return {MsrFault::None, chipset::MSR_BALL_OPTIONS};
}

// The write is built from the read it follows, never from a read that failed: for the ROM
// region configuration a value built from 0 would be the whole memory map.
MsrOutcome LinuxPanelPlatform::set_rom_write_protection(bool protect) {
    if (!on_panel()) return {};
    std::uint64_t value = 0;
    if (!devices_.read_msr(chipset::MSR_ROM_REGION_CONFIG, value)) {
        return msr_failed(MsrFault::Read, chipset::MSR_ROM_REGION_CONFIG, errno);
    }
    if (!devices_.write_msr(chipset::MSR_ROM_REGION_CONFIG, chipset::rom_region_config(value, protect))) {
        return msr_failed(MsrFault::Write, chipset::MSR_ROM_REGION_CONFIG, errno);
    }
    return {MsrFault::None, chipset::MSR_ROM_REGION_CONFIG};
}

}  // namespace vortane
