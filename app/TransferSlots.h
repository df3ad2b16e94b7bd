#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/components/Container.h"
#include "VYKAPI/gui/controls/ImageComponent.h"
#include "VYKAPI/gui/controls/Label.h"
#include "VYKAPI/gui/controls/MSButton.h"
#include "VYKAPI/gui/controls/MSInputBox.h"
#include "VYKAPI/gui/windows/Window.h"
#include "VYKAPI/gui/windows/WindowManager.h"
#include "VYKAPI/requests/GetMultiDirOp.h"
#include "VYKAPI/requests/ServerContext.h"

#if VYKAPP_HAVE_LOGIN
#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/GetCertOp.h"
#include "VYKAPI/requests/DBProxyOp.h"
#endif

namespace vyktransfer {

// The controller's process-wide objects: the operations of the four steps, their server
// lists, the auth context and the widgets of the main window it changes.
//
// The ops, the server lists, the auth context, the log and status texts and the blink time
// are guarded by AppLock(). The widgets belong to the GUI thread: completions never touch
// them, they post their changes to the window instead.
struct TransferSlots {
    // Held first, so that it goes last: the windows and widgets below are destroyed while
    // their platform still exists.
    VYKAPI::SmartPtr<VYKAPI::WindowManager> windowManager;
#if VYKAPP_HAVE_LOGIN
    VYKAPI::SmartPtr<VYKAPI::AuthContext> authContext;
    VYKAPI::SmartPtr<VYKAPI::GetCertOp> loginOp;
    VYKAPI::SmartPtr<VYKAPI::DBProxyOp> fetchOp;
    VYKAPI::SmartPtr<VYKAPI::DBProxyOp> copyOp;
#endif
    // The user name as the auth context got it. The password is not kept: the auth
    // context holds the one copy, until the transfer has ended.
    std::u16string userName;
    VYKAPI::ServerContextPtr directoryServers;
    VYKAPI::ServerContextPtr userIdServers;
    VYKAPI::ServerContextPtr rankingsServers;
    VYKAPI::SmartPtr<VYKAPI::GetMultiDirOp> directoryOp;
    uint32_t lastBlinkTime = 0;

    // What the message area and the status line show (or are about to show, once the GUI
    // thread has run the posted change): the controller reads these instead of the widgets.
    std::string logText;
    std::string statusText;
    // False once the message loop has ended: nothing is posted to the window any more.
    bool windowAttached = false;

    VYKAPI::SmartPtr<VYKAPI::Window> mainWindow;
    VYKAPI::SmartPtr<VYKAPI::Container> page;
    VYKAPI::SmartPtr<VYKAPI::ImageComponent> background;
    VYKAPI::SmartPtr<VYKAPI::ImageComponent> logo;
    VYKAPI::SmartPtr<VYKAPI::Label> messageArea;
    VYKAPI::SmartPtr<VYKAPI::Label> statusLine;
    VYKAPI::SmartPtr<VYKAPI::Label> userNameCaption;
    VYKAPI::SmartPtr<VYKAPI::Label> passwordCaption;
    VYKAPI::SmartPtr<VYKAPI::MSInputBox> userNameBox;
    VYKAPI::SmartPtr<VYKAPI::MSInputBox> passwordBox;
    VYKAPI::SmartPtr<VYKAPI::MSButton> quitButton;
    VYKAPI::SmartPtr<VYKAPI::MSButton> continueButton;
    VYKAPI::SmartPtr<VYKAPI::Label> footer;
};

TransferSlots& Slots();
// Serialises the completion handlers and the blink callback.
std::recursive_mutex& AppLock();
// Tests only: forgets every op, list, text and widget of an earlier run (with AppLock held).
void ResetSlotsForTesting();

} // namespace vyktransfer
