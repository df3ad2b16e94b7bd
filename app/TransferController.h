#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/GetCertOp.h"
#include "VYKAPI/core/AsyncOp.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/components/Component.h"
#include "VYKAPI/requests/DBProxyOp.h"
#include "VYKAPI/requests/GetMultiDirOp.h"
#include "VYKAPI/requests/ServerContext.h"
#include "app/LogMirror.h"
#include "app/MainWindowWidgets.h"
#include "app/TransferSettings.h"

namespace VYKAPI {
class ComponentEvent;
}

namespace vyktransfer {

// The transfer controller: runs the four steps of a transfer from the main window's
// events and writes the log. The GUI-thread handlers run from the window's events and idle
// ticks; the four step handlers are the completions of the step ops and run on the core's
// pump thread. The program's objects own it (TransferProgram), built before the core and
// destroyed after it, so that every completion the core still delivers finds it.
class TransferController {
public:
    explicit TransferController(TransferSettings settings);
    TransferController(const TransferController&) = delete;
    TransferController& operator=(const TransferController&) = delete;

    // Filled in by BuildMainWindow on the GUI thread.
    MainWindowWidgets& Widgets() { return mWidgets; }
    // What the window shows, for scripts (GUI thread).
    LogMirror& Mirror() { return mMirror; }
    // The root container's event listener: calls OnComponentEvent with each event.
    VYKAPI::SmartPtr<VYKAPI::ComponentEventListener> MakeEventListener();
    // Start-up, once the window is built: the auth context with the transfer's community,
    // then the window starts to receive the completions' changes.
    void CreateAuthContext();
    void AttachToWindow();
    // After the message loop: later completions post nothing more to the window.
    void DetachFromWindow();

    // GUI thread.
    void OnComponentEvent(VYKAPI::ComponentEvent* event);
    void OnLoginTextChanged();
    void OnContinue();
    void OnQuit();
    void BlinkStatusLine();
    // Runs the instructions of the root container and of the page, then repaints the root.
    // The root's own instruction gives the page the size it already has, which would not
    // run the page's instructions: the status line follows a grown message area only
    // through this.
    void LayOutAndRepaintRoot();

    // The core's pump thread: the completions of the four steps.
    void OnDirectoryDone(VYKAPI::AsyncOpPtr op);
    void OnLoginDone(VYKAPI::AsyncOpPtr op);
    void OnFetchDone(VYKAPI::AsyncOpPtr op);
    void OnCopyDone(VYKAPI::AsyncOpPtr op);

    using StepHandler = void (TransferController::*)(VYKAPI::AsyncOpPtr);

private:
    // The tests' view of the state (tests/app only).
    friend class TransferControllerProbe;
    class StepCompletion;
    class StartAfterPause;

    // The ops of the four steps, their server lists, the auth context and what the window
    // shows. Guarded by mLock.
    struct State {
        VYKAPI::SmartPtr<VYKAPI::AuthContext> authContext;
        // The user name as the auth context got it. The password is not kept: the auth
        // context holds the one copy, until the transfer has ended.
        std::u16string userName;
        VYKAPI::ServerContextPtr directoryServers;
        VYKAPI::ServerContextPtr userIdServers;
        VYKAPI::ServerContextPtr rankingsServers;
        VYKAPI::SmartPtr<VYKAPI::GetMultiDirOp> directoryOp;
        VYKAPI::SmartPtr<VYKAPI::GetCertOp> loginOp;
        VYKAPI::SmartPtr<VYKAPI::DBProxyOp> fetchOp;
        VYKAPI::SmartPtr<VYKAPI::DBProxyOp> copyOp;
        uint32_t lastBlinkTime = 0;
        // What the message area and the status line show (or are about to show, once the
        // GUI thread has run the posted change): the controller reads these instead of the
        // widgets.
        std::string logText;
        std::string statusText;
        // False once the message loop has ended: nothing is posted to the window any more.
        bool windowAttached = false;
    };

    using LockGuard = std::lock_guard<std::recursive_mutex>;

    // GUI thread: the widget changes that the completions ask for.
    void ShowLog(const std::string& text);
    void ShowStatus(const std::string& text);
    // Any thread, with mLock held: hands a widget change to the GUI thread through the
    // window's event queue, the toolkit's one thread-safe entry.
    void PostToWindow(std::function<void()> change);
    void PostLogAndStatus(const std::string& log, const std::string& status);
    void PostLog(const std::string& log);
    // The common start of every step's completion, with mLock held: false for a killed op
    // (nothing is touched then); otherwise the log gains the line of the step that has just
    // ended, and the status line is emptied.
    bool BeginCompletion(VYKAPI::AsyncOp* op, VYKAPI::StatusCode& status, std::string& log);
    // With mLock held, once the chain has ended (success, a failed step or Quit): the auth
    // context's copy of the password, the last one, is overwritten.
    void ForgetPassword();
    void FailStep(const std::string& log, const std::string& failureText);
    void RunStep(VYKAPI::AsyncOp* op, StepHandler handler);
    // Starts the step's op, after the settings' pause when there is one. Called by
    // OnContinue without mLock (starting an op is its last action) and by the completions
    // with it.
    void StartStep(VYKAPI::AsyncOp* op, StepHandler handler);

    // The object slots first and the lock after them, so that they are destroyed in the
    // reverse order.
    MainWindowWidgets mWidgets;
    State mState;
    // Read on the GUI thread by OnContinue and by the completions on the pump thread; tests
    // change them (on the GUI thread, with mLock held) only while no step runs.
    TransferSettings mSettings;
    LogMirror mMirror;
    std::recursive_mutex mLock;
};

// The texts of the confirmation box, exactly as the user sees them; the steps' texts are
// the transfer's recipe (transfer/TransferRecipe.h).
namespace ConfirmTexts {
inline constexpr const char* kTitle = "Are you sure?";
inline constexpr const char* kText =
    "If you continue, your current QT7700 rating information will be irreversibly replaced by "
    "your KADREL4 ratings information.\n\nAre you sure this is what you want?";
inline constexpr const char* kCancel = "No! Cancel!";
inline constexpr const char* kYes = "Yes, I'm sure";
} // namespace ConfirmTexts

// The button ids of the confirmation box; Escape and its close box give the first one, so
// that only the "Yes, I'm sure" button itself goes on.
inline constexpr int32_t kConfirmCancelId = 1;
inline constexpr int32_t kConfirmYesId = 2;

} // namespace vyktransfer
