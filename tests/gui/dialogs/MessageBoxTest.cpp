/*
 * Shows message boxes modally, or builds them without showing them, and checks their results,
 * window and layout. In the modal tests a queued script step finds the open box through the window
 * manager and must end it, since Show blocks until then. Layout tests construct the box directly
 * and read its geometry, counting on 6 pixels for a character and 13 for a line. The last two
 * tests also save a picture and then check single pixels.
 */
#include <string>

#include "VYKAPI/gui/controls/Label.h"
#include "VYKAPI/gui/controls/MSButton.h"
#include "VYKAPI/gui/controls/MSInputBox.h"
#include "VYKAPI/gui/controls/MSLabel.h"
#include "VYKAPI/gui/dialogs/MSDialog.h"
#include "VYKAPI/gui/dialogs/MSMessageBox.h"
#include "VYKAPI/gui/windows/WindowManager.h"
#include "tests/gui/support/ControlsFixture.h"

namespace VYKAPI::test {
namespace {

class MessageBoxTest : public ControlsFixture {
protected:
    // This and ModalBox are meant for use inside a script step, while a box is up. The casts give
    // null when the manager has no modal window or dialog, or one of another type.
    HeadlessWindow* ModalWindow() const {
        return dynamic_cast<HeadlessWindow*>(manager->GetModalWindow());
    }
    MSMessageBox* ModalBox() const {
        return dynamic_cast<MSMessageBox*>(manager->GetModalDialog());
    }
    int32_t Show(const char* b1, const char* b2, const char* b3) {
        return MSMessageBox::Show(window, Text("Title"), Text("Message"), Text(b1), Text(b2),
                                  Text(b3));
    }
};

TEST_F(MessageBoxTest, EmptyButtonTextsGiveOneOkButtonAndEscapeGivesOne) {
    std::string label;
    int32_t count = 0;
    manager->Script([&] {
        // ASSERT_NE returns from the lambda alone, not from the test, so the checks after Show
        // still run.
        ASSERT_NE(ModalBox(), nullptr);
        label = Narrow(ModalBox()->GetButton(1)->GetText());
        count = ModalBox()->GetButtonCount();
        ModalWindow()->InjectKeyPress(kEscape);
    });
    // When no cancel value is passed, Escape answers with the number of the last button: 1 here, 2
    // for a pair and 3 for three buttons.
    EXPECT_EQ(Show("", "", ""), 1);
    EXPECT_EQ(label, "Ok");
    EXPECT_EQ(count, 1);
}

TEST_F(MessageBoxTest, ThreeButtonsEscapeGivesThreeAndReturnTheFocusedButton) {
    manager->Script([&] { ModalWindow()->InjectKeyPress(kEscape); });
    EXPECT_EQ(Show("Yes", "No", "Maybe"), 3);

    manager->Script([&] { ModalWindow()->InjectKeyPress(kReturn); });
    // The first button has the focus when the box opens, so Return without a Tab gives 1.
    EXPECT_EQ(Show("Yes", "No", "Maybe"), 1);

    // Tab moves the focus to the second button; Return activates it.
    manager->Script([&] { ModalWindow()->InjectKeyPress(kTab); });
    manager->Script([&] { ModalWindow()->InjectKeyPress(kReturn); });
    EXPECT_EQ(Show("Yes", "No", "Maybe"), 2);
}

TEST_F(MessageBoxTest, ClickingAButtonGivesItsIdAndTheCloseBoxTheCancelValue) {
    // A third text without a second button does not count.
    manager->Script([&] {
        EXPECT_EQ(ModalBox()->GetButtonCount(), 1);
        ModalWindow()->InjectCloseRequest();
    });
    EXPECT_EQ(Show("Ok", "", "Ignored"), 1);

    manager->Script([&] {
        MSButton* second = ModalBox()->GetButton(2);
        // Positions inside the box are used as window positions, which works because the box fills
        // the client area of its window. Five pixels in from the corner is enough to land on the
        // button.
        int32_t x = second->GetX() + 5;
        int32_t y = second->GetY() + 5;
        ModalWindow()->InjectClick(x, y);
    });
    EXPECT_EQ(Show("No! Cancel!", "Yes, I'm sure", ""), 2);

    // With its own cancel value, the close box and Escape differ from every button.
    manager->Script([&] { ModalWindow()->InjectCloseRequest(); });
    // Passing 1 overrides the default of 2 for a pair, so closing now counts as the first button.
    // The 0 in the next call matches no button, which lets a caller tell Escape from a real
    // choice.
    EXPECT_EQ(MSMessageBox::Show(window, Text("Are you sure?"), Text("Sure?"), Text("No! Cancel!"),
                                 Text("Yes, I'm sure"), nullptr, 1),
              1);
    manager->Script([&] { ModalWindow()->InjectKeyPress(kEscape); });
    EXPECT_EQ(MSMessageBox::Show(window, Text("Are you sure?"), Text("Sure?"), Text("No! Cancel!"),
                                 Text("Yes, I'm sure"), nullptr, 0),
              0);
}

TEST_F(MessageBoxTest, ShowsInItsOwnWindowCentredOnTheParent) {
    window->Move(100, 50, -1, -1);
    Rect parent;
    window->GetRect(parent, false);
    Rect box;
    std::string title;
    bool blocked = false;
    manager->Script([&] {
        // The box's window exists only while Show is running, so its rectangle, title and blocking
        // of the parent have to be recorded from within the step.
        ModalWindow()->GetRect(box, true);
        title = Narrow(ModalWindow()->GetTitle());
        blocked = manager->IsBlocked(window);
        ModalWindow()->InjectKeyPress(kEscape);
    });
    EXPECT_EQ(MSMessageBox::Show(window, Text("Careful"), Text(""), nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(title, "Careful");
    EXPECT_TRUE(blocked);
    EXPECT_EQ(box.x, parent.x + (parent.width - box.width) / 2);
    EXPECT_EQ(box.y, parent.y + (parent.height - box.height) / 2);
    // The box's window goes away with the box.
    manager->Pump();
    EXPECT_EQ(manager->GetWindows().size(), 1u);
}

// The box's size is its window's client size, and the user can neither resize nor minimise
// it; the parent (when there is one) owns the window.
TEST_F(MessageBoxTest, ItsWindowHasClientSizeNoResizeNoMinimiseAndTheParentAsOwner) {
    // The casts give both list elements the one type that a braced range needs. The null round
    // covers a box without a parent.
    for (Window* parent : {static_cast<Window*>(window.get()), static_cast<Window*>(nullptr)}) {
        uint32_t style = 0;
        // Starts non-null, so the round without a parent passes only if the step really stored a
        // null owner.
        Window* owner = window;
        Rect client;
        int32_t boxWidth = 0;
        int32_t boxHeight = 0;
        manager->Script([&] {
            style = ModalWindow()->GetStyleFlags();
            owner = ModalWindow()->GetParentWindow();
            ModalWindow()->GetRect(client, true);
            boxWidth = ModalBox()->GetWidth();
            boxHeight = ModalBox()->GetHeight();
            ModalWindow()->InjectKeyPress(kEscape);
        });
        EXPECT_EQ(MSMessageBox::Show(parent, Text("T"), Text("Text"), nullptr, nullptr, nullptr),
                  1);
        // The literal pins the actual bits (0x40, 0x10 and 0x08 together), and the next line ties
        // the same value to the named flags.
        EXPECT_EQ(style, 0x58u);
        EXPECT_EQ(style, Window::ClientSize | Window::NotResizable | Window::NoMinimizeBox);
        EXPECT_EQ(owner, parent);
        EXPECT_EQ(client.width, boxWidth);
        EXPECT_EQ(client.height, boxHeight);
    }
}

TEST_F(MessageBoxTest, LongTextWrapsInABoxFourHundredAndTwentyWide) {
    // The text is one unbroken word, so wrapping has to split it between characters. At 6 pixels
    // each it is 600 wide, and at most 66 characters (396 pixels) fit on a line of 400.
    SmartPtr<MSMessageBox> box = MakeRef<MSMessageBox>(
        Text("T"), Text(std::string(100, 'w').c_str()), nullptr, nullptr, nullptr);
    EXPECT_EQ(box->GetWidth(), 420);
    MSLabel* message = box->GetMessage();
    EXPECT_EQ(message->GetX(), 10);
    EXPECT_EQ(message->GetWidth(), 400);
    // 100 characters of 6 pixels need two lines at 400.
    EXPECT_EQ(message->GetTextLayout()->GetLineCount(), 2);
    EXPECT_EQ(message->GetHeight(), 26);
    MSButton* ok = box->GetButton(1);
    // From the top down: a margin of 10, two text lines of 13, then a gap of 20, which puts the
    // button at 56. Another margin of 10 follows below it.
    EXPECT_EQ(ok->GetY(), 10 + 26 + 20);
    EXPECT_EQ(box->GetHeight(), ok->GetY() + ok->GetHeight() + 10);
    EXPECT_EQ(ok->GetX(), (420 - ok->GetWidth()) / 2);
}

TEST_F(MessageBoxTest, TwoShortButtonsMakeTheBoxAtLeastTwoHundredWide) {
    SmartPtr<MSMessageBox> box(
        new MSMessageBox(Text("T"), Text("Hi"), Text("A"), Text("B"), nullptr));
    EXPECT_GE(box->GetWidth(), 200);
    MSButton* first = box->GetButton(1);
    MSButton* second = box->GetButton(2);
    EXPECT_EQ(first->GetWidth(), 80);
    EXPECT_EQ(second->GetWidth(), 80);
    EXPECT_EQ(second->GetHeight(), first->GetHeight());
    EXPECT_EQ(second->GetX(), first->GetX() + 80 + 10);
    EXPECT_EQ(second->GetY(), first->GetY());
    // The pair is centred as a whole.
    EXPECT_EQ(first->GetX(), (box->GetWidth() - 170) / 2);
    EXPECT_TRUE(first->HasButtonFlag(Button::DefaultLook));
    EXPECT_TRUE(second->HasButtonFlag(Button::EndsModal));
    EXPECT_EQ(box->GetCancelValue(), 2);
}

TEST_F(MessageBoxTest, LineBreaksSizeTheBoxToTheWidestLine) {
    SmartPtr<MSMessageBox> box(
        new MSMessageBox(Text("T"), Text(("short\n\n" + std::string(30, 'x') + "\nend").c_str()),
                         nullptr, nullptr, nullptr));
    // The widest line has 30 characters, so 180 pixels plus a margin of 10 on each side gives 200.
    // The empty line between the two breaks counts towards the height, making four lines.
    EXPECT_EQ(box->GetWidth(), 30 * 6 + 20);
    EXPECT_EQ(box->GetMessage()->GetHeight(), 4 * 13);
    // Without a text the title is the message.
    SmartPtr<MSMessageBox> titled(
        new MSMessageBox(Text("Only a title"), Text(""), nullptr, nullptr, nullptr));
    EXPECT_EQ(Narrow(titled->GetMessage()->GetText()), "Only a title");
    // Twelve characters need just 72 pixels, so the minimum message width of 140 applies. This box
    // has one button, and the 200 wide minimum for a pair does not hold for it.
    EXPECT_EQ(titled->GetWidth(), 140 + 20);
}

// Saves the window as BMP next to the test, for a person to look at.
void SaveForViewing(HeadlessWindow* target, const char* name) {
    EXPECT_TRUE(target->SaveBMP(name)) << name;
}

TEST_F(MessageBoxTest, SavedImageOfAMessageBox) {
    // Both variables start at values that differ from the expected ones, so the checks at the end
    // fail if the step never stored anything.
    uint32_t face = 0;
    uint32_t defaultOutline = 1;
    manager->Script([] {});
    manager->Script([&] {
        SaveForViewing(ModalWindow(), "controls_message_box.bmp");
        MSButton* first = ModalBox()->GetButton(1);
        // Point (2, 2) lies in the 10 pixel margin, where nothing but the box's face is drawn. The
        // mask drops the top byte and leaves the colour.
        face = ModalWindow()->GetScreenPixel(2, 2) & 0xFFFFFF;
        defaultOutline = ModalWindow()->GetScreenPixel(first->GetX(), first->GetY()) & 0xFFFFFF;
        ModalWindow()->InjectKeyPress(kEscape);
    });
    MSMessageBox::Show(window, Text("Are you sure?"),
                       Text("If you continue, your current QT7700 rating information will be "
                            "irreversibly replaced by your KADREL4 ratings information.\n\nAre "
                            "you sure this is what you want?"),
                       Text("No! Cancel!"), Text("Yes, I'm sure"), nullptr, 1);
    EXPECT_EQ(face, 0xD0D0D0u);
    EXPECT_EQ(defaultOutline, 0x000000u);
}

TEST_F(MessageBoxTest, SavedImageOfASmallForm) {
    SmartPtr<MSDialog> form = MakeRef<MSDialog>();
    form->SetPosSize(0, 0, 320, 200, false);
    // Captions start 4 pixels below the top of their input boxes (44 against 40, 84 against 80),
    // which lines the text up with the typed text. The form keeps the label once the local
    // reference ends.
    auto caption = [&](const char* text, int32_t y) {
        SmartPtr<MSLabel> label = MakeRef<MSLabel>(Text(text));
        label->SetPos(20, y, false);
        form->AddChild(label);
    };
    caption("User name:", 44);
    caption("Password:", 84);
    SmartPtr<MSInputBox> name = MakeRef<MSInputBox>();
    name->SetPosSize(100, 40, 180, 23, false);
    form->AddChild(name);
    SmartPtr<MSInputBox> password = MakeRef<MSInputBox>();
    password->SetPosSize(100, 80, 180, 23, false);
    password->SetPasswordChar('*');
    form->AddChild(password);
    SmartPtr<MSButton> quit = MakeRef<MSButton>(Text("Quit"));
    quit->SetPosSize(120, 140, 68, 23, false);
    form->AddChild(quit);
    SmartPtr<MSButton> next = MakeRef<MSButton>(Text("Continue"));
    next->SetPosSize(205, 140, 75, 23, false);
    next->SetEnabled(false);
    form->AddChild(next);
    form->SetDefaultButton(quit);
    Root()->AddChild(form);
    manager->Pump();
    name->RequestFocus();
    Type("racer");
    password->RequestFocus();
    Type("hunter2");
    SaveForViewing(window, "controls_form.bmp");

    // Seven typed characters show as seven mask characters, so the length is visible but not the
    // text.
    EXPECT_EQ(Narrow(password->GetShownText()), "*******");
    // The disabled button's text is grey with a white emboss; the default one has its outline.
    bool grey = false;
    bool emboss = false;
    // The loops cover exactly the disabled button, 75 x 23 pixels from (205, 140). White counts as
    // emboss only well inside it, because a button's raised edge is white as well, as the last
    // check shows for the other button.
    for (int32_t y = 140; y < 163; ++y) {
        for (int32_t x = 205; x < 280; ++x) {
            grey = grey || Pixel(x, y) == 0x848484u;
            emboss =
                emboss || (Pixel(x, y) == 0xFFFFFFu && x > 210 && x < 275 && y > 145 && y < 158);
        }
    }
    EXPECT_TRUE(grey);
    EXPECT_TRUE(emboss);
    // The default button's black outline takes its outermost pixel, and the white edge begins one
    // pixel further in.
    EXPECT_EQ(Pixel(120, 140), 0x000000u);
    EXPECT_EQ(Pixel(121, 141), 0xFFFFFFu);
}

} // namespace
} // namespace VYKAPI::test
