// The command line: words, option groups, the notes and every error with its short help.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "app/help.h"
#include "app/main_routine.h"
#include "app/run_plan.h"
#include "support/capture_platform.h"
#include "support/paths.h"
#include "support/run_binary.h"
#include "platform/run_platform.h"

namespace vortane {
namespace {

using testing::CapturePlatform;
using testing::SERVICE_WORD;
using testing::visible;

// The pointers lead into the strings of args, which must outlive the result and stay unchanged.
// The program name comes first, so the count is one more than the number of words. There is no
// closing null pointer, so the list is of use only together with its size.
std::vector<const char*> make_argv(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"vortane"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return argv;
}

// The short help of a mode, as the parser prints it before an error.
std::string short_help_text(bool service) {
    // Opens and closes a run of its own around the help, so the tests call it before they start
    // the run they examine.
    CapturePlatform capture;
    begin_run(capture);
    print_short_help(service);
    end_run();
    return capture.out;
}

// Serves as the label of a failing case. An empty argument leaves no visible mark, so the cases {}
// and {""} both get an empty label.
std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
    return text;
}

class CommandLineTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so platform_ starts empty here. A
    // test that wants a fresh run for each of its cases has to end this one first, as
    // AcceptedCommandLines does.
    void SetUp() override {
        begin_run(platform_);
        reset_pager();
    }
    void TearDown() override { end_run(); }

    // False means only that there is no plan: an error and a request for help look alike here, and
    // the exit code is dropped. Tests that need the code call parse_command_line themselves.
    bool parse(const std::vector<std::string>& args) {
        const std::vector<const char*> argv = make_argv(args);
        parsed_ = parse_command_line(static_cast<int>(argv.size()), argv.data()).plan;
        return parsed_.has_value();
    }

    CapturePlatform platform_;
    // The plan of the last parse, empty if that parse gave none, so parse() must have returned
    // true before it is read.
    std::optional<RunPlan> parsed_;
};

// ---- Accepted command lines ------------------------------------------------------------------

struct AcceptedCase {
    std::vector<std::string> args;
    // Compared as a whole, so the order of two notes counts: the one for -o comes before the one
    // for -l even when -l was given first.
    std::string out;  // the notes on standard output
    // Run only after the parse has given a plan. It checks what its case is about and leaves the
    // other fields alone.
    std::function<void(const RunPlan&)> check;
};

// Must stand above the two tables that use it: such objects are set up in the order of their
// definitions within a file, and a table built earlier would copy a string that doesn't exist yet.
const std::string Q = SERVICE_WORD;

const std::vector<AcceptedCase> ACCEPTED = {
    {{"u", "bios"}, "", [](const RunPlan& s) {
         EXPECT_EQ(s.action, ACTION_UPDATE);
         EXPECT_EQ(s.data_type, DATA_BIOS);
         EXPECT_FALSE(s.file_name);
         // A missing file name is no error for an action that needs one; the plan is given all the
         // same, with this flag set.
         EXPECT_TRUE(s.file_name_needed);
         EXPECT_FALSE(s.service_mode);
         // -1 stands for "no offset given", because 0 is a real offset that -o=0 can ask for.
         EXPECT_EQ(raw(s.range.start), -1);
         // 0 stands for "no length given", so an explicit -l=0 counts as missing where a length is
         // required.
         EXPECT_EQ(s.range.length, 0);
     }},
    {{"Update", "Logo", "x.rom"}, "", [](const RunPlan& s) {
         EXPECT_EQ(s.action, ACTION_UPDATE);
         EXPECT_EQ(s.data_type, DATA_LOGO);
         EXPECT_EQ(s.file_name, "x.rom");
         EXPECT_FALSE(s.file_name_needed);
     }},
    {{"INFO", "qx"}, "", [](const RunPlan& s) {
         EXPECT_EQ(s.action, ACTION_INFO);
         EXPECT_EQ(s.data_type, DATA_QX);
         EXPECT_FALSE(s.file_name_needed);
     }},
    {{"v", "bios"}, "", [](const RunPlan& s) { EXPECT_TRUE(s.file_name_needed); }},
    {{"save", "logo"}, "", [](const RunPlan& s) {
         EXPECT_EQ(s.action, ACTION_SAVE);
         EXPECT_TRUE(s.file_name_needed);
     }},
    {{"i", "bios", "-bdry"}, "", [](const RunPlan& s) {
         // One dash can carry several letters, each an option of its own. The device check is on
         // without being asked for.
         EXPECT_TRUE(s.options.beep && s.options.clear_cmos && s.options.reboot && s.options.overwrite);
         EXPECT_TRUE(s.options.check_device);
     }},
    {{"/b", "i", "bios", "-"}, "", [](const RunPlan& s) {
         // Options may come before the action, and a dash with no letters after it is accepted and
         // sets nothing.
         EXPECT_TRUE(s.options.beep);
         EXPECT_FALSE(s.options.clear_cmos || s.options.reboot || s.options.overwrite);
     }},
#ifndef _WIN32
    // A '/' that begins an absolute file name: a further '/' before any '=', or a name that
    // exists. Otherwise the '/' begins an option group.
    {{"u", "bios", "/home/tech/xpress.rom"}, "", [](const RunPlan& s) {
         // The second '/' comes with no '=' before it, so the word is a file name although it
         // begins like an option group.
         EXPECT_EQ(s.file_name, "/home/tech/xpress.rom");
         EXPECT_FALSE(s.file_name_needed);
     }},
    {{Q, "u", "all", "/tmp"}, "", [](const RunPlan& s) {
         // With no further '/' this word is a file name only because it exists, so the case needs
         // a machine that has /tmp. Otherwise it would be read as the options t, m and p.
         EXPECT_EQ(s.file_name, "/tmp");
         EXPECT_FALSE(s.options.beep);
     }},
    {{"s", "logo", "/tmp=x/y", "/yb"}, "", [](const RunPlan& s) {
         EXPECT_EQ(s.file_name, "/tmp=x/y");
         EXPECT_TRUE(s.options.overwrite && s.options.beep);
     }},
    {{Q, "/i=dir/img.bin", "i", "all", "/i=/tmp/x.img"}, "", [](const RunPlan& s) {
         // In both words the '=' comes before the next '/', so they stay options although their
         // values hold slashes. The later one replaces the name given by the first.
         EXPECT_EQ(s.image_file_name, "/tmp/x.img");
         EXPECT_FALSE(s.file_name);
     }},
#else
    // On Windows '/' only begins options; absolute names begin with a drive or a backslash.
    {{"u", "bios", "C:\\fw\\xpress.rom", "/y"}, "", [](const RunPlan& s) {
         EXPECT_EQ(s.file_name, "C:\\fw\\xpress.rom");
         EXPECT_TRUE(s.options.overwrite);
     }},
    {{"s", "logo", "\\\\server\\share\\logo.bin", "/yb"}, "", [](const RunPlan& s) {
         EXPECT_EQ(s.file_name, "\\\\server\\share\\logo.bin");
         EXPECT_TRUE(s.options.overwrite && s.options.beep);
     }},
    {{Q, "/i=C:/images/x.img", "i", "all"}, "", [](const RunPlan& s) {
         EXPECT_EQ(s.image_file_name, "C:/images/x.img");
         EXPECT_FALSE(s.file_name);
     }},
#endif
    {{"d", "bios", "file.bin"}, "fname is ignored at erase and dump.\n", [](const RunPlan& s) {
         EXPECT_EQ(s.action, ACTION_DUMP);
         // The name is dropped with a note rather than refused, so nothing later can take it for a
         // file to use.
         EXPECT_FALSE(s.file_name);
     }},
    {{"e", "logo", "file.bin"}, "fname is ignored at erase and dump.\n",
     [](const RunPlan& s) { EXPECT_FALSE(s.file_name); }},
    // The service word: any case, repeatable, no argument position.
    {{"quetzal", Q, "e", "bios"}, "", [](const RunPlan& s) {
         // The word is given twice and still isn't counted as an argument: "e" remains the action.
         // The same erase of the BIOS without the word is among the rejected cases.
         EXPECT_TRUE(s.service_mode);
         EXPECT_EQ(s.action, ACTION_ERASE);
         EXPECT_EQ(s.data_type, DATA_BIOS);
     }},
    {{Q, "i", "all", "-c"}, "", [](const RunPlan& s) {
         EXPECT_EQ(s.data_type, DATA_ALL);
         // The option takes the check away; it is known only after the service word and is an
         // unknown option without it.
         EXPECT_FALSE(s.options.check_device);
         EXPECT_EQ(s.flash_mode, FLASH_MODE_MEMORY);
     }},
    {{Q, "i", "all", "-o=1FFFFF"}, "Option -o overrides default offset.\n",
     [](const RunPlan& s) { EXPECT_EQ(raw(s.range.start), 0x1FFFFF); }},
    {{Q, "s", "bios", "-o=0"}, "Option -o overrides default offset.\n",
     [](const RunPlan& s) { EXPECT_EQ(raw(s.range.start), 0); }},
    {{Q, "i", "bios", "-l=5", "-o0"}, "Option -o overrides default offset.\nOption -l overrides default length.\n",
     [](const RunPlan& s) { EXPECT_EQ(s.range.length, 5); }},
    {{Q, "v", "bios", "f", "-l=5"}, "Option -l is ignored.\n", [](const RunPlan& s) { EXPECT_EQ(s.range.length, 5); }},
    {{Q, "u", "part", "-o=0", "-l=10"}, "Option -l is ignored.\n", [](const RunPlan& s) {
         EXPECT_EQ(s.data_type, DATA_PART);
         EXPECT_TRUE(s.file_name_needed);
     }},
    {{Q, "v", "part", "-o=0"}, "", [](const RunPlan& s) { EXPECT_EQ(s.range.length, 0); }},
    {{Q, "d", "part", "-o=20000xyz", "-l=2M"}, "", [](const RunPlan& s) {
         // The hex digits end at the 'x', and the rest of the word is dropped, not read as
         // options. 2M is 2 * 1024 * 1024 = 0x200000, the greatest length accepted.
         EXPECT_EQ(raw(s.range.start), 0x20000);
         EXPECT_EQ(s.range.length, 0x200000);
     }},
    {{Q, "e", "part", "-o=0x190000", "-l=1"}, "", [](const RunPlan& s) { EXPECT_EQ(raw(s.range.start), 0x190000); }},
    {{Q, "e", "part", "-o0X1fFfFfh", "-l=1"}, "", [](const RunPlan& s) { EXPECT_EQ(raw(s.range.start), 0x1FFFFF); }},
    {{Q, "e", "part", "-o=0000000000190000", "-l=1"}, "", [](const RunPlan& s) { EXPECT_EQ(raw(s.range.start), 0x190000); }},
    {{Q, "d", "part", "-o20000", "-l=2048k"}, "", [](const RunPlan& s) { EXPECT_EQ(s.range.length, 0x200000); }},
    {{Q, "d", "part", "-o=0", "-l1"}, "", [](const RunPlan& s) { EXPECT_EQ(s.range.length, 1); }},
    {{Q, "d", "part", "-o=0", "-l=1kb"}, "", [](const RunPlan& s) {
         // Unlike an offset, a length gives the rest of its word back to the option group: 'k'
         // multiplies 1 by 1024, and the 'b' after it is read as the beep option.
         EXPECT_EQ(s.range.length, 1024);
         EXPECT_TRUE(s.options.beep);
     }},
    {{Q, "d", "part", "-o=0", "-l=2", "-l=0", "-l=0003"}, "", [](const RunPlan& s) { EXPECT_EQ(s.range.length, 3); }},
    {{Q, "i", "all", "-ib"}, "", [](const RunPlan& s) {
         // This option takes the whole rest of its word as the file name, with or without '=', so
         // the 'b' is a name and no beep is set.
         EXPECT_EQ(s.flash_mode, FLASH_MODE_IMAGE);
         EXPECT_EQ(s.image_file_name, "b");
         EXPECT_FALSE(s.options.beep);
     }},
    {{Q, "i", "all", "-i"}, "", [](const RunPlan& s) {
         EXPECT_EQ(s.flash_mode, FLASH_MODE_IMAGE);
         // Without a name the option falls back to this one, but only when none was given before;
         // the next case shows that a bare -i keeps an earlier name.
         EXPECT_EQ(s.image_file_name, "flash.bin");
     }},
    {{Q, "-i=tk310fla.img", "i", "all", "-i"}, "", [](const RunPlan& s) {
         EXPECT_EQ(s.image_file_name, "tk310fla.img");
     }},
    {{Q, "i", "all", "-i", "-s=1m"}, "", [](const RunPlan& s) { EXPECT_EQ(s.flash_size, 0x100000); }},
    {{Q, "i", "all", "-i", "-s512K"}, "", [](const RunPlan& s) { EXPECT_EQ(s.flash_size, 0x80000); }},
    {{Q, "i", "all", "-i", "-s=1m", "-s=2M"}, "", [](const RunPlan& s) { EXPECT_EQ(s.flash_size, 0x200000); }},
};

TEST_F(CommandLineTest, AcceptedCommandLines) {
    for (const AcceptedCase& c : ACCEPTED) {
        SCOPED_TRACE(joined(c.args));
        // SetUp has already begun a run, so it is ended before the next one begins. This keeps the
        // calls paired, and the run of the last case is left for TearDown to end.
        end_run();
        platform_.out.clear();
        platform_.err.clear();
        begin_run(platform_);
        // Stops the test on failure, since the check below reads the plan through parsed_ and
        // there would be none.
        ASSERT_TRUE(parse(c.args));
        EXPECT_EQ(platform_.out, c.out) << visible(platform_.out);
        EXPECT_EQ(platform_.err, "");
        c.check(*parsed_);
    }
}

// ---- Rejected command lines: message, short help or not, exit code 1 --------------------------

enum class Help { None, Normal, Service };

struct RejectedCase {
    std::vector<std::string> args;
    // The help printed before the message follows the mode reached when the error was found: {Q,
    // "-x"} gives the service help, but {"-x", Q} the normal one, as the service word hasn't been
    // read yet. Some errors print none.
    Help help;
    // The text after the "\nERROR: " that the test puts in front, with its closing line end.
    std::string message;
};

// Offsets stop at 1FFFFF and lengths at 2097152, so 200000 and 2097153 are each one too many.
// Numbers beyond 32 bits must be refused, not wrapped: 0x100190000 would wrap to the valid offset
// 0x190000, and 4294967297 to the length 1. The message repeats the option from its letter to the
// end of the word, so "-do" is reported as 'o' alone.
const std::vector<RejectedCase> REJECTED = {
    {{"-B"}, Help::Normal, "unknown option 'B'\n"},
    {{"i", "bios", "-dx"}, Help::Normal, "unknown option 'x'\n"},
    {{"i", "bios", "-c"}, Help::Normal, "unknown option 'c'\n"},
    {{"i", "bios", "-i"}, Help::Normal, "unknown option 'i'\n"},
    {{"i", "bios", "-o=0"}, Help::Normal, "unknown option 'o'\n"},
    {{"i", "bios", "-l=1"}, Help::Normal, "unknown option 'l'\n"},
    {{"i", "bios", "-s=1m"}, Help::Normal, "unknown option 's'\n"},
    {{"-x", Q}, Help::Normal, "unknown option 'x'\n"},
    {{Q, "-x"}, Help::Service, "unknown option 'x'\n"},
    {{Q, "d", "part", "-o=0", "-l=10x"}, Help::Service, "unknown option 'x'\n"},
    {{Q, "-i="}, Help::Service, "invalid option 'i='\n"},
    {{Q, "-o=200000"}, Help::Service, "invalid option 'o=200000'\n"},
    {{Q, "-o=x1"}, Help::Service, "invalid option 'o=x1'\n"},
    {{Q, "-o=100000000"}, Help::Service, "invalid option 'o=100000000'\n"},
    {{Q, "-o=0x100190000"}, Help::Service, "invalid option 'o=0x100190000'\n"},
    {{Q, "-o=0x"}, Help::Service, "invalid option 'o=0x'\n"},
    {{Q, "-o0xg"}, Help::Service, "invalid option 'o0xg'\n"},
    {{Q, "-do"}, Help::Service, "invalid option 'o'\n"},
    {{Q, "-l=2049k"}, Help::Service, "invalid option 'l=2049k'\n"},
    {{Q, "-l=3M"}, Help::Service, "invalid option 'l=3M'\n"},
    {{Q, "-l=2097153"}, Help::Service, "invalid option 'l=2097153'\n"},
    {{Q, "-l=4294967297"}, Help::Service, "invalid option 'l=4294967297'\n"},
    {{Q, "-l=99999999999999999999999k"}, Help::Service, "invalid option 'l=99999999999999999999999k'\n"},
    {{Q, "-l=k"}, Help::Service, "invalid option 'l=k'\n"},
    {{Q, "-i", "-s=4m"}, Help::None, "invalid option 's=4m'\n"},
    {{Q, "-i", "-s=1mb"}, Help::None, "invalid option 's=1mb'\n"},
    {{Q, "-i", "-s"}, Help::None, "invalid option 's'\n"},
    {{Q, "-s=1m", "-i"}, Help::None, "option -i missing (must be specified first)\n"},
    {{"i", "bios", "/dx"}, Help::Normal, "unknown option 'x'\n"},
#ifndef _WIN32
    {{"/home/tech/xpress.rom", "u", "bios"}, Help::Normal, "unknown action '/home/tech/xpress.rom'\n"},
#else
    // The Linux rule for '/' file names does not apply: /tmp is the options t, m and p.
    {{"u", "bios", "/tmp"}, Help::Normal, "unknown option 't'\n"},
#endif
    {{"up"}, Help::Normal, "unknown action 'up'\n"},
    {{"up", "-?"}, Help::Normal, "unknown action 'up'\n"},
    {{""}, Help::Normal, "unknown action ''\n"},
    {{"i", Q}, Help::Normal, "unknown data type '" + Q + "'\n"},
    {{"i", "all"}, Help::Normal, "unknown data type 'all'\n"},
    {{"i", "part"}, Help::Normal, "unknown data type 'part'\n"},
    {{Q, "i", "bio"}, Help::Service, "unknown data type 'bio'\n"},
    {{"u", "bios", "a", "b", "-?"}, Help::Normal, "too many arguments\n"},
    {{}, Help::Normal, "action missing\n"},
    {{Q, "-d"}, Help::Service, "action missing\n"},
    {{"e", "bios"}, Help::None, "erase of BIOS is not allowed\n"},
    {{"i"}, Help::None, "datatype missing\n"},
    {{"e"}, Help::None, "datatype missing\n"},
    {{Q, "d", "part", "-l=1"}, Help::Service, "option -o missing\n"},
    {{Q, "u", "part"}, Help::Service, "option -o missing\n"},
    {{Q, "s", "part", "-o=0"}, Help::Service, "option -l missing\n"},
    {{Q, "d", "part", "-o=0", "-l=0"}, Help::Service, "option -l missing\n"},
};

TEST(CommandLineErrors, EveryErrorEndsTheRunWithItsMessageAndExitCode1) {
    // Both help texts are taken before the loop, so no other run is open while a case is being
    // tried.
    const std::string normal_help = short_help_text(false);
    const std::string service_help = short_help_text(true);
    for (const RejectedCase& c : REJECTED) {
        SCOPED_TRACE(joined(c.args));
        CapturePlatform capture;
        const std::vector<const char*> argv = make_argv(c.args);
        // Goes through the whole program, not just the parser, so it also shows that a parse error
        // becomes the exit code.
        EXPECT_EQ(run_program(capture, static_cast<int>(argv.size()), argv.data()), EXIT_ARGUMENT);
        const std::string expected_out = c.help == Help::Normal    ? normal_help
                                         : c.help == Help::Service ? service_help
                                                                   : "";
        EXPECT_EQ(capture.out, expected_out) << visible(capture.out);
        // The help is expected on standard output and the message on standard error, so comparing
        // each stream in full also catches text sent to the wrong one.
        EXPECT_EQ(capture.err, "\nERROR: " + c.message) << visible(capture.err);
    }
}

// ---- -? and -h end the run at once with exit code 0 -------------------------------------------

TEST(CommandLineHelp, HelpOptionsEndTheRunWithExitCode0) {
    struct Case {
        std::vector<std::string> args;
        bool service;
    };
    // The words are read from left to right and the first that ends the run wins. {"-?", "up"} is
    // help with code 0, while {"up", "-?"} is a rejected action. In the last case the service word
    // comes too late to change which help is printed.
    const std::vector<Case> cases = {
        {{"-?"}, false},
        {{"u", "bios", "-b?", "-x"}, false},
        {{"-?", "up"}, false},
        {{Q, "-?"}, true},
        {{"-?", Q}, false},
    };
    const std::string normal_help = short_help_text(false);
    const std::string service_help = short_help_text(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        CapturePlatform capture;
        const std::vector<const char*> argv = make_argv(c.args);
        EXPECT_EQ(run_program(capture, static_cast<int>(argv.size()), argv.data()), EXIT_OK);
        EXPECT_EQ(capture.out, c.service ? service_help : normal_help);
        EXPECT_EQ(capture.err, "");
    }

    CapturePlatform capture;
    // The key has to be waiting before the run starts. Escape at the first pause ends the long
    // help there, so the output stops at the prompt, and leaving early still counts as success.
    capture.set_keys("\x1b");
    const std::vector<std::string> args = {"i", "bios", "-h", "-x"};
    const std::vector<const char*> argv = make_argv(args);
    EXPECT_EQ(run_program(capture, static_cast<int>(argv.size()), argv.data()), EXIT_OK);
    EXPECT_EQ(capture.err, "");
    EXPECT_TRUE(capture.out.ends_with("Press a key to continue help...")) << visible(capture.out);
}

// ---- --help and --version, as Linux programs have them ----------------------------------------

struct RunOutput {
    // The value run_program returned, kept as a plain int.
    int code;
    std::string out;
    std::string err;
};

// Each call has a platform of its own, so no output or waiting keys pass from one call to the
// next. The texts are copied out before that platform is destroyed.
RunOutput run_in_process(const std::vector<std::string>& args) {
    CapturePlatform capture;
    const std::vector<const char*> argv = make_argv(args);
    const int code = run_program(capture, static_cast<int>(argv.size()), argv.data());
    return {code, capture.out, capture.err};
}

// The parse's own outcome: a plan, or the end of the run with its code, the help and the version
// ending it where they stand (nothing after them is read, not even an unknown option).
TEST_F(CommandLineTest, TheParseGivesAPlanOrTheEndOfTheRunWithItsCode) {
    const struct {
        std::vector<std::string> args;
        bool plan;
        // EXIT_OK when there is a plan as well as when help or the version ended the run, so a
        // caller has to look at the plan to tell the two apart.
        ExitCode ended;
    } cases[] = {
        {{"u", "bios"}, true, EXIT_OK},
        {{"-?"}, false, EXIT_OK},
        {{"u", "bios", "-h", "-x"}, false, EXIT_OK},
        {{"--help", "nonsense"}, false, EXIT_OK},
        {{"--version"}, false, EXIT_OK},
        {{"nonsense", "-h"}, false, EXIT_ARGUMENT},
        {{"u"}, false, EXIT_ARGUMENT},
        {{"--report"}, false, EXIT_ARGUMENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        // Only the error text is cleared between cases; the output piles up, and this test doesn't
        // look at it.
        platform_.err.clear();
        const std::vector<const char*> argv = make_argv(c.args);
        const CommandLine parsed = parse_command_line(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(parsed.plan.has_value(), c.plan);
        EXPECT_EQ(parsed.ended, c.ended);
        // Errors are written exactly when the code isn't EXIT_OK: this fails both for an error
        // without a message and for help that writes one.
        EXPECT_EQ(platform_.err.empty(), c.ended == EXIT_OK) << visible(platform_.err);
    }
}

TEST(CommandLineHelp, LongOptionsHelpAndVersionEndTheRunWithExitCode0) {
    RunOutput long_help = run_in_process({"-h"});
    RunOutput service_long_help = run_in_process({Q, "-h"});
    // If both modes gave the same help, the service comparison below would prove nothing, so the
    // test stops here.
    ASSERT_NE(long_help.out, service_long_help.out);
    // --help adds the long options after the long help (pager pauses included, which the
    // captured console answers at once).
    const std::string long_options = run_in_process({"--help"}).out.substr(long_help.out.size());
    EXPECT_TRUE(long_options.starts_with("\nLong options:\n     --backup=<fname>")) << visible(long_options);
    EXPECT_TRUE(long_options.ends_with("     --version         print the program version\n")) << visible(long_options);
    // From here on long_help holds the complete text that --help should print, which the cases
    // below use.
    long_help.out += long_options;
    // In service mode the last pause falls among the long options (line 92 of 94).
    const RunOutput service_help = run_in_process({Q, "--help"});
    EXPECT_TRUE(service_help.out.starts_with(service_long_help.out + "\nLong options:\n")) << visible(service_help.out);
    // The pause splits the long options, so the normal text can't simply be appended. Only its
    // part from the --help line on is compared, after the prompt. If that line were missing, find
    // would give npos and substr would throw.
    EXPECT_TRUE(service_help.out.ends_with("Press a key to continue help...\n" + long_options.substr(long_options.find("     --help")))) << visible(service_help.out);
    // The long options must match exactly: "--helpx" and "--Version" fall back to an option group
    // whose first letter is the second '-', which is unknown. One case spells the version out as
    // text, so a new version number has to be changed there too.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--help"}, EXIT_OK, long_help.out, ""},
        {{"u", "bios", "--help", "-x"}, EXIT_OK, long_help.out, ""},
        {{"--version"}, EXIT_OK, "vortane " VORTANE_VERSION "\n", ""},
        {{"--version", "up"}, EXIT_OK, "vortane 3.01\n", ""},
        {{"--helpx"}, EXIT_ARGUMENT, short_help_text(false), "\nERROR: unknown option '-'\n"},
        {{"--Version"}, EXIT_ARGUMENT, short_help_text(false), "\nERROR: unknown option '-'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const RunOutput r = run_in_process(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out) << visible(r.out);
        EXPECT_EQ(r.err, c.err) << visible(r.err);
    }
}

// Reads up to the first character that isn't a hex digit and keeps the last eight digits. No
// digits at all gives 0, the same as "0", so the result can't tell a missing number from a zero.
// For "100000000" it would give 0, yet the command line rejects that offset, so the option's own
// checks can't rest on this value alone.
TEST(ParseHex, ReadsLeadingDigitsIn32Bits) {
    const struct {
        const char* text;
        std::uint32_t value;
    } cases[] = {
        {"", 0},           {"g1", 0},         {"0", 0},
        {"1fFfFf", 0x1FFFFF}, {"20000xyz", 0x20000}, {"FFFFFFFF", 0xFFFFFFFF},
        {"123456789", 0x23456789},  // a ninth digit pushes the first one out
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hex(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace vortane
