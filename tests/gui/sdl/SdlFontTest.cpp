/*
 * Checks the fonts that SdlFont creates in three ways: by known Tahoma sizes, by the fallback for
 * an unknown face and by the pixels they draw. Create returns a plain Font, so the tests cast it
 * to learn whether a scalable or a built-in font came back. For the pixels, Draw puts text on a
 * white image, and the last test scans it to compare the ink with the measured width.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/graphics/Graphics.h"
#include "VYKAPI/gui/raster/RasterBitmapFont.h"
#include "VYKAPI/gui/raster/RasterNativeImage.h"
#include "VYKAPI/gui/sdl/SdlFont.h"
#include "tests/gui/sdl/SdlFixture.h"

namespace VYKAPI::sdltest {
namespace {

using SdlFonts = SdlFixture;

constexpr uint32_t kWhite = 0xFFFFFF;

// Draws the text in black on white at (x, 2) and returns the image.
SmartPtr<RasterNativeImage> Draw(Font* font, const char16_t* text, int32_t x) {
    SmartPtr<RasterNativeImage> image = RasterNativeImage::Create(300, 40);
    Graphics* graphics = image->GetGraphics();
    // White goes on first, so that whatever is not white afterwards is ink.
    graphics->SetColor(kWhite);
    graphics->FillRect(0, 0, 300, 40);
    graphics->SetColor(0x000000);
    graphics->SetFont(font);
    SmartPtr<GUIStringData> string = new GUIStringData(std::u16string(text));
    graphics->DrawString(string, x, 2);
    return image;
}

TEST_F(SdlFonts, TahomaIsFoundInWinesFolderAtNinetySixDpi) {
    // A point is 1/72 inch, so at 96 dpi 8 points are 10.67 pixels, rounded to 11; 9 give exactly
    // 12 and 10 give 13.33, rounded to 13.
    EXPECT_EQ(SdlFont::PixelHeight(8), 11);
    EXPECT_EQ(SdlFont::PixelHeight(9), 12);
    EXPECT_EQ(SdlFont::PixelHeight(10), 13);
    SmartPtr<Font> font = SdlFont::Create({"Tahoma", 0, 8}, SdlFont::Rendering::HintedUnsmoothed);
    auto* scalable = dynamic_cast<SdlFont*>(font.get());
    ASSERT_NE(scalable, nullptr) << "no scalable Tahoma (is fonts-wine installed?)";
    EXPECT_NE(scalable->GetFile().find("/wine/fonts/"), std::string::npos) << scalable->GetFile();
    // The classic 8-point Tahoma line: 13 pixels, 11 above the baseline.
    EXPECT_EQ(font->GetHeight(), 13);
    EXPECT_EQ(font->GetAscent(), 11);
    EXPECT_EQ(font->GetDescent(), 2);

    // The face name is in lower case here and must still be found.
    SmartPtr<Font> bold =
        SdlFont::Create({"tahoma", FontDescriptor::Bold, 8}, SdlFont::Rendering::HintedUnsmoothed);
    auto* boldScalable = dynamic_cast<SdlFont*>(bold.get());
    ASSERT_NE(boldScalable, nullptr);
    // Bold comes from a font file of its own, not from thickening the regular one.
    EXPECT_NE(boldScalable->GetFile(), scalable->GetFile());
    SmartPtr<GUIStringData> text = new GUIStringData("Ratings");
    EXPECT_GT(bold->GetStringWidth(text, 0, 7), font->GetStringWidth(text, 0, 7));
}

TEST_F(SdlFonts, UnknownFaceFallsBackToTheBuiltInFont) {
    SmartPtr<Font> font =
        SdlFont::Create({"No Such Face 1234", 0, 8}, SdlFont::Rendering::HintedUnsmoothed);
    EXPECT_NE(dynamic_cast<RasterBitmapFont*>(font.get()), nullptr);
    SmartPtr<GUIStringData> text = new GUIStringData("abc");
    // Each character of the built-in font takes one cell, so three take three cells.
    EXPECT_EQ(font->GetStringWidth(text, 0, 3), 3 * RasterBitmapFont::kCellWidth);
}

TEST_F(SdlFonts, WidthsAgreeWithAdvancesAndWithTheInk) {
    for (SdlFont::Rendering rendering :
         {SdlFont::Rendering::HintedUnsmoothed, SdlFont::Rendering::Smoothed}) {
        // 20 points: Wine's Tahoma has hand-made bitmaps at the small sizes, which draw the
        // same either way.
        SmartPtr<Font> font = SdlFont::Create({"Tahoma", 0, 20}, rendering);
        ASSERT_NE(dynamic_cast<SdlFont*>(font.get()), nullptr);
        const char16_t* sample = u"Wij 0,5 é®";
        SmartPtr<GUIStringData> text = new GUIStringData(std::u16string(sample));
        int32_t sum = 0;
        for (int32_t i = 0; i < text->GetLength(); ++i) {
            sum += font->GetCharAdvance((*text)[i]);
        }
        const int32_t width = font->GetStringWidth(text, 0, text->GetLength());
        // The width is the plain sum of the advances, so no kerning comes between characters.
        EXPECT_EQ(width, sum);
        EXPECT_EQ(font->GetStringWidth(text, 0, 0), 0);
        // A count past the end is cut to what is left: the text has 10 characters, so from 3 on
        // 100 means 7.
        EXPECT_EQ(font->GetStringWidth(text, 3, 100), font->GetStringWidth(text, 3, 7));

        const int32_t x = 10;
        SmartPtr<RasterNativeImage> image = Draw(font, sample, x);
        RasterBitmap* pixels = image->GetBitmap();
        // The start values lie outside the image, so the first ink pixel replaces them. If nothing
        // was drawn, inkRight stays -1 and the checks below fail.
        int32_t inkLeft = 1000;
        int32_t inkRight = -1;
        int32_t inkBottom = -1;
        bool greys = false;
        for (int32_t py = 0; py < pixels->GetHeight(); ++py) {
            for (int32_t px = 0; px < pixels->GetWidth(); ++px) {
                // The mask drops the top byte so that only the colour is compared.
                uint32_t p = pixels->GetPixel(px, py) & 0xFFFFFF;
                if (p == kWhite) {
                    continue;
                }
                // Neither white nor black means a grey edge pixel, which only smoothing makes.
                greys = greys || p != 0;
                inkLeft = std::min(inkLeft, px);
                inkRight = std::max(inkRight, px);
                inkBottom = std::max(inkBottom, py);
            }
        }
        // Everything drawn lies in the measured box (the W may touch its first column).
        EXPECT_GE(inkLeft, x);
        EXPECT_LT(inkRight, x + width);
        // The last character ends near the measured end: what is drawn is what was measured.
        EXPECT_GE(inkRight, x + width - font->GetCharAdvance(0xAE));
        // The text starts at row 2, as Draw places it, so its box ends at 2 plus the font height.
        EXPECT_LT(inkBottom, 2 + font->GetHeight());
        // Hinted, unsmoothed text has the text colour only; smoothed text has grey levels.
        EXPECT_EQ(greys, rendering == SdlFont::Rendering::Smoothed);
    }
}

} // namespace
} // namespace VYKAPI::sdltest
