#pragma once
// The working directory for the length of one run: file names are given relative.

#include <filesystem>
#include <string>

namespace vortane::testing {

class InDirectory {
public:
    explicit InDirectory(const std::string& path) : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~InDirectory() { std::filesystem::current_path(before_); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path before_;
};

}  // namespace vortane::testing
