// The main window as start-up builds it: every widget's place, text and colour, the layout
// instructions (also after the log grew), the title, the icon, the bitmaps, Tab order and
// the password box.
#include "tests/app/AppFixture.h"

#include <filesystem>

#include "VYKAPI/gui/components/ChildLayoutInstruction.h"
#include "VYKAPI/gui/graphics/Image.h"
#include "VYKAPI/gui/images/RawImage32.h"
#include "app/AppIcon.h"

namespace apptest {
namespace {

using MainWindow = AppFixture;

TEST_F(MainWindow, WidgetsSitWhereTheyBelongInPaintOrder) {
    struct Expected {
        const char* name;
        Component* widget;
        Rect rect;
    };
    MainWindowWidgets& s = W();
    const std::vector<Expected> fixed = {
        {"background", s.background, Rect(0, 0, 476, 334)},
        {"logo", s.logo, Rect(19, 15, 122, 261)},
        {"user-name box", s.userNameBox, Rect(230, 170, 200, 23)},
        {"password box", s.passwordBox, Rect(230, 220, 200, 23)},
        {"Quit", s.quitButton, Rect(295, 300, 68, 23)},
        {"Continue", s.continueButton, Rect(378, 300, 75, 23)},
        {"footer", s.footer, Rect(50, 300, 175, 200)},
    };
    for (const Expected& e : fixed) {
        EXPECT_EQ(e.widget->GetRect(), e.rect) << e.name;
    }
    // The message area: at (180, 30), 250 wide, as tall as its wrapped text.
    EXPECT_EQ(s.messageArea->GetX(), 180);
    EXPECT_EQ(s.messageArea->GetY(), 30);
    EXPECT_EQ(s.messageArea->GetWidth(), 250);
    EXPECT_EQ(s.messageArea->GetHeight(), s.messageArea->GetTextLayout()->GetHeight());
    EXPECT_GT(s.messageArea->GetTextLayout()->GetLineCount(), 5);

    // The page fills the window; its children in the order they were added.
    ASSERT_EQ(window->GetRoot()->GetChildCount(), 1u);
    EXPECT_EQ(window->GetRoot()->GetFirstChild(), s.page.get());
    EXPECT_EQ(s.page->GetRect(), Rect(0, 0, 476, 334));
    const std::vector<Component*> order = {
        s.background,      s.logo,        s.messageArea,     s.statusLine, s.userNameBox,
        s.userNameCaption, s.passwordBox, s.passwordCaption, s.quitButton, s.continueButton,
        s.footer};
    std::vector<Component*> children;
    for (const SmartPtr<Component>& child : s.page->GetChildren()) {
        children.push_back(child);
    }
    EXPECT_EQ(children, order);
}

TEST_F(MainWindow, CaptionsAndStatusLineFollowTheirInstructions) {
    MainWindowWidgets& s = W();
    // Left of the box by 5, bottom-aligned 5 below the box's bottom, as tall as the box.
    for (auto [caption, box] : {std::pair{s.userNameCaption.get(), s.userNameBox.get()},
                                std::pair{s.passwordCaption.get(), s.passwordBox.get()}}) {
        EXPECT_EQ(caption->GetX() + caption->GetWidth(), box->GetX() - 5);
        EXPECT_EQ(caption->GetHeight(), box->GetHeight());
        EXPECT_EQ(caption->GetY(), box->GetY() + 5);
        EXPECT_GT(caption->GetWidth(), 20);
    }
    // Below the message area less 10, left-aligned, as wide.
    const Label* area = s.messageArea;
    EXPECT_EQ(s.statusLine->GetY(), area->GetY() + area->GetHeight() - 10);
    EXPECT_EQ(s.statusLine->GetX(), area->GetX());
    EXPECT_EQ(s.statusLine->GetWidth(), area->GetWidth());
    EXPECT_GT(s.statusLine->GetHeight(), 0);
}

TEST_F(MainWindow, AGrownLogPushesTheStatusLineDown) {
    MainWindowWidgets& s = W();
    const int32_t before = s.statusLine->GetY();
    std::string longLog;
    for (int i = 0; i < 12; ++i) {
        longLog += "Querying server locations... WS_Success\n\n";
    }
    s.messageArea->SetText(new GUIStringData(longLog), true);
    ASSERT_GT(s.messageArea->GetHeight(), before);
    LayOutAndRepaintRoot();
    EXPECT_EQ(s.statusLine->GetY(), s.messageArea->GetY() + s.messageArea->GetHeight() - 10);
    EXPECT_GT(s.statusLine->GetY(), before);

    // And up again when the log is short.
    s.messageArea->SetText(new GUIStringData("x"), true);
    LayOutAndRepaintRoot();
    EXPECT_EQ(s.statusLine->GetY(), s.messageArea->GetY() + s.messageArea->GetHeight() - 10);
}

TEST_F(MainWindow, TextsColoursAndStartState) {
    MainWindowWidgets& s = W();
    EXPECT_EQ(MessageText(), MainWindowLayout::kInstructions);
    EXPECT_EQ(MessageText(),
              "    This utility will transfer your ratings information from KADREL4 to QT7700!\n\n"
              "    Please enter the login information for the account you would like to have "
              "transfered.\n\n    (Please note that each account may be transfered only once!)");
    EXPECT_EQ(StatusText(), "");
    EXPECT_TRUE(s.statusLine->IsVisible());
    EXPECT_EQ(Narrow(s.userNameCaption->GetText()), "UserName:");
    EXPECT_EQ(Narrow(s.passwordCaption->GetText()), "Password:");
    EXPECT_EQ(Narrow(s.quitButton->GetText()), "Quit");
    EXPECT_EQ(Narrow(s.continueButton->GetText()), "Continue");
    for (Label* white : {s.messageArea.get(), s.statusLine.get(), s.userNameCaption.get(),
                         s.passwordCaption.get()}) {
        EXPECT_EQ(white->textColour, 0xFFFFFFFFu);
        EXPECT_EQ(white->background.fillColour, Background::kNone);
        EXPECT_EQ(white->background.borderColour, Background::kNone);
    }
    EXPECT_EQ(s.footer->textColour, 0xCCCCCCCCu);
    EXPECT_FALSE(Narrow(s.footer->GetText()).empty());
    ASSERT_TRUE(s.footer->GetTextLayout()->GetFont());
    EXPECT_EQ(s.footer->GetTextLayout()->GetFont()->GetDescriptor().size, 7);
    EXPECT_TRUE(s.messageArea->GetTextLayout()->IsWrapping());
    EXPECT_FALSE(s.statusLine->GetTextLayout()->IsWrapping());

    EXPECT_FALSE(s.continueButton->IsEnabled());
    EXPECT_TRUE(s.quitButton->IsEnabled());
    for (Component* visible : {static_cast<Component*>(s.userNameBox.get()),
                               static_cast<Component*>(s.passwordBox.get()),
                               static_cast<Component*>(s.userNameCaption.get()),
                               static_cast<Component*>(s.passwordCaption.get())}) {
        EXPECT_TRUE(visible->IsVisible());
    }
    EXPECT_TRUE(s.userNameBox->GetText()->IsEmpty());
    EXPECT_TRUE(s.passwordBox->GetText()->IsEmpty());
    EXPECT_EQ(s.userNameBox->GetMaxLength(), 100);
    EXPECT_EQ(s.passwordBox->GetMaxLength(), 100);
    EXPECT_EQ(s.passwordBox->GetPasswordChar(), '*');
    EXPECT_EQ(s.userNameBox->GetPasswordChar(), 0);
}

TEST_F(MainWindow, TitleIconAndWindowStyle) {
    const GUIStringData* title = window->GetTitle();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->ToU16(), u"KADREL\u00AE Ratings Transfer Request v1.0");
    EXPECT_EQ(window->GetStyleFlags(), 0x51u);
    Rect client;
    // The flag chooses the rectangle: true gives the client area, false further down the outer
    // window.
    window->GetRect(client, true);
    EXPECT_EQ(client.width, 476);
    EXPECT_EQ(client.height, 334);
    // Centred on the fixed 1024 x 768 screen.
    Rect outer;
    window->GetRect(outer, false);
    // Centring is computed from the page size, 476 by 334, which puts the outer corner at (274,
    // 217).
    EXPECT_EQ(outer.x, (1024 - 476) / 2);
    EXPECT_EQ(outer.y, (768 - 334) / 2);
    EXPECT_TRUE(headless->IsShown());
    EXPECT_NE(window->GetIcon(), nullptr);
    EXPECT_NE(manager->GetDefaultIcon(), nullptr);
    // Both icons exist at this point, so this shows that the window has one of its own and does
    // not just share the manager's default.
    EXPECT_NE(window->GetIcon(), manager->GetDefaultIcon());
    const IconResource* icon = FindIconResource(kMainIconResource);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 32);
    // An id without a resource must give null, not some other icon.
    EXPECT_EQ(FindIconResource(102), nullptr);
}

TEST_F(MainWindow, BitmapsAreDecodedAndTheLogoCornerIsKeyedOut) {
    // The window looks for them in the working directory, which ctest sets to the folder
    // that the build copies them to.
    ASSERT_TRUE(std::filesystem::exists("qt7700.bmp")) << "run from the test's build folder";
    ASSERT_TRUE(std::filesystem::exists("qt7700logo.bmp"));
    MainWindowWidgets& s = W();
    Image* background = s.background->GetImage();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->GetWidth(), 476);
    EXPECT_EQ(background->GetHeight(), 334);
    auto* logo = dynamic_cast<RawImage32*>(s.logo->GetImage());
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->GetWidth(), 122);
    EXPECT_EQ(logo->GetHeight(), 261);
    EXPECT_TRUE(logo->HasTransparency());
    // On screen the corner of the logo shows the background, its centre the logo.
    window->PaintBackBuffer();
    headless->PaintNow();
    auto* backgroundPixels = dynamic_cast<RawImage32*>(background);
    ASSERT_NE(backgroundPixels, nullptr);
    EXPECT_EQ(headless->GetScreenPixel(19, 15) & 0xFFFFFF,
              backgroundPixels->GetPixel32(19, 15) & 0xFFFFFF);
    EXPECT_NE(headless->GetScreenPixel(19 + 61, 15 + 130) & 0xFFFFFF, 0xFF00FFu);
    EXPECT_NE(headless->GetScreenPixel(19 + 61, 15 + 130) & 0xFFFFFF,
              backgroundPixels->GetPixel32(19 + 61, 15 + 130) & 0xFFFFFF);
}

TEST_F(MainWindow, PasswordShowsOneAsteriskPerCharacterAndBoxesStopAtHundred) {
    MainWindowWidgets& s = W();
    Type(s.passwordBox, u"secret");
    EXPECT_EQ(Narrow(s.passwordBox->GetText()), "secret");
    EXPECT_EQ(Narrow(s.passwordBox->GetShownText()), "******");
    Type(s.userNameBox, std::u16string(120, u'a'));
    EXPECT_EQ(s.userNameBox->GetText()->GetLength(), 100);
    Type(s.passwordBox, std::u16string(120, u'b'));
    EXPECT_EQ(s.passwordBox->GetText()->GetLength(), 100);
}

// A player who types as soon as the window is up, without a click: the name lands in the
// user-name box, Tab leads to the password box, and Continue comes alive.
TEST_F(MainWindow, TypingRightAfterStartFillsTheUserNameBox) {
    MainWindowWidgets& s = W();
    for (char16_t ch : std::u16string(u"racer")) {
        headless->InjectChar(ch);
    }
    headless->InjectKeyPress(kTabKey);
    headless->InjectChar(u'p');
    manager->Pump();
    EXPECT_EQ(Narrow(s.userNameBox->GetText()), "racer");
    EXPECT_EQ(Narrow(s.passwordBox->GetText()), "p");
    EXPECT_TRUE(s.continueButton->IsEnabled());
}

TEST_F(MainWindow, TabMovesTheFocusAcrossThePage) {
    MainWindowWidgets& s = W();
    Click(s.userNameBox);
    ASSERT_TRUE(s.userNameBox->HasFocusFlag());
    std::vector<Component*> visited;
    for (int i = 0; i < 4; ++i) {
        headless->InjectKeyPress(kTabKey);
        for (Component* c : {static_cast<Component*>(s.userNameBox.get()),
                             static_cast<Component*>(s.passwordBox.get()),
                             static_cast<Component*>(s.quitButton.get()),
                             static_cast<Component*>(s.continueButton.get())}) {
            if (c->HasFocusFlag()) {
                visited.push_back(c);
            }
        }
    }
    // Continue is disabled, so it is skipped; the order wraps around.
    const std::vector<Component*> expected = {s.passwordBox, s.quitButton, s.userNameBox,
                                              s.passwordBox};
    EXPECT_EQ(visited, expected);
}

} // namespace
} // namespace apptest
