#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "VYKAPI/gui/sdl/SdlRuntime.h"
#include "VYKAPI/gui/sdl/SdlWindowManager.h"
#include "VYKAPI/gui/windows/Window.h"
#include "tests/gui/sdl/XSession.h"

namespace VYKAPI::sdltest {

// A window manager on the private X server. Without an X server the tests are skipped with
// the reason, except under CI, where a missing server is a failure.
class SdlFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        if (!XSession::Start(reason)) {
            if (std::getenv("CI")) {
                FAIL() << "no X server for the desktop tests: " << reason;
            }
            GTEST_SKIP() << "no X server for the desktop tests: " << reason;
        }
        manager = SdlWindowManager::Create();
        ASSERT_TRUE(manager) << "SDL cannot open " << XSession::GetDisplay() << ": "
                             << SdlRuntime::GetStartError();
        manager->ResetColors();
    }

    void TearDown() override {
        if (!manager) {
            return;
        }
        for (Window* open : manager->GetWindows()) {
            open->TryClose();
        }
        PumpUntil([this] { return manager->GetOpenWindowCount() == 0; }, 2000);
        manager = nullptr;
    }

    // Runs the loop until the condition holds; false when it did not within the time.
    bool PumpUntil(const std::function<bool()>& done, int milliseconds = 8000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            manager->PumpMessage();
        }
        return true;
    }

    // Runs a command while the loop goes on; its exit status (-1 when it could not start or
    // did not end in time).
    int RunCommand(const std::vector<std::string>& arguments, std::string* output = nullptr) {
        BackgroundCommand command;
        if (!command.Start(arguments)) {
            return -1;
        }
        if (!PumpUntil([&command] { return command.Poll(); })) {
            return -1;
        }
        if (output) {
            *output = command.GetOutput();
        }
        return command.GetExitStatus();
    }

    SmartPtr<SdlWindowManager> manager;
};

} // namespace VYKAPI::sdltest
