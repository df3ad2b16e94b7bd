#include "VYKAPI/gui/decoders/GIFDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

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
        mTable[i] = CodeEntry{0, 1, static_cast<uint8_t>(i)};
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

// Reads the codes of one image's data from its sub-blocks: codes of the width the caller
// asks for, taken from the least significant bits first, across sub-block boundaries.
class GIFDecoder::CodeReader {
public:
    // chunk holds one sub-block (255 bytes). It lives outside the reader so that the
    // reader's own fields can stay in registers while pixels are written.
    CodeReader(FileReader& reader, uint8_t* chunk) : mReader(reader), mChunk(chunk) {}

    // Reads the first sub-block; false when there is none (a size of 0).
    bool Start() {
        NextSubBlock();
        return mRemaining != 0;
    }

    // The next code of size bits; kEndOfData when the data ends first (a sub-block size of
    // 0). Throws FileReaderException where the file ends inside a sub-block.
    static constexpr uint32_t kEndOfData = 0xFFFFFFFF;
    uint32_t Next(uint32_t size) {
        if (mBitCount < size && mChunkLength - mChunkPos >= 4 && mRemaining >= 4) {
            // Four bytes of this sub-block at once: codes are at most 12 bits, so the
            // accumulator (below size bits now) has room, and the next codes need no read.
            uint32_t word;
            std::memcpy(&word, mChunk + mChunkPos, 4);
            mAccumulator |= uint64_t{LittleEndianWord(word)} << mBitCount;
            mBitCount += 32;
            mChunkPos += 4;
            mRemaining -= 4;
        }
        while (mBitCount < size) {
            if (mRemaining == 0) {
                NextSubBlock();
                if (mRemaining == 0) {
                    return kEndOfData;
                }
            }
            if (mChunkPos == mChunkLength) {
                Fail(FileReaderException::kPastEndOfFile);
            }
            mAccumulator |= uint64_t{mChunk[mChunkPos++]} << mBitCount;
            mBitCount += 8;
            --mRemaining;
        }
        const uint64_t accumulator = mAccumulator;
        mAccumulator = accumulator >> size;
        mBitCount -= size;
        return static_cast<uint32_t>(accumulator) & ((1u << size) - 1);
    }

    // Bytes of the sub-block that were read ahead belong to the block loop again: those
    // not taken from the chunk, and whole bytes taken into the accumulator but not used
    // (only a four-byte read leaves those, all from the current chunk).
    void GiveBackReadAhead() {
        const uint32_t unused = mChunkLength - mChunkPos + mBitCount / 8;
        if (unused > 0) {
            mReader.SetPos(mReader.GetPos() - unused);
        }
    }

private:
    // remaining is what the current sub-block still holds by its size byte, chunk what of it
    // was read (less only where the file ends inside it).
    void NextSubBlock() {
        mRemaining = mReader.ReadByte();
        uint32_t size = mReader.GetSize();
        uint32_t position = mReader.GetPos();
        mChunkLength = std::min(mRemaining, position < size ? size - position : 0);
        mChunkPos = 0;
        mReader.Read(mChunk, mChunkLength);
    }

    FileReader& mReader;
    uint8_t* const mChunk;
    uint32_t mChunkLength = 0;
    uint32_t mChunkPos = 0;
    uint32_t mRemaining = 0;
    uint64_t mAccumulator = 0;
    uint32_t mBitCount = 0;

    static uint32_t LittleEndianWord(uint32_t loaded) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return __builtin_bswap32(loaded);
#else
        return loaded;
#endif
    }
};

// Writes the strings of the code table into an image's pixels in data order (rows top
// first). The pixels are written as one run of width * height bytes: straight into the
// image when its rows are packed, else into a run of its own that Finish copies row by
// row. A string is copied from where it was first written, so no string is ever built
// byte by byte from the table.
class GIFDecoder::StringWriter {
public:
    explicit StringWriter(RawImage8& image)
        : mImage(image), mTotal(static_cast<uint64_t>(image.GetWidth()) *
                                static_cast<uint64_t>(image.GetHeight())) {
        if (image.GetStride() == image.GetWidth()) {
            mOut = image.GetBuffer();
        } else {
            mRun.assign(static_cast<size_t>(mTotal), 0);
            mOut = mRun.data();
        }
    }

    // Writes the string of entry at the current position; false, writing nothing, when
    // it does not fit in what is left of the image.
    bool Write(const CodeEntry& entry) {
        const uint32_t length = entry.length;
        if (length > mTotal - mPosition) {
            return false;
        }
        uint8_t* const out = mOut + mPosition;
        if (length == 1) {
            *out = entry.first;
        } else {
            const uint8_t* from = mOut + entry.offset;
            const uint64_t distance = mPosition - entry.offset;
            const uint32_t rounded = (length + 7) & ~7u;
            if (distance >= 8 && rounded <= mTotal - mPosition) {
                // Eight bytes at a time, forwards: every byte read lies before the ones
                // this copy has yet to write. Up to seven bytes past the string are
                // written too; the next strings (or Finish) write over them.
                for (uint32_t k = 0; k < rounded; k += 8) {
                    uint64_t word;
                    std::memcpy(&word, from + k, 8);
                    std::memcpy(out + k, &word, 8);
                }
            } else {
                // Near the end, or the string that repeats its own first byte and is
                // shorter than eight: copied forwards, byte by byte.
                for (uint32_t k = 0; k < length; ++k) {
                    out[k] = from[k];
                }
            }
        }
        mPosition += length;
        return true;
    }

    // Where the next string goes: the offset of a string made from the one just written.
    uint32_t Position() const { return static_cast<uint32_t>(mPosition); }

    // Pixels no string reached (including what the last copy wrote past its string) are
    // set to index 0; a separate run goes into the image.
    void Finish() {
        std::memset(mOut + mPosition, 0, static_cast<size_t>(mTotal - mPosition));
        if (mRun.empty()) {
            return;
        }
        const size_t width = static_cast<size_t>(mImage.GetWidth());
        const size_t stride = static_cast<size_t>(mImage.GetStride());
        for (int32_t y = 0; y < mImage.GetHeight(); ++y) {
            std::memcpy(mImage.GetBuffer() + y * stride, mOut + y * width, width);
        }
    }

    uint64_t GetPosition() const { return mPosition; }

private:
    RawImage8& mImage;
    const uint64_t mTotal;
    std::vector<uint8_t> mRun;
    uint8_t* mOut = nullptr;
    uint64_t mPosition = 0;
};

uint64_t GIFDecoder::DecodePixels(RawImage8& image) {
    StringWriter writer(image);
    const uint32_t minimumSize = mReader->ReadByte();
    if (minimumSize <= kMaxMinimumCodeSize) {
        const uint32_t clear = 1u << minimumSize;
        // Every code below the clear code is a root again: an earlier image with another
        // code size may have used these entries for strings.
        const uint32_t roots = std::max<uint32_t>(clear, 256);
        for (uint32_t i = 0; i < roots; ++i) {
            mTable[i] = CodeEntry{0, 1, static_cast<uint8_t>(i)};
        }
        const uint32_t end = clear + 1;
        uint32_t next = clear + 2;
        uint32_t size = minimumSize + 1;
        uint16_t previous = kNoEntry;
        uint32_t previousOffset = 0;

        uint8_t chunk[255];
        CodeReader codes(*mReader, chunk);
        if (codes.Start()) {
            for (uint32_t code; (code = codes.Next(size)) != CodeReader::kEndOfData;) {
                if (code > next) {
                    break;
                }
                if (code == clear) {
                    size = minimumSize + 1;
                    next = clear + 2;
                    previous = kNoEntry;
                    continue;
                }
                if (code == end) {
                    break;
                }
                // The new string is the previous one followed by this one's first byte,
                // which is where the previous one was written and one byte longer; for a
                // code not yet in the table (the string that repeats its own first byte)
                // that is also the string of the code itself.
                const bool grows =
                    previous != kNoEntry && next < static_cast<uint32_t>(kCodeTableSize);
                CodeEntry added{};
                if (grows) {
                    const CodeEntry& before = mTable[previous];
                    added = CodeEntry{previousOffset, static_cast<uint16_t>(before.length + 1),
                                      before.first};
                }
                if (code == next) {
                    // (next is below the table's size here: a 12-bit code never reaches it.)
                    if (previous == kNoEntry) {
                        break;
                    }
                    mTable[next] = added;
                }
                const uint32_t offset = writer.Position();
                if (!writer.Write(mTable[code])) {
                    break;
                }
                if (grows) {
                    mTable[next] = added;
                    ++next;
                    // A full table keeps 12-bit codes and adds nothing until a clear code.
                    if (next > (1u << size) - 1 && next < static_cast<uint32_t>(kCodeTableSize)) {
                        ++size;
                    }
                }
                previous = static_cast<uint16_t>(code);
                previousOffset = offset;
            }
        }
        codes.GiveBackReadAhead();
    }
    mReader->ReadByte(); // normally the block terminator
    writer.Finish();
    return writer.GetPosition();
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
