/*
 * Checks sizing, child lookup, stacking order, hit testing, modal blocking, timers, repainting and
 * event routing in a component tree. The earlier tests build small trees by hand from containers
 * and recording probes and call the containers directly. The ContainerInput tests inject mouse,
 * key and focus input into a headless window instead, and the probes' logs show which child
 * received it and in which coordinates. Later children lie above earlier ones, so the order of the
 * AddChild calls is part of each test's setup.
 */
#include <gtest/gtest.h>

#include "VYKAPI/core/FunctionCompletion.h"
#include "VYKAPI/gui/components/Container.h"
#include "tests/gui/support/HeadlessFixture.h"

namespace VYKAPI::test {
namespace {

constexpr uint32_t kTab = 9;

TEST(Component, SizesAreClampedAndRepeatedSizesIgnored) {
    SmartPtr<Probe> probe = MakeRef<Probe>();
    // The negative width is stored as 0 while the valid height is kept, and the change logs one
    // entry.
    probe->SetSize(-5, 10, false);
    EXPECT_EQ(probe->GetWidth(), 0);
    EXPECT_EQ(probe->GetHeight(), 10);
    EXPECT_EQ(probe->log.size(), 1u);
    // Sizes are compared after clamping: -1 becomes 0, so both calls ask for the stored 0 x 10 and
    // log nothing.
    probe->SetSize(0, 10, false);
    probe->SetSize(-1, 10, false);
    EXPECT_EQ(probe->log.size(), 1u); // no further Sized
}

TEST(Component, FindChildByIdSearchesBreadthFirst) {
    SmartPtr<Container> top = MakeRef<Container>();
    SmartPtr<Container> inner = MakeRef<Container>();
    SmartPtr<Probe> deep = MakeProbe(0, 0, 1, 1);
    SmartPtr<Probe> shallow = MakeProbe(0, 0, 1, 1);
    deep->SetId(7);
    shallow->SetId(7);
    inner->AddChild(deep);
    top->AddChild(inner);
    top->AddChild(shallow);
    // Both probes have id 7. Walking down into inner first would return deep, so getting shallow
    // proves that a whole level is searched before the next one.
    EXPECT_EQ(top->FindChildById(7), shallow.get());
    EXPECT_EQ(top->FindChildById(8), nullptr);
    // The search includes the component it starts from: no descendant has id 8, so top itself is
    // the match.
    top->SetId(8);
    EXPECT_EQ(top->FindChildById(8), top.get());
}

TEST(Container, StayOnTopChildrenKeepTheirPlace) {
    SmartPtr<Container> box = MakeRef<Container>();
    SmartPtr<Probe> a = MakeProbe(0, 0, 1, 1);
    SmartPtr<Probe> top1 = MakeProbe(0, 0, 1, 1);
    SmartPtr<Probe> top2 = MakeProbe(0, 0, 1, 1);
    SmartPtr<Probe> b = MakeProbe(0, 0, 1, 1);
    // The flags are set before the children are added, because AddChild picks the place: [a], then
    // [a, top1], then [a, top2, top1], then [a, b, top2, top1].
    top1->SetFlag(Component::StaysOnTop, true);
    top2->SetFlag(Component::StaysOnTop, true);
    box->AddChild(a);
    box->AddChild(top1);
    box->AddChild(top2);
    box->AddChild(b);
    std::vector<Component*> order;
    for (auto& child : box->GetChildren()) {
        order.push_back(child);
    }
    // A new child goes below the run of stay-on-top children, so b is third from the top;
    // top2 itself went below top1.
    EXPECT_EQ(order, (std::vector<Component*>{a, b, top2, top1}));
    // The front for an ordinary child ends below the stay-on-top run, so the order becomes b, a,
    // top2, top1 and a is at index 1.
    box->BringChildToFront(a);
    EXPECT_EQ(*std::next(box->GetChildren().begin(), 1), a);
    // An explicit placement overrides the stay-on-top position: top2 moves directly under a,
    // giving b, top2, a, top1. The count of 4 shows that children are moved, not inserted twice.
    box->PlaceChildBelow(top2, a);
    EXPECT_EQ(box->GetChildren().front(), b);
    EXPECT_EQ(*std::next(box->GetChildren().begin()), top2);
    EXPECT_EQ(box->GetChildCount(), 4u);
}

TEST(Container, DisabledChildrenHideTheChildrenBelowThem) {
    SmartPtr<Container> box = MakeRef<Container>();
    box->SetSize(100, 100, false);
    SmartPtr<Probe> below = MakeProbe(0, 0, 50, 50);
    SmartPtr<Probe> above = MakeProbe(10, 10, 50, 50);
    box->AddChild(below);
    box->AddChild(above);
    // Both children cover (20, 20) and the upper one wins. The upper one starts at 10, so (5, 5)
    // falls through to the lower.
    EXPECT_EQ(box->FindChildAt(20, 20), above.get());
    EXPECT_EQ(box->FindChildAt(5, 5), below.get());
    EXPECT_EQ(box->FindChildAt(60, 60), nullptr); // right and bottom edges are outside
    // A disabled child still occupies its area: the search ends there with no result instead of
    // going on to the child below.
    above->SetEnabled(false);
    EXPECT_EQ(box->FindChildAt(20, 20), nullptr);
    above->SetFlag(Component::MouseTransparent, true);
    EXPECT_EQ(box->FindChildAt(20, 20), below.get());
    // The flag is cleared first, so that being invisible is the only reason left for the search to
    // pass this child by.
    above->SetFlag(Component::MouseTransparent, false);
    above->SetVisible(false);
    EXPECT_EQ(box->FindChildAt(20, 20), below.get());
}

TEST(Container, ModalBlocksLeaveOnlyTheModalPath) {
    SmartPtr<Container> box = MakeRef<Container>();
    box->SetSize(100, 100, false);
    SmartPtr<Probe> plain = MakeProbe(0, 0, 50, 50);
    SmartPtr<Probe> modal = MakeProbe(50, 0, 50, 50);
    modal->SetFlag(Component::ModalPath, true);
    box->AddChild(plain);
    box->AddChild(modal);
    // Two blocks are begun so that the single end further down can show that the blocks do not
    // nest.
    box->BeginModalBlock();
    box->BeginModalBlock();
    EXPECT_EQ(box->GetModalCount(), 2);
    // During a block only a child with the ModalPath flag can be hit or take the focus, although
    // plain is still visible and enabled.
    EXPECT_EQ(box->FindChildAt(10, 10), nullptr);
    EXPECT_EQ(box->FindChildAt(60, 10), modal.get());
    EXPECT_FALSE(plain->CanFocus());
    EXPECT_FALSE(plain->RequestFocus());
    EXPECT_TRUE(modal->CanFocus());
    box->EndModalBlock(); // one end unblocks completely
    EXPECT_EQ(box->GetModalCount(), 0);
    EXPECT_EQ(box->FindChildAt(10, 10), plain.get());
    EXPECT_TRUE(plain->CanFocus());
    // An end without a matching begin leaves the count at 0 instead of taking it to -1, which
    // would upset the next block.
    box->EndModalBlock();
    EXPECT_EQ(box->GetModalCount(), 0);
}

TEST(Container, TimerTicksStopWhenAChildDeclines) {
    SmartPtr<Container> outer = MakeRef<Container>();
    SmartPtr<Container> inner = MakeRef<Container>();
    SmartPtr<Probe> ticking = MakeProbe(0, 0, 1, 1);
    outer->AddChild(inner);
    inner->AddChild(ticking);
    ticking->SetWantsTimer(true);
    // State 0x2 marks a component that wants ticks itself, and 0x1 a container that has to pass
    // them down. Asking for ticks on the leaf therefore marks each ancestor up to outer.
    EXPECT_EQ(ticking->GetTimerState(), 0x2);
    EXPECT_EQ(inner->GetTimerState(), 0x1);
    EXPECT_EQ(outer->GetTimerState(), 0x1);
    EXPECT_TRUE(outer->TimerEvent(50));
    EXPECT_EQ(ticking->ticks, (std::vector<uint32_t>{50}));
    // The probe still receives tick 60 and answers it with false. That clears its own state and,
    // as nobody else is ticking, that of both containers, so tick 70 arrives nowhere and the log
    // stays at two entries.
    ticking->keepTicking = false;
    EXPECT_FALSE(outer->TimerEvent(60));
    EXPECT_EQ(ticking->GetTimerState(), 0);
    EXPECT_EQ(inner->GetTimerState(), 0);
    EXPECT_EQ(outer->GetTimerState(), 0);
    outer->TimerEvent(70);
    EXPECT_EQ(ticking->ticks.size(), 2u);
    // A member that left its container is dropped without a tick.
    ticking->keepTicking = true;
    // The declined tick ended the earlier registration, so the probe has to register again.
    // Otherwise the removal below would leave no member to drop.
    ticking->SetWantsTimer(true);
    inner->RemoveChild(ticking);
    outer->TimerEvent(80);
    EXPECT_EQ(ticking->ticks.size(), 2u);
    EXPECT_EQ(outer->GetTimerState(), 0);
}

TEST(Container, InvalidationSpreadsToOverlappingSiblingsAboveAndMarksAncestors) {
    SmartPtr<Container> outer = MakeRef<Container>();
    SmartPtr<Container> box = MakeRef<Container>();
    outer->SetSize(100, 100, false);
    box->SetSize(100, 100, false);
    outer->AddChild(box);
    // Target covers 0 to 39 on both axes and overlapping starts at 30, so they share 30 to 39.
    // Apart starts at 75 and touches neither.
    SmartPtr<Probe> target = MakeProbe(0, 0, 40, 40);
    SmartPtr<Probe> overlapping = MakeProbe(30, 30, 40, 40);
    SmartPtr<Probe> apart = MakeProbe(75, 75, 20, 20);
    SmartPtr<Probe> hiddenOverlap = MakeProbe(10, 10, 10, 10);
    SmartPtr<Probe> below = MakeProbe(0, 0, 40, 40);
    box->AddChild(below);
    box->AddChild(target);
    box->AddChild(overlapping);
    box->AddChild(apart);
    box->AddChild(hiddenOverlap);
    hiddenOverlap->SetVisible(false);
    hiddenOverlap->paints = 0;
    Canvas canvas(100, 100);
    // This first paint clears the states left over from building the tree; without it the checks
    // below could not tell what Invalidate marked.
    outer->Paint(*canvas.graphics); // everything clean
    ASSERT_EQ(overlapping->GetPaintState(), 0);
    target->Invalidate();
    // State 2 means the component itself must be painted, 1 that only something inside it must.
    // The child below target stays at 0 although it covers the same area, since only siblings
    // above are affected.
    EXPECT_EQ(target->GetPaintState(), 2);
    EXPECT_EQ(overlapping->GetPaintState(), 2);
    EXPECT_EQ(apart->GetPaintState(), 0);
    EXPECT_EQ(below->GetPaintState(), 0);
    EXPECT_EQ(box->GetPaintState(), 1);
    EXPECT_EQ(outer->GetPaintState(), 1);
    // The first paint was counted too, so the counters restart at 0 and the next one shows only
    // what the invalidation caused.
    below->paints = target->paints = overlapping->paints = 0;
    outer->Paint(*canvas.graphics);
    EXPECT_EQ(below->paints, 0);
    EXPECT_EQ(target->paints, 1);
    EXPECT_EQ(overlapping->paints, 1);
    // This probe lies above target and overlaps it, but hidden children are left out of painting.
    EXPECT_EQ(hiddenOverlap->paints, 0);
}

TEST(Container, ClipToBoundsChildrenPaintOnlyInsideThemselves) {
    SmartPtr<Container> box = MakeRef<Container>();
    box->SetSize(6, 3, false);
    // Paints 4 wide although it is 2 wide.
    class Wide : public Probe {
    public:
        Wide() : Probe(0x123456) {}
        // Calls Component::Paint rather than the Probe version, then fills 4 pixels from its own
        // origin, two past its right edge.
        void Paint(Graphics& graphics) override {
            Component::Paint(graphics);
            graphics.SetColor(0x123456);
            graphics.FillRect(0, 0, 4, 1);
        }
    };
    SmartPtr<Probe> clipped = MakeRef<Wide>();
    SmartPtr<Probe> free = MakeRef<Wide>();
    clipped->SetPosSize(0, 0, 2, 1, false);
    free->SetPosSize(0, 2, 2, 1, false);
    clipped->SetFlag(Component::ClipToBounds, true);
    box->AddChild(clipped);
    box->AddChild(free);
    Canvas canvas(6, 3);
    box->Paint(*canvas.graphics);
    // Row 0 is the clipped child, cut to its width of 2. Row 2 is the unclipped one with all 4
    // pixels, and the empty row between keeps them apart.
    EXPECT_EQ(canvas.Map(0x123456), Picture({"##....", "......", "####.."}));
}

// Mouse, focus and keys through the headless window's input.
using ContainerInput = HeadlessFixture;

TEST_F(ContainerInput, ReleaseOverAnotherChildReachesNeither) {
    SmartPtr<Probe> left = MakeProbe(0, 0, 50, 50);
    SmartPtr<Probe> right = MakeProbe(60, 0, 50, 50);
    window->AddChild(left);
    window->AddChild(right);
    window->InjectMouseMove(10, 10);
    window->InjectMouseDown(10, 10, 0);
    EXPECT_TRUE(left->Saw("Down 10,10 b0"));
    window->InjectMouseMove(70, 10); // a drag stays with the child that took the press
    EXPECT_TRUE(left->Saw("Drag 70,10"));
    EXPECT_FALSE(right->Saw("Enter"));
    // The press belongs to left but the release lies over right, so neither gets an Up.
    window->InjectMouseUp(70, 10, 0);
    EXPECT_FALSE(left->Saw("Up 70,10"));
    EXPECT_FALSE(right->Saw("Up 10,10"));
    // Looks for an Up with any coordinates: rfind with position 0 matches only at the start of the
    // line.
    for (const std::string& line : right->log) {
        EXPECT_NE(line.rfind("Up", 0), 0u) << line;
    }
    // The drag held back the change of mouse child; the release makes up for it with Exit for the
    // old child and Enter for the new one.
    EXPECT_TRUE(left->Saw("Exit"));
    EXPECT_TRUE(right->Saw("Enter"));
    // A release over the child that took the press is delivered in its coordinates.
    window->InjectMouseDown(75, 20, 0);
    window->InjectMouseUp(75, 20, 0);
    // Right starts at x = 60, so window x 75 arrives as 15.
    EXPECT_TRUE(right->Saw("Up 15,20"));
}

TEST_F(ContainerInput, WheelGoesToTheFocusChildOrTheMouseChild) {
    SmartPtr<Probe> focused = MakeProbe(0, 0, 50, 50);
    SmartPtr<Probe> under = MakeProbe(60, 0, 50, 50);
    window->AddChild(focused);
    window->AddChild(under);
    // Focus and mouse are on different children, so each wheel turn shows which of the two
    // decides. Without any setting it is the focus child.
    focused->RequestFocus();
    window->InjectMouseMove(70, 10);
    window->InjectWheel(70, 10, -120);
    EXPECT_TRUE(focused->Saw("Wheel -120"));
    Root()->SetWheelToFocus(false);
    window->InjectWheel(70, 10, 120);
    EXPECT_TRUE(under->Saw("Wheel 120"));
}

TEST_F(ContainerInput, TabWrapsBothWays) {
    Root()->SetTabNavigation(true);
    SmartPtr<Probe> probes[3];
    for (int i = 0; i < 3; ++i) {
        probes[i] = MakeProbe(i * 20, 0, 10, 10);
        window->AddChild(probes[i]);
    }
    // Added last, so Tab from probes[2] meets it first and must skip it before wrapping to
    // probes[0].
    SmartPtr<Probe> unfocusable = MakeProbe(100, 0, 10, 10);
    unfocusable->SetFlag(Component::Focusable, false);
    window->AddChild(unfocusable);
    // Focus flags are set only while the window has the focus, so it gets the focus before they
    // are checked.
    window->InjectFocus(true);
    ASSERT_TRUE(probes[2]->RequestFocus());
    EXPECT_TRUE(probes[2]->HasFocusFlag());
    window->InjectKeyDown(kTab);
    EXPECT_TRUE(probes[0]->HasFocusFlag());
    EXPECT_FALSE(probes[2]->HasFocusFlag());
    EXPECT_TRUE(probes[2]->Saw("LostFocus"));
    EXPECT_FALSE(probes[0]->Saw("KeyDown 9")); // Tab was consumed by the traversal
    window->InjectKeyUp(kTab);
    // Shift stays down for both Tabs, which go backwards: from 0 around to 2, then to 1. It is
    // released before the plain keys are tested.
    window->InjectKeyDown(HeadlessWindow::kShiftKey);
    window->InjectKeyDown(kTab);
    EXPECT_TRUE(probes[2]->HasFocusFlag());
    window->InjectKeyDown(kTab);
    EXPECT_TRUE(probes[1]->HasFocusFlag());
    window->InjectKeyUp(HeadlessWindow::kShiftKey);
    // Other keys go to the focus child.
    window->InjectKeyDown('A');
    window->InjectChar('a');
    EXPECT_TRUE(probes[1]->Saw("KeyDown 65"));
    EXPECT_TRUE(probes[1]->Saw("Char 97"));
    // Hiding the focus child takes the focus away from it.
    probes[1]->SetVisible(false);
    EXPECT_FALSE(probes[1]->HasFocusFlag());
    // The focus is not handed on to a sibling; the root is left without a focus child.
    EXPECT_EQ(Root()->GetFocusChild(), nullptr);
}

TEST_F(ContainerInput, FocusIsGrantedFromTheTopDown) {
    SmartPtr<Container> panel = MakeRef<Container>();
    panel->SetPosSize(0, 0, 100, 100, false);
    SmartPtr<Probe> leaf = MakeProbe(0, 0, 10, 10);
    panel->AddChild(leaf);
    window->AddChild(panel);
    window->InjectFocus(true);
    EXPECT_TRUE(leaf->RequestFocus());
    EXPECT_TRUE(leaf->HasFocusFlag());
    EXPECT_TRUE(panel->HasFocusFlag());
    // Each container records only its direct child: the root points to panel, and panel leads on
    // to leaf.
    EXPECT_EQ(Root()->GetFocusChild(), panel.get());
    // Losing the window focus clears the flags but keeps the recorded path, so the focus returns
    // to the same leaf without a new request.
    window->InjectFocus(false);
    EXPECT_FALSE(leaf->HasFocusFlag());
    window->InjectFocus(true);
    EXPECT_TRUE(leaf->HasFocusFlag());
}

TEST_F(ContainerInput, ComponentEventsReachTheNearestListener) {
    std::vector<int32_t>* seen = new std::vector<int32_t>();
    // The lambda captures nothing, so it reaches the vector through a static pointer.
    static std::vector<int32_t>* sSeen;
    sSeen = seen;
    SmartPtr<ComponentEventListener> listener = MakeRef<FunctionCompletion<ComponentEvent*>>(
        [](ComponentEvent* event) { sSeen->push_back(event->GetCode()); });
    SmartPtr<Container> panel = MakeRef<Container>();
    SmartPtr<Probe> leaf = MakeProbe(0, 0, 10, 10);
    panel->AddChild(leaf);
    window->AddChild(panel);
    Root()->SetEventListener(listener);
    // With false the event waits in the queue until the manager pumps; with true, as below, the
    // listener has run before FireEvent returns.
    leaf->FireEvent(15, false);
    EXPECT_TRUE(seen->empty()); // posted, not yet delivered
    manager->Pump();
    EXPECT_EQ(*seen, (std::vector<int32_t>{15}));
    leaf->FireEvent(21, true);
    EXPECT_EQ(seen->back(), 21);
    // A child window's unhandled events continue at its parent window's root.
    SmartPtr<HeadlessWindow> child = NewWindow(Rect(0, 0, 50, 50), window);
    SmartPtr<Probe> inChild = MakeProbe(0, 0, 10, 10);
    child->AddChild(inChild);
    inChild->FireEvent(30, true);
    EXPECT_EQ(seen->back(), 30);
    // The listener writes into the vector, so it is detached before the vector is deleted.
    Root()->SetEventListener(nullptr);
    delete seen;
}

} // namespace
} // namespace VYKAPI::test
