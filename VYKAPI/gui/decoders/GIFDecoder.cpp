#include "VYKAPI/gui/decoders/GIFDecoder.h"

#include <algorithm>
#include <cstring>

namespace VYKAPI {

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kApplicationLabel = 0xFF;
constexpr const char* kLoopingApplication = "NETSCAPE2.0";
constexpr size_t kApplicationIdSize = 11;
constexpr uint16_t kNoEntry = 0xFFFF;

// The interlaced row order: four passes of (first row, step).
constexpr int32_t kPassStart[4] = {0, 4, 2, 1};
constexpr int32_t kPassStep[4] = {8, 8, 4, 2};

[[noreturn]] void Fail(const char* text) {
    throw FileReaderException(text);
}

} // namespace

GIFDecoder::GIFDecoder() {
    for (int32_t i = 0; i < kCodeTableSize; ++i) {
        mTable[i] = CodeEntry{static_cast<uint16_t>(i), static_cast<uint8_t>(i),
                              static_cast<uint8_t>(i), 1};
    }
}

GIFDecoder::~GIFDecoder() = default;

ImageDecoder* GIFDecoder::Duplicate() {
    return new GIFDecoder;
}

SmartPtr<Animation> GIFDecoder::GetAnimation() {
    return mAnimation;
}

SmartPtr<RawImage> GIFDecoder::DecodeRawHook() {
    mRawMode = true;
    mContext = nullptr;
    SmartPtr<Image> result = Decode();
    return SmartPtr<RawImage>(static_cast<RawImage*>(result.get()));
}

SmartPtr<NativeImage> GIFDecoder::DecodeNativeHook(DisplayContext* context) {
    mRawMode = false;
    mContext = context;
    SmartPtr<Image> result;
    if (context) {
        result = Decode();
    } else {
        mFirstImage = nullptr;
        mAnimation = nullptr;
        mFrames.clear();
    }
    mFirstImage = result;
    mContext = nullptr;
    return SmartPtr<NativeImage>(static_cast<NativeImage*>(result.get()));
}

void GIFDecoder::ResetImageState() {
    mCurrentWidth = 0;
    mCurrentHeight = 0;
    mTransparentIndex = -1;
    mInterlaced = false;
    mCurrentPalette = nullptr;
    mCurrentFrame = new AnimationFrame(nullptr, 0);
}

SmartPtr<Image> GIFDecoder::Decode() {
    mFirstImage = nullptr;
    mAnimation = nullptr;
    mNeedsComposition = false;
    mFrames.clear();
    // Nothing of an earlier file carries over into this one.
    mLoopCount = 0;
    mGlobalPalette = nullptr;
    mHasGlobalTable = false;
    mPixelsAllocated = 0;

    try {
        char header[6];
        mReader->Read(header, sizeof header);
        mHeader.assign(header, sizeof header);

        mScreenWidth = mReader->ReadShort();
        mScreenHeight = mReader->ReadShort();
        uint8_t packed = mReader->ReadByte();
        mGlobalTableBits = (packed & 0x07) + 1;
        mColourResolution = ((packed >> 4) & 0x07) + 1;
        mHasGlobalTable = (packed & 0x80) != 0;
        mBackgroundIndex = mReader->ReadByte();
        mReader->ReadByte(); // aspect ratio
        // Animations that need composition get a canvas of the screen's size: a screen is
        // held to the same bound as an image.
        if (uint64_t{mScreenWidth} * mScreenHeight > kMaxImagePixels) {
            Fail("Image too big.");
        }
        if (mHasGlobalTable) {
            mGlobalPalette = ReadPalette(mGlobalTableBits);
        }

        ResetImageState();
        for (;;) {
            uint8_t block = mReader->ReadByte();
            if (block == kExtensionIntroducer) {
                ReadExtension();
            } else if (block == kImageSeparator) {
                ReadImage();
            } else if (block == kTrailer) {
                break;
            }
            // Any other byte (such as the rest of image data whose decoding stopped early)
            // is passed over.
        }
    } catch (const FileReaderException&) {
        // The file ended or an image was refused: the frames so far are the result.
    }
    mCurrentFrame = nullptr;
    mCurrentPalette = nullptr;

    if (mFrames.empty()) {
        return nullptr;
    }
    SmartPtr<Image> first = mFrames.front()->GetImage();
    mAnimation = new Animation(mScreenWidth, mScreenHeight);
    for (const SmartPtr<AnimationFrame>& frame : mFrames) {
        mAnimation->AddFrame(frame);
    }
    mAnimation->SetLoopCount(mLoopCount);
    mAnimation->SetNeedsComposition(mNeedsComposition);
    bool firstTransparent = false;
    if (mRawMode) {
        RawImage8* raw = dynamic_cast<RawImage8*>(first.get());
        firstTransparent = raw && raw->GetTransparentIndex() >= 0;
    } else {
        NativeImage* native = dynamic_cast<NativeImage*>(first.get());
        firstTransparent = native && native->GetMask() != nullptr;
    }
    mAnimation->SetFirstFrameTransparent(firstTransparent);
    if (!mRawMode) {
        mAnimation->MakeNative(mContext);
    }
    return first;
}

SmartPtr<Palette> GIFDecoder::ReadPalette(uint32_t bits) {
    int32_t count = 1 << bits;
    uint8_t rgb[256 * 3];
    mReader->Read(rgb, static_cast<uint32_t>(count * 3));
    SmartPtr<Palette> palette = MakeRef<Palette>(count);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = rgb + 3 * i;
        palette->SetColour(i, (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]);
    }
    return palette;
}

// Images without any colour table show their indices as shades of grey.
Palette* GIFDecoder::DefaultPalette() {
    if (!mDefaultPalette) {
        mDefaultPalette = new Palette(256);
        for (int32_t i = 0; i < 256; ++i) {
            uint32_t v = static_cast<uint32_t>(i);
            mDefaultPalette->SetColour(i, (v << 16) | (v << 8) | v);
        }
    }
    return mDefaultPalette;
}

void GIFDecoder::ReadExtension() {
    uint8_t label = mReader->ReadByte();
    uint8_t size = mReader->ReadByte();
    if (label == kGraphicControlLabel) {
        // Four bytes whatever the size byte says.
        uint8_t packed = mReader->ReadByte();
        uint16_t delay = mReader->ReadShort();
        uint8_t index = mReader->ReadByte();
        uint32_t disposal = (packed >> 2) & 0x07;
        if (delay == 0) {
            mLoopCount = 1;
        }
        // A frame's delay is fixed when it is made: the graphic control starts the frame
        // that the next image completes.
        mCurrentFrame = new AnimationFrame(nullptr, static_cast<int32_t>(delay) * 10);
        mCurrentFrame->SetDisposal(disposal < 4 ? static_cast<int32_t>(disposal) : 0);
        mTransparentIndex = (packed & 0x01) ? index : -1;
        size = mReader->ReadByte();
    } else if (label == kApplicationLabel) {
        char id[kApplicationIdSize];
        mReader->Read(id, sizeof id);
        size = mReader->ReadByte();
        if (std::memcmp(id, kLoopingApplication, kApplicationIdSize) == 0) {
            mReader->ReadByte(); // sub-block number
            mLoopCount = mReader->ReadShort();
            size = mReader->ReadByte();
        }
    }
    while (size != 0) {
        mReader->Skip(size);
        size = mReader->ReadByte();
    }
}

void GIFDecoder::ReadImage() {
    uint16_t left = mReader->ReadShort();
    uint16_t top = mReader->ReadShort();
    mCurrentFrame->SetPosition(left, top);
    mCurrentWidth = mReader->ReadShort();
    mCurrentHeight = mReader->ReadShort();
    uint64_t pixels = static_cast<uint64_t>(mCurrentWidth) * static_cast<uint64_t>(mCurrentHeight);
    if (pixels > kMaxImagePixels) {
        Fail("Image too big.");
    }
    if (mCurrentWidth == 0 || mCurrentHeight == 0) {
        Fail("Image too small.");
    }
    uint8_t packed = mReader->ReadByte();
    mInterlaced = (packed & 0x40) != 0;
    if (packed & 0x80) {
        mCurrentPalette = ReadPalette((packed & 0x07) + 1);
    } else {
        mCurrentPalette = mGlobalPalette;
    }
    if (mPixelsAllocated + pixels > kMaxPixelsPerFileByte * uint64_t{mReader->GetSize()}) {
        Fail("Image larger than the file can fill.");
    }
    mPixelsAllocated += pixels;

    Palette* palette = mCurrentPalette ? mCurrentPalette.get() : DefaultPalette();
    SmartPtr<RawImage8> image = RawImage8::Create(mCurrentWidth, mCurrentHeight, palette);
    if (!image) {
        Fail("Image too big.");
    }
    DecodePixels(*image);
    if (mInterlaced) {
        image = Deinterlace(*image);
    }
    image->SetTransparentIndex(mTransparentIndex);

    if (mRawMode) {
        mCurrentFrame->SetImage(image);
    } else {
        SmartPtr<NativeImage> native = image->CreateNative(mContext);
        mCurrentFrame->SetImage(native);
    }
    if (mCurrentWidth != mScreenWidth || mCurrentHeight != mScreenHeight) {
        mNeedsComposition = true;
    }
    mFrames.push_back(mCurrentFrame);
    ResetImageState();
}

uint64_t GIFDecoder::DecodePixels(RawImage8& image) {
    const int32_t width = image.GetWidth();
    const int32_t stride = image.GetStride();
    uint8_t* const pixels = image.GetBuffer();
    const uint64_t total = static_cast<uint64_t>(width) * static_cast<uint64_t>(image.GetHeight());
    uint64_t position = 0;
    // The row and column of position.
    int32_t row = 0;
    int32_t column = 0;

    const uint32_t minimumSize = mReader->ReadByte();
    if (minimumSize <= kMaxMinimumCodeSize) {
        const uint32_t clear = 1u << minimumSize;
        // Every code below the clear code is a root again: an earlier image with another
        // code size may have used these entries for strings.
        const uint32_t roots = std::max<uint32_t>(clear, 256);
        for (uint32_t i = 0; i < roots; ++i) {
            mTable[i] = CodeEntry{static_cast<uint16_t>(i), static_cast<uint8_t>(i),
                                  static_cast<uint8_t>(i), 1};
        }
        const uint32_t end = clear + 1;
        uint32_t next = clear + 2;
        uint32_t size = minimumSize + 1;
        uint32_t mask = (1u << size) - 1;
        uint16_t previous = kNoEntry;
        uint32_t accumulator = 0;
        uint32_t bitCount = 0;

        // The current data sub-block: remaining is what it still holds by its size byte,
        // chunk what of it was read (less only where the file ends inside it).
        uint8_t chunk[255];
        uint32_t chunkLength = 0;
        uint32_t chunkPos = 0;
        uint32_t remaining = 0;
        bool haveData = true;
        auto nextSubBlock = [&]() {
            remaining = mReader->ReadByte();
            chunkLength = std::min(remaining, BytesLeft());
            chunkPos = 0;
            mReader->Read(chunk, chunkLength);
        };
        nextSubBlock();
        haveData = remaining != 0;

        while (haveData) {
            while (bitCount < size) {
                if (remaining == 0) {
                    nextSubBlock();
                    if (remaining == 0) {
                        haveData = false;
                        break;
                    }
                }
                if (chunkPos == chunkLength) {
                    Fail(FileReaderException::kPastEndOfFile);
                }
                accumulator |= uint32_t{chunk[chunkPos++]} << bitCount;
                bitCount += 8;
                --remaining;
            }
            if (!haveData) {
                break;
            }
            // Codes are taken from the least significant bits first.
            uint32_t code = accumulator & mask;
            accumulator >>= size;
            bitCount -= size;

            if (code > next) {
                break;
            }
            if (code == clear) {
                size = minimumSize + 1;
                mask = (1u << size) - 1;
                next = clear + 2;
                previous = kNoEntry;
                continue;
            }
            if (code == end) {
                break;
            }
            if (code == next) {
                // The string that repeats its own first byte: the previous string plus
                // the previous string's first byte.
                if (previous == kNoEntry) {
                    break;
                }
                const CodeEntry& before = mTable[previous];
                mTable[next] = CodeEntry{previous, before.first, before.first,
                                         static_cast<uint16_t>(before.length + 1)};
            }
            const CodeEntry& entry = mTable[code];
            const uint32_t length = entry.length;
            if (position + length > total) {
                break;
            }

            // Write the string from its last byte backwards along the prefix references.
            int32_t lastColumn = column + static_cast<int32_t>(length) - 1;
            int32_t lastRow = row;
            if (lastColumn >= width) {
                lastRow += lastColumn / width;
                lastColumn %= width;
            }
            uint16_t index = static_cast<uint16_t>(code);
            if (lastColumn + 1 >= static_cast<int32_t>(length)) {
                // All in one row.
                uint8_t* out = pixels + static_cast<size_t>(lastRow) * stride + lastColumn;
                for (uint32_t k = 0; k < length; ++k) {
                    const CodeEntry& e = mTable[index];
                    *out-- = e.last;
                    index = e.prefix;
                }
            } else {
                int32_t y = lastRow;
                int32_t x = lastColumn;
                for (uint32_t k = 0; k < length; ++k) {
                    const CodeEntry& e = mTable[index];
                    pixels[static_cast<size_t>(y) * stride + x] = e.last;
                    index = e.prefix;
                    if (--x < 0) {
                        x = width - 1;
                        --y;
                    }
                }
            }
            position += length;
            column = lastColumn + 1;
            row = lastRow;
            if (column == width) {
                column = 0;
                ++row;
            }

            if (previous != kNoEntry && next < static_cast<uint32_t>(kCodeTableSize)) {
                const CodeEntry& before = mTable[previous];
                uint8_t first = mTable[code].first;
                mTable[next] = CodeEntry{previous, before.first, first,
                                         static_cast<uint16_t>(before.length + 1)};
                ++next;
                // A full table keeps 12-bit codes and adds nothing until a clear code.
                if (next > mask && next < static_cast<uint32_t>(kCodeTableSize)) {
                    ++size;
                    mask = (1u << size) - 1;
                }
            }
            previous = static_cast<uint16_t>(code);
        }
        // Bytes of the sub-block that were read ahead belong to the block loop again.
        if (chunkPos < chunkLength) {
            mReader->SetPos(mReader->GetPos() - (chunkLength - chunkPos));
        }
    }
    mReader->ReadByte(); // normally the block terminator

    // Pixels no string reached are set to index 0.
    if (position < total) {
        uint8_t* out = pixels + static_cast<size_t>(row) * stride + column;
        std::memset(out, 0, static_cast<size_t>(width - column));
        for (int32_t y = row + 1; y < image.GetHeight(); ++y) {
            std::memset(pixels + static_cast<size_t>(y) * stride, 0, static_cast<size_t>(width));
        }
    }
    return position;
}

SmartPtr<RawImage8> GIFDecoder::Deinterlace(RawImage8& image) {
    const int32_t height = image.GetHeight();
    SmartPtr<RawImage8> ordered = RawImage8::Create(image.GetWidth(), height, image.GetPalette());
    if (!ordered) {
        Fail("Image too big.");
    }
    const size_t stride = static_cast<size_t>(image.GetStride());
    int32_t source = 0;
    for (int32_t pass = 0; pass < 4; ++pass) {
        for (int32_t y = kPassStart[pass]; y < height; y += kPassStep[pass]) {
            std::memcpy(ordered->GetRow(y), image.GetRow(source++), stride);
        }
    }
    return ordered;
}

} // namespace VYKAPI
