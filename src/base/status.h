#pragma once
// How a step that can fail tells its caller: a Status, ok or the exit code of the failure, and
// a Result<T>, the step's value or its failed Status. The step that finds a failure reports it
// on the console there and then (so the output keeps its order); the Status only carries the
// code up to the main routine, the one place that turns it into the process's exit code.
//
// Steps are chained without looking at codes by hand: `a().then([&] { return b(); })` runs b
// only when a succeeded, first_failure(a, b, c) runs each while the ones before succeeded, and
// on_failure(cleanup) runs a clean-up (relock, delete a half-written file) on the way out.

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/exit_codes.h"

namespace vortane {

class [[nodiscard]] Status {
public:
    // Success.
    constexpr Status() = default;
    // The exit code that fits the failure just reported (EXIT_OK is success).
    constexpr Status(ExitCode code) : code_(code) {}  // NOLINT(google-explicit-constructor)
    // A run ended by a termination request: 128 + the signal's number.
    [[nodiscard]] static constexpr Status terminated(int code) { return Status(code, Raw{}); }

    [[nodiscard]] constexpr bool ok() const { return code_ == EXIT_OK; }
    [[nodiscard]] constexpr bool failed() const { return !ok(); }
    // The process's exit code for this status (0 when ok).
    [[nodiscard]] constexpr int code() const { return code_; }

    friend constexpr bool operator==(Status a, Status b) { return a.code_ == b.code_; }

    // When ok, the next step's outcome (a Status, a Result<T>, or ok after a step that cannot
    // fail); otherwise this failure, and the step does not run.
    template <typename Step>
    auto then(Step&& step) const {
        using Outcome = std::invoke_result_t<Step>;
        if constexpr (std::is_void_v<Outcome>) {
            if (ok()) std::forward<Step>(step)();
            return *this;
        } else {
            using Next = std::conditional_t<std::is_same_v<Outcome, ExitCode>, Status, Outcome>;
            if (failed()) return Next(*this);
            return Next(std::forward<Step>(step)());
        }
    }

    // Runs the clean-up when this is a failure; the failure stands, whatever the clean-up did.
    template <typename Cleanup>
    Status on_failure(Cleanup&& cleanup) const {
        if (failed()) std::forward<Cleanup>(cleanup)();
        return *this;
    }

private:
    struct Raw {};
    constexpr Status(int code, Raw) : code_(code) {}

    int code_ = EXIT_OK;
};

// Runs the steps in order while they succeed; the first failure, or ok.
template <typename... Steps>
Status first_failure(Steps&&... steps) {
    Status status;
    ((status = status.then(std::forward<Steps>(steps))), ...);
    return status;
}

// The value of a step, or the failure that kept it from being had.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
    // Only a failure: a Result that is ok holds a value.
    Result(Status failure) : status_(failure) { assert(failure.failed()); }  // NOLINT(google-explicit-constructor)
    Result(ExitCode failure) : Result(Status(failure)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return status_.ok(); }
    [[nodiscard]] Status status() const { return status_; }

    [[nodiscard]] T& value() & {
        assert(ok());
        return *value_;
    }
    [[nodiscard]] const T& value() const& {
        assert(ok());
        return *value_;
    }
    [[nodiscard]] T&& value() && {
        assert(ok());
        return std::move(*value_);
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // When ok, the next step on the value (taken by reference, so it may keep it); otherwise
    // this failure as the next step's outcome type.
    template <typename Step>
    auto then(Step&& step) & {
        using Outcome = std::invoke_result_t<Step, T&>;
        if constexpr (std::is_void_v<Outcome>) {
            if (ok()) std::forward<Step>(step)(*value_);
            return status_;
        } else {
            using Next = std::conditional_t<std::is_same_v<Outcome, ExitCode>, Status, Outcome>;
            if (!ok()) return Next(status_);
            return Next(std::forward<Step>(step)(*value_));
        }
    }
    template <typename Step>
    auto then(Step&& step) && {
        return then(std::forward<Step>(step));  // the named value is an lvalue: the & overload
    }

private:
    std::optional<T> value_;
    Status status_;
};

}  // namespace vortane
