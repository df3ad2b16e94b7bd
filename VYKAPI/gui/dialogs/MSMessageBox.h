#pragma once

#include <cstdint>

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/controls/MSButton.h"
#include "VYKAPI/gui/controls/MSLabel.h"
#include "VYKAPI/gui/dialogs/MSDialog.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"

namespace VYKAPI {

class Window;

// A ready-made modal message box: a centred, wrapped message over a row of up to three
// buttons with the ids 1, 2 and 3, shown in a window of its own. Button 1 is the default;
// Escape and the close box give the cancel value, which is the last button's id unless the
// caller names another.
class MSMessageBox : public MSDialog {
public:
    // The message is at most this wide before it wraps, and at least this wide.
    static constexpr int32_t kMaxTextWidth = 400;
    static constexpr int32_t kMinTextWidth = 140;
    static constexpr int32_t kMinButtonWidth = 80;
    static constexpr int32_t kButtonGap = 10;
    // When sizing the box, each button after the first needs its width plus this much.
    static constexpr int32_t kRowAllowance = 20;
    // Space around the message and the buttons.
    static constexpr int32_t kMargin = 10;
    static constexpr int32_t kButtonRowGap = 20;
    // The box's window: the given size is the client size, it cannot be resized and has no
    // minimise box.
    static constexpr uint32_t kWindowStyle = 0x58;

    // An empty text shows the title; an empty first button text shows "Ok". The second button
    // exists only with a text, the third only with a text and a second button.
    MSMessageBox(GUIStringData* title, GUIStringData* text, GUIStringData* button1,
                 GUIStringData* button2, GUIStringData* button3);
    ~MSMessageBox() override;

    // Builds a box, runs it modally in its own window over parent (or centred on the screen)
    // and returns the id of the activated button, the cancel value for Escape or the close
    // box, or -1 when the window went away otherwise.
    static int32_t Show(Window* parent, GUIStringData* title, GUIStringData* text,
                        GUIStringData* button1, GUIStringData* button2, GUIStringData* button3);
    // The same with Escape and the close box giving cancelValue (which need not be a button's
    // id, so that they can be told apart from every button).
    static int32_t Show(Window* parent, GUIStringData* title, GUIStringData* text,
                        GUIStringData* button1, GUIStringData* button2, GUIStringData* button3,
                        int32_t cancelValue);

    // Shows this box modally in a new window over parent; the result as for Show.
    int32_t RunModal(Window* parent);

    // 1, 2 or 3; null for another number.
    MSButton* GetButton(int32_t id) const;
    // How many buttons the box shows (1 to 3).
    int32_t GetButtonCount() const { return mButtonCount; }
    MSLabel* GetMessage() const { return mMessage; }
    GUIStringData* GetTitle() const { return mTitle; }

private:
    SmartPtr<MSButton> mButton1;
    SmartPtr<MSButton> mButton2;
    SmartPtr<MSButton> mButton3;
    SmartPtr<MSLabel> mMessage;
    SmartPtr<GUIStringData> mTitle;
    int32_t mButtonCount = 1;
};

} // namespace VYKAPI
