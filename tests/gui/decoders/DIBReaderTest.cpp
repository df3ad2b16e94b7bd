/*
 * Checks DIBReader on bitmap blocks: an info header, an optional colour table or masks, then the
 * rows. The parameterised test has ImageMagick write a bitmap, makes a top-down copy, and compares
 * the pixels DecodeFile gets from both with ImageMagick's own dump. The plain tests build blocks
 * in memory with MakeBlock, where exact field values and damaged headers are easy to set. Success
 * gives 0xRRGGBB pixels, top row first, and refusal gives an empty vector with the width set to 0.
 */
#include <gtest/gtest.h>

#include "VYKAPI/gui/decoders/DIBReader.h"
#include "tests/gui/decoders/TestImages.h"

namespace VYKAPI::test {
namespace {

// The platform's reader on a whole file: the block after the 14-byte file header, the pixel
// bits where the file's offset field says.
std::vector<uint32_t> DecodeFile(const Bytes& file, int32_t& width, int32_t& height) {
    // The field counts from the start of the file, while Decode counts from the block, so 14 comes
    // off: 54 in the file becomes 40. The file must be longer than its 14-byte header or the
    // unsigned size below wraps.
    uint32_t offset = Get32(file, 10);
    return DIBReader::Decode(file.data() + 14, file.size() - 14, offset - 14, width, height);
}

struct MadeBitmap {
    const char* name;
    int32_t width;
    int32_t height;
    int32_t colours; // 0: a full-colour picture
    // The last entry must be a format prefix such as "BMP3:", because the test appends the output
    // path to it.
    std::vector<std::string> options;
    uint16_t bitsPerPixel;
    uint32_t compression;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MadeBitmap.
void PrintTo(const MadeBitmap& made, std::ostream* out) {
    *out << made.name;
}

class DIBReaderFiles : public ::testing::TestWithParam<MadeBitmap> {};

// Every depth and layout ImageMagick writes, bottom-up as written and top-down after
// reversing the rows, against ImageMagick's own reading of the same file.
TEST_P(DIBReaderFiles, MatchImageMagick) {
    const MadeBitmap& made = GetParam();
    ScratchDir dir;
    RGBImage source = made.colours ? MakePaletted(made.width, made.height, made.colours, 7)
                                   : MakePattern(made.width, made.height, 11);
    WritePPM(dir.Path("source.ppm"), source);
    std::vector<std::string> args = {dir.Path("source.ppm")};
    args.insert(args.end(), made.options.begin(), made.options.end());
    std::string bmpName = std::string(made.name) + ".bmp";
    // Joins prefix and path into one argument, which makes ImageMagick choose the format by the
    // prefix.
    args.back() = args.back() + dir.Path(bmpName);
    ASSERT_TRUE(Convert(args)) << "convert-im6.q16 (Debian package imagemagick) is needed";
    Bytes bottomUp = ReadFileBytes(dir.Path(bmpName));
    // 54 is the file header plus a 40-byte info header, so the fixed offsets read below lie inside
    // the file.
    ASSERT_GT(bottomUp.size(), 54u);
    // Without this check and the next, an ImageMagick that picked another layout would leave the
    // intended depth untested while the test still passed.
    ASSERT_EQ(bottomUp[28] | (bottomUp[29] << 8), made.bitsPerPixel) << "fixture depth";
    ASSERT_EQ(Get32(bottomUp, 30), made.compression) << "fixture compression";
    WriteFileBytes(dir.Path("topdown.bmp"), FlipBMPToTopDown(bottomUp));

    for (const char* file : {bmpName.c_str(), "topdown.bmp"}) {
        SCOPED_TRACE(file);
        RGBImage expected = DumpWithImageMagick(dir.Path(file));
        ASSERT_EQ(expected.width, made.width);
        int32_t width = 0, height = 0;
        std::vector<uint32_t> pixels = DecodeFile(ReadFileBytes(dir.Path(file)), width, height);
        ASSERT_EQ(width, made.width);
        ASSERT_EQ(height, made.height);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                // Pixels are packed without padding, top row first, for both files. The cast keeps
                // the index from being computed in 32 bits.
                ASSERT_EQ(pixels[static_cast<size_t>(y) * width + x], expected.At(x, y))
                    << "pixel " << x << "," << y;
            }
        }
    }
}

// Below 32 bits the widths leave row padding to skip: 21 one-bit pixels fill 3 bytes of 4, and 37
// pixels of 24 bits fill 111 of 112. The names become test names, so they must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Depths, DIBReaderFiles,
    ::testing::Values(
        MadeBitmap{"mono", 21, 5, 2, {"-type", "Palette", "-compress", "None", "BMP3:"}, 1, 0},
        MadeBitmap{"nibbles", 13, 7, 12, {"-type", "Palette", "-compress", "None", "BMP3:"}, 4, 0},
        MadeBitmap{
            "indexed", 37, 23, 200, {"-type", "Palette", "-compress", "None", "BMP3:"}, 8, 0},
        MadeBitmap{"rgb565", 19, 6, 0, {"-define", "bmp:subtype=RGB565", "BMP:"}, 16, 3},
        MadeBitmap{"rgb555", 19, 6, 0, {"-define", "bmp:subtype=RGB555", "BMP:"}, 16, 3},
        MadeBitmap{"rgb24", 37, 9, 0, {"-type", "TrueColor", "BMP3:"}, 24, 0},
        MadeBitmap{"rgb24v5", 5, 4, 0, {"-type", "TrueColor", "BMP:"}, 24, 0},
        MadeBitmap{
            "rgb32", 7, 5, 0, {"-alpha", "set", "-define", "bmp3:alpha=true", "BMP3:"}, 32, 0},
        MadeBitmap{"argb32", 7, 5, 0, {"-alpha", "set", "BMP:"}, 32, 3}),
    [](const ::testing::TestParamInfo<MadeBitmap>& made) { return std::string(made.param.name); });

// A 40-byte info header, an optional colour table or masks, then the rows.
Bytes MakeBlock(int32_t width, int32_t height, uint16_t bpp, uint32_t compression,
                const std::vector<uint32_t>& table, const Bytes& rows, uint32_t coloursUsed = 0) {
    Bytes block;
    Put32(block, 40);
    Put32(block, static_cast<uint32_t>(width));
    // A negative height, which marks top-down rows, is stored as two's complement: -3 becomes
    // 0xFFFFFFFD.
    Put32(block, static_cast<uint32_t>(height));
    Put16(block, 1);
    Put16(block, bpp);
    Put32(block, compression);
    Put32(block, static_cast<uint32_t>(rows.size()));
    Put32(block, 2835);
    Put32(block, 2835);
    Put32(block, coloursUsed);
    Put32(block, 0);
    // Each entry moves the rows 4 bytes on, so callers pass 40 plus 4 per entry as the offset: 48
    // for two colours, 52 for three masks.
    for (uint32_t entry : table) {
        Put32(block, entry);
    }
    block.insert(block.end(), rows.begin(), rows.end());
    return block;
}

TEST(DIBReader, BitFieldsScaleEveryWidthToFullRange) {
    // 16-bit 5-5-5 without masks; 4 pixels in one row (8 bytes, no padding needed).
    Bytes rows;
    for (uint32_t pixel : {0x7FFFu, 0x001Fu, 0x4210u, 0x0000u}) {
        Put16(rows, pixel);
    }
    Bytes block = MakeBlock(4, 1, 16, 0, {}, rows);
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels = DIBReader::Decode(block.data(), block.size(), 40, width, height);
    // 0x4210 holds 16 of 31 in all three fields, and 16 scales to 0x84.
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFFFFFF, 0x0000FF, 0x848484, 0}));

    // 32-bit with 10-bit fields and a 2-bit one: the top 8 bits, and repeated bits.
    Bytes wide;
    // Also sets bits that no mask covers, which must not affect the colour.
    Put32(wide, 0xFFFFFFFFu);
    Put32(wide, (0x200u << 20) | (0x3FFu << 10) | 0x1u); // blue field 0x1 of 2 bits: 0x55
    Bytes block32 = MakeBlock(2, 1, 32, 3, {0x3FF00000u, 0x000FFC00u, 0x00000003u}, wide);
    pixels = DIBReader::Decode(block32.data(), block32.size(), 52, width, height);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFFFFFF, 0x80FF55}));
}

TEST(DIBReader, IndexPastTheColourTableIsBlack) {
    Bytes rows = {0, 1, 5, 0}; // 3 pixels and one padding byte
    // Index 5 would lie at byte 40 + 5 * 4 = 60, beyond this 52-byte block.
    Bytes block = MakeBlock(3, 1, 8, 0, {0x00112233, 0x00445566}, rows, 2);
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels = DIBReader::Decode(block.data(), block.size(), 48, width, height);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0x112233, 0x445566, 0}));
}

TEST(DIBReader, RefusesWhatThePlatformWouldNot) {
    // A valid 3 x 2 24-bit block: rows of 9 bytes plus 3 padding.
    const Bytes rows(24, 0x40);
    struct Case {
        const char* what;
        int32_t width;
        int32_t height;
        uint16_t bpp;
        uint32_t compression;
        std::vector<uint32_t> table;
        size_t trim;   // bytes cut off the end
        size_t bitsAt; // offset of the rows
    };
    // Blocks without a table are 64 bytes, so rows at 41 end one byte too far. The trimmed byte is
    // only padding, yet the last row must be complete. INT32_MIN has no positive counterpart in 32
    // bits. At 8 bits a colour count of 0 means 256 entries, 1024 bytes.
    const Case cases[] = {
        {"valid", 3, 2, 24, 0, {}, 0, 40},
        {"zero width", 0, 2, 24, 0, {}, 0, 40},
        {"negative width", -3, 2, 24, 0, {}, 0, 40},
        {"zero height", 3, 0, 24, 0, {}, 0, 40},
        {"width past 16 bits", 65536, 2, 24, 0, {}, 0, 40},
        {"height past 16 bits", 3, -65536, 24, 0, {}, 0, 40},
        {"lowest height", 3, INT32_MIN, 24, 0, {}, 0, 40},
        {"depth 2", 3, 2, 2, 0, {}, 0, 40},
        {"run-length coded", 3, 2, 8, 1, {}, 0, 40},
        {"bit fields at 24 bits", 3, 2, 24, 3, {0xFF0000, 0xFF00, 0xFF}, 0, 52},
        {"mask with a gap", 3, 2, 16, 3, {0x0F0F, 0x00F0, 0x000F}, 0, 52},
        {"one byte short", 3, 2, 24, 0, {}, 1, 40},
        {"rows past the block", 3, 2, 24, 0, {}, 0, 41},
        {"colour table past the block", 3, 2, 8, 0, {}, 0, 40},
    };
    for (const Case& c : cases) {
        Bytes block = MakeBlock(c.width, c.height, c.bpp, c.compression, c.table, rows);
        block.resize(block.size() - c.trim);
        // Starting at -1 shows that a refusal really writes 0.
        int32_t width = -1, height = -1;
        std::vector<uint32_t> pixels =
            DIBReader::Decode(block.data(), block.size(), c.bitsAt, width, height);
        bool valid = std::string(c.what) == "valid";
        EXPECT_EQ(!pixels.empty(), valid) << c.what;
        EXPECT_EQ(width, valid ? 3 : 0) << c.what;
    }
    Bytes block = MakeBlock(3, 2, 24, 0, {}, rows);
    Set32(block, 0, 39);
    DIBReader reader;
    EXPECT_FALSE(reader.Parse(block.data(), block.size(), 40)) << "short info header";
    // Claims 65 bytes in a 64-byte block.
    Set32(block, 0, static_cast<uint32_t>(block.size() + 1));
    EXPECT_FALSE(reader.Parse(block.data(), block.size(), 40)) << "header longer than the block";
    EXPECT_FALSE(reader.Parse(block.data(), 39, 40)) << "block shorter than a header";
    EXPECT_FALSE(reader.Parse(nullptr, 0, 0));
}

} // namespace
} // namespace VYKAPI::test
