/*
 * Models CMOS memory behind an index port and a data port, where the index written last selects
 * the byte that later data accesses reach.
 */
#include "cmos_model.h"

#include <cstring>

namespace vortane::sim {

namespace {

constexpr std::uint8_t NMI_MASK = 0x80;
constexpr std::uint8_t INDEX_BITS = 0x7F;
constexpr std::uint8_t POWER_ON_BYTE = 0x55;

}  // namespace

CmosModel::CmosModel() { std::memset(bytes_, POWER_ON_BYTE, sizeof bytes_); }

std::uint8_t CmosModel::read(std::uint16_t port) const {
    return port == INDEX_PORT ? index_ : bytes_[index_ & INDEX_BITS];
}

void CmosModel::write(std::uint16_t port, std::uint8_t value) {
    if (port == INDEX_PORT) {
        // Stored whole, since nmi_masked needs bit 7: 0x8F selects byte 0x0F and masks NMI.
        index_ = value;
    } else {
        bytes_[index_ & INDEX_BITS] = value;
    }
}

bool CmosModel::nmi_masked() const { return (index_ & NMI_MASK) != 0; }

}  // namespace vortane::sim
