// Files through the Win32 API: UTF-16 names at CreateFileW, positioned transfers through
// OVERLAPPED offsets, the system's error codes mapped to the errno values the POSIX build
// leaves, so that messages and their system texts are the same. Every file is opened sharing
// read, write and delete with others, as on Linux: the image's exclusion is its lock, and a
// temporary file can be renamed into place while it is still open.

#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "base/atomic_file.h"
#include "base/file_system.h"
#include "base/utf16_win32.h"

namespace vortane {

namespace {

// One ReadFile or WriteFile moves at most this much; larger transfers loop.
constexpr std::size_t MAX_TRANSFER = 1U << 30;

int errno_for(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_LOCK_FAILED:
        return EWOULDBLOCK;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    default:
        return EIO;
    }
}

void set_errno_from_system() { errno = errno_for(::GetLastError()); }

HANDLE native(file_system::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

OVERLAPPED at_position(std::int64_t position) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(position) & 0xFFFFFFFFU);
    where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(position) >> 32);
    return where;
}

bool directory_named(const std::wstring& name) {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Identity of a named file: volume and file index, as a device and inode number are on Linux.
std::uint64_t file_index(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// Only files on a disk have an identity; a console, NUL or a pipe is not a regular file.
bool identify_open(HANDLE handle, file_system::Identity& identity) {
    identity = {};
    if (::GetFileType(handle) != FILE_TYPE_DISK) return true;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info) == 0) return false;
    identity.regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = file_index(info);
    return true;
}

// The name itself, a link not followed, for looking at it or deleting it.
HANDLE open_name_itself(const std::string& name, DWORD access) {
    return ::CreateFileW(to_utf16(name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool identify(const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE handle = ::CreateFileW(to_utf16(name).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    return known;
}

}  // namespace

namespace file_system {

Handle open(const std::string& name, File::Mode mode, Identity& identity) {
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
    case File::Mode::Read: access = GENERIC_READ; break;
    case File::Mode::ReadWrite: break;
    case File::Mode::Create: disposition = CREATE_ALWAYS; break;
    case File::Mode::CreateExclusive: disposition = CREATE_NEW; break;
    }
    const std::wstring wide = to_utf16(name);
    // Others may read, write and delete meanwhile, as on Linux; the image's lock is separate.
    const HANDLE handle = ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A directory is refused as "access denied"; say what Linux says.
        errno = error == ERROR_ACCESS_DENIED && directory_named(wide) ? EISDIR : errno_for(error);
        return NO_HANDLE;
    }
    if (!identify_open(handle, identity)) {
        set_errno_from_system();
        ::CloseHandle(handle);
        return NO_HANDLE;
    }
    return reinterpret_cast<Handle>(handle);
}

std::size_t read_at(Handle handle, std::uint8_t* destination, std::size_t size, std::int64_t position) {
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED where = at_position(position + static_cast<std::int64_t>(done));
        const DWORD wanted = static_cast<DWORD>(std::min(size - done, MAX_TRANSFER));
        DWORD got = 0;
        if (::ReadFile(native(handle), destination + done, wanted, &got, &where) == 0) {
            if (::GetLastError() == ERROR_HANDLE_EOF) {
                errno = 0;
            } else {
                set_errno_from_system();
            }
            return done;
        }
        if (got == 0) {
            errno = 0;
            return done;
        }
        done += got;
    }
    return done;
}

std::size_t write_at(Handle handle, const std::uint8_t* source, std::size_t size, std::int64_t position) {
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED where = at_position(position + static_cast<std::int64_t>(done));
        const DWORD wanted = static_cast<DWORD>(std::min(size - done, MAX_TRANSFER));
        DWORD put = 0;
        if (::WriteFile(native(handle), source + done, wanted, &put, &where) == 0) {
            // The file's permissions were checked when it was opened; a refusal now means the
            // handle was opened for reading only, which POSIX reports as a bad descriptor.
            const DWORD error = ::GetLastError();
            errno = error == ERROR_ACCESS_DENIED ? EBADF : errno_for(error);
            return done;
        }
        if (put == 0) {
            errno = ENOSPC;
            return done;
        }
        done += put;
    }
    return done;
}

std::int64_t size(Handle handle) {
    LARGE_INTEGER length{};
    if (::GetFileSizeEx(native(handle), &length) == 0) {
        set_errno_from_system();
        return -1;
    }
    return static_cast<std::int64_t>(length.QuadPart);
}

bool close(Handle handle) {
    if (::CloseHandle(native(handle)) != 0) return true;
    set_errno_from_system();
    return false;
}

bool sync(Handle handle) {
    if (::FlushFileBuffers(native(handle)) != 0) return true;
    set_errno_from_system();
    return false;
}

bool lock_exclusive(Handle handle) {
    OVERLAPPED from_start{};
    if (::LockFileEx(native(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                     &from_start) != 0) {
        return true;
    }
    const DWORD error = ::GetLastError();
    errno = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK : errno_for(error);
    return false;
}

// Windows has no nameless files: the private copy is a named file removed at once.
Handle create_unnamed(const std::string&, Identity&) {
    errno = ENOTSUP;
    return NO_HANDLE;
}

std::string temporary_directory() {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, path);
    if (length == 0 || length > MAX_PATH) return std::string();
    return to_utf8(std::wstring(path, length));
}

std::string directory_prefix(const std::string& name) {
    const std::size_t separator = name.find_last_of("/\\");
    if (separator != std::string::npos) return name.substr(0, separator + 1);
    // "C:name" is relative to drive C's current directory.
    if (name.size() >= 2 && name[1] == ':') return name.substr(0, 2);
    return std::string();
}

unsigned long process_id() { return ::GetCurrentProcessId(); }

// MOVEFILE_WRITE_THROUGH returns only when the move is on the disk.
bool rename_into_place(const std::string& from, const std::string& to, bool replace, bool& renamed) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    renamed = ::MoveFileExW(to_utf16(from).c_str(), to_utf16(to).c_str(), flags) != 0;
    if (renamed) return true;
    set_errno_from_system();
    return false;
}

}  // namespace file_system

bool file_exists(const std::string& name) {
    return ::GetFileAttributesW(to_utf16(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool slash_begins_absolute_names() { return false; }

bool same_file(const std::string& first, const std::string& second) {
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    return identify(first, a) && identify(second, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool names_file(const std::string& name, std::uint64_t device, std::uint64_t inode) {
    BY_HANDLE_FILE_INFORMATION info{};
    return identify(name, info) && info.dwVolumeSerialNumber == device && file_index(info) == inode;
}

bool delete_file(const std::string& name) {
    const std::wstring wide = to_utf16(name);
    if (::DeleteFileW(wide.c_str()) != 0) return true;
    const DWORD error = ::GetLastError();
    errno = error == ERROR_ACCESS_DENIED && directory_named(wide) ? EISDIR : errno_for(error);
    return false;
}

// The name is opened itself and deleted through that same handle, so the file compared is the
// file removed, whatever happens to the name meanwhile.
bool delete_own_file(const std::string& name, std::uint64_t device, std::uint64_t inode) {
    const HANDLE handle = open_name_itself(name, DELETE | FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from_system();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool deleted = false;
    if (::GetFileInformationByHandle(handle, &info) == 0) {
        set_errno_from_system();
    } else if (info.dwVolumeSerialNumber != device || file_index(info) != inode) {
        errno = EEXIST;
    } else {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        deleted = ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
        if (!deleted) set_errno_from_system();
    }
    ::CloseHandle(handle);
    return deleted;
}

bool exists_but_not_regular(const std::string& name) {
    const HANDLE handle = open_name_itself(name, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool other = ::GetFileType(handle) != FILE_TYPE_DISK;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!other && ::GetFileInformationByHandle(handle, &info) != 0) {
        other = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }
    ::CloseHandle(handle);
    return other;
}

bool is_directory(const std::string& name) {
    const DWORD attributes = ::GetFileAttributesW(to_utf16(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace vortane
