// The long options on the simulated panel: a dry run neither unlocks nor erases nor programs,
// a backup is taken before the unlock (and a failed one leaves the panel locked), the report
// names the chip and the panel; and vortane(1) lists exactly the report's fields.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/sim_test_support.h"
#include "sample_firmware.h"
#include "support/paths.h"

namespace vortane::testing {
namespace {

using Json = nlohmann::ordered_json;
using sample::Bytes;

Bytes bios(const char* version) {
    sample::BiosSpec fields;
    fields.version = version;
    return sample::make_bios(fields);
}

// Takes the BIOS from the caller and adds the sample logo, so that the flash has content in the
// logo area as well when a dry run is asked to erase it.
std::string flash_with(const Bytes& bios_image) {
    sample::FlashSpec fields;
    fields.bios = bios_image;
    fields.logo = sample::make_logo();
    return sample::to_string(sample::make_flash_image(fields));
}

// The output up to and including the comparison with the flash. The dry run, the backup run and
// the refused backup all share it and part ways only after it.
const std::string UPDATE_HEAD =
    "Open file 0020#0.bio: OK  \nLoad 262144 bytes: OK  \nCheck 262144 bytes: OK  \n"
    "XML file version: 107 (1.07)\nBIOS version: 1.07\nCompare 262144 bytes: OK  \n";
// The writes in order: the one to 0x51400015 that a dry run makes as well, then 0x00001808 set to
// zero for the unlock, and last its nonzero value put back.
const std::string UNLOCKED_AND_RELOCKED = "[[\"0x51400015\", \"0x0000000000000000\"], [\"0x00001808\", "
                                          "\"0x0000000000000000\"], [\"0x00001808\", \"0x0400000000000000\"]]";
// The first write happens before the unlock, so a run that never unlocks still shows this one
// entry, not an empty list.
const std::string NEVER_UNLOCKED = "[[\"0x51400015\", \"0x0000000000000000\"]]";

// A TK310/410 whose flash holds BIOS 1.06, and the 1.07 firmware file under its default name.
class SimLongOptions : public ::testing::Test {
protected:
    // Runs before each test with a fresh directory, so no test sees the flash, backup or report of
    // another.
    void SetUp() override {
        write_file(dir_.file("flash.bin"), flash_with(bios("1.06")));
        sample::HeaderSpec header;
        header.version = 107;
        write_file(dir_.file("0020#0.bio"), sample::to_string(sample::make_bios_file(bios("1.07"), header)));
    }
    // Successive calls within a test work on the same flash.bin, so a later run sees what an
    // earlier one wrote unless the test restores the file.
    PanelResult run(const std::vector<std::string>& program) {
        return run_panel({"--flash=" + dir_.file("flash.bin")}, program, {.input = "", .directory = dir_.path()});
    }
    // Reads the file anew at each call; a test that needs the old content must copy it before the
    // run.
    std::string flash() const { return read_file(dir_.file("flash.bin")); }
    TempDir dir_;
};

TEST_F(SimLongOptions, DryRunLeavesThePanelAsItWas) {
    // The two BIOS versions differ within one sector only, 1fe000h to 1fefffh, hence 4096 bytes to
    // erase out of a region of 262144. An erase takes its whole range instead: 190000h to 1bffffh
    // is 30000h bytes, or 48 sectors of 4096.
    const struct {
        const char* name;
        std::vector<std::string> program;
        std::string out;
    } cases[] = {
        {"update",
         {"u", "bios", "--dry-run", "--no-progress"},
         UPDATE_HEAD + "Would erase 4096 bytes: 1 sector, 0 blocks\n  1fe000h-1fefffh\nWould program 4080 bytes\n"
                       "Dry run: nothing was unlocked, erased or written.\n"},
        {"update with -d and -r, which a dry run leaves out",
         {"u", "bios", "--dry-run", "--no-progress", "-d", "-r"},
         UPDATE_HEAD + "Would erase 4096 bytes: 1 sector, 0 blocks\n  1fe000h-1fefffh\nWould program 4080 bytes\n"
                       "Dry run: nothing was unlocked, erased or written.\n"},
        {"erase",
         {"e", "logo", "--dry-run", "--no-progress"},
         "Would erase 196608 bytes: 48 sectors, 0 blocks\n  190000h-1bffffh\n"
         "Dry run: nothing was unlocked, erased or written.\n"},
        {"service-mode erase of the BIOS, which has blocks of several sizes",
         {SERVICE_WORD, "e", "bios", "--dry-run", "--no-progress", "--backup=bk.bin"},
         "Primary Boot Location: LPC ROM\nActivate GPIO20.\nWould erase 262144 bytes: 64 sectors, 0 blocks\n  1c0000h-1fffffh\n"
         "Dry run: nothing was unlocked, erased or written.\n"},
    };
    const std::string before = flash();
    // The reference comes from an info run on the same panel rather than from a literal, so the
    // test doesn't depend on what the simulator puts there. Together with reset_requested it
    // covers the case with -d and -r, whose effects must not appear.
    const std::string cmos = report_value(run({"i", "bios"}).report, "cmos");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PanelResult r = run(c.program);
        EXPECT_EQ(report_value(r.report, "cmos"), cmos);
        EXPECT_EQ(report_value(r.report, "reset_requested"), "false");
        EXPECT_EQ(visible(r.out), visible(c.out));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(flash() == before);
        EXPECT_EQ(report_value(r.report, "msr_writes"), NEVER_UNLOCKED);
        EXPECT_EQ(report_value(r.report, "erased_blocks"), "[]");
        EXPECT_EQ(report_value(r.report, "erased_sectors"), "[]");
        EXPECT_EQ(report_value(r.report, "programmed_bytes"), "0");
        // The quotes belong to the search text, so only a lock value of exactly 0x00 is found and
        // not a longer number that starts the same way.
        EXPECT_EQ(report_value(r.report, "locks").find("\"0x00\""), std::string::npos);
        EXPECT_EQ(report_value(r.report, "faults"), NO_FAULTS);
        // Only the last case asks for a backup, and even there a dry run must not create the file.
        EXPECT_FALSE(path_exists(dir_.file("bk.bin")));
    }
}

TEST_F(SimLongOptions, BackupBeforeTheUnlock) {
    const std::string before = flash();
    PanelResult r = run({"u", "bios", "--backup=bk.bin", "--no-progress"});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(visible(r.out), visible(UPDATE_HEAD + "Create file bk.bin:\nRead 262144 bytes: OK  \nVerify 262144 bytes: OK  \n"
                                                    "Unlocking 262144 bytes: OK  \nErase 262144 bytes: OK  \n"
                                                    "Write 262144 bytes: OK  \nVerify 262144 bytes: OK  \n"
                                                    "Locking 262144 bytes: OK  \n"));
    // The BIOS region is the top 256 KB of the flash, 1C0000h to 1FFFFFh. The backup must equal
    // the content from before the update, which shows that it was taken before anything was
    // erased.
    EXPECT_TRUE(read_file(dir_.file("bk.bin")) == before.substr(0x1C0000, 0x40000));
    EXPECT_EQ(report_value(r.report, "msr_writes"), UNLOCKED_AND_RELOCKED);
    // The messages speak of the whole region of 262144 bytes, but the chip saw just the one sector
    // that differs being erased.
    EXPECT_EQ(report_value(r.report, "erased_sectors"), "[\"0x1fe000\"]");

    // Again onto the old backup, without -y: refused before the unlock.
    write_file(dir_.file("flash.bin"), before);
    // The flash is back at 1.06, so there is an update to do again, while bk.bin is still there
    // from the first run and blocks it.
    r = run({"u", "bios", "--backup=bk.bin", "--no-progress"});
    EXPECT_EQ(visible(r.err), visible("\nERROR: file 'bk.bin' already exists\nUse option -y to overwrite.\n"));
    EXPECT_EQ(r.exit_code, 5);
    // The output stops after the comparison: no backup line and no unlock line may follow.
    EXPECT_EQ(visible(r.out), visible(UPDATE_HEAD));
    EXPECT_TRUE(flash() == before);
    EXPECT_EQ(report_value(r.report, "msr_writes"), NEVER_UNLOCKED);
    EXPECT_EQ(report_value(r.report, "gpio20"), "{\"output_enable\": false, \"value\": false}");
    EXPECT_EQ(report_value(r.report, "erased_sectors"), "[]");
}

TEST_F(SimLongOptions, ReportNamesTheChipAndThePanel) {
    const PanelResult r = run({"u", "bios", "--report=update.json"});
    ASSERT_EQ(r.exit_code, 0);
    // Json is the ordered variant, so dump() gives the fields in the order of the file, and the
    // comparisons of chip and panel below check that order along with the values.
    const Json j = Json::parse(read_file(dir_.file("update.json")));
    EXPECT_EQ(j["mode"], "device");
    EXPECT_TRUE(j["image"].is_null());
    EXPECT_EQ(j["chip"].dump(), R"({"name":"SST49LF016C","manufacturer_id":"0xbf","device_id":"0x5c","size":2097152})");
    EXPECT_EQ(j["panel"].dump(), R"({"pc_type":"D","name":"TK310/410"})");
    EXPECT_EQ(j["file"], "0020#0.bio");
    EXPECT_EQ(j["checks"]["xml_version"], 107);
    // The two versions come from one run: the report keeps what the flash held at the start beside
    // what it holds after the write.
    EXPECT_EQ(j["flash_before"]["bios_version"], "1.06");
    EXPECT_EQ(j["flash_after"]["bios_version"], "1.07");
    EXPECT_EQ(j["plan"]["programmed_bytes"], 4080);
    // Two separate counts must agree here, the one in the program's own report and the one kept by
    // the simulator.
    EXPECT_EQ(report_value(r.report, "programmed_bytes"), "4080") << "the plan is what the chip saw";
    EXPECT_EQ(j["verify"], "ok");
}

// The directory "no" doesn't exist, so the report can't be created. That has to be found out
// before the panel is touched at all.
TEST_F(SimLongOptions, ReportThatCannotBeWrittenTouchesNothing) {
    const std::string before = flash();
    const PanelResult r = run({"u", "bios", "--report=no/update.json"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(visible(r.err), visible("\nERROR: can't create 'no/update.json'\nNo such file or directory\n"));
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_TRUE(flash() == before);
    // Stricter than NEVER_UNLOCKED: even the first register write must be missing, and the zero
    // bus reads below show that the chip wasn't looked at either.
    EXPECT_EQ(report_value(r.report, "msr_writes"), "[]");
    EXPECT_EQ(report_value(r.report, "bus_reads"), "0");
    EXPECT_EQ(report_value(r.report, "a20"), "false");
}

// ---- vortane(1) and the report: the same fields -------------------------------------------

// The fields of a report as vortane(1) names them: "range.offset", "plan.erases[].unit".
void collect_paths(const Json& value, const std::string& prefix, std::set<std::string>& paths) {
    // Each member adds its own path and then those below it: {"plan":{"erases":[{"unit":1}]}}
    // gives plan, plan.erases and plan.erases[].unit. A plain value adds nothing, and an empty
    // array adds only its own name, so the reports passed in need filled arrays for the element
    // fields to be found.
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            const std::string path = prefix.empty() ? key : prefix + "." + key;
            paths.insert(path);
            collect_paths(member, path, paths);
        }
    } else if (value.is_array()) {
        for (const Json& element : value) collect_paths(element, prefix + "[]", paths);
    }
}

// Reads the page's template from the source tree, not an installed page. If it can't be opened the
// result is empty, which the test notices through the empty section.
std::string manual_page() {
    std::ifstream in(std::string(VORTANE_SOURCE_DIR) + "/man/vortane.1.in");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string section(const std::string& page, const std::string& name) {
    // The line breaks around the heading keep a mention of the same words inside a line from
    // matching.
    const std::size_t start = page.find("\n.Sh " + name + "\n");
    if (start == std::string::npos) return {};
    // Starting one character on skips this section's own heading. For the last section find()
    // gives npos, and substr() then cuts the oversized length at the end of the page.
    const std::size_t end = page.find("\n.Sh ", start + 1);
    return page.substr(start, end - start);
}

TEST_F(SimLongOptions, TheManualPageNamesEveryFieldOfTheReport) {
    // A report with a chip, a panel, a backup and a plan; one of an image created by the run.
    ASSERT_EQ(run({"u", "bios", "--backup=bk.bin", "--report=update.json"}).exit_code, 0);
    // An image run uses the program itself, without the simulator, and takes the flash.bin of the
    // panel as its input file. It is needed because "image" is null in a device report, so the
    // fields inside it show up only here.
    const RunResult image_run =
        run_binary(PROGRAM, {SERVICE_WORD, "-i=new.img", "u", "all", "flash.bin", "--report=image.json"},
                   {.input = "", .directory = dir_.path()});
    ASSERT_EQ(image_run.exit_code, 0);
    const Json update = Json::parse(read_file(dir_.file("update.json")));
    const Json image = Json::parse(read_file(dir_.file("image.json")));
    ASSERT_FALSE(image["image"].is_null());

    std::set<std::string> found;
    collect_paths(update, "", found);
    collect_paths(image, "", found);
    // flash_before and flash_after have the fields of checks, which the page names once.
    std::set<std::string> fields;
    for (const std::string& path : found) {
        std::string field = path;
        // flash_before.bios_version and flash_after.bios_version both become checks.bios_version,
        // and the set merges them. The bare names flash_before and flash_after have no dot and
        // stay, so the page must list these two themselves.
        for (const std::string prefix : {"flash_before.", "flash_after."}) {
            if (field.starts_with(prefix)) field = "checks." + field.substr(prefix.size());
        }
        fields.insert(field);
    }

    const std::string report_section = section(manual_page(), "REPORT");
    ASSERT_FALSE(report_section.empty());
    std::set<std::string> documented;
    std::istringstream lines(report_section);
    std::vector<std::string> top_level_documented;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(".It Va ")) continue;
        // The marker ".It Va " is 7 characters long; the rest of the line is the field name.
        const std::string name = line.substr(7);
        documented.insert(name);
        // Names without a dot are the top-level fields. They also go into a vector, because the
        // set sorts them and loses the order of the page.
        if (name.find('.') == std::string::npos) top_level_documented.push_back(name);
    }
    // Works both ways: a field the page leaves out fails, and so does one that the page names but
    // no report has.
    EXPECT_EQ(documented, fields);

    // In the report's own order, as the page says, and the example shows the same fields.
    std::vector<std::string> top_level;
    for (const auto& [key, member] : update.items()) top_level.push_back(key);
    EXPECT_EQ(top_level_documented, top_level);
    std::vector<std::string> example;
    // The example is the first literal display of the section. Without one, substr() throws and
    // the test fails.
    std::istringstream example_lines(report_section.substr(report_section.find(".Bd -literal")));
    for (std::string line; std::getline(example_lines, line);) {
        // A top-level field: two blanks, its quoted name, a colon.
        if (!line.starts_with("  \"")) continue;
        // The name begins at index 3, after two blanks and the quote. In a line that starts with
        // "mode" the closing quote is at 7, so 4 characters are taken. Deeper fields have more
        // blanks and were skipped above.
        const std::size_t end = line.find("\": ", 3);
        if (end != std::string::npos) example.push_back(line.substr(3, end - 3));
    }
    EXPECT_EQ(example, top_level);
}

}  // namespace
}  // namespace vortane::testing
