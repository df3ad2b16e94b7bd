#pragma once

#include <cstdint>

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/components/Background.h"
#include "VYKAPI/gui/components/Component.h"
#include "VYKAPI/gui/graphics/Font.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/graphics/Rect.h"

namespace VYKAPI {

// Single-line text entry: caret and selection by keyboard and mouse, clipboard, password
// masking, a length limit, horizontal scrolling and a blinking caret. Fires event 21 when the
// text changes and event 20 when Return is pressed on a non-empty text.
//
// In password mode only the mask string is ever measured, drawn or copied: the real text
// leaves the box through GetText alone. Every string that held it (and the mask) is zeroed
// when its last holder lets go.
class InputBox : public Component {
public:
    static constexpr int32_t kCaretOnTime = 500;
    static constexpr int32_t kCaretOffTime = 500;

    InputBox();
    ~InputBox() override;

    void Sized() override;
    void Paint(Graphics& graphics) override;
    void MouseDown(int32_t x, int32_t y, int32_t button) override;
    void MouseUp(int32_t x, int32_t y, int32_t button) override;
    void MouseExit() override;
    void MouseDrag(int32_t x, int32_t y) override;
    bool TimerEvent(uint32_t delta) override;
    void GotFocus() override;
    void LostFocus() override;
    bool KeyChar(uint32_t ch) override;
    bool KeyDown(uint32_t key) override;

    // The real text in password mode, else the shown text.
    GUIStringData* GetText() const;
    // Stores the text (masked in password mode); fires event 21 when asked.
    void SetText(GUIStringData* text, bool fire);
    // SetText, then the caret goes to the start and the view scrolls back to it.
    void ResetText(GUIStringData* text, bool fire);
    // 0 turns masking off.
    void SetPasswordChar(uint8_t ch);
    uint8_t GetPasswordChar() const { return mMaskChar; }
    // A negative index means the end of the text; both are clamped to the text.
    void SetSelection(int32_t a, int32_t b);
    // 0 means unlimited.
    void SetMaxLength(int32_t maximum) { mMaxLength = maximum < 0 ? 0 : maximum; }
    int32_t GetMaxLength() const { return mMaxLength; }
    // Replaces the selection with the first line of text, within the length limit.
    void Insert(GUIStringData* text, bool fire);

    GUIStringData* GetShownText() const { return mShown; }
    int32_t GetSelectionStart() const { return mSelStart; }
    int32_t GetSelectionEnd() const { return mSelEnd; }
    int32_t GetCaret() const { return mCaretAtStart ? mSelStart : mSelEnd; }
    bool IsCaretAtStart() const { return mCaretAtStart; }
    int32_t GetScroll() const { return mScroll; }
    bool IsCaretVisible() const { return mCaretVisible; }
    const Rect& GetTextArea() const { return mTextArea; }
    Font* GetFont() const { return mFont; }
    void SetFont(Font* font) { mFont = font; }

    uint32_t textColour = 0;
    uint32_t disabledTextColour = 0;
    uint32_t selectionBackColour = 0;
    uint32_t selectionTextColour = 0;
    Background background;
    Background disabledBackground;

protected:
    int32_t Length() const { return mShown->GetLength(); }
    // Pixel width of the first count characters of the shown text.
    int32_t WidthBefore(int32_t count) const;
    void ScrollToCaret();
    // Moves the caret to the boundary at or just right of the mouse x (box coordinates).
    void PlaceCaret(int32_t x, bool extend);
    // Puts the caret at index: collapsing the selection there, or (extend) moving the caret
    // end of the selection while the other end stays.
    void MoveCaret(int32_t index, bool extend);
    void Normalise();
    void RestartBlink();
    // Deletes the selection, or count characters before (negative) or after the caret.
    void DeleteAtCaret(bool forward);
    void CopySelection();
    int32_t WordMove(int32_t from, bool right) const;

private:
    SmartPtr<GUIStringData> mShown;
    SmartPtr<GUIStringData> mReal;
    uint8_t mMaskChar = 0;
    bool mCaretAtStart = false;
    int32_t mSelStart = 0;
    int32_t mSelEnd = 0;
    int32_t mScroll = 0;
    bool mMouseSelecting = false;
    int32_t mBlinkTime = 0;
    int32_t mCaretOnTime = kCaretOnTime;
    int32_t mCaretOffTime = kCaretOffTime;
    bool mCaretVisible = false;
    int32_t mMaxLength = 0;
    SmartPtr<Font> mFont;
    Rect mTextArea;
};

} // namespace VYKAPI
