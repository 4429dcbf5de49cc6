// vortane-sim's own errors: reported before the program runs, exit 125.
#include <gtest/gtest.h>

#include "e2e/sim_test_support.h"

namespace vortane::testing {
namespace {

TEST(SimErrors, ReportedBeforeTheProgramRuns) {
    TempDir dir;
    write_file(dir.file("small.bin"), std::string(5, '\xff'));
    const struct {
        std::vector<std::string> options;
        std::string err;
    } cases[] = {
        {{"--frobnicate"}, "vortane-sim: unknown option '--frobnicate'\n"},
        {{"--chip=at29c020"}, "vortane-sim: bad value for --chip: 'at29c020'\n"},
        {{"--flash=" + dir.file("small.bin")},
         "vortane-sim: flash file '" + dir.file("small.bin") + "' has 5 bytes, not the 2097152 of the sst49lf016c\n"},
    };
    for (const auto& c : cases) {
        const RunResult result = run_sim(c.options, {"i", "all"});
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(visible(result.err), visible(c.err));
        EXPECT_EQ(result.exit_code, 125);
    }
    EXPECT_EQ(read_file(dir.file("small.bin")).size(), 5u) << "a refused flash file is left as it was";
}

}  // namespace
}  // namespace vortane::testing
