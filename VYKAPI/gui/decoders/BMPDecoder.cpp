#include "VYKAPI/gui/decoders/BMPDecoder.h"

#include <vector>

#include "VYKAPI/buffers/LittleEndian.h"
#include "VYKAPI/gui/decoders/DIBReader.h"
#include "VYKAPI/gui/images/RawImage32.h"
#include "VYKAPI/gui/images/RawImage8.h"

namespace VYKAPI {

namespace {

// Rows are padded to a multiple of 4 bytes.
uint32_t PaddingOf(uint64_t rowBytes) {
    return static_cast<uint32_t>((4 - rowBytes % 4) % 4);
}

} // namespace

ImageDecoder* BMPDecoder::Duplicate() {
    return new BMPDecoder;
}

SmartPtr<RawImage> BMPDecoder::DecodeRawHook() {
    try {
        if (mReader->ReadShort() != kMagic) {
            return nullptr;
        }
        mReader->Skip(kFileHeaderSize - 2); // file size, reserved, pixel-data offset
        uint32_t headerSize = mReader->ReadLong();
        int32_t width = static_cast<int32_t>(mReader->ReadLong());
        int32_t height = static_cast<int32_t>(mReader->ReadLong());
        mReader->ReadShort(); // planes
        uint16_t bitsPerPixel = mReader->ReadShort();
        // Rows stored any other way than plain (run-length coded, say) would be read as
        // pixels of nonsense: they are refused, as the native path refuses them.
        uint32_t compression = mReader->ReadLong();
        // Image size, both resolutions, colours used, important colours.
        mReader->Skip(5 * 4);
        if (compression != DIBReader::kCompressionRGB) {
            return nullptr;
        }
        if (headerSize < DIBReader::kInfoHeaderSize) {
            return nullptr; // the older 12-byte header lays its fields out differently
        }
        mReader->Skip(headerSize - DIBReader::kInfoHeaderSize);
        if (bitsPerPixel != 8 && bitsPerPixel != 24) {
            return nullptr;
        }
        bool topDown = height < 0;
        int64_t rows = topDown ? -static_cast<int64_t>(height) : height;
        if (width < 0 || width > Image::kMaxDimension || rows > Image::kMaxDimension) {
            return nullptr;
        }
        if (bitsPerPixel == 8) {
            // Always a full palette of 256 entries, whatever the colours-used field says.
            SmartPtr<Palette> palette = MakeRef<Palette>(256);
            uint8_t entries[256 * 4];
            mReader->Read(entries, sizeof entries);
            for (int32_t i = 0; i < 256; ++i) {
                palette->SetColour(i, DIBReader::ColourOfEntry(entries + 4 * i));
            }
            return ReadRows8(width, static_cast<int32_t>(rows), topDown, palette);
        }
        return ReadRows24(width, static_cast<int32_t>(rows), topDown);
    } catch (const FileReaderException&) {
        return nullptr;
    }
}

SmartPtr<RawImage> BMPDecoder::ReadRows8(int32_t width, int32_t rows, bool topDown,
                                         Palette* palette) {
    uint32_t padding = PaddingOf(static_cast<uint32_t>(width));
    // The pixel rows must be in the file before the image is allocated.
    if (static_cast<uint64_t>(width + padding) * static_cast<uint64_t>(rows) > BytesLeft()) {
        return nullptr;
    }
    SmartPtr<RawImage8> image = RawImage8::Create(width, rows, palette);
    if (!image || width == 0) {
        return image; // rows of width 0 hold no bytes, not even padding
    }
    for (int32_t fileRow = 0; fileRow < rows; ++fileRow) {
        int32_t y = topDown ? fileRow : rows - 1 - fileRow;
        mReader->Read(image->GetRow(y), static_cast<uint32_t>(width));
        mReader->Skip(padding);
    }
    return image;
}

SmartPtr<RawImage> BMPDecoder::ReadRows24(int32_t width, int32_t rows, bool topDown) {
    uint64_t rowBytes = 3 * static_cast<uint64_t>(width);
    uint64_t stride = rowBytes + PaddingOf(rowBytes);
    if (stride * static_cast<uint64_t>(rows) > BytesLeft()) {
        return nullptr;
    }
    SmartPtr<RawImage32> image = RawImage32::Create(width, rows);
    if (!image || width == 0) {
        return image; // rows of width 0 hold no bytes, not even padding
    }
    // Blue, green, red per pixel; the top byte stays 0 and has-transparency false keeps
    // every pixel opaque. Each row's 3-byte pixels are read into the last three quarters of
    // its own 4-byte pixels and widened in place from the left: every pixel is read before
    // the widened ones reach its bytes.
    const uint32_t padding = static_cast<uint32_t>(stride - rowBytes);
    for (int32_t fileRow = 0; fileRow < rows; ++fileRow) {
        int32_t y = topDown ? fileRow : rows - 1 - fileRow;
        uint32_t* pixels = image->GetPixels() + static_cast<size_t>(y) * width;
        uint8_t* packed = reinterpret_cast<uint8_t*>(pixels) + width;
        mReader->Read(packed, static_cast<uint32_t>(rowBytes));
        mReader->Skip(padding);
        DIBReader::BGRToPixels(packed, pixels, width);
    }
    return image;
}

SmartPtr<NativeImage> BMPDecoder::DecodeNativeHook(DisplayContext* context) {
    if (!context) {
        return nullptr;
    }
    std::vector<uint8_t> block;
    try {
        if (mReader->ReadShort() != kMagic) {
            return nullptr;
        }
        int32_t n = static_cast<int32_t>(mReader->ReadLong() - kFileHeaderSize);
        mReader->Skip(kFileHeaderSize - 6); // reserved, pixel-data offset
        // The size field is the file's word: the block must be in the file before it is
        // allocated.
        if (n <= 0 || static_cast<uint32_t>(n) > BytesLeft()) {
            return nullptr;
        }
        block.resize(static_cast<size_t>(n));
        mReader->Read(block.data(), static_cast<uint32_t>(n));
    } catch (const FileReaderException&) {
        return nullptr;
    }
    if (block.size() < DIBReader::kInfoHeaderSize) {
        return nullptr;
    }
    // Where the pixel bits start: after the info header and its colour table (or the three
    // bit-field masks that follow a 40-byte header).
    uint32_t headerSize = LoadLE32(block.data());
    uint32_t bitsPerPixel = LoadLE16(block.data() + DIBReader::kBitsPerPixelAt);
    uint32_t compression = LoadLE32(block.data() + DIBReader::kCompressionAt);
    uint64_t colourCount = LoadLE32(block.data() + DIBReader::kColoursUsedAt);
    if (bitsPerPixel <= 8) {
        if (colourCount == 0) {
            colourCount = uint64_t{1} << bitsPerPixel;
        }
    } else if (compression == DIBReader::kCompressionBitFields &&
               headerSize < DIBReader::kHeaderSizeWithMasks) {
        colourCount += 3;
    }
    uint64_t bitsOffset = uint64_t{headerSize} + 4 * colourCount;
    if (bitsOffset > block.size()) {
        return nullptr;
    }
    DIBReader dib;
    if (!dib.Parse(block.data(), block.size(), static_cast<size_t>(bitsOffset))) {
        return nullptr;
    }
    SmartPtr<RawImage32> pixels = RawImage32::Create(dib.GetWidth(), dib.GetHeight());
    if (!pixels) {
        return nullptr;
    }
    dib.ReadPixels(pixels->GetPixels());
    return pixels->CreateNative(context);
}

} // namespace VYKAPI
