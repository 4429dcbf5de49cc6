#pragma once
// Runs a built program as its own process, for the end-to-end tests: arguments, standard
// input, working directory and resource limits in; exact stdout, stderr and exit status out.

#include <string>
#include <vector>

namespace vortane::testing {

struct RunResult {
    std::string out;
    std::string err;
    int exit_code = -1;     // the process status, or -1 when it did not exit normally
    int signal = 0;         // the signal that ended it, if one did
};

struct RunOptions {
    std::string input;                 // bytes on standard input (then end of input)
    std::string directory;             // working directory; empty: the current one
    long file_size_limit = -1;         // RLIMIT_FSIZE in bytes, -1 for none (SIGXFSZ ignored)
};

// closed: descriptors among 0, 1 and 2 that the program starts with closed (as after <&-).
RunResult run_binary(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options = {}, const std::vector<int>& closed = {});

// The text with control characters made visible (\b, \a, \n kept as line ends, \xNN), for
// failure messages that show exactly what differs.
std::string visible(const std::string& text);

// A fresh empty directory under the system's temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool path_exists(const std::string& path);
// The names in a directory, without "." and "..", sorted.
std::vector<std::string> list_directory(const std::string& path);

}  // namespace vortane::testing
