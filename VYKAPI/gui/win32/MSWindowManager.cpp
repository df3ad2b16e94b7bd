#include "VYKAPI/gui/win32/MSWindowManager.h"

#include "VYKAPI/gui/decoders/MultiImageDecoder.h"
#include "VYKAPI/gui/graphics/ColorScheme.h"
#include "VYKAPI/gui/win32/MSClipboard.h"
#include "VYKAPI/gui/win32/MSColor.h"
#include "VYKAPI/gui/win32/MSCursor.h"
#include "VYKAPI/gui/win32/MSWindow.h"

namespace VYKAPI {

namespace {
// Every window manager of a program on this platform comes with the standard decoders: the
// installer is in place before main runs (it sets a plain pointer, so the order of static
// initialisation does not matter), and this file is linked whenever the platform is used.
const bool kStandardDecodersInstalled = (MultiImageDecoder::InstallInWindowManagers(), true);

// The colour scheme's roles in order, each from its system colour. The last role is the
// text colour of labels and input boxes: it takes the window text colour. The window-frame
// colour it is named after is black in the classic scheme, as the text is, but other
// schemes (Wine's default among them) make the frame a light grey, and text drawn in it
// is barely readable on a light face.
constexpr int kSystemColours[ColorScheme::RoleCount] = {
    COLOR_3DDKSHADOW, COLOR_3DFACE,   COLOR_3DHILIGHT, COLOR_3DSHADOW,      COLOR_SCROLLBAR,
    COLOR_BTNTEXT,    COLOR_GRAYTEXT, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT, COLOR_INFOBK,
    COLOR_INFOTEXT,   COLOR_MENU,     COLOR_MENUTEXT,  COLOR_WINDOW,        COLOR_WINDOWTEXT,
};
} // namespace

MSWindowManager::MSWindowManager(HINSTANCE instance)
    : mInstance(instance ? instance : GetModuleHandleA(nullptr)), mGuiThread(GetCurrentThreadId()) {
    CreateCursors();
}

MSWindowManager::~MSWindowManager() = default;

void MSWindowManager::CreateCursors() {
    struct Standard {
        int32_t which;
        LPCSTR name;
    };
    const Standard kStandard[] = {
        {ArrowCursor, IDC_ARROW},           {IBeamCursor, IDC_IBEAM},
        {SizeHorizontalCursor, IDC_SIZEWE}, {SizeVerticalCursor, IDC_SIZENS},
        {SizeAllCursor, IDC_SIZEALL},
    };
    for (const Standard& standard : kStandard) {
        if (SmartPtr<MSCursor> cursor = MSCursor::LoadSystem(standard.name)) {
            SetStandardCursor(standard.which, cursor);
        }
    }
    if (SmartPtr<MSCursor> hand = MSCursor::CreateHand(mInstance)) {
        SetStandardCursor(HandCursor, hand);
    }
}

void MSWindowManager::PumpMessage() {
    SmartPtr<WindowManager> self = this;
    MSG message{};
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {
        // The quit message ends every loop; so does a loop that cannot get messages any more
        // (it would otherwise spin).
        RequestQuit();
        return;
    }
    if (message.hwnd == nullptr && message.message == MSWindow::kWakeMessage) {
        // Cleared before processing, so that a post made while the queue is being emptied
        // wakes the loop again.
        mWakePending.store(false);
        ProcessEvents();
        return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
}

void MSWindowManager::Wake() {
    if (mWakePending.exchange(true)) {
        return;
    }
    if (!PostThreadMessageA(mGuiThread, MSWindow::kWakeMessage, 0, 0)) {
        // The loop still sees the queue on its next timer tick.
        mWakePending.store(false);
    }
}

void MSWindowManager::GetScreenRect(Rect& rect) {
    rect = Rect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

void MSWindowManager::ResetColors() {
    ColorScheme* scheme = GetColorScheme();
    for (int32_t role = 0; role < ColorScheme::RoleCount; ++role) {
        scheme->SetColor(role, FromColorRef(GetSysColor(kSystemColours[role])));
    }
}

SmartPtr<Window> MSWindowManager::MakeWindow(Window* parent, uint32_t styleFlags) {
    return new MSWindow(this, parent, styleFlags);
}

SmartPtr<GUIStringData> MSWindowManager::GetClipboardText() {
    return ReadClipboardText();
}

void MSWindowManager::SetClipboardText(GUIStringData* text) {
    WriteClipboardText(text);
}

} // namespace VYKAPI
