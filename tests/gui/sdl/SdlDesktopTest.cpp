/*
 * Drives the demo window on a real X server and checks what reaches the toolkit and what the
 * desktop sees. Input comes mostly from xdotool run as a separate program, so a test sends it and
 * then pumps the event loop until the expected state appears or time runs out. A modal box blocks
 * the test inside its own loop; those tests therefore install an idle handler first, which acts
 * from within that loop and ends it at a deadline. Other tests read X properties, the stacking
 * order and the clipboard to compare the outside view with the toolkit's.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "VYKAPI/gui/components/FunctionEvent.h"
#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/decoders/ImageDecoder.h"
#include "VYKAPI/gui/dialogs/MSMessageBox.h"
#include "VYKAPI/gui/graphics/ColorScheme.h"
#include "VYKAPI/gui/images/RawImage32.h"
#include "VYKAPI/gui/raster/RasterNativeImage.h"
#include "tests/gui/sdl/DemoForm.h"
#include "tests/gui/sdl/SdlFixture.h"

namespace VYKAPI::sdltest {
namespace {

// Gives readable text for failure messages; null gives an empty string. Each character is encoded
// by its size: é (0xE9) takes the two-byte branch and becomes C3 A9, while € (0x20AC) takes the
// last one and becomes E2 82 AC.
std::string Utf8(const GUIStringData* text) {
    std::string out;
    for (int32_t i = 0; text && i < text->GetLength(); ++i) {
        uint32_t c = (*text)[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Runs a function on every tick of the loop (the window manager's idle handler).
class TickHook : public WindowEventBase {
public:
    explicit TickHook(std::function<void()> step) : WindowEventBase(0), mStep(std::move(step)) {}
    void Deliver() override { mStep(); }

private:
    // The tests pass lambdas that capture their locals by reference, so the hook must be taken out
    // of the manager before those locals go.
    std::function<void()> mStep;
};

// The demo window, open, painted and holding the keyboard focus.
class SdlDesktop : public SdlFixture {
protected:
    void SetUp() override {
        SdlFixture::SetUp();
        // A skip or fatal failure in the base set-up only returns from that function, so it has to
        // be looked for here before the manager is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(form.Open(manager));
        // Keys from xdotool go to whichever window has the focus, so no test may start typing
        // before the form has it. SDL's view of the focus is the one waited for, as SDL routes the
        // keys.
        ASSERT_TRUE(PumpUntil([this] {
            return form.window->GetPresentCount() > 0 &&
                   SDL_GetKeyboardFocus() == form.window->GetHandle();
        })) << "the window was not shown with the focus";
    }

    void TearDown() override {
        // A failed ASSERT leaves a test before it clears its own handler, and that handler refers
        // to locals that are gone by now.
        manager->SetIdleHandler(nullptr);
        SdlFixture::TearDown();
        form = DemoForm();
    }

    // The screen point at (dx, dy) inside a client rectangle of the window.
    std::pair<int32_t, int32_t> OnScreen(SdlWindow* window, const Rect& area, int32_t dx,
                                         int32_t dy) {
        // With true, the rectangle is the client area in screen coordinates, which is what
        // xdotool's pointer positions need. The parts' rectangles are relative to it.
        Rect client;
        window->GetRect(client, true);
        return {client.x + area.x + dx, client.y + area.y + dy};
    }

    // Clicks the middle of a part and returns the command's exit status. For the Cancel button at
    // (120, 110) of size 90 x 24 that is client point (165, 122). Buttons have X numbers: 1 left,
    // 3 right, 4 and 5 the wheel.
    int Click(SdlWindow* window, const Rect& area, const std::string& button = "1",
              const std::string& repeat = "1") {
        auto [x, y] = OnScreen(window, area, area.width / 2, area.height / 2);
        // No --sync: it waits for a move and hangs when the pointer is already there.
        return RunCommand({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click",
                           "--repeat", repeat, "--delay", "80", button});
    }

    // Names no window, so the text goes to the one holding the input focus, as from a real
    // keyboard. A zero status says only that the keys were sent; the caller still has to pump
    // until they arrive.
    int Type(const std::string& text) {
        return RunCommand({"xdotool", "type", "--delay", "15", text});
    }

    // Takes one key or chord, such as "shift+Tab", as a single argument. Several keys in a row
    // need one argument each.
    int Key(const std::string& keys) { return RunCommand({"xdotool", "key", keys}); }

    // A modal "Yes"/"No" box over the form; the number of the button that ended it.
    int32_t ShowReplaceBox() {
        // Does not return until the box has ended, so whatever is to happen to the box must be
        // arranged beforehand in the idle handler. Yes gives 1 and No gives 2; a handler that
        // calls EndModal picks the result itself.
        return MSMessageBox::Show(
            form.window, SmartPtr<GUIStringData>(new GUIStringData("Replace")),
            SmartPtr<GUIStringData>(new GUIStringData("Replace the ratings?")),
            SmartPtr<GUIStringData>(new GUIStringData("Yes")),
            SmartPtr<GUIStringData>(new GUIStringData("No")), nullptr);
    }

    DemoForm form;
};

TEST_F(SdlDesktop, TypesAsciiAndLatin1TextIntoTheFocusedBox) {
    ASSERT_EQ(Type("Ratings 42!"), 0);
    ASSERT_EQ(Type("éü®"), 0);
    // The whole text is compared, so this also checks that the second batch is appended to the
    // first and that nothing is lost or doubled.
    const std::u16string expected = u"Ratings 42!éü®";
    EXPECT_TRUE(PumpUntil([&] { return form.user->GetText()->ToU16() == expected; }))
        << "typed: " << Utf8(form.user->GetText());
    ASSERT_EQ(Key("BackSpace"), 0);
    // One backspace removes one character, here the ®, though it takes two bytes in UTF-8.
    EXPECT_TRUE(PumpUntil([&] { return form.user->GetText()->ToU16() == u"Ratings 42!éü"; }))
        << "after backspace: " << Utf8(form.user->GetText());
}

TEST_F(SdlDesktop, TabMovesThroughTheBoxesAndTheButtonsInOrder) {
    ASSERT_EQ(Key("Tab"), 0);
    ASSERT_TRUE(PumpUntil([&] { return form.password->HasFlag(Component::HasFocus); }));
    ASSERT_EQ(Type("s3cret"), 0);
    EXPECT_TRUE(PumpUntil([&] { return form.password->GetText()->ToU16() == u"s3cret"; }));
    // The box keeps the real text and shows one star for each of its six characters.
    EXPECT_EQ(form.password->GetShownText()->ToU16(), u"******");
    // The typing went to the password box alone.
    EXPECT_TRUE(form.user->GetText()->IsEmpty());
    ASSERT_EQ(Key("Tab"), 0);
    EXPECT_TRUE(PumpUntil([&] { return form.ok->HasFlag(Component::HasFocus); }));
    ASSERT_EQ(Key("Tab"), 0);
    EXPECT_TRUE(PumpUntil([&] { return form.cancel->HasFlag(Component::HasFocus); }));
    // Backwards from Cancel leads to OK again, the reverse of the step before.
    ASSERT_EQ(Key("shift+Tab"), 0);
    EXPECT_TRUE(PumpUntil([&] { return form.ok->HasFlag(Component::HasFocus); }));
}

TEST_F(SdlDesktop, ClickingAButtonActivatesItAndNothingElse) {
    ASSERT_EQ(Click(form.window, DemoForm::kCancel), 0);
    ASSERT_TRUE(PumpUntil([&] { return !form.log->activated.empty(); }));
    // Exactly one entry: a click must not activate twice, nor activate OK as well.
    ASSERT_EQ(form.log->activated.size(), 1u);
    EXPECT_EQ(form.log->activated[0], form.cancel.get());
}

TEST_F(SdlDesktop, DoubleClickAndWheelReachTheComponentUnderTheMouse) {
    // Two clicks 80 ms apart, close enough to count as a double click.
    ASSERT_EQ(Click(form.window, DemoForm::kProbe, "1", "2"), 0);
    ASSERT_TRUE(PumpUntil([&] { return form.probe->presses == 2; }));
    // The second press counts both as a press and as a double click, so two presses give one
    // double click.
    EXPECT_EQ(form.probe->doubleClicks, 1);
    EXPECT_EQ(form.probe->lastButton, 0);
    ASSERT_EQ(Click(form.window, DemoForm::kProbe, "3"), 0);
    ASSERT_TRUE(PumpUntil([&] { return form.probe->presses == 3; }));
    // The toolkit counts buttons from 0 in the order left, middle, right, so X button 3 arrives as
    // 2.
    EXPECT_EQ(form.probe->lastButton, 2);
    // A single click with another button does not continue the earlier double click.
    EXPECT_EQ(form.probe->doubleClicks, 1);
    // The wheel goes to the component with the focus.
    form.probe->SetFlag(Component::Focusable, true);
    ASSERT_TRUE(form.probe->RequestFocus());
    // Buttons 4 and 5 are the wheel turned away from and towards the user, one notch each.
    ASSERT_EQ(Click(form.window, DemoForm::kProbe, "4"), 0);
    ASSERT_EQ(Click(form.window, DemoForm::kProbe, "5"), 0);
    ASSERT_TRUE(PumpUntil([&] { return form.probe->wheelAmounts.size() == 2; }))
        << form.probe->wheelAmounts.size() << " wheel turns, " << form.probe->presses << " presses";
    // One notch is 120 units, positive when turned away from the user.
    EXPECT_EQ(form.probe->wheelAmounts[0], 120);
    EXPECT_EQ(form.probe->wheelAmounts[1], -120);
}

TEST_F(SdlDesktop, ClipboardTravelsBothWaysAsUtf8) {
    form.user->SetText(SmartPtr<GUIStringData>(new GUIStringData(u"Grüße €5")), false);
    // An end of -1 reaches to the end of the text, so all of it is copied.
    form.user->SetSelection(0, -1);
    ASSERT_EQ(Key("ctrl+c"), 0);
    std::string pasted;
    // The key press is handled some time after xdotool returns, so xclip is asked again until it
    // gets the complete text.
    ASSERT_TRUE(PumpUntil([&] {
        return RunCommand({"xclip", "-selection", "clipboard", "-o"}, &pasted) == 0 &&
               pasted == "Grüße €5";
    })) << "xclip read '"
        << pasted << "'";

    std::string file = XSession::ArtifactPath("clipboard-in.txt");
    std::ofstream(file) << "ünï ®";
    // With -quiet, xclip stays in the foreground and serves the clipboard for as long as it lives.
    // It therefore has to run beside the test and not through RunCommand.
    BackgroundCommand owner;
    ASSERT_TRUE(owner.Start({"xclip", "-selection", "clipboard", "-quiet", "-i", file}));
    // The other client owns the clipboard once SDL no longer does.
    ASSERT_TRUE(PumpUntil([&] { return !SDL_HasClipboardText() || SDL_GetClipboardText(); }));
    // Emptied first, so that what is found after the paste can have come only from the clipboard.
    form.user->SetText(GUIStringData::Empty(), false);
    // The paste must wait until SDL sees the other program's text; otherwise it could insert the
    // old one. SDL_GetClipboardText returns memory that the caller frees, on unsuccessful tries
    // too.
    ASSERT_TRUE(PumpUntil([&] {
        char* text = SDL_GetClipboardText();
        bool ready = text && std::string(text) == "ünï ®";
        SDL_free(text);
        return ready;
    }));
    ASSERT_EQ(Key("ctrl+v"), 0);
    EXPECT_TRUE(PumpUntil([&] { return form.user->GetText()->ToU16() == u"ünï ®"; }))
        << "pasted: " << Utf8(form.user->GetText());
    // Ends the clipboard's owner, which would otherwise keep serving the text.
    owner.Kill();
}

TEST_F(SdlDesktop, ModalBoxBlocksItsOwnerAndComesForwardWhenTheOwnerIsClicked) {
    const unsigned long ownerId = XSession::WindowOf(form.window->GetHandle());
    ASSERT_NE(ownerId, 0u);
    // Progress of the handler below: 0 waits for the box to be shown with the focus, 1 for the
    // owner to be raised, 2 for the click to bring the box forward, and 3 means Escape has been
    // sent. Each tick takes at most one step.
    int stage = 0;
    bool ownerWasOnTop = false;
    bool modalCameForward = false;
    unsigned long modalId = 0;
    BackgroundCommand command;
    // While the box is open the test itself cannot time out, so the handler watches the clock. It
    // then ends the box with -99, which is no button's number, and the checks on stage and result
    // fail.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The stacking list runs from bottom to top, so a later position means further up. A window
    // missing from the list makes the answer false.
    auto above = [](unsigned long upper, unsigned long lower) {
        std::vector<unsigned long> order = XSession::GetStacking();
        auto u = std::find(order.begin(), order.end(), upper);
        auto l = std::find(order.begin(), order.end(), lower);
        return u != order.end() && l != order.end() && u > l;
    };
    manager->SetIdleHandler(SmartPtr<WindowEventBase>(new TickHook([&] {
        if (std::chrono::steady_clock::now() > deadline) {
            manager->EndModal(-99);
            return;
        }
        SdlWindow* modal = dynamic_cast<SdlWindow*>(manager->GetModalWindow());
        // Raising the owner before the box is painted and focused would test nothing, as the box
        // could still come up on top by itself.
        if (stage == 0 && modal && modal != form.window.get() && modal->GetPresentCount() > 0 &&
            SDL_GetKeyboardFocus() == modal->GetHandle()) {
            modalId = XSession::WindowOf(modal->GetHandle());
            // Another program puts the owner on top, as a window manager would on a click.
            command.Start({"xdotool", "windowraise", std::to_string(ownerId)});
            stage = 1;
        } else if (stage == 1 && command.Poll()) {
            // Recorded to prove that the raise worked. Without it, the box being in front at the
            // end would not show that the click brought it there.
            ownerWasOnTop = above(ownerId, modalId);
            // The click lands on the probe, which counts presses, so a click that got through to
            // the blocked owner would show up.
            auto [x, y] = OnScreen(form.window, DemoForm::kProbe, 10, 10);
            command.Start(
                {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
            stage = 2;
        } else if (stage == 2 && command.Poll()) {
            // The box may come forward some ticks after the click, so this is looked at again on
            // each tick until it holds or the deadline passes.
            if (above(modalId, ownerId)) {
                modalCameForward = true;
                command.Start({"xdotool", "key", "Escape"});
                stage = 3;
            }
        }
    })));
    int32_t result = ShowReplaceBox();
    // The handler refers to this test's locals and must not run once they are gone.
    manager->SetIdleHandler(nullptr);
    EXPECT_EQ(stage, 3);
    EXPECT_TRUE(ownerWasOnTop);
    EXPECT_TRUE(modalCameForward);
    EXPECT_EQ(form.probe->presses, 0) << "the blocked owner took the click";
    EXPECT_EQ(result, 2) << "Escape gives the last button";
}

// Without a window manager nobody hands the focus back when a modal box closes: the owner
// must take it itself, or Tab and typing go nowhere until the user clicks into it.
TEST_F(SdlDesktop, TheOwnerHasTheKeyboardAgainAfterItsModalBoxCloses) {
    struct Case {
        // Key names for xdotool separated by spaces, or the word "close".
        const char* keys;
        // The box opens with the first button focused, so space alone gives 1, while "Tab space"
        // moves on to the second button and gives 2. Escape and a close request count as the last
        // button.
        int32_t result;
    };
    // "close": the box's close request, as a close button sends it.
    const Case cases[] = {
        {"Escape", 2}, {"Return", 1}, {"Tab space", 2}, {"space", 1}, {"close", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Each round leaves "abc" in the user-name box, so focus and texts are put back before the
        // next one.
        form.user->RequestFocus();
        ASSERT_TRUE(PumpUntil([&] { return form.user->HasFlag(Component::HasFocus); }));
        form.user->SetText(nullptr, false);
        form.password->SetText(nullptr, false);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        BackgroundCommand command;
        // The handler runs on each tick, and the box can stay open for several ticks after its
        // keys were sent; this keeps them from being sent twice.
        bool sent = false;
        manager->SetIdleHandler(SmartPtr<WindowEventBase>(new TickHook([&] {
            if (std::chrono::steady_clock::now() > deadline) {
                manager->EndModal(-99);
                return;
            }
            SdlWindow* modal = dynamic_cast<SdlWindow*>(manager->GetModalWindow());
            if (!sent && modal && modal != form.window.get() && modal->GetPresentCount() > 0 &&
                SDL_GetKeyboardFocus() == modal->GetHandle()) {
                // A close request is a message to the window and not a key, so it bypasses
                // xdotool.
                if (std::string(c.keys) == "close") {
                    XSession::SendCloseRequest(XSession::WindowOf(modal->GetHandle()));
                    sent = true;
                    return;
                }
                std::vector<std::string> arguments = {"xdotool", "key"};
                std::string keys = c.keys;
                // Cuts the list at its spaces, one argument per key. For "Tab space" the first
                // turn takes 0 to 3 and goes on at 4, the second finds no space and takes the rest
                // up to 9, and start 10 ends the loop.
                for (size_t start = 0; start < keys.size();) {
                    size_t end = keys.find(' ', start);
                    end = end == std::string::npos ? keys.size() : end;
                    arguments.push_back(keys.substr(start, end - start));
                    start = end + 1;
                }
                command.Start(arguments);
                sent = true;
            }
            command.Poll();
        })));
        const int32_t result = ShowReplaceBox();
        manager->SetIdleHandler(nullptr);
        ASSERT_EQ(result, c.result);
        // The box's window goes once its closing is processed; a user's next key comes after.
        ASSERT_TRUE(PumpUntil([&] { return manager->GetOpenWindowCount() == 1; }));
        // The next keys, from the keyboard, reach the owner. The modal block took the focus
        // from its components, so Tab gives it to the first one, the user-name box, and the
        // typed text arrives there.
        EXPECT_FALSE(form.user->HasFlag(Component::HasFocus));
        // Sent only after the box's window has gone, so that the key cannot land in the closing
        // box.
        ASSERT_EQ(Key("Tab"), 0);
        EXPECT_TRUE(PumpUntil([&] { return form.user->HasFlag(Component::HasFocus); }, 3000))
            << "Tab did not reach the owner";
        ASSERT_EQ(Type("abc"), 0);
        EXPECT_TRUE(PumpUntil([&] { return form.user->GetText()->ToU16() == u"abc"; }, 3000))
            << "typed: " << Utf8(form.user->GetText());
    }
}

TEST_F(SdlDesktop, KeysThatReachABlockedOwnerGoToItsModalBox) {
    // SDL hands its keyboard focus to a new window some time after the window system did:
    // keys typed in that time still name the owner. They are the modal box's.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Lets the handler push the key events once only.
    bool sent = false;
    manager->SetIdleHandler(SmartPtr<WindowEventBase>(new TickHook([&] {
        if (std::chrono::steady_clock::now() > deadline) {
            manager->EndModal(-99);
            return;
        }
        SdlWindow* modal = dynamic_cast<SdlWindow*>(manager->GetModalWindow());
        // Unlike the other modal tests, this one does not wait for SDL's keyboard focus: the
        // events are pushed by hand and the time before the focus moves is what matters.
        if (!sent && modal && modal != form.window.get() && modal->GetPresentCount() > 0) {
            for (uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
                SDL_Event key{};
                key.type = type;
                // Names the blocked owner as the receiver, though the box is open.
                key.key.windowID = SDL_GetWindowID(form.window->GetHandle());
                key.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
                key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
                key.key.keysym.sym = SDLK_ESCAPE;
                // SDL copies the event into its queue, so the local may go at once.
                SDL_PushEvent(&key);
            }
            sent = true;
        }
    })));
    int32_t result = ShowReplaceBox();
    manager->SetIdleHandler(nullptr);
    EXPECT_TRUE(sent);
    // Result 2 and not -99 shows that the pushed key ended the box, not the deadline.
    EXPECT_EQ(result, 2) << "Escape named the owner and gives the box's last button";
}

TEST_F(SdlDesktop, NoActivatePopupNeverTakesTheFocus) {
    SmartPtr<Window> made = manager->MakeWindow(form.window, Window::PopupStyle);
    SmartPtr<SdlWindow> popup = dynamic_cast<SdlWindow*>(made.get());
    ASSERT_TRUE(popup);
    // Set before Create, so that it already holds when the window is first shown.
    popup->SetNoActivate(true);
    SmartPtr<InputProbe> probe = new InputProbe();
    probe->SetPosSize(0, 0, 120, 40, true);
    popup->AddChild(probe);
    Rect client;
    form.window->GetRect(client, true);
    // Placed over the form but clear of the user-name box, which is to keep the focus.
    popup->Create(Rect(client.x + 300, client.y + 20, 120, 40));
    ASSERT_TRUE(PumpUntil([&] { return popup->GetPresentCount() > 0; }));
    const unsigned long ownerId = XSession::WindowOf(form.window->GetHandle());
    // Without a window manager SDL gives every shown window the focus for a moment; the
    // pop-up hands it back at once.
    auto ownerFocused = [&] {
        // The X server's focus and SDL's idea of it can differ for a while, so both have to name
        // the owner.
        return XSession::GetInputFocus() == ownerId &&
               SDL_GetKeyboardFocus() == form.window->GetHandle();
    };
    EXPECT_TRUE(PumpUntil(ownerFocused));
    ASSERT_EQ(Click(popup, Rect(0, 0, 120, 40)), 0);
    // The pop-up still receives mouse input; what it must not keep is the keyboard.
    ASSERT_TRUE(PumpUntil([&] { return probe->presses == 1; }));
    EXPECT_TRUE(PumpUntil(ownerFocused));
    // Typed after the click on the pop-up, so the letter reaches the user-name box only if the
    // click did not move the keyboard away.
    ASSERT_EQ(Type("k"), 0);
    EXPECT_TRUE(PumpUntil([&] { return form.user->GetText()->ToU16() == u"k"; }))
        << "typed: " << Utf8(form.user->GetText());
    EXPECT_TRUE(form.user->HasFlag(Component::HasFocus));
    popup->TryClose();
}

TEST_F(SdlDesktop, CloseRequestFromTheDesktopClosesTheWindowAndEndsTheLoop) {
    const unsigned long id = XSession::WindowOf(form.window->GetHandle());
    ASSERT_TRUE(XSession::SendCloseRequest(id));
    int32_t result = -7;
    // The loop ends when its last window has closed.
    manager->SetIdleHandler(SmartPtr<WindowEventBase>(new TickHook([&] {
        // If the window has closed but is still counted as open, the loop would wait for ever. The
        // handler then ends it with -98, which the check for 0 reports.
        if (!form.window->IsOpen() && manager->GetOpenWindowCount() != 0) {
            manager->EndModal(-98);
        }
    })));
    result = manager->Run();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(form.window->IsOpen());
    // Closing destroys the SDL window too, so no handle remains to be used.
    EXPECT_EQ(form.window->GetHandle(), nullptr);
    EXPECT_EQ(manager->GetOpenWindowCount(), 0);
}

// Set to the posted value by the delivery. It is atomic because the delivery might happen on
// another thread, which is what the test is there to find out.
std::atomic<int> gDelivered{0};
std::thread::id gDeliveredOn;

void RecordDelivery(uint32_t parameter) {
    // Stored before the atomic, so whoever sees the new value there also sees this thread id.
    gDeliveredOn = std::this_thread::get_id();
    gDelivered.store(static_cast<int>(parameter));
}

TEST_F(SdlDesktop, EventPostedFromAnotherThreadWakesTheLoop) {
    // A global keeps its value when the tests are repeated in one process, and a 7 left over would
    // end the wait too soon.
    gDelivered = 0;
    const uint64_t wakesBefore = manager->GetWakeCount();
    std::thread poster([this] {
        SmartPtr<FunctionEvent> event = new FunctionEvent(RecordDelivery, 7);
        form.window->PostEvent(event);
    });
    // Waiting for the thread before pumping means that the post is complete and must have been
    // kept until this loop runs.
    poster.join();
    // One wake-up reaches the loop for the post, and the event is delivered on this thread.
    ASSERT_TRUE(PumpUntil(
        [&] { return gDelivered.load() == 7 && manager->GetWakeCount() == wakesBefore + 1; }));
    // The event was posted by the other thread but runs on the one that pumps the loop.
    EXPECT_EQ(gDeliveredOn, std::this_thread::get_id());
}

TEST_F(SdlDesktop, TitleIsTheToolkitStringInUtf8) {
    EXPECT_STREQ(SDL_GetWindowTitle(form.window->GetHandle()), "Démo — Norvan");
    form.window->SetTitle(SmartPtr<GUIStringData>(new GUIStringData(u"Ünïcode ®")));
    EXPECT_STREQ(SDL_GetWindowTitle(form.window->GetHandle()), "Ünïcode ®");
    std::string name;
    ASSERT_EQ(RunCommand({"xdotool", "getwindowname",
                          std::to_string(XSession::WindowOf(form.window->GetHandle()))},
                         &name),
              0);
    // xdotool ends its output with a newline. Asking it checks the property that other programs
    // read, not just SDL's own copy.
    EXPECT_EQ(name, "Ünïcode ®\n");
}

TEST_F(SdlDesktop, StyleFlagsReachTheWindowManagersFrameHints) {
    // The demo window cannot be resized.
    std::vector<long> hints =
        XSession::GetProperty(XSession::WindowOf(form.window->GetHandle()), "_MOTIF_WM_HINTS");
    // The Motif hints are five numbers: which fields are valid, functions, decorations, input mode
    // and status.
    ASSERT_EQ(hints.size(), 5u);
    EXPECT_EQ(hints[0], 3) << "functions and decorations given";
    // Among the functions 2 is resize, 8 minimise, 16 maximise and 32 close.
    EXPECT_EQ(hints[1] & (2 | 16), 0) << "no resizing, no maximising";
    EXPECT_EQ(hints[1] & (8 | 32), 8 | 32) << "minimise and close stay";
    SmartPtr<Window> made =
        manager->MakeWindow(nullptr, Window::NoSystemMenu | Window::NoMinimizeBox);
    made->Create(Rect(10, 10, 200, 100));
    hints = XSession::GetProperty(
        XSession::WindowOf(dynamic_cast<SdlWindow*>(made.get())->GetHandle()), "_MOTIF_WM_HINTS");
    ASSERT_EQ(hints.size(), 5u);
    EXPECT_EQ(hints[1] & (8 | 32), 0) << "no minimise box, no close box without the system menu";
    EXPECT_EQ(hints[1] & 2, 2) << "still resizable";
    // This is the decorations field, where 16 stands for the window menu and not for maximising as
    // it does among the functions.
    EXPECT_EQ(hints[2] & 16, 0) << "no system menu";
    made->TryClose();
}

TEST_F(SdlDesktop, ResizingStaysWithinTheWindowsLimits) {
    SmartPtr<Window> made = manager->MakeWindow(nullptr, Window::ClientSize);
    auto* window = dynamic_cast<SdlWindow*>(made.get());
    // The limits are set before Create, so this also checks that they are kept until there is a
    // window to apply them to.
    window->SetMinSize(150, 100);
    window->SetMaxSize(300, 200);
    window->Create(Rect(10, 10, 200, 150));
    // The desktop's window manager is told the limits (it enforces them on the user's drags):
    // minimum and maximum size in the normal hints.
    std::vector<long> hints =
        XSession::GetProperty(XSession::WindowOf(window->GetHandle()), "WM_NORMAL_HINTS");
    // The size hints start with a flags field and four old position and size fields; minimum width
    // and height follow at 5 and 6, maximum width and height at 7 and 8.
    ASSERT_GE(hints.size(), 9u);
    // 16 says that the minimum size is given and 32 that the maximum is.
    EXPECT_EQ(hints[0] & (16 | 32), 16 | 32);
    EXPECT_EQ(hints[5], 150);
    EXPECT_EQ(hints[6], 100);
    EXPECT_EQ(hints[7], 300);
    EXPECT_EQ(hints[8], 200);
    // A resize beyond them gives the limit; the tree follows what the window got.
    SDL_SetWindowSize(window->GetHandle(), 500, 400);
    EXPECT_TRUE(PumpUntil([&] {
        return window->GetRoot()->GetWidth() == 300 && window->GetRoot()->GetHeight() == 200;
    })) << window->GetRoot()->GetWidth()
        << " x " << window->GetRoot()->GetHeight();
    // The same from below: 20 x 20 is raised to 150 x 100.
    SDL_SetWindowSize(window->GetHandle(), 20, 20);
    EXPECT_TRUE(PumpUntil([&] {
        return window->GetRoot()->GetWidth() == 150 && window->GetRoot()->GetHeight() == 100;
    })) << window->GetRoot()->GetWidth()
        << " x " << window->GetRoot()->GetHeight();
    window->TryClose();
}

TEST_F(SdlDesktop, IconComesFromAnImageWithItsTransparency) {
    SmartPtr<RawImage32> raw = RawImage32::Create(2, 2);
    // Pixels are written as 0xAARRGGBB. The four differ in alpha or colour, so swapped channels or
    // a wrong row order would show.
    raw->SetPixel32(0, 0, 0xFF102030);
    raw->SetPixel32(1, 0, 0x00FFFFFF);
    raw->SetPixel32(0, 1, 0xFFFF0000);
    raw->SetPixel32(1, 1, 0xFF00FF00);
    raw->SetHasTransparency(true);
    SmartPtr<NativeImage> image = raw->CreateNative(form.window->GetDisplayContext());
    ASSERT_TRUE(image);
    SmartPtr<NativeIcon> icon = image->ToIcon();
    ASSERT_TRUE(icon);
    form.window->SetIcon(icon);
    std::vector<long> data =
        XSession::GetProperty(XSession::WindowOf(form.window->GetHandle()), "_NET_WM_ICON");
    // The property holds width and height and then the pixels row by row, so a 2 x 2 icon has 2 +
    // 4 = 6 entries.
    ASSERT_EQ(data.size(), 6u);
    EXPECT_EQ(data[0], 2);
    EXPECT_EQ(data[1], 2);
    // The entries are read as long, which may be wider than 32 bits; the cast keeps just the
    // pixel.
    EXPECT_EQ(static_cast<uint32_t>(data[2]), 0xFF102030u);
    EXPECT_EQ(static_cast<uint32_t>(data[3]) >> 24, 0u) << "the transparent pixel";
    EXPECT_EQ(static_cast<uint32_t>(data[4]), 0xFFFF0000u);
    EXPECT_EQ(static_cast<uint32_t>(data[5]), 0xFF00FF00u);
}

TEST_F(SdlDesktop, TicksKeepComingWhileNothingHappens) {
    // The focused box's caret blinks on the tick alone.
    ASSERT_TRUE(form.user->HasFlag(Component::HasFocus));
    // Two changes are waited for, starting from whichever state the caret is in. One alone could
    // be a single late repaint, while two show that the blinking goes on.
    const bool first = form.user->IsCaretVisible();
    ASSERT_TRUE(PumpUntil([&] { return form.user->IsCaretVisible() != first; }));
    ASSERT_TRUE(PumpUntil([&] { return form.user->IsCaretVisible() == first; }));
}

TEST_F(SdlDesktop, MouseLeavingAndCaptureWhileTheButtonIsHeld) {
    auto [x, y] = OnScreen(form.window, DemoForm::kProbe, 20, 20);
    ASSERT_EQ(RunCommand({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}), 0);
    ASSERT_TRUE(PumpUntil([&] { return form.window->IsMouseInside(); }));
    Rect client;
    form.window->GetRect(client, true);
    // Away from the window: it hears that the mouse left.
    XSession::MovePointer(client.x + client.width + 40, client.y + 10);
    ASSERT_TRUE(PumpUntil([&] { return !form.window->IsMouseInside(); }));

    // Pressed inside, dragged outside, released outside: the window follows the drag and the
    // release ends as the mouse leaving, not as a release on the tree.
    ASSERT_EQ(RunCommand(
                  {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"}),
              0);
    ASSERT_TRUE(PumpUntil([&] { return form.probe->presses == 1; }));
    // Counted from the client area's left edge, as GetMouseX reports it: 476 + 30 = 506 for this
    // form. The command adds client.x to get the screen position.
    const int32_t outsideX = client.width + 30;
    ASSERT_EQ(RunCommand(
                  {"xdotool", "mousemove", std::to_string(client.x + outsideX), std::to_string(y)}),
              0);
    ASSERT_TRUE(PumpUntil([&] { return form.window->GetMouseX() == outsideX; }))
        << "no motion outside while the button is held";
    // The button must still count as held while the pointer is outside.
    EXPECT_TRUE(form.window->IsButtonDown(0));
    ASSERT_EQ(RunCommand({"xdotool", "mouseup", "1"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return !form.window->IsButtonDown(0); }));
    // The leaving is put off while the button is held and follows once it is released.
    EXPECT_TRUE(PumpUntil([&] { return !form.window->IsMouseInside(); }));
    EXPECT_EQ(form.probe->presses, 1);
}

TEST_F(SdlDesktop, ExposedWindowIsPresentedAgainWithoutRepainting) {
    // Nothing blinks: a button has the focus.
    ASSERT_TRUE(form.ok->RequestFocus());
    // Waits until no painting is pending, so that a present left over from the set-up is not taken
    // for the answer to the exposure.
    PumpUntil([&] { return form.window->GetRoot()->GetPaintState() == 0; });
    const int32_t presents = form.window->GetPresentCount();
    Rect client;
    form.window->GetRect(client, true);
    // Another program's window over ours, then gone again.
    ASSERT_TRUE(XSession::CoverAndUncover(client.x + 10, client.y + 10, 100, 100));
    // The cover came from outside and nothing in the form has changed, so a higher count means
    // that the exposure led to a new present.
    EXPECT_TRUE(PumpUntil([&] { return form.window->GetPresentCount() > presents; }, 2000));
}

TEST_F(SdlDesktop, ScreenRectangleAndClassicColours) {
    Rect screen;
    manager->GetScreenRect(screen);
    EXPECT_EQ(screen.width, XSession::kScreenWidth);
    EXPECT_EQ(screen.height, XSession::kScreenHeight);
    ColorScheme* colours = manager->GetColorScheme();
    // Changes a colour first, so that the reset has something to undo.
    colours->SetColor(ColorScheme::Face, 0x123456);
    manager->ResetColors();
    EXPECT_EQ(colours->GetColor(ColorScheme::Face), 0xD0D0D0u);
    EXPECT_EQ(colours->GetColor(ColorScheme::Selection), 0x08246Bu);
    EXPECT_EQ(colours->GetColor(ColorScheme::TooltipBack), 0xFFFFDDu);
}

// A program may let the manager go while it still holds a window (a quit by signal does).
TEST_F(SdlDesktop, WindowOutlivingItsManagerGoesAwayCleanly) {
    // This reference alone keeps the window alive once the form and the manager have been let go.
    SmartPtr<SdlWindow> kept = form.window;
    form = DemoForm();
    manager = nullptr;
    ASSERT_NE(kept->GetHandle(), nullptr);
    // Drops the last reference, so the window is destroyed here without a manager.
    kept = nullptr;
    // A new manager starts from a clean slate.
    manager = SdlWindowManager::Create();
    // The teardown uses the manager again, so the test has to put a new one in place.
    ASSERT_TRUE(manager);
    ASSERT_TRUE(form.Open(manager));
    EXPECT_TRUE(PumpUntil([this] { return form.window->GetPresentCount() > 0; }));
}

// A program that makes only this platform's window manager can read images at once.
TEST_F(SdlDesktop, WindowManagerComesWithTheImageDecoders) {
    ImageDecoder* decoder = manager->GetImageDecoder();
    ASSERT_NE(decoder, nullptr);
    // A 2 x 1 24-bit bitmap: blue-green-red bytes, the row padded to 4 bytes.
    const uint8_t bmp[] = {'B',  'M',  62,   0,    0,    0,    0, 0, 0, 0, 54, 0, 0, 0, //
                           40,   0,    0,    0,    2,    0,    0, 0, 1, 0, 0,  0, 1, 0,
                           24,   0,    0,    0,    0,    0,    8, 0, 0, 0, 0,  0, 0, 0,
                           0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0,  0, //
                           0x30, 0x20, 0x10, 0xFF, 0xFF, 0xFF, 0, 0};
    // The header's size field is 62: 54 bytes of headers and one row of 2 x 3 = 6 bytes padded to
    // 8. The pixel data starts at 54.
    const std::string path = XSession::ArtifactPath("two-pixels.bmp");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before it is decoded.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp), sizeof bmp);
    SmartPtr<RawImage> image = decoder->DecodeRaw(path);
    auto* pixels = dynamic_cast<RawImage32*>(image.get());
    // Null when decoding failed as well as when the image is of another kind.
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->GetWidth(), 2);
    // The mask leaves out the top byte, as a 24-bit file carries no alpha. The stored bytes 30 20
    // 10 are blue, green and red, which gives 0x102030.
    EXPECT_EQ(pixels->GetPixel32(0, 0) & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(pixels->GetPixel32(1, 0) & 0xFFFFFF, 0xFFFFFFu);
}

} // namespace
} // namespace VYKAPI::sdltest
