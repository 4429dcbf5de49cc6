// The system texts after an error message: glibc's words for every error number the file
// layer reports, on every system (the Windows build carries them itself).

#include "base/system_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace vortane {
namespace {

struct Case {
    int error_number;
    const char* text;
};

TEST(SystemErrorText, TheWordsOfGlibc) {
    const Case cases[] = {
        {ENOENT, "No such file or directory"}, {EIO, "Input/output error"},
        {EBADF, "Bad file descriptor"},        {ENOMEM, "Cannot allocate memory"},
        {EACCES, "Permission denied"},         {EEXIST, "File exists"},
        {ENOTDIR, "Not a directory"},          {EISDIR, "Is a directory"},
        {EINVAL, "Invalid argument"},          {EMFILE, "Too many open files"},
        {EFBIG, "File too large"},             {ENOSPC, "No space left on device"},
        {ESPIPE, "Illegal seek"},              {EROFS, "Read-only file system"},
        {ENAMETOOLONG, "File name too long"},  {ENOTEMPTY, "Directory not empty"},
        {EXDEV, "Invalid cross-device link"},  {EPIPE, "Broken pipe"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(system_error_text(c.error_number)), c.text) << c.error_number;
}

TEST(SystemErrorText, AnUnknownNumberIsNamed) {
    EXPECT_EQ(std::string(system_error_text(9999)), "Unknown error 9999");
}

}  // namespace
}  // namespace vortane
