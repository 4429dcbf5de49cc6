// Temporary names beside a target: in the target's directory, of one short fixed length
// whatever the target's own name (so a target of the longest name a file system takes still
// gets one), different for each attempt.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/atomic_file.h"

namespace vortane {
namespace {

TEST(TemporaryName, IsShortOfFixedLengthInTheTargetsDirectory) {
    struct Case {
        const char* name;
        std::string target;
        std::string directory;  // the prefix the temporary name must begin with
    };
    const Case CASES[] = {
        {"bare name", "out.bin", ""},
        {"the longest name", std::string(255, 'n'), ""},
        {"in a directory", "dir/sub/" + std::string(250, 'x'), "dir/sub/"},
        {"absolute", "/tmp/out.bin", "/tmp/"},
    };
    for (const Case& c : CASES) {
        std::set<std::string> seen;
        for (unsigned attempt = 0; attempt < 16; ++attempt) {
            const std::string name = temporary_name_beside(c.target, attempt);
            ASSERT_EQ(name.rfind(c.directory, 0), 0U) << c.name << ": " << name;
            const std::string base = name.substr(c.directory.size());
            EXPECT_EQ(base.size(), 17U) << c.name << ": " << base;
            EXPECT_EQ(base.find('/'), std::string::npos) << c.name;
            EXPECT_EQ(base.rfind(".vt", 0), 0U) << c.name << ": " << base;
            seen.insert(base);
        }
        EXPECT_EQ(seen.size(), 16U) << c.name << ": two attempts gave the same name";
    }
}

}  // namespace
}  // namespace vortane
