#pragma once

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/components/Container.h"
#include "VYKAPI/gui/controls/ImageComponent.h"
#include "VYKAPI/gui/controls/Label.h"
#include "VYKAPI/gui/controls/MSButton.h"
#include "VYKAPI/gui/controls/MSInputBox.h"
#include "VYKAPI/gui/windows/Window.h"
#include "VYKAPI/gui/windows/WindowManager.h"

namespace vyktransfer {

// The main window's widgets that the transfer controller changes, filled in by
// BuildMainWindow. They belong to the GUI thread.
struct MainWindowWidgets {
    // Held first, so that it goes last: the windows and widgets below are destroyed while
    // their platform still exists.
    VYKAPI::SmartPtr<VYKAPI::WindowManager> windowManager;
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

} // namespace vyktransfer
