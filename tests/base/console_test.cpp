/*
 * Checks what the console prints for progress, errors and beeps by capturing both output streams.
 * The fixture opens a run on the capture platform before each test and ends it afterwards, so the
 * console's settings and the list of reported errors start afresh. Captured text piles up within a
 * test, which is why it is cleared between checks.
 */
#include "base/console.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/capture_platform.h"
#include "support/run_binary.h"
#include "platform/run_platform.h"

namespace vortane {
namespace {

using testing::CapturePlatform;
using testing::visible;

class Console : public ::testing::Test {
protected:
    void SetUp() override { begin_run(hw_); }
    void TearDown() override { end_run(); }
    CapturePlatform hw_;
};

// The percentage is cut, not rounded: 8192 of 8193 shows 99%. A total of zero counts as finished,
// and a count beyond the total isn't capped, so 3 of 2 gives 150%. Four backspaces follow whatever
// the width.
TEST_F(Console, ProgressFigures) {
    struct Case {
        std::int32_t done, total;
        const char* shown;
    };
    const Case cases[] = {
        {0, 100, "  0%\b\b\b\b"},   {1, 3, " 33%\b\b\b\b"},          {3, 3, "100%\b\b\b\b"},
        {8192, 8193, " 99%\b\b\b\b"}, {0x200000, 0x200000, "100%\b\b\b\b"}, {0, 0, "100%\b\b\b\b"},
        {7, 100, "  7%\b\b\b\b"},   {10, 100, " 10%\b\b\b\b"},       {50, 100, " 50%\b\b\b\b"},
        {3, 2, "150%\b\b\b\b"},     {20, 1, "2000%\b\b\b\b"},
    };
    for (const Case& c : cases) {
        hw_.out.clear();
        print_progress(c.done, c.total);
        EXPECT_EQ(hw_.out, c.shown) << c.done << "/" << c.total << ": " << visible(hw_.out);
    }
}

TEST_F(Console, ErrorsGoToStandardErrorWithTheSystemText) {
    EXPECT_EQ(report_error(0, "can't read %s\n", "Flash"), 0);
    EXPECT_EQ(hw_.err, "\nERROR: can't read Flash\n");
    hw_.err.clear();
    // Cleared first, so that the ENOENT found afterwards can only come from report_error itself.
    errno = 0;
    EXPECT_EQ(report_error(ENOENT, "can't open '%s'\n", "x"), ENOENT);
    EXPECT_EQ(hw_.err, "\nERROR: can't open 'x'\nNo such file or directory\n");
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(hw_.out, "");  // no beeps without -b
}

// Three beeps have two gaps of 500 ms, hence 1000 ms on the platform's clock; a further wait after
// the last beep would break the upper bound.
TEST_F(Console, BeepsArePacedHalfASecondApart) {
    set_console_beep(true);
    const std::uint32_t start = hw_.now_ms;
    report_error(0, "x\n");
    EXPECT_EQ(hw_.out, "\a\a\a");
    EXPECT_GE(hw_.now_ms - start, 1000U);
    EXPECT_LT(hw_.now_ms - start, 1100U);
    hw_.out.clear();
    sound_beeps(1);
    EXPECT_EQ(hw_.out, "\a");
}

TEST_F(Console, WithoutProgressTheFiguresAreLeftOutAndTheRestStays) {
    set_console_progress(false);
    out_text("Erase 8192 bytes: ");
    print_progress(4096, 8192);
    print_progress(8192, 8192);
    out_text("OK  \n");
    EXPECT_EQ(visible(hw_.out), visible("Erase 8192 bytes: OK  \n"));
    // A new run shows figures again.
    end_run();
    // Leaves a run open for TearDown to end.
    begin_run(hw_);
    hw_.out.clear();
    print_progress(1, 2);
    EXPECT_EQ(visible(hw_.out), visible(" 50%\b\b\b\b"));
}

// Errors reported while the QuietConsole lives are neither printed nor kept. The kept texts
// include the system's line but not the "ERROR: " heading.
TEST_F(Console, TheRunKeepsItsErrorsAndAQuietConsoleSaysNothing) {
    (void)report_error(0, "first\n");
    {
        QuietConsole quiet;
        out("hidden %d\n", 1);
        out_text("hidden\n");
        print_progress(1, 2);
        (void)report_error(ENOENT, "hidden error\n");
    }
    (void)report_error(ENOENT, "can't open '%s'\n", "x");
    EXPECT_EQ(hw_.out, "");
    EXPECT_EQ(hw_.err, "\nERROR: first\n\nERROR: can't open 'x'\nNo such file or directory\n");
    EXPECT_EQ(reported_errors(), (std::vector<std::string>{"first\n", "can't open 'x'\nNo such file or directory\n"}));
}

}  // namespace
}  // namespace vortane
