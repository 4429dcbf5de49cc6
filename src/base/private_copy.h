#pragma once
// A private copy of a file's first bytes, for reading it again and again while the original
// may change on the disk: a file without a name (O_TMPFILE), or where the file system has
// none, a file of a temporary name that is removed as soon as it is open. Nobody else can
// open it by a name, and it vanishes when it is closed or the process ends.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/file.h"

namespace vortane {

enum class CopyResult {
    Made,        // `copy` holds the copy, as long as the source had bytes (shorter at its end)
    ReadFailed,  // reading the source failed, errno set
    NoCopy,      // no directory took the copy, errno set by the last one tried
};

// Tries the directories (prefixes: "" for the current one, else ending in a separator) in
// turn. The named way has a short moment between the creation and the removal: the caller
// holds termination requests over the call.
[[nodiscard]] CopyResult make_private_copy(File& source, std::int64_t size, const std::vector<std::string>& directories,
                                           std::unique_ptr<File>& copy);

}  // namespace vortane
