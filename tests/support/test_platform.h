#pragma once
// The platform of the in-process run a fixture has started, for the tables of cases that set
// up the panel before a check (PanelRun and the firmware fixture name it; the program itself
// hands its platform to every step that needs it).

#include <cassert>

#include "platform/platform.h"

namespace vortane::testing {

inline Platform*& test_platform_slot() {
    static Platform* current = nullptr;
    return current;
}

// Names the platform for platform() for the lifetime of the guard.
class TestPlatform {
public:
    explicit TestPlatform(Platform& platform) { test_platform_slot() = &platform; }
    ~TestPlatform() { test_platform_slot() = nullptr; }
    TestPlatform(const TestPlatform&) = delete;
    TestPlatform& operator=(const TestPlatform&) = delete;
};

inline Platform& platform() {
    assert(test_platform_slot() != nullptr);
    return *test_platform_slot();
}

}  // namespace vortane::testing
