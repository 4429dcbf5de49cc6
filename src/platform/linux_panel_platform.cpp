#include "platform/linux_panel_platform.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/linux_guards.h"

namespace vortane {

namespace {

constexpr std::uint16_t PORT_KBC_DATA = 0x60;
constexpr std::uint16_t PORT_KBC_STATUS = 0x64;
constexpr std::uint8_t KBC_READY = 0x00;
constexpr std::uint16_t PORT_CMOS_INDEX = 0x70;
constexpr std::uint16_t PORT_CMOS_DATA = 0x71;
constexpr std::uint8_t CMOS_ADDRESS_BITS = 0x7F;  // bit 7 of the index is the NMI mask
constexpr std::uint8_t CMOS_WRITABLE_FIRST = 0x40;
constexpr std::uint8_t CMOS_WRITABLE_LAST = 0x7E;
constexpr std::uint16_t PORT_SYSTEM_CONTROL = 0x92;
constexpr std::uint8_t SYSTEM_CONTROL_FAST_RESET = 0x01;

// The virtual registers of the panel's system-management software: 16-bit index and data.
constexpr std::uint16_t PORT_VIRTUAL_REGISTERS = 0xAC1C;
constexpr std::uint16_t VIRTUAL_REGISTER_PORTS = 4;

// The CS5536's GPIO bank (BAR1): the high bank (lines 16 to 31) at + 0x80, its output value
// register at + 0x00 and its output enable register at + 0x04 of that.
constexpr std::uint16_t GPIO_HIGH_BANK = 0x80;
constexpr std::uint16_t GPIO_OUTPUT_VALUE = 0x00;
constexpr std::uint16_t GPIO_OUTPUT_ENABLE = 0x04;
constexpr std::uint16_t GPIO_HIGH_BANK_PORTS = 8;
constexpr std::uint64_t GPIO_BANK_ALIGNMENT = 0xFF;
constexpr std::uint64_t GPIO_BANK_LAST_BASE = 0xFF00;

constexpr std::uint32_t MSR_ROM_REGION_CONFIG = 0x1808;
constexpr std::uint32_t MSR_BALL_OPTIONS = 0x51400015;

constexpr std::uint32_t LOW_HALF = 0x0000FFFF;

std::uint32_t all_ones(int width_bytes) { return width_bytes >= 4 ? 0xFFFFFFFF : (1u << (8 * width_bytes)) - 1u; }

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
    std::vector<PortRange> ports{{PORT_VIRTUAL_REGISTERS, VIRTUAL_REGISTER_PORTS}};
    // A bank where none can be is not granted; the GPIO20 writes are then refused one by one.
    if (gpio_bar != 0 && (gpio_bar & GPIO_BANK_ALIGNMENT) == 0 && gpio_bar <= GPIO_BANK_LAST_BASE) {
        gpio_base_ = static_cast<std::uint16_t>(gpio_bar);
        ports.push_back({static_cast<std::uint16_t>(gpio_base_ + GPIO_HIGH_BANK), GPIO_HIGH_BANK_PORTS});
    }
    const std::vector<MemoryWindow> windows{{BIOS_AREA, BIOS_AREA_SIZE, false},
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

void LinuxPanelPlatform::disable_interrupts() {
    interrupts_ = false;
    if (on_panel()) devices_.hold_processor(true);
}

void LinuxPanelPlatform::enable_interrupts() {
    interrupts_ = true;
    if (on_panel()) devices_.hold_processor(false);
}

// ---- Ports --------------------------------------------------------------------------------

bool LinuxPanelPlatform::panel_register(std::uint16_t port, int width_bytes) const {
    return port >= PORT_VIRTUAL_REGISTERS &&
           static_cast<std::uint32_t>(port) + static_cast<std::uint32_t>(width_bytes) <=
               static_cast<std::uint32_t>(PORT_VIRTUAL_REGISTERS) + VIRTUAL_REGISTER_PORTS;
}

bool LinuxPanelPlatform::gpio_register(std::uint16_t port) const {
    if (gpio_base_ == 0) return false;
    const std::uint16_t bank = static_cast<std::uint16_t>(gpio_base_ + GPIO_HIGH_BANK);
    return port == bank + GPIO_OUTPUT_VALUE || port == bank + GPIO_OUTPUT_ENABLE;
}

std::uint32_t LinuxPanelPlatform::in(std::uint16_t port, int width_bytes) {
    if (!on_panel()) return all_ones(width_bytes);
    if (panel_register(port, width_bytes) || (width_bytes == 4 && gpio_register(port))) {
        return devices_.port_in(port, width_bytes);
    }
    refuse("%d-bit read of port 0x%04x", 8 * width_bytes, static_cast<unsigned>(port));
    return all_ones(width_bytes);
}

void LinuxPanelPlatform::out(std::uint16_t port, std::uint32_t value, int width_bytes) {
    if (!on_panel()) return;
    if (panel_register(port, width_bytes)) {
        devices_.port_out(port, value, width_bytes);
        return;
    }
    if (width_bytes == 4 && gpio_register(port)) {
        devices_.port_out(port, with_every_line_named(value, devices_.port_in(port, 4)), 4);
        return;
    }
    refuse("%d-bit write of 0x%x to port 0x%04x", 8 * width_bytes, static_cast<unsigned>(value),
           static_cast<unsigned>(port));
}

std::uint8_t LinuxPanelPlatform::port_in8(std::uint16_t port) {
    if (!on_panel()) return 0xFF;
    switch (port) {
    case PORT_KBC_STATUS:
    case PORT_KBC_DATA: return KBC_READY;
    case PORT_CMOS_INDEX: return cmos_index_;
    default: return static_cast<std::uint8_t>(in(port, 1));
    }
}

void LinuxPanelPlatform::port_out8(std::uint16_t port, std::uint8_t value) {
    if (!on_panel()) return;
    switch (port) {
    case PORT_KBC_STATUS:
    case PORT_KBC_DATA: return;  // A20 is open already; the keyboard controller is the kernel's
    case PORT_CMOS_INDEX: cmos_index_ = value; return;  // the index port is the kernel's
    case PORT_CMOS_DATA:
    case PORT_SYSTEM_CONTROL: out_system_port(port, value); return;
    default: out(port, value, 1); return;
    }
}

void LinuxPanelPlatform::out_system_port(std::uint16_t port, std::uint8_t value) {
    if (port == PORT_CMOS_DATA) {
        const std::uint8_t address = cmos_index_ & CMOS_ADDRESS_BITS;
        if (address < CMOS_WRITABLE_FIRST || address > CMOS_WRITABLE_LAST) {
            refuse("write of 0x%02x to CMOS address 0x%02x", static_cast<unsigned>(value),
                   static_cast<unsigned>(address));
            return;
        }
        // One line for a clear that fails, not one for each of its 63 bytes.
        if (!devices_.write_cmos(address, value) && !cmos_failure_told_) {
            cmos_failure_told_ = true;
            (void)say(devices_.problem());
        }
        return;
    }
    if (value != SYSTEM_CONTROL_FAST_RESET) {
        refuse("write of 0x%02x to the system control port", static_cast<unsigned>(value));
        return;
    }
    devices_.reboot();
}

std::uint16_t LinuxPanelPlatform::port_in16(std::uint16_t port) { return static_cast<std::uint16_t>(in(port, 2)); }
void LinuxPanelPlatform::port_out16(std::uint16_t port, std::uint16_t value) { out(port, value, 2); }
std::uint32_t LinuxPanelPlatform::port_in32(std::uint16_t port) { return in(port, 4); }
void LinuxPanelPlatform::port_out32(std::uint16_t port, std::uint32_t value) { out(port, value, 4); }

// ---- Memory and MSRs ------------------------------------------------------------------------

std::uint8_t LinuxPanelPlatform::phys_read8(PhysAddress address) {
    if (!on_panel()) return 0xFF;
    if (inside(address, BIOS_AREA, BIOS_AREA_SIZE) || inside(address, FLASH_WINDOW, FLASH_WINDOW_SIZE)) {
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

void LinuxPanelPlatform::msr_failed(int error) {
    if (msr_failure_ == 0) msr_failure_ = error != 0 ? error : EIO;
}

int LinuxPanelPlatform::take_msr_failure() {
    const int error = msr_failure_;
    msr_failure_ = 0;
    return error;
}

std::uint64_t LinuxPanelPlatform::rdmsr(std::uint32_t msr) {
    if (!on_panel()) return 0;
    std::uint64_t value = 0;
    if (msr != MSR_ROM_REGION_CONFIG && msr != MSR_BALL_OPTIONS && msr != MSR_CS5536_DIVIL_CAPABILITIES) {
        refuse("read of MSR 0x%08x", static_cast<unsigned>(msr));
        return 0;
    }
    if (!devices_.read_msr(msr, value)) {
        msr_failed(errno);
        unread_msrs_.insert(msr);
        return 0;
    }
    unread_msrs_.erase(msr);
    return value;
}

void LinuxPanelPlatform::wrmsr(std::uint32_t msr, std::uint64_t value) {
    if (!on_panel()) return;
    if (msr != MSR_ROM_REGION_CONFIG && msr != MSR_BALL_OPTIONS) {
        refuse("write of 0x%016llx to MSR 0x%08x", static_cast<unsigned long long>(value), static_cast<unsigned>(msr));
        return;
    }
    // A value the program built from a read that failed would be built from 0: for MSR 0x1808
    // that is the whole memory map. Such a write never reaches the processor.
    if (unread_msrs_.count(msr) != 0) {
        refuse("write of 0x%016llx to MSR 0x%08x after its read failed", static_cast<unsigned long long>(value),
               static_cast<unsigned>(msr));
        msr_failed(EIO);
        return;
    }
    if (!devices_.write_msr(msr, value)) msr_failed(errno);
}

}  // namespace vortane
