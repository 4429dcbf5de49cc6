// The help texts and a few command-line errors, run through the built program.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/paths.h"
#include "support/run_binary.h"

namespace vortane::testing {
namespace {

// Each line is marked: "  " in both modes, "S " in service mode only, "N " outside it only.
constexpr const char* SHORT_HELP = R"(  Version: 3.01  (c) Holmgrenn + Vestal Anlagen-Regeltechnik
  Syntax: VORTANE <action> <datatype> [<fname>] [<opts>]
  Function: Flash utility for H&V TK310/410 and TKC310
  Arguments:
       action       I)nfo, D)ump, E)rase, V)erify, U)pdate, S)ave
S      datatype     type of Flash data: ALL, PART, BIOS, LOGO, QX
N      datatype     type of Flash data: BIOS, LOGO, QX
       fname        file name (default: determined automatically)
  Options:
       -b           beep at program end: 1x = success, 3x = error
S      -c           don't check device type
       -d           delete CMOS settings after action
S      -i[=<fname>] use Flash image file (default fname: flash.bin)
S      -l=<length>  max. data length in bytes (1 to 2048k or 2M; default: none)
S      -o=<offset>  offset of Flash data (hex. 0 to 1FFFFF; default: none)
       -r           reboot system after action
S      -s=<size>    size of Flash (image file) in bytes: 512k, 1M or 2M (default)
       -y           overwrite existing file at save
       -h           print long help
       -?           print this text
)";

constexpr const char* LONG_HELP = R"(  Version: 3.01  (c) Holmgrenn + Vestal Anlagen-Regeltechnik
  Syntax: VORTANE <action> <datatype> [<fname>] [<opts>]
  Function: Flash utility for H&V TK310/410 and TKC310
  
   Supported Flash types:
   - SST49LF016C 16 Mbit LPC Serial Flash
   - SST49LF080C 8 Mbit LPC Serial Flash
   - SST49LF004B 4 Mbit LPC Serial Flash
  
S  Additionally all actions can be performed with
S  a Flash 'image' file - see option -i below.
S 
  Arguments:
       action       type of action to perform:
                    I = show Flash or file info
                    D = dump Flash data
                    E = erase Flash data (blocks)
                    S = save Flash data to file
                    U = update Flash data with file (if different)
                    V = verify Flash data with file
       datatype     type of Flash data:
S                   ALL  = complete Flash
S                   PART = specified Flash part (specify option -o and -l)
                    BIOS = XpressROM BIOS
                    LOGO = Boot Logo
                    QX   = Quorix (TK310/410 with 2 MB Flash only)
S                   offset and length are set according to type
       fname        file name (default: determined automatically)
  
  Options:
       -b           beep at program end: 1x = success, 3x = error
S      -c           don't check device type
       -d           delete CMOS settings after action
S      -i[=<fname>] use Flash image file (default fname: flash.bin):
S                   All operations are done with a Flash image file instead of
S                   a real Flash device. The Flash image can be burned later
S                   to the Flash device.
S                   If the file does not exist, it is created automatically.
S                   All actions can be called on any PC.
S                   NOTE: The Flash image file requires up to 2 MB disk space!
S      -l=<length>  max. data length in bytes (1 to 2048k or 2M)
S                   default depends on specfied data type and can be overridden:
S                   ALL:  Flash size
S                   PART: none
S                   BIOS: 256k
S                   LOGO: actual data size (max. 192k)
S                   QX:   always maximum size (1536k)
S      -o=<offset>  offset of Flash data (hex. 0 to 1FFFFF)
S                   default depends on specfied data type and can be overridden:
S                   ALL:  000000
S                   PART: none
S                   BIOS: 1C0000 (2 MB Flash), 0C0000 (1 MB Flash) or 40000 (512k Flash)
S                   LOGO: 190000 (2 MB Flash) or 090000 (1 MB Flash)
S                   QX:   000000 (2 MB Flash only)
       -r           reboot system after action
S      -s=<size>    size of Flash (image file) in bytes: 512k, 1M or 2M (default)
       -y           overwrite existing file at save
       -h           print this text
       -?           print short help
  
  Exit codes:
   0 = no error
   1 = invalid command line argument
   2 = fatal error
   3 = wrong device (not a H&V TK310/410 or TKC310)
   4 = Flash type not supported
   5 = file I/O error
   6 = invalid file data
   7 = Flash I/O error
   8 = invalid flash data
   9 = verify error
  10 = memory handling error
  11 = invalid file type (wrong device ID or variant)
  12 = invalid file version
  
  Examples:
  a) Update BIOS with file xpress.rom:
     vortane u bios xpress.rom
  b) Save default QX to file tk310.bin:
     vortane s qx tk310.bin
  c) Dump 256 bytes from offset 10000h:
     vortane d part -o=10000 -l=256
S d) Erase block at offset 20000h:
S    vortane e part -o=20000 -l1
S e) Show info about Flash image file tk310fla.img:
S    vortane i all -i=tk310fla.img
)";

// What --help prints after the long help (the long options have no place in the DOS help).
constexpr const char* LONG_OPTIONS = R"(  
  Long options:
       --backup=<fname>  erase/update: save the range to be changed to fname first
       --dry-run         erase/update: show what would change, change nothing
       --no-progress     leave out the progress figures (titles and results stay)
       --report=<fname>  write a JSON report of the run to fname
       --help            print this text
       --version         print the program version
)";

// It has no line end of its own. Whether one follows depends on the key that answers the pause,
// which paged_long_help works out.
const std::string PROMPT = "Press a key to continue help...";

// The lines of a marked text that a mode prints, each with its "\n".
std::vector<std::string> lines_for(const char* marked, bool service) {
    // Each getline strips the "\n", and a "\n" is added back to each kept line. Since the marked
    // texts end with a line end, no extra empty line comes out at the close.
    std::vector<std::string> lines;
    std::istringstream in(marked);
    std::string line;
    while (std::getline(in, line)) {
        // An empty line has no first character to read as a mark, so it counts as a line for both
        // modes.
        const char mark = line.empty() ? ' ' : line[0];
        // The two marks exclude each other: the short help has one datatype line marked "S " and
        // one marked "N ", and a mode prints just one of them.
        if ((mark == 'S' && !service) || (mark == 'N' && service)) continue;
        // A line of just its mark, such as "S ", becomes a bare "\n". The length test also keeps
        // substr(2) away from a line of one character, where it would throw.
        lines.push_back((line.size() > 2 ? line.substr(2) : "") + "\n");
    }
    return lines;
}

// The lines carry their own line ends, so nothing is put between them. This is the form of the
// short help, which is printed without pauses.
std::string concatenated(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

// The long help as the pager prints it when the keys are answered one by one; a key string
// shorter than the number of pauses is padded with Enter (13), as at the end of input.
std::string paged_long_help(bool service, const std::string& keys, bool long_options = false) {
    // This is a model of the pager, built from the same lines the program should print. It is
    // compared byte for byte with the real output, prompts included.
    std::string text;
    std::size_t pause = 0;
    int count = 0;
    std::vector<std::string> lines = lines_for(LONG_HELP, service);
    if (long_options) {
        const std::vector<std::string> more = lines_for(LONG_OPTIONS, service);
        lines.insert(lines.end(), more.begin(), more.end());
    }
    for (const std::string& line : lines) {
        text += line;
        if (++count % 23 != 0) continue;
        text += PROMPT;
        // Once the given keys are used up, each further pause gets a carriage return, so an empty
        // key string still runs through to the end of the text.
        const char key = pause < keys.size() ? keys[pause] : '\r';
        ++pause;
        // ESC ends the text right behind the prompt, with no line end after it.
        if (key == '\x1b') return text;
        // A line feed as the key adds no line end, so the next help line follows directly on the
        // prompt. Other keys, Enter as 13 among them, do add one.
        if (key != '\n') text += "\n";
    }
    return text;
}

// The list is taken by value, so the caller's arguments stay as they are. The service word goes in
// front of the other arguments.
std::vector<std::string> service(std::vector<std::string> args) {
    args.insert(args.begin(), SERVICE_WORD);
    return args;
}

// Both output streams and the exit code are compared, with EXPECT rather than ASSERT, so that one
// failing run reports all of its differences. The bytes are compared raw; visible() only shapes
// the failure message.
void expect_run(const std::vector<std::string>& args, const std::string& input, const std::string& out,
                const std::string& err, int exit_code) {
    const RunResult result = run_binary(PROGRAM, args, {input, "", -1});
    EXPECT_EQ(result.out, out) << visible(result.out);
    EXPECT_EQ(result.err, err) << visible(result.err);
    EXPECT_EQ(result.exit_code, exit_code);
}

// These counts guard the marked texts themselves. A wrong mark or a lost line shows up here as a
// number, before it turns into a long text difference in the other tests. The short help has 20
// marked lines: six are for service mode only and one is for normal mode only, which gives 14 and
// 19.
TEST(HelpE2e, LineCountsOfTheTwoModes) {
    EXPECT_EQ(lines_for(SHORT_HELP, false).size(), 14u);
    EXPECT_EQ(lines_for(SHORT_HELP, true).size(), 19u);
    EXPECT_EQ(lines_for(LONG_HELP, false).size(), 53u);
    EXPECT_EQ(lines_for(LONG_HELP, true).size(), 86u);
}

// With 14 and 19 lines, both texts stay below the 23 lines that would bring a pause, so no key is
// needed and the plain joined lines are expected.
TEST(HelpE2e, ShortHelp) {
    expect_run({"-?"}, "", concatenated(lines_for(SHORT_HELP, false)), "", 0);
    expect_run(service({"-?"}), "", concatenated(lines_for(SHORT_HELP, true)), "", 0);
}

TEST(HelpE2e, LongHelpPausesEvery23Lines) {
    struct Case {
        const char* name;
        bool service;
        std::string keys;
    };
    const std::vector<Case> cases = {
        {"empty input answers every pause with Enter", false, ""},
        {"empty input, service mode", true, ""},
        {"keys, service mode", true, "x \r"},
        {"line feeds add no line end", false, "\n\n"},
        {"ESC at the first pause", false, "\x1b"},
        {"ESC at the last pause of the service help", true, "ab\x1b"},
        {"keys left over stay unread", false, "abcdef"},
    };
    for (const Case& c : cases) {
        // expect_run knows nothing of the case, so the trace adds its name to the failure
        // messages.
        SCOPED_TRACE(c.name);
        // The vector type has to be written out because a bare braced list can't be an operand of
        // the conditional operator.
        expect_run(c.service ? service({"-h"}) : std::vector<std::string>{"-h"}, c.keys,
                   paged_long_help(c.service, c.keys), "", 0);
    }
}

TEST(HelpE2e, LongHelpEscAtFirstPauseStopsAfterThePrompt) {
    // Spelled out once, independent of the pager model above.
    const RunResult result = run_binary(PROGRAM, {"-h"}, {"\x1b", "", -1});
    const std::vector<std::string> lines = lines_for(LONG_HELP, false);
    std::string expected;
    // Indices 0 to 22 are the 23 lines before the first pause. The prompt then ends the output,
    // with no line end behind it.
    for (std::size_t i = 0; i < 23; ++i) expected += lines[i];
    EXPECT_EQ(result.out, expected + PROMPT) << visible(result.out);
    EXPECT_EQ(result.exit_code, 0);
}

TEST(HelpE2e, LongOptionsOfLinuxPrograms) {
    expect_run({"--version"}, "", "vortane 3.01\n", "", 0);
    // The 53 help lines and 8 option lines make 61, with pauses after 23 and 46. The empty input
    // answers both with Enter.
    expect_run({"--help"}, "", paged_long_help(false, "", true), "", 0);
    // ESC at the first pause also drops the long options, since they belong to the same paged
    // text.
    expect_run(service({"--help"}), "\x1b", paged_long_help(true, "\x1b", true), "", 0);
    // Past the last pause of the service help: the long options follow the examples.
    expect_run(service({"--help"}), "", paged_long_help(true, "", true), "", 0);
    EXPECT_EQ(lines_for(LONG_OPTIONS, false).size(), 8u);
}

// The first five runs print the short help of their mode on the standard output and the message on
// the error output. The last two print the message alone. All of them end with code 1.
TEST(HelpE2e, CommandLineErrors) {
    const std::string normal_help = concatenated(lines_for(SHORT_HELP, false));
    const std::string service_help = concatenated(lines_for(SHORT_HELP, true));
    expect_run({}, "", normal_help, "\nERROR: action missing\n", 1);
    expect_run({"up", "bios"}, "", normal_help, "\nERROR: unknown action 'up'\n", 1);
    // Option letters depend on case: -b is a known option, while -B is refused and named in the
    // message as typed.
    expect_run({"i", "bios", "-B"}, "", normal_help, "\nERROR: unknown option 'B'\n", 1);
    // The offset is hexadecimal and 1FFFFF is the highest one taken, so 200000 is the first value
    // out of range.
    expect_run(service({"i", "bios", "-o=200000"}), "", service_help, "\nERROR: invalid option 'o=200000'\n", 1);
    // PART has no default length, so an offset alone does not give a range.
    expect_run(service({"d", "part", "-o=0"}), "", service_help, "\nERROR: option -l missing\n", 1);
    // Erasing the BIOS is refused outside service mode. This run has no service word.
    expect_run({"e", "bios"}, "", "", "\nERROR: erase of BIOS is not allowed\n", 1);
    // The size must be 512k, 1M or 2M. Unlike the invalid offset above, this error brings no help
    // text.
    expect_run(service({"i", "all", "-i", "-s=4m"}), "", "", "\nERROR: invalid option 's=4m'\n", 1);
}

}  // namespace
}  // namespace vortane::testing
