#include "base/console.h"

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/system_error_text.h"

namespace vortane {

namespace {

ConsoleDevice* g_device = nullptr;
bool g_beep = false;
bool g_progress = true;
int g_quiet = 0;
std::vector<std::string> g_errors;

ConsoleDevice& device() {
    assert(g_device != nullptr);
    return *g_device;
}

VORTANE_PRINTF(1, 0) std::string format_text(const char* format, std::va_list arguments) {
    char small[512];
    std::va_list copy;
    va_copy(copy, arguments);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0) return {};
    if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, static_cast<std::size_t>(needed));
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(needed));
    return text;
}

// True while the last thing written to standard output was a progress figure.
bool g_figure_last = false;

}  // namespace

void attach_console(ConsoleDevice& console_device) {
    g_device = &console_device;
    g_figure_last = false;
    g_beep = false;
    g_progress = true;
    g_quiet = 0;
    g_errors.clear();
}

void detach_console() {
    g_device = nullptr;
    g_beep = false;
}

void set_console_beep(bool beep) { g_beep = beep; }

void set_console_progress(bool progress) { g_progress = progress; }

const std::vector<std::string>& reported_errors() { return g_errors; }

QuietConsole::QuietConsole() { ++g_quiet; }
QuietConsole::~QuietConsole() { --g_quiet; }

void out(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const std::string text = format_text(format, arguments);
    va_end(arguments);
    if (g_quiet > 0) return;
    g_figure_last = false;
    device().write_out(text.data(), text.size());
}

void out_text(std::string_view text) {
    if (g_quiet > 0) return;
    g_figure_last = false;
    device().write_out(text.data(), text.size());
}

void flush_out() { device().flush_out(); }

int read_key() { return device().read_key(); }

bool key_waiting() { return device().key_waiting(); }

int report_error(int error_number, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::string text = "\nERROR: " + format_text(format, arguments);
    va_end(arguments);
    if (error_number != 0) {
        errno = error_number;
        text += system_error_text(error_number);
        text += '\n';
    }
    if (g_quiet > 0) return error_number;
    g_errors.push_back(text.substr(8));
    device().write_err(text.data(), text.size());
    sound_beeps(3);
    return error_number;
}

bool prompts_unseen() { return device().input_is_terminal() && !device().output_is_terminal(); }

void sound_beeps(int count) {
    if (!g_beep) return;
    for (int i = 0; i < count; ++i) {
        if (i > 0) delay_ms(500);
        out_text("\a");
        flush_out();
    }
}

void delay_ms(std::uint32_t milliseconds) { device().sleep_ms(milliseconds); }

void print_progress(std::int32_t done, std::int32_t total) {
    if (g_quiet > 0) return;
    if (!g_progress) {
        // Without figures the title still shows as the step begins.
        if (!g_figure_last) device().flush_out();
        g_figure_last = true;
        return;
    }
    // A total of 0 is a complete (empty) transfer; 64-bit arithmetic keeps done * 100 from
    // overflowing for the largest flash.
    const long percent = total == 0 ? 100L : static_cast<long>(static_cast<std::int64_t>(done) * 100 / total);
    // "%3ld%%" and four backspaces, spelled out for the figures of a transfer (thousands of
    // them); anything outside 0..999 goes through the format.
    char figure[16] = {' ', ' ', ' ', '%', '\b', '\b', '\b', '\b'};
    std::size_t size = 8;
    if (percent >= 0 && percent <= 999) {
        figure[2] = static_cast<char>('0' + percent % 10);
        if (percent >= 10) figure[1] = static_cast<char>('0' + percent / 10 % 10);
        if (percent >= 100) figure[0] = static_cast<char>('0' + percent / 100);
    } else {
        size = static_cast<std::size_t>(std::snprintf(figure, sizeof figure, "%3ld%%\b\b\b\b", percent));
    }
    device().write_out(figure, size);
    // The first figure after a title goes out at once, so a reader sees each step begin; the
    // platform may gather the figures that follow it.
    if (g_figure_last) {
        device().flush_progress();
    } else {
        device().flush_out();
    }
    g_figure_last = true;
}

}  // namespace vortane
