/*
 * Checks how labels wrap, measure and align their text, how image components tile and size
 * themselves, and how Background paints. Expected text sizes are worked out from a font cell of 6
 * x 13 pixels. Components are mostly placed in the window and read back through Pixel, while the
 * background test paints straight onto the window's Graphics. After a change to a placed label,
 * Invalidate and Pump run before its pixels are read.
 */
#include "VYKAPI/gui/controls/Label.h"
#include "VYKAPI/gui/controls/ImageComponent.h"
#include "VYKAPI/gui/graphics/Graphics.h"
#include "VYKAPI/gui/images/RawImage32.h"
#include "tests/gui/support/ControlsFixture.h"

namespace VYKAPI::test {
namespace {

constexpr int32_t kCharWidth = 6;
constexpr int32_t kLineHeight = 13;

using LabelTest = ControlsFixture;

TEST_F(LabelTest, LabelNarrowerThanItsInsetsWrapsToFivePixels) {
    SmartPtr<Label> label = MakeRef<Label>();
    label->leftInset = 8;
    label->rightInset = 8;
    label->SetWrap(true);
    label->SetText(Text("ab"), false);
    Place(label.get(), 0, 0, 10, 40);
    // 10 - 8 - 8 leaves -6 pixels, and such a negative width becomes 5.
    EXPECT_EQ(label->GetTextLayout()->GetWrapWidth(), 5);
    // Exactly zero room stays zero.
    label->SetSize(16, 40, true);
    EXPECT_EQ(label->GetTextLayout()->GetWrapWidth(), 0);
}

TEST_F(LabelTest, FitHeightFollowsTheWrappedText) {
    SmartPtr<Label> label = MakeRef<Label>();
    label->topInset = 2;
    label->bottomInset = 3;
    label->SetWrap(true);
    label->SetFitHeight(true);
    // "aaa bbb" is 42 pixels; 30 fits "aaa" and breaks at the space.
    Place(label.get(), 0, 0, 30, 5);
    label->SetText(Text("aaa bbb"), true);
    EXPECT_EQ(label->GetHeight(), 2 * kLineHeight + 5);
    // The height passed in is the old 31. At 60 pixels wide the text's 42 fit on one line, so the
    // label must shrink to 13 + 2 + 3 = 18.
    label->SetSize(60, label->GetHeight(), true);
    EXPECT_EQ(label->GetHeight(), kLineHeight + 5);
    label->SetWrap(false);
    // Without wrapping, the line break does not add a second line to the fitted height.
    label->SetText(Text("x\ny"), true);
    EXPECT_EQ(label->GetHeight(), kLineHeight + 5);
}

TEST_F(LabelTest, SizeToTextTurnsWrappingOffAndAddsTheExtras) {
    SmartPtr<Label> label = MakeRef<Label>();
    label->SetWrap(true);
    label->SetText(Text("aaa bbb"), false);
    Place(label.get(), 0, 0, 20, 20);
    // Wrapping has to go: at 20 pixels the text would break after "aaa", but unwrapped it gives 42
    // + 4 = 46 by 13 + 2 = 15.
    label->SizeToText(4, 2);
    EXPECT_FALSE(label->GetTextLayout()->IsWrapping());
    EXPECT_EQ(label->GetWidth(), 7 * kCharWidth + 4);
    EXPECT_EQ(label->GetHeight(), kLineHeight + 2);
}

TEST_F(LabelTest, AlignmentPlacesTheTextInsideTheInsetsOverTheBackground) {
    SmartPtr<Label> label = MakeRef<Label>();
    // The first colour fills the area and the second draws a border one pixel wide, as the probes
    // at (10, 10) and (11, 11) show.
    label->background = Background(0x00FF00, 0x0000FF);
    label->textColour = 0xFF0000;
    label->leftInset = 3;
    label->rightInset = 5;
    label->SetText(Text("||"), false);
    Place(label.get(), 10, 10, 50, 20);
    EXPECT_EQ(Pixel(10, 10), 0x0000FFu);
    EXPECT_EQ(Pixel(59, 29), 0x0000FFu);
    EXPECT_EQ(Pixel(11, 11), 0x00FF00u);
    struct Case {
        int32_t hAlign;
        int32_t textX; // left edge of the text in the label
    };
    // The insets leave 50 - 3 - 5 = 42 pixels for 12 pixels of text, so it starts at 3, at 3 + 15
    // = 18 or at 45 - 12 = 33.
    const Case cases[] = {{Label::Start, 3}, {Label::Centre, 3 + (42 - 12) / 2}, {Label::End, 33}};
    for (const Case& alignment : cases) {
        label->SetHAlign(alignment.hAlign);
        label->SetVAlign(Label::Centre);
        label->Invalidate();
        manager->Pump();
        int32_t first = -1;
        int32_t last = -1;
        // Columns form the outer loop, so the last hit is also the rightmost one; scanning row by
        // row would break that.
        for (int32_t x = 0; x < 50; ++x) {
            for (int32_t y = 0; y < 20; ++y) {
                if (Pixel(10 + x, 10 + y) == 0xFF0000u) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            }
        }
        SCOPED_TRACE(alignment.hAlign);
        // The two glyphs lie within the 12 pixels of their cells.
        EXPECT_GE(first, alignment.textX);
        EXPECT_LT(last, alignment.textX + 2 * kCharWidth);
        // One glyph cannot spread over more than the 6 columns of its cell, so this distance shows
        // that both bars were drawn.
        EXPECT_GE(last, first + kCharWidth);
    }
}

TEST_F(LabelTest, TiledImageCoversTheComponentAndPlainImageSizesIt) {
    SmartPtr<RawImage32> tile = RawImage32::Create(2, 2);
    ASSERT_TRUE(tile);
    tile->SetPixel32(0, 0, 0xFF0000);
    tile->SetPixel32(1, 0, 0x00FF00);
    tile->SetPixel32(0, 1, 0x0000FF);
    tile->SetPixel32(1, 1, 0xFFFF00);
    // The plain component takes its size from the image, while the tiled one is given 5 x 3 by
    // Place, so its last column and row hold cut tiles.
    SmartPtr<ImageComponent> plain = MakeRef<ImageComponent>(tile, false);
    EXPECT_EQ(plain->GetWidth(), 2);
    EXPECT_EQ(plain->GetHeight(), 2);

    SmartPtr<ImageComponent> tiled = MakeRef<ImageComponent>(tile, true);
    Place(tiled.get(), 20, 20, 5, 3);
    const uint32_t expected[3][5] = {
        {0xFF0000, 0x00FF00, 0xFF0000, 0x00FF00, 0xFF0000},
        {0x0000FF, 0xFFFF00, 0x0000FF, 0xFFFF00, 0x0000FF},
        {0xFF0000, 0x00FF00, 0xFF0000, 0x00FF00, 0xFF0000},
    };
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(Pixel(20 + x, 20 + y), expected[y][x]) << x << "," << y;
        }
    }
    // Clipped to the component: the column right of it and the row below stay untouched.
    const uint32_t untouched = Pixel(100, 100);
    EXPECT_EQ(Pixel(25, 20), untouched);
    EXPECT_EQ(Pixel(20, 23), untouched);
}

TEST_F(LabelTest, BackgroundTilesItsImageFromTheScrollOffset) {
    SmartPtr<RawImage32> tile = RawImage32::Create(2, 1);
    ASSERT_TRUE(tile);
    tile->SetPixel32(0, 0, 0xFF0000);
    tile->SetPixel32(1, 0, 0x00FF00);
    Graphics* graphics = window->GetGraphics();
    ASSERT_NE(graphics, nullptr);
    struct Case {
        bool aligned;
        int32_t scrollX;
        uint32_t first; // colour at the area's left edge
    };
    // The tile is two pixels wide, so an aligned background starts at column scrollX modulo 2. For
    // -3 that has to be 1, though C++ gives -3 % 2 as -1. Without alignment the offset is ignored.
    const Case cases[] = {{true, 0, 0xFF0000},
                          {true, 3, 0x00FF00},
                          {true, -3, 0x00FF00},
                          {true, 4, 0xFF0000},
                          {false, 3, 0xFF0000}};
    for (const Case& c : cases) {
        Background background(0x0000FF, Background::kNone);
        background.image = tile;
        background.scrollAligned = c.aligned;
        background.Paint(*graphics, 10, 10, 5, 2, c.scrollX, 0);
        SCOPED_TRACE(c.scrollX);
        EXPECT_EQ(graphics->ReadPixel(10, 10) & 0xFFFFFF, c.first);
        EXPECT_EQ(graphics->ReadPixel(11, 11) & 0xFFFFFF,
                  c.first == 0xFF0000 ? 0x00FF00u : 0xFF0000u);
        EXPECT_EQ(graphics->ReadPixel(14, 10) & 0xFFFFFF, c.first);
        // Nothing is drawn outside the area.
        EXPECT_NE(graphics->ReadPixel(15, 10) & 0xFFFFFF,
                  c.first == 0xFF0000 ? 0x00FF00u : 0xFF0000u);
    }
    // A background component is sized to the area and painted there.
    Background withComponent(Background::kNone, 0x123456);
    SmartPtr<Label> inner = MakeRef<Label>();
    inner->background = Background(0x654321, Background::kNone);
    withComponent.component = inner;
    withComponent.Paint(*graphics, 40, 40, 30, 20, 0, 0);
    EXPECT_EQ(inner->GetWidth(), 30);
    EXPECT_EQ(inner->GetHeight(), 20);
    // Both corners show the inner label's fill rather than the outer border colour 0x123456, so
    // the component covers the area up to its last pixel.
    EXPECT_EQ(graphics->ReadPixel(40, 40) & 0xFFFFFF, 0x654321u);
    EXPECT_EQ(graphics->ReadPixel(69, 59) & 0xFFFFFF, 0x654321u);
}

} // namespace
} // namespace VYKAPI::test
