// End to end: a termination request held back during an erase ends the run after the relock;
// the report asked for is written first, naming the signal and the code the shell sees.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include <nlohmann/json.hpp>

#include "support/paths.h"
#include "support/run_binary.h"
#include "support/session.h"

namespace vortane::testing {
namespace {

TEST(SignalReport, AHeldRequestIsInTheReportWrittenBeforeItEndsTheRun) {
    for (const int request : {SIGTERM, SIGINT}) {
        TempDir dir;
        write_file(dir.file("flash.bin"), std::string(0x200000, '\x11'));
        // Held at its first output: the first figure of the erase, inside the span.
        Session run(hold_first_output, PROGRAM, {SERVICE_WORD, "-i", "e", "all", "--report=report.json"}, dir.path());
        ASSERT_TRUE(run.wait_until_held());
        run.signal(request);
        const RunResult r = run.finish();
        EXPECT_EQ(r.signal, request);
        EXPECT_TRUE(read_file(dir.file("flash.bin")) == std::string(0x200000, '\xFF')) << "the erase finished";
        const nlohmann::json report = nlohmann::json::parse(read_file(dir.file("report.json")));
        EXPECT_EQ(report["signal"], request);
        EXPECT_EQ(report["exit_code"], 128 + request);
        EXPECT_EQ(report["steps"].back()["step"], "held_signal");
        EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"flash.bin", "report.json"}));
    }
}

}  // namespace
}  // namespace vortane::testing
