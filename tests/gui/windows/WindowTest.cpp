/*
 * Drives headless windows and their manager with injected input, then checks window state,
 * component logs and screen pixels. Input injected outside a batch shows its effect as soon as the
 * call returns, while painting and posted work are checked after a `Pump()`, and time-based
 * behaviour after a `Timer()` call that moves the clock. `Run()` and `DoModal()` block, so each
 * test that enters a loop first queues a closure with `Script()`, which the loop then executes.
 * The fixture supplies one open 200 x 150 window whose client area starts at (10, 10) on the
 * screen, which is the offset between client and screen coordinates in the checks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "VYKAPI/core/FunctionCompletion.h"
#include "VYKAPI/gui/components/FunctionEvent.h"
#include "VYKAPI/gui/raster/RasterBitmapFont.h"
#include "VYKAPI/gui/windows/SizeEvent.h"
#include "tests/gui/support/HeadlessFixture.h"

namespace VYKAPI::test {
namespace {

using WindowManagerTest = HeadlessFixture;

// The return value tells two endings apart: -1 when there is no open window to run for, both
// before the first one and after the last, and 0 when the loop ended because its last window
// closed.
TEST(WindowManagerLoop, RunEndsWithTheLastWindowAndThenReturnsMinusOne) {
    SmartPtr<HeadlessWindowManager> manager = MakeRef<HeadlessWindowManager>();
    EXPECT_EQ(manager->Run(), -1);
    SmartPtr<HeadlessWindow> window = MakeRef<HeadlessWindow>(manager);
    window->Create(Rect(0, 0, 50, 50));
    manager->SetPumpBudget(1000);
    // Queued before `Run()` because that call does not return until the window is gone. The
    // closure fires from inside the loop.
    manager->Script([&] { window->InjectCloseRequest(); });
    EXPECT_EQ(manager->Run(), 0);
    EXPECT_EQ(window->GetState(), Window::Closed);
    EXPECT_TRUE(window->IsDestroyed());
    EXPECT_EQ(manager->GetOpenWindowCount(), 0);
    EXPECT_EQ(manager->Run(), -1);
}

// Three parties can refuse a close: the window's callback, a component in its tree and a child
// window. Each is tried with the others agreeing, so a window that stays open points to a single
// cause.
TEST_F(WindowManagerTest, CanCloseVetoesKeepTheWindowOpen) {
    window->SetCanCloseCallback([](Window*) { return false; });
    EXPECT_FALSE(window->TryClose());
    // `TryClose()` leaves no close event behind when it is refused. A leftover event could close
    // the window at a later pump.
    EXPECT_EQ(manager->GetQueuedEventCount(), 0u);
    window->InjectCloseRequest();
    EXPECT_EQ(window->GetState(), Window::Open);
    // The callback goes first, otherwise it would hide whether the probe's refusal counts.
    window->SetCanCloseCallback(nullptr);
    SmartPtr<Probe> stubborn = MakeProbe(0, 0, 5, 5);
    stubborn->allowClose = false;
    window->AddChild(stubborn);
    window->InjectCloseRequest();
    EXPECT_EQ(window->GetState(), Window::Open);
    // A child window that refuses keeps its parent open too.
    SmartPtr<HeadlessWindow> child = NewWindow(Rect(0, 0, 20, 20), window);
    stubborn->allowClose = true;
    child->SetCanCloseCallback([](Window*) { return false; });
    window->InjectCloseRequest();
    EXPECT_EQ(window->GetState(), Window::Open);
    child->SetCanCloseCallback(nullptr);
    // A static can be used by a lambda without captures. It outlives the test, so it is cleared
    // here in case the test runs again in the same process.
    static Window* sClosed;
    sClosed = nullptr;
    SmartPtr<WindowCloseListener> listener =
        MakeRef<FunctionCompletion<Window*>>([](Window* closed) { sClosed = closed; });
    window->SetCloseListener(listener);
    window->InjectCloseRequest();
    EXPECT_EQ(window->GetState(), Window::Closed);
    EXPECT_EQ(sClosed, window.get());
}

// A modal window blocks its owner but not itself, and just the `EndModal()` call that names the
// modal window ends the loop.
TEST_F(WindowManagerTest, ModalLoopsNestAndIgnoreForeignEndModal) {
    SmartPtr<HeadlessWindow> dialog = NewWindow(Rect(20, 20, 80, 60), window);
    SmartPtr<Probe> blocked = MakeProbe(0, 0, 50, 50);
    window->AddChild(blocked);
    manager->SetPumpBudget(1000);
    bool checked = false;
    manager->Script([&] {
        EXPECT_TRUE(manager->IsBlocked(window));
        EXPECT_FALSE(manager->IsBlocked(dialog));
        EXPECT_GE(Root()->GetModalCount(), 1);
        EXPECT_EQ(dialog->GetRoot()->GetModalCount(), 0);
        // The probe covers this point, yet the hit test finds nothing while the root's modal count
        // is above zero. The same lookup succeeds after the loop has ended.
        EXPECT_EQ(Root()->FindChildAt(10, 10), nullptr);
        manager->EndModal(5, window); // not the modal window: ignored
        checked = true;
    });
    // Runs after the first closure, in the same loop. Had the foreign call been obeyed,
    // `DoModal()` would have returned 5 rather than 7.
    manager->Script([&] {
        EXPECT_EQ(manager->GetLoopDepth(), 1);
        manager->EndModal(7, dialog);
    });
    EXPECT_EQ(manager->DoModal(dialog), 7);
    // Expectations inside a closure that never ran would pass unnoticed, so the flag proves that
    // it did run.
    EXPECT_TRUE(checked);
    EXPECT_EQ(manager->GetModalWindow(), nullptr);
    EXPECT_EQ(Root()->GetModalCount(), 0);
    EXPECT_EQ(Root()->FindChildAt(10, 10), blocked.get());

    // Closing the modal window ends its loop with -1.
    manager->Script([&] { dialog->InjectCloseRequest(); });
    EXPECT_EQ(manager->DoModal(dialog), -1);
    EXPECT_EQ(window->GetState(), Window::Open);
}

// Nests a modal loop inside a closure of the outer loop. The 2 that ends the inner loop must stay
// there: the outer `Run()` still reports 0 for its last window closing.
TEST_F(WindowManagerTest, AModalResultDoesNotBecomeTheOuterLoopsResult) {
    SmartPtr<HeadlessWindow> dialog = NewWindow(Rect(20, 20, 80, 60), window);
    manager->SetPumpBudget(1000);
    manager->Script([&] {
        // This has to be queued before the `DoModal()` below, which blocks the closure around it.
        // The inner loop is the one that picks it up.
        manager->Script([&] { manager->EndModal(2, dialog); });
        EXPECT_EQ(manager->DoModal(dialog), 2);
        dialog->InjectCloseRequest();
        // Queued rather than called directly, so the main window closes from the outer loop once
        // this closure has returned.
        manager->Script([&] { window->InjectCloseRequest(); });
    });
    EXPECT_EQ(manager->Run(), 0);
}

// Here the modal part is a component within the window, not a window of its own. The path from the
// root down to the dialog is marked with `ModalPath`, and siblings off that path get neither hits
// nor focus.
TEST_F(WindowManagerTest, ModalDialogComponentsBlockTheirSiblings) {
    SmartPtr<Container> dialog = MakeRef<Container>();
    dialog->SetPosSize(100, 0, 100, 100, false);
    SmartPtr<Probe> inside = MakeProbe(0, 0, 50, 50);
    dialog->AddChild(inside);
    SmartPtr<Probe> sibling = MakeProbe(0, 0, 50, 50);
    window->AddChild(sibling);
    window->AddChild(dialog);
    manager->SetPumpBudget(1000);
    manager->Script([&] {
        EXPECT_TRUE(dialog->HasFlag(Component::ModalPath));
        EXPECT_TRUE(Root()->HasFlag(Component::ModalPath));
        EXPECT_EQ(Root()->FindChildAt(10, 10), nullptr);
        // The point lies in `inside` as well, since the dialog starts at x = 100. The root answers
        // with its direct child and does not descend further.
        EXPECT_EQ(Root()->FindChildAt(110, 10), dialog.get());
        EXPECT_FALSE(sibling->RequestFocus());
        window->EndModal(3);
    });
    EXPECT_EQ(window->DoModal(dialog), 3);
    // The marks must go when the loop ends, or the sibling would stay unreachable.
    EXPECT_FALSE(dialog->HasFlag(Component::ModalPath));
    EXPECT_EQ(Root()->FindChildAt(10, 10), sibling.get());
}

TEST_F(WindowManagerTest, QueuedMovesCollapseIntoTheLast) {
    SmartPtr<Probe> probe = MakeProbe(0, 0, 200, 150);
    window->AddChild(probe);
    // Brings the mouse into the probe first, so that whatever entering logs is cleared before the
    // batch and the log holds the batch's events alone.
    window->InjectMouseMove(1, 1);
    probe->Clear();
    // Between `BeginBatch()` and `EndBatch()` the events pile up in the queue instead of being
    // handled one by one, which gives them the chance to merge.
    manager->BeginBatch();
    window->InjectMouseMove(10, 10);
    window->InjectMouseMove(20, 20);
    window->InjectMouseMove(30, 30);
    manager->EndBatch();
    EXPECT_EQ(probe->log, (std::vector<std::string>{"Move 30,30"}));
}

TEST_F(WindowManagerTest, QueuedSizesCollapseAndLayOutOnce) {
    SmartPtr<Probe> fill = MakeProbe(0, 0, 1, 1);
    window->AddChild(fill);
    // Ties the probe to the root's size, which makes it a witness for layout: it ends at 320 x
    // 240, and a layout for the 300 x 200 step would have logged a second "Sized".
    Root()->AddLayoutInstruction(fill, 0x3, Root());
    fill->Clear();
    // A second resize within one tick is put off, so the clock moves on to make sure the batch's
    // resize is applied at once.
    manager->AdvanceClock(10);
    manager->BeginBatch();
    window->InjectMove(30, 40);
    window->InjectResize(300, 200);
    window->InjectResize(320, 240);
    manager->EndBatch();
    EXPECT_EQ(fill->log, (std::vector<std::string>{"Sized"}));
    EXPECT_EQ(fill->GetRect(), Rect(0, 0, 320, 240));
    EXPECT_EQ(window->GetBackBuffer()->GetWidth(), 320);
    // The move and the last resize both survive the merge: position (30, 40) from one, size 320 x
    // 240 from the other.
    Rect outer;
    window->GetRect(outer, false);
    EXPECT_EQ(outer, Rect(30, 40, 320, 240));
}

// At most one resize is applied per tick and later ones are kept as a single pending size. From
// 300 x 200 the window goes straight to 320 x 220, and 310 x 210 is dropped.
TEST_F(WindowManagerTest, ASecondResizeInOneTickWaitsForTheNextTick) {
    manager->AdvanceClock(10);
    window->InjectResize(300, 200);
    EXPECT_EQ(Root()->GetWidth(), 300);
    window->InjectResize(310, 210);
    EXPECT_TRUE(window->IsResizePending());
    EXPECT_EQ(Root()->GetWidth(), 300);
    window->InjectResize(320, 220); // replaces the pending size
    EXPECT_EQ(Root()->GetWidth(), 300);
    manager->Timer();
    EXPECT_FALSE(window->IsResizePending());
    EXPECT_EQ(Root()->GetWidth(), 320);
    EXPECT_EQ(Root()->GetHeight(), 220);
}

// The probe receives the time the mouse has rested, in milliseconds. Nothing arrives at 50, the
// first call comes at 100, and further ones follow with the growing total, as 150 does here.
TEST_F(WindowManagerTest, HoverStartsAfterTheMouseRestsAndStopsOnPress) {
    SmartPtr<Probe> probe = MakeProbe(0, 0, 200, 150);
    window->AddChild(probe);
    manager->Timer(); // align the tick clock
    window->InjectMouseMove(5, 5);
    manager->Timer(50);
    EXPECT_TRUE(probe->hovers.empty());
    manager->Timer(50);
    EXPECT_EQ(probe->hovers, (std::vector<uint32_t>{100}));
    manager->Timer(50);
    EXPECT_EQ(probe->hovers, (std::vector<uint32_t>{100, 150}));
    window->InjectMouseDown(5, 5, 0);
    manager->Timer(200);
    EXPECT_EQ(probe->hovers.size(), 2u);
    window->InjectMouseUp(5, 5, 0);
    manager->Timer(200);
    EXPECT_EQ(probe->hovers.size(), 2u); // no hover after a release until the next move
    // Moving starts a new rest period, so another 100 ms are enough for the third hover.
    window->InjectMouseMove(6, 6);
    manager->Timer(100);
    EXPECT_EQ(probe->hovers.size(), 3u);
}

// A component has to ask for ticks with `SetWantsTimer()` and is then given the elapsed
// milliseconds. The wait of 5000 arrives as 1000, so code that advances by this value sees a
// bounded step after a long pause.
TEST_F(WindowManagerTest, TicksReachComponentsThatAskForThem) {
    SmartPtr<Probe> probe = MakeProbe(0, 0, 10, 10);
    window->AddChild(probe);
    probe->SetWantsTimer(true);
    manager->Timer(50);
    manager->Timer(70);
    manager->Timer(5000);
    EXPECT_EQ(probe->ticks, (std::vector<uint32_t>{50, 70, 1000})); // capped at a second
    manager->Timer(20);
    EXPECT_EQ(probe->ticks.size(), 3u); // under 50 ms: no tick yet
}

// The press captures the mouse, so leaving the window is recorded there at once but held back from
// the probe until the button is released. x = 250 lies outside the window's width of 200.
TEST_F(WindowManagerTest, ReleaseOutsideAfterADragLeavesTheWindow) {
    SmartPtr<Probe> probe = MakeProbe(0, 0, 200, 150);
    window->AddChild(probe);
    window->InjectMouseMove(10, 10);
    window->InjectMouseDown(10, 10, 0);
    EXPECT_TRUE(window->HasCapture());
    window->InjectMouseMove(250, 10);
    window->InjectPointerAway();
    manager->Timer();
    EXPECT_FALSE(window->IsMouseInside());
    EXPECT_FALSE(probe->Saw("Exit")); // the drag goes on while the button is held
    window->InjectMouseUp(250, 10, 0);
    EXPECT_TRUE(probe->Saw("Exit"));
    // The release outside reaches the probe as an exit, not as a button-up at a place it does not
    // cover.
    EXPECT_FALSE(probe->Saw("Up 250,10"));
    EXPECT_FALSE(window->HasCapture());
    EXPECT_FALSE(window->IsButtonDown(0));
}

// `PostEvent()` may be called from another thread, but the event itself runs in the `Pump()` of
// the thread that owns the window.
TEST_F(WindowManagerTest, EventsPostedFromAnotherThreadRunOnTheGuiThread) {
    std::atomic<bool> ranOnGuiThread{false};
    std::atomic<int> runs{0};
    const std::thread::id guiThread = std::this_thread::get_id();
    SmartPtr<HeadlessWindow> target = window;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            SmartPtr<FunctionEvent> event = MakeRef<FunctionEvent>([&] {
                // Stored before the counter goes up: the waiting loop ends on the counter, and the
                // flag must already be set by then.
                ranOnGuiThread = std::this_thread::get_id() == guiThread;
                ++runs;
            });
            target->PostEvent(event);
        }
    });
    // The poster may still be queueing when a pump finds nothing to do, so this repeats until all
    // 100 events have run and yields to let the other thread get on.
    while (runs < 100) {
        manager->Pump();
        std::this_thread::yield();
    }
    // The closures hold references to this function's locals, and destroying a thread that was not
    // joined ends the process.
    poster.join();
    EXPECT_TRUE(ranOnGuiThread);
    EXPECT_EQ(runs, 100);
    static uint32_t sParameter = 0;
    // The second form of the event takes a function and a number, and hands that number over when
    // the event runs.
    SmartPtr<FunctionEvent> plain =
        MakeRef<FunctionEvent>([](uint32_t parameter) { sParameter = parameter; }, 42);
    window->PostEvent(plain);
    manager->Pump();
    EXPECT_EQ(sParameter, 42u);
}

// The handler is tied to ticks, not to pumps: two `Timer()` calls give two runs, and a pump with
// the clock standing still adds none. Setting null takes the handler away.
TEST_F(WindowManagerTest, IdleHandlerRunsOnEveryTick) {
    static int sIdle = 0;
    sIdle = 0;
    SmartPtr<FunctionEvent> idle = MakeRef<FunctionEvent>([](uint32_t) { ++sIdle; }, 0);
    manager->SetIdleHandler(idle);
    manager->Timer();
    manager->Timer();
    manager->Pump(); // no time has passed: no tick
    EXPECT_EQ(sIdle, 2);
    manager->SetIdleHandler(nullptr);
    manager->Timer();
    EXPECT_EQ(sIdle, 2);
}

// Shows one pop-up inside the window's own tree twice, closing it first by a press outside and
// then by Escape. Each closing must detach it, clear its flag and fire exactly one closed event.
TEST_F(WindowManagerTest, PopupsCloseOnOutsidePressesAndKeys) {
    SmartPtr<Probe> under = MakeProbe(0, 0, 200, 150);
    window->AddChild(under);
    SmartPtr<Probe> popup = MakeProbe(0, 0, 30, 20, 0xFF0000);
    static int sClosedEvents = 0;
    sClosedEvents = 0;
    popup->SetEventListener(new FunctionCompletion<ComponentEvent*>([](ComponentEvent* event) {
        // The comparison adds 1 for a closed event and 0 for other codes, so further events sent
        // to this listener do not disturb the count.
        sClosedEvents += event->GetCode() == ComponentEvent::PopupClosed;
    }));
    PopupRequest request;
    request.component = popup;
    request.flags = PopupRequest::CloseOnLeftPress | PopupRequest::SwallowClosingPress |
                    PopupRequest::CloseOnEscape | PopupRequest::FireClosedEvent;
    request.x = 50;
    request.y = 40;
    window->ShowPopup(request);
    // The pop-up is looked at after a pump, which also paints it. It then covers x 50 to 79 and y
    // 40 to 59, so (55, 45) is one of its pixels.
    manager->Pump();
    EXPECT_EQ(popup->GetParent(), Root());
    EXPECT_EQ(popup->GetRect(), Rect(50, 40, 30, 20));
    EXPECT_TRUE(popup->HasFlag(Component::Popup));
    EXPECT_EQ(window->GetScreenPixel(55, 45), 0xFF0000u);
    window->InjectMouseMove(55, 45);
    window->InjectMouseDown(55, 45, 0); // inside: stays
    window->InjectMouseUp(55, 45, 0);
    EXPECT_TRUE(manager->IsPopupShowing());
    under->Clear();
    window->InjectMouseMove(5, 5);
    window->InjectMouseDown(5, 5, 0); // outside: closes, and the press is swallowed
    EXPECT_FALSE(manager->IsPopupShowing());
    EXPECT_EQ(popup->GetParent(), nullptr);
    EXPECT_FALSE(popup->HasFlag(Component::Popup));
    // With `SwallowClosingPress` the press that closes the pop-up stops there, so a click meant to
    // dismiss it does not also act on the component below.
    EXPECT_FALSE(under->Saw("Down 5,5 b0"));
    window->InjectMouseUp(5, 5, 0);
    EXPECT_EQ(sClosedEvents, 1);
    EXPECT_NE(window->GetScreenPixel(55, 45), 0xFF0000u);

    // The same request and component serve again, since closing left the component without a
    // parent.
    window->ShowPopup(request);
    manager->Pump();
    window->InjectKeyDown('A'); // not named by the flags: goes on
    EXPECT_TRUE(manager->IsPopupShowing());
    // 27 is the key code of Escape, which `CloseOnEscape` names.
    window->InjectKeyDown(27);
    EXPECT_FALSE(manager->IsPopupShowing());
    EXPECT_EQ(sClosedEvents, 2);
}

// A pop-up in its own window is placed in screen coordinates. Asked for at client x = 1000, it
// would start at 1010 and end at 1070 on a screen 1024 wide.
TEST_F(WindowManagerTest, PopupsInTheirOwnWindowStayOnTheScreen) {
    SmartPtr<Probe> tip = MakeProbe(0, 0, 60, 20);
    PopupRequest request;
    request.component = tip;
    request.flags = PopupRequest::OwnWindow | PopupRequest::KeepOnScreen;
    // The owner's client area starts at (10, 10): this would end past the right edge.
    request.x = 1000;
    request.y = 100;
    // In screen coordinates the anchor is (1000, 100, 10, 10). The pop-up's right edge is put
    // against its left side, giving x = 1000 - 60 = 940, while y stays at 100 + 10 = 110.
    request.anchor = Rect(990, 90, 10, 10);
    window->ShowPopup(request);
    manager->Pump();
    Window* popupWindow = manager->GetPopupWindow();
    ASSERT_TRUE(popupWindow);
    EXPECT_EQ(tip->GetParent(), popupWindow->GetRoot());
    Rect outer;
    popupWindow->GetRect(outer, false);
    EXPECT_EQ(outer, Rect(1000 - 60, 110, 60, 20)); // flipped to the left of the anchor
    EXPECT_TRUE(popupWindow->IsVisible());
    // A press on the owner's frame closes the pop-up even though no closing flag was set. Its
    // window is hidden rather than destroyed, as the same pointer is asked again below.
    window->InjectFramePress();
    EXPECT_FALSE(manager->IsPopupShowing());
    EXPECT_FALSE(popupWindow->IsVisible());
}

// A pop-up with `TakesKeys` receives the keyboard even for keys that arrive at another window.
// Once it has closed, keys go to the component focused in the window they were typed into.
TEST_F(WindowManagerTest, PopupsTakeKeysAndCloseWhenTheFocusStaysElsewhere) {
    SmartPtr<HeadlessWindow> other = NewWindow(Rect(300, 10, 50, 50));
    SmartPtr<Probe> popup = MakeProbe(0, 0, 40, 20);
    SmartPtr<Probe> focused = MakeProbe(0, 0, 10, 10);
    SmartPtr<Probe> otherFocus = MakeProbe(0, 0, 10, 10);
    window->AddChild(focused);
    other->AddChild(otherFocus);
    window->TakeFocus();
    manager->Pump();
    // Each window remembers its own focused component, so both requests hold at the same time.
    focused->RequestFocus();
    otherFocus->RequestFocus();
    PopupRequest request;
    request.component = popup;
    request.flags = PopupRequest::TakesKeys | PopupRequest::CloseOnFocusElsewhere;
    window->ShowPopup(request);
    manager->Pump();
    EXPECT_TRUE(popup->HasFocusFlag());
    // Keys typed into another window go to the pop-up's window.
    other->InjectKeyDown('K');
    EXPECT_TRUE(popup->Saw("KeyDown 75"));
    EXPECT_FALSE(otherFocus->Saw("KeyDown 75"));
    // The focus now rests in a window that is not the pop-up's. Closing takes two ticks in that
    // state, so a brief change of focus does not dismiss the pop-up.
    other->TakeFocus();
    manager->Pump();
    manager->Timer();
    EXPECT_TRUE(manager->IsPopupShowing()); // one tick is not enough
    manager->Timer();
    EXPECT_FALSE(manager->IsPopupShowing());
    other->InjectKeyDown('L');
    EXPECT_TRUE(otherFocus->Saw("KeyDown 76"));
}

TEST_F(WindowManagerTest, TitlesReachThePlatformNarrowed) {
    EXPECT_EQ(window->GetPlatformTitle(), "Norvan App");
    // The title is a zero-terminated array of 16-bit units. 0xE9 fits into one byte and is kept,
    // while 0x20AC does not and becomes a question mark.
    const uint16_t title[] = {'R', 0xE9, 's', 0x20AC, 0};
    window->SetTitle(new GUIStringData(title));
    EXPECT_EQ(window->GetPlatformTitle(), std::string("R\xE9s?"));
}

TEST_F(WindowManagerTest, CreationStylesPlaceAndShowTheWindow) {
    EXPECT_TRUE(window->IsShown());
    SmartPtr<HeadlessWindow> centred =
        NewWindow(Rect(0, 0, 100, 60), nullptr, Window::CenterOnScreen | Window::DontShow);
    Rect outer;
    centred->GetRect(outer, false);
    // Works out to (462, 354) on the 1024 x 768 screen. The position in the requested rectangle is
    // replaced and its size is kept.
    EXPECT_EQ(outer, Rect((1024 - 100) / 2, (768 - 60) / 2, 100, 60));
    EXPECT_FALSE(centred->IsShown());
    centred->SetVisible(true);
    EXPECT_TRUE(centred->IsShown());
    EXPECT_EQ(centred->GetBackBuffer()->GetWidth(), 100);
}

// Roles without a font of their own share a single default object, so pointers are compared, not
// just descriptors. A font set by name replaces the default for that role.
TEST_F(WindowManagerTest, ComponentsGetTheDefaultFontForEveryRole) {
    SmartPtr<Font> label = manager->GetFont("Label");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->GetDescriptor(), (FontDescriptor{"Tahoma", 0, 8}));
    EXPECT_EQ(manager->GetFont("InputBox").get(), label.get());
    // Windows cache fonts by descriptor.
    EXPECT_EQ(window->GetFont(FontDescriptor{"Tahoma", 0, 8}).get(), label.get());
    // Any difference in the descriptor, here the style alone, makes a separate cache entry. Asking
    // again with the same descriptor returns the same object.
    SmartPtr<Font> bold = window->GetFont(FontDescriptor{"Tahoma", FontDescriptor::Bold, 8});
    EXPECT_NE(bold.get(), label.get());
    EXPECT_EQ(window->GetFont(FontDescriptor{"Tahoma", FontDescriptor::Bold, 8}).get(), bold.get());
    SmartPtr<Font> named = MakeRef<RasterBitmapFont>(FontDescriptor{"Other", 0, 10});
    manager->SetNamedFont("MSButton", named);
    EXPECT_EQ(manager->GetFont("MSButton").get(), named.get());
}

// The pop-up's window counts as open too, so `Run()` could not end if closing the owner left it
// behind.
TEST_F(WindowManagerTest, ClosingAWindowClosesTheWindowsItOwns) {
    SmartPtr<Probe> tip = MakeProbe(0, 0, 60, 20);
    PopupRequest request;
    request.component = tip;
    request.flags = PopupRequest::OwnWindow;
    window->ShowPopup(request);
    manager->Pump();
    ASSERT_TRUE(manager->GetPopupWindow());
    EXPECT_EQ(manager->GetOpenWindowCount(), 2);
    manager->SetPumpBudget(1000);
    manager->Script([&] { window->InjectCloseRequest(); });
    EXPECT_EQ(manager->Run(), 0); // the loop ends: no window is left behind
    EXPECT_EQ(manager->GetOpenWindowCount(), 0);
    EXPECT_FALSE(manager->IsPopupShowing());
}

TEST_F(WindowManagerTest, DragHandlesMoveTheWindow) {
    SmartPtr<Probe> handle = MakeProbe(0, 0, 200, 20);
    handle->SetFlag(Component::DragsWindow, true);
    window->AddChild(handle);
    window->InjectMouseMove(50, 10);
    window->InjectMouseDown(50, 10, 0);
    EXPECT_TRUE(Root()->IsWindowDragActive());
    window->InjectMouseMove(60, 15);
    Rect outer;
    window->GetRect(outer, false);
    // The drag went from (50, 10) to (60, 15), so the window moves by (10, 5) from its start at
    // (10, 10).
    EXPECT_EQ(outer, Rect(20, 15, 200, 150));
    // The window has followed the mouse, so in client coordinates the pointer is back at the place
    // where it was pressed.
    window->InjectMouseUp(50, 10, 0);
    EXPECT_FALSE(Root()->IsWindowDragActive());
}

// The cursor is a component that the root keeps as its last child, so it paints above the rest. No
// pump occurs here: each mouse move repaints the cursor and restores what it covered.
TEST_F(WindowManagerTest, SoftwareCursorsFollowTheMouse) {
    SmartPtr<Probe> arrow = MakeProbe(0, 0, 3, 3, 0x0000FF);
    SmartPtr<Cursor> cursor = MakeRef<Cursor>(arrow, 1, 1);
    SmartPtr<Probe> area = MakeProbe(0, 0, 100, 100, 0xFFFFFF);
    area->SetCursor(cursor);
    window->AddChild(area);
    window->InjectMouseMove(20, 20);
    EXPECT_EQ(Root()->GetCursorComponent(), arrow.get());
    EXPECT_EQ(Root()->GetLastChild(), arrow.get());
    EXPECT_FALSE(window->IsPlatformCursorShown());
    // The cursor's hot spot is (1, 1), so with the mouse at (20, 20) its top left corner is at
    // (19, 19).
    EXPECT_EQ(window->GetScreenPixel(19, 19), 0x0000FFu);
    window->InjectMouseMove(40, 30);
    EXPECT_EQ(arrow->GetRect(), Rect(39, 29, 3, 3));
    EXPECT_EQ(window->GetScreenPixel(39, 29), 0x0000FFu);
    EXPECT_EQ(window->GetScreenPixel(19, 19), 0xFFFFFFu); // the old place is restored
    window->InjectMouseMove(150, 30);                     // off the area: the arrow cursor again
    EXPECT_EQ(Root()->GetCursorComponent(), nullptr);
    EXPECT_TRUE(window->IsPlatformCursorShown());
    EXPECT_EQ(window->GetPlatformCursor(), manager->GetStandardCursor(WindowManager::ArrowCursor));
    EXPECT_EQ(window->GetScreenPixel(39, 29), 0xFFFFFFu);
}

TEST_F(WindowManagerTest, SavedBackgroundsComeBackWhenAComponentHides) {
    SmartPtr<Probe> ground = MakeProbe(0, 0, 200, 150, 0x00FF00);
    window->AddChild(ground);
    // The ground must be on the screen before the panel is added, because the panel saves the
    // pixels it finds there.
    manager->Pump();
    // Added later and only invalidating itself: what lies under it is the saved background.
    SmartPtr<Probe> panel = MakeProbe(10, 10, 20, 20, 0x0000FF);
    panel->SetFlag(Component::SavesBackground, true);
    window->AddChild(panel);
    manager->Pump();
    EXPECT_EQ(window->GetScreenPixel(15, 15), 0x0000FFu);
    // Counting starts after the first paints, so a single repaint of the ground during the hide
    // would show.
    ground->paints = 0;
    panel->SetVisible(false);
    manager->Pump();
    EXPECT_EQ(window->GetScreenPixel(15, 15), 0x00FF00u);
    EXPECT_EQ(ground->paints, 0); // restored, not repainted
}

TEST_F(WindowManagerTest, ComponentsCanLeaveAfterTheirBackgroundIsRestored) {
    SmartPtr<Probe> ground = MakeProbe(0, 0, 200, 150, 0x00FF00);
    window->AddChild(ground);
    manager->Pump();
    SmartPtr<Probe> flash = MakeProbe(10, 10, 20, 20, 0xFF0000);
    flash->SetFlag(Component::SavesBackground, true);
    window->AddChild(flash);
    manager->Pump();
    EXPECT_EQ(window->GetScreenPixel(15, 15), 0xFF0000u);
    // From now on the next pass that restores its background also takes it away.
    flash->SetFlag(Component::RemoveAfterRestore, true);
    // Setting the flag starts no pass by itself. Invalidating does, and that pass puts the green
    // ground back and detaches the component instead of painting it again.
    flash->Invalidate();
    manager->Pump();
    EXPECT_EQ(flash->GetParent(), nullptr);
    EXPECT_EQ(window->GetScreenPixel(15, 15), 0x00FF00u);
}

// With `BackgroundWindow` the saved pixels are shown in a separate window at the panel's place.
// The panel's (10, 20) becomes (20, 30) on the screen, and the window shows the green ground, not
// the panel's red.
TEST_F(WindowManagerTest, BackgroundWindowsShowTheSavedBackground) {
    SmartPtr<Probe> ground = MakeProbe(0, 0, 200, 150, 0x00FF00);
    window->AddChild(ground);
    manager->Pump();
    SmartPtr<Probe> panel = MakeProbe(10, 20, 30, 40, 0xFF0000);
    panel->SetFlag(Component::SavesBackground | Component::BackgroundWindow, true);
    window->AddChild(panel);
    manager->Pump();
    SavedBackground* saved = panel->GetSavedBackground();
    ASSERT_TRUE(saved && saved->window);
    HeadlessWindow* shown = static_cast<HeadlessWindow*>(saved->window.get());
    manager->Pump(); // it was made during the main window's paint: it paints in the next pass
    EXPECT_TRUE(shown->IsVisible());
    Rect outer;
    shown->GetRect(outer, false);
    EXPECT_EQ(outer, Rect(20, 30, 30, 40)); // the panel's place on the screen
    EXPECT_EQ(shown->GetScreenPixel(5, 5), 0x00FF00u);
}

TEST_F(WindowManagerTest, TheClipboardHoldsACopyOfTheText) {
    SmartPtr<GUIStringData> text = MakeRef<GUIStringData>("copied");
    manager->SetClipboardText(text);
    SmartPtr<GUIStringData> back = manager->GetClipboardText();
    EXPECT_EQ(back->ToNarrow(), "copied");
    // A different object with equal text: changing the caller's string later does not alter the
    // clipboard.
    EXPECT_NE(back.get(), text.get());
    // Null empties the clipboard. Reading it still gives an object, of length 0, so the result can
    // be used without a null check here.
    manager->SetClipboardText(nullptr);
    EXPECT_EQ(manager->GetClipboardText()->GetLength(), 0);
}

TEST_F(WindowManagerTest, DarkenedBackgroundsAreDrawnAtHalfBrightness) {
    SmartPtr<Probe> ground = MakeProbe(0, 0, 200, 150, 0x80FF40);
    window->AddChild(ground);
    manager->Pump();
    class Glass : public Probe {
    public:
        // Skips the probe's own painting, which would fill the area with its colour and cover the
        // darkened background under test.
        void Paint(Graphics& graphics) override { Component::Paint(graphics); }
    };
    SmartPtr<Probe> glass = MakeRef<Glass>();
    glass->SetPosSize(10, 10, 20, 20, false);
    glass->SetFlag(Component::SavesDarkenedBackground, true);
    window->AddChild(glass);
    manager->Pump();
    // Each channel is halved and rounded down: 0x80 to 0x40, 0xFF to 0x7F and 0x40 to 0x20. Hiding
    // the glass brings back the full values, so the undarkened pixels are kept as well.
    EXPECT_EQ(window->GetScreenPixel(15, 15), 0x407F20u);
    glass->SetVisible(false);
    manager->Pump();
    EXPECT_EQ(window->GetScreenPixel(15, 15), 0x80FF40u);
}

// The pixels of an image file as ImageMagick's text format gives them ("x,y: (r,g,b) ..."),
// or an empty text when ImageMagick is not there.
std::string ReadWithImageMagick(const std::string& path) {
    // The program's name depends on the installation, so both are tried and the first that yields
    // output wins.
    for (const char* tool : {"convert-im6.q16", "convert"}) {
        std::string command = std::string(tool) + " '" + path + "' -depth 8 txt:- 2>/dev/null";
        std::FILE* pipe = popen(command.c_str(), "r");
        // This catches a pipe that could not be opened. A missing program still gets a pipe,
        // because the shell starts, and shows up below as a failing exit status with no output.
        if (!pipe) {
            continue;
        }
        std::string out;
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, got);
        }
        if (pclose(pipe) == 0 && !out.empty()) {
            // One form for every ImageMagick version: drop the spaces inside the colour.
            std::string compact;
            for (size_t i = 0; i < out.size(); ++i) {
                // Turns "(255, 0, 0)" into "(255,0,0)". The space after the colon in "1,1: ("
                // follows neither a comma nor a bracket and stays, as the searches in the paint
                // test expect.
                if (out[i] == ' ' && i > 0 && (out[i - 1] == ',' || out[i - 1] == '(')) {
                    continue;
                }
                compact += out[i];
            }
            return compact;
        }
    }
    return "";
}

// Positions add up through the panel at (1, 1): red covers x 1 to 3 and y 1 to 2, blue x 3 to 5
// and y 2 to 3. They share the pixel (3, 2), which must be blue because blue was added later.
TEST(HeadlessWindowPaint, PaintsASmallTreeExactly) {
    SmartPtr<HeadlessWindowManager> manager = MakeRef<HeadlessWindowManager>();
    SmartPtr<HeadlessWindow> window = MakeRef<HeadlessWindow>(manager);
    window->Create(Rect(0, 0, 8, 5));
    SmartPtr<Probe> back = MakeProbe(0, 0, 8, 5, 0xFFFFFF);
    SmartPtr<Container> panel = MakeRef<Container>();
    panel->SetPosSize(1, 1, 6, 3, false);
    SmartPtr<Probe> red = MakeProbe(0, 0, 3, 2, 0xFF0000);
    SmartPtr<Probe> blue = MakeProbe(2, 1, 3, 2, 0x0000FF);
    panel->AddChild(red);
    panel->AddChild(blue);
    window->AddChild(back);
    window->AddChild(panel);
    manager->Pump();
    // Draws the window as text, one letter per pixel, so a mismatch prints as a picture. Any
    // colour outside the three used becomes a question mark.
    auto map = [&] {
        std::string out;
        for (int32_t y = 0; y < 5; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                uint32_t pixel = window->GetScreenPixel(x, y);
                out += pixel == 0xFF0000   ? 'r'
                       : pixel == 0x0000FF ? 'b'
                       : pixel == 0xFFFFFF ? '.'
                                           : '?';
            }
            out += '\n';
        }
        return out;
    };
    EXPECT_EQ(map(), Picture({"........", //
                              ".rrr....", //
                              ".rrbbb..", //
                              "...bbb..", //
                              "........"}));
    // Invalidating the red one repaints the blue one above it too.
    int bluePaints = blue->paints;
    red->Invalidate();
    manager->Pump();
    EXPECT_EQ(blue->paints, bluePaints + 1);
    EXPECT_EQ(map(), Picture({"........", ".rrr....", ".rrbbb..", "...bbb..", "........"}));
    std::string path = ::testing::TempDir() + "gui_small_tree.bmp";
    ASSERT_TRUE(window->SaveBMP(path));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(file);
    // A BMP file begins with a 14-byte file header and a 40-byte info header. Numbers are stored
    // low byte first, so one byte is enough for these small values.
    unsigned char header[54];
    ASSERT_EQ(std::fread(header, 1, 54, file), 54u);
    std::fclose(file);
    EXPECT_EQ(header[0], 'B');
    EXPECT_EQ(header[18], 8);  // width
    EXPECT_EQ(header[22], 5);  // height
    EXPECT_EQ(header[28], 24); // bits per pixel
    // An independent reader sees the same picture.
    std::string pixels = ReadWithImageMagick(path);
    std::remove(path.c_str());
    // The file is already deleted at this point, so skipping leaves nothing behind, and the header
    // checks above have counted either way.
    if (pixels.empty()) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    // The three points would expose rows written upside down, red and blue exchanged, or the wrong
    // component on top at the overlap.
    EXPECT_NE(pixels.find("1,1: (255,0,0)"), std::string::npos) << pixels;
    EXPECT_NE(pixels.find("3,2: (0,0,255)"), std::string::npos) << pixels;
    EXPECT_NE(pixels.find("7,4: (255,255,255)"), std::string::npos) << pixels;
}

} // namespace
} // namespace VYKAPI::test
