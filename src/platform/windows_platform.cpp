#include "platform/windows_platform.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace vortane {

namespace {

constexpr int KEY_ENTER = 13;  // also the key at the end of input
// What the Linux build reports for a cursor or function key: the byte after its ESC.
constexpr int KEY_CURSOR_OR_FUNCTION = '[';
// Exit codes as a shell reports a process ended by SIGINT and SIGHUP on Linux.
constexpr int EXIT_INTERRUPTED = 130;
constexpr int EXIT_HUNG_UP = 129;

void write_all(HANDLE handle, const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD wanted = size > 0x40000000U ? 0x40000000U : static_cast<DWORD>(size);
        DWORD put = 0;
        if (::WriteFile(handle, data, wanted, &put, nullptr) == 0 || put == 0) return;  // output errors are not tested
        data += put;
        size -= put;
    }
}

// ---- Process-wide console state, shared with the control handler's thread ------------------
// The handler runs on a thread of its own; the hold depth and a kept-back request are guarded
// by one lock.

SRWLOCK g_lock = SRWLOCK_INIT;
int g_hold_depth = 0;
int g_kept_back_exit = 0;   // exit code of a request kept back by a hold, or 0
UINT g_output_code_page = 0;  // the console's code page as found, put back on the way out

void restore_console() {
    if (g_output_code_page != 0) ::SetConsoleOutputCP(g_output_code_page);
}

// Ends the process at once, without unwinding, as the signal does on Linux: what was written
// to files stays written, what the program still buffers is lost.
[[noreturn]] void end_now(int code) {
    restore_console();
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
    ::ExitProcess(static_cast<UINT>(code));
}

BOOL WINAPI on_control_event(DWORD event) {
    int code = 0;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: code = EXIT_INTERRUPTED; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: code = EXIT_HUNG_UP; break;
    default: return FALSE;
    }
    ::AcquireSRWLockExclusive(&g_lock);
    if (g_hold_depth == 0) end_now(code);
    if (g_kept_back_exit == 0) g_kept_back_exit = code;
    ::ReleaseSRWLockExclusive(&g_lock);
    // After a closing console's handler returns the system ends the process; this thread
    // waits instead, so that the release of the hold ends it (within the system's grace time).
    if (code == EXIT_HUNG_UP) {
        for (;;) ::Sleep(INFINITE);
    }
    return TRUE;
}

bool is_modifier(WORD virtual_key) {
    switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return true;
    default:
        return false;
    }
}

// The key an input event stands for, or -1 for events that are no key press (key releases,
// modifier keys alone, mouse, focus and size events).
int key_of(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT) return -1;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (key.bKeyDown == 0) return -1;
    const unsigned character = key.uChar.UnicodeChar;
    if (character == 0) return is_modifier(key.wVirtualKeyCode) ? -1 : KEY_CURSOR_OR_FUNCTION;
    if (character < 0x80) return static_cast<int>(character);
    // A letter beyond ASCII: the first byte of its UTF-8 form, as a terminal sends it.
    if (character < 0x800) return static_cast<int>(0xC0 | (character >> 6));
    return static_cast<int>(0xE0 | (character >> 12));
}

HANDLE input_handle() { return ::GetStdHandle(STD_INPUT_HANDLE); }

bool input_is_console() {
    DWORD mode = 0;
    return ::GetConsoleMode(input_handle(), &mode) != 0;
}

// What a look into the pipe on standard input finds. A pipe of Windows can be looked into; one
// that cannot (wine hands a program the pipes of the Unix shell that started it so) is read
// without a look.
enum class PipeLook { Bytes, Empty, Ended, Blind };

PipeLook look_into_pipe(HANDLE handle) {
    DWORD available = 0;
    if (::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) != 0) {
        return available > 0 ? PipeLook::Bytes : PipeLook::Empty;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED ? PipeLook::Ended : PipeLook::Blind;
}

}  // namespace

WindowsPlatform::WindowsPlatform() {
    ::SetConsoleCtrlHandler(on_control_event, TRUE);
    DWORD mode = 0;
    if (::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0) {
        // File names and texts are UTF-8; the console shows them as such.
        g_output_code_page = ::GetConsoleOutputCP();
        ::SetConsoleOutputCP(CP_UTF8);
    }
}

WindowsPlatform::~WindowsPlatform() {
    flush_out();
    restore_console();
}

void WindowsPlatform::write_out(const char* data, std::size_t size) {
    out_buffer_.append(data, size);
    if (out_buffer_.size() >= 16384) flush_out();
}

void WindowsPlatform::flush_out() {
    if (out_buffer_.empty()) return;
    const int saved = errno;
    write_all(::GetStdHandle(STD_OUTPUT_HANDLE), out_buffer_.data(), out_buffer_.size());
    out_buffer_.clear();
    errno = saved;
}

void WindowsPlatform::write_err(const char* data, std::size_t size) {
    flush_out();
    const int saved = errno;
    write_all(::GetStdHandle(STD_ERROR_HANDLE), data, size);
    errno = saved;
}

int WindowsPlatform::next_byte(bool wait) {
    if (pending_at_ < pending_.size()) return static_cast<unsigned char>(pending_[pending_at_++]);
    if (input_ended_) return INPUT_ENDED;
    const HANDLE handle = input_handle();
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        input_ended_ = true;
        return INPUT_ENDED;
    }
    // One byte at a time, as the Linux build reads, so that what the program does not read is
    // left to whoever reads the input next; only from a pipe that cannot be looked into, a
    // read takes all that has arrived, so that keys sent together are waiting after the first.
    DWORD wanted = 1;
    if (::GetFileType(handle) == FILE_TYPE_PIPE) {
        const PipeLook look = look_into_pipe(handle);
        if (look == PipeLook::Ended) {
            input_ended_ = true;  // the writer has gone
            return INPUT_ENDED;
        }
        if (look != PipeLook::Bytes && !wait) return INPUT_NONE;
        if (look == PipeLook::Blind) wanted = PIPE_READ_SIZE;
    }
    char bytes[PIPE_READ_SIZE];
    DWORD got = 0;
    if (::ReadFile(handle, bytes, wanted, &got, nullptr) != 0 && got > 0) {
        pending_.assign(bytes + 1, got - 1);
        pending_at_ = 0;
        return static_cast<unsigned char>(bytes[0]);
    }
    input_ended_ = true;  // end of input, or an input that cannot be read any more
    return INPUT_ENDED;
}

bool WindowsPlatform::console_key_waiting() {
    const HANDLE handle = input_handle();
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (::PeekConsoleInputW(handle, &record, 1, &count) == 0 || count == 0) return false;
        if (key_of(record) >= 0) return true;
        ::ReadConsoleInputW(handle, &record, 1, &count);  // not a key press: dropped
    }
}

int WindowsPlatform::read_console_key() {
    const HANDLE handle = input_handle();
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (::ReadConsoleInputW(handle, &record, 1, &count) == 0 || count == 0) {
            input_ended_ = true;
            return KEY_ENTER;
        }
        const int key = key_of(record);
        if (key >= 0) return key;
    }
}

bool WindowsPlatform::key_waiting() {
    if (pending_at_ < pending_.size()) return true;
    if (input_ended_) return false;
    const int saved = errno;
    bool waiting = false;
    if (input_is_console()) {
        waiting = console_key_waiting();
    } else {
        const int byte = next_byte(false);
        if (byte >= 0) {
            pending_.assign(1, static_cast<char>(byte));  // kept for the next read
            pending_at_ = 0;
        }
        waiting = byte >= 0;
    }
    errno = saved;
    return waiting;
}

int WindowsPlatform::read_key() {
    // Only a wait needs the screen brought up to date (see the host platform).
    const bool pending = pending_at_ < pending_.size();
    if (!pending && !input_ended_) flush_out();
    const int saved = errno;
    int key = KEY_ENTER;
    if (!pending && !input_ended_ && input_is_console()) {
        key = read_console_key();
    } else {
        const int byte = next_byte(true);
        if (byte >= 0) key = byte;
    }
    errno = saved;
    return key;
}

int WindowsPlatform::pending_termination() {
    ::AcquireSRWLockExclusive(&g_lock);
    const int code = g_hold_depth > 0 ? g_kept_back_exit : 0;
    ::ReleaseSRWLockExclusive(&g_lock);
    return code;
}

void WindowsPlatform::hold_termination() {
    ::AcquireSRWLockExclusive(&g_lock);
    ++g_hold_depth;
    ::ReleaseSRWLockExclusive(&g_lock);
}

void WindowsPlatform::release_termination() {
    ::AcquireSRWLockExclusive(&g_lock);
    if (g_hold_depth > 0 && --g_hold_depth == 0 && g_kept_back_exit != 0) {
        flush_out();
        end_now(g_kept_back_exit);
    }
    ::ReleaseSRWLockExclusive(&g_lock);
}

// A terminal is a console here; a pipe, a file or NUL is not.
bool WindowsPlatform::input_is_terminal() { return input_is_console(); }

bool WindowsPlatform::output_is_terminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::uint32_t WindowsPlatform::clock_ms() { return static_cast<std::uint32_t>(::GetTickCount64()); }

void WindowsPlatform::sleep_ms(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

std::time_t WindowsPlatform::utc_time() { return std::time(nullptr); }

std::uint8_t* WindowsPlatform::allocate_block(std::size_t size) {
    return static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
}

void WindowsPlatform::free_block(std::uint8_t* block) { std::free(block); }

}  // namespace vortane
