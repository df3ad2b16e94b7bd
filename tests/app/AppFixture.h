#pragma once

// The utility's main window on the headless platform, with helpers that act as the user
// does (clicks, typing, keys) and that wait for the core's threads.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/dialogs/MSMessageBox.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/headless/HeadlessWindow.h"
#include "VYKAPI/gui/headless/HeadlessWindowManager.h"
#include "app/MainWindow.h"
#include "app/TransferController.h"
#include "app/TransferProgram.h"

namespace vyktransfer {

// The tests' view of the controller's state and settings.
class TransferControllerProbe {
public:
    using State = TransferController::State;
    static State& StateOf(TransferController& controller) { return controller.mState; }
    static std::recursive_mutex& LockOf(TransferController& controller) { return controller.mLock; }
    static void SetDirectoryServers(TransferController& controller,
                                    const std::vector<std::string>& servers) {
        std::lock_guard<std::recursive_mutex> lock(controller.mLock);
        controller.mSettings.directoryServers = servers;
    }
    static void SetStepTimeout(TransferController& controller, uint32_t milliseconds) {
        std::lock_guard<std::recursive_mutex> lock(controller.mLock);
        controller.mSettings.stepTimeoutMs = milliseconds;
    }
};

} // namespace vyktransfer

namespace apptest {

using namespace VYKAPI;
using namespace vyktransfer;

constexpr uint32_t kTabKey = 9;
constexpr uint32_t kEscapeKey = 27;
constexpr uint32_t kShiftKey = 16;

// How the confirmation box is answered.
enum class Answer { Yes, No, Escape, CloseBox };

inline std::string Narrow(const GUIStringData* text) {
    return text ? text->ToNarrow() : std::string();
}

class AppFixture : public ::testing::Test {
protected:
    // Each test runs a program of its own: the controller, then the core.
    void SetUp() override {
        program = std::make_unique<TransferProgram>(TransferSettings::BuiltIn());
        manager = new HeadlessWindowManager();
        window = BuildMainWindow(manager, Controller());
        ASSERT_TRUE(window);
        headless = static_cast<HeadlessWindow*>(window.get());
        manager->Pump();
    }

    void TearDown() override {
        if (!program) {
            return;
        }
        // Whatever is still running ends now; its completion sees WS_Killed.
        OnQuit();
        manager->SetIdleHandler(nullptr);
        DetachFromWindow();
        manager->Pump();
        // The core stops first, then the controller lets its ops, lists and widgets go.
        program.reset();
        window = nullptr;
        manager = nullptr;
    }

    TransferController& Controller() { return program->Controller(); }
    // The window's widgets and the controller's state (ops, server lists, texts).
    MainWindowWidgets& W() { return Controller().Widgets(); }
    TransferControllerProbe::State& S() { return TransferControllerProbe::StateOf(Controller()); }
    std::recursive_mutex& AppLock() { return TransferControllerProbe::LockOf(Controller()); }
    void SetDirectoryServersForTesting(const std::vector<std::string>& servers) {
        TransferControllerProbe::SetDirectoryServers(Controller(), servers);
    }
    void SetStepTimeoutForTesting(uint32_t milliseconds) {
        TransferControllerProbe::SetStepTimeout(Controller(), milliseconds);
    }
    void OnQuit() { Controller().OnQuit(); }
    void DetachFromWindow() { Controller().DetachFromWindow(); }
    void LayOutAndRepaintRoot() { Controller().LayOutAndRepaintRoot(); }

    void Click(Component* component) {
        int32_t x = component->GetWidth() / 2;
        int32_t y = component->GetHeight() / 2;
        component->LocalToRoot(x, y);
        headless->InjectClick(x, y);
    }

    void Type(Component* box, const std::u16string& text) {
        Click(box);
        for (char16_t ch : text) {
            headless->InjectChar(ch);
        }
    }

    void FillLogin(const std::u16string& user = u"racer", const std::u16string& pass = u"pw") {
        Type(W().userNameBox, user);
        Type(W().passwordBox, pass);
    }

    // Presses Continue; the confirmation box that opens is answered as given. Returns the
    // texts the box showed (title, message, its two buttons).
    std::vector<std::string> PressContinue(Answer answer) {
        std::vector<std::string> seen;
        manager->Script([this, answer, &seen] {
            HeadlessWindow* boxWindow = nullptr;
            for (Window* candidate : manager->GetWindows()) {
                if (candidate != window.get() && candidate->IsOpen()) {
                    boxWindow = static_cast<HeadlessWindow*>(candidate);
                }
            }
            ASSERT_NE(boxWindow, nullptr);
            auto* box = dynamic_cast<MSMessageBox*>(boxWindow->GetRoot()->GetFirstChild());
            ASSERT_NE(box, nullptr);
            seen = {Narrow(box->GetTitle()), Narrow(box->GetMessage()->GetText()),
                    Narrow(box->GetButton(1)->GetText()),
                    box->GetButton(2) ? Narrow(box->GetButton(2)->GetText()) : "",
                    std::to_string(box->GetButtonCount())};
            auto clickButton = [boxWindow](Component* button) {
                int32_t x = button->GetWidth() / 2;
                int32_t y = button->GetHeight() / 2;
                button->LocalToRoot(x, y);
                boxWindow->InjectClick(x, y);
            };
            switch (answer) {
            case Answer::Yes:
                clickButton(box->GetButton(2));
                break;
            case Answer::No:
                clickButton(box->GetButton(1));
                break;
            case Answer::Escape:
                boxWindow->InjectKeyPress(kEscapeKey);
                break;
            case Answer::CloseBox:
                boxWindow->InjectCloseRequest();
                break;
            }
        });
        // A safety net: a box that does not close ends the nested loop after this many pumps.
        manager->SetPumpBudget(200);
        Click(W().continueButton);
        manager->SetPumpBudget(0);
        return seen;
    }

    // Runs the GUI thread (ticks of the scripted clock) until the condition holds or the
    // real time runs out, while the core's threads do the steps.
    bool PumpUntil(const std::function<bool()>& condition, int realMs = 20000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
        while (std::chrono::steady_clock::now() < deadline) {
            manager->Timer();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    std::string MessageText() { return Narrow(W().messageArea->GetText()); }
    std::string StatusText() { return Narrow(W().statusLine->GetText()); }
    bool LogEndsWith(const std::string& tail) {
        const std::string log = MessageText();
        return log.size() >= tail.size() &&
               log.compare(log.size() - tail.size(), tail.size(), tail) == 0;
    }

    std::unique_ptr<TransferProgram> program;
    SmartPtr<HeadlessWindowManager> manager;
    SmartPtr<Window> window;
    HeadlessWindow* headless = nullptr;
};

} // namespace apptest
