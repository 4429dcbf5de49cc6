// Status and Result: a chain of steps stops at the first failure, with that failure's code, and
// runs nothing after it; clean-ups run on failures only.

#include "base/status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vortane {
namespace {

// Steps that note that they ran, and end with the code they are given.
struct Steps {
    std::vector<std::string> ran;
    auto step(std::string name, ExitCode code) {
        return [this, name, code] {
            ran.push_back(name);
            return Status(code);
        };
    }
};

TEST(Status, OkCarriesZeroAndAFailureItsCode) {
    EXPECT_TRUE(Status().ok());
    EXPECT_EQ(Status().code(), 0);
    EXPECT_TRUE(Status(EXIT_OK).ok());
    const Status failed = EXIT_FLASH_IO;
    EXPECT_TRUE(failed.failed());
    EXPECT_EQ(failed.code(), 7);
    EXPECT_EQ(Status::terminated(130).code(), 130);
    EXPECT_TRUE(Status::terminated(130).failed());
    EXPECT_EQ(failed, EXIT_FLASH_IO);
    EXPECT_FALSE(failed == EXIT_VERIFY);
}

TEST(Status, FirstFailureRunsTheStepsUpToTheFirstThatFails) {
    struct Case {
        const char* name;
        ExitCode a, b, c;
        int code;
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {"all succeed", EXIT_OK, EXIT_OK, EXIT_OK, 0, {"a", "b", "c"}},
        {"first fails", EXIT_FILE_IO, EXIT_VERIFY, EXIT_OK, 5, {"a"}},
        {"middle fails", EXIT_OK, EXIT_VERIFY, EXIT_FLASH_IO, 9, {"a", "b"}},
        {"last fails", EXIT_OK, EXIT_OK, EXIT_FLASH_DATA, 8, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        Steps steps;
        const Status status = first_failure(steps.step("a", c.a), steps.step("b", c.b), steps.step("c", c.c));
        EXPECT_EQ(status.code(), c.code) << c.name;
        EXPECT_EQ(steps.ran, c.ran) << c.name;
        // The same chain written with then.
        Steps chained;
        const Status then = chained.step("a", c.a)().then(chained.step("b", c.b)).then(chained.step("c", c.c));
        EXPECT_EQ(then.code(), c.code) << c.name;
        EXPECT_EQ(chained.ran, c.ran) << c.name;
    }
}

TEST(Status, AStepThatCannotFailRunsOnlyAfterSuccess) {
    int runs = 0;
    EXPECT_TRUE(Status().then([&] { ++runs; }).ok());
    EXPECT_EQ(Status(EXIT_FILE_DATA).then([&] { ++runs; }).code(), 6);
    EXPECT_EQ(first_failure([&] { ++runs; }, [] { return EXIT_VERIFY; }, [&] { ++runs; }).code(), 9);
    EXPECT_EQ(runs, 2);
}

TEST(Status, OnFailureCleansUpAndKeepsTheFirstFailure) {
    int cleanups = 0;
    EXPECT_TRUE(Status().on_failure([&] { ++cleanups; }).ok());
    EXPECT_EQ(cleanups, 0);
    // A clean-up that fails itself (a relock after a failed erase) does not replace the code.
    const Status status = Status(EXIT_FLASH_IO).on_failure([&] {
        ++cleanups;
        (void)Status(EXIT_FATAL);
    });
    EXPECT_EQ(status.code(), 7);
    EXPECT_EQ(cleanups, 1);
}

Result<int> parse(bool good) {
    if (!good) return EXIT_FILE_DATA;
    return 42;
}

TEST(Result, HoldsTheValueOrTheFailure) {
    const Result<int> good = parse(true);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 42);
    EXPECT_TRUE(good.status().ok());
    const Result<int> bad = parse(false);
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.status().code(), 6);
}

TEST(Result, ThenHandsOnTheValueOrTheFailure) {
    int seen = 0;
    EXPECT_TRUE(parse(true).then([&](int value) { seen = value; }).ok());
    EXPECT_EQ(seen, 42);
    EXPECT_EQ(parse(false).then([&](int value) { seen = value + 1; }).code(), 6);
    EXPECT_EQ(seen, 42);
    // A step on the value that gives a Result of another type, and one that fails.
    const Result<std::string> text = parse(true).then([](int value) { return Result<std::string>(std::to_string(value)); });
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "42");
    EXPECT_EQ(parse(true).then([](int) { return EXIT_VERIFY; }).code(), 9);
    // A Status chain that ends in a value.
    const Result<int> after = Status().then([] { return parse(true); });
    EXPECT_EQ(*after, 42);
    const Result<int> skipped = Status(EXIT_FILE_IO).then([] { return parse(true); });
    EXPECT_EQ(skipped.status().code(), 5);
}

TEST(Result, AValueThatOnlyMovesIsHandedOver) {
    Result<std::unique_ptr<int>> made(std::make_unique<int>(5));
    std::unique_ptr<int> kept;
    EXPECT_TRUE(made.then([&](std::unique_ptr<int>& value) { kept = std::move(value); }).ok());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*kept, 5);
}

}  // namespace
}  // namespace vortane
