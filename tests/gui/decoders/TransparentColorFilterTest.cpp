/*
 * Checks how TransparentColorFilter marks a key colour as transparent, with the key taken either
 * from a corner pixel or from the constructor. In 32-bit images the matching pixels become 0 and
 * the others opaque; in 8-bit images a palette index is marked instead. The filter works in place
 * and returns the image it was given, so the tests inspect the original object after Apply.
 */
#include <gtest/gtest.h>

#include "VYKAPI/gui/decoders/BMPDecoder.h"
#include "VYKAPI/gui/decoders/TransparentColorFilter.h"
#include "VYKAPI/gui/images/RawImage1.h"
#include "VYKAPI/gui/images/RawImage32.h"
#include "VYKAPI/gui/images/RawImage8.h"
#include "tests/gui/decoders/TestImages.h"

namespace VYKAPI::test {
namespace {

// A 24-bit BMP whose top-left colour also appears inside: the filter the main window uses
// (top-left corner) makes exactly those pixels transparent and every other one opaque.
TEST(TransparentColorFilter, TopLeftCornerOfA24BitBitmap) {
    ScratchDir dir;
    RGBImage picture = MakePattern(9, 5, 3);
    const uint32_t key = picture.At(0, 0);
    // With 9 pixels per row, index 12 is (3, 1) and index 44 is the last pixel, (8, 4).
    picture.pixels[12] = key;
    picture.pixels[44] = key;
    WritePPM(dir.Path("logo.ppm"), picture);
    // The TrueColor type keeps ImageMagick from choosing a palette, which would decode to a
    // different image class.
    ASSERT_TRUE(
        Convert({dir.Path("logo.ppm"), "-type", "TrueColor", "BMP3:" + dir.Path("logo.bmp")}))
        << "convert-im6.q16 (Debian package imagemagick) is needed";
    BMPDecoder decoder;
    SmartPtr<RawImage> raw = decoder.DecodeRaw(dir.Path("logo.bmp"));
    ASSERT_TRUE(dynamic_cast<RawImage32*>(raw.get()));

    // The colour argument has no part in the result here, because the last argument asks for the
    // corner pixel.
    SmartPtr<TransparentColorFilter> filter =
        MakeRef<TransparentColorFilter>(0xFFFFFFFF, TransparentColorFilter::TopLeft, true);
    SmartPtr<Image> filtered = filter->Apply(raw);
    ASSERT_EQ(filtered.get(), raw.get()) << "changed in place";
    RawImage32& image = static_cast<RawImage32&>(*raw);
    EXPECT_TRUE(image.HasTransparency());
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 9; ++x) {
            uint32_t colour = picture.At(x, y);
            // Expectations go by colour and not by position, so a generated pixel that happens to
            // equal the key is covered too.
            EXPECT_EQ(image.GetPixel32(x, y), colour == key ? 0u : 0xFF000000u | colour)
                << x << "," << y;
        }
    }
}

TEST(TransparentColorFilter, EachCornerAndTheFull32BitKey) {
    // Six different values in two rows of three, so the index that turns to 0 tells which corner
    // was read: top right is 2, bottom left is 3.
    const uint32_t pixels[6] = {0x00000001, 0x00000002, 0x00000003,
                                0x00000004, 0x00000005, 0x00000006};
    struct Case {
        int32_t corner;
        int32_t keyedIndex;
    };
    for (const Case& c :
         {Case{TransparentColorFilter::TopLeft, 0}, Case{TransparentColorFilter::TopRight, 2},
          Case{TransparentColorFilter::BottomLeft, 3},
          Case{TransparentColorFilter::BottomRight, 5}}) {
        // A new image for each corner, since Apply overwrites the pixels.
        SmartPtr<RawImage32> image = RawImage32::Create(3, 2);
        std::copy(pixels, pixels + 6, image->GetPixels());
        SmartPtr<TransparentColorFilter> filter =
            MakeRef<TransparentColorFilter>(0, c.corner, true);
        filter->Apply(image);
        for (int32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(image->GetPixels()[i], i == c.keyedIndex ? 0u : 0xFF000000u | pixels[i])
                << "corner " << c.corner << " pixel " << i;
        }
    }
    // Without the corner the key must match in all 32 bits.
    SmartPtr<RawImage32> image = RawImage32::Create(2, 1);
    // The two pixels differ only in the top byte. The first does not match and is made opaque,
    // which turns it into 0xFFFF0000, the key's own value; the second matches and becomes 0.
    image->SetPixel32(0, 0, 0x00FF0000);
    image->SetPixel32(1, 0, 0xFFFF0000);
    SmartPtr<TransparentColorFilter> filter = MakeRef<TransparentColorFilter>(0xFFFF0000, 0, false);
    filter->Apply(image);
    EXPECT_EQ(image->GetPixel32(0, 0), 0xFFFF0000u);
    EXPECT_EQ(image->GetPixel32(1, 0), 0u);
}

TEST(TransparentColorFilter, EightBitImages) {
    SmartPtr<Palette> palette = MakeRef<Palette>(4);
    palette->SetColour(0, 0x111111);
    palette->SetColour(1, 0x00FF00);
    palette->SetColour(2, 0x222222);
    palette->SetColour(3, 0x00FF00);
    SmartPtr<RawImage8> image = RawImage8::Create(5, 2, palette);
    for (int32_t i = 0; i < 10; ++i) {
        // The rows hold 0 1 2 3 0 and 1 2 3 0 1, so the bottom right pixel, i = 9, has index 1.
        image->SetIndex(i % 5, i / 5, static_cast<uint8_t>(i % 4));
    }
    // The corner pixel's index, whatever its colour.
    SmartPtr<TransparentColorFilter> bottomRight =
        MakeRef<TransparentColorFilter>(0, TransparentColorFilter::BottomRight, true);
    bottomRight->Apply(image);
    EXPECT_EQ(image->GetTransparentIndex(), image->GetIndex(4, 1));
    // The key held twice in the palette: the first entry.
    SmartPtr<TransparentColorFilter> green = MakeRef<TransparentColorFilter>(0xFF00FF00, 0, false);
    green->Apply(image);
    EXPECT_EQ(image->GetTransparentIndex(), 1);
    // No match: unchanged.
    SmartPtr<TransparentColorFilter> blue = MakeRef<TransparentColorFilter>(0x0000FF, 0, false);
    blue->Apply(image);
    EXPECT_EQ(image->GetTransparentIndex(), 1);
}

TEST(TransparentColorFilter, LeavesOtherImagesAlone) {
    SmartPtr<TransparentColorFilter> filter =
        MakeRef<TransparentColorFilter>(0, TransparentColorFilter::TopLeft, true);
    // A null image is passed through as null.
    EXPECT_FALSE(filter->Apply(nullptr));
    SmartPtr<RawImage1> bits = RawImage1::Create(3, 3);
    EXPECT_EQ(filter->Apply(bits).get(), bits.get());
    EXPECT_FALSE(bits->GetBit(0, 0));
    // Zero width means there is no pixel at all, so the filter must not read a corner.
    SmartPtr<RawImage32> empty = RawImage32::Create(0, 4);
    EXPECT_EQ(filter->Apply(empty).get(), empty.get());
    EXPECT_FALSE(empty->HasTransparency()) << "no corner to take the key from";
}

} // namespace
} // namespace VYKAPI::test
