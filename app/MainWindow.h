#pragma once

#include <cstdint>
#include <string>

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/windows/Window.h"
#include "VYKAPI/gui/windows/WindowManager.h"
#include "app/TransferController.h"

namespace vyktransfer {

// The main window of the utility and the program's start-up and exit around it.
namespace MainWindowLayout {
inline constexpr int32_t kWidth = 476;
inline constexpr int32_t kHeight = 334;
// Centred on the screen, not resizable, the size given is the client size.
inline constexpr uint32_t kWindowStyle = 0x51;
inline constexpr const char* kTitle = "KADREL\xAE Ratings Transfer Request";
inline constexpr const char* kVersion = "v1.0";
inline constexpr const char* kBackgroundFile = "qt7700.bmp";
inline constexpr const char* kLogoFile = "qt7700logo.bmp";
inline constexpr uint32_t kWhite = 0xFFFFFFFF;
inline constexpr uint32_t kFooterColour = 0xCCCCCCCC;
inline constexpr int32_t kMaxCredentialLength = 100;
inline constexpr const char* kInstructions =
    "    This utility will transfer your ratings information from KADREL4 to QT7700!\n\n"
    "    Please enter the login information for the account you would like to have "
    "transfered.\n\n"
    "    (Please note that each account may be transfered only once!)";
inline constexpr const char* kFooter =
    "Copyright \xA9 2026 Norvan. All rights reserved. KADREL and QT7700 are trademarks of "
    "Norvan.";
} // namespace MainWindowLayout

// Start-up after the window manager exists: loads its colours, builds the window and its
// widgets into the controller's widget slots, installs the controller's event listener and
// creates its auth context. When the verifier key file is found nowhere, missingKeyText
// (if given) receives what the user is told. GUI thread.
VYKAPI::SmartPtr<VYKAPI::Window> BuildMainWindow(VYKAPI::WindowManager* manager,
                                                 TransferController& controller,
                                                 std::string* missingKeyText = nullptr);

} // namespace vyktransfer
