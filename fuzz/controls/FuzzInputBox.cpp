// Drives an input box with arbitrary keys, characters, mouse presses and drags, clipboard
// contents, masking and length limits, and checks after every step that the selection stays
// inside the text, the mask hides the text, nothing typed or pasted passes the length limit
// and a masked box never puts anything but mask characters on the clipboard.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/controls/MSInputBox.h"
#include "VYKAPI/gui/headless/HeadlessWindow.h"
#include "VYKAPI/gui/headless/HeadlessWindowManager.h"

using namespace VYKAPI;

namespace {

constexpr uint8_t kMask = '*';

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool More() const { return mPos < mSize; }
    // Past the end this yields 0 instead of failing, so a step cut short by the end of the input
    // still runs, with zero arguments.
    uint8_t Byte() { return mPos < mSize ? mData[mPos++] : 0; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
};

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Built once and kept for all inputs, so whatever one input leaves in the window or the manager is
// still there for the next.
struct Session {
    Session() {
        manager = new HeadlessWindowManager();
        SmartPtr<Window> made = manager->MakeWindow(nullptr);
        window = dynamic_cast<HeadlessWindow*>(made.get());
        window->Create(Rect(0, 0, 160, 40));
        manager->SetPlatformFocus(window);
    }
    SmartPtr<HeadlessWindowManager> manager;
    SmartPtr<HeadlessWindow> window;
};

// Takes the length of the shown text from before the step, which tells growth apart from text that
// was already long.
void CheckInvariants(InputBox& box, int32_t lengthBefore) {
    GUIStringData* shown = box.GetShownText();
    int32_t length = shown->GetLength();
    Check(box.GetSelectionStart() >= 0);
    Check(box.GetSelectionStart() <= box.GetSelectionEnd());
    Check(box.GetSelectionEnd() <= length);
    Check(box.GetScroll() >= 0);
    // The mask replaces characters one for one, so a selection index means the same place in the
    // real and in the shown text.
    Check(box.GetText()->GetLength() == length);
    if (box.GetPasswordChar()) {
        for (int32_t i = 0; i < length; ++i) {
            Check((*shown)[i] == box.GetPasswordChar());
        }
    }
    // A limit of 0 is not checked, and text already above a newly lowered limit is tolerated until
    // a step lengthens it: with a limit of 4, 10 characters may stay 10 but not become 11.
    if (box.GetMaxLength() > 0 && length > lengthBefore) {
        Check(length <= box.GetMaxLength());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Session session;
    HeadlessWindow* window = session.window;
    // A new box for each input, so text, mask and length limit do not carry over.
    SmartPtr<MSInputBox> box = MakeRef<MSInputBox>();
    box->SetPosSize(5, 5, 150, 23, false);
    window->GetRoot()->AddChild(box);
    // Keys and characters are injected into the window, not the box, so the box needs the focus to
    // receive them.
    box->RequestFocus();

    static const uint32_t kKeys[] = {8, 13, 35, 36, 37, 38, 39, 40, 46, 9, 65};
    Reader input(data, size);
    // These mirror which modifier keys are held down, so that the end of the run can release them.
    bool shift = false;
    bool control = false;
    while (input.More()) {
        int32_t lengthBefore = box->GetShownText()->GetLength();
        uint8_t op = input.Byte() % 12;
        switch (op) {
        case 0: {
            uint8_t ch = input.Byte();
            // Emptied first, so that text found afterwards comes from this character. Plain text
            // left by an earlier step would otherwise fail the mask check.
            session.manager->SetClipboardText(nullptr);
            window->InjectChar(ch);
            // 3 and 24 are the control characters of Ctrl+C and Ctrl+X, the two that may fill the
            // clipboard.
            if ((ch == 3 || ch == 24) && box->GetPasswordChar()) {
                SmartPtr<GUIStringData> copied = session.manager->GetClipboardText();
                for (int32_t i = 0; i < copied->GetLength(); ++i) {
                    Check((*copied)[i] == kMask);
                }
            }
            break;
        }
        case 1:
            window->InjectKeyPress(kKeys[input.Byte() % (sizeof(kKeys) / sizeof(kKeys[0]))]);
            break;
        case 2:
            shift = !shift;
            shift ? window->InjectKeyDown(16) : window->InjectKeyUp(16);
            break;
        case 3:
            control = !control;
            control ? window->InjectKeyDown(17) : window->InjectKeyUp(17);
            break;
        case 4:
            // x runs from -40 to 215, past both sides of the 160-wide window.
            window->InjectClick(input.Byte() - 40, 15);
            break;
        case 5:
            window->InjectMouseDown(input.Byte() - 40, 15, input.Byte() % 3);
            break;
        case 6:
            // Moves reach further out than presses, from -200 to 310, so a drag can go far beyond
            // either edge.
            window->InjectMouseMove(input.Byte() * 2 - 200, 15);
            break;
        case 7:
            window->InjectMouseUp(input.Byte() - 40, 15, 0);
            break;
        case 8: {
            std::string text;
            // Up to 23 characters, about twice the largest length limit of 11, so a paste can
            // exceed the limit.
            for (uint8_t n = input.Byte() % 24; n > 0 && input.More(); --n) {
                text += static_cast<char>(input.Byte());
            }
            SmartPtr<GUIStringData> clip = MakeRef<GUIStringData>(text);
            session.manager->SetClipboardText(clip);
            break;
        }
        case 9:
            box->SetPasswordChar(input.Byte() % 2 ? kMask : 0);
            break;
        case 10:
            // 0 to 11, where 0 switches off the length check in CheckInvariants.
            box->SetMaxLength(input.Byte() % 12);
            break;
        default:
            session.manager->Timer(50 * (1 + input.Byte() % 4));
            break;
        }
        CheckInvariants(*box, lengthBefore);
    }
    // The window outlives this input; a modifier left down would still be held when the next one
    // starts, while its flags begin as false.
    if (shift) {
        window->InjectKeyUp(16);
    }
    if (control) {
        window->InjectKeyUp(17);
    }
    window->InjectMouseUp(0, 0, 0);
    // Without this the shared window would collect one box per input.
    window->GetRoot()->RemoveChild(box);
    session.manager->Pump();
    return 0;
}
