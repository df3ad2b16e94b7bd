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

// The interlaced row order: four passes of (first row, step).
constexpr int32_t kPassStart[4] = {0, 4, 2, 1};
constexpr int32_t kPassStep[4] = {8, 8, 4, 2};

[[noreturn]] void Fail(const char* text) {
    throw FileReaderException(text);
}

} // namespace

GIFDecoder::GIFDecoder() {
    for (int32_t i = 0; i < kCodeTableSize; ++i) {
        mHeads[i] = static_cast<uint64_t>(i & 0xFF);
        mLengths[i] = 1;
        mOffsets[i] = 0;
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
    ReleaseLargeBuffers();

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

namespace {

// What the fast writes may store past a string's end (one eight-byte head, then copies in
// sixteen-byte steps).
constexpr uint64_t kWriteSlack = 16;
// Zero bytes after the gathered data: an eight-byte load at any byte of it stays inside.
constexpr size_t kDataPadding = 8;

uint64_t LoadLittle64(const uint8_t* from) {
    uint64_t word;
    std::memcpy(&word, from, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

void StoreLittle64(uint8_t* to, uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    std::memcpy(to, &word, 8);
}

// The head of a string followed by one more byte.
uint64_t Extend(uint64_t head, uint32_t length, uint8_t byte) {
    return length < 8 ? head | uint64_t{byte} << (8 * length) : head;
}

// Bytes 8 to length - 1 of a string from its earlier copy at from to out, in sixteen-byte
// steps that may store up to 15 bytes past the string (the next strings, or the final
// clean-up, write over them). Every byte a step needs is final before the step: the
// earlier copy starts at least 8 bytes back and, for the one string that overlaps its own
// source (the code not yet in the table), ends at out's first byte, which the head wrote.
void CopyTail(uint8_t* out, const uint8_t* from, uint32_t length) {
    for (uint32_t k = 8; k < length; k += 16) {
        uint8_t step[16];
        std::memcpy(step, from + k, 16);
        std::memcpy(out + k, step, 16);
    }
}

} // namespace

// The buffers serve every image of a decode; between decodes a decoder (one that a registry
// keeps for the program's life, say) holds on to small ones only.
void GIFDecoder::ReleaseLargeBuffers() {
    for (std::vector<uint8_t>* buffer : {&mData, &mRun}) {
        if (buffer->capacity() > kKeptBufferSize) {
            std::vector<uint8_t>().swap(*buffer);
        }
    }
}

GIFDecoder::DataEnd GIFDecoder::GatherSubBlocks() {
    mBlocks.clear();
    size_t length = 0;
    const uint32_t fileSize = mReader->GetSize();
    DataEnd end = DataEnd::Terminator;
    for (;;) {
        uint32_t position = mReader->GetPos();
        if (position >= fileSize) {
            end = DataEnd::FileEnd;
            break;
        }
        const uint32_t size = mReader->ReadByte();
        if (size == 0) {
            break;
        }
        ++position;
        const uint32_t present = std::min(size, fileSize - position);
        mBlocks.push_back(SubBlock{position, static_cast<uint32_t>(length)});
        if (mData.size() < length + present + kDataPadding) {
            mData.resize(std::max(2 * mData.size(), length + present + kDataPadding));
        }
        mReader->Read(mData.data() + length, present);
        length += present;
        if (present < size) {
            end = DataEnd::FileEnd;
            break;
        }
    }
    if (mData.size() < length + kDataPadding) {
        mData.resize(length + kDataPadding);
    }
    std::memset(mData.data() + length, 0, kDataPadding);
    mDataLength = length;
    return end;
}

void GIFDecoder::ReturnUnusedData(uint64_t bytesUsed) {
    // The sub-block that holds the last byte used: the last one starting before it.
    auto block =
        std::upper_bound(mBlocks.begin(), mBlocks.end(), bytesUsed - 1,
                         [](uint64_t byte, const SubBlock& b) { return byte < b.dataPosition; });
    --block;
    const uint32_t firstUnused =
        static_cast<uint32_t>(block->filePosition + (bytesUsed - block->dataPosition));
    // (The reader stays where it is when all was used: it may be at the end of the file,
    // where it cannot be set.)
    if (firstUnused != mReader->GetPos()) {
        mReader->SetPos(firstUnused);
    }
}

// Codes are read from the gathered data by bit position (least significant bits first),
// each with one eight-byte load. Strings are written in data order (rows top first) as one
// run of width * height bytes: straight into the image when its rows are packed and in
// order, else into a run of its own that is then copied row by row. A string with room
// after it for what the whole-word stores write past its end is written with them; the
// last ones of the run are checked against its end and written byte by byte.
uint64_t GIFDecoder::DecodePixels(RawImage8& image) {
    const uint64_t total =
        static_cast<uint64_t>(image.GetWidth()) * static_cast<uint64_t>(image.GetHeight());
    const bool direct = image.GetStride() == image.GetWidth() && !mInterlaced;
    uint8_t* out = image.GetBuffer();
    if (!direct) {
        mRun.resize(static_cast<size_t>(total));
        out = mRun.data();
    }
    uint64_t position = 0;

    const uint32_t minimumSize = mReader->ReadByte();
    if (minimumSize <= kMaxMinimumCodeSize) {
        const uint32_t clear = 1u << minimumSize;
        // Every code below the clear code is a root again: an earlier image with another
        // code size may have used these entries for strings.
        const uint32_t roots = std::max<uint32_t>(clear, 256);
        for (uint32_t i = 0; i < roots; ++i) {
            mHeads[i] = i & 0xFF;
            mLengths[i] = 1;
        }
        const uint32_t end = clear + 1;
        uint32_t next = clear + 2;
        uint32_t size = minimumSize + 1;
        uint32_t mask = (1u << size) - 1;
        bool hasPrevious = false;
        CodeEntry previous{};
        uint32_t previousOffset = 0;

        const DataEnd dataEnd = GatherSubBlocks();
        const uint8_t* const data = mData.data();
        const uint64_t bitLimit = uint64_t{8} * mDataLength;
        uint64_t bitPosition = 0;
        bool dataRanOut = false;
        for (;;) {
            if (bitPosition + size > bitLimit) {
                dataRanOut = true;
                break;
            }
            const uint32_t code = static_cast<uint32_t>(LoadLittle64(data + (bitPosition >> 3)) >>
                                                        (bitPosition & 7)) &
                                  mask;
            bitPosition += size;

            CodeEntry entry;
            if (code < next) {
                if (code - clear <= 1) {
                    if (code == end) {
                        break;
                    }
                    size = minimumSize + 1;
                    mask = (1u << size) - 1;
                    next = clear + 2;
                    hasPrevious = false;
                    continue;
                }
                entry = CodeEntry{mHeads[code], 0, mLengths[code]};
            } else {
                // The code not yet in the table (next is below the table's size here: a
                // 12-bit code never reaches it) is the previous string followed by its own
                // first byte; any higher code is impossible.
                if (code > next || !hasPrevious) {
                    break;
                }
                entry = CodeEntry{
                    Extend(previous.head, previous.length, static_cast<uint8_t>(previous.head)),
                    previousOffset, previous.length + 1};
            }

            const uint32_t length = entry.length;
            uint8_t* const to = out + position;
            if (length + kWriteSlack <= total - position) {
                StoreLittle64(to, entry.head);
                if (length > 8) {
                    CopyTail(to, out + (code < next ? mOffsets[code] : previousOffset), length);
                }
            } else {
                if (length > total - position) {
                    break; // nothing of a string that does not fit is written
                }
                for (uint32_t k = 0; k < length; ++k) {
                    to[k] = k < 8 ? static_cast<uint8_t>(entry.head >> (8 * k))
                                  : out[(code < next ? mOffsets[code] : previousOffset) + k];
                }
            }

            if (hasPrevious && next < static_cast<uint32_t>(kCodeTableSize)) {
                mHeads[next] =
                    Extend(previous.head, previous.length, static_cast<uint8_t>(entry.head));
                mLengths[next] = static_cast<uint16_t>(previous.length + 1);
                mOffsets[next] = previousOffset;
                ++next;
                // A full table keeps 12-bit codes and adds nothing until a clear code.
                if (next > mask && next < static_cast<uint32_t>(kCodeTableSize)) {
                    ++size;
                    mask = (1u << size) - 1;
                }
            }
            hasPrevious = true;
            previous = entry;
            previousOffset = static_cast<uint32_t>(position);
            position += length;
        }
        if (dataRanOut) {
            // The codes needed more data than there is: past the terminator the decoding
            // just stops (the reader stays after it); a file that ends first is an error.
            if (dataEnd == DataEnd::FileEnd) {
                Fail(FileReaderException::kPastEndOfFile);
            }
        } else {
            ReturnUnusedData((bitPosition + 7) / 8);
        }
    }
    mReader->ReadByte(); // normally the block terminator

    // Pixels no string reached (including what the last fast write stored past its
    // string) are set to index 0; a separate run goes into the image, its rows in turn to
    // the image's rows in the interlaced order where the image is interlaced.
    std::memset(out + position, 0, static_cast<size_t>(total - position));
    if (!direct) {
        const size_t width = static_cast<size_t>(image.GetWidth());
        const size_t stride = static_cast<size_t>(image.GetStride());
        const int32_t height = image.GetHeight();
        const uint8_t* row = out;
        for (int32_t pass = 0; pass < (mInterlaced ? 4 : 1); ++pass) {
            const int32_t step = mInterlaced ? kPassStep[pass] : 1;
            for (int32_t y = mInterlaced ? kPassStart[pass] : 0; y < height; y += step) {
                std::memcpy(image.GetBuffer() + y * stride, row, width);
                row += width;
            }
        }
    }
    return position;
}

} // namespace VYKAPI
