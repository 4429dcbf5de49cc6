#pragma once
// Buffers shared by several steps, process-wide: the chunk buffer and the readback buffer of
// every chunked transfer and comparison, and the XML header text buffer of the firmware file.

#include <cstddef>
#include <cstdint>

namespace vortane {

inline constexpr std::size_t CHUNK_SIZE = 8192;
inline constexpr std::size_t XML_HEADER_CAPACITY = 1024;

extern std::uint8_t chunk_buffer[CHUNK_SIZE];
extern std::uint8_t readback_buffer[CHUNK_SIZE];
// Holds the header text and its terminating zero byte.
extern char xml_header_text[XML_HEADER_CAPACITY];

// Clears all three at the start of a run, so that no run sees what an earlier one left.
void reset_shared_buffers();

}  // namespace vortane
