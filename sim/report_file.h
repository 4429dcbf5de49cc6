#pragma once
// Where the report goes (--report=FILE), settled at power-on so that a target that cannot be
// used is refused before the program runs.
//
// Written in place, as a shell's ">" would: a target that is no regular file (a device such as
// /dev/null, a terminal, a FIFO, which is opened at power-on and so waits for its reader
// there), a name that stands for a file the process has open (/dev/stdout, /dev/fd/N), and the
// file standard output or error goes to (written through that descriptor, after the program's
// output). Any other
// target is replaced whole (sim_file.h): a regular file, through a symbolic link the file it
// leads to, or a new file. Refused: a directory, and a regular file of more than one name (hard
// links), which a replacement would part.

#include <string>

namespace vortane::sim {

class ReportFile {
public:
    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // False with error when the target cannot take a report.
    bool prepare(const std::string& name, std::string& error);
    bool write(const std::string& text, std::string& error);

private:
    std::string name_;      // as given, for messages
    std::string resolved_;  // the file to replace, where a link led
    int fd_ = -1;           // the target written in place, or -1
    bool owned_ = true;     // fd_ is this object's own, not standard output or error
};

}  // namespace vortane::sim
