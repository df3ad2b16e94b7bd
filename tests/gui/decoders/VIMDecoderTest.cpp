/*
 * Builds small VIM image files in memory and checks what the decoder makes of them. MakeVIM writes
 * a 16-byte header followed by the pixels, Decode runs the raw path over those bytes, and the last
 * test drives the native path with a raster context. The tests share kPixels, six pixels laid out
 * as 3 x 2, whose alpha values include 0, 0xFF and some in between. A refused file shows up as a
 * null image.
 */
#include <gtest/gtest.h>

#include "VYKAPI/gui/decoders/VIMDecoder.h"
#include "VYKAPI/gui/images/RawImage32.h"
#include "tests/gui/decoders/RasterPeek.h"
#include "tests/gui/decoders/TestImages.h"

namespace VYKAPI::test {
namespace {

// The header is 3 magic bytes, depth (4), transparency flag (1), width (4) and height (4). The
// sizes are not compared with the pixel count, so a test can declare a picture that its data does
// not fill.
Bytes MakeVIM(uint32_t depth, uint8_t transparent, uint32_t width, uint32_t height,
              const std::vector<uint32_t>& pixels) {
    Bytes file = {'V', 'I', 'M'};
    Put32(file, depth);
    file.push_back(transparent);
    Put32(file, width);
    Put32(file, height);
    for (uint32_t pixel : pixels) {
        Put32(file, pixel);
    }
    return file;
}

SmartPtr<RawImage32> Decode(const Bytes& file) {
    FileReader reader(file.data(), static_cast<uint32_t>(file.size()));
    VIMDecoder decoder;
    // The temporary returned by DecodeRaw lives until the end of the full expression, so the image
    // is still held while the new pointer takes it over. A null result, or an image of another
    // type, comes out as null.
    return SmartPtr<RawImage32>(dynamic_cast<RawImage32*>(decoder.DecodeRaw(reader).get()));
}

const std::vector<uint32_t> kPixels = {0xFF112233, 0x00445566, 0x80778899,
                                       0xFFAABBCC, 0x00000000, 0x12345678};

TEST(VIMDecoder, ReadsThePixelsAsTheyStand) {
    for (uint8_t flag : {0, 1, 7}) {
        SmartPtr<RawImage32> image = Decode(MakeVIM(32, flag, 3, 2, kPixels));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetWidth(), 3);
        EXPECT_EQ(image->GetHeight(), 2);
        EXPECT_EQ(image->HasTransparency(), flag != 0);
        EXPECT_EQ(image->GetPixel32(0, 0), 0xFF112233u);
        EXPECT_EQ(image->GetPixel32(1, 0), 0x00445566u);
        EXPECT_EQ(image->GetPixel32(2, 1), 0x12345678u);
    }
    Bytes longer = MakeVIM(32, 0, 3, 2, kPixels);
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    EXPECT_TRUE(Decode(longer)) << "bytes after the pixels are ignored";
    EXPECT_TRUE(Decode(MakeVIM(32, 0, 0, 0, {}))) << "an empty image";
}

TEST(VIMDecoder, BadFilesGiveNull) {
    Bytes good = MakeVIM(32, 0, 3, 2, kPixels);
    Bytes missing(good.begin(), good.end() - 1);
    Bytes magic = good;
    magic[2] = 'N';
    EXPECT_FALSE(Decode(missing)) << "one pixel byte missing";
    EXPECT_FALSE(Decode(magic)) << "magic";
    EXPECT_FALSE(Decode(MakeVIM(24, 0, 3, 2, kPixels))) << "depth 24";
    EXPECT_FALSE(Decode(MakeVIM(32, 0, 65536, 1, kPixels))) << "width past 16 bits";
    EXPECT_FALSE(Decode(MakeVIM(32, 0, 1, 65536, kPixels))) << "height past 16 bits";
    // 2^32 / 4 pixels would wrap a 32-bit byte count to 0.
    EXPECT_FALSE(Decode(MakeVIM(32, 0, 65535, 65535, kPixels))) << "pixels not in the file";
    // Ten bytes end two bytes into the width field.
    EXPECT_FALSE(Decode(Bytes(good.begin(), good.begin() + 10))) << "header cut off";
    EXPECT_FALSE(Decode(Bytes{})) << "empty";
}

// The native path is the base one: raw, then converted, with a mask where alpha is 0.
TEST(VIMDecoder, NativePathMasksTransparentPixels) {
    Bytes file = MakeVIM(32, 1, 3, 2, kPixels);
    FileReader reader(file.data(), static_cast<uint32_t>(file.size()));
    VIMDecoder decoder;
    SmartPtr<RasterDisplayContext> context = MakeContext();
    SmartPtr<NativeImage> native = decoder.DecodeNative(reader, context);
    ASSERT_TRUE(native);
    ASSERT_TRUE(native->GetMask());
    EXPECT_FALSE(NativeTransparent(*native, 0, 0));
    EXPECT_TRUE(NativeTransparent(*native, 1, 0));
    EXPECT_TRUE(NativeTransparent(*native, 1, 1));
    EXPECT_EQ(NativePixel(*native, 1, 0), 0u) << "black under the mask";
    // Alpha 0x80 is not 0, so this pixel keeps its colour.
    EXPECT_EQ(NativePixel(*native, 2, 0), 0x778899u);
}

} // namespace
} // namespace VYKAPI::test
