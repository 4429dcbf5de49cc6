// The update with the file buffer and streamed from the file (when the buffer cannot be had)
// gives the same console text, exit code and flash for the same files.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "actions/image_fixture.h"
#include "app/main_routine.h"
#include "support/paths.h"

namespace vortane::testing {
namespace {

constexpr std::size_t MB2 = 0x200000;

struct UpdateCase {
    const char* name;
    std::vector<std::string> arguments;  // after the service word, -i and u
    std::string data;                    // the data file's bytes
    std::size_t at;                      // where the data belong in the flash
    std::string in_flash;                // the flash's bytes there before the update
    int exit_code;
    bool updated;  // the flash holds the data afterwards (and its blocks are erased around it)
};

struct PathResult {
    std::string out, err;
    int exit_code;
    std::string image;
};

const std::string STREAMED_LINES = "Not enough memory for file buffer!\nStandard buffer is used for file read.\n";

// The output without what only one of the paths prints: the load step of the buffered path,
// the two messages of the streamed one.
std::string common_output(std::string out) {
    for (std::size_t at = out.find(STREAMED_LINES); at != std::string::npos; at = out.find(STREAMED_LINES)) {
        out.erase(at, STREAMED_LINES.size());
    }
    for (std::size_t at = out.find("Load "); at != std::string::npos; at = out.find("Load ")) {
        out.erase(at, out.find("OK  \n", at) + 5 - at);
    }
    return out;
}

// The run's files are named as a user types them, relative to the working directory.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

class UpdatePaths : public ::testing::TestWithParam<UpdateCase> {
protected:
    PathResult run_update(bool streamed) {
        const UpdateCase& c = GetParam();
        TempDir dir;
        const std::string before = with_part(base_, c.at, c.in_flash);
        write_file(dir.file("flash.bin"), before);
        write_file(dir.file("data.bin"), c.data);
        std::vector<std::string> arguments = {"vortane", SERVICE_WORD, "-i", "u"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back("data.bin");
        std::vector<const char*> argv;
        for (const auto& a : arguments) argv.push_back(a.c_str());

        CapturePlatform platform;
        platform.fail_allocation = streamed;
        PathResult result;
        {
            WorkingDirectory in(dir.path());
            result.exit_code = run_program(platform, static_cast<int>(argv.size()), argv.data());
        }
        result.out = platform.out;
        result.err = platform.err;
        result.image = read_file(dir.file("flash.bin"));
        return result;
    }
    static std::string with_part(std::string bytes, std::size_t at, const std::string& part) {
        return bytes.replace(at, part.size(), part);
    }
    const std::string base_ = pattern_bytes(MB2, 31);
};

TEST_P(UpdatePaths, BothPathsGiveTheSameResult) {
    const UpdateCase& c = GetParam();
    const PathResult buffered = run_update(false);
    const PathResult streamed = run_update(true);

    EXPECT_EQ(buffered.exit_code, c.exit_code) << visible(buffered.out + buffered.err);
    EXPECT_EQ(streamed.exit_code, c.exit_code) << visible(streamed.out + streamed.err);
    EXPECT_EQ(buffered.out.find(STREAMED_LINES), std::string::npos);
    EXPECT_NE(streamed.out.find("Open file data.bin: OK  \n" + STREAMED_LINES + "Check "), std::string::npos)
        << visible(streamed.out);
    EXPECT_EQ(streamed.out.find("Load "), std::string::npos);
    EXPECT_EQ(common_output(buffered.out), common_output(streamed.out))
        << "buffered:\n" << visible(buffered.out) << "streamed:\n" << visible(streamed.out);
    EXPECT_EQ(buffered.err, streamed.err);

    std::string expected = with_part(base_, c.at, c.in_flash);
    // The data in place; the bytes around it in the units it touches keep their values.
    if (c.updated) expected = with_part(expected, c.at, c.data);
    EXPECT_TRUE(buffered.image == expected) << "buffered path left other flash contents";
    EXPECT_TRUE(streamed.image == expected) << "streamed path left other flash contents";
}

std::string flipped(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

const std::string WHOLE = pattern_bytes(MB2, 32);
const std::string PART_8193 = pattern_bytes(8193, 33);
const std::string BLOCK = pattern_bytes(0x10000, 34);

const UpdateCase UPDATE_CASES[] = {
    {"AllUpToDate", {"all"}, WHOLE, 0, WHOLE, 0, false},
    {"AllDifferentData", {"all"}, WHOLE, 0, pattern_bytes(MB2, 35), 0, true},
    {"PartDiffersInItsLastByte", {"part", "-o=10000"}, PART_8193, 0x10000, flipped(PART_8193, 8192), 0, true},
    {"PartDiffersInItsFirstByte", {"part", "-o=12345"}, PART_8193, 0x12345, flipped(PART_8193, 0), 0, true},
    {"PartFillsTheLastBlock", {"part", "-o=1f0000"}, BLOCK, 0x1F0000, flipped(BLOCK, 0x8000), 0, true},
    {"PartTooLargeForTheRoomLeft", {"part", "-o=1f0001"}, BLOCK, 0x1F0001, "", 6, false},
};

std::string case_name(const ::testing::TestParamInfo<UpdateCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(ImageFile, UpdatePaths, ::testing::ValuesIn(UPDATE_CASES), case_name);

}  // namespace
}  // namespace vortane::testing
