/*
 * Owns the three static arrays; the reset zeroes each in full, since sizeof sees the array here,
 * not a pointer.
 */
#include "base/shared_buffers.h"

#include <cstring>

namespace vortane {

std::uint8_t chunk_buffer[CHUNK_SIZE];
std::uint8_t readback_buffer[CHUNK_SIZE];
char xml_header_text[XML_HEADER_CAPACITY];

void reset_shared_buffers() {
    std::memset(chunk_buffer, 0, sizeof chunk_buffer);
    std::memset(readback_buffer, 0, sizeof readback_buffer);
    std::memset(xml_header_text, 0, sizeof xml_header_text);
}

}  // namespace vortane
