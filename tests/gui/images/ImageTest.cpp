/*
 * Exercises the raw pixel buffers of 1, 8 and 32 bits, their conversion to native images with a
 * mask, and the animations and filters that work on images. Data goes from a raw image through
 * CreateNative or DrawImage and is read back as pixels, so the expected values show what the trip
 * changes. Tests that convert make a small canvas first, to have a display context to convert for.
 * Creation answers a bad size with an empty pointer.
 */
#include <gtest/gtest.h>

#include "VYKAPI/gui/images/Animation.h"
#include "VYKAPI/gui/images/ImageFilter.h"
#include "VYKAPI/gui/images/RawImage1.h"
#include "VYKAPI/gui/images/RawImage32.h"
#include "VYKAPI/gui/images/RawImage8.h"
#include "VYKAPI/gui/raster/RasterNativeIcon.h"
#include "tests/gui/support/GuiTestSupport.h"

namespace VYKAPI::test {
namespace {

TEST(RawImages, RowLayoutIsPaddedToFourBytes) {
    SmartPtr<Palette> palette = MakeRef<Palette>(2);
    SmartPtr<RawImage8> eight = RawImage8::Create(5, 3, palette);
    ASSERT_TRUE(eight);
    // Five bytes round up to the next multiple of 4, so 3 are padding and the buffer takes 8 * 3 =
    // 24. The 1-bit row below needs 2 bytes for 10 pixels, padded to 4; one byte is full and the
    // other holds 10 - 8 = 2 bits.
    EXPECT_EQ(eight->GetStride(), 8);
    EXPECT_EQ(eight->GetPadding(), 3);
    EXPECT_EQ(eight->GetBufferSize(), 24u);
    SmartPtr<RawImage1> one = RawImage1::Create(10, 2);
    EXPECT_EQ(one->GetBytesPerRow(), 2);
    EXPECT_EQ(one->GetStride(), 4);
    EXPECT_EQ(one->GetWholeBytes(), 1);
    EXPECT_EQ(one->GetRemainingBits(), 2);
    SmartPtr<RawImage32> wide = RawImage32::Create(3, 2);
    EXPECT_EQ(wide->GetStride(), 12);
    EXPECT_FALSE(wide->HasTransparency());
    EXPECT_FALSE(RawImage32::Create(70000, 1));
    EXPECT_FALSE(RawImage8::Create(-1, 1, palette));
}

TEST(RawImages, RowCursorStopsAtThePixelsOfTheRow) {
    SmartPtr<RawImage8> eight = RawImage8::Create(3, 2, nullptr);
    // Puts write at a cursor that SetRow places at the start of a row, and each successful one
    // moves it on by a pixel. The row takes 4 bytes for 3 pixels, so the fourth put would fit the
    // buffer but is refused.
    eight->SetRow(1);
    EXPECT_TRUE(eight->PutIndex(7));
    EXPECT_TRUE(eight->PutIndex(8));
    EXPECT_TRUE(eight->PutIndex(9));
    EXPECT_FALSE(eight->PutIndex(10)); // padding is not a pixel
    EXPECT_EQ(eight->GetIndex(2, 1), 9);
    // The image has rows 0 and 1; choosing row 2 shows up as a refused put.
    eight->SetRow(2);
    EXPECT_FALSE(eight->PutIndex(1));

    SmartPtr<RawImage1> bits = RawImage1::Create(10, 2);
    bits->SetRow(1);
    for (int i = 0; i < 10; ++i) {
        // Sets pixels 0, 3, 6 and 9. Pixels fill a byte from its top bit down, so the first eight
        // give 0x92 and pixel 9 becomes 0x40 of the second byte.
        EXPECT_TRUE(bits->PutBit(i % 3 == 0));
    }
    EXPECT_FALSE(bits->PutBit(true));
    EXPECT_EQ(bits->GetRow(1)[0], 0x92); // 1001 0010
    EXPECT_EQ(bits->GetRow(1)[1], 0x40); // bit 9 set, nothing past the width
    EXPECT_TRUE(bits->GetBit(9, 1));
    EXPECT_FALSE(bits->GetBit(9, 0));

    SmartPtr<RawImage32> wide = RawImage32::Create(2, 1);
    wide->SetRow(0);
    EXPECT_TRUE(wide->PutPixel32(0x11223344));
    EXPECT_TRUE(wide->PutPixel32(0x55667788));
    EXPECT_FALSE(wide->PutPixel32(0));
    EXPECT_EQ(wide->GetPixel32(1, 0), 0x55667788u);
}

TEST(RawImages, TransparentPixelsTurnBlackOnTheFirstConversion) {
    Canvas canvas(1, 1);
    SmartPtr<RawImage32> raw = RawImage32::Create(2, 1);
    raw->SetPixel32(0, 0, 0x00ABCDEF);
    raw->SetPixel32(1, 0, 0x01ABCDEF);
    raw->SetHasTransparency(true);
    SmartPtr<NativeImage> native = raw->CreateNative(canvas.image->GetDisplayContext());
    ASSERT_TRUE(native);
    // The conversion writes into the source: a pixel whose top byte is 0 loses its colour. A top
    // byte of 1 is enough to keep it, and since the mask knows only shown or hidden, it comes back
    // as 0xFF.
    EXPECT_EQ(raw->GetPixel32(0, 0), 0u);
    EXPECT_EQ(raw->GetPixel32(1, 0), 0x01ABCDEFu);
    ASSERT_TRUE(native->GetMask());
    SmartPtr<RawImage32> back = native->GetRawImage();
    EXPECT_TRUE(back->HasTransparency());
    EXPECT_EQ(back->GetPixel32(0, 0), 0x00000000u); // black, top byte 0 under the mask
    EXPECT_EQ(back->GetPixel32(1, 0), 0xFFABCDEFu);
}

TEST(RawImages, OpaqueImagesConvertWithoutMask) {
    Canvas canvas(1, 1);
    SmartPtr<RawImage32> raw = RawImage32::Create(1, 1);
    // The top byte is 0 here too, but without the transparency flag it is ignored and the pixel
    // keeps its colour.
    raw->SetPixel32(0, 0, 0x00123456);
    SmartPtr<NativeImage> native = raw->CreateNative(canvas.image->GetDisplayContext());
    EXPECT_FALSE(native->GetMask());
    SmartPtr<RawImage32> back = native->GetRawImage();
    EXPECT_FALSE(back->HasTransparency());
    EXPECT_EQ(back->GetPixel32(0, 0) & 0xFFFFFF, 0x123456u);
}

TEST(RawImages, PaletteImagesMaskTheirTransparentIndex) {
    Canvas canvas(3, 1, 0x00FF00);
    uint32_t colours[] = {0xFF0000, 0x0000FF, 0xFFFFFF};
    SmartPtr<Palette> palette = MakeRef<Palette>(colours, 3);
    SmartPtr<RawImage8> raw = RawImage8::Create(3, 1, palette);
    raw->SetIndex(0, 0, 0);
    // The middle pixel takes index 2, the transparent one. Its palette colour is white, so a green
    // result can only come from the canvas behind it.
    raw->SetIndex(1, 0, 2);
    raw->SetIndex(2, 0, 1);
    raw->SetTransparentIndex(2);
    canvas.graphics->DrawImage(raw, 0, 0);
    EXPECT_EQ(canvas.At(0, 0), 0xFF0000u);
    EXPECT_EQ(canvas.At(1, 0), 0x00FF00u); // the background shows through
    EXPECT_EQ(canvas.At(2, 0), 0x0000FFu);
    EXPECT_EQ(palette->GetColour(2), 0xFFFFFFu); // the palette itself is untouched
    EXPECT_EQ(raw->GetPixel32(0, 0), 0xFFFF0000u);
    EXPECT_EQ(raw->GetPixel32(1, 0), 0u);
}

TEST(RawImages, OneBitImagesAreBlackAndWhite) {
    Canvas canvas(2, 1, 0x00FF00);
    SmartPtr<RawImage1> bits = RawImage1::Create(2, 1);
    // Only pixel 1 is written; pixel 0 comes out black because a new image starts with its bits
    // cleared.
    bits->SetBit(1, 0, true);
    canvas.graphics->DrawImage(bits, 0, 0);
    EXPECT_EQ(canvas.At(0, 0), 0x000000u);
    EXPECT_EQ(canvas.At(1, 0), 0xFFFFFFu);
    EXPECT_FALSE(bits->Duplicate());
}

TEST(NativeImages, DuplicateCopiesPixelsAndSharesTheMask) {
    Canvas canvas(1, 1);
    SmartPtr<RawImage32> raw = RawImage32::Create(2, 1);
    raw->SetPixel32(0, 0, 0xFF112233);
    raw->SetPixel32(1, 0, 0x00000000);
    raw->SetHasTransparency(true);
    SmartPtr<NativeImage> native = raw->CreateNative(canvas.image->GetDisplayContext());
    SmartPtr<NativeImage> copy = native->Duplicate();
    ASSERT_TRUE(copy);
    // Both images point to the same mask object, not to equal copies, so a change to that mask
    // would show in both.
    EXPECT_EQ(copy->GetMask(), native->GetMask());
    // Drawing into the copy leaves the original alone.
    copy->GetGraphics()->SetColor(0x445566);
    copy->GetGraphics()->FillRect(0, 0, 2, 1);
    EXPECT_EQ(native->GetRawImage()->GetPixel32(0, 0), 0xFF112233u);
    SmartPtr<NativeIcon> icon = native->ToIcon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(static_cast<RasterNativeIcon*>(icon.get())->GetImage()->GetMask(), native->GetMask());
}

TEST(NativeImages, GraphicsIsMadeOnceAndBoundToTheImage) {
    SmartPtr<RasterNativeImage> image = RasterNativeImage::Create(2, 2);
    Graphics* graphics = image->GetGraphics();
    ASSERT_TRUE(graphics);
    EXPECT_EQ(image->GetGraphics(), graphics);
    // Checked from both ends: the graphics draws on the image's context, and that context hands
    // back the same graphics.
    EXPECT_EQ(graphics->GetTarget(), image->GetDisplayContext());
    EXPECT_EQ(image->GetDisplayContext()->GetGraphics(), graphics);
    EXPECT_FALSE(RasterNativeImage::Create(-1, 2));
}

TEST(Animations, MakeNativeConvertsRawFramesAndMakesTheComposite) {
    Canvas canvas(1, 1);
    SmartPtr<Animation> animation = MakeRef<Animation>(8, 6);
    for (int i = 0; i < 2; ++i) {
        SmartPtr<RawImage32> raw = RawImage32::Create(4, 4);
        raw->Fill(0xFF000000u | static_cast<uint32_t>(i));
        SmartPtr<AnimationFrame> frame = MakeRef<AnimationFrame>(raw, 100 * (i + 1));
        animation->AddFrame(frame);
    }
    EXPECT_EQ(animation->GetCurrentFrame(), animation->GetFrame(0));
    // Set before MakeNative, because that call makes the composite. The composite takes the
    // animation's width of 8, not the frames' 4.
    animation->SetNeedsComposition(true);
    animation->MakeNative(canvas.image->GetDisplayContext());
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(dynamic_cast<NativeImage*>(animation->GetFrame(i)->GetImage()));
    }
    EXPECT_EQ(animation->GetFrame(1)->GetDelay(), 200);
    ASSERT_TRUE(animation->GetComposite());
    EXPECT_EQ(animation->GetComposite()->GetWidth(), 8);
    EXPECT_EQ(animation->NextFrame(), 1);
    EXPECT_EQ(animation->NextFrame(), 0);

    SmartPtr<Animation> transparent = MakeRef<Animation>(8, 6);
    transparent->AddFrame(new AnimationFrame(RawImage32::Create(1, 1), 10));
    transparent->SetNeedsComposition(true);
    // A transparent first frame rules the composite out, even though composition was asked for.
    transparent->SetFirstFrameTransparent(true);
    transparent->MakeNative(canvas.image->GetDisplayContext());
    EXPECT_FALSE(transparent->GetComposite());
}

TEST(ImageFilters, TheBaseFilterReturnsTheImageItself) {
    SmartPtr<RawImage32> raw = RawImage32::Create(1, 1);
    SmartPtr<ImageFilter> filter = MakeRef<ImageFilter>();
    // Pointers are compared, not pixels: the base filter hands back its argument without copying
    // it.
    EXPECT_EQ(filter->Apply(raw).get(), raw.get());
}

} // namespace
} // namespace VYKAPI::test
