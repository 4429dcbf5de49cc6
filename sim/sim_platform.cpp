/*
 * Connects the program's port, MSR and memory operations to the device models and keeps the little
 * processor state that none of them owns. Each access is checked first, by port_ok or
 * memory_reachable; a bad one is recorded as a fault and answered with an undecoded value or
 * dropped, and the run goes on. The models report through the same fault log, and the chip model
 * asks back through ChipEnvironment for the write protection and the interrupt state. Holds on
 * termination are counted here as well as in the host, so that the callbacks run just before the
 * outermost one is released.
 */
#include "sim_platform.h"

#include <utility>

#include "sim_report.h"
#include "sim_text.h"

namespace vortane::sim {

namespace {

constexpr std::uint32_t ONE_MEGABYTE = 0x100000;
constexpr std::uint32_t UNDECODED_DWORD = 0xFFFFFFFF;

// An ID given on the command line replaces the chip's own in the JEDEC registers only; the
// geometry keeps its IDs. The chip model must already exist, as the fallback comes from it.
MemoryMapConfig memory_map_config(const SimConfig& config, const ChipModel& chip) {
    return {
        .pc_type = config.pc_type,
        .signature_at = config.signature_at,
        .jedec_manufacturer = config.jedec_manufacturer.value_or(chip.geometry().manufacturer_id),
        .jedec_device = config.jedec_device.value_or(chip.geometry().device_id),
    };
}

int bits_of(int width_bytes) { return width_bytes * 8; }

}  // namespace

// Members are built in the order the class declares them, and that order matters: faults_ before
// the models that report to it, chip_ before memory_. chip_ receives *this while gpio_ is not
// built yet, so a chip model's constructor must not ask for the write protection.
SimPlatform::SimPlatform(const SimConfig& config, std::vector<std::uint8_t> contents)
    : config_(config),
      msrs_(config.rom_config, config.ball_options, faults_),
      chip_(make_chip_model(config.chip, std::move(contents), *this, config.failures)),
      memory_(memory_map_config(config, *chip_), *chip_, msrs_),
      keyboard_controller_(config.kbc_busy),
      virtual_registers_(config.panel, faults_) {
    if (chip_->geometry().lock_registers) {
        // The common value goes to every block first and the single settings after it; the other
        // way round would wipe them out.
        for (std::size_t block = 0; block < chip_->block_count(); ++block) chip_->set_power_on_lock(block, config_.locks);
        for (const LockSetting& lock : config_.lock_at) {
            chip_->set_power_on_lock(chip_->block_index(lock.offset), lock.value);
        }
    }
}

SimPlatform::~SimPlatform() = default;

std::string SimPlatform::report(int exit_code) { return panel_report(*this, exit_code); }

// Counts the nesting, since the callbacks belong to the outermost release only.
void SimPlatform::hold_termination() {
    ++hold_depth_;
    HostPlatform::hold_termination();
}

void SimPlatform::release_termination() {
    // An inner release, say from depth 2 to 1, just goes on to the host. So does one without a
    // matching hold, and the test for 0 keeps the count from going negative.
    if (hold_depth_ == 0 || --hold_depth_ > 0) {
        HostPlatform::release_termination();
        return;
    }
    // The host's own list of held signals decides: one that will end the process at the
    // release leaves the panel's state written first, and is the one that ends it, whatever
    // comes in meanwhile. One that came in while the flash file was brought up to date counts.
    int ending = HostPlatform::held_ending_signal();
    // Runs only if no signal is waiting. The list is read again afterwards because one may have
    // arrived during the callback, and it must then get its before_termination call.
    if (ending == 0 && after_hold) {
        after_hold();
        ending = HostPlatform::held_ending_signal();
    }
    if (ending != 0 && before_termination) before_termination(ending);
    // The host's hold lasts until this call, so both callbacks run under it. Zero means that no
    // signal ends the process.
    HostPlatform::release_termination_ending_by(ending);
}

std::uint8_t* SimPlatform::allocate_block(std::size_t size) {
    // Refuses requests of every size while the option is set.
    if (config_.no_file_buffer) return nullptr;
    return HostPlatform::allocate_block(size);
}

// ---- Processor ------------------------------------------------------------------------------

void SimPlatform::load_flat_segment() {
    // Both conditions are checked separately, so one call can record two faults. The segment
    // counts as loaded all the same.
    if (interrupts_enabled()) record_fault("flat segment loaded with interrupts enabled");
    if (!nmi_masked()) record_fault("flat segment loaded with the NMI unmasked");
    flat_ = true;
}

bool SimPlatform::memory_reachable(std::uint32_t address, const char* access) {
    // Below 1 MB nothing is required: 0xF0000 passes at once, while 0xFFF00000 needs both A20 and
    // the flat segment. A20 is asked anew at each access, so switching it off closes the upper
    // range again.
    if (address < ONE_MEGABYTE || (a20() && flat_)) return true;
    record_fault(format("physical %s at 0x%08x before A20 and flat addressing were enabled", access, address));
    return false;
}

// ---- Physical memory ------------------------------------------------------------------------

std::uint8_t SimPlatform::phys_read8(PhysAddress physical) {
    const std::uint32_t address = raw(physical);
    // A refused access never gets to memory_, so it reads as undecoded and does not enter the bus
    // counts.
    if (!memory_reachable(address, "read")) return MemoryMap::UNDECODED_BYTE;
    return memory_.read(address);
}

void SimPlatform::phys_write8(PhysAddress physical, std::uint8_t value) {
    const std::uint32_t address = raw(physical);
    if (!memory_reachable(address, "write")) return;
    memory_.write(address, value);
}

// ---- MSRs -----------------------------------------------------------------------------------

std::uint64_t SimPlatform::rdmsr(std::uint32_t msr) { return msrs_.rdmsr(msr); }

void SimPlatform::wrmsr(std::uint32_t msr, std::uint64_t value) { msrs_.wrmsr(msr, value); }

// ---- Ports ----------------------------------------------------------------------------------

bool SimPlatform::port_ok(std::uint16_t port, PortWidth width) {
    // Each port has one permitted width. A port missing from this switch is a fault at any width,
    // so a new device has to be entered here as well as in the port functions below.
    PortWidth expected = PortWidth::Byte;
    switch (port) {
    case KeyboardControllerModel::DATA_PORT:
    case KeyboardControllerModel::STATUS_PORT:
    case CmosModel::INDEX_PORT:
    case CmosModel::DATA_PORT:
    case SystemControlModel::PORT: expected = PortWidth::Byte; break;
    case VirtualRegisterModel::INDEX_PORT:
    case VirtualRegisterModel::DATA_PORT: expected = PortWidth::Word; break;
    case GpioModel::OUTPUT_VALUE_PORT:
    case GpioModel::OUTPUT_ENABLE_PORT: expected = PortWidth::Dword; break;
    default: record_fault(format("access to port 0x%04x, where no device answers", port)); return false;
    }
    if (width == expected) return true;
    auto bytes = [](PortWidth w) {
        switch (w) {
        case PortWidth::Byte: return 1;
        case PortWidth::Word: return 2;
        case PortWidth::Dword: return 4;
        }
        return 0;
    };
    // Widths are given in bits: a byte read of 0xAC1C is recorded as "8-bit access to the 16-bit
    // port 0xac1c".
    record_fault(format("%d-bit access to the %d-bit port 0x%04x", bits_of(bytes(width)), bits_of(bytes(expected)), port));
    return false;
}

std::uint8_t SimPlatform::port_in8(std::uint16_t port) {
    // Past this point the port is known to be a byte port with a device, so the switch only has to
    // choose the model.
    if (!port_ok(port, PortWidth::Byte)) return MemoryMap::UNDECODED_BYTE;
    switch (port) {
    case KeyboardControllerModel::DATA_PORT:
    case KeyboardControllerModel::STATUS_PORT: return keyboard_controller_.read(port);
    case CmosModel::INDEX_PORT:
    case CmosModel::DATA_PORT: return cmos_.read(port);
    case SystemControlModel::PORT: return system_control_.read();
    default: return MemoryMap::UNDECODED_BYTE;
    }
}

void SimPlatform::port_out8(std::uint16_t port, std::uint8_t value) {
    if (!port_ok(port, PortWidth::Byte)) return;
    switch (port) {
    case KeyboardControllerModel::DATA_PORT:
    case KeyboardControllerModel::STATUS_PORT: keyboard_controller_.write(port, value); return;
    case CmosModel::INDEX_PORT:
    case CmosModel::DATA_PORT: cmos_.write(port, value); return;
    case SystemControlModel::PORT: system_control_.write(value); return;
    default: return;
    }
}

std::uint16_t SimPlatform::port_in16(std::uint16_t port) {
    if (!port_ok(port, PortWidth::Word)) return VirtualRegisterModel::UNDECODED;
    // Needs no switch, since the only word ports port_ok lets through belong to this model. The
    // dword ports and gpio_ are handled the same way.
    return virtual_registers_.read(port);
}

void SimPlatform::port_out16(std::uint16_t port, std::uint16_t value) {
    if (!port_ok(port, PortWidth::Word)) return;
    virtual_registers_.write(port, value);
}

std::uint32_t SimPlatform::port_in32(std::uint16_t port) {
    if (!port_ok(port, PortWidth::Dword)) return UNDECODED_DWORD;
    return gpio_.read(port);
}

void SimPlatform::port_out32(std::uint16_t port, std::uint32_t value) {
    if (!port_ok(port, PortWidth::Dword)) return;
    gpio_.write(port, value);
}

}  // namespace vortane::sim
