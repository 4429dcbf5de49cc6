#include <cerrno>
#include <cstdio>

#include "base/system_error_text.h"

namespace vortane {

namespace {

struct ErrorText {
    int error_number;
    const char* text;
};

// glibc's texts. The numbers are the Windows C library's own; file_win32.cpp maps the system's
// error codes onto these, and the chip drivers' status error (EACCES) is among them.
constexpr ErrorText TEXTS[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {EBADF, "Bad file descriptor"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {EMFILE, "Too many open files"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "Read-only file system"},
    {EPIPE, "Broken pipe"},
    {ENAMETOOLONG, "File name too long"},
    {ENOTEMPTY, "Directory not empty"},
    {EILSEQ, "Invalid or incomplete multibyte or wide character"},
};

}  // namespace

const char* system_error_text(int error_number) {
    for (const ErrorText& entry : TEXTS) {
        if (entry.error_number == error_number) return entry.text;
    }
    // As glibc words a number it does not know; the buffer is the program's only one, and the
    // program is single-threaded.
    static char unknown[32];
    std::snprintf(unknown, sizeof unknown, "Unknown error %d", error_number);
    return unknown;
}

}  // namespace vortane
