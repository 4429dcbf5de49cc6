// Windows only: keys on a redirected standard input that is a pipe of Windows (CreatePipe, as
// cmd.exe makes for "type keys.txt | vortane ..."): a key that has arrived is waiting, an empty
// pipe answers at once, and at the end of input no key is waiting and a key read gives Enter.

#include "platform/windows_platform.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace vortane {
namespace {

constexpr int ENTER = 13;
constexpr int ESC = 27;

// A pipe whose reading end is standard input for the object's life.
class InputPipe {
public:
    InputPipe() {
        EXPECT_NE(::CreatePipe(&read_, &write_, nullptr, 0), 0);
        saved_ = ::GetStdHandle(STD_INPUT_HANDLE);
        ::SetStdHandle(STD_INPUT_HANDLE, read_);
    }
    ~InputPipe() {
        ::SetStdHandle(STD_INPUT_HANDLE, saved_);
        close_writer();
        ::CloseHandle(read_);
    }
    InputPipe(const InputPipe&) = delete;
    InputPipe& operator=(const InputPipe&) = delete;

    void send(const std::string& bytes) {
        DWORD put = 0;
        EXPECT_NE(::WriteFile(write_, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr), 0);
        EXPECT_EQ(put, bytes.size());
    }
    void close_writer() {
        if (write_ != nullptr) ::CloseHandle(write_);
        write_ = nullptr;
    }

private:
    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
    HANDLE saved_ = nullptr;
};

TEST(WindowsPipeInput, KeysThatHaveArrivedAreWaitingAnEmptyPipeAnswersAtOnce) {
    InputPipe pipe;
    WindowsPlatform platform;
    EXPECT_FALSE(platform.key_waiting()) << "nothing sent yet, the writer still there";
    pipe.send("A\x1b");
    EXPECT_EQ(platform.read_key(), 'A');
    EXPECT_TRUE(platform.key_waiting()) << "ESC sent with the A";
    EXPECT_TRUE(platform.key_waiting()) << "looking again reads nothing away";
    EXPECT_EQ(platform.read_key(), ESC);
    EXPECT_FALSE(platform.key_waiting());
    pipe.send("x");
    EXPECT_TRUE(platform.key_waiting()) << "a key sent later";
    EXPECT_EQ(platform.read_key(), 'x');
}

TEST(WindowsPipeInput, AtTheEndOfInputNoKeyIsWaitingAndAReadGivesEnter) {
    InputPipe pipe;
    WindowsPlatform platform;
    pipe.send("qb");
    pipe.close_writer();
    EXPECT_TRUE(platform.key_waiting()) << "bytes left after the writer has gone";
    EXPECT_EQ(platform.read_key(), 'q');
    EXPECT_EQ(platform.read_key(), 'b');
    EXPECT_FALSE(platform.key_waiting());
    EXPECT_EQ(platform.read_key(), ENTER);
    EXPECT_EQ(platform.read_key(), ENTER);
}

}  // namespace
}  // namespace vortane
