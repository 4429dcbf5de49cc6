#pragma once
// Asking the running system for an orderly restart: its own `reboot` program (systemd's,
// sysvinit's, busybox's) hands the request to init, which stops the services, unmounts the
// file systems and then restarts the machine. Found only in the system's directories under
// the device root, never through the caller's PATH.

#include <string>

namespace vortane {

enum class RebootRequest : unsigned char {
    Asked,    // the program took the request (exit status 0): the system is going down
    Refused,  // it ran and failed, was ended by a signal or did not finish in time
    Absent,   // the system has no reboot program
};

// Runs ROOT/{sbin,usr/sbin,bin,usr/bin}/reboot (the first found) without arguments, with
// the standard input, output and error of the process and a minimal environment, and waits
// up to `seconds` for it.
[[nodiscard]] RebootRequest ask_system_to_reboot(const std::string& root, unsigned seconds);

}  // namespace vortane
