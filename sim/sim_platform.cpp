#include "sim_platform.h"

#include <signal.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/maker_signature.h"
#include "empty_socket_model.h"
#include "sst49lf004b_model.h"
#include "sst49lf016c_model.h"
#include "sst49lf080a_model.h"

namespace vortane::sim {

namespace {

constexpr std::uint32_t BIOS_AREA = 0xF0000;
constexpr std::uint32_t BIOS_AREA_SIZE = 0x10000;
constexpr std::uint32_t ONE_MEGABYTE = 0x100000;
constexpr std::uint32_t REGISTER_WINDOW_DISTANCE = 0x400000;  // below the memory window
constexpr std::uint32_t LOCK_REGISTER_DISPLACEMENT = 2;
constexpr std::uint32_t JEDEC_MANUFACTURER_REGISTER = 0xFFBC0000;
constexpr std::uint32_t JEDEC_DEVICE_REGISTER = 0xFFBC0001;
constexpr std::uint8_t UNDECODED_BYTE = 0xFF;

constexpr std::uint32_t MSR_ROM_REGION_CONFIG = 0x1808;
constexpr std::uint32_t MSR_BALL_OPTIONS = 0x51400015;
constexpr std::uint64_t ROM_WRITE_PROTECT = std::uint64_t{1} << 58;
constexpr std::uint64_t BALL_OPTIONS_HIGH_AT_POWER_ON = 0xFFFFFFFF00000000;
constexpr std::uint32_t BOOT_LOCATION_MASK = 0x0000000C;
constexpr unsigned BOOT_LOCATION_SHIFT = 2;

constexpr std::uint16_t PORT_KBC_DATA = 0x60;
constexpr std::uint16_t PORT_KBC_STATUS = 0x64;
constexpr std::uint8_t KBC_STATUS_INPUT_FULL = 0x02;
constexpr std::uint8_t KBC_CMD_WRITE_OUTPUT_PORT = 0xD1;
constexpr std::uint8_t KBC_OUTPUT_PORT_A20 = 0x02;
// After each byte it is sent, the controller shows its input buffer full for a few reads.
constexpr std::uint8_t KBC_BUSY_READS_PER_BYTE = 2;

constexpr std::uint16_t PORT_CMOS_INDEX = 0x70;
constexpr std::uint16_t PORT_CMOS_DATA = 0x71;
constexpr std::uint8_t CMOS_NMI_MASK = 0x80;
constexpr std::uint8_t CMOS_INDEX_BITS = 0x7F;
constexpr std::uint8_t CMOS_POWER_ON_BYTE = 0x55;

constexpr std::uint16_t PORT_SYSTEM_CONTROL = 0x92;
constexpr std::uint8_t SYSTEM_CONTROL_RESET = 0x01;

constexpr std::uint16_t PORT_VR_INDEX = 0xAC1C;
constexpr std::uint16_t PORT_VR_DATA = 0xAC1E;
constexpr std::uint16_t VR_UNLOCK = 0xFC53;
constexpr std::uint16_t VR_PANEL = 0x0202;
constexpr std::uint16_t VR_UNDECODED = 0xFFFF;

constexpr std::uint16_t PORT_GPIO_OUTPUT_VALUE = 0x6180;
constexpr std::uint16_t PORT_GPIO_OUTPUT_ENABLE = 0x6184;
constexpr std::uint32_t GPIO_LINE_BITS = 0x0000FFFF;
constexpr unsigned GPIO_CLEAR_SHIFT = 16;
constexpr std::uint32_t GPIO20 = 0x00000010;

constexpr std::size_t MAX_FAULTS = 100;

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* pattern, ...) {
    char text[200];
    std::va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

// A set/clear register of GPIO lines 16-31: clearing wins when a write asks for both.
std::uint32_t apply_set_clear(std::uint32_t bits, std::uint32_t write) {
    return (bits | (write & GPIO_LINE_BITS)) & ~(write >> GPIO_CLEAR_SHIFT);
}

std::string json_string(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            quoted += format("\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

const char* json_bool(bool value) { return value ? "true" : "false"; }

std::string offset_list(const std::vector<std::uint32_t>& offsets) {
    std::string list = "[";
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (i > 0) list += ", ";
        list += format("\"0x%06x\"", offsets[i]);
    }
    return list + "]";
}

}  // namespace

std::unique_ptr<ChipModel> make_chip_model(ChipKind kind, std::vector<std::uint8_t> contents,
                                           ChipEnvironment& environment, const InjectedFailures& failures) {
    switch (kind) {
    case ChipKind::Sst49lf016c: return std::make_unique<Sst49lf016cModel>(std::move(contents), environment, failures);
    case ChipKind::Sst49lf080a: return std::make_unique<Sst49lf080aModel>(std::move(contents), environment, failures);
    case ChipKind::Sst49lf004b: return std::make_unique<Sst49lf004bModel>(std::move(contents), environment, failures);
    case ChipKind::None: return std::make_unique<EmptySocketModel>(std::move(contents), environment, failures);
    }
    return std::make_unique<EmptySocketModel>(std::move(contents), environment, failures);
}

SimPlatform::SimPlatform(const SimConfig& config, std::vector<std::uint8_t> contents)
    : config_(config),
      chip_(make_chip_model(config.chip, std::move(contents), *this, config.failures)),
      bios_area_(BIOS_AREA_SIZE, 0x00),
      jedec_manufacturer_(config.jedec_manufacturer.value_or(chip_->geometry().manufacturer_id)),
      jedec_device_(config.jedec_device.value_or(chip_->geometry().device_id)),
      msr_rom_config_(config.rom_config),
      msr_ball_options_(BALL_OPTIONS_HIGH_AT_POWER_ON | config.ball_options) {
    if (config_.pc_type) {
        // What does not fit into the area is cut off (so a signature at the very end has no letter).
        std::string signature(MAKER_SIGNATURE, MAKER_SIGNATURE_LENGTH);
        signature += *config_.pc_type;
        for (std::size_t i = 0; i < signature.size() && config_.signature_at + i < BIOS_AREA_SIZE; ++i) {
            bios_area_[config_.signature_at + i] = static_cast<std::uint8_t>(signature[i]);
        }
    }
    std::memset(cmos_, CMOS_POWER_ON_BYTE, sizeof cmos_);
    if (chip_->geometry().lock_registers) {
        for (std::size_t block = 0; block < chip_->block_count(); ++block) chip_->set_power_on_lock(block, config_.locks);
        for (const LockSetting& lock : config_.lock_at) {
            chip_->set_power_on_lock(chip_->block_index(lock.offset), lock.value);
        }
    }
}

SimPlatform::~SimPlatform() = default;

void SimPlatform::hold_termination() {
    ++hold_depth_;
    HostPlatform::hold_termination();
}

void SimPlatform::release_termination() {
    if (hold_depth_ > 0 && --hold_depth_ == 0) {
        bool terminating = false;
        if (before_termination) {
            sigset_t pending;
            sigemptyset(&pending);
            ::sigpending(&pending);
            for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
                if (sigismember(&pending, signal_number) == 1) {
                    before_termination(signal_number);
                    terminating = true;
                    break;
                }
            }
        }
        if (!terminating && after_hold) after_hold();
    }
    HostPlatform::release_termination();
}

std::uint8_t* SimPlatform::allocate_block(std::size_t size) {
    if (config_.no_file_buffer) return nullptr;
    return HostPlatform::allocate_block(size);
}

void SimPlatform::record_fault(const std::string& text) {
    if (faults_.size() < MAX_FAULTS) {
        faults_.push_back(text);
    } else {
        ++faults_dropped_;
    }
}

bool SimPlatform::nmi_masked() const { return (cmos_index_ & CMOS_NMI_MASK) != 0; }

bool SimPlatform::write_protect_released() { return (gpio_enable_ & GPIO20) != 0 && (gpio_value_ & GPIO20) != 0; }

// ---- Processor ------------------------------------------------------------------------------

void SimPlatform::load_flat_segment() {
    if (interrupts_enabled()) record_fault("flat segment loaded with interrupts enabled");
    if (!nmi_masked()) record_fault("flat segment loaded with the NMI unmasked");
    flat_ = true;
}

// ---- MSRs -----------------------------------------------------------------------------------

std::uint64_t SimPlatform::msr_value(std::uint32_t msr) const {
    if (msr == MSR_ROM_REGION_CONFIG) return msr_rom_config_;
    if (msr == MSR_BALL_OPTIONS) return msr_ball_options_;
    return 0;
}

std::uint64_t SimPlatform::rdmsr(std::uint32_t msr) {
    if (msr != MSR_ROM_REGION_CONFIG && msr != MSR_BALL_OPTIONS) {
        record_fault(format("RDMSR of MSR 0x%08x, which this panel does not have", msr));
    }
    return msr_value(msr);
}

void SimPlatform::wrmsr(std::uint32_t msr, std::uint64_t value) {
    msr_writes_.emplace_back(msr, value);
    if (msr == MSR_ROM_REGION_CONFIG) {
        msr_rom_config_ = value;
    } else if (msr == MSR_BALL_OPTIONS) {
        msr_ball_options_ = value;
    } else {
        record_fault(format("WRMSR of MSR 0x%08x, which this panel does not have", msr));
    }
}

std::uint32_t SimPlatform::boot_location() const {
    return static_cast<std::uint32_t>(msr_ball_options_ & BOOT_LOCATION_MASK) >> BOOT_LOCATION_SHIFT;
}

// ---- Physical memory ------------------------------------------------------------------------

std::uint32_t SimPlatform::window() const { return 0u - chip_->size(); }

std::uint32_t SimPlatform::register_window() const { return window() - REGISTER_WINDOW_DISTANCE; }

long SimPlatform::lock_register_block(std::uint32_t address) const {
    if (!chip_->geometry().lock_registers) return -1;
    const std::uint32_t base = register_window() + LOCK_REGISTER_DISPLACEMENT;
    if (address < base || address - base >= chip_->size()) return -1;
    const std::uint32_t offset = address - base;
    const std::size_t block = chip_->block_index(offset);
    return chip_->block_start(block) == offset ? static_cast<long>(block) : -1;
}

bool SimPlatform::memory_reachable(std::uint32_t address, const char* access) {
    if (address < ONE_MEGABYTE || (a20_ && flat_)) return true;
    record_fault(format("physical %s at 0x%08x before A20 and flat addressing were enabled", access, address));
    return false;
}

std::uint8_t SimPlatform::phys_read8(PhysAddress physical) {
    const std::uint32_t address = raw(physical);
    if (!memory_reachable(address, "read")) return UNDECODED_BYTE;
    if (address >= BIOS_AREA && address < BIOS_AREA + BIOS_AREA_SIZE) return bios_area_[address - BIOS_AREA];
    if (!chip_->answers(boot_location())) return UNDECODED_BYTE;
    if (address >= window()) return chip_->read(address - window());
    if (address == JEDEC_MANUFACTURER_REGISTER) return jedec_manufacturer_;
    if (address == JEDEC_DEVICE_REGISTER) return jedec_device_;
    if (const long block = lock_register_block(address); block >= 0) {
        return chip_->lock_register(static_cast<std::size_t>(block));
    }
    return chip_->read_outside_window(address).value_or(UNDECODED_BYTE);
}

void SimPlatform::phys_write8(PhysAddress physical, std::uint8_t value) {
    const std::uint32_t address = raw(physical);
    if (!memory_reachable(address, "write")) return;
    if (!chip_->answers(boot_location())) return;
    if (address >= window()) {
        if ((msr_rom_config_ & ROM_WRITE_PROTECT) != 0) return;  // the processor drops it
        chip_->write(address - window(), value);
        return;
    }
    if (const long block = lock_register_block(address); block >= 0) {
        chip_->write_lock_register(static_cast<std::size_t>(block), value);
    }
}

// ---- Ports ----------------------------------------------------------------------------------

bool SimPlatform::port_ok(std::uint16_t port, PortWidth width) {
    PortWidth expected = PortWidth::Byte;
    switch (port) {
    case PORT_KBC_DATA:
    case PORT_KBC_STATUS:
    case PORT_CMOS_INDEX:
    case PORT_CMOS_DATA:
    case PORT_SYSTEM_CONTROL: expected = PortWidth::Byte; break;
    case PORT_VR_INDEX:
    case PORT_VR_DATA: expected = PortWidth::Word; break;
    case PORT_GPIO_OUTPUT_VALUE:
    case PORT_GPIO_OUTPUT_ENABLE: expected = PortWidth::Dword; break;
    default: record_fault(format("access to port 0x%04x, where no device answers", port)); return false;
    }
    if (width == expected) return true;
    auto bits = [](PortWidth w) {
        switch (w) {
        case PortWidth::Byte: return 8;
        case PortWidth::Word: return 16;
        case PortWidth::Dword: return 32;
        }
        return 0;
    };
    record_fault(format("%d-bit access to the %d-bit port 0x%04x", bits(width), bits(expected), port));
    return false;
}

std::uint8_t SimPlatform::port_in8(std::uint16_t port) {
    if (!port_ok(port, PortWidth::Byte)) return UNDECODED_BYTE;
    switch (port) {
    case PORT_KBC_STATUS:
        if (config_.kbc_busy) return KBC_STATUS_INPUT_FULL;
        if (kbc_busy_reads_ > 0) {
            --kbc_busy_reads_;
            return KBC_STATUS_INPUT_FULL;
        }
        return 0;
    case PORT_KBC_DATA: return 0;
    case PORT_CMOS_INDEX: return cmos_index_;
    case PORT_CMOS_DATA: return cmos_[cmos_index_ & CMOS_INDEX_BITS];
    case PORT_SYSTEM_CONTROL: return system_control_;
    default: return UNDECODED_BYTE;
    }
}

void SimPlatform::kbc_write(std::uint16_t port, std::uint8_t value) {
    // A byte sent while the input buffer is full is lost.
    if (config_.kbc_busy || kbc_busy_reads_ > 0) return;
    kbc_busy_reads_ = KBC_BUSY_READS_PER_BYTE;
    if (port == PORT_KBC_STATUS) {
        kbc_output_port_next_ = value == KBC_CMD_WRITE_OUTPUT_PORT;
        return;
    }
    if (kbc_output_port_next_) a20_ = (value & KBC_OUTPUT_PORT_A20) != 0;
    kbc_output_port_next_ = false;
}

void SimPlatform::port_out8(std::uint16_t port, std::uint8_t value) {
    if (!port_ok(port, PortWidth::Byte)) return;
    switch (port) {
    case PORT_KBC_DATA:
    case PORT_KBC_STATUS: kbc_write(port, value); return;
    case PORT_CMOS_INDEX: cmos_index_ = value; return;
    case PORT_CMOS_DATA: cmos_[cmos_index_ & CMOS_INDEX_BITS] = value; return;
    case PORT_SYSTEM_CONTROL:
        if ((value & SYSTEM_CONTROL_RESET) != 0) reset_requested_ = true;
        system_control_ = static_cast<std::uint8_t>(value & ~SYSTEM_CONTROL_RESET);
        return;
    default: return;
    }
}

std::uint16_t SimPlatform::port_in16(std::uint16_t port) {
    if (!port_ok(port, PortWidth::Word)) return VR_UNDECODED;
    if (port == PORT_VR_DATA && vr_selected_ && vr_index_ == VR_PANEL) return config_.panel;
    return VR_UNDECODED;
}

void SimPlatform::port_out16(std::uint16_t port, std::uint16_t value) {
    if (!port_ok(port, PortWidth::Word)) return;
    if (port != PORT_VR_INDEX) return;  // the panel register is read-only
    if (value == VR_UNLOCK) {
        vr_unlocked_ = true;
        return;
    }
    if (!vr_unlocked_) record_fault(format("virtual register 0x%04x selected without the unlock", value));
    vr_selected_ = vr_unlocked_;
    vr_index_ = value;
    vr_unlocked_ = false;
}

std::uint32_t SimPlatform::port_in32(std::uint16_t port) {
    if (!port_ok(port, PortWidth::Dword)) return 0xFFFFFFFF;
    return port == PORT_GPIO_OUTPUT_VALUE ? gpio_value_ : gpio_enable_;
}

void SimPlatform::port_out32(std::uint16_t port, std::uint32_t value) {
    if (!port_ok(port, PortWidth::Dword)) return;
    std::uint32_t& bits = port == PORT_GPIO_OUTPUT_VALUE ? gpio_value_ : gpio_enable_;
    bits = apply_set_clear(bits, value);
}

// ---- Report ---------------------------------------------------------------------------------

std::string SimPlatform::report(int exit_code) {
    const ChipActivity& activity = chip_->activity();
    std::string json = "{\n";
    json += format("  \"exit_code\": %d,\n", exit_code);
    json += "  \"chip\": " + json_string(chip_->geometry().name) + ",\n";
    json += format("  \"msr\": {\"0x%08x\": \"0x%016llx\", \"0x%08x\": \"0x%016llx\"},\n", MSR_ROM_REGION_CONFIG,
                   static_cast<unsigned long long>(msr_rom_config_), MSR_BALL_OPTIONS,
                   static_cast<unsigned long long>(msr_ball_options_));
    json += "  \"msr_writes\": [";
    for (std::size_t i = 0; i < msr_writes_.size(); ++i) {
        if (i > 0) json += ", ";
        json += format("[\"0x%08x\", \"0x%016llx\"]", msr_writes_[i].first,
                       static_cast<unsigned long long>(msr_writes_[i].second));
    }
    json += "],\n";
    json += format("  \"gpio20\": {\"output_enable\": %s, \"value\": %s},\n", json_bool((gpio_enable_ & GPIO20) != 0),
                   json_bool((gpio_value_ & GPIO20) != 0));
    json += "  \"locks\": {";
    if (chip_->geometry().lock_registers) {
        for (std::size_t block = 0; block < chip_->block_count(); ++block) {
            if (block > 0) json += ", ";
            json += format("\"0x%06x\": \"0x%02x\"", chip_->block_start(block), chip_->lock_register(block));
        }
    }
    json += "},\n";
    json += "  \"cmos\": \"";
    for (const std::uint8_t byte : cmos_) json += format("%02x", byte);
    json += "\",\n";
    json += format("  \"reset_requested\": %s,\n", json_bool(reset_requested_));
    json += format("  \"a20\": %s,\n", json_bool(a20_));
    json += format("  \"flat_addressing\": %s,\n", json_bool(flat_));
    json += format("  \"interrupts_enabled\": %s,\n", json_bool(interrupts_enabled()));
    json += format("  \"nmi_masked\": %s,\n", json_bool(nmi_masked()));
    json += format("  \"programmed_bytes\": %llu,\n", static_cast<unsigned long long>(activity.programmed_bytes));
    json += "  \"erased_blocks\": " + offset_list(activity.erased_blocks) + ",\n";
    json += "  \"erased_sectors\": " + offset_list(activity.erased_sectors) + ",\n";
    json += "  \"faults\": [";
    for (std::size_t i = 0; i < faults_.size(); ++i) {
        if (i > 0) json += ", ";
        json += json_string(faults_[i]);
    }
    if (faults_dropped_ > 0) {
        json += ", " + json_string(format("... and %zu more", faults_dropped_));
    }
    json += "]\n}\n";
    return json;
}

}  // namespace vortane::sim
