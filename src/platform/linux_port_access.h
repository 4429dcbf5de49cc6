#pragma once
// I/O port access for the Linux panel platform: one small object that is granted a few port
// ranges and then reads and writes them at 8, 16 or 32 bits.
//
// On the panel the ports are reached with ioperm() and the in/out instructions; in tests an
// ordinary file stands in for the port space, read and written at offset = port number with
// the access's width (little-endian, as the bus delivers it). Nothing outside the granted
// ranges is ever touched: such an access is refused by the object itself.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vortane {

struct PortRange {
    std::uint16_t first;
    std::uint16_t count;
};

class PortAccess {
public:
    virtual ~PortAccess() = default;
    // Grants exactly these ranges. False (with a line for the user in problem) when the
    // system refuses; nothing stays granted then.
    virtual bool grant(const std::vector<PortRange>& ranges, std::string& problem) = 0;
    // Gives the ranges back.
    virtual void release() = 0;
    // width_bytes is 1, 2 or 4. Reads outside the granted ranges return all ones.
    virtual std::uint32_t in(std::uint16_t port, int width_bytes) = 0;
    virtual void out(std::uint16_t port, std::uint32_t value, int width_bytes) = 0;
};

// True when [port, port + width_bytes) lies inside one of the ranges.
[[nodiscard]] bool ports_inside(const std::vector<PortRange>& ranges, std::uint16_t port, int width_bytes);

// ioperm() and in/out instructions (x86 only; elsewhere every grant is refused).
[[nodiscard]] std::unique_ptr<PortAccess> make_io_port_access();
// An ordinary file at offset = port number.
[[nodiscard]] std::unique_ptr<PortAccess> make_file_port_access(const std::string& path);

}  // namespace vortane
