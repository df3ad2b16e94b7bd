// The Win32 platform layer in one process under Wine: GDI drawing checked pixel for pixel
// against the toolkit's own rasterizer, native images and masks, fonts, the clipboard, and real
// windows whose messages become the toolkit's events.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/controls/MSInputBox.h"
#include "VYKAPI/gui/graphics/ColorScheme.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/graphics/Graphics.h"
#include "VYKAPI/gui/images/Palette.h"
#include "VYKAPI/gui/images/RawImage1.h"
#include "VYKAPI/gui/images/RawImage32.h"
#include "VYKAPI/gui/images/RawImage8.h"
#include "VYKAPI/gui/raster/RasterNativeImage.h"
#include "VYKAPI/gui/win32/MSClipboard.h"
#include "VYKAPI/gui/win32/MSCursor.h"
#include "VYKAPI/gui/win32/MSDisplayContext.h"
#include "VYKAPI/gui/win32/MSFont.h"
#include "VYKAPI/gui/win32/MSGraphics.h"
#include "VYKAPI/gui/win32/MSNativeIcon.h"
#include "VYKAPI/gui/win32/MSNativeImage.h"
#include "VYKAPI/gui/win32/MSWindow.h"
#include "VYKAPI/gui/win32/MSWindowManager.h"

namespace VYKAPI {
namespace {

// The screen's context: images made from it are colour bitmaps like a window's back buffer.
SmartPtr<MSDisplayContext> ScreenContext() {
    // The device context is fetched on the first call and shared by later ones; each call puts a
    // new wrapper around the same handle.
    static HDC screen = GetDC(nullptr);
    return new MSDisplayContext(screen, MSDisplayContext::Kind::Window);
}

// Returns the pixels row by row from the top, so (x, y) is at y * width + x. An image that gives
// no raw form yields an empty vector, which SamePixels treats as a failure.
std::vector<uint32_t> PixelsOf(NativeImage* image) {
    SmartPtr<RawImage32> raw = image->GetRawImage();
    if (!raw) {
        return {};
    }
    std::vector<uint32_t> pixels(raw->GetPixels(),
                                 raw->GetPixels() + raw->GetWidth() * raw->GetHeight());
    // The top byte carries transparency in the raw form, so it is cleared to compare colours
    // alone.
    for (uint32_t& pixel : pixels) {
        pixel &= 0xFFFFFF;
    }
    return pixels;
}

// Reports the first differing pixel of two images of one size.
::testing::AssertionResult SamePixels(const std::vector<uint32_t>& expected,
                                      const std::vector<uint32_t>& actual, int32_t width) {
    // Two empty vectors also fail, otherwise two images that could not be read would pass as
    // equal.
    if (expected.size() != actual.size() || expected.empty()) {
        return ::testing::AssertionFailure()
               << "sizes " << expected.size() << " and " << actual.size();
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != actual[i]) {
            // The index is turned back into a position: with a width of 40, index 83 is pixel (3,
            // 2).
            return ::testing::AssertionFailure()
                   << "pixel (" << i % width << ", " << i / width << "): expected " << std::hex
                   << expected[i] << ", GDI drew " << actual[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// A named scene; the same function is run against both implementations, so it may use nothing
// beyond the Graphics interface.
struct ShapeCase {
    const char* name;
    std::function<void(Graphics&)> draw;
};

// Each scene drawn by GDI and by the rasterizer that the other platforms use: the classic
// desktop's pixel rules are the same on both, so every pixel must agree.
TEST(MSGraphics, DrawsTheSamePixelsAsTheToolkitsRasterizer) {
    const ShapeCase cases[] = {
        {"filled rectangle", [](Graphics& g) { g.FillRect(3, 4, 20, 9); }},
        {"outlined rectangle", [](Graphics& g) { g.DrawRect(2, 2, 30, 17); }},
        {"thin rectangles",
         [](Graphics& g) {
             // At a width of 2 an outline has no interior: the 2 x 2 case fills all four pixels.
             // Widths and heights this small are where off-by-one edges show.
             g.DrawRect(5, 5, 2, 2);
             g.DrawRect(12, 5, 2, 9);
             g.FillRect(9, 5, 1, 6);
             g.FillRect(20, 5, 7, 1);
         }},
        {"horizontal, vertical and diagonal lines, end points included",
         [](Graphics& g) {
             g.DrawLine(1, 1, 30, 1);
             g.DrawLine(3, 3, 3, 28);
             // The two diagonals run at exactly 45 degrees, one to the right and one to the left,
             // so no step depends on how a fractional position is rounded.
             g.DrawLine(6, 6, 26, 26);
             g.DrawLine(30, 4, 10, 24);
         }},
        {"a point as a line", [](Graphics& g) { g.DrawLine(7, 7, 7, 7); }},
        {"single pixels",
         [](Graphics& g) {
             g.WritePixel(0, 0, 0x102030);
             // The first and this second pixel are the opposite corners of the 40 x 30 image, the
             // outermost positions that must still be hit.
             g.WritePixel(39, 29, 0xABCDEF);
             g.WritePixel(12, 9, 0xFF00FF);
         }},
        {"clipped fill",
         [](Graphics& g) {
             // The clip leaves columns 5 to 14 and rows 5 to 12 of the large fill. The later fill
             // at (30, 20) lies outside that area, so it appears only if popping really restored
             // the full image.
             g.PushClipRect(5, 5, 10, 8);
             g.FillRect(0, 0, 40, 30);
             g.PopClipRect();
             g.SetColor(0x00FF00);
             g.FillRect(30, 20, 5, 5);
         }},
        {"translated drawing",
         [](Graphics& g) {
             // Offsets add up: the line from (0, 10) to (15, 10) lands on (10, 17) to (25, 17).
             // The opposite translation at the end brings the origin back.
             g.Translate(10, 7);
             g.FillRect(0, 0, 5, 5);
             g.DrawLine(0, 10, 15, 10);
             g.Translate(-10, -7);
         }},
        {"dotted focus rectangle", [](Graphics& g) { g.DrawDottedRect(4, 3, 25, 14); }},
        {"colour changes",
         [](Graphics& g) {
             g.SetColor(0x123456);
             g.FillRect(0, 0, 10, 10);
             g.SetColor(0x654321);
             g.DrawRect(12, 0, 10, 10);
             g.SetColor(0x123456);
             g.DrawLine(0, 20, 39, 20);
         }},
    };
    constexpr int32_t kWidth = 40;
    constexpr int32_t kHeight = 30;
    SmartPtr<MSDisplayContext> screen = ScreenContext();
    for (const ShapeCase& shape : cases) {
        // Names the scene in a failure message, since a pixel mismatch does not end the loop and
        // several scenes can fail in one run.
        SCOPED_TRACE(shape.name);
        SmartPtr<NativeImage> gdi = screen->CreateImage(kWidth, kHeight);
        SmartPtr<RasterNativeImage> raster = RasterNativeImage::Create(kWidth, kHeight);
        ASSERT_TRUE(gdi && raster);
        // Both images are driven through the common base type, so they receive identical calls.
        for (NativeImage* image :
             {static_cast<NativeImage*>(gdi.get()), static_cast<NativeImage*>(raster.get())}) {
            Graphics* graphics = image->GetGraphics();
            ASSERT_NE(graphics, nullptr);
            // The white fill gives both images a known background, whatever a new bitmap holds.
            // The scene then starts with a colour whose red, green and blue all differ, so
            // exchanged channels cannot pass.
            graphics->SetColor(0xFFFFFF);
            graphics->FillRect(0, 0, kWidth, kHeight);
            graphics->SetColor(0xC02040);
            shape.draw(*graphics);
        }
        EXPECT_TRUE(SamePixels(PixelsOf(raster), PixelsOf(gdi), kWidth));
    }
}

// A colour is written through the toolkit and read in two ways, by GDI directly and by the
// toolkit. Reading through the toolkit alone would not do: a swap missing in both directions would
// cancel out and look right.
TEST(MSGraphics, SwapsRedAndBlueAndDropsTheColoursTopByte) {
    SmartPtr<NativeImage> image = ScreenContext()->CreateImage(8, 8);
    ASSERT_TRUE(image);
    Graphics* graphics = image->GetGraphics();
    graphics->SetColor(0x123456);
    graphics->FillRect(0, 0, 4, 4);
    graphics->SetColor(0xFFFFFFFF);
    graphics->FillRect(4, 4, 4, 4);
    // The handle of the image's own memory context lets GDI look at the bitmap without the
    // toolkit's conversion: 0x123456 must be stored as 0x563412.
    HDC memory = static_cast<MSNativeImage*>(image.get())->GetMemoryContext();
    // GDI's own view: 0x00BBGGRR.
    EXPECT_EQ(GetPixel(memory, 1, 1), static_cast<COLORREF>(0x563412));
    EXPECT_EQ(GetPixel(memory, 5, 5), static_cast<COLORREF>(0xFFFFFF));
    // The toolkit's view through the graphics: 0x00RRGGBB again.
    EXPECT_EQ(graphics->ReadPixel(1, 1), 0x123456u);
    EXPECT_EQ(graphics->ReadPixel(5, 5), 0xFFFFFFu);
    // The image is 8 x 8, so this position has no pixel and must give the invalid marker instead
    // of a colour.
    EXPECT_EQ(graphics->ReadPixel(100, 100), MSGraphics::kInvalidColor);
    // Text takes the current colour too.
    EXPECT_EQ(GetTextColor(memory), static_cast<COLORREF>(0xFFFFFF));
}

TEST(MSNativeImage, RawImagesBecomeBitmapsAndComeBackWithTheirTransparency) {
    SmartPtr<MSDisplayContext> screen = ScreenContext();
    // 32-bit, with transparency: alpha 0 is transparent.
    SmartPtr<RawImage32> raw = RawImage32::Create(5, 3);
    ASSERT_TRUE(raw);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            // A checkerboard: odd x + y is fully zero, even is opaque with a colour depending on
            // its place. For example (3, 1) becomes 0xFF900007, so a shifted or flipped row or
            // column is noticed.
            raw->SetPixel32(x, y, (x + y) % 2 ? 0x00000000u : 0xFF000000u | (x * 0x300000 + y * 7));
        }
    }
    raw->SetHasTransparency(true);
    SmartPtr<RawImage32> expected = RawImage32::Create(5, 3);
    // Taken before the conversion, so the comparison rests on the pixels as they were set,
    // whatever CreateNative does with its source.
    std::copy_n(raw->GetPixels(), 15, expected->GetPixels());
    SmartPtr<NativeImage> native = raw->CreateNative(screen);
    ASSERT_TRUE(native);
    EXPECT_EQ(native->GetWidth(), 5);
    EXPECT_EQ(native->GetHeight(), 3);
    ASSERT_NE(native->GetMask(), nullptr);
    SmartPtr<RawImage32> back = native->GetRawImage();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->HasTransparency());
    for (int32_t i = 0; i < 15; ++i) {
        // Whole values are compared, alpha included: an opaque pixel must return with 0xFF on top
        // and a transparent one as plain zero.
        EXPECT_EQ(back->GetPixels()[i], expected->GetPixels()[i]) << "pixel " << i;
    }

    // 8-bit with a palette, an index past it (black) and a transparent index.
    SmartPtr<Palette> palette = new Palette(3);
    palette->SetColour(0, 0xFF0000);
    palette->SetColour(1, 0x00FF80);
    palette->SetColour(2, 0x0000FF);
    SmartPtr<RawImage8> paletted = RawImage8::Create(6, 2, palette);
    ASSERT_TRUE(paletted);
    // The palette has three entries, so 9 lies past its end; 2 becomes the transparent index
    // below.
    const uint8_t indices[2][6] = {{0, 1, 2, 9, 0, 1}, {2, 2, 1, 1, 0, 0}};
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            paletted->SetIndex(x, y, indices[y][x]);
        }
    }
    paletted->SetTransparentIndex(2);
    SmartPtr<NativeImage> fromPalette = paletted->CreateNative(screen);
    ASSERT_TRUE(fromPalette);
    SmartPtr<RawImage32> paletteBack = fromPalette->GetRawImage();
    ASSERT_TRUE(paletteBack);
    const uint32_t colour[3] = {0xFF0000, 0x00FF80, 0};
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            const uint8_t index = indices[y][x];
            // Index 1 gives 0xFF00FF80 and index 9 gives opaque black, 0xFF000000. Index 2 is
            // tested first and gives zero although the palette holds blue for it, so the third
            // entry of the colour table is not read.
            const uint32_t want =
                index == 2 ? 0x000000u : 0xFF000000u | (index < 3 ? colour[index] : 0);
            EXPECT_EQ(paletteBack->GetPixel32(x, y), want) << x << "," << y;
        }
    }

    // 1-bit: bit 0 black, bit 1 white.
    SmartPtr<RawImage1> bits = RawImage1::Create(9, 2);
    ASSERT_TRUE(bits);
    bits->SetBit(0, 0, true);
    // Nine pixels do not fit in one byte, so column 8 checks that a row continues into its next
    // byte and that the second row starts at the right place. In the flat vector this pixel is 1 *
    // 9 + 8 = 17.
    bits->SetBit(8, 1, true);
    SmartPtr<NativeImage> mono = bits->CreateNative(screen);
    ASSERT_TRUE(mono);
    std::vector<uint32_t> monoPixels = PixelsOf(mono);
    ASSERT_EQ(monoPixels.size(), 18u);
    EXPECT_EQ(monoPixels[0], 0xFFFFFFu);
    EXPECT_EQ(monoPixels[1], 0x000000u);
    EXPECT_EQ(monoPixels[17], 0xFFFFFFu);
    EXPECT_EQ(monoPixels[16], 0x000000u);
}

TEST(MSNativeImage, MaskedDrawingKeepsTheDestinationWhereTheImageIsTransparent) {
    SmartPtr<MSDisplayContext> screen = ScreenContext();
    SmartPtr<RawImage32> raw = RawImage32::Create(4, 4);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            // Columns 0 and 1 are transparent, columns 2 and 3 opaque green.
            raw->SetPixel32(x, y, x < 2 ? 0u : 0xFF10F020u);
        }
    }
    raw->SetHasTransparency(true);
    SmartPtr<NativeImage> image = raw->CreateNative(screen);
    ASSERT_TRUE(image);
    SmartPtr<NativeImage> target = screen->CreateImage(10, 6);
    Graphics* graphics = target->GetGraphics();
    graphics->SetColor(0x3050A0);
    graphics->FillRect(0, 0, 10, 6);
    // Only part of the image, at an offset: source (1, 1) size 3 x 2 lands at (5, 2).
    image->Draw(target->GetDisplayContext(), 5, 2, 1, 1, 3, 2);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            const bool covered = x >= 5 && x < 8 && y >= 2 && y < 4;
            // The source column is x - 5 + 1. Target column 5 shows source column 1, which is
            // transparent, while 6 and 7 show columns 2 and 3. So green is expected at 6 and 7 in
            // rows 2 and 3, and the background everywhere else.
            const bool opaque = covered && (x - 5 + 1) >= 2;
            EXPECT_EQ(graphics->ReadPixel(x, y), opaque ? 0x10F020u : 0x3050A0u) << x << "," << y;
        }
    }
    // The copy draws the same and keeps the mask; drawing into it leaves the original alone.
    SmartPtr<NativeImage> copy = image->Duplicate();
    ASSERT_TRUE(copy);
    // The pointers are compared: the copy refers to the same mask object as the original, while
    // its colour bitmap is its own.
    EXPECT_EQ(copy->GetMask(), image->GetMask());
    copy->GetGraphics()->SetColor(0xFFFFFF);
    copy->GetGraphics()->FillRect(0, 0, 4, 4);
    // Index 3 is pixel (3, 0) in the opaque half. The white fill of the copy must not have reached
    // the original.
    EXPECT_EQ(PixelsOf(image)[3], 0x10F020u);
    EXPECT_EQ(PixelsOf(copy)[3], 0xFFFFFFu);
}

TEST(MSNativeImage, IconsAreMadeWithAndWithoutAMask) {
    SmartPtr<MSDisplayContext> screen = ScreenContext();
    SmartPtr<RawImage32> raw = RawImage32::Create(16, 16);
    raw->Fill(0xFF2080F0u);
    // Made before the transparency flag is set, so one source gives both kinds: this image, and
    // below it one with a transparent corner.
    SmartPtr<NativeImage> opaque = raw->CreateNative(screen);
    raw->SetPixel32(0, 0, 0);
    raw->SetHasTransparency(true);
    SmartPtr<NativeImage> masked = raw->CreateNative(screen);
    for (NativeImage* image : {opaque.get(), masked.get()}) {
        ASSERT_TRUE(image);
        SmartPtr<NativeIcon> icon = image->ToIcon();
        ASSERT_TRUE(icon);
        ICONINFO info{};
        // GetIconInfo hands out new copies of the two bitmaps, which the caller has to delete;
        // that is done below once the size has been read.
        ASSERT_TRUE(GetIconInfo(static_cast<MSNativeIcon*>(icon.get())->GetHandle(), &info));
        EXPECT_TRUE(info.fIcon);
        EXPECT_EQ(info.xHotspot, 8u) << "an icon's hot spot is its centre";
        BITMAP colour{};
        ASSERT_NE(GetObjectA(info.hbmColor, sizeof colour, &colour), 0);
        EXPECT_EQ(colour.bmWidth, 16);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        // The image is still usable: its bitmap went back into its context.
        EXPECT_EQ(PixelsOf(image)[5], 0x2080F0u);
    }
}

// The faces the utility asks for and Wine draws its frames with come from the prefix's
// Fonts folder; without them Wine substitutes others (caption buttons drawn as "0 1 r").
TEST(MSFont, TahomaAndMarlettAreTheRealFaces) {
    HDC screen = GetDC(nullptr);
    for (const char* face : {"Tahoma", "Marlett"}) {
        // A negative height asks for the size of the characters without internal leading, here 11
        // pixels. Marlett is a symbol font and is requested with that character set, because the
        // font mapper weighs the character set and could otherwise choose another face.
        HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0,
                                 face[0] == 'M' ? SYMBOL_CHARSET : 0, 0, 0, 0, 0, face);
        ASSERT_NE(font, nullptr) << face;
        HGDIOBJ old = SelectObject(screen, font);
        char chosen[LF_FACESIZE] = {};
        // Creating a font succeeds even when the face is missing, so the name of the face actually
        // selected has to be asked for.
        GetTextFaceA(screen, LF_FACESIZE, chosen);
        EXPECT_STREQ(chosen, face) << "substituted";
        // The font must be out of the device context before it is deleted.
        SelectObject(screen, old);
        DeleteObject(font);
    }
    ReleaseDC(nullptr, screen);
}

TEST(MSFont, MeasuresAndDrawsWithGdi) {
    SmartPtr<MSDisplayContext> screen = ScreenContext();
    SmartPtr<MSFont> regular = MSFont::Create(FontDescriptor{"Tahoma", 0, 8}, screen->GetHandle());
    SmartPtr<MSFont> bold =
        MSFont::Create(FontDescriptor{"Tahoma", FontDescriptor::Bold, 8}, screen->GetHandle());
    SmartPtr<MSFont> underlined =
        MSFont::Create(FontDescriptor{"Tahoma", FontDescriptor::Underline, 8}, screen->GetHandle());
    ASSERT_TRUE(regular && bold && underlined);
    EXPECT_GT(regular->GetHeight(), 8);
    EXPECT_EQ(regular->GetHeight(), regular->GetAscent() + regular->GetDescent());
    SmartPtr<GUIStringData> text = new GUIStringData("WWW Tahoma");
    EXPECT_EQ(regular->GetStringWidth(text, 0, 0), 0);
    // Three equal letters must be exactly three advances wide, so no spacing is added or lost
    // between them.
    EXPECT_EQ(regular->GetStringWidth(text, 0, 3), 3 * regular->GetCharAdvance('W'));
    EXPECT_GT(bold->GetStringWidth(text, 0, 10), regular->GetStringWidth(text, 0, 10));
    // Past the end of the text counts only what is there.
    EXPECT_EQ(regular->GetStringWidth(text, 4, 100), regular->GetStringWidth(text, 4, 6));

    SmartPtr<NativeImage> image = screen->CreateImage(100, 20);
    Graphics* graphics = image->GetGraphics();
    graphics->SetColor(0xFFFFFF);
    graphics->FillRect(0, 0, 100, 20);
    graphics->SetColor(0x0000C0);
    graphics->SetFont(underlined);
    // Draws the three letters W with the top left corner of their box at (2, 1); the bounds and
    // the underline row below are derived from this position.
    graphics->DrawString(text, 0, 3, 2, 1);
    const int32_t width = underlined->GetStringWidth(text, 0, 3);
    int inked = 0;
    std::vector<uint32_t> pixels = PixelsOf(image);
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 100; ++x) {
            const uint32_t pixel = pixels[y * 100 + x];
            if (pixel != 0xFFFFFF) {
                ++inked;
                // Nothing outside the text's box (the underline's end point included).
                EXPECT_TRUE(x >= 2 && x <= 2 + width && y >= 1 && y < 1 + underlined->GetHeight())
                    << x << "," << y;
            }
        }
    }
    // Guards against an empty result, with which the bounds check in the loop would pass without
    // testing anything.
    EXPECT_GT(inked, 30);
    // The underline: a row of the text colour across the whole width.
    const int32_t descent = underlined->GetDescent();
    // The box starts at row 1, so its last row equals the font's height. The underline sits above
    // that by a distance depending on the descent: 0 rows below 3, 1 row at 3, half the descent
    // beyond. A height of 13 with a descent of 3 gives row 12.
    const int32_t row = 1 + underlined->GetHeight() - 1 -
                        (descent < 3    ? 0
                         : descent == 3 ? 1
                                        : descent / 2);
    // Runs over the text's width alone; the line's end point at 2 + width is allowed by the bounds
    // check above but not demanded here.
    for (int32_t x = 2; x < 2 + width; ++x) {
        EXPECT_EQ(pixels[row * 100 + x], 0x0000C0u) << x;
    }
}

TEST(MSClipboard, SixteenBitTextRoundTripsAndNarrowTextIsRead) {
    // The euro sign lies outside Latin-1, so it survives the round trip only if the 16-bit form is
    // used.
    SmartPtr<GUIStringData> text = new GUIStringData(std::u16string(u"Gr\u00FC\u00DFe \u20AC 1"));
    ASSERT_TRUE(WriteClipboardText(text));
    EXPECT_EQ(ReadClipboardText()->ToU16(), text->ToU16());
    // Writing a null text counts as success and reads back as an empty text object, not as null.
    ASSERT_TRUE(WriteClipboardText(nullptr));
    EXPECT_EQ(ReadClipboardText()->GetLength(), 0);

    // Text that another program left only in the narrow form.
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Drops the formats left by the writes above, so the narrow text is the one source for the
    // read. It has to come after opening the clipboard and before setting data.
    EmptyClipboard();
    // Five characters and the closing zero make 6 bytes. The clipboard requires movable memory,
    // which is why it is locked for the copy.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 6);
    std::memcpy(GlobalLock(memory), "caf\xE9!", 6);
    GlobalUnlock(memory);
    // Once this succeeds the system owns the memory block, so the test must not free it.
    ASSERT_NE(SetClipboardData(CF_TEXT, memory), nullptr);
    CloseClipboard();
    // The system offers it in the 16-bit form as well; either way it reads the same.
    EXPECT_EQ(ReadClipboardText()->ToU16(), std::u16string(u"caf\u00E9!"));
}

// A component that records the mouse input it got.
class Probe : public Component {
public:
    void MouseDown(int32_t x, int32_t y, int32_t button) override {
        Component::MouseDown(x, y, button);
        presses.push_back({x, y, button});
    }
    bool MouseWheel(int32_t amount, int32_t x, int32_t y) override {
        wheels.push_back({x, y, amount});
        return true;
    }
    void Paint(Graphics& graphics) override {
        // Red 0x20 and blue 0x40 differ, so a test that reads the window through GDI can expect
        // 0x40C020 and notice a missing swap.
        graphics.SetColor(0x20C040);
        graphics.FillRect(0, 0, GetWidth(), GetHeight());
    }
    // One record for both kinds of input, in the component's own coordinates: value is the button
    // for a press and the amount for a wheel turn.
    struct Press {
        int32_t x, y, value;
    };
    std::vector<Press> presses;
    std::vector<Press> wheels;
};

// Gives each test a new manager and at most one current window. A test that opens several must
// close each before the next, because TearDown closes just the last one.
class MSWindowTest : public ::testing::Test {
protected:
    void SetUp() override { manager = new MSWindowManager(); }
    void TearDown() override {
        // A test may have opened no window or closed it already, so both are checked. The window
        // goes before the manager that made it.
        if (window && window->IsOpen()) {
            window->Close();
        }
        window = nullptr;
        manager = nullptr;
    }
    // Makes the window, sets its title while there is no platform window yet, and then creates it.
    // The result is also kept in the fixture's member, replacing the former one.
    SmartPtr<MSWindow> Open(uint32_t style, const Rect& rect = Rect(0, 0, 300, 200)) {
        SmartPtr<Window> made = manager->MakeWindow(nullptr, style);
        window = dynamic_cast<MSWindow*>(made.get());
        window->SetTitle(SmartPtr<GUIStringData>(new GUIStringData(u"Caf\u00E9 \u20AC")));
        window->Create(rect);
        return window;
    }
    SmartPtr<MSWindowManager> manager;
    SmartPtr<MSWindow> window;
};

TEST_F(MSWindowTest, StyleFlagsChooseTheWindowStylesAndSize) {
    // The bits in present must all be set and those in absent all clear; bits in neither are not
    // checked.
    struct StyleCase {
        uint32_t flags;
        DWORD present;
        DWORD absent;
        bool visible;
    };
    const StyleCase cases[] = {
        {0x0, WS_OVERLAPPEDWINDOW, WS_POPUP, true},
        {0x4, WS_CAPTION | WS_MINIMIZEBOX | WS_THICKFRAME, WS_SYSMENU, true},
        {0x8, WS_SYSMENU | WS_THICKFRAME, WS_MINIMIZEBOX, true},
        {0x10, WS_SYSMENU | WS_MINIMIZEBOX, WS_THICKFRAME | WS_MAXIMIZEBOX, true},
        {0x20, WS_POPUP, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, true},
        {0x2, WS_OVERLAPPEDWINDOW, 0, false},
    };
    for (const StyleCase& style : cases) {
        SCOPED_TRACE(style.flags);
        Open(style.flags, Rect(30, 40, 300, 200));
        ASSERT_TRUE(window->GetHandle());
        const DWORD bits = static_cast<DWORD>(GetWindowLongA(window->GetHandle(), GWL_STYLE));
        // Compared with the whole mask, because WS_CAPTION and WS_OVERLAPPEDWINDOW consist of
        // several bits and a test for nonzero would pass with one of them.
        EXPECT_EQ(bits & style.present, style.present);
        EXPECT_EQ(bits & style.absent, 0u);
        EXPECT_EQ(IsWindowVisible(window->GetHandle()) != FALSE, style.visible);
        char className[64] = {};
        GetClassNameA(window->GetHandle(), className, sizeof className);
        // Searching backwards from position 0 can match just at the start, so this tests the
        // prefix and leaves the rest of the class name open.
        EXPECT_EQ(std::string(className).rfind("WndClass", 0), 0u) << className;
        EXPECT_EQ(GetClassLongA(window->GetHandle(), GCL_STYLE) & (CS_OWNDC | CS_DBLCLKS),
                  static_cast<DWORD>(CS_OWNDC | CS_DBLCLKS));
        // The title made narrow: the euro sign has no 8-bit form.
        char title[64] = {};
        GetWindowTextA(window->GetHandle(), title, sizeof title);
        EXPECT_EQ(std::string(title), "Caf\xE9 ?");
        // Without the client-size flag the rectangle is the outer one.
        RECT outer{};
        GetWindowRect(window->GetHandle(), &outer);
        EXPECT_EQ(outer.right - outer.left, 300);
        EXPECT_EQ(outer.bottom - outer.top, 200);
        // Closing must clear the handle, and it also leaves a clean start for the next case.
        window->Close();
        EXPECT_FALSE(window->GetHandle());
    }
}

TEST_F(MSWindowTest, ClientSizedCentredWindowAndThePaintedBackBuffer) {
    Open(Window::CenterOnScreen | Window::ClientSize | Window::NotResizable, Rect(0, 0, 240, 130));
    ASSERT_TRUE(window->GetHandle());
    RECT client{};
    GetClientRect(window->GetHandle(), &client);
    // A client rectangle starts at (0, 0), so its right and bottom are the width and height.
    EXPECT_EQ(client.right, 240);
    EXPECT_EQ(client.bottom, 130);
    RECT outer{};
    GetWindowRect(window->GetHandle(), &outer);
    // The tolerance of one pixel absorbs the halves that the integer divisions drop when a size or
    // a sum is odd.
    EXPECT_NEAR((outer.left + outer.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((outer.top + outer.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
    Rect reported;
    window->GetRect(reported, true);
    POINT origin{0, 0};
    ClientToScreen(window->GetHandle(), &origin);
    // The reported rectangle is in screen coordinates, so its origin is compared with the client
    // corner converted by the system.
    EXPECT_EQ(reported, Rect(origin.x, origin.y, 240, 130));

    SmartPtr<Probe> probe = new Probe();
    probe->SetPosSize(10, 20, 50, 30, true);
    window->GetRoot()->AddChild(probe);
    manager->ProcessEvents();
    // Sends a pending paint message straight to the window procedure instead of waiting for the
    // queue to run dry, so the pixels can be read next.
    UpdateWindow(window->GetHandle());
    // The back buffer holds the tree and the window shows the back buffer.
    Graphics* back = window->GetGraphics();
    ASSERT_NE(back, nullptr);
    // The point (15, 25) lies inside the probe, which covers columns 10 to 59 and rows 20 to 49.
    EXPECT_EQ(back->ReadPixel(15, 25), 0x20C040u);
    HDC own = GetDC(window->GetHandle());
    EXPECT_EQ(GetPixel(own, 15, 25), static_cast<COLORREF>(0x40C020));
}

// Sends messages directly to the window procedure, so each has been handled when the call returns
// and its effect can be checked without running the loop. The order matters: the pointer moves to
// a component before it presses, and a click focuses the box before characters are sent.
TEST_F(MSWindowTest, MessagesBecomeTheToolkitsEvents) {
    Open(Window::ClientSize | Window::NotResizable, Rect(50, 60, 240, 130));
    ASSERT_TRUE(window->GetHandle());
    HWND handle = window->GetHandle();
    SmartPtr<Probe> probe = new Probe();
    probe->SetPosSize(10, 20, 50, 30, true);
    window->GetRoot()->AddChild(probe);
    SmartPtr<MSInputBox> box = new MSInputBox();
    box->SetPosSize(80, 20, 120, 21, true);
    window->GetRoot()->AddChild(box);
    manager->ProcessEvents();

    // Mouse positions are the message's signed words, in client coordinates.
    // As with real input, the pointer arrives before it presses.
    SendMessageA(handle, WM_MOUSEMOVE, 0, MAKELPARAM(15, 25));
    EXPECT_TRUE(window->IsMouseInside());
    SendMessageA(handle, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(15, 25));
    SendMessageA(handle, WM_LBUTTONUP, 0, MAKELPARAM(15, 25));
    SendMessageA(handle, WM_MOUSEMOVE, 0, MAKELPARAM(30, 40));
    SendMessageA(handle, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(30, 40));
    SendMessageA(handle, WM_RBUTTONUP, 0, MAKELPARAM(30, 40));
    ASSERT_EQ(probe->presses.size(), 2u);
    // The probe sits at (10, 20), so the client point (15, 25) becomes (5, 5) in its own
    // coordinates.
    EXPECT_EQ(probe->presses[0].x, 5);
    EXPECT_EQ(probe->presses[0].y, 5);
    EXPECT_EQ(probe->presses[0].value, 0);
    // The left button is reported as 0 and the right one as 2.
    EXPECT_EQ(probe->presses[1].value, 2);
    // The wheel message gives the cursor on the screen; the probe under it gets it in its
    // own terms.
    window->GetRoot()->SetWheelToFocus(false);
    POINT at{20, 30};
    ClientToScreen(handle, &at);
    // The amount travels in the high word as a signed value; -240 is two notches towards the user.
    // The client point (20, 30) is converted to the screen for the message and must reach the
    // probe as (10, 10).
    SendMessageA(handle, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)),
                 MAKELPARAM(at.x, at.y));
    ASSERT_EQ(probe->wheels.size(), 1u);
    EXPECT_EQ(probe->wheels[0].value, -240);
    EXPECT_EQ(probe->wheels[0].x, 10);
    EXPECT_EQ(probe->wheels[0].y, 10);

    // Keys and characters go to the focused box.
    SendMessageA(handle, WM_MOUSEMOVE, 0, MAKELPARAM(100, 30));
    // This point is inside the box, which starts at (80, 20), and the press is what gives it the
    // keyboard focus.
    SendMessageA(handle, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 30));
    SendMessageA(handle, WM_LBUTTONUP, 0, MAKELPARAM(100, 30));
    for (char ch : std::string("abc")) {
        SendMessageA(handle, WM_CHAR, static_cast<WPARAM>(ch), 0);
    }
    // A real Backspace arrives as a key message and as character 8. Both are sent, and exactly one
    // letter may disappear: "abc" must become "ab", not "a".
    SendMessageA(handle, WM_KEYDOWN, VK_BACK, 0);
    SendMessageA(handle, WM_CHAR, 8, 0);
    SendMessageA(handle, WM_KEYUP, VK_BACK, 0);
    EXPECT_EQ(box->GetText()->ToNarrow(), "ab");

    // Closing from the frame: the window closes and its platform window goes.
    SendMessageA(handle, WM_CLOSE, 0, 0);
    // The handle was stored at the start, so the system can still be asked about it after the
    // window has let go of it.
    EXPECT_FALSE(window->IsOpen());
    EXPECT_FALSE(IsWindow(handle));
}

TEST_F(MSWindowTest, SizingStaysInTheLimitsAndMinimisingKeepsTheTree) {
    Open(0, Rect(0, 0, 300, 200));
    ASSERT_TRUE(window->GetHandle());
    HWND handle = window->GetHandle();
    window->SetMinSize(150, 100);
    window->SetMaxSize(400, 300);
    struct SizingCase {
        RECT proposed;
        RECT limited;
    };
    // The bottom right corner is being dragged, so left and top must stay and the limits act on
    // the other two edges. In the last case the width of 220 is allowed, while the height of 470
    // is cut to 300, which puts the bottom at 330.
    const SizingCase cases[] = {
        {{10, 10, 60, 40}, {10, 10, 160, 110}},     // too small: grows to the minimum
        {{10, 10, 900, 900}, {10, 10, 410, 310}},   // too big: shrinks to the maximum
        {{5, 5, 305, 205}, {5, 5, 305, 205}},       // inside the limits: unchanged
        {{-20, 30, 200, 500}, {-20, 30, 200, 330}}, // one side only
    };
    for (const SizingCase& sizing : cases) {
        RECT rect = sizing.proposed;
        // The message carries a pointer to the proposed rectangle and the window procedure
        // corrects it in place, hence the copy of the case.
        SendMessageA(handle, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&rect));
        EXPECT_EQ(rect.left, sizing.limited.left);
        EXPECT_EQ(rect.top, sizing.limited.top);
        EXPECT_EQ(rect.right, sizing.limited.right);
        EXPECT_EQ(rect.bottom, sizing.limited.bottom);
    }

    // A minimised window keeps its tree's size; a restored size reaches the tree.
    const int32_t width = window->GetRoot()->GetWidth();
    // Minimising reports a client size of 0 x 0, which must not be passed on to the components.
    SendMessageA(handle, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
    EXPECT_EQ(window->GetRoot()->GetWidth(), width);
    SendMessageA(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(250, 120));
    const DWORD start = GetTickCount();
    // The new size reaches the tree through the loop, so messages are pumped until it arrives or
    // three seconds are over. The unsigned difference stays right even when the tick counter
    // wraps.
    while (window->GetRoot()->GetWidth() != 250 && GetTickCount() - start < 3000) {
        manager->PumpMessage();
    }
    EXPECT_EQ(window->GetRoot()->GetWidth(), 250);
    EXPECT_EQ(window->GetRoot()->GetHeight(), 120);

    // Clicks do not activate a window that never activates.
    EXPECT_NE(SendMessageA(handle, WM_MOUSEACTIVATE, 0, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_NOACTIVATE);
    window->SetNoActivate(true);
    EXPECT_EQ(SendMessageA(handle, WM_MOUSEACTIVATE, 0, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_NOACTIVATE);
}

// Counts its deliveries (an idle handler, or an event posted from another thread).
class CountingEvent : public WindowEventBase {
public:
    CountingEvent() : WindowEventBase(ComponentType) {}
    void Deliver() override { ++deliveries; }
    // Atomic, so that the count may be read no matter which thread delivers.
    std::atomic<int> deliveries{0};
};

TEST_F(MSWindowTest, TheTimerTicksAndAnotherThreadsEventWakesTheLoop) {
    Open(Window::ClientSize, Rect(0, 0, 200, 100));
    ASSERT_TRUE(window->GetHandle());
    // The window's 50 ms timer alone drives the idle handler while nothing else happens.
    SmartPtr<CountingEvent> idle = new CountingEvent();
    manager->SetIdleHandler(idle);
    const DWORD start = GetTickCount();
    // Three ticks take about 150 ms; the limit of five seconds is for slow machines and ends the
    // test if no tick comes.
    while (idle->deliveries < 3 && GetTickCount() - start < 5000) {
        manager->PumpMessage();
    }
    EXPECT_GE(idle->deliveries, 3);
    manager->SetIdleHandler(nullptr);

    // Without the timer only the wake-up can bring an event posted by another thread.
    KillTimer(window->GetHandle(), MSWindow::kTimerId);
    SmartPtr<CountingEvent> posted = new CountingEvent();
    HWND handle = window->GetHandle();
    std::atomic<bool> done{false};
    std::thread poster([&] {
        // The pause lets the loop below block in PumpMessage first, so the post has to wake a
        // waiting loop.
        Sleep(100);
        window->PostEvent(posted);
        // A message that the window procedure leaves to the default one, so that a loop that
        // was not woken still gets to look at the clock.
        while (!done) {
            Sleep(500);
            PostMessageA(handle, WM_NULL, 0, 0);
        }
    });
    const DWORD posting = GetTickCount();
    while (posted->deliveries == 0 && GetTickCount() - posting < 3000) {
        manager->PumpMessage();
    }
    // Must be set before the join, or the poster would keep looping and the join would not return.
    // The thread uses local variables by reference, so it has to end before they go.
    done = true;
    poster.join();
    // Exactly one: the later null messages must not bring the same event again.
    EXPECT_EQ(posted->deliveries, 1);
}

TEST_F(MSWindowTest, TheSchemeAndTheCursorsComeFromTheSystem) {
    manager->ResetColors();
    ColorScheme* scheme = manager->GetColorScheme();
    // Turns the system's 0x00BBGGRR into the scheme's 0x00RRGGBB by exchanging the outer bytes:
    // 0xC8D0D4 becomes 0xD4D0C8.
    auto swapped = [](int index) {
        const COLORREF c = GetSysColor(index);
        return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    };
    EXPECT_EQ(scheme->GetColor(ColorScheme::DarkShadow), swapped(COLOR_3DDKSHADOW));
    EXPECT_EQ(scheme->GetColor(ColorScheme::Face), swapped(COLOR_3DFACE));
    EXPECT_EQ(scheme->GetColor(ColorScheme::Selection), swapped(COLOR_HIGHLIGHT));
    // The labels' and input boxes' text role: the window text colour, black in every scheme.
    EXPECT_EQ(scheme->GetColor(ColorScheme::WindowFrame), swapped(COLOR_WINDOWTEXT));

    auto* arrow = dynamic_cast<MSCursor*>(manager->GetStandardCursor(WindowManager::ArrowCursor));
    ASSERT_NE(arrow, nullptr);
    // The system's stock cursors are shared, so loading one again gives the same handle. The
    // wrapper must not own it, as a shared cursor is not to be destroyed.
    EXPECT_EQ(arrow->GetHandle(), LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_FALSE(arrow->IsOwned());
    auto* hand = dynamic_cast<MSCursor*>(manager->GetStandardCursor(WindowManager::HandCursor));
    ASSERT_NE(hand, nullptr);
    // The hand, in contrast, is owned by its wrapper, so its hot spot is checked from the handle
    // itself.
    EXPECT_TRUE(hand->IsOwned());
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(hand->GetHandle(), &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 12u);
    EXPECT_EQ(info.yHotspot, 4u);
    DeleteObject(info.hbmMask);
    // A black and white cursor has no colour bitmap, since its mask bitmap holds both parts, so
    // there may be nothing to delete.
    if (info.hbmColor) {
        DeleteObject(info.hbmColor);
    }
    // The platform comes with the standard image decoders.
    EXPECT_NE(manager->GetImageDecoder(), nullptr);
    Rect screen;
    manager->GetScreenRect(screen);
    EXPECT_EQ(screen, Rect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
}

} // namespace
} // namespace VYKAPI
