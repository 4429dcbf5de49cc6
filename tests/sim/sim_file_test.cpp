// The simulator's file pieces: where a name leads through symbolic links, and the whole-file
// replacement (mode kept, a new file never replacing one that appeared, nothing left behind
// when it fails).
#include "sim_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace vortane::sim {
namespace {

using testing::list_directory;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Covers plain files, relative and absolute links, chains, a link to a name that does not exist
// yet, and names that end in /proc.
TEST(SimFileLinks, ANameLeadsThroughItsLinksToAFileOrANewName) {
    TempDir dir;
    ::mkdir(dir.file("sub").c_str(), 0755);
    write_file(dir.file("sub/real"), "x");
    ::symlink("real", dir.file("sub/relative").c_str());       // read from the link's directory
    ::symlink("sub/relative", dir.file("chain").c_str());      // a link to a link
    ::symlink(dir.file("sub/real").c_str(), dir.file("absolute").c_str());
    ::symlink("sub/missing", dir.file("dangling").c_str());
    ::symlink("/proc/self/fd/1", dir.file("stdout").c_str());
    // The chain takes two steps: chain leads to sub/relative, whose text "real" is read from sub
    // and so gives sub/real. Read from the top directory it would name a file that does not exist.
    const struct {
        std::string name;
        std::string resolved;
        bool through_proc;
    } cases[] = {
        {dir.file("sub/real"), dir.file("sub/real"), false},
        {dir.file("sub/relative"), dir.file("sub/real"), false},
        {dir.file("chain"), dir.file("sub/real"), false},
        {dir.file("absolute"), dir.file("sub/real"), false},
        {dir.file("dangling"), dir.file("sub/missing"), false},
        {dir.file("new"), dir.file("new"), false},
        {dir.file("stdout"), "", true},
        {"/proc/self/fd/0", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both results start fresh for each case, so a value from the case before cannot satisfy a
        // check.
        std::string resolved;
        bool through_proc = false;
        ASSERT_TRUE(resolve_links(c.name, resolved, through_proc)) << std::strerror(errno);
        // What a descriptor under /proc leads to depends on how the test was started, so only the
        // flag is checked for those names.
        if (!c.through_proc) {
            EXPECT_EQ(resolved, c.resolved);
        }
        EXPECT_EQ(through_proc, c.through_proc);
    }
}

// The links a and b point at each other, so following them would never end. The function must give
// up with ELOOP, and errno is read before another call can change it.
TEST(SimFileLinks, ALoopOfLinksIsRefused) {
    TempDir dir;
    ::symlink("b", dir.file("a").c_str());
    ::symlink("a", dir.file("b").c_str());
    std::string resolved;
    bool through_proc = false;
    EXPECT_FALSE(resolve_links(dir.file("a"), resolved, through_proc));
    EXPECT_EQ(errno, ELOOP);
}

// A null old means that the target must not exist yet; otherwise old describes the file being
// replaced. On success the caller owns the open descriptor in fd and must close it; on failure fd
// is -1 and error_number tells why.
Replacement replace(const std::string& target, const std::string& data, const struct stat* old) {
    return replace_file(target, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), old, false);
}

TEST(SimFileReplacement, AnOldFileKeepsItsModeANewOneGetsTheUmasks) {
    TempDir dir;
    write_file(dir.file("old"), "old");
    ::chmod(dir.file("old").c_str(), 0751);
    // Taken before the replacement, as the source of the mode to keep and of the inode number to
    // compare with.
    struct stat old {};
    ASSERT_EQ(::stat(dir.file("old").c_str(), &old), 0);
    const Replacement replaced = replace(dir.file("old"), "new data", &old);
    ASSERT_GE(replaced.fd, 0) << std::strerror(replaced.error_number);
    ::close(replaced.fd);
    EXPECT_EQ(replaced.error_number, 0);
    struct stat now {};
    ASSERT_EQ(::stat(dir.file("old").c_str(), &now), 0);
    // The mask removes the file type bits and leaves the permissions.
    EXPECT_EQ(now.st_mode & 07777, 0751u);
    // A different inode shows that a new file took the place of the old one, which was not
    // overwritten in place.
    EXPECT_NE(now.st_ino, old.st_ino);
    EXPECT_EQ(read_file(dir.file("old")), "new data");

    // A new file gets 0666 without the bits of the mask: 0666 and 027 give 0640. The mask belongs
    // to the whole process, so it is put back before a failed check can leave the test.
    const mode_t mask = ::umask(027);
    const Replacement created = replace(dir.file("new"), "fresh", nullptr);
    ::umask(mask);
    ASSERT_GE(created.fd, 0) << std::strerror(created.error_number);
    ::close(created.fd);
    ASSERT_EQ(::stat(dir.file("new").c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    // Nothing but the two targets remains, so the temporary files are gone.
    EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"new", "old"}));
}

TEST(SimFileReplacement, AFailureLeavesTheTargetAndNoTemporaryFile) {
    TempDir dir;
    write_file(dir.file("there"), "first");
    ::mkdir(dir.file("directory").c_str(), 0755);
    // A non-null old sends the directory case down the path for existing targets, where the
    // replacement itself fails.
    struct stat directory {};
    ASSERT_EQ(::stat(dir.file("directory").c_str(), &directory), 0);
    // Each row fails for a different reason: the target exists although none was expected, a file
    // cannot replace a directory, or the parent directory is missing.
    const struct {
        const char* name;
        std::string target;
        const struct stat* old;
        int error_number;
    } cases[] = {
        {"a new file where one appeared", dir.file("there"), nullptr, EEXIST},
        {"over a directory", dir.file("directory"), &directory, EISDIR},
        {"in a missing directory", dir.file("gone/file"), nullptr, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Replacement r = replace(c.target, "second", c.old);
        EXPECT_EQ(r.fd, -1);
        EXPECT_EQ(r.error_number, c.error_number) << std::strerror(r.error_number);
        EXPECT_EQ(read_file(dir.file("there")), "first");
        // The listing shows that no temporary file stays beside the target, and the next check
        // that none was put inside the directory.
        EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"directory", "there"}));
        EXPECT_EQ(list_directory(dir.file("directory")), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace vortane::sim
