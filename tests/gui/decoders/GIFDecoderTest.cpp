#include <gtest/gtest.h>

#include "VYKAPI/gui/decoders/GIFDecoder.h"
#include "tests/gui/decoders/RasterPeek.h"
#include "tests/gui/decoders/TestImages.h"

namespace VYKAPI::test {
namespace {

const std::vector<uint32_t> kColours = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF,
                                        0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF};

// Decodes in raw mode with a memory reader.
SmartPtr<RawImage> DecodeRaw(GIFDecoder& decoder, const Bytes& file) {
    FileReader reader(file.data(), static_cast<uint32_t>(file.size()));
    return decoder.DecodeRaw(reader);
}

RawImage8* FrameImage(Animation& animation, int32_t index) {
    return dynamic_cast<RawImage8*>(animation.GetFrame(index)->GetImage());
}

std::vector<uint8_t> IndicesOf(const RawImage8& image) {
    std::vector<uint8_t> indices;
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
        for (int32_t x = 0; x < image.GetWidth(); ++x) {
            indices.push_back(image.GetIndex(x, y));
        }
    }
    return indices;
}

// Every frame as giflib reads it: position, size, indices, palette, delay, disposal and
// transparency, and the loop count.
void ExpectSameAsGiflib(const Bytes& file) {
    GifInfo expected = ReadWithGiflib(file);
    ASSERT_TRUE(expected.ok);
    GIFDecoder decoder;
    SmartPtr<RawImage> first = DecodeRaw(decoder, file);
    ASSERT_TRUE(first);
    SmartPtr<Animation> animation = decoder.GetAnimation();
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->GetFrame(0)->GetImage(), first.get());
    EXPECT_EQ(animation->GetWidth(), expected.screenWidth);
    EXPECT_EQ(animation->GetHeight(), expected.screenHeight);
    ASSERT_EQ(animation->GetFrameCount(), static_cast<int32_t>(expected.frames.size()));
    bool anySmaller = false;
    bool anyZeroDelay = false;
    for (int32_t i = 0; i < animation->GetFrameCount(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const GifFrameInfo& want = expected.frames[i];
        AnimationFrame* frame = animation->GetFrame(i);
        RawImage8* image = FrameImage(*animation, i);
        ASSERT_TRUE(image);
        EXPECT_EQ(frame->GetLeft(), want.left);
        EXPECT_EQ(frame->GetTop(), want.top);
        ASSERT_EQ(image->GetWidth(), want.width);
        ASSERT_EQ(image->GetHeight(), want.height);
        EXPECT_EQ(IndicesOf(*image), want.indices);
        ASSERT_EQ(image->GetPalette()->GetCount(), static_cast<int32_t>(want.colours.size()));
        for (size_t c = 0; c < want.colours.size(); ++c) {
            ASSERT_EQ(image->GetPalette()->GetColour(static_cast<int32_t>(c)), want.colours[c]);
        }
        EXPECT_EQ(frame->GetDelay(), want.delayMs);
        EXPECT_EQ(frame->GetDisposal(), want.disposal);
        EXPECT_EQ(image->GetTransparentIndex(), want.transparentIndex);
        anySmaller |= want.width != expected.screenWidth || want.height != expected.screenHeight;
        anyZeroDelay |= want.hasControl && want.delayMs == 0;
    }
    EXPECT_EQ(animation->NeedsComposition(), anySmaller);
    EXPECT_EQ(animation->IsFirstFrameTransparent(), expected.frames[0].transparentIndex >= 0);
    // A graphic control with delay 0 sets the loop count to 1 unless a looping extension
    // comes later; ImageMagick writes that extension before the first frame.
    int32_t loops = expected.loopCount >= 0 && !anyZeroDelay ? expected.loopCount
                    : anyZeroDelay                           ? 1
                                                             : 0;
    EXPECT_EQ(animation->GetLoopCount(), loops);
}

// GIFs written by ImageMagick: interlaced, transparent, and animated with smaller frames,
// local palettes, delays, disposal methods and a loop count.
TEST(GIFDecoderFiles, MatchGiflibAndImageMagick) {
    ScratchDir dir;
    WritePPM(dir.Path("big.ppm"), MakePattern(41, 29, 1));
    WritePPM(dir.Path("small.ppm"), MakePattern(13, 9, 2));
    WritePPM(dir.Path("tiny.ppm"), MakePaletted(11, 7, 3, 3));
    ASSERT_TRUE(Convert({dir.Path("big.ppm"), "-interlace", "GIF", dir.Path("interlaced.gif")}))
        << "convert-im6.q16 (Debian package imagemagick) is needed";
    ASSERT_TRUE(
        Convert({"-size", "20x15", "xc:red", "-fill", "blue", "-draw", "rectangle 3,3 10,10",
                 "-transparent", "red", dir.Path("transparent.gif")}));
    ASSERT_TRUE(Convert({"-loop",
                         "3",
                         "-delay",
                         "7",
                         dir.Path("big.ppm"),
                         "-dispose",
                         "background",
                         "-delay",
                         "12",
                         "-page",
                         "+5+7",
                         dir.Path("small.ppm"),
                         "-dispose",
                         "previous",
                         "-delay",
                         "30",
                         "-page",
                         "+20+3",
                         dir.Path("tiny.ppm"),
                         dir.Path("animated.gif")}));
    ASSERT_TRUE(Convert({"-delay", "0", dir.Path("big.ppm"), "-page", "+2+2", dir.Path("tiny.ppm"),
                         dir.Path("nodelay.gif")}));
    for (const char* name : {"interlaced.gif", "transparent.gif", "animated.gif", "nodelay.gif"}) {
        SCOPED_TRACE(name);
        Bytes file = ReadFileBytes(dir.Path(name));
        ExpectSameAsGiflib(file);

        // The first frame's colours as ImageMagick shows them (an oracle independent of
        // giflib for the interlaced row order).
        GIFDecoder decoder;
        SmartPtr<RawImage> first = decoder.DecodeRaw(dir.Path(name));
        ASSERT_TRUE(first);
        RawImage8& image = static_cast<RawImage8&>(*first);
        RGBImage shown = DumpWithImageMagick(dir.Path(name), 0);
        ASSERT_EQ(shown.width, image.GetWidth());
        for (int32_t y = 0; y < image.GetHeight(); ++y) {
            for (int32_t x = 0; x < image.GetWidth(); ++x) {
                if (image.GetIndex(x, y) != image.GetTransparentIndex()) {
                    ASSERT_EQ(image.GetPalette()->GetColour(image.GetIndex(x, y)), shown.At(x, y))
                        << x << "," << y;
                }
            }
        }
    }
    GIFDecoder decoder;
    ASSERT_TRUE(decoder.DecodeRaw(dir.Path("animated.gif")));
    EXPECT_EQ(decoder.GetHeader(), "GIF89a");
    EXPECT_TRUE(decoder.GetAnimation()->NeedsComposition());
    ASSERT_TRUE(decoder.DecodeRaw(dir.Path("interlaced.gif")));
    EXPECT_FALSE(decoder.GetAnimation()->NeedsComposition());
}

TEST(GIFDecoderFiles, NativeModeConvertsEveryFrame) {
    ScratchDir dir;
    WritePPM(dir.Path("big.ppm"), MakePattern(30, 20, 4));
    WritePPM(dir.Path("small.ppm"), MakePattern(9, 5, 5));
    ASSERT_TRUE(Convert(
        {dir.Path("big.ppm"), "-page", "+3+4", dir.Path("small.ppm"), dir.Path("animated.gif")}));
    ASSERT_TRUE(Convert({"-size", "6x4", "xc:red", "-fill", "blue", "-draw", "point 1,1",
                         "-transparent", "red", dir.Path("transparent.gif")}));
    SmartPtr<RasterDisplayContext> context = MakeContext();

    GIFDecoder decoder;
    FileReader reader(dir.Path("animated.gif"));
    SmartPtr<NativeImage> first = decoder.DecodeNative(reader, context);
    ASSERT_TRUE(first);
    SmartPtr<Animation> animation = decoder.GetAnimation();
    ASSERT_EQ(animation->GetFrameCount(), 2);
    EXPECT_EQ(animation->GetFrame(0)->GetImage(), first.get());
    RasterNativeImage* second =
        dynamic_cast<RasterNativeImage*>(animation->GetFrame(1)->GetImage());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetWidth(), 9);
    EXPECT_FALSE(animation->IsFirstFrameTransparent());
    EXPECT_TRUE(animation->NeedsComposition());
    ASSERT_TRUE(animation->GetComposite()) << "opaque first frame and composition needed";
    EXPECT_EQ(animation->GetComposite()->GetWidth(), 30);
    RGBImage shown = DumpWithImageMagick(dir.Path("animated.gif"), 1);
    EXPECT_EQ(NativePixel(*second, 4, 2), shown.At(4, 2));

    FileReader transparent(dir.Path("transparent.gif"));
    SmartPtr<NativeImage> keyed = decoder.DecodeNative(transparent, context);
    ASSERT_TRUE(keyed);
    ASSERT_TRUE(keyed->GetMask());
    EXPECT_TRUE(decoder.GetAnimation()->IsFirstFrameTransparent());
    EXPECT_TRUE(NativeTransparent(*keyed, 0, 0));
    EXPECT_FALSE(NativeTransparent(*keyed, 1, 1));
    EXPECT_EQ(NativePixel(*keyed, 0, 0), 0u) << "black under the mask";
    EXPECT_FALSE(decoder.GetAnimation()->GetComposite());
}

enum class Pattern { Noise, Runs, RunsWithSpecks };

// Indices in [0, colours): noise (short strings), runs of one index up to 60 pixels long
// (long strings and codes equal to the next free code), or runs broken by single pixels.
std::vector<uint8_t> MakeIndices(int32_t width, int32_t height, int32_t colours, Pattern pattern,
                                 uint32_t seed) {
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
    uint32_t state = seed;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    uint32_t value = 0;
    uint32_t left = 0;
    for (uint8_t& index : indices) {
        if (pattern == Pattern::Noise) {
            value = next();
        } else if (left-- == 0) {
            value = next();
            left = next() % 60;
        }
        const bool speck = pattern == Pattern::RunsWithSpecks && next() % 23 == 0;
        index = static_cast<uint8_t>((speck ? next() : value) % colours);
    }
    return indices;
}

// Files from giflib's encoder, decoded as giflib decodes them; a file cut inside its last
// image keeps the images before it.
TEST(GIFDecoderCodes, MatchGiflibOnEncodedImages) {
    struct Case {
        const char* what;
        int32_t screenWidth, screenHeight, bits;
        int32_t left, top, width, height; // of the second image
        bool interlaced;
        Pattern pattern;
    };
    const Case cases[] = {
        {"noise: codes grow to 12 bits, the table fills and is cleared, rows not packed", 301, 203,
         8, 0, 0, 301, 203, false, Pattern::Noise},
        {"long runs: codes equal to the next free one, strings of hundreds of bytes", 640, 100, 2,
         0, 0, 640, 100, false, Pattern::Runs},
        {"runs broken by single pixels", 257, 129, 4, 0, 0, 257, 129, false,
         Pattern::RunsWithSpecks},
        {"interlaced, height not a multiple of 8", 97, 61, 8, 0, 0, 97, 61, true,
         Pattern::RunsWithSpecks},
        {"smaller than the screen, with an offset", 200, 150, 3, 37, 21, 90, 70, false,
         Pattern::Noise},
        {"two colours: minimum code size 2", 50, 40, 1, 0, 0, 50, 40, false, Pattern::Runs},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A full-screen image first, so that the cut files keep a frame.
        GifImageSpec background{0,
                                0,
                                c.screenWidth,
                                c.screenHeight,
                                false,
                                MakeIndices(c.screenWidth, c.screenHeight, 1 << c.bits,
                                            Pattern::RunsWithSpecks, seed++)};
        GifImageSpec image{
            c.left,   c.top,        c.width,
            c.height, c.interlaced, MakeIndices(c.width, c.height, 1 << c.bits, c.pattern, seed++)};
        const Bytes file =
            EncodeWithGiflib(c.screenWidth, c.screenHeight, c.bits, {background, image});
        const GifInfo expected = ReadWithGiflib(file);
        ASSERT_EQ(expected.frames.size(), 2u);
        ASSERT_EQ(expected.frames[1].indices, image.indices) << "giflib's own round trip";
        ExpectSameAsGiflib(file);

        // The second image starts where the file of the first alone has its trailer; cut
        // inside its first sub-block, halfway through its data and just before its end.
        const size_t second =
            EncodeWithGiflib(c.screenWidth, c.screenHeight, c.bits, {background}).size() - 1;
        ASSERT_EQ(file[second], 0x2C);
        GIFDecoder decoder;
        for (size_t cut : {second + 14, (second + file.size()) / 2, file.size() - 2}) {
            SmartPtr<RawImage> first = DecodeRaw(decoder, Bytes(file.begin(), file.begin() + cut));
            ASSERT_TRUE(first) << "cut at " << cut;
            EXPECT_EQ(decoder.GetAnimation()->GetFrameCount(), 1) << "cut at " << cut;
            EXPECT_EQ(IndicesOf(static_cast<RawImage8&>(*first)), background.indices)
                << "cut at " << cut;
        }
    }
}

// Codes that need more bits than the data holds end the data at its terminator even where a
// whole byte of the last sub-block is left over (the code size is 9): the byte after the
// terminator is the one read and passed over.
TEST(GIFDecoderCodes, DataEndingWithAWholeByteUnusedEndsAtTheTerminator) {
    GifWriter gif(8, 1, 8, std::vector<uint32_t>(256, 0x123456));
    gif.Raw({0x2C, 0, 0, 0, 0, 8, 0, 1, 0, 0x00, 8});
    Bytes data = GifWriter::PackCodes(8, {256, 1, 2, 3, 4, 5, 6, 7});
    ASSERT_EQ(data.size(), 10u); // 8 codes of 9 bits: 9 bytes
    data[0] = 10;
    data.push_back(0xA5); // eight bits that no code can use
    data.push_back(0x00); // terminator
    data.push_back(0x3B); // passed over
    gif.Raw(data);
    gif.Image(0, 0, 8, 1, false, 0, {}, 8, {256, 9, 257});
    gif.Trailer();
    GIFDecoder decoder;
    ASSERT_TRUE(DecodeRaw(decoder, gif.Data()));
    SmartPtr<Animation> animation = decoder.GetAnimation();
    ASSERT_EQ(animation->GetFrameCount(), 2);
    EXPECT_EQ(IndicesOf(*FrameImage(*animation, 0)),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 0}));
}

// A code equal to the next free code is the previous string plus its own first byte.
TEST(GIFDecoderCodes, CodeEqualToNextFreeCode) {
    GifWriter gif(3, 2, 2, kColours);
    // Clear, 0, 1 (adds 6 = "0 1"), 7 = next (adds 7 = "1 1"), 6, end.
    gif.Image(0, 0, 3, 2, false, 0, {}, 2, {4, 0, 1, 7, 6, 5});
    gif.Trailer();
    GIFDecoder decoder;
    SmartPtr<RawImage> image = DecodeRaw(decoder, gif.Data());
    ASSERT_TRUE(image);
    EXPECT_EQ(IndicesOf(static_cast<RawImage8&>(*image)), (std::vector<uint8_t>{0, 1, 1, 1, 0, 1}));
    ExpectSameAsGiflib(gif.Data());
}

// Bytes of a sub-block after the end code are read again as blocks, as if the data had
// ended where the end code did: here a terminator and the trailer, so the image after the
// sub-block is never reached. The codes are read several bytes at a time, so the end
// code leaves whole unread bytes in the reader that must be given back.
TEST(GIFDecoderCodes, BytesAfterTheEndCodeInItsSubBlockAreReadAsBlocks) {
    GifWriter gif(3, 2, 2, kColours);
    gif.Raw({0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0x00, 2});
    const Bytes packed = GifWriter::PackCodes(2, {4, 0, 1, 7, 6, 5});
    ASSERT_EQ(packed.size(), 4u); // one sub-block of three bytes
    Bytes block = {static_cast<uint8_t>(packed[0] + 2)};
    block.insert(block.end(), packed.begin() + 1, packed.end());
    block.push_back(0x00); // read as the image's block terminator
    block.push_back(0x3B); // read as the trailer
    gif.Raw(block);
    gif.Raw({0x00});
    gif.Image(0, 0, 3, 2, false, 0, {}, 2, {4, 1, 1, 1, 1, 1, 1, 5});
    gif.Trailer();
    GIFDecoder decoder;
    SmartPtr<RawImage> image = DecodeRaw(decoder, gif.Data());
    ASSERT_TRUE(image);
    EXPECT_EQ(IndicesOf(static_cast<RawImage8&>(*image)), (std::vector<uint8_t>{0, 1, 1, 1, 0, 1}));
    EXPECT_EQ(decoder.GetAnimation()->GetFrameCount(), 1);
}

// Once the table is full without a clear code, codes stay 12 bits and add nothing.
TEST(GIFDecoderCodes, FullTableWithoutClearCode) {
    std::vector<int32_t> codes = {256};
    std::vector<uint8_t> expected;
    for (int32_t i = 0; i < 3839; ++i) { // fills entries 258 to 4095
        codes.push_back((i * 7) % 256);
        expected.push_back(static_cast<uint8_t>((i * 7) % 256));
    }
    codes.push_back(9); // a 12-bit literal
    expected.push_back(9);
    codes.push_back(300); // entry 300: literals 42 and 43
    expected.push_back(expected[42]);
    expected.push_back(expected[43]);
    codes.push_back(4095); // the last entry: literals 3837 and 3838
    expected.push_back(expected[3837]);
    expected.push_back(expected[3838]);
    codes.push_back(257);
    ASSERT_EQ(expected.size(), 3844u);

    GifWriter gif(124, 31, 8, kColours);
    gif.Image(0, 0, 124, 31, false, 0, {}, 8, codes);
    gif.Trailer();
    GIFDecoder decoder;
    SmartPtr<RawImage> image = DecodeRaw(decoder, gif.Data());
    ASSERT_TRUE(image);
    EXPECT_EQ(IndicesOf(static_cast<RawImage8&>(*image)), expected);
    ExpectSameAsGiflib(gif.Data());
}

// Decoded rows 0 to 4 of an interlaced image of height 5 go to rows 0, 4, 2, 1, 3.
TEST(GIFDecoderCodes, InterlaceOrderOfHeightFive) {
    GifWriter gif(2, 5, 3, kColours);
    gif.Image(0, 0, 2, 5, true, 0, {}, 3, {8, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 9});
    gif.Trailer();
    GIFDecoder decoder;
    SmartPtr<RawImage> image = DecodeRaw(decoder, gif.Data());
    ASSERT_TRUE(image);
    RawImage8& indexed = static_cast<RawImage8&>(*image);
    const uint8_t rowValue[5] = {0, 3, 2, 4, 1};
    for (int32_t y = 0; y < 5; ++y) {
        EXPECT_EQ(indexed.GetIndex(0, y), rowValue[y]) << "row " << y;
        EXPECT_EQ(indexed.GetIndex(1, y), rowValue[y]) << "row " << y;
    }
    ExpectSameAsGiflib(gif.Data());
}

// An image with a small code size writes strings into table entries below 256; a later image
// (or file) with code size 8 must see those codes as literals again.
TEST(GIFDecoderCodes, SmallCodeSizeDoesNotLeakIntoLaterImages) {
    GifWriter gif(8, 1, 8, std::vector<uint32_t>(256, 0x123456));
    gif.Image(0, 0, 8, 1, false, 2, kColours, 2, {4, 0, 1, 2, 3, 0, 1, 2, 3, 5});
    gif.Image(0, 0, 8, 1, false, 0, {}, 8, {256, 6, 7, 8, 9, 10, 11, 12, 13, 257});
    gif.Trailer();
    GIFDecoder decoder;
    ASSERT_TRUE(DecodeRaw(decoder, gif.Data()));
    SmartPtr<Animation> animation = decoder.GetAnimation();
    ASSERT_EQ(animation->GetFrameCount(), 2);
    EXPECT_EQ(IndicesOf(*FrameImage(*animation, 1)),
              (std::vector<uint8_t>{6, 7, 8, 9, 10, 11, 12, 13}));
    ExpectSameAsGiflib(gif.Data());
}

// Delay 0 sets the loop count to 1; a looping extension after it sets its own count; nothing
// of one file's loop count or palette survives into the next decode.
TEST(GIFDecoderExtensions, DelayZeroAndLoopCount) {
    struct Case {
        const char* what;
        bool loopFirst;
        int32_t loop; // -1: no looping extension
        int32_t delay;
        int32_t expected;
    };
    const Case cases[] = {
        {"no extension", false, -1, 5, 0},
        {"looping extension", false, 4, 5, 4},
        {"delay 0", false, -1, 0, 1},
        {"delay 0, then looping", false, 0, 0, 0},
        {"looping, then delay 0", true, 7, 0, 1},
    };
    GIFDecoder decoder; // reused: every decode starts afresh
    for (const Case& c : cases) {
        GifWriter gif(1, 1, 1, kColours);
        if (c.loopFirst && c.loop >= 0) {
            gif.Loop(c.loop);
        }
        gif.GraphicControl(2, c.delay, -1);
        if (!c.loopFirst && c.loop >= 0) {
            gif.Loop(c.loop);
        }
        gif.Image(0, 0, 1, 1, false, 0, {}, 2, {4, 1, 5});
        gif.Trailer();
        ASSERT_TRUE(DecodeRaw(decoder, gif.Data())) << c.what;
        SmartPtr<Animation> animation = decoder.GetAnimation();
        EXPECT_EQ(animation->GetLoopCount(), c.expected) << c.what;
        EXPECT_EQ(animation->GetFrame(0)->GetDelay(), c.delay * 10) << c.what;
        EXPECT_EQ(animation->GetFrame(0)->GetDisposal(), 2) << c.what;
    }
    // Graphic control values apply to the next image only.
    GifWriter gif(1, 1, 1, kColours);
    gif.GraphicControl(3, 20, 1);
    gif.Image(0, 0, 1, 1, false, 0, {}, 2, {4, 1, 5});
    gif.Image(0, 0, 1, 1, false, 0, {}, 2, {4, 1, 5});
    gif.Trailer();
    ASSERT_TRUE(DecodeRaw(decoder, gif.Data()));
    SmartPtr<Animation> animation = decoder.GetAnimation();
    ASSERT_EQ(animation->GetFrameCount(), 2);
    EXPECT_EQ(FrameImage(*animation, 0)->GetTransparentIndex(), 1);
    EXPECT_EQ(FrameImage(*animation, 1)->GetTransparentIndex(), -1);
    EXPECT_EQ(animation->GetFrame(1)->GetDelay(), 0);
    EXPECT_EQ(animation->GetFrame(1)->GetDisposal(), 0);
    EXPECT_TRUE(animation->IsFirstFrameTransparent());
}

// Three frames: full screen, then two smaller ones. firstEnd: where the second image starts.
Bytes ThreeFrames(size_t& firstEnd) {
    GifWriter gif(4, 3, 2, kColours);
    gif.Image(0, 0, 4, 3, false, 0, {}, 2, {4, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 5});
    firstEnd = gif.Data().size();
    gif.Image(1, 1, 2, 2, false, 0, {}, 2, {4, 3, 3, 3, 3, 5});
    gif.Image(2, 0, 1, 1, false, 0, {}, 2, {4, 2, 5});
    gif.Trailer();
    return gif.Data();
}

TEST(GIFDecoderBadFiles, KeepTheFramesBeforeTheFault) {
    size_t second = 0;
    const Bytes whole = ThreeFrames(second);
    ASSERT_EQ(whole[second], 0x2C);
    GIFDecoder decoder;
    ASSERT_TRUE(DecodeRaw(decoder, whole));
    ASSERT_EQ(decoder.GetAnimation()->GetFrameCount(), 3);

    // Anywhere in the second image: its descriptor, code size, data and terminator.
    for (size_t cut = second + 1; cut < second + 16; ++cut) {
        SmartPtr<RawImage> image = DecodeRaw(decoder, Bytes(whole.begin(), whole.begin() + cut));
        ASSERT_TRUE(image) << "cut at " << cut;
        EXPECT_EQ(decoder.GetAnimation()->GetFrameCount(), 1) << "cut at " << cut;
        EXPECT_EQ(image->GetWidth(), 4);
    }
    EXPECT_FALSE(DecodeRaw(decoder, Bytes(whole.begin(), whole.begin() + 20))) << "no frame";
    EXPECT_FALSE(decoder.GetAnimation());

    struct Case {
        const char* what;
        int32_t width;
        int32_t height;
    };
    for (const Case& c :
         {Case{"width 0", 0, 2}, Case{"height 0", 2, 0}, Case{"too big", 3001, 3000}}) {
        GifWriter gif(4, 3, 2, kColours);
        gif.Image(0, 0, 4, 3, false, 0, {}, 2, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5});
        gif.Image(0, 0, c.width, c.height, false, 0, {}, 2, {4, 1, 5});
        gif.Image(0, 0, 1, 1, false, 0, {}, 2, {4, 1, 5});
        gif.Trailer();
        ASSERT_TRUE(DecodeRaw(decoder, gif.Data())) << c.what;
        EXPECT_EQ(decoder.GetAnimation()->GetFrameCount(), 1) << c.what;
    }
}

// Data that stops early or holds an impossible code keeps the pixels written so far (the
// rest are index 0) and the frame is kept; decoding goes on with the next image.
TEST(GIFDecoderBadFiles, ImpossibleCodesAndCodeSizes) {
    struct Case {
        const char* what;
        int32_t minimumSize;
        std::vector<int32_t> codes;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"code past the next free one", 2, {4, 1, 7, 3, 5}, {1, 0, 0, 0, 0, 0}},
        {"next free code without a previous string", 2, {4, 6, 5}, {0, 0, 0, 0, 0, 0}},
        {"string past the image", 2, {4, 1, 1, 6, 6, 6, 5}, {1, 1, 1, 1, 1, 1}},
        {"end before the last pixel", 2, {4, 3, 3, 5}, {3, 3, 0, 0, 0, 0}},
        {"code size 12", 12, {}, {0, 0, 0, 0, 0, 0}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        GifWriter gif(3, 2, 2, kColours);
        if (c.minimumSize == 12) {
            gif.Raw({0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0, 12, 1, 0x00, 0});
        } else {
            gif.Image(0, 0, 3, 2, false, 0, {}, c.minimumSize, c.codes);
        }
        gif.Image(0, 0, 1, 1, false, 0, {}, 2, {4, 2, 5});
        gif.Trailer();
        // From memory and from a file: where decoding stopped, the reader goes back to the
        // first byte the codes did not use, in both modes of the reader.
        WriteFileBytes(dir.Path("stopped.gif"), gif.Data());
        for (bool fromFile : {false, true}) {
            GIFDecoder decoder;
            ASSERT_TRUE(fromFile ? decoder.DecodeRaw(dir.Path("stopped.gif"))
                                 : DecodeRaw(decoder, gif.Data()))
                << c.what;
            SmartPtr<Animation> animation = decoder.GetAnimation();
            ASSERT_EQ(animation->GetFrameCount(), 2) << c.what;
            EXPECT_EQ(IndicesOf(*FrameImage(*animation, 0)), c.expected) << c.what;
            EXPECT_EQ(IndicesOf(*FrameImage(*animation, 1)), std::vector<uint8_t>{2}) << c.what;
        }
    }
}

// An image with neither a local nor a global table shows its indices as greys.
TEST(GIFDecoderBadFiles, NoColourTableGivesGreys) {
    GifWriter gif(2, 1, 0, {});
    gif.Image(0, 0, 2, 1, false, 0, {}, 8, {256, 0x40, 0xFF, 257});
    gif.Trailer();
    GIFDecoder decoder;
    SmartPtr<RawImage> image = DecodeRaw(decoder, gif.Data());
    ASSERT_TRUE(image);
    Palette* palette = static_cast<RawImage8&>(*image).GetPalette();
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->GetColour(0x40), 0x404040u);
    EXPECT_EQ(palette->GetColour(0xFF), 0xFFFFFFu);

    // A global table of one file is not used for the next.
    GifWriter withTable(2, 1, 1, {0x123456, 0x654321});
    withTable.Image(0, 0, 2, 1, false, 0, {}, 2, {4, 1, 0, 5});
    withTable.Trailer();
    ASSERT_TRUE(DecodeRaw(decoder, withTable.Data()));
    image = DecodeRaw(decoder, gif.Data());
    EXPECT_EQ(static_cast<RawImage8&>(*image).GetPalette()->GetColour(0x40), 0x404040u);
}

// Images that the file could never fill are refused before they are allocated.
TEST(GIFDecoderBadFiles, ImagesLargerThanTheFileCanFill) {
    GifWriter gif(3000, 3000, 1, kColours);
    for (int i = 0; i < 50; ++i) {
        gif.Image(0, 0, 3000, 3000, false, 0, {}, 2, {4, 1, 5});
    }
    gif.Trailer();
    GIFDecoder decoder;
    EXPECT_FALSE(DecodeRaw(decoder, gif.Data()));

    // A logical screen past the image bound would make a canvas of that size.
    GifWriter screen(3001, 3000, 1, kColours);
    screen.Image(0, 0, 1, 1, false, 0, {}, 2, {4, 1, 5});
    screen.Trailer();
    EXPECT_FALSE(DecodeRaw(decoder, screen.Data()));
    SmartPtr<RasterDisplayContext> context = MakeContext();
    FileReader reader(screen.Data().data(), static_cast<uint32_t>(screen.Data().size()));
    EXPECT_FALSE(decoder.DecodeNative(reader, context));
}

} // namespace
} // namespace VYKAPI::test
