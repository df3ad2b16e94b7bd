/*
 * Checks the string type, the text layout and the colour table by feeding them small inputs and
 * comparing exact results. The layout tests share a fixture whose fixed-width font makes each
 * expected width a character count times 6. It sets font, wrapping and width before the text; the
 * tests then read the line breaks, or draw on a canvas and look for black pixels.
 */
#include <gtest/gtest.h>

#include "VYKAPI/gui/graphics/ColorScheme.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/graphics/WrappedText.h"
#include "VYKAPI/gui/raster/RasterBitmapFont.h"
#include "tests/gui/support/GuiTestSupport.h"

namespace VYKAPI::test {
namespace {

SmartPtr<GUIStringData> Text(const char* narrow) {
    return new GUIStringData(narrow);
}

TEST(GUIStringData, NarrowingKeepsLatin1AndMarksTheRest) {
    // The closing 0 ends the text and is not counted in the length of 3. 0x20AC lies above 0xFF,
    // so it narrows to '?', while 0xE9 still fits one byte.
    const uint16_t units[] = {'a', 0x20AC, 0xE9, 0};
    SmartPtr<GUIStringData> text = MakeRef<GUIStringData>(units);
    EXPECT_EQ(text->GetLength(), 3);
    EXPECT_EQ(text->ToNarrow(), std::string("a?\xE9"));
    SmartPtr<GUIStringData> narrow = Text("\xE9t\xE9");
    EXPECT_EQ((*narrow)[0], 0xE9); // bytes are code units, never sign-extended
    EXPECT_EQ(narrow->GetChars()[narrow->GetLength()], 0);
}

TEST(GUIStringData, CompareOrdersByUnitsThenLength) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "abcd", -1}, {"abd", "abc", 1}, {"abc", "abc", 0}, {"", "a", -1}, {"b", "abc", 1}};
    for (const Case& c : cases) {
        int32_t result = Text(c.a)->Compare(Text(c.b));
        // Only the sign matters in this table, so the result is folded to -1, 0 or 1. For "b"
        // against "abc" the first unit decides, and the shorter string is the greater.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
    EXPECT_EQ(Text("abd")->Compare(Text("abc")), 1); // the difference of the first pair
}

TEST(GUIStringData, FillBuildsAMaskAndRangesAreClamped) {
    SmartPtr<GUIStringData> mask = MakeRef<GUIStringData>();
    mask->Fill('*', 0, 3);
    EXPECT_EQ(mask->ToNarrow(), "***");
    // Start and count also set where the string ends: the new length is 1 + 1 = 2, so the third
    // '*' is cut off.
    mask->Fill('#', 1, 1);
    EXPECT_EQ(mask->ToNarrow(), "*#");
    SmartPtr<GUIStringData> source = Text("hello");
    EXPECT_EQ(GUIStringData(source, 1, 3).ToNarrow(), "ell");
    // The arguments are a start and a count. From 3 only two of the 100 units exist; a start of 9
    // lies past the end, and the result is empty.
    EXPECT_EQ(GUIStringData(source, 3, 100).ToNarrow(), "lo");
    EXPECT_EQ(GUIStringData(source, 9, 2).ToNarrow(), "");
    EXPECT_EQ(GUIStringData::Empty()->GetLength(), 0);
    std::string huge(70000, 'x');
    EXPECT_EQ(GUIStringData(huge).GetLength(), GUIStringData::kMaxLength);
}

// The built-in font advances 6 pixels per character and is 13 pixels high.
class WrappedTextTest : public ::testing::Test {
protected:
    SmartPtr<WrappedText> Layout(const char* text, int32_t width, bool wrap = true) {
        SmartPtr<WrappedText> layout = MakeRef<WrappedText>();
        layout->SetFont(font);
        layout->SetWrap(wrap);
        layout->SetWidth(width);
        layout->SetText(Text(text));
        return layout;
    }
    SmartPtr<Font> font = MakeRef<RasterBitmapFont>(FontDescriptor{"Tahoma", 0, 8});
};

TEST_F(WrappedTextTest, BreaksFollowSpacesWordsAndLineEnds) {
    // The last line has no entry in breaks, so n breaks mean n + 1 lines. "x\r\ny" shows CR LF
    // taken as one break (end 1, next start 3), and "x\n\ny" an empty line of width 0. A limit of
    // 20 holds 20 / 6 = 3 characters, hence 18.
    struct Case {
        const char* text;
        int32_t width;
        std::vector<std::array<int32_t, 3>> breaks; // end, next start, width
        int32_t laidOutWidth;
    } cases[] = {
        // "aaa b" fits: the break goes after "aaa" and the space is dropped.
        {"aaa bbb", 30, {{3, 4, 18}}, 18},
        // A word longer than the line breaks at the last character that fits.
        {"abcdefgh", 20, {{3, 3, 18}, {6, 6, 18}}, 18},
        {"x\r\ny", 100, {{1, 3, 6}}, 6},
        {"x\n\ny", 100, {{1, 2, 6}, {2, 3, 0}}, 6},
        {"no break here", 1000, {}, 78},
        // Not even one character fits: each takes a line of its own.
        {"abc", 5, {{1, 1, 6}, {2, 2, 6}}, 6},
    };
    for (const Case& c : cases) {
        SmartPtr<WrappedText> layout = Layout(c.text, c.width);
        const auto& breaks = layout->GetLineBreaks();
        // Stops here on a mismatch, because the loop below indexes the expected list by the actual
        // count.
        ASSERT_EQ(breaks.size(), c.breaks.size()) << c.text;
        for (size_t i = 0; i < breaks.size(); ++i) {
            EXPECT_EQ(breaks[i].end, c.breaks[i][0]) << c.text << " line " << i;
            EXPECT_EQ(breaks[i].nextStart, c.breaks[i][1]) << c.text << " line " << i;
            EXPECT_EQ(breaks[i].width, c.breaks[i][2]) << c.text << " line " << i;
        }
        EXPECT_EQ(layout->GetWidth(), c.laidOutWidth) << c.text;
        EXPECT_EQ(layout->GetHeight(), 13 * static_cast<int32_t>(c.breaks.size() + 1)) << c.text;
    }
}

TEST_F(WrappedTextTest, WithoutWrappingTheTextIsOneLine) {
    SmartPtr<WrappedText> layout = Layout("one\ntwo", 100, false);
    EXPECT_TRUE(layout->GetLineBreaks().empty());
    // Seven characters times 6: with wrapping off, the line feed breaks nothing and takes an
    // advance like the others.
    EXPECT_EQ(layout->GetWidth(), 42);
    EXPECT_EQ(layout->GetHeight(), 13);

    SmartPtr<WrappedText> three = Layout("aa bb cc", 15);
    EXPECT_EQ(three->GetLineCount(), 3);
    // Changing the flag lays out the existing text again without a new SetText: 8 characters times
    // 6 give 48, although the limit is still 15.
    three->SetWrap(false);
    EXPECT_EQ(three->GetLineCount(), 1);
    EXPECT_EQ(three->GetWidth(), 48);
    EXPECT_EQ(three->GetHeight(), 13);
    // Drawn as that one line too.
    Canvas canvas(60, 30);
    three->Draw(*canvas.graphics, 0, 0);
    bool inkBelow = false;
    for (int32_t y = 13; y < 30; ++y) {
        for (int32_t x = 0; x < 60; ++x) {
            inkBelow |= canvas.At(x, y) == 0;
        }
    }
    EXPECT_FALSE(inkBelow);
    // Column 43 is 7 * 6 + 1, the second column of the last 'c'. A glyph row holds its leftmost
    // pixel in the top bit, so that column is bit 0x40.
    EXPECT_EQ(canvas.At(43, 5) == 0, (RasterBitmapFont::GetGlyph('c')[5] & 0x40) != 0);
}

TEST_F(WrappedTextTest, NothingHappensWithoutAFontOrAWidth) {
    SmartPtr<WrappedText> layout = MakeRef<WrappedText>();
    layout->SetText(Text("abc def"));
    layout->SetWidth(10);
    // Text and width alone give no layout: without a font nothing can be measured, so both sizes
    // stay 0.
    EXPECT_EQ(layout->GetWidth(), 0);
    EXPECT_EQ(layout->GetHeight(), 0);
    SmartPtr<WrappedText> noWidth = MakeRef<WrappedText>();
    noWidth->SetFont(font);
    noWidth->SetText(Text("abc def"));
    EXPECT_EQ(noWidth->GetHeight(), 0);
    noWidth->SetWidth(-4);
    EXPECT_EQ(noWidth->GetWrapWidth(), 0);
}

TEST_F(WrappedTextTest, DrawsEachLineAndCentresThem) {
    // "aaa bbbbb" at width 30: "aaa" (18) over "bbbbb" (30).
    SmartPtr<WrappedText> layout = Layout("aaa bbbbb", 30);
    ASSERT_EQ(layout->GetLineCount(), 2);
    EXPECT_EQ(layout->GetWidth(), 30);
    // Scans column by column over the 13 rows of one line, so the first hit is the leftmost black
    // pixel; -1 means the line has none.
    auto firstInkColumn = [](const Canvas& canvas, int32_t top) {
        for (int32_t x = 0; x < canvas.image->GetWidth(); ++x) {
            for (int32_t y = top; y < top + 13; ++y) {
                if (canvas.At(x, y) == 0) {
                    return x;
                }
            }
        }
        return -1;
    };
    Canvas left(40, 26);
    layout->Draw(*left.graphics, 0, 0);
    Canvas centred(40, 26);
    layout->SetCentered(true);
    layout->Draw(*centred.graphics, 0, 0);
    // Centring moves the short first line by (30 - 18) / 2 and leaves the full one alone.
    EXPECT_EQ(firstInkColumn(centred, 0), firstInkColumn(left, 0) + 6);
    EXPECT_EQ(firstInkColumn(centred, 13), firstInkColumn(left, 13));
}

TEST(ColorScheme, HasTheFifteenDefaultRoles) {
    SmartPtr<ColorScheme> scheme = MakeRef<ColorScheme>();
    EXPECT_EQ(scheme->GetColor(ColorScheme::Face), 0xD0D0D0u);
    EXPECT_EQ(scheme->GetColor(ColorScheme::Selection), 0x08246Bu);
    EXPECT_EQ(scheme->GetColor(ColorScheme::TooltipBack), 0xFFFFDDu);
    EXPECT_EQ(scheme->GetColor(ColorScheme::WindowFrame), 0x000000u);
    // Index 15 is one past the last role and reads as 0.
    EXPECT_EQ(scheme->GetColor(15), 0u);
    scheme->SetColor(ColorScheme::Face, 0x123456);
    EXPECT_EQ(scheme->GetColor(ColorScheme::Face), 0x123456u);
}

} // namespace
} // namespace VYKAPI::test
