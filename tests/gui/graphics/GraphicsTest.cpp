/*
 * Draws onto small canvases and compares the result pixel by pixel, mostly as text pictures in
 * which # is the ink and a dot is anything else. Lines, rectangles, clipping, polygons, ellipses
 * and arcs come first, then images with a mask or a source area, and last the bitmap font.
 * Canvases start white unless a colour is given. Drawing on one canvas adds up, so a later picture
 * in a test can contain earlier shapes.
 */
#include <gtest/gtest.h>

#include <climits>

#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/images/RawImage1.h"
#include "VYKAPI/gui/images/RawImage32.h"
#include "VYKAPI/gui/raster/RasterBitmapFont.h"
#include "VYKAPI/gui/raster/RasterNativeMask.h"
#include "tests/gui/support/GuiTestSupport.h"

namespace VYKAPI::test {
namespace {

// An arbitrary colour that differs from the backgrounds used here, so a match means the pixel was
// drawn.
constexpr uint32_t kInk = 0x123456;

TEST(RasterGraphics, LinesIncludeBothEndPoints) {
    Canvas canvas(6, 5);
    canvas.graphics->SetColor(kInk);
    canvas.graphics->DrawLine(1, 1, 4, 1);         // horizontal
    canvas.graphics->DrawLine(0, 4, 3, 1);         // diagonal, drawn from the bottom up
    canvas.graphics->DrawLine(5, 2, 5, 2);         // a single point
    // The diagonal visits (0, 4), (1, 3), (2, 2) and (3, 1), and shares its last point with the
    // horizontal line. A line whose ends coincide still sets its one pixel.
    EXPECT_EQ(canvas.Map(kInk), Picture({"......", //
                                         ".####.", //
                                         "..#..#", //
                                         ".#....", //
                                         "#....."}));
}

TEST(RasterGraphics, RectanglesCoverExactlyTheirSize) {
    Canvas canvas(7, 6);
    canvas.graphics->SetColor(kInk);
    canvas.graphics->DrawRect(0, 0, 4, 3);
    canvas.graphics->FillRect(4, 3, 3, 2);
    canvas.graphics->FillRect(0, 5, 0, 1);          // empty: nothing
    // A size counts pixels, so the last column is x + width - 1: the outline from 0 with width 4
    // ends in column 3, and the fill from 4 with width 3 ends in column 6.
    EXPECT_EQ(canvas.Map(kInk), Picture({"####...", //
                                         "#..#...", //
                                         "####...", //
                                         "....###", //
                                         "....###", //
                                         "......."}));
}

TEST(RasterGraphics, DottedRectSetsEverySecondOutlinePixel) {
    Canvas canvas(5, 3);
    canvas.graphics->SetColor(kInk);
    canvas.graphics->DrawDottedRect(0, 0, 5, 3);
    // Columns get pixels at y = 0 and 2 only: the middle row stays empty.
    EXPECT_EQ(canvas.Map(kInk), Picture({"#.#.#", //
                                         ".....", //
                                         "#.#.#"}));
}

TEST(RasterGraphics, TranslationAppliesToTheNonVirtualForms) {
    Canvas canvas(4, 4);
    canvas.graphics->SetColor(kInk);
    canvas.graphics->Translate(2, 1);
    canvas.graphics->FillRect(0, 0, 1, 2);
    // Translations add up, so moving by the negated amounts returns the origin to (0, 0) and the
    // line lands on the bottom row where its coordinates say.
    canvas.graphics->Translate(-2, -1);
    canvas.graphics->DrawLine(0, 3, 1, 3);
    EXPECT_EQ(canvas.Map(kInk), Picture({"....", "..#.", "..#.", "##.."}));
}

TEST(RasterGraphics, ClipStackIntersectsAndPopsBack) {
    Canvas canvas(200, 200);
    Graphics& g = *canvas.graphics;
    g.PushClipRect(0, 0, 100, 100);
    g.PushClipRect(50, 50, 100, 100);
    Rect clip;
    ASSERT_TRUE(g.GetClip(clip));
    // The first clip covers 0 to 99 and the second 50 to 149, which leaves 50 to 99 in both
    // directions. A nested clip can shrink the area but not widen it, so the fill stops before x =
    // 100.
    EXPECT_EQ(clip, Rect(50, 50, 50, 50));
    g.SetColor(kInk);
    g.FillRect(0, 0, 200, 200);
    EXPECT_EQ(canvas.At(49, 60), 0xFFFFFFu);
    EXPECT_EQ(canvas.At(50, 50), kInk);
    EXPECT_EQ(canvas.At(99, 99), kInk);
    EXPECT_EQ(canvas.At(100, 99), 0xFFFFFFu);
    g.PopClipRect();
    ASSERT_TRUE(g.GetClip(clip));
    EXPECT_EQ(clip, Rect(0, 0, 100, 100));
    g.FillRect(0, 0, 200, 200);
    EXPECT_EQ(canvas.At(0, 0), kInk);
    EXPECT_EQ(canvas.At(100, 0), 0xFFFFFFu);
    g.PopClipRect();
    // Once the stack is empty there is no clip to report, and pixels that both clips kept out can
    // be written again.
    EXPECT_FALSE(g.GetClip(clip));
    g.WritePixel(150, 150, kInk);
    EXPECT_EQ(canvas.At(150, 150), kInk);
    // Drawing outside the surface is clipped, not a fault.
    g.DrawLine(-50, -50, 250, 250);
    g.WritePixel(-1, 5, kInk);
    // A write outside the surface is dropped, and a read there gives a marker value instead of a
    // colour.
    EXPECT_EQ(g.ReadPixel(-1, 5), RasterGraphics::kInvalidColor);
}

TEST(RasterGraphics, HugeCoordinatesAreClippedRatherThanWalked) {
    // Each of these would take billions of steps if walked pixel by pixel.
    Canvas canvas(10, 10);
    Graphics& g = *canvas.graphics;
    g.SetColor(kInk);
    // The ends are 4,000,000,000 apart, which an int32_t difference cannot hold, so clipping needs
    // wider arithmetic. The visible part must still be the exact diagonal, not one shifted by
    // rounding.
    g.DrawLine(-2000000000, -2000000000, 2000000000, 2000000000);
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(canvas.At(i, i), kInk) << i;
        // The column (i + 5) % 10 is never equal to i, so this looks at one pixel off the diagonal
        // in each row.
        EXPECT_NE(canvas.At((i + 5) % 10, i), kInk) << i;
    }
    Canvas rect(10, 10);
    rect.graphics->SetColor(kInk);
    rect.graphics->DrawRect(-1, -1, INT32_MAX, 5);
    // The rectangle spans rows -1 to 3. Its top and left sides lie just outside the canvas and its
    // right side far beyond it, so only the bottom side, at -1 + 5 - 1 = 3, can be seen.
    EXPECT_EQ(rect.Map(kInk),
              Picture({"..........", "..........", "..........", "##########", "..........",
                       "..........", "..........", "..........", "..........", ".........."}));
    rect.graphics->DrawDottedRect(0, 0, INT32_MAX, INT32_MAX);
    // Dots fall on even distances from the corner, and clipping must keep that rhythm: 8 and 6 are
    // set, 9 and 7 are not.
    EXPECT_EQ(rect.At(8, 0), kInk);
    EXPECT_NE(rect.At(9, 0), kInk);
    EXPECT_EQ(rect.At(0, 6), kInk);
    EXPECT_NE(rect.At(0, 7), kInk);
    Canvas fill(10, 10);
    fill.graphics->SetColor(kInk);
    fill.graphics->FillRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX); // ends at -1
    EXPECT_NE(fill.At(0, 0), kInk);
    // The box runs from -1,000,000,000 to 1,000,000,010, so its centre is near (5, 5) and the
    // whole canvas lies deep inside the ellipse. The calls after it have to cope with equally
    // extreme values and return without walking the full distance.
    fill.graphics->FillEllipse(-1000000000, -1000000000, 2000000010, 2000000010);
    fill.graphics->DrawEllipse(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    fill.graphics->DrawArc(-1000000000, -1000000000, 2000000010, 2000000010, 45, 300);
    Point far[] = {{INT32_MIN, 0}, {INT32_MAX, 0}, {0, INT32_MAX}};
    fill.graphics->FillPolygon(far, 3);
    EXPECT_EQ(fill.At(5, 5), kInk);
    EXPECT_EQ(fill.At(0, 0), kInk);
}

TEST(RasterGraphics, PolygonsOutlineAndFill) {
    Canvas canvas(7, 5);
    Point triangle[] = {{0, 4}, {3, 1}, {6, 4}};
    canvas.graphics->SetColor(kInk);
    canvas.graphics->DrawPolygon(triangle, 3);
    // The last point is joined back to the first, which draws the bottom row without the caller
    // repeating a point.
    EXPECT_EQ(canvas.Map(kInk), Picture({".......", //
                                         "...#...", //
                                         "..#.#..", //
                                         ".#...#.", //
                                         "#######"}));
    canvas.graphics->FillPolygon(triangle, 3);
    // The fill goes over the outline already on this canvas and adds the four pixels inside it:
    // (3, 2) and (2, 3) to (4, 3). The edges belong to the filled area.
    EXPECT_EQ(canvas.Map(kInk), Picture({".......", //
                                         "...#...", //
                                         "..###..", //
                                         ".#####.", //
                                         "#######"}));
}

TEST(RasterGraphics, EllipsesStayInsideTheirBox) {
    Canvas canvas(9, 7);
    canvas.graphics->SetColor(kInk);
    canvas.graphics->FillEllipse(1, 1, 7, 5);
    // The box covers columns 1 to 7 and rows 1 to 5, and the shape reaches all four sides without
    // crossing them. The outline below follows the same border as the fill.
    EXPECT_EQ(canvas.Map(kInk), Picture({".........", //
                                         "..#####..", //
                                         ".#######.", //
                                         ".#######.", //
                                         ".#######.", //
                                         "..#####..", //
                                         "........."}));
    Canvas outline(9, 7);
    outline.graphics->SetColor(kInk);
    outline.graphics->DrawEllipse(1, 1, 7, 5);
    EXPECT_EQ(outline.Map(kInk), Picture({".........", //
                                          "..#####..", //
                                          ".#.....#.", //
                                          ".#.....#.", //
                                          ".#.....#.", //
                                          "..#####..", //
                                          "........."}));
    // A larger one is round: its outline touches each side of the box at the middle only.
    Canvas big(21, 21);
    big.graphics->SetColor(kInk);
    big.graphics->DrawEllipse(0, 0, 21, 21);
    EXPECT_EQ(big.At(10, 0), kInk);
    EXPECT_EQ(big.At(0, 10), kInk);
    EXPECT_EQ(big.At(20, 10), kInk);
    EXPECT_EQ(big.At(10, 20), kInk);
    EXPECT_NE(big.At(0, 0), kInk);
    // The centre is (10, 10) and the radius 10. Point (2, 2) is about 11.3 away, so it lies
    // outside the circle even though it is inside the box.
    EXPECT_NE(big.At(2, 2), kInk);
    EXPECT_NE(big.At(10, 10), kInk);
}

TEST(RasterGraphics, ArcsRunCounterClockwiseFromThreeOclock) {
    Canvas canvas(9, 9);
    canvas.graphics->SetColor(kInk);
    // The upper right quarter: from 3 o'clock to 12 o'clock.
    canvas.graphics->DrawArc(0, 0, 9, 9, 0, 90);
    // The box's centre is (4, 4) and y grows downwards, so the upper right quarter has x of at
    // least 4 and y of at most 4. The loop rejects ink elsewhere, and the two checks after it make
    // sure that both ends of the arc were drawn.
    for (int32_t y = 0; y < 9; ++y) {
        for (int32_t x = 0; x < 9; ++x) {
            if (canvas.At(x, y) == kInk) {
                EXPECT_GE(x, 4) << x << "," << y;
                EXPECT_LE(y, 4) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(canvas.At(8, 4), kInk);
    EXPECT_EQ(canvas.At(4, 0), kInk);
    // A negative sweep runs clockwise: from 3 o'clock down to 6 o'clock.
    Canvas down(9, 9);
    down.graphics->SetColor(kInk);
    down.graphics->DrawArc(0, 0, 9, 9, 0, -90);
    EXPECT_EQ(down.At(4, 8), kInk);
    EXPECT_NE(down.At(4, 0), kInk);
}

TEST(RasterGraphics, MaskedImagesLeaveTheDestinationWhereTheMaskIsSet) {
    Canvas canvas(4, 1, 0x00FF00);
    SmartPtr<RawImage32> raw = RawImage32::Create(4, 1);
    raw->SetPixel32(0, 0, 0xFF0000FF);
    // Transparent but white underneath: the green background has to survive here, which shows that
    // alpha decides and not the colour.
    raw->SetPixel32(1, 0, 0x00FFFFFF); // transparent
    raw->SetPixel32(2, 0, 0xFFFF0000);
    raw->SetPixel32(3, 0, 0x00000000); // transparent
    raw->SetHasTransparency(true);
    canvas.graphics->DrawImage(raw, 0, 0);
    EXPECT_EQ(canvas.At(0, 0), 0x0000FFu);
    EXPECT_EQ(canvas.At(1, 0), 0x00FF00u);
    EXPECT_EQ(canvas.At(2, 0), 0xFF0000u);
    EXPECT_EQ(canvas.At(3, 0), 0x00FF00u);
}

TEST(RasterGraphics, ImagesAreClippedAndCopiedFromTheirSourceArea) {
    Canvas canvas(4, 4);
    SmartPtr<RasterNativeImage> image = RasterNativeImage::Create(3, 3);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            // Gives the nine source pixels the distinct values 1 to 9, so the value found on the
            // canvas tells which source pixel was copied.
            image->GetBitmap()->SetPixel(x, y, static_cast<uint32_t>(y * 3 + x + 1));
        }
    }
    canvas.graphics->PushClipRect(0, 0, 3, 4);
    // An area of 5 x 5 is requested from source pixel (1, 1), but the 3 x 3 image has just 2 x 2
    // left from there. Source (1, 1) holds 1 * 3 + 1 + 1 = 5 and (1, 2) holds 8, as checked below.
    image->Draw(canvas.graphics->GetTarget(), 1, 1, 1, 1, 5, 5);
    canvas.graphics->PopClipRect();
    EXPECT_EQ(canvas.At(1, 1), 5u);
    EXPECT_EQ(canvas.At(2, 1), 6u);
    EXPECT_EQ(canvas.At(3, 1), 0xFFFFFFu); // clipped
    EXPECT_EQ(canvas.At(1, 2), 8u);
    EXPECT_EQ(canvas.At(1, 3), 0xFFFFFFu); // beyond the source
}

TEST(RasterBitmapFont, DrawsRealGlyphsInTheCurrentColour) {
    Canvas canvas(14, 13);
    SmartPtr<Font> font = MakeRef<RasterBitmapFont>(FontDescriptor{"Tahoma", 0, 8});
    canvas.graphics->SetFont(font);
    canvas.graphics->SetColor(kInk);
    SmartPtr<GUIStringData> text = MakeRef<GUIStringData>("H\xE9");
    canvas.graphics->DrawString(text, 1, 0);
    // "H" from its glyph rows, then the accented e of Latin-1 next to it.
    for (int32_t row = 0; row < RasterBitmapFont::kCellHeight; ++row) {
        const uint8_t* h = RasterBitmapFont::GetGlyph('H');
        const uint8_t* e = RasterBitmapFont::GetGlyph(0xE9);
        for (int32_t col = 0; col < 6; ++col) {
            // The leftmost pixel of a glyph row is its highest bit. Shifting left by the column
            // brings that column's bit to 0x80, and the mask ignores the bits pushed beyond the
            // byte. The second letter starts 6 pixels after the first, at x = 7.
            EXPECT_EQ(canvas.At(1 + col, row) == kInk, ((h[row] << col) & 0x80) != 0);
            EXPECT_EQ(canvas.At(7 + col, row) == kInk, ((e[row] << col) & 0x80) != 0);
        }
    }
    // Comparing addresses shows that the two letters have glyphs of their own rather than one
    // shared shape.
    EXPECT_NE(RasterBitmapFont::GetGlyph('H'), RasterBitmapFont::GetGlyph('I'));
    EXPECT_EQ(font->GetStringWidth(text, 0, 2), 12);
    EXPECT_EQ(font->GetStringWidth(text, 0, 0), 0);
    EXPECT_EQ(font->GetHeight(), 13);
}

TEST(RasterBitmapFont, UnderlineSitsOnTheLastRowForASmallDescent) {
    Canvas canvas(12, 13);
    SmartPtr<Font> font =
        MakeRef<RasterBitmapFont>(FontDescriptor{"Tahoma", FontDescriptor::Underline, 8});
    canvas.graphics->SetFont(font);
    canvas.graphics->SetColor(kInk);
    // Spaces leave no ink themselves, so whatever appears comes from the underline.
    SmartPtr<GUIStringData> text = MakeRef<GUIStringData>("  ");
    canvas.graphics->DrawString(text, 0, 0);
    // Descent 2: offset 0, so the line is at y + height - 1, from x to x + width.
    for (int32_t x = 0; x <= 11; ++x) {
        EXPECT_EQ(canvas.At(x, 12), kInk) << x;
    }
    EXPECT_NE(canvas.At(0, 11), kInk);
}

} // namespace
} // namespace VYKAPI::test
