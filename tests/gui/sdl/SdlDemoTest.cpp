#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "tests/gui/sdl/DemoForm.h"
#include "tests/gui/sdl/XSession.h"

namespace VYKAPI::sdltest {
namespace {

// The demo program as a user starts it, on the private X server.
class SdlDemoProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        if (!XSession::Start(reason)) {
            if (std::getenv("CI")) {
                FAIL() << "no X server for the desktop tests: " << reason;
            }
            GTEST_SKIP() << "no X server for the desktop tests: " << reason;
        }
    }

    // Runs a command to its end; its exit status, with its output.
    static int Run(const std::vector<std::string>& arguments, std::string* output = nullptr) {
        BackgroundCommand command;
        if (!command.Start(arguments)) {
            return -1;
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!command.Poll()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (output) {
            *output = command.GetOutput();
        }
        return command.GetExitStatus();
    }
};

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kFace = 0xD0D0D0;
constexpr uint32_t kShadow = 0x848484;

TEST_F(SdlDemoProgram, ShowsTheClassicLookAndClosesOnTheDesktopsRequest) {
    BackgroundCommand demo;
    ASSERT_TRUE(demo.Start({VYKAPI_SDL_DEMO_PATH}));
    std::string found;
    ASSERT_EQ(Run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Norvan"}, &found), 0);
    const unsigned long window = std::stoul(found);
    std::string geometry;
    ASSERT_EQ(Run({"xdotool", "getwindowgeometry", std::to_string(window)}, &geometry), 0);
    int x = 0;
    int y = 0;
    ASSERT_EQ(std::sscanf(geometry.c_str() + geometry.find("Position:"), "Position: %d,%d", &x, &y),
              2)
        << geometry;
    // Centred on the screen, with the client size asked for.
    EXPECT_EQ(x, (XSession::kScreenWidth - DemoForm::kWidth) / 2);
    EXPECT_EQ(y, (XSession::kScreenHeight - DemoForm::kHeight) / 2);
    EXPECT_NE(geometry.find("476x334"), std::string::npos) << geometry;

    // The first paint may still be on its way: screenshots are taken until the button shows.
    Screenshot shot;
    const Rect ok = DemoForm::kOk;
    const std::string dump = XSession::ArtifactPath("sdl-demo.xwd");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        ASSERT_EQ(Run({"xwd", "-root", "-silent", "-out", dump}), 0);
        std::string error;
        ASSERT_TRUE(shot.Load(dump, error)) << error;
        if (shot.At(x + ok.x + 2, y + ok.y + 2) == kFace) {
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "the window was never painted: " << std::hex << shot.At(x + ok.x + 2, y + ok.y + 2);
    }
    // Kept for a person to look at.
    Screenshot windowOnly;
    windowOnly.width = DemoForm::kWidth;
    windowOnly.height = DemoForm::kHeight;
    for (int32_t row = 0; row < DemoForm::kHeight; ++row) {
        for (int32_t col = 0; col < DemoForm::kWidth; ++col) {
            windowOnly.pixels.push_back(shot.At(x + col, y + row));
        }
    }
    EXPECT_TRUE(windowOnly.SaveBMP(XSession::ArtifactPath("sdl-demo.bmp")));
    auto at = [&](const Rect& area, int32_t dx, int32_t dy) {
        return shot.At(x + area.x + dx, y + area.y + dy);
    };
    // The button's raised bevel: light top-left, black and grey bottom-right.
    EXPECT_EQ(at(ok, 0, 0), kWhite);
    EXPECT_EQ(at(ok, ok.width - 2, 0), kWhite);
    EXPECT_EQ(at(ok, ok.width - 1, ok.height - 1), kBlack);
    EXPECT_EQ(at(ok, ok.width - 2, ok.height - 2), kShadow);
    EXPECT_EQ(at(ok, 3, 3), kFace);
    // The input box's sunken border: black and grey top-left, white and face bottom-right,
    // white inside.
    const Rect user = DemoForm::kUser;
    EXPECT_EQ(at(user, 0, 0), kBlack);
    EXPECT_EQ(at(user, 1, 1), kShadow);
    EXPECT_EQ(at(user, user.width - 1, user.height - 1), kWhite);
    EXPECT_EQ(at(user, user.width - 2, user.height - 2), kFace);
    EXPECT_EQ(at(user, user.width / 2, user.height / 2), kWhite);
    // The caption: hinted, unsmoothed glyphs in the text colour on the face, nothing between.
    const Rect label = DemoForm::kLabel;
    int inked = 0;
    int other = 0;
    for (int32_t row = 0; row < label.height; ++row) {
        for (int32_t col = 0; col < label.width; ++col) {
            uint32_t p = at(label, col, row);
            inked += p == kBlack ? 1 : 0;
            other += p != kBlack && p != kFace ? 1 : 0;
        }
    }
    EXPECT_GT(inked, 60) << "no text drawn in the caption";
    EXPECT_EQ(other, 0);
    // Outside the window the screen is as Xvfb left it.
    EXPECT_NE(shot.At(x - 1, y + 10), kFace);

    ASSERT_TRUE(XSession::SendCloseRequest(window));
    auto closeDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!demo.Poll()) {
        ASSERT_LT(std::chrono::steady_clock::now(), closeDeadline) << "the demo did not close";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(demo.GetExitStatus(), 0);
    EXPECT_NE(demo.GetOutput().find("closed, loop result 0"), std::string::npos)
        << demo.GetOutput();
}

// A termination signal ends the loops like the desktop's quit message; the program then
// closes down with its window still open.
TEST_F(SdlDemoProgram, EndsCleanlyOnATerminationSignal) {
    BackgroundCommand demo;
    ASSERT_TRUE(demo.Start({VYKAPI_SDL_DEMO_PATH}));
    ASSERT_EQ(Run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Norvan"}), 0);
    kill(demo.GetPid(), SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!demo.Poll()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the demo did not end";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(demo.GetExitStatus(), 0) << demo.GetOutput();
    EXPECT_NE(demo.GetOutput().find("closed, loop result"), std::string::npos) << demo.GetOutput();
}

// Without a display SDL would fall back to drawing into memory; the program says so and ends
// instead of running with a window nobody sees.
TEST_F(SdlDemoProgram, SaysSoWhenThereIsNoDisplay) {
    BackgroundCommand demo;
    ASSERT_TRUE(demo.Start({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                            "SDL_VIDEODRIVER", VYKAPI_SDL_DEMO_PATH}));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!demo.Poll()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the demo runs without a display";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(demo.GetExitStatus(), 1);
}

TEST_F(SdlDemoProgram, RejectsAnUnknownArgument) {
    BackgroundCommand demo;
    ASSERT_TRUE(demo.Start({VYKAPI_SDL_DEMO_PATH, "--bogus"}));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!demo.Poll()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(demo.GetExitStatus(), 2);
}

} // namespace
} // namespace VYKAPI::sdltest
