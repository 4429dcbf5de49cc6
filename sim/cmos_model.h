#pragma once
// Model of the real-time clock's CMOS RAM at ports 0x70 (index) and 0x71 (data): 128 bytes,
// 0x55 each at power-on. Bit 7 of the index masks the NMI; the index reads back as written.
// Not modelled: the clock and its registers (they are plain bytes here), the upper 128
// bytes, battery loss.

#include <cstddef>
#include <cstdint>

namespace vortane::sim {

class CmosModel {
public:
    static constexpr std::uint16_t INDEX_PORT = 0x70;
    static constexpr std::uint16_t DATA_PORT = 0x71;
    static constexpr std::size_t SIZE = 128;

    CmosModel();

    std::uint8_t read(std::uint16_t port) const;
    void write(std::uint16_t port, std::uint8_t value);

    const std::uint8_t* bytes() const { return bytes_; }
    bool nmi_masked() const;

private:
    std::uint8_t index_ = 0;
    std::uint8_t bytes_[SIZE];
};

}  // namespace vortane::sim
