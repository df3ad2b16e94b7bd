#pragma once

#include "VYKAPI/core/AsyncOp.h"

namespace VYKAPI {
class ComponentEvent;
}

namespace vyktransfer {

// The transfer controller: free handlers over the process-wide slots (TransferSlots.h).
// The GUI-thread handlers run from the main window's events and idle ticks; the four step
// handlers are the completions of the step ops and run on the core's pump thread.
void OnComponentEvent(VYKAPI::ComponentEvent* event);
void OnLoginTextChanged();
void OnContinue();
void OnQuit();
void OnDirectoryDone(VYKAPI::AsyncOpPtr op);
void OnLoginDone(VYKAPI::AsyncOpPtr op);
void OnFetchDone(VYKAPI::AsyncOpPtr op);
void OnCopyDone(VYKAPI::AsyncOpPtr op);
void BlinkStatusLine();

// Runs the instructions of the root container and of the page, then repaints the root. The
// root's own instruction gives the page the size it already has, which would not run the
// page's instructions: the status line follows a grown message area only through this.
void LayOutAndRepaintRoot();
// After the message loop: later completions post nothing more to the window.
void DetachFromWindow();

// The texts of the flow, exactly as the user sees them.
namespace Texts {
inline constexpr const char* kConfirmTitle = "Are you sure?";
inline constexpr const char* kConfirmText =
    "If you continue, your current QT7700 rating information will be irreversibly replaced by "
    "your KADREL4 ratings information.\n\nAre you sure this is what you want?";
inline constexpr const char* kConfirmCancel = "No! Cancel!";
inline constexpr const char* kConfirmYes = "Yes, I'm sure";
inline constexpr const char* kQuerying = "Querying server locations... ";
inline constexpr const char* kVerifying = "Verifying account data... ";
inline constexpr const char* kRetrieving = "Retrieving KADREL4 ratings data... ";
inline constexpr const char* kCopying = "Copying data to QT7700 database... ";
inline constexpr const char* kAsterisks = " ****************************** \n\n";
inline constexpr const char* kIndent = "    ";
inline constexpr const char* kSuccess = "Your KADREL4 ratings have been successfully transfered!";
inline constexpr const char* kDirectoryFailure =
    "    An error has occured when trying to locate the databases for KADREL4 and QT7700.  "
    "Please try again in the few minutes.";
inline constexpr const char* kLoginFailure =
    "    Norvan was unable to validate your account information.\n\n    Please check your "
    "username and password to verify they have been correctly entered.";
inline constexpr const char* kFetchFailure =
    "    Norvan was unable to retrieve your KADREL4 ratings information.\n\n    Please try "
    "again later.";
inline constexpr const char* kCopyFailure =
    "    Norvan was unable to copy your account information to the QT7700 database.";
} // namespace Texts

// The button ids of the confirmation box; Escape and its close box give the first one, so
// that only the "Yes, I'm sure" button itself goes on.
inline constexpr int32_t kConfirmCancelId = 1;
inline constexpr int32_t kConfirmYesId = 2;

} // namespace vyktransfer
