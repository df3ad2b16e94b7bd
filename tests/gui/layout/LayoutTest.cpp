/*
 * Checks how layouts place components, using a 200 x 100 container with a reference probe at (20,
 * 30) of size 50 x 40 and a target probe at (1, 2) of size 10 x 5. The expected rectangles are
 * worked out by hand from these numbers, so they depend on the set-up. Instructions are first run
 * directly, then through the container, which applies an added instruction at once and runs it
 * again on a resize. The later tests cover a nested container and layouts that act on a group of
 * components.
 */
#include <gtest/gtest.h>

#include "VYKAPI/gui/layout/CenterLayout.h"
#include "VYKAPI/gui/components/ChildLayoutInstruction.h"
#include "VYKAPI/gui/layout/SameSizeLayout.h"
#include "tests/gui/support/GuiTestSupport.h"

namespace VYKAPI::test {
namespace {

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        box = new Container();
        box->SetSize(200, 100, false);
        reference = MakeProbe(20, 30, 50, 40);
        target = MakeProbe(1, 2, 10, 5);
        box->AddChild(reference);
        box->AddChild(target);
    }
    SmartPtr<Container> box;
    SmartPtr<Probe> reference;
    SmartPtr<Probe> target;
};

TEST_F(LayoutTest, RulesApplyInBitOrder) {
    struct Case {
        // Bits pick rules that run from the lowest to the highest. In 0x1201, 0x1 copies the width
        // (50 + 3 = 53), 0x200 puts the target below (30 + 40 + 7 = 77) and 0x1000 aligns the left
        // edges at 20.
        uint32_t flags;
        bool referenceIsContainer;
        // The offsets are added to what the rules give. With 0x1000, 0x10000 and 0x80000, x is 20
        // + 2 = 22, the width runs to the reference's right edge less 2 (70 - 22 - 2 = 46) and the
        // height to its bottom edge (70 - 2 = 68).
        int32_t dx, dy, dw, dh;
        Rect expected;
    } cases[] = {
        {0x0, false, 0, 0, 0, 0, Rect(1, 2, 10, 5)},
        {0x3, true, 0, 0, 0, 0, Rect(1, 2, 200, 100)}, // fill the container's space
        {0x3, true, 0, 0, -4, -6, Rect(1, 2, 196, 94)},
        {0x1201, false, 0, 7, 3, 0, Rect(20, 77, 53, 5)},         // below, left-aligned, same width
        {0x8802, false, -5, 0, 0, 0, Rect(5, 30, 10, 40)},        // left of it, bottom-aligned
        {0x100 | 0x2000, false, 0, 0, 0, 0, Rect(60, 25, 10, 5)}, // above, right edges aligned
        {0x400 | 0x4000, false, 4, 1, 0, 0, Rect(74, 31, 10, 5)}, // right of it, tops aligned
        {0x1000 | 0x10000 | 0x80000, false, 2, 0, -2, 0, Rect(22, 2, 46, 68)}, // stretches
        {0x20000 | 0x40000, false, 0, 0, 0, 0, Rect(1, 2, 19, 28)},
        {0x1000 | 0x400, false, 0, 0, 0, 0, Rect(20, 2, 10, 5)}, // the later bit wins
    };
    for (const Case& c : cases) {
        // Rules leave alone what they do not set, so each case must start from the same rectangle.
        target->SetPosSize(1, 2, 10, 5, false);
        ChildLayoutInstruction instruction(c.flags, target,
                                           c.referenceIsContainer ? static_cast<Component*>(box)
                                                                  : reference.get(),
                                           c.dx, c.dy, c.dw, c.dh);
        instruction.AddRef(); // on the stack: keep the count away from zero
        instruction.Execute(box);
        EXPECT_EQ(target->GetRect(), c.expected) << std::hex << c.flags;
    }
}

TEST_F(LayoutTest, FlagsZeroStillCallsSetPosSizeAndNegativeWidthsBecomeZero) {
    box->AddLayoutInstruction(target, 0, reference);
    EXPECT_EQ(target->GetRect(), Rect(1, 2, 10, 5));
    target->SetPos(100, 2, false);
    box->AddLayoutInstruction(target, 0x10000, reference); // right of the reference's right edge
    // The stretch gives 20 + 50 - 100 = -30, which is cut to 0.
    EXPECT_EQ(target->GetWidth(), 0);
}

TEST_F(LayoutTest, ResizingRerunsInstructionsInInsertionOrder) {
    SmartPtr<Probe> sibling = MakeProbe(0, 0, 10, 10);
    box->AddChild(sibling);
    // The target follows the sibling; the sibling is placed by a later instruction, so the
    // target sees the sibling's previous position.
    box->AddLayoutInstruction(target, 0x200 | 0x1000, sibling);
    // Right and bottom edges meet the box's: 200 - 10 = 190 and 100 - 10 = 90. Adding this does
    // not run the target's earlier instruction again, so the target stays at (0, 10).
    box->AddLayoutInstruction(sibling, 0x2000 | 0x8000, box);
    EXPECT_EQ(sibling->GetRect(), Rect(190, 90, 10, 10));
    EXPECT_EQ(target->GetRect(), Rect(0, 10, 10, 5));
    box->SetSize(300, 200, false);
    // The target's instruction runs first and still finds the sibling at (190, 90), so the target
    // lands at y 90 + 10 = 100. Only then does the sibling move to 300 - 10 and 200 - 10.
    EXPECT_EQ(target->GetRect(), Rect(190, 100, 10, 5));
    EXPECT_EQ(sibling->GetRect(), Rect(290, 190, 10, 10));
    // Removing the reference drops its instruction: later resizes leave the target alone.
    box->RemoveChild(sibling);
    box->SetSize(400, 300, false);
    EXPECT_EQ(target->GetRect(), Rect(190, 100, 10, 5));
    // Both instructions named the sibling, one as reference and one as target, so none is left.
    EXPECT_EQ(box->GetLayoutManager().GetCount(), 0u);
}

TEST_F(LayoutTest, ContainersLayOutTheirOwnChildrenWhenResizedByALayout) {
    SmartPtr<Container> panel = MakeRef<Container>();
    SmartPtr<Probe> fill = MakeProbe(0, 0, 1, 1);
    panel->AddChild(fill);
    panel->AddLayoutInstruction(fill, 0x3, panel);
    box->AddChild(panel);
    box->AddLayoutInstruction(panel, 0x3, box, 0, 0, -10, -20);
    // The panel becomes 190 x 80, and that resize runs the panel's own instruction for its child.
    EXPECT_EQ(fill->GetRect(), Rect(0, 0, 190, 80));
}

TEST_F(LayoutTest, CenterLayoutCentresTheGroupAsAWhole) {
    SmartPtr<Container> space = MakeRef<Container>();
    space->SetSize(100, 60, false);
    SmartPtr<Probe> one = MakeProbe(0, 0, 51, 10);
    space->AddChild(one);
    // Horizontal only and without a reference, so the centring uses the container's own space.
    SmartPtr<CenterLayout> centre = MakeRef<CenterLayout>(true, false);
    centre->Add(one);
    space->InstallLayout(centre);
    EXPECT_EQ(one->GetX(), 24); // (100 - 51) / 2, truncated
    EXPECT_EQ(one->GetY(), 0);

    SmartPtr<Probe> a = MakeProbe(0, 0, 10, 10);
    SmartPtr<Probe> b = MakeProbe(30, 20, 10, 10);
    box->AddChild(a);
    box->AddChild(b);
    SmartPtr<CenterLayout> inReference = MakeRef<CenterLayout>(true, true, reference);
    inReference->Add(a)->Add(b);
    box->InstallLayout(inReference);
    // The group (40 x 30) is centred in the reference at (20, 30) of size 50 x 40.
    EXPECT_EQ(a->GetRect(), Rect(25, 35, 10, 10));
    // Both probes move by the same (25, 35): 20 + (50 - 40) / 2 and 30 + (40 - 30) / 2. Their
    // distance from each other is kept.
    EXPECT_EQ(b->GetRect(), Rect(55, 55, 10, 10));
}

TEST_F(LayoutTest, SameSizeLayoutUsesTheLargestSize) {
    SmartPtr<Probe> a = MakeProbe(0, 0, 60, 10);
    SmartPtr<Probe> b = MakeProbe(0, 0, 75, 12);
    SmartPtr<Probe> c = MakeProbe(0, 0, 70, 14);
    SmartPtr<SameSizeLayout> widths = MakeRef<SameSizeLayout>(true, false);
    widths->Add(a)->Add(b)->Add(c);
    // The widest member, b at 75, sets the width; heights stay because the second flag is false.
    box->InstallLayout(widths);
    EXPECT_EQ(a->GetWidth(), 75);
    EXPECT_EQ(c->GetWidth(), 75);
    EXPECT_EQ(a->GetHeight(), 10);
    EXPECT_EQ(c->GetHeight(), 14);
    SmartPtr<SameSizeLayout> both = MakeRef<SameSizeLayout>(true, true);
    both->Add(a)->Add(c);
    // Run directly, without being installed in the box. Of the heights 10 and 14 the larger is
    // taken.
    both->Execute(box);
    EXPECT_EQ(a->GetRect().height, 14);
}

} // namespace
} // namespace VYKAPI::test
