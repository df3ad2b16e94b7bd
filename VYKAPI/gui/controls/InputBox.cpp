#include "VYKAPI/gui/controls/InputBox.h"

#include <algorithm>
#include <string>

#include "VYKAPI/core/SecureWipe.h"
#include "VYKAPI/gui/graphics/ColorScheme.h"
#include "VYKAPI/gui/graphics/Graphics.h"
#include "VYKAPI/gui/windows/WindowManager.h"

namespace VYKAPI {

namespace {

constexpr uint32_t kKeyBackspace = 8;
constexpr uint32_t kKeyReturn = 13;
constexpr uint32_t kKeyEnd = 35;
constexpr uint32_t kKeyHome = 36;
constexpr uint32_t kKeyLeft = 37;
constexpr uint32_t kKeyUp = 38;
constexpr uint32_t kKeyRight = 39;
constexpr uint32_t kKeyDown = 40;
constexpr uint32_t kKeyDelete = 46;

// The characters that Control+C, Control+V and Control+X type.
constexpr uint32_t kCharCopy = 3;
constexpr uint32_t kCharPaste = 22;
constexpr uint32_t kCharCut = 24;
constexpr uint32_t kFirstPrintable = 32;

constexpr int32_t kLeftButton = 0;

// The text area leaves room for a border: 4 pixels left and right, 3 above and below.
constexpr int32_t kTextInsetX = 4;
constexpr int32_t kTextInsetY = 3;

// Scrolling back to a caret left of the view shows this many "M" widths before it.
constexpr int32_t kBackScrollEms = 10;

GUIStringData* LetterM() {
    static const SmartPtr<GUIStringData> m = MakeRef<GUIStringData>("M");
    return m;
}

const char16_t* Units(const GUIStringData* text, int32_t start) {
    return reinterpret_cast<const char16_t*>(text->GetChars()) + start;
}

// The units of text with [from, to) replaced by count units of insert, as a new string. The
// one temporary is sized up front (so no grown-out block is left behind) and zeroed after:
// in a password box it holds the password.
SmartPtr<GUIStringData> Spliced(const GUIStringData* text, int32_t from, int32_t to,
                                const GUIStringData* insert, int32_t count, bool secret) {
    std::u16string joined;
    joined.reserve(static_cast<size_t>(text->GetLength() - (to - from) + count));
    joined.append(Units(text, 0), static_cast<size_t>(from));
    joined.append(Units(insert, 0), static_cast<size_t>(count));
    joined.append(Units(text, to), static_cast<size_t>(text->GetLength() - to));
    SmartPtr<GUIStringData> spliced = MakeRef<GUIStringData>(joined);
    spliced->SetWipeOnRelease(secret);
    SecureWipe(joined);
    return spliced;
}

} // namespace

InputBox::InputBox() : mShown(GUIStringData::Empty()), mReal(GUIStringData::Empty()) {
    SetFlag(Focusable, true);
    WindowManager* manager = WindowManager::Get();
    if (manager) {
        mFont = manager->GetFont("InputBox");
        SetCursor(manager->GetStandardCursor(WindowManager::IBeamCursor));
    }
    textColour = GetSchemeColor(ColorScheme::WindowFrame);
    disabledTextColour = GetSchemeColor(ColorScheme::GrayText);
    selectionBackColour = GetSchemeColor(ColorScheme::Selection);
    selectionTextColour = GetSchemeColor(ColorScheme::SelectionText);
    background = Background(static_cast<int32_t>(GetSchemeColor(ColorScheme::WindowBack)),
                            Background::kNone);
    disabledBackground =
        Background(static_cast<int32_t>(GetSchemeColor(ColorScheme::Face)), Background::kNone);
}

InputBox::~InputBox() = default;

GUIStringData* InputBox::GetText() const {
    return mMaskChar ? mReal : mShown;
}

void InputBox::SetText(GUIStringData* text, bool fire) {
    if (!text) {
        text = GUIStringData::Empty();
    }
    if (mMaskChar) {
        // The password and its mask are zeroed when the last holder lets go.
        text->SetWipeOnRelease(true);
        mReal = text;
        SmartPtr<GUIStringData> mask = MakeRef<GUIStringData>();
        mask->SetWipeOnRelease(true);
        mask->Fill(mMaskChar, 0, text->GetLength());
        mShown = mask;
    } else {
        mShown = text;
        mReal = GUIStringData::Empty();
    }
    // A shorter text must not leave the selection pointing past its end.
    mSelStart = std::min(mSelStart, Length());
    mSelEnd = std::min(mSelEnd, Length());
    if (fire) {
        FireEvent(ComponentEvent::InputChanged, false);
    }
}

void InputBox::ResetText(GUIStringData* text, bool fire) {
    SetText(text, fire);
    mSelStart = 0;
    mSelEnd = 0;
    mCaretAtStart = false;
    ScrollToCaret();
    Invalidate();
}

void InputBox::SetPasswordChar(uint8_t ch) {
    // Read before mMaskChar changes, because GetText picks its string by the mask, and held here
    // because SetText replaces the members that own it.
    SmartPtr<GUIStringData> text = GetText();
    mMaskChar = ch;
    ResetText(text, false);
}

// A negative index means the end of the text, so (0, -1) selects everything. The order of the
// arguments places the caret: (5, 2) gives the range 2 to 5 with the caret at 2.
void InputBox::SetSelection(int32_t a, int32_t b) {
    int32_t length = Length();
    a = a < 0 ? length : std::min(a, length);
    b = b < 0 ? length : std::min(b, length);
    mCaretAtStart = a > b;
    mSelStart = std::min(a, b);
    mSelEnd = std::max(a, b);
    ScrollToCaret();
    Invalidate();
}

int32_t InputBox::WidthBefore(int32_t count) const {
    return mFont ? mFont->GetStringWidth(mShown, 0, count) : 0;
}

void InputBox::Insert(GUIStringData* text, bool fire) {
    if (!text) {
        text = GUIStringData::Empty();
    }
    int32_t insertLength = 0;
    while (insertLength < text->GetLength() && (*text)[insertLength] >= kFirstPrintable) {
        ++insertLength;
    }
    int32_t length = Length();
    int32_t selected = mSelEnd - mSelStart;
    if (mMaxLength > 0 && length - selected + insertLength > mMaxLength) {
        insertLength = std::max(0, mMaxLength - length + selected);
    }
    if (insertLength > 0 || selected > 0) {
        int32_t caret = mSelStart + insertLength;
        SmartPtr<GUIStringData> updated =
            Spliced(GetText(), mSelStart, mSelEnd, text, insertLength, mMaskChar != 0);
        mSelStart = mSelEnd = std::min(caret, static_cast<int32_t>(updated->GetLength()));
        mCaretAtStart = false;
        SetText(updated, fire);
    }
    RestartBlink();
    ScrollToCaret();
    Invalidate();
}

// Leaves the scroll alone while the caret is in view. With an em of 8 and an area 100 wide, a
// caret at 150 moves a scroll of 0 to 58, which keeps one em to its right, and a scroll of 200
// back to 70. A zero area width skips the right-edge check.
void InputBox::ScrollToCaret() {
    int32_t caretX = WidthBefore(GetCaret());
    int32_t em = mFont ? mFont->GetStringWidth(LetterM(), 0, 1) : 0;
    int32_t areaWidth = mTextArea.width;
    if (caretX - mScroll < 0) {
        mScroll = std::max(0, caretX - kBackScrollEms * em);
    }
    if (areaWidth != 0 && caretX - mScroll != 0 && caretX - mScroll >= areaWidth) {
        mScroll = caretX + em - areaWidth;
    }
}

// With five characters 10 wide each and a target of 14, the search tries 2, then 1, and ends at 2,
// the boundary to the right of the point. The view is not scrolled here, so a click does not shift
// the text under the mouse.
void InputBox::PlaceCaret(int32_t x, bool extend) {
    x = std::clamp(x, 0, GetWidth());
    int32_t target = x + mScroll - mTextArea.x;
    // The smallest boundary at or right of the target: widths grow with the index.
    int32_t low = 0;
    int32_t high = Length();
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        if (WidthBefore(middle) >= target) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    MoveCaret(low, extend);
    Invalidate();
}

// With extend only the caret's end moves and the other end stays as the anchor. If 3 to 6 is
// selected with the caret at 6, moving to 1 gives 1 to 3 with the caret at the start, once
// Normalise has swapped the ends. Callers may pass an index outside the text.
void InputBox::MoveCaret(int32_t index, bool extend) {
    index = std::clamp(index, 0, Length());
    if (!extend) {
        mSelStart = mSelEnd = index;
        mCaretAtStart = false;
        return;
    }
    if (mCaretAtStart) {
        mSelStart = index;
    } else {
        mSelEnd = index;
    }
    Normalise();
}

void InputBox::Normalise() {
    if (mSelStart > mSelEnd) {
        std::swap(mSelStart, mSelEnd);
        mCaretAtStart = !mCaretAtStart;
    }
    // An empty selection counts as having its caret at the end, so the next extension moves
    // mSelEnd.
    if (mSelStart == mSelEnd) {
        mCaretAtStart = false;
    }
}

void InputBox::RestartBlink() {
    mBlinkTime = 0;
    mCaretVisible = true;
}

void InputBox::MouseDown(int32_t x, int32_t, int32_t button) {
    if (button != kLeftButton) {
        return;
    }
    PlaceCaret(x, (GetModifiers() & ShiftKey) != 0);
    mMouseSelecting = true;
    RequestFocus();
}

void InputBox::MouseDrag(int32_t x, int32_t) {
    if (mMouseSelecting) {
        PlaceCaret(x, true);
    }
}

void InputBox::MouseUp(int32_t, int32_t, int32_t button) {
    if (button == kLeftButton) {
        mMouseSelecting = false;
    }
}

void InputBox::MouseExit() {
    mMouseSelecting = false;
}

bool InputBox::TimerEvent(uint32_t delta) {
    mBlinkTime += static_cast<int32_t>(delta);
    // The remainder carries over: with an on-time of 500, a count of 530 hides the caret and
    // leaves 30. Both caret times are divisors and have to be non-zero.
    if (mCaretVisible && mBlinkTime > mCaretOnTime) {
        mCaretVisible = false;
        mBlinkTime %= mCaretOnTime;
        Invalidate();
    }
    if (!mCaretVisible && mBlinkTime > mCaretOffTime) {
        mCaretVisible = true;
        mBlinkTime %= mCaretOffTime;
        Invalidate();
    }
    if (!mMouseSelecting) {
        return true;
    }
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    GetMousePos(mouseX, mouseY);
    if (mouseX >= 0 && mouseX <= GetWidth() && mouseY >= 0 && mouseY <= GetHeight()) {
        return true;
    }
    // Dragging a selection out of the box scrolls the text toward the mouse.
    int32_t caret = GetCaret();
    // Each tick scrolls by the distance past the edge, so the text moves faster the farther away
    // the mouse is. PlaceCaret then clamps the mouse to the edge and selects up to the text that
    // has come into view.
    if (mouseX > GetWidth() && caret != Length()) {
        mScroll += mouseX - GetWidth();
    } else if (mouseX < 0 && caret != 0) {
        mScroll += mouseX;
    }
    PlaceCaret(mouseX, true);
    caret = GetCaret();
    int32_t textWidth = WidthBefore(Length());
    if (caret == Length() && textWidth > mTextArea.width) {
        int32_t em = mFont ? mFont->GetStringWidth(LetterM(), 0, 1) : 0;
        mScroll = textWidth - mTextArea.width + em;
    }
    if (caret == 0) {
        mScroll = 0;
    }
    mScroll = std::max(0, mScroll);
    return true;
}

void InputBox::GotFocus() {
    Component::GotFocus();
    RestartBlink();
    SetWantsTimer(true);
    Invalidate();
}

void InputBox::LostFocus() {
    Component::LostFocus();
    mCaretVisible = false;
    SetWantsTimer(false);
    Invalidate();
}

// Takes the shown text, so a masked box puts mask characters on the clipboard and not the real
// text.
void InputBox::CopySelection() {
    WindowManager* manager = WindowManager::Get();
    if (!manager) {
        return;
    }
    SmartPtr<GUIStringData> selected =
        MakeRef<GUIStringData>(mShown, mSelStart, mSelEnd - mSelStart);
    manager->SetClipboardText(selected);
}

bool InputBox::KeyChar(uint32_t ch) {
    if (ch == kCharPaste) {
        WindowManager* manager = WindowManager::Get();
        SmartPtr<GUIStringData> pasted = manager ? manager->GetClipboardText() : nullptr;
        if (pasted && mMaskChar) {
            pasted->SetWipeOnRelease(true);
        }
        Insert(pasted, true);
    } else if (ch == kCharCopy) {
        CopySelection();
    } else if (ch == kCharCut) {
        CopySelection();
        Insert(GUIStringData::Empty(), true);
    } else if (ch >= kFirstPrintable) {
        std::u16string units;
        if (ch > 0xFFFF) {
            // Outside the 16-bit range: typed as its surrogate pair.
            uint32_t offset = ch - 0x10000;
            units += static_cast<char16_t>(0xD800 + ((offset >> 10) & 0x3FF));
            units += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        } else {
            units += static_cast<char16_t>(ch);
        }
        SmartPtr<GUIStringData> typed = MakeRef<GUIStringData>(units);
        typed->SetWipeOnRelease(mMaskChar != 0);
        SecureWipe(units);
        Insert(typed, true);
    }
    return true;
}

void InputBox::DeleteAtCaret(bool forward) {
    int32_t length = Length();
    int32_t from = mSelStart;
    int32_t to = mSelEnd;
    if (from == to) {
        int32_t caret = GetCaret();
        from = forward ? caret : std::max(0, caret - 1);
        to = forward ? std::min(length, caret + 1) : caret;
    }
    SmartPtr<GUIStringData> updated =
        Spliced(GetText(), from, to, GUIStringData::Empty(), 0, mMaskChar != 0);
    mSelStart = mSelEnd = from;
    mCaretAtStart = false;
    // Even when nothing was deleted the text counts as set (event 21).
    SetText(updated, true);
}

// Skips the rest of a word, then the spaces after it. In "ab  cd", moving right from 0 stops at 4,
// before the "c". Moving left from 6 passes "cd" and both spaces, reaches the "b" at 1, and the
// added 1 returns 2, just after it. It reads the shown text, so spaces hidden by a mask do not
// stop it.
int32_t InputBox::WordMove(int32_t from, bool right) const {
    int32_t length = Length();
    int32_t step = right ? 1 : -1;
    int32_t p = from + step;
    while (p >= 0 && p < length && (*mShown)[p] != ' ') {
        p += step;
    }
    while (p >= 0 && p < length && (*mShown)[p] == ' ') {
        p += step;
    }
    if (!right) {
        p += 1;
    }
    return std::clamp(p, 0, length);
}

bool InputBox::KeyDown(uint32_t key) {
    uint32_t modifiers = GetModifiers();
    bool shift = (modifiers & ShiftKey) != 0;
    bool control = (modifiers & ControlKey) != 0;
    switch (key) {
    case kKeyBackspace:
        DeleteAtCaret(false);
        break;
    case kKeyDelete:
        DeleteAtCaret(true);
        break;
    case kKeyReturn:
        if (Length() > 0) {
            FireEvent(ComponentEvent::InputReturn, false);
        }
        return true;
    case kKeyEnd:
        MoveCaret(Length(), shift);
        break;
    case kKeyHome:
        MoveCaret(0, shift);
        break;
    case kKeyLeft:
    case kKeyRight: {
        bool right = key == kKeyRight;
        // Without Shift an arrow key only collapses the selection to its edge on that side, even
        // with Control held.
        if (!shift && mSelStart != mSelEnd) {
            MoveCaret(right ? mSelEnd : mSelStart, false);
        } else {
            int32_t caret = GetCaret();
            int32_t target = control ? WordMove(caret, right) : caret + (right ? 1 : -1);
            MoveCaret(target, shift);
        }
        break;
    }
    case kKeyUp:
    case kKeyDown:
        break;
    default:
        return false;
    }
    RestartBlink();
    ScrollToCaret();
    Invalidate();
    return true;
}

void InputBox::Sized() {
    Component::Sized();
    mTextArea =
        Rect(kTextInsetX, kTextInsetY, GetWidth() - 2 * kTextInsetX, GetHeight() - 2 * kTextInsetY);
}

void InputBox::Paint(Graphics& graphics) {
    Component::Paint(graphics);
    bool enabled = IsEnabled();
    (enabled ? background : disabledBackground)
        .Paint(graphics, 0, 0, GetWidth(), GetHeight(), mScroll, 0);
    graphics.Translate(mTextArea.x, mTextArea.y);
    // The clip is set before the scroll translation, so it stays with the box while the text moves
    // under it. The translations and the clip are undone in reverse order at the end, which gives
    // the caller its origin back.
    graphics.PushClipRect(0, 0, mTextArea.width, mTextArea.height);
    graphics.Translate(-mScroll, 0);
    graphics.SetFont(mFont);
    graphics.SetColor(enabled ? textColour : disabledTextColour);
    graphics.DrawString(mShown, 0, 0);
    int32_t lineHeight = mFont ? mFont->GetHeight() : 0;
    if (HasFocusFlag()) {
        if (mSelStart == mSelEnd) {
            if (mCaretVisible) {
                int32_t caretX = WidthBefore(GetCaret());
                graphics.DrawLine(caretX, 0, caretX, lineHeight);
            }
        } else {
            int32_t startX = WidthBefore(mSelStart);
            int32_t width = WidthBefore(mSelEnd) - startX;
            graphics.SetColor(selectionBackColour);
            graphics.FillRect(startX, 0, width, lineHeight);
            graphics.SetColor(selectionTextColour);
            graphics.PushClipRect(startX, 0, width, lineHeight);
            // The whole string is drawn again from the same origin and clipped to the selection,
            // so the glyphs fall exactly on those of the first drawing.
            graphics.DrawString(mShown, 0, 0);
            graphics.PopClipRect();
            if (mCaretVisible) {
                // At the right end the caret is drawn one pixel back, which keeps it on the
                // selection's background.
                int32_t caretX = mCaretAtStart ? startX : startX + width - 1;
                graphics.DrawLine(caretX, 0, caretX, lineHeight);
            }
        }
    }
    graphics.Translate(mScroll, 0);
    graphics.PopClipRect();
    graphics.Translate(-mTextArea.x, -mTextArea.y);
}

} // namespace VYKAPI
