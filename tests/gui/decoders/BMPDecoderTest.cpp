/*
 * Checks the decoder's two paths: DecodeRaw, which gives palette or 32-bit pixel images, and
 * DecodeNative, which gives a platform image for a display context. Good files are mostly written
 * by ImageMagick, and MakeBitmaps adds a copy with the rows in the opposite order; the decoded
 * pictures are then compared pixel by pixel with ImageMagick's own reading of the same file. Other
 * files, such as damaged ones, are assembled byte by byte with little-endian fields. MakeBitmaps
 * needs the convert program on the machine and must run before the files it names are read.
 */
#include <gtest/gtest.h>

#include "VYKAPI/gui/decoders/BMPDecoder.h"
#include "VYKAPI/gui/images/RawImage32.h"
#include "VYKAPI/gui/images/RawImage8.h"
#include "tests/gui/decoders/RasterPeek.h"
#include "tests/gui/decoders/TestImages.h"

namespace VYKAPI::test {
namespace {

// The reader and the decoder are gone when this returns, so a caller that goes on to read pixels
// relies on the image holding its own data.
SmartPtr<RawImage> DecodeRawBytes(const Bytes& bytes) {
    FileReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    BMPDecoder decoder;
    return decoder.DecodeRaw(reader);
}

SmartPtr<NativeImage> DecodeNativeBytes(const Bytes& bytes) {
    FileReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    BMPDecoder decoder;
    SmartPtr<RasterDisplayContext> context = MakeContext();
    return decoder.DecodeNative(reader, context);
}

// Makes name.bmp from a picture with ImageMagick, and its top-down twin top-name.bmp.
void MakeBitmaps(const ScratchDir& dir, const std::string& name, const RGBImage& picture,
                 const std::vector<std::string>& options) {
    WritePPM(dir.Path(name + ".ppm"), picture);
    std::vector<std::string> args = {dir.Path(name + ".ppm")};
    args.insert(args.end(), options.begin(), options.end());
    // The last option is a format prefix such as "BMP3:", and the output path is joined onto it.
    // The options must therefore not be empty, or the path would be added to the input name
    // instead.
    args.back() += dir.Path(name + ".bmp");
    ASSERT_TRUE(Convert(args)) << "convert-im6.q16 (Debian package imagemagick) is needed";
    WriteFileBytes(dir.Path("top-" + name + ".bmp"),
                   FlipBMPToTopDown(ReadFileBytes(dir.Path(name + ".bmp"))));
}

// Gives one colour form for the image kinds the tests meet: an 8-bit image is looked up in its
// palette, a 32-bit one is read directly, and the rest are taken to be native.
uint32_t ColourAt(const Image& image, int32_t x, int32_t y) {
    if (const RawImage8* indexed = dynamic_cast<const RawImage8*>(&image)) {
        return indexed->GetPalette()->GetColour(indexed->GetIndex(x, y));
    }
    if (const RawImage32* direct = dynamic_cast<const RawImage32*>(&image)) {
        return direct->GetPixel32(x, y);
    }
    return NativePixel(const_cast<Image&>(image), x, y);
}

// The sizes are settled first, since the loops index the image by the expected size. The first
// differing pixel ends the comparison, which keeps one bad file from printing a failure for each
// pixel.
void ExpectSamePicture(const Image& image, const RGBImage& expected) {
    ASSERT_EQ(image.GetWidth(), expected.width);
    ASSERT_EQ(image.GetHeight(), expected.height);
    for (int32_t y = 0; y < expected.height; ++y) {
        for (int32_t x = 0; x < expected.width; ++x) {
            ASSERT_EQ(ColourAt(image, x, y), expected.At(x, y)) << "pixel " << x << "," << y;
        }
    }
}

// Raw path: 8-bit and 24-bit files of odd widths (padding 3, 2 and 1 bytes per row) in both
// row orders, read from files, against ImageMagick's reading of them.
TEST(BMPDecoderRaw, MatchesImageMagickInBothRowOrders) {
    ScratchDir dir;
    for (int32_t width : {1, 5, 37}) {
        SCOPED_TRACE("width " + std::to_string(width));
        // The height gives at least 256 pixels at each width (259, 270 and 333), room for all 256
        // colours. With too few colours ImageMagick could choose a smaller depth, which the raw
        // path refuses.
        MakeBitmaps(dir, "indexed", MakePaletted(width, 256 / width + 3, 256, width),
                    {"-type", "Palette", "-compress", "None", "BMP3:"});
        MakeBitmaps(dir, "rgb", MakePattern(width, 7, width), {"-type", "TrueColor", "BMP3:"});
        MakeBitmaps(dir, "rgbv5", MakePattern(width, 3, width + 1), {"-type", "TrueColor", "BMP:"});
        for (const char* name :
             {"indexed", "top-indexed", "rgb", "top-rgb", "rgbv5", "top-rgbv5"}) {
            SCOPED_TRACE(name);
            std::string path = dir.Path(std::string(name) + ".bmp");
            BMPDecoder decoder;
            SmartPtr<RawImage> image = decoder.DecodeRaw(path);
            ASSERT_TRUE(image);
            ExpectSamePicture(*image, DumpWithImageMagick(path));
            if (RawImage8* indexed = dynamic_cast<RawImage8*>(image.get())) {
                EXPECT_EQ(indexed->GetPalette()->GetCount(), 256);
                EXPECT_EQ(indexed->GetTransparentIndex(), -1);
            } else {
                RawImage32* direct = dynamic_cast<RawImage32*>(image.get());
                ASSERT_TRUE(direct);
                EXPECT_FALSE(direct->HasTransparency());
                EXPECT_EQ(direct->GetPixel32(0, 0) >> 24, 0u);
            }
        }
    }
}

// The raw path always reads 256 palette entries: with a smaller colours-used field the
// rows are taken from after those 1024 bytes.
TEST(BMPDecoderRaw, ReadsAFull256EntryPaletteWhateverColoursUsedSays) {
    const int32_t width = 3, height = 2;
    Bytes file = {'B', 'M'};
    Put32(file, 0);
    Put32(file, 0);
    // The pixel offset agrees with the full palette: 14 bytes of file header, 40 of info header
    // and 256 entries of 4 bytes make 1078.
    Put32(file, 14 + 40 + 1024);
    Put32(file, 40);
    Put32(file, width);
    Put32(file, height);
    Put16(file, 1);
    Put16(file, 8);
    for (uint32_t field : {0u, 0u, 0u, 0u, 2u, 0u}) { // colours used: 2
        Put32(file, field);
    }
    for (int32_t i = 0; i < 256; ++i) {
        Put32(file, 0x00010203u * static_cast<uint32_t>(i)); // blue, green, red, 0
    }
    Bytes rows = {7, 8, 9, 0, 250, 251, 252, 0}; // bottom row first
    file.insert(file.end(), rows.begin(), rows.end());
    // The total, 1078 + 8 = 1086, replaces the zero written at offset 2.
    Set32(file, 2, static_cast<uint32_t>(file.size()));

    SmartPtr<RawImage> image = DecodeRawBytes(file);
    RawImage8* indexed = dynamic_cast<RawImage8*>(image.get());
    ASSERT_TRUE(indexed);
    EXPECT_EQ(indexed->GetPalette()->GetCount(), 256);
    // For entry 255 the product is 0x010100FD, so the entry's fourth byte is 1. It must be
    // ignored, which leaves the colour 0x0100FD.
    EXPECT_EQ(indexed->GetPalette()->GetColour(255), (0x010203u * 255) & 0xFFFFFF);
    EXPECT_EQ(indexed->GetPadding(), 1);
    // A positive height stores the bottom row first, so the second stored row, 250 to 252, is the
    // top of the picture. Each row has 3 indices and 1 byte of padding.
    EXPECT_EQ(indexed->GetIndex(0, 0), 250);
    EXPECT_EQ(indexed->GetIndex(2, 0), 252);
    EXPECT_EQ(indexed->GetIndex(0, 1), 7);
    EXPECT_EQ(indexed->GetIndex(2, 1), 9);
}

// Native path: every depth the platform takes, including the 16 and 32-bit files that the
// raw path refuses and files with the long (124-byte) info header.
TEST(BMPDecoderNative, DecodesEveryDepthThePlatformTakes) {
    ScratchDir dir;
    struct Made {
        const char* name;
        RGBImage picture;
        std::vector<std::string> options;
        bool rawToo; // the raw path gives an image too (8 and 24 bits)
    };
    // The number of colours steers the depth ImageMagick writes: 2 for one bit, 12 for four bits
    // and 70 for eight.
    const Made made[] = {
        {"mono",
         MakePaletted(21, 5, 2, 1),
         {"-type", "Palette", "-compress", "None", "BMP3:"},
         false},
        {"nibbles",
         MakePaletted(13, 7, 12, 2),
         {"-type", "Palette", "-compress", "None", "BMP3:"},
         false},
        {"indexed",
         MakePaletted(9, 9, 70, 3),
         {"-type", "Palette", "-compress", "None", "BMP3:"},
         true},
        {"rgb565", MakePattern(19, 6, 4), {"-define", "bmp:subtype=RGB565", "BMP:"}, false},
        {"rgb555", MakePattern(19, 6, 5), {"-define", "bmp:subtype=RGB555", "BMP:"}, false},
        {"rgb24", MakePattern(37, 9, 6), {"-type", "TrueColor", "BMP3:"}, true},
        {"rgb24v5", MakePattern(6, 4, 7), {"-type", "TrueColor", "BMP:"}, true},
        {"rgb32",
         MakePattern(7, 5, 8),
         {"-alpha", "set", "-define", "bmp3:alpha=true", "BMP3:"},
         false},
        {"argb32", MakePattern(7, 5, 9), {"-alpha", "set", "BMP:"}, false},
    };
    for (const Made& m : made) {
        SCOPED_TRACE(m.name);
        MakeBitmaps(dir, m.name, m.picture, m.options);
        for (const std::string& name : {std::string(m.name), "top-" + std::string(m.name)}) {
            SCOPED_TRACE(name);
            Bytes file = ReadFileBytes(dir.Path(name + ".bmp"));
            SmartPtr<NativeImage> native = DecodeNativeBytes(file);
            ASSERT_TRUE(native);
            // No mask is expected, not even for the files written with an alpha channel.
            EXPECT_EQ(native->GetMask(), nullptr);
            ExpectSamePicture(*native, DumpWithImageMagick(dir.Path(name + ".bmp")));
            EXPECT_EQ(DecodeRawBytes(file).IsNull(), !m.rawToo);
        }
    }
}

// The raw path decodes uncompressed rows only: a run-length file (ImageMagick writes 8-bit
// ones run-length coded by default) is refused by both paths rather than read as
// pixels. The 4-bit twin is made by hand, as ImageMagick codes only 8-bit files so.
TEST(BMPDecoder, RunLengthFilesAreRefusedByBothPaths) {
    ScratchDir dir;
    WritePPM(dir.Path("rle8.ppm"), MakePaletted(13, 7, 70, 11));
    ASSERT_TRUE(Convert({dir.Path("rle8.ppm"), "-type", "Palette", "-compress", "RLE",
                         "BMP3:" + dir.Path("rle8.bmp")}));
    Bytes rle8 = ReadFileBytes(dir.Path("rle8.bmp"));
    ASSERT_GE(rle8.size(), 54u);
    // Offset 30 holds the compression field. If ImageMagick had written plain rows, the refusals
    // below would fail for a reason that has nothing to do with the decoder.
    ASSERT_EQ(Get32(rle8, 30), 1u) << "ImageMagick did not write a run-length file";

    Bytes rle4 = {'B', 'M'};
    // The sizes add up, 14 + 40 + 64 for 16 palette entries + 8 of coded data = 126, so a wrong
    // length is not what gets the file refused.
    Put32(rle4, 14 + 40 + 64 + 8);
    Put32(rle4, 0);
    Put32(rle4, 14 + 40 + 64);
    Put32(rle4, 40);
    Put32(rle4, 4); // width
    Put32(rle4, 1); // height
    Put16(rle4, 1);
    Put16(rle4, 4);
    Put32(rle4, 2); // run-length 4
    Put32(rle4, 8);
    for (int i = 0; i < 4; ++i) {
        Put32(rle4, 0);
    }
    for (int i = 0; i < 16; ++i) {
        Put32(rle4, 0x00101010 * static_cast<uint32_t>(i));
    }
    // Four pixels alternating 1 and 2, end of line, end of bitmap.
    for (uint8_t b : {0x04, 0x12, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}) {
        rle4.push_back(b);
    }

    for (const auto& [what, file] :
         {std::pair<const char*, Bytes>{"8-bit", rle8}, {"4-bit", rle4}}) {
        EXPECT_FALSE(DecodeRawBytes(file)) << what;
        EXPECT_FALSE(DecodeNativeBytes(file)) << what;
    }
}

// A 4 x 2 24-bit file with a 40-byte header.
Bytes SmallBitmap() {
    // A row is 4 x 3 = 12 bytes and needs no padding, so two rows take 24 bytes and the whole file
    // 78.
    Bytes file = {'B', 'M'};
    Put32(file, 14 + 40 + 24);
    Put32(file, 0);
    Put32(file, 54);
    Put32(file, 40);
    Put32(file, 4);
    Put32(file, 2);
    Put16(file, 1);
    Put16(file, 24);
    for (int i = 0; i < 6; ++i) {
        Put32(file, 0);
    }
    file.resize(file.size() + 24, 0x7F);
    return file;
}

// Bad files give null through both paths, and nothing is allocated for pixels that are not
// in the file.
TEST(BMPDecoder, BadFilesGiveNull) {
    // The untouched file has to decode on both paths first; otherwise the nulls below would prove
    // nothing about the changed field.
    ASSERT_TRUE(DecodeRawBytes(SmallBitmap()));
    ASSERT_TRUE(DecodeNativeBytes(SmallBitmap()));
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        size_t width; // bytes written at 'at': 2 or 4
        bool rawNull;
        bool nativeNull;
    };
    // Each entry overwrites one header field. A wrong file size at offset 2 matters to the native
    // path alone: 14 is shorter than the headers, and 79 is one byte more than the 78 present.
    // With 65535 rows the pixels would take 65535 x 12 = 786420 bytes where 24 exist.
    const Case cases[] = {
        {"magic", 0, 0x4D43, 2, true, true},
        {"negative width", 18, static_cast<uint32_t>(-4), 4, true, true},
        {"width past 16 bits", 18, 65536, 4, true, true},
        {"height past 16 bits", 22, static_cast<uint32_t>(-65536), 4, true, true},
        {"rows not in the file", 22, 65535, 4, true, true},
        {"depth 16 with a 24-bit layout", 28, 16, 2, true, false},
        {"depth 1", 28, 1, 2, true, false},
        {"short info header", 14, 12, 4, true, true},
        {"run-length 8 compression", 30, 1, 4, true, true},
        {"run-length 4 compression", 30, 2, 4, true, true},
        {"bit fields on 24 bits", 30, 3, 4, true, true},
        {"JPEG compression", 30, 4, 4, true, true},
        {"file size 14", 2, 14, 4, false, true},
        {"file size past the file", 2, 14 + 40 + 25, 4, false, true},
        {"file size of 2 GB", 2, 0x7FFFFFFF, 4, false, true},
    };
    for (const Case& c : cases) {
        Bytes file = SmallBitmap();
        for (size_t i = 0; i < c.width; ++i) {
            // The lowest byte goes first: 65536 in four bytes becomes 0, 0, 1, 0.
            file[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        }
        EXPECT_EQ(DecodeRawBytes(file).IsNull(), c.rawNull) << c.what;
        EXPECT_EQ(DecodeNativeBytes(file).IsNull(), c.nativeNull) << c.what;
    }
    Bytes cut = SmallBitmap();
    cut.pop_back();
    EXPECT_FALSE(DecodeRawBytes(cut)) << "one pixel byte missing";
    EXPECT_FALSE(DecodeNativeBytes(cut)) << "one pixel byte missing";

    BMPDecoder decoder;
    FileReader closed;
    EXPECT_FALSE(decoder.DecodeRaw(closed));
    EXPECT_FALSE(decoder.DecodeRaw("/nonexistent/qt7700.bmp"));
    SmartPtr<RasterDisplayContext> context = MakeContext();
    EXPECT_FALSE(decoder.DecodeNative(closed, context));
    Bytes file = SmallBitmap();
    // The reader is fresh and the file good, so the missing context must be what causes the null.
    FileReader reader(file.data(), static_cast<uint32_t>(file.size()));
    EXPECT_FALSE(decoder.DecodeNative(reader, nullptr)) << "no context";
}

TEST(BMPDecoder, DuplicateIsAnIdleBMPDecoder) {
    BMPDecoder decoder;
    // Duplicate hands over a plain pointer that the caller owns, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<ImageDecoder> copy(decoder.Duplicate());
    ASSERT_TRUE(dynamic_cast<BMPDecoder*>(copy.get()));
    Bytes file = SmallBitmap();
    FileReader reader(file.data(), static_cast<uint32_t>(file.size()));
    // The copy decodes on its own, without the original ever having been used.
    EXPECT_TRUE(copy->DecodeRaw(reader));
    EXPECT_FALSE(copy->GetAnimation());
}

} // namespace
} // namespace VYKAPI::test
