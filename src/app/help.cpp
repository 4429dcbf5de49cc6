/*
 * Prints the help texts from tables whose rows say in which mode they appear. The short help goes
 * straight to the console; the long help and the long options pass line by line through
 * print_help_line, which counts them and stops for a key after a full page. The pager's state
 * lives in two globals shared by these calls, so the count runs on from one text to the next, and
 * ESC silences all paged lines that follow. reset_pager has to run before a new run's help, or it
 * would begin with the old count or print nothing.
 */
#include "app/help.h"

#include "app/version.h"

#include "base/console.h"

namespace vortane {

namespace {

// Which help lines a mode prints: the service lines only in service mode, the "normal" lines
// only outside it (they stand in for the service line before them).
enum class Shown { Always, Service, Normal };

// One row stands for one line on the screen. The pager counts rows and not line ends, so a text
// with two line ends would count once and make the page too long for the screen.
struct HelpLine {
    Shown shown;
    const char* text;
};

// The version is joined in by the compiler as adjacent string literals, so VORTANE_VERSION must be
// a quoted literal and not a number or a variable.
constexpr const char* VERSION_LINE = "Version: " VORTANE_VERSION "  (c) Holmgrenn + Vestal Anlagen-Regeltechnik\n";
constexpr const char* SYNTAX_LINE = "Syntax: VORTANE <action> <datatype> [<fname>] [<opts>]\n";
constexpr const char* FUNCTION_LINE = "Function: Flash utility for H&V TK310/410 and TKC310\n";

// Short names keep the table rows below narrow enough to read as the printed text. The rows are
// printed in table order.
constexpr Shown A = Shown::Always;
constexpr Shown S = Shown::Service;
constexpr Shown N = Shown::Normal;

// The line texts are kept exactly as the original help printed them, spelling included.
constexpr HelpLine SHORT_HELP[] = {
    {A, VERSION_LINE},
    {A, SYNTAX_LINE},
    {A, FUNCTION_LINE},
    {A, "Arguments:\n"},
    {A, "     action       I)nfo, D)ump, E)rase, V)erify, U)pdate, S)ave\n"},
    {S, "     datatype     type of Flash data: ALL, PART, BIOS, LOGO, QX\n"},
    {N, "     datatype     type of Flash data: BIOS, LOGO, QX\n"},
    {A, "     fname        file name (default: determined automatically)\n"},
    {A, "Options:\n"},
    {A, "     -b           beep at program end: 1x = success, 3x = error\n"},
    {S, "     -c           don't check device type\n"},
    {A, "     -d           delete CMOS settings after action\n"},
    {S, "     -i[=<fname>] use Flash image file (default fname: flash.bin)\n"},
    {S, "     -l=<length>  max. data length in bytes (1 to 2048k or 2M; default: none)\n"},
    {S, "     -o=<offset>  offset of Flash data (hex. 0 to 1FFFFF; default: none)\n"},
    {A, "     -r           reboot system after action\n"},
    {S, "     -s=<size>    size of Flash (image file) in bytes: 512k, 1M or 2M (default)\n"},
    {A, "     -y           overwrite existing file at save\n"},
    {A, "     -h           print long help\n"},
    {A, "     -?           print this text\n"},
};

// Outside service mode 53 of these lines are printed. The first page of 23 ends with the blank
// line before "Options:" and the second with the blank line before "Examples:", leaving 7 lines on
// the third. Adding or removing a row that is shown in this mode moves these breaks.
constexpr HelpLine LONG_HELP[] = {
    {A, VERSION_LINE},
    {A, SYNTAX_LINE},
    {A, FUNCTION_LINE},
    {A, "\n"},
    {A, " Supported Flash types:\n"},
    {A, " - SST49LF016C 16 Mbit LPC Serial Flash\n"},
    {A, " - SST49LF080C 8 Mbit LPC Serial Flash\n"},
    {A, " - SST49LF004B 4 Mbit LPC Serial Flash\n"},
    {A, "\n"},
    {S, " Additionally all actions can be performed with\n"},
    {S, " a Flash 'image' file - see option -i below.\n"},
    {S, "\n"},
    {A, "Arguments:\n"},
    {A, "     action       type of action to perform:\n"},
    {A, "                  I = show Flash or file info\n"},
    {A, "                  D = dump Flash data\n"},
    {A, "                  E = erase Flash data (blocks)\n"},
    {A, "                  S = save Flash data to file\n"},
    {A, "                  U = update Flash data with file (if different)\n"},
    {A, "                  V = verify Flash data with file\n"},
    {A, "     datatype     type of Flash data:\n"},
    {S, "                  ALL  = complete Flash\n"},
    {S, "                  PART = specified Flash part (specify option -o and -l)\n"},
    {A, "                  BIOS = XpressROM BIOS\n"},
    {A, "                  LOGO = Boot Logo\n"},
    {A, "                  QX   = Quorix (TK310/410 with 2 MB Flash only)\n"},
    {S, "                  offset and length are set according to type\n"},
    {A, "     fname        file name (default: determined automatically)\n"},
    {A, "\n"},
    {A, "Options:\n"},
    {A, "     -b           beep at program end: 1x = success, 3x = error\n"},
    {S, "     -c           don't check device type\n"},
    {A, "     -d           delete CMOS settings after action\n"},
    {S, "     -i[=<fname>] use Flash image file (default fname: flash.bin):\n"},
    {S, "                  All operations are done with a Flash image file instead of\n"},
    {S, "                  a real Flash device. The Flash image can be burned later\n"},
    {S, "                  to the Flash device.\n"},
    {S, "                  If the file does not exist, it is created automatically.\n"},
    {S, "                  All actions can be called on any PC.\n"},
    {S, "                  NOTE: The Flash image file requires up to 2 MB disk space!\n"},
    {S, "     -l=<length>  max. data length in bytes (1 to 2048k or 2M)\n"},
    {S, "                  default depends on specfied data type and can be overridden:\n"},
    {S, "                  ALL:  Flash size\n"},
    {S, "                  PART: none\n"},
    {S, "                  BIOS: 256k\n"},
    {S, "                  LOGO: actual data size (max. 192k)\n"},
    {S, "                  QX:   always maximum size (1536k)\n"},
    {S, "     -o=<offset>  offset of Flash data (hex. 0 to 1FFFFF)\n"},
    {S, "                  default depends on specfied data type and can be overridden:\n"},
    {S, "                  ALL:  000000\n"},
    {S, "                  PART: none\n"},
    {S, "                  BIOS: 1C0000 (2 MB Flash), 0C0000 (1 MB Flash) or 40000 (512k Flash)\n"},
    {S, "                  LOGO: 190000 (2 MB Flash) or 090000 (1 MB Flash)\n"},
    {S, "                  QX:   000000 (2 MB Flash only)\n"},
    {A, "     -r           reboot system after action\n"},
    {S, "     -s=<size>    size of Flash (image file) in bytes: 512k, 1M or 2M (default)\n"},
    {A, "     -y           overwrite existing file at save\n"},
    {A, "     -h           print this text\n"},
    {A, "     -?           print short help\n"},
    {A, "\n"},
    {A, "Exit codes:\n"},
    {A, " 0 = no error\n"},
    {A, " 1 = invalid command line argument\n"},
    {A, " 2 = fatal error\n"},
    {A, " 3 = wrong device (not a H&V TK310/410 or TKC310)\n"},
    {A, " 4 = Flash type not supported\n"},
    {A, " 5 = file I/O error\n"},
    {A, " 6 = invalid file data\n"},
    {A, " 7 = Flash I/O error\n"},
    {A, " 8 = invalid flash data\n"},
    {A, " 9 = verify error\n"},
    {A, "10 = memory handling error\n"},
    {A, "11 = invalid file type (wrong device ID or variant)\n"},
    {A, "12 = invalid file version\n"},
    {A, "\n"},
    {A, "Examples:\n"},
    {A, "a) Update BIOS with file xpress.rom:\n"},
    {A, "   vortane u bios xpress.rom\n"},
    {A, "b) Save default QX to file tk310.bin:\n"},
    {A, "   vortane s qx tk310.bin\n"},
    {A, "c) Dump 256 bytes from offset 10000h:\n"},
    {A, "   vortane d part -o=10000 -l=256\n"},
    {S, "d) Erase block at offset 20000h:\n"},
    {S, "   vortane e part -o=20000 -l1\n"},
    {S, "e) Show info about Flash image file tk310fla.img:\n"},
    {S, "   vortane i all -i=tk310fla.img\n"},
};

// The long options, which the DOS help never had: after the long help, asked for as --help.
constexpr const char* LONG_OPTION_LINES[] = {
    "\n",
    "Long options:\n",
    "     --backup=<fname>  erase/update: save the range to be changed to fname first\n",
    "     --dry-run         erase/update: show what would change, change nothing\n",
    "     --no-progress     leave out the progress figures (titles and results stay)\n",
    "     --report=<fname>  write a JSON report of the run to fname\n",
    "     --help            print this text\n",
    "     --version         print the program version\n",
};

// The switch names each mode and has no default, so a compiler that warns about unhandled
// enumerators can point here when a new mode is added.
bool is_shown(Shown shown, bool service) {
    switch (shown) {
    case Shown::Always: return true;
    case Shown::Service: return service;
    case Shown::Normal: return !service;
    }
    return true;
}

// 23 lines and the prompt fit on a 25-line DOS screen.
constexpr int PAGE_LINES = 23;
constexpr int KEY_ESC = 27;
constexpr int KEY_LINE_FEED = 10;

// Cleared by ESC at the prompt and set again only by reset_pager; while it is false,
// print_help_line drops its lines.
bool g_pager_enabled = true;
// Lines printed on the current page, from 0 to 22 between calls; the 23rd sets it back to 0.
int g_pager_lines = 0;

}  // namespace

// Needs no pager: 14 lines are shown outside service mode and 19 in it, fewer than one page. It
// neither reads nor changes the pager's state, so it prints even after an ESC. Rows added here
// must keep the text within one screen.
void print_short_help(bool service) {
    for (const HelpLine& line : SHORT_HELP) {
        if (is_shown(line.shown, service)) out_text(line.text);
    }
}

void print_long_help(bool service) {
    for (const HelpLine& line : LONG_HELP) {
        if (is_shown(line.shown, service)) print_help_line(line.text);
    }
}

// The page count carries over from the long help. Outside service mode that text leaves it at 7,
// and the 8 lines here bring it to 15, so no further prompt appears. After an ESC in the long help
// these lines are dropped as well.
void print_long_option_help(bool service) {
    print_long_help(service);
    for (const char* line : LONG_OPTION_LINES) print_help_line(line);
}

void print_help_line(const char* line) {
    if (!g_pager_enabled) return;
    out_text(line);
    // Counts after printing, so the prompt comes below the 23rd line, even if that was the last
    // line of the text.
    if (++g_pager_lines == PAGE_LINES) {
        // Set back before the key is asked for, so the next page starts at 0 also where the pause
        // is left out.
        g_pager_lines = 0;
        // No pause where no one sees the prompt (vortane -h > help.txt, vortane -h | less).
        if (!prompts_unseen() && !wait_help_key()) g_pager_enabled = false;
    }
}

// Changes no pager state itself: the caller turns a false result into the end of the output. Any
// key other than ESC continues.
bool wait_help_key() {
    out_text("Press a key to continue help...");
    // The prompt has no line end, so buffered output could hold it back while the program already
    // waits for the key.
    flush_out();
    const int key = read_key();
    // ESC returns before the line end is printed, which leaves the cursor behind the prompt.
    if (key == KEY_ESC) return false;
    // Kept from the original pager: a line-feed key adds no line end of its own.
    if (key != KEY_LINE_FEED) out_text("\n");
    return true;
}

// Both values belong together: with only the flag set again, the first page after an ESC or a
// partly filled page could come out short.
void reset_pager() {
    g_pager_enabled = true;
    g_pager_lines = 0;
}

}  // namespace vortane
