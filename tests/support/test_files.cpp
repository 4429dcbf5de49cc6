/*
 * Makes text readable in test messages and does the tests' file work. Files are read and written
 * whole in binary mode, so bytes are not translated. A file that cannot be opened reads as an
 * empty string, like an empty file.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "support/run_binary.h"

namespace vortane::testing {

std::string visible(const std::string& text) {
    std::string shown;
    // Unsigned, so that byte 0xE9 is formatted as \xe9 and not sign-extended.
    for (unsigned char c : text) {
        switch (c) {
        case '\n': shown += "\\n\n"; break;
        case '\b': shown += "\\b"; break;
        case '\a': shown += "\\a"; break;
        case '\r': shown += "\\r"; break;
        case '\\': shown += "\\\\"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                shown += hex;
            } else {
                shown += static_cast<char>(c);
            }
        }
    }
    return shown;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Removing entries needs write and search permission on the directory, which a test may have
    // taken away. The error_code overloads report failures without throwing from the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool path_exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

std::vector<std::string> list_directory(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename().string());
    // The iterator's order is unspecified; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vortane::testing
