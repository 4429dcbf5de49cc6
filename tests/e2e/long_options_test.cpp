// End to end on image files: the long options --dry-run, --backup=FILE, --no-progress and
// --report=FILE, their refusals and bad values. Exact output, exit codes and files left behind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sample_firmware.h"
#include "support/paths.h"
#include "support/run_binary.h"

namespace vortane::testing {
namespace {

using Json = nlohmann::json;

// Tests four long options on an image file: the dry run, the backup, the console without figures
// and the JSON report. The LongOptions fixture sets up an image with BIOS 1.06 and a bare BIOS
// 1.07 beside it, and run() starts the program there. Most tests keep a copy of the image from
// before the run and compare it afterwards, so order matters: extra files are written first, then
// the copy and the listing are taken, then the program runs. Several tests run more than once on
// the same directory and rely on the state the earlier run left.
constexpr std::size_t BIOS_AT = 0x1C0000;

// A bare BIOS without a header. Two versions differ within a single 4 KB unit, which is why an
// update from 1.06 to 1.07 counts 4096 bytes to program.
std::string bios(const char* version) {
    sample::BiosSpec fields;
    fields.version = version;
    return sample::to_string(sample::make_bios(fields));
}

std::string flash_with_bios(const char* version) {
    sample::FlashSpec fields;
    // Inside the lambda the local variable bios hides the function of the same name, so the
    // specification has to be filled in here.
    fields.bios = sample::make_bios([&] {
        sample::BiosSpec bios;
        bios.version = version;
        return bios;
    }());
    // The logo gives the erase and report tests something to remove and to name; there is no QX
    // code in this flash.
    fields.logo = sample::make_logo();
    return sample::to_string(sample::make_flash_image(fields));
}

const std::string IMAGE_HEAD = "Flash image file: flash.bin\nFlash image size: 200000h bytes\n";
// The start of an update that finds differences, as printed with --no-progress. The version is
// that of the file, not the 1.06 in the flash. The rest depends on the test: a plan, a backup or
// the writing.
const std::string UPDATE_HEAD = IMAGE_HEAD +
                                "Open file xpress.rom: OK  \n"
                                "Load 262144 bytes: OK  \n"
                                "Check 262144 bytes: OK  \n"
                                "BIOS version: 1.07\n"
                                "Compare 262144 bytes: OK  \n";
const std::string DRY_RUN_END = "Dry run: nothing was unlocked, erased or written.\n";

// The progress figures of a console text taken out: what --no-progress leaves.
std::string without_figures(const std::string& text) {
    std::string left;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A figure: three places, '%' and four backspaces (this text's figures stay below 1000).
        if (i + 8 <= text.size() && text.compare(i + 3, 5, "%\b\b\b\b") == 0) {
            // With the loop's own increment this passes over the eight characters of a figure.
            i += 7;
            continue;
        }
        left += text[i];
    }
    return left;
}

// True when the environment names a program to test; an empty value counts as not set.
bool under_wine() {
    const char* chosen = std::getenv("VORTANE_E2E_BIN");
    return chosen != nullptr && *chosen != '\0';
}

// A directory with an image holding BIOS 1.06 and the bare BIOS 1.07 as xpress.rom.
class LongOptions : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(path("flash.bin"), flash_with_bios("1.06"));
        write_file(path("xpress.rom"), bios("1.07"));
    }
    // Adds the service word alone, so callers give -i themselves and can name another image with
    // -i=new.img.
    RunResult run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), SERVICE_WORD);
        return run_binary(PROGRAM, arguments, {.input = "", .directory = dir_.path()});
    }
    std::string path(const std::string& name) const { return dir_.file(name); }
    std::string image() const { return read_file(path("flash.bin")); }
    // Parsing throws on text that is not valid JSON, which fails the calling test.
    Json report(const std::string& name = "report.json") const { return Json::parse(read_file(path(name))); }
    TempDir dir_;
};

// ---- --dry-run ------------------------------------------------------------------------------

TEST_F(LongOptions, DryRunShowsThePlanAndWritesNothing) {
    // Offsets are read as hexadecimal and plain lengths as decimal. An erase at 20800h of 4096
    // bytes reaches up to 217FFh and so touches the sectors at 20000h and 21000h, 8192 bytes in
    // all. The logo region has 196608 / 4096 = 48 sectors. An update of an image plans no erase,
    // because a file can be written over.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
        int exit_code;
    } cases[] = {
        {"update that changes one unit, written over without an erase",
         {"-i", "-c", "u", "bios", "xpress.rom", "--dry-run", "--no-progress"},
         UPDATE_HEAD + "Would erase nothing\nWould program 4096 bytes\n" + DRY_RUN_END,
         "", 0},
        {"update of the same data",
         {"-i", "-c", "u", "bios", "same.rom", "--no-progress", "--dry-run"},
         IMAGE_HEAD + "Open file same.rom: OK  \nLoad 262144 bytes: OK  \nCheck 262144 bytes: OK  \n"
                      "BIOS version: 1.06\nCompare 262144 bytes: OK  \nflash.bin is up-to-date!\n",
         "", 0},
        {"update whose file fails its check: the check's code",
         {"-i", "-c", "u", "bios", "bad.rom", "--dry-run", "--no-progress"},
         IMAGE_HEAD + "Open file bad.rom: OK  \nLoad 262144 bytes: OK  \nCheck 262144 bytes: ", "\nERROR: no valid XpressROM BIOS file\n",
         6},
        {"erase of one byte: its sector",
         {"-i", "e", "part", "-o=20000", "-l1", "--dry-run"},
         IMAGE_HEAD + "Would erase 4096 bytes: 1 sector, 0 blocks\n  020000h-020fffh\n" + DRY_RUN_END, "", 0},
        {"erase of the logo region",
         {"-i", "--dry-run", "e", "logo"},
         IMAGE_HEAD + "Would erase 196608 bytes: 48 sectors, 0 blocks\n  190000h-1bffffh\n" + DRY_RUN_END, "", 0},
        {"erase across two sectors, the backup left out",
         {"-i", "e", "part", "-o=20800", "-l=4096", "--dry-run", "--backup=bk.bin"},
         IMAGE_HEAD + "Would erase 8192 bytes: 2 sectors, 0 blocks\n  020000h-021fffh\n" + DRY_RUN_END, "", 0},
        {"update onto a missing image: not created",
         {"-i=new.img", "-c", "u", "bios", "xpress.rom", "--dry-run"},
         "Flash image file: new.img\nFlash image size: 200000h bytes\n",
         "\nERROR: can't open Flash image 'new.img'\nNo such file or directory\n", 7},
    };
    // Holds the version already in the flash, so the comparison ends the run before there is a
    // plan to show.
    write_file(path("same.rom"), bios("1.06"));
    // Has the right size, 40000h bytes, and so gets past the size limit to the test of its
    // contents.
    write_file(path("bad.rom"), std::string(0x40000, '\x5A'));
    const std::string before = image();
    // Taken after both extra files are written; otherwise they would count as left behind by the
    // run. It also covers bk.bin and new.img, which a dry run must not create.
    const std::vector<std::string> files = list_directory(dir_.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.arguments);
        EXPECT_EQ(visible(r.out), visible(c.out));
        EXPECT_EQ(visible(r.err), visible(c.err));
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_TRUE(image() == before) << "the image is byte-identical";
        EXPECT_EQ(list_directory(dir_.path()), files) << "no file made or left behind";
    }
}

TEST_F(LongOptions, DryRunAndBackupAreRefusedByActionsThatWriteNoFlash) {
    // Info, dump, verify and save leave the flash as it is. Each is tried with both options.
    const std::vector<std::string> actions[] = {
        {"i", "all"}, {"d", "part", "-o=0", "-l=16"}, {"v", "bios", "xpress.rom"}, {"s", "bios", "saved.rom"}};
    const std::string before = image();
    for (const auto& action : actions) {
        for (const std::string option : {"--dry-run", "--backup=bk.bin"}) {
            SCOPED_TRACE(action[0] + " " + option);
            std::vector<std::string> arguments = {"-i", "-c"};
            arguments.insert(arguments.end(), action.begin(), action.end());
            arguments.push_back(option);
            const RunResult r = run(arguments);
            // The message names the option without its value.
            const std::string name = option == "--dry-run" ? "--dry-run" : "--backup";
            // An empty output means the refusal comes before the image lines, so no image has been
            // opened for work yet.
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(visible(r.err), visible("\nERROR: option " + name + " is for erase and update only\n"));
            EXPECT_EQ(r.exit_code, 1);
        }
    }
    EXPECT_TRUE(image() == before);
    EXPECT_FALSE(path_exists(path("saved.rom")));
    EXPECT_FALSE(path_exists(path("bk.bin")));
}

// Two kinds of refusal. A known name with a missing or empty value is called invalid and quoted
// whole. A name that does not match exactly, be it longer or in other case, is taken for a short
// option, and the letter after the first dash is the second dash.
TEST_F(LongOptions, BadValuesOfTheLongOptions) {
    const struct {
        std::string argument;
        std::string err;
    } cases[] = {
        {"--report", "\nERROR: invalid option '--report'\n"},
        {"--report=", "\nERROR: invalid option '--report='\n"},
        {"--backup", "\nERROR: invalid option '--backup'\n"},
        {"--backup=", "\nERROR: invalid option '--backup='\n"},
        {"--dry-runs", "\nERROR: unknown option '-'\n"},
        {"--reportx=a", "\nERROR: unknown option '-'\n"},
        {"--No-progress", "\nERROR: unknown option '-'\n"},
    };
    const std::string before = image();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const RunResult r = run({"-i", "u", "bios", "xpress.rom", c.argument});
        EXPECT_TRUE(r.out.starts_with("Version: ")) << "the short help first";
        EXPECT_EQ(visible(r.err), visible(c.err));
        EXPECT_EQ(r.exit_code, 1);
    }
    EXPECT_TRUE(image() == before);
}

// ---- --backup -------------------------------------------------------------------------------

TEST_F(LongOptions, BackupHoldsTheRangeBeforeTheUpdateChangesIt) {
    const std::string before = image();
    const RunResult r = run({"-i", "-c", "u", "bios", "xpress.rom", "--backup=bk.bin", "--no-progress"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    // The order is the point: the backup is created, read and verified before the first erase. If
    // it came later, a failed backup would leave the old contents lost.
    EXPECT_EQ(visible(r.out), visible(UPDATE_HEAD +
                                      "Create file bk.bin:\nRead 262144 bytes: OK  \nVerify 262144 bytes: OK  \n"
                                      "Erase 262144 bytes: OK  \nWrite 262144 bytes: OK  \nVerify 262144 bytes: OK  \n"));
    // A backup is the plain bytes of the range. A BIOS save would need a header, which cannot be
    // made for an image.
    EXPECT_TRUE(read_file(path("bk.bin")) == before.substr(BIOS_AT, 0x40000)) << "the whole BIOS region, raw";
    EXPECT_TRUE(image().substr(BIOS_AT, 0x40000) == bios("1.07"));
}

TEST_F(LongOptions, BackupOfAnEraseHoldsEverySectorTheEraseChanges) {
    std::string bytes = image();
    // Fills both sectors with changing values, so that a backup taken after the erase, all FFh,
    // could not pass.
    for (std::size_t i = 0x20000; i < 0x22000; ++i) bytes[i] = static_cast<char>(i * 7);
    write_file(path("flash.bin"), bytes);
    const RunResult r = run({"-i", "e", "part", "-o=20800", "-l=4096", "--backup=bk.bin", "--no-progress"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    // The backup takes both sectors whole, 8192 bytes. The erase counts from the first sector's
    // start to the end of the request: 20800h + 1000h = 21800h, less 20000h, gives 1800h = 6144.
    // The image is blank over both sectors all the same.
    EXPECT_EQ(visible(r.out), visible(IMAGE_HEAD +
                                      "Create file bk.bin:\nRead 8192 bytes: OK  \nVerify 8192 bytes: OK  \n"
                                      "Erase 6144 bytes: OK  \n"));
    EXPECT_TRUE(read_file(path("bk.bin")) == bytes.substr(0x20000, 0x2000)) << "both sectors whole";
    EXPECT_TRUE(image().substr(0x20000, 0x2000) == std::string(0x2000, '\xFF'));
}

TEST_F(LongOptions, BackupThatFailsLeavesTheImageAlone) {
    write_file(path("bk.bin"), "old backup");
    // The rows share one directory, so each also relies on the one before having changed nothing.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
        int exit_code;
        std::string backup;  // what bk.bin holds afterwards
    } cases[] = {
        {"an existing file without -y",
         {"-i", "-c", "u", "bios", "xpress.rom", "--backup=bk.bin", "--no-progress"}, UPDATE_HEAD,
         "\nERROR: file 'bk.bin' already exists\nUse option -y to overwrite.\n", 5, "old backup"},
        {"a directory that is not there",
         {"-i", "e", "logo", "--backup=no/bk.bin", "--no-progress"}, IMAGE_HEAD + "Create file no/bk.bin:\n",
         "\nERROR: can't create 'no/bk.bin'\nNo such file or directory\n", 5, "old backup"},
        {"the image itself, with -y",
         {"-i", "-y", "e", "logo", "--backup=flash.bin"}, IMAGE_HEAD,
         "\nERROR: file 'flash.bin' is the Flash image\n", 5, "old backup"},
        {"the firmware file, with -y",
         {"-i", "-y", "-c", "u", "bios", "xpress.rom", "--backup=xpress.rom", "--no-progress"}, UPDATE_HEAD,
         "\nERROR: file 'xpress.rom' is named twice\n", 5, "old backup"},
    };
    const std::string before = image();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.arguments);
        EXPECT_EQ(visible(r.out), visible(c.out));
        EXPECT_EQ(visible(r.err), visible(c.err));
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_TRUE(image() == before) << "nothing erased or written";
        EXPECT_EQ(read_file(path("bk.bin")), c.backup);
        EXPECT_EQ(list_directory(dir_.path()), (std::vector<std::string>{"bk.bin", "flash.bin", "xpress.rom"}));
    }
    // With -y the old backup is replaced.
    const RunResult r = run({"-i", "-y", "-c", "u", "bios", "xpress.rom", "--backup=bk.bin"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(read_file(path("bk.bin")) == before.substr(BIOS_AT, 0x40000));
}

// The comparison finds no difference, so nothing would be lost and no file is made, although a
// backup was asked for.
TEST_F(LongOptions, NoBackupWhenTheFlashIsUpToDate) {
    write_file(path("same.rom"), bios("1.06"));
    const RunResult r = run({"-i", "-c", "u", "bios", "same.rom", "--backup=bk.bin"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out.ends_with("flash.bin is up-to-date!\n"));
    EXPECT_FALSE(path_exists(path("bk.bin")));
}

// ---- --no-progress --------------------------------------------------------------------------

TEST_F(LongOptions, NoProgressLeavesOutTheFiguresAndNothingElse) {
    // The order counts, since each run leaves its image to the next. The verify follows the update
    // and so finds equal data, and the full erase is last because it removes what the others need.
    // The first row uses flash.bin as data and creates a separate image.
    const std::vector<std::string> runs[] = {
        {"-i=new.img", "u", "all", "flash.bin"},  // the image's creation, the whole flash written
        {"-i", "-c", "u", "bios", "xpress.rom"},
        {"-i", "-c", "v", "bios", "xpress.rom"},
        {"-i", "s", "part", "-o=1c0000", "-l=256k", "saved.rom"},
        {"-i", "e", "all"},
    };
    for (const auto& arguments : runs) {
        SCOPED_TRACE(arguments[1] + " " + arguments[2]);
        // Each run twice on the same starting files: with the figures and without.
        const std::string start = image();
        const RunResult with = run(arguments);
        const std::string after = image();
        std::remove(path("new.img").c_str());
        std::remove(path("saved.rom").c_str());
        // Brings back the starting point. Without it the second run would find the update already
        // done, or meet the new image or saved file of the first.
        write_file(path("flash.bin"), start);
        std::vector<std::string> quiet = arguments;
        quiet.push_back("--no-progress");
        const RunResult without = run(quiet);
        // Without this check, a run that printed no figures would pass the comparison below while
        // showing nothing.
        EXPECT_NE(with.out.find('%'), std::string::npos) << "the run has figures to leave out";
        EXPECT_EQ(visible(without.out), visible(without_figures(with.out)));
        EXPECT_EQ(without.out.find('\b'), std::string::npos);
        EXPECT_EQ(without.err, with.err);
        EXPECT_EQ(without.exit_code, with.exit_code);
        // Leaving out the figures may change the console alone; the flash must end up the same in
        // both runs.
        EXPECT_TRUE(image() == after);
        std::remove(path("new.img").c_str());
        std::remove(path("saved.rom").c_str());
    }
}

// ---- --report -------------------------------------------------------------------------------

TEST_F(LongOptions, ReportOfAnUpdate) {
    // An update passes through the most steps, so the report has nearly every field filled. What
    // does not apply to an image, such as chip and panel, must be present as null.
    const RunResult r = run({"-i", "-c", "u", "bios", "xpress.rom", "--report=report.json"});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.exit_code, 0);
    const Json j = report();
    EXPECT_EQ(j["version"], VORTANE_VERSION);
    EXPECT_EQ(j["mode"], "image");
    EXPECT_EQ(j["image"], Json::parse(R"({"file": "flash.bin", "size": 2097152, "created": false})"));
    EXPECT_TRUE(j["chip"].is_null());
    EXPECT_TRUE(j["panel"].is_null());
    EXPECT_EQ(j["action"], "update");
    EXPECT_EQ(j["data_type"], "BIOS");
    EXPECT_EQ(j["file"], "xpress.rom");
    // region is the size of the data type's whole area, here equal to the length, since the update
    // covers the full BIOS region.
    EXPECT_EQ(j["range"], Json::parse(R"({"offset": "0x1c0000", "length": 262144, "region": 262144})"));
    EXPECT_EQ(j["checks"]["bios_version"], "1.07");
    EXPECT_TRUE(j["checks"]["xml_version"].is_null());
    // The flash is looked at before and after the work, so the old version is still known once it
    // has been overwritten.
    EXPECT_EQ(j["flash_before"]["bios_version"], "1.06");
    EXPECT_EQ(j["flash_after"]["bios_version"], "1.07");
    EXPECT_EQ(j["dry_run"], false);
    EXPECT_TRUE(j["backup"].is_null());
    EXPECT_EQ(j["compared_bytes"], 262144);
    // An image's changed 4 KB unit is written over, not erased first.
    EXPECT_EQ(j["plan"], Json::parse(R"({"erases": [], "programmed_bytes": 4096})"));
    EXPECT_EQ(j["verify"], "ok");
    EXPECT_TRUE(j["first_difference"].is_null());
    EXPECT_EQ(j["exit_code"], 0);
    EXPECT_EQ(j["errors"], Json::array());
    EXPECT_TRUE(j["signal"].is_null());
    std::vector<std::string> steps;
    for (const Json& step : j["steps"]) {
        // Times differ from run to run, so a lower bound is all that can be tested; the names and
        // their order are fixed.
        EXPECT_GE(step["ms"].get<double>(), 0.0);
        steps.push_back(step["step"]);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"command_line", "pc_type", "backend", "defaults", "load", "check",
                                               "compare", "plan", "unlock", "erase", "write", "verify", "lock",
                                               "end_steps"}));
    // The console is the same as without the report.
    write_file(path("flash.bin"), flash_with_bios("1.06"));
    const RunResult plain = run({"-i", "-c", "u", "bios", "xpress.rom"});
    EXPECT_EQ(visible(plain.out), visible(r.out));
}

TEST_F(LongOptions, ReportOfFailuresAndOfTheOtherOptions) {
    std::string other = bios("1.07");
    // One flipped bit at 4005h of the file. The flash gets the same version, so this is the sole
    // difference, reported at the flash offset 1C0000h + 4005h = 1C4005h.
    other[0x4005] = static_cast<char>(other[0x4005] ^ 1);
    write_file(path("other.rom"), other);
    write_file(path("flash.bin"), flash_with_bios("1.07"));
    RunResult r = run({"-i", "-c", "v", "bios", "other.rom", "--report=report.json"});
    ASSERT_EQ(r.exit_code, 9);
    Json j = report();
    EXPECT_EQ(j["verify"], "different");
    EXPECT_EQ(j["first_difference"], "0x1c4005");
    EXPECT_EQ(j["exit_code"], 9);
    // Each entry is the message without the blank line and the "ERROR: " the console puts in
    // front.
    EXPECT_EQ(j["errors"], Json::parse(R"(["different data at offset 1c4005h\n"])"));
    EXPECT_TRUE(j["flash_before"].is_null()) << "only erase and update look at the flash first";

    r = run({"-i", "e", "logo", "--dry-run", "--report=report.json"});
    ASSERT_EQ(r.exit_code, 0);
    j = report();
    EXPECT_EQ(j["dry_run"], true);
    EXPECT_EQ(j["plan"]["erases"].size(), 48u);
    // The last of 48 sectors: 190000h + 47 * 1000h = 1BF000h.
    EXPECT_EQ(j["plan"]["erases"][47], Json::parse(R"({"offset": "0x1bf000", "size": 4096, "unit": "sector"})"));
    EXPECT_EQ(j["flash_before"]["logo_size"], j["flash_after"]["logo_size"]);
    EXPECT_FALSE(j["flash_before"]["logo_name"].is_null());

    // The real erase after the dry run. Its flash_before still names the logo, which also shows
    // that the dry run left it in place.
    r = run({"-i", "e", "logo", "--backup=bk.bin", "--report=report.json"});
    ASSERT_EQ(r.exit_code, 0);
    j = report();
    EXPECT_EQ(j["backup"], Json::parse(R"({"file": "bk.bin", "offset": "0x190000", "length": 196608})"));
    EXPECT_FALSE(j["flash_before"]["logo_name"].is_null());
    EXPECT_TRUE(j["flash_after"]["logo_name"].is_null()) << "erased";

    // A run that cannot open its image has begun all the same, so it does write a report, with the
    // failure in it.
    r = run({"-i=none.img", "i", "all", "--report=report.json"});
    ASSERT_EQ(r.exit_code, 7);
    j = report();
    EXPECT_EQ(j["exit_code"], 7);
    EXPECT_EQ(j["errors"], Json::parse(R"(["can't open Flash image 'none.img'\nNo such file or directory\n"])"));
    EXPECT_EQ(j["image"]["file"], "none.img");
}

// The report names the range as the run last had it: the command line's, as far as the data
// type's defaults resolved it before a refusal, or the length of the data the action found.
TEST_F(LongOptions, ReportNamesTheRangeAsFarAsTheRunResolvedIt) {
    write_file(path("tiny.rom"), std::string(16, '\x55'));
    // The ranges show how far each run came. Without -o and -l, the type's defaults fill in offset
    // and length. With -o=100 and a refusal before the defaults, the offset is the given 100h and
    // the length stays 0. With a file of 16 bytes, the length is that of the data. region stays
    // null in these rows.
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
        const char* range;
    } cases[] = {
        {{"-i", "s", "bios"}, 3, R"({"offset": "0x1c0000", "length": 262144, "region": null})"},
        {{"-i", "v", "all"}, 1, R"({"offset": "0x000000", "length": 2097152, "region": null})"},
        {{"-i", "-s=1m", "s", "qx", "q.bin", "-o=100"}, 1, R"({"offset": "0x000100", "length": 0, "region": null})"},
        {{"-i", "-c", "v", "logo", "tiny.rom"}, 5, R"({"offset": "0x190000", "length": 16, "region": null})"},
        {{"-i", "-c", "i", "bios", "xpress.rom"}, 0, R"({"offset": "0x1c0000", "length": 262144, "region": null})"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("--report=report.json");
        const RunResult r = run(arguments);
        // The shortest row has three words, so index 3 exists only because the report option was
        // appended.
        EXPECT_EQ(r.exit_code, c.exit_code) << arguments[2] << " " << arguments[3];
        EXPECT_EQ(report()["range"], Json::parse(c.range)) << arguments[2] << " " << arguments[3];
    }
}

TEST_F(LongOptions, ReportToAPlaceItCannotBeWrittenChangesNothing) {
    // The place of the report is tried before the work starts, so a long update cannot end without
    // one for a reason known at the beginning. The path ./xpress.rom is refused though the command
    // line spells it differently, so the comparison is not one of plain text.
    const struct {
        const char* name;
        std::string report;
        std::string err;
        int exit_code;
    } cases[] = {
        {"a directory that is not there", "no/report.json",
         "\nERROR: can't create 'no/report.json'\nNo such file or directory\n", 5},
        {"a directory", "sub", "\nERROR: can't create 'sub'\nIs a directory\n", 5},
        {"the image", "flash.bin", "\nERROR: file 'flash.bin' is named twice\n", 1},
        {"the firmware file", "./xpress.rom", "\nERROR: file './xpress.rom' is named twice\n", 1},
    };
    ASSERT_EQ(std::system(("mkdir " + path("sub")).c_str()), 0);
    const std::string before = image();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run({"-i", "-c", "u", "bios", "xpress.rom", "--report=" + c.report});
        EXPECT_EQ(r.out, "") << "nothing began";
        EXPECT_EQ(visible(r.err), visible(c.err));
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_TRUE(image() == before);
        EXPECT_EQ(list_directory(dir_.path()), (std::vector<std::string>{"flash.bin", "sub", "xpress.rom"}));
        // Nor may an attempt on a directory leave a temporary file inside it.
        EXPECT_EQ(list_directory(path("sub")), std::vector<std::string>{});
    }
}

TEST_F(LongOptions, ReportReplacesAnOldOneAndGoesInPlaceToAStream) {
    write_file(path("report.json"), "old");
    // An old report is replaced without -y, unlike an old backup.
    RunResult r = run({"-i", "i", "all", "--report=report.json"});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(report()["action"], "info");
    EXPECT_EQ(list_directory(dir_.path()), (std::vector<std::string>{"flash.bin", "report.json", "xpress.rom"}));
    // Skipping ends the test here, after the replacement has been checked; the stream parts need
    // device paths.
    if (under_wine()) GTEST_SKIP() << "no /dev/stderr on Windows";
    r = run({"-i", "-c", "i", "bios", "--report=/dev/stderr"});
    ASSERT_EQ(r.exit_code, 0);
    // The whole error output must parse, so a successful run may put nothing but the report there.
    const Json j = Json::parse(r.err);
    EXPECT_EQ(j["checks"]["bios_version"], "1.06");
    EXPECT_EQ(j["action"], "info");
    // Into standard output: after everything the run printed.
    r = run({"-i", "-c", "i", "bios", "--report=/dev/stdout"});
    ASSERT_EQ(r.exit_code, 0);
    const std::string console = IMAGE_HEAD + "Check 262144 bytes: ";
    ASSERT_TRUE(r.out.starts_with(console)) << visible(r.out);
    // The version line is the last the run prints, so the JSON begins right behind it.
    const std::size_t json_at = r.out.find("BIOS version: 1.06\n") + std::string("BIOS version: 1.06\n").size();
    EXPECT_EQ(Json::parse(r.out.substr(json_at))["checks"]["bios_version"], "1.06");
}

// A command line that fails writes no report; neither do the help and the version.
TEST_F(LongOptions, NoReportWithoutARun) {
    const std::string report_option = "--report=report.json";
    // The report option stands first in each line, so it has been given before the bad action, the
    // help or the version ends the run.
    const std::vector<std::string> runs[] = {{report_option, "-i", "x", "all"}, {report_option, std::string("-h")},
                                             {report_option, std::string("--version")}};
    for (const std::vector<std::string>& arguments : runs) {
        SCOPED_TRACE(arguments[1]);
        (void)run(arguments);
        EXPECT_FALSE(path_exists(path("report.json")));
    }
}

}  // namespace
}  // namespace vortane::testing
