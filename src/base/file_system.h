#pragma once
// The operating system's side of base/file: the few calls the buffered File is built on.
// file_posix.cpp implements them with descriptors, file_win32.cpp with Win32 handles; the
// build picks one. Every function leaves errno as the POSIX calls would, so that the messages
// print the same system texts on every system.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/file.h"

namespace vortane::file_system {

using Handle = std::intptr_t;
inline constexpr Handle NO_HANDLE = -1;

// A regular file (a directory fails with EISDIR); NO_HANDLE on failure, errno set.
[[nodiscard]] Handle open(const std::string& name, File::Mode mode);
// Full transfers at an absolute position. A read stops early only at the end of the file
// (errno 0) or on an error (errno set); a write only on an error.
[[nodiscard]] std::size_t read_at(Handle handle, std::uint8_t* destination, std::size_t size, std::int64_t position);
[[nodiscard]] std::size_t write_at(Handle handle, const std::uint8_t* source, std::size_t size, std::int64_t position);
// -1 on failure, errno set.
[[nodiscard]] std::int64_t size(Handle handle);
bool close(Handle handle);

}  // namespace vortane::file_system
