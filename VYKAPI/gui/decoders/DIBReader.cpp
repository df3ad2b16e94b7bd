/*
 * Decodes a bitmap block held in memory into 0x00RRGGBB pixels, top row first. Parse must succeed
 * before ReadPixels: it checks the header, colour table and row area against the block size and
 * stores pointers into the block, which must stay in place until the pixels are read. ReadPixels
 * then walks the rows, and ReadRow converts one according to its depth, through the colour table,
 * the channel masks or BGRToPixels. Decode runs the whole sequence for a caller that wants a
 * vector.
 */
#include "VYKAPI/gui/decoders/DIBReader.h"

#include <bit>

namespace VYKAPI {

namespace {

bool IsSupportedDepth(uint16_t bpp) {
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

} // namespace

bool DIBReader::MakeChannel(uint32_t mask, Channel& channel) {
    channel = Channel{};
    if (mask == 0) {
        return true; // the component is always 0
    }
    uint32_t shift = static_cast<uint32_t>(std::countr_zero(mask));
    uint32_t field = mask >> shift;
    // A contiguous field shares no bit with itself plus 1: mask 0x03E0 gives shift 5 and field
    // 0x1F, and 0x1F & 0x20 is 0. Mask 0x5 leaves 5 & 6 = 4 and is refused.
    if ((field & (field + 1)) != 0) {
        return false; // the platform accepts only contiguous masks
    }
    channel.mask = mask;
    channel.shift = shift;
    channel.bits = static_cast<uint32_t>(std::popcount(mask));
    return true;
}

// Scales a field of any width to 8 bits: wider fields keep their top 8 bits, narrower ones
// repeat their bits (5 bits abcde become abcdeabc), so full scale stays full scale.
uint32_t DIBReader::Expand(uint32_t pixel, const Channel& channel) {
    if (channel.bits == 0) {
        return 0;
    }
    uint32_t value = (pixel & channel.mask) >> channel.shift;
    if (channel.bits >= 8) {
        return value >> (channel.bits - 8);
    }
    uint32_t result = 0;
    uint32_t filled = 0;
    // The 5-bit value 22 (10110) becomes 726 after two rounds, with 10 bits filled; dropping the
    // lowest 2 gives 181 (10110101).
    while (filled < 8) {
        result = (result << channel.bits) | value;
        filled += channel.bits;
    }
    return result >> (filled - 8);
}

uint32_t DIBReader::FromFields(uint32_t pixel) const {
    return (Expand(pixel, mRed) << 16) | (Expand(pixel, mGreen) << 8) | Expand(pixel, mBlue);
}

bool DIBReader::Parse(const uint8_t* block, size_t blockSize, size_t bitsOffset) {
    *this = DIBReader{};
    if (!block || blockSize < kInfoHeaderSize) {
        return false;
    }
    uint32_t headerSize = LoadLE32(block);
    // With the header known to fit, the later subtraction blockSize - tableStart cannot wrap below
    // zero.
    if (headerSize < kInfoHeaderSize || headerSize > blockSize) {
        return false;
    }
    int32_t width = static_cast<int32_t>(LoadLE32(block + kWidthAt));
    int32_t height = static_cast<int32_t>(LoadLE32(block + kHeightAt));
    uint16_t planes = LoadLE16(block + kPlanesAt);
    uint16_t bpp = LoadLE16(block + kBitsPerPixelAt);
    uint32_t compression = LoadLE32(block + kCompressionAt);
    uint32_t coloursUsed = LoadLE32(block + kColoursUsedAt);

    if (planes != 1 || !IsSupportedDepth(bpp)) {
        return false;
    }
    // Widened before negation because the lowest 32-bit height has no positive counterpart in 32
    // bits.
    int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    if (width <= 0 || width > kMaxDimension || rows == 0 || rows > kMaxDimension) {
        return false;
    }
    if (compression != kCompressionRGB &&
        !(compression == kCompressionBitFields && (bpp == 16 || bpp == 32))) {
        return false;
    }

    size_t tableStart = headerSize;
    if (compression == kCompressionBitFields) {
        const uint8_t* masks = block + kMasksAt;
        // A short header has its masks in the 12 bytes after it; a longer one holds them inside.
        if (headerSize < kHeaderSizeWithMasks) {
            if (blockSize - tableStart < 12) {
                return false;
            }
            masks = block + tableStart;
            tableStart += 12;
        }
        if (!MakeChannel(LoadLE32(masks), mRed) || !MakeChannel(LoadLE32(masks + 4), mGreen) ||
            !MakeChannel(LoadLE32(masks + 8), mBlue)) {
            return false;
        }
        mBitFields = true;
    } else if (bpp == 16) {
        MakeChannel(0x7C00, mRed);
        MakeChannel(0x03E0, mGreen);
        MakeChannel(0x001F, mBlue);
        mBitFields = true;
    }

    if (bpp <= 8) {
        uint32_t entries = 1u << bpp;
        // A count of 0, or one too large for the depth, means a full table: at 4 bits, 0 and 20
        // both give 16 entries, while 10 stays 10.
        uint32_t count = coloursUsed != 0 && coloursUsed < entries ? coloursUsed : entries;
        if ((blockSize - tableStart) / 4 < count) {
            return false;
        }
        mColours = block + tableStart;
        mColourCount = count;
    }

    // Rows are rounded up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words or
    // 16 bytes. The check below divides by the stride, which is at least 4 here, so no product of
    // stride and rows can overflow.
    uint64_t stride = ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4;
    if (bitsOffset > blockSize || (blockSize - bitsOffset) / stride < static_cast<uint64_t>(rows)) {
        return false;
    }
    mBits = block + bitsOffset;
    mStride = static_cast<size_t>(stride);
    mWidth = width;
    mHeight = static_cast<int32_t>(rows);
    mBitsPerPixel = bpp;
    mTopDown = height < 0;
    return true;
}

void DIBReader::ReadRow(const uint8_t* row, uint32_t* dest) const {
    // Colour table entries are blue, green, red, reserved; an index past the table is black.
    auto colour = [this](uint32_t index) -> uint32_t {
        if (index >= mColourCount) {
            return 0;
        }
        return ColourOfEntry(mColours + 4 * static_cast<size_t>(index));
    };
    switch (mBitsPerPixel) {
    case 1:
        for (int32_t x = 0; x < mWidth; ++x) {
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
            dest[x] = colour((row[x >> 3] >> (7 - (x & 7))) & 1);
        }
        break;
    case 4:
        for (int32_t x = 0; x < mWidth; ++x) {
            dest[x] = colour((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F);
        }
        break;
    case 8:
        for (int32_t x = 0; x < mWidth; ++x) {
            dest[x] = colour(row[x]);
        }
        break;
    case 16:
        for (int32_t x = 0; x < mWidth; ++x) {
            dest[x] = FromFields(LoadLE16(row + 2 * static_cast<size_t>(x)));
        }
        break;
    case 24:
        BGRToPixels(row, dest, mWidth);
        break;
    case 32:
        for (int32_t x = 0; x < mWidth; ++x) {
            uint32_t pixel = LoadLE32(row + 4 * static_cast<size_t>(x));
            // Without bit fields the fourth byte is unused.
            dest[x] = mBitFields ? FromFields(pixel) : pixel & 0xFFFFFF;
        }
        break;
    default:
        break;
    }
}

void DIBReader::BGRToPixels(const uint8_t* row, uint32_t* dest, int32_t width) {
    int32_t x = 0;
    // Four pixels from three little-endian words: B0 G0 R0 B1 | G1 R1 B2 G2 | R2 B3 G3 R3.
    for (; x + 4 <= width; x += 4, row += 12) {
        // All three words are loaded before the first store because BMPDecoder widens rows in
        // place. With a width of 4 its packed pixels start at byte 4, which is where dest[1] is
        // written.
        uint32_t w0 = LoadLE32(row);
        uint32_t w1 = LoadLE32(row + 4);
        uint32_t w2 = LoadLE32(row + 8);
        dest[x] = w0 & 0xFFFFFF;
        dest[x + 1] = (w0 >> 24) | ((w1 & 0xFFFF) << 8);
        dest[x + 2] = (w1 >> 16) | ((w2 & 0xFF) << 16);
        dest[x + 3] = w2 >> 8;
    }
    // Up to three pixels remain. They are read byte by byte, since a 4-byte load would run one
    // byte past the final pixel.
    for (; x < width; ++x, row += 3) {
        dest[x] =
            (static_cast<uint32_t>(row[2]) << 16) | (static_cast<uint32_t>(row[1]) << 8) | row[0];
    }
}

void DIBReader::ReadPixels(uint32_t* dest) const {
    if (!mBits || !dest) {
        return;
    }
    for (int32_t fileRow = 0; fileRow < mHeight; ++fileRow) {
        // In a bottom-up bitmap of 3 rows, file row 0 goes to y = 2.
        int32_t y = mTopDown ? fileRow : mHeight - 1 - fileRow;
        ReadRow(mBits + static_cast<size_t>(fileRow) * mStride,
                dest + static_cast<size_t>(y) * static_cast<size_t>(mWidth));
    }
}

std::vector<uint32_t> DIBReader::Decode(const uint8_t* block, size_t blockSize, size_t bitsOffset,
                                        int32_t& width, int32_t& height) {
    DIBReader reader;
    std::vector<uint32_t> pixels;
    // Cleared before Parse, so a failure returns an empty vector with a size of 0 by 0.
    width = height = 0;
    if (!reader.Parse(block, blockSize, bitsOffset)) {
        return pixels;
    }
    width = reader.GetWidth();
    height = reader.GetHeight();
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    reader.ReadPixels(pixels.data());
    return pixels;
}

} // namespace VYKAPI
