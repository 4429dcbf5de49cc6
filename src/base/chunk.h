#pragma once
// The unit of every chunked transfer and comparison: at most 8192 bytes move per call. Each
// step holds its own chunks (on the stack, two at most at a time).

#include <array>
#include <cstddef>
#include <cstdint>

namespace vortane {

inline constexpr std::size_t CHUNK_SIZE = 8192;

using Chunk = std::array<std::uint8_t, CHUNK_SIZE>;

}  // namespace vortane
