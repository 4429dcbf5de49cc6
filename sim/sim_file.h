#pragma once
// How the simulator writes its files (the flash file, the report): the pieces both share.
//
// A regular file is replaced whole: the data go to a temporary file of a short name of fixed
// length beside it, which gets the old file's mode (and owner, where the system lets it),
// is fsynced and renamed over the name; then the directory is fsynced. Until the rename the
// old file stays as it was; a failed step removes the temporary file. A symbolic link is
// followed to the file it leads to, which is the one replaced: the link stays a link.
//
// Every write holds the signals the program holds (HostPlatform::hold_signals), so that no
// temporary file outlives it and no stop request catches it half-way.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vortane::sim {

// The signals the program holds, held for the object's life.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
};

// Where a name leads: the symbolic links of its last part followed (a relative link read
// from the link's directory), to a name that is no link or does not exist. False with errno
// set (ELOOP after 40 links). through_proc is set when a link led into /proc: the name then
// stands for a file the process has open (/dev/stdout, /dev/fd/N), not for a place on a disk.
[[nodiscard]] bool resolve_links(const std::string& name, std::string& resolved, bool& through_proc);

// The text of an error: "<what> '<name>': <the system's text>".
[[nodiscard]] std::string error_text(const char* what, const std::string& name, int error_number);

// Writes everything; false with errno set (ENOSPC for a write that takes nothing).
[[nodiscard]] bool write_all(int fd, const std::uint8_t* data, std::size_t size);

struct Replacement {
    int fd = -1;           // the file now under the name, open for reading; -1 when none
    int error_number = 0;  // why it failed; with fd >= 0, the name already leads to the new file
};

// Puts a new file with the data under `target` (a name that is no symbolic link). old: the
// file it replaces (its mode and owner are kept), or nullptr for a new file (mode 0666 less
// the umask), which never replaces a name that exists meanwhile (EEXIST). lock: the new file is
// locked (flock) before it takes the name.
[[nodiscard]] Replacement replace_file(const std::string& target, const std::uint8_t* data, std::size_t size,
                                       const struct stat* old, bool lock);

}  // namespace vortane::sim
