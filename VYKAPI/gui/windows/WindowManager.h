#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/components/PopupRequest.h"
#include "VYKAPI/gui/graphics/ColorScheme.h"
#include "VYKAPI/gui/graphics/Font.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/graphics/Rect.h"
#include "VYKAPI/gui/images/NativeIcon.h"
#include "VYKAPI/gui/windows/Cursor.h"
#include "VYKAPI/gui/windows/WindowEventBase.h"
#include "VYKAPI/platform/CriticalSection.h"

namespace VYKAPI {

class Component;
class ImageDecoder;
class MouseEvent;
class Window;

// Frees a window manager's decoder registry with the function it was handed over with, if
// any (ImageDecoder is not known to the toolkit).
struct ImageDecoderRelease {
    void (*release)(ImageDecoder*) = nullptr;
    void operator()(ImageDecoder* decoder) const {
        if (release) {
            release(decoder);
        }
    }
};

// The one window manager of the process: owns the windows, runs the (nestable) message loop,
// queues and delivers events, drives ticks, hover and pop-ups, and keeps the modal state.
// PostEvent is the toolkit's one thread-safe entry; everything else runs on the GUI thread.
class WindowManager : public RefCount {
public:
    enum StandardCursor : int32_t {
        ArrowCursor = 0,
        IBeamCursor = 1,
        SizeHorizontalCursor = 2,
        SizeVerticalCursor = 3,
        SizeAllCursor = 4,
        HandCursor = 5,
        StandardCursorCount = 6
    };
    // Ticks are delivered at most this often; a longer gap counts as this much at most.
    static constexpr uint32_t kTickIntervalMs = 50;
    static constexpr uint32_t kMaxTickElapsedMs = 1000;
    // A pop-up closing on outside focus goes after this many ticks of focus elsewhere.
    static constexpr int32_t kFocusElsewhereTicks = 2;

    WindowManager();
    ~WindowManager() override;

    // The process's window manager (null when none exists).
    static WindowManager* Get();

    // Virtual operations, in slot order (slot 0 is the destructor above).
    virtual void PumpMessage();
    virtual void AddWindow(Window* window);
    virtual void RemoveWindow(Window* window);
    virtual void GetScreenRect(Rect& rect);
    virtual void ResetColors();
    // Platform services the toolkit needs beyond those: a new (not yet created) platform
    // window, the clipboard and the millisecond clock that times ticks and hover.
    virtual SmartPtr<Window> MakeWindow(Window* parent, uint32_t styleFlags = 0);
    virtual SmartPtr<GUIStringData> GetClipboardText();
    virtual void SetClipboardText(GUIStringData* text);
    virtual uint32_t GetTicks();

    // Runs a message loop until EndModal ends it or no window is left; -1 at once when there
    // is no window. Returns the modal result.
    int32_t Run();
    // Thread-safe: appends to the queue (null is ignored).
    void PostEvent(WindowEventBase* event);
    void ProcessEvents();
    int32_t DoModal(Window* window, Component* dialog = nullptr);
    // Ends the innermost loop with value, only when window and dialog (if given) are the modal
    // ones.
    void EndModal(int32_t value, Window* window = nullptr, Component* dialog = nullptr);
    bool IsBlocked(Window* window) const;
    void ShowPopup(const PopupRequest& request);
    // Closes pop-ups from the top of the stack down to component (all of them for null).
    void HidePopup(Component* component);
    // Delivered on every tick until replaced (null removes it).
    void SetIdleHandler(WindowEventBase* handler) { mIdleHandler = handler; }
    // The font registered under a role name, else the default font ("Tahoma", 8 points).
    SmartPtr<Font> GetFont(const std::string& role);
    void SetNamedFont(const std::string& role, Font* font);
    void SetModalPath(Component* component, bool on);
    // Closes every pop-up (a click on a window frame does this).
    void CloseAllPopups() { HidePopup(nullptr); }

    ColorScheme* GetColorScheme() const { return mColors; }
    Cursor* GetStandardCursor(int32_t which) const {
        return which >= 0 && which < StandardCursorCount ? mCursors[which].get() : nullptr;
    }
    NativeIcon* GetDefaultIcon() const { return mDefaultIcon; }
    void SetDefaultIcon(NativeIcon* icon) { mDefaultIcon = icon; }
    Window* GetDefaultWindow() const;
    std::vector<Window*> GetWindows() const;
    int32_t GetOpenWindowCount() const;
    int32_t GetLoopDepth() const { return mLoopDepth; }
    int32_t GetRunLevel() const { return mRunLevel; }
    int32_t GetModalResult() const { return mModalResult; }
    Window* GetModalWindow() const { return mModalWindow; }
    Component* GetModalDialog() const { return mModalDialog; }
    Window* GetFocusedWindow() const { return mFocusedWindow; }
    Window* GetPopupOwner() const { return mPopupOwner; }
    Window* GetPopupWindow() const { return mPopupWindow; }
    bool IsPopupShowing() const { return !mPopups.empty(); }
    size_t GetPopupCount() const { return mPopups.size(); }
    size_t GetQueuedEventCount() const;

    // The image decoder registry. The decoders live in their own layer: whoever builds the
    // registry hands it over with the function that frees it (null: the caller keeps it).
    ImageDecoder* GetImageDecoder() const { return mDecoder.get(); }
    void SetImageDecoder(ImageDecoder* decoder, void (*release)(ImageDecoder*));
    // Called by every new window manager so that the decoder layer can install its registry.
    // Each platform's window manager sets it to the standard decoders' installer when its
    // program starts (MultiImageDecoder::InstallInWindowManagers), so that every manager a
    // program can make comes with them; a program may set another one (or none) before it
    // makes its manager.
    static void SetDecoderInstaller(void (*installer)(WindowManager& manager));

protected:
    // Ends every loop.
    void QuitAllLoops() { mRunLevel = 0; }
    // The platform's quit message (a signal, the session ending): ends every loop, and every
    // loop started later returns at once, so that a quit that ends a box shown before the
    // main loop is not lost when the main loop starts.
    void RequestQuit() {
        mQuitRequested = true;
        QuitAllLoops();
    }
    void SetStandardCursor(int32_t which, Cursor* cursor) {
        if (which >= 0 && which < StandardCursorCount) {
            mCursors[which] = cursor;
        }
    }

private:
    void Dispatch(WindowEventBase* event);
    // Takes the first queued event when it is of the type for the same window, else null.
    SmartPtr<WindowEventBase> PeekNext() const;
    bool HandlePopupPress(MouseEvent* event);
    void CheckPopupFocus();
    void RecomputeModalState();
    void ShowPopupComponent(PopupRequest& request);

    struct PopupEntry {
        SmartPtr<Component> component;
        uint32_t flags = 0;
    };

    // Guards the window list, the open-window count and the event queue, which other threads
    // reach through PostEvent and the window list's getters; every other field belongs to the
    // GUI thread.
    mutable CriticalSection mLock;
    SmartPtr<ColorScheme> mColors;
    std::unique_ptr<ImageDecoder, ImageDecoderRelease> mDecoder;
    SmartPtr<Font> mDefaultFont;
    SmartPtr<NativeIcon> mDefaultIcon;
    std::map<std::string, SmartPtr<Font>> mNamedFonts;
    std::vector<SmartPtr<Window>> mWindows;
    int32_t mOpenWindows = 0;
    std::deque<SmartPtr<WindowEventBase>> mQueue;
    int32_t mLoopDepth = 0;
    int32_t mRunLevel = 0;
    bool mQuitRequested = false;
    int32_t mModalResult = 0;
    Window* mModalWindow = nullptr;
    Component* mModalDialog = nullptr;
    std::vector<PopupEntry> mPopups;
    Window* mPopupOwner = nullptr;
    SmartPtr<Window> mPopupWindow;
    Window* mPopupWindowOwner = nullptr;
    int32_t mFocusElsewhereTicks = 0;
    SmartPtr<Component> mModalPathPopup;
    SmartPtr<Component> mModalPathDialog;
    Window* mFocusedWindow = nullptr;
    uint32_t mLastTick = 0;
    bool mTicking = false;
    SmartPtr<WindowEventBase> mIdleHandler;
    SmartPtr<Cursor> mCursors[StandardCursorCount];
};

} // namespace VYKAPI
