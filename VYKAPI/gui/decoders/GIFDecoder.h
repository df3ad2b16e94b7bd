#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VYKAPI/gui/decoders/ImageDecoder.h"
#include "VYKAPI/gui/images/AnimationFrame.h"
#include "VYKAPI/gui/images/Palette.h"
#include "VYKAPI/gui/images/RawImage8.h"

namespace VYKAPI {

// GIF files with any number of images: LZW-coded data, interlacing, transparency, disposal
// methods, delays and the "NETSCAPE2.0" loop count. The result of a decode is the first image;
// every image becomes a frame of the decoder's animation. Raw mode gives RawImage8 frames,
// native mode converts each frame right after it is decoded.
//
// A file that ends early, or whose image data holds an impossible code, gives the frames
// completed so far.
class GIFDecoder : public ImageDecoder {
public:
    // Codes are at most 12 bits.
    static constexpr int32_t kCodeTableSize = 4096;
    // Minimum code sizes above this cannot be decoded with a 12-bit table.
    static constexpr uint32_t kMaxMinimumCodeSize = 11;
    // Largest image and logical screen (width x height) the decoder accepts.
    static constexpr uint64_t kMaxImagePixels = 9000000;
    // No 12-bit code yields more than 4095 pixels, so no image data makes more than
    // 4095 / 1.5 pixels per byte; images that a file this size cannot fill are refused
    // before they are allocated.
    static constexpr uint64_t kMaxPixelsPerFileByte = 2730;
    // Bytes of the image data and pixel buffers that a decoder keeps after a decode.
    static constexpr size_t kKeptBufferSize = 8 << 20;

    GIFDecoder();
    ~GIFDecoder() override;

    SmartPtr<NativeImage> DecodeNativeHook(DisplayContext* context) override;
    SmartPtr<RawImage> DecodeRawHook() override;
    SmartPtr<Animation> GetAnimation() override;
    ImageDecoder* Duplicate() override;

    // The six signature and version bytes of the last file.
    const std::string& GetHeader() const { return mHeader; }
    int32_t GetScreenWidth() const { return mScreenWidth; }
    int32_t GetScreenHeight() const { return mScreenHeight; }
    uint16_t GetLoopCount() const { return mLoopCount; }

private:
    // A string of the code table. Its first eight bytes are kept in the entry (bytes past a
    // shorter string's end are zero), so most strings are written by one store. The whole
    // of a longer string is already in the image's pixels, in data order, where it was
    // first written (its prefix there, followed by the next string's first byte): the
    // rest of it is copied from that offset.
    struct CodeEntry {
        uint64_t head;
        uint32_t offset;
        uint32_t length;
    };
    // Where one data sub-block's bytes start in the file and in the gathered data.
    struct SubBlock {
        uint32_t filePosition;
        uint32_t dataPosition;
    };
    // How the gathered data of an image ends.
    enum class DataEnd { Terminator, FileEnd };

    SmartPtr<Image> Decode();
    void ResetImageState();
    void ReadExtension();
    void ReadImage();
    SmartPtr<Palette> ReadPalette(uint32_t bits);
    Palette* DefaultPalette();
    // Decodes the image data into image, its rows in display order; returns the number of
    // pixels written.
    uint64_t DecodePixels(RawImage8& image);
    // Reads the data sub-blocks that follow into mData, one contiguous run of mDataLength
    // bytes (with zero bytes after it, so that codes can be loaded eight bytes at a time),
    // noting each sub-block in mBlocks; returns how the data ends. The reader is left after
    // the terminator.
    DataEnd GatherSubBlocks();
    void ReleaseLargeBuffers();
    // Puts the reader back on the first byte of the gathered data that no code used.
    void ReturnUnusedData(uint64_t bytesUsed);

    std::string mHeader;
    uint16_t mScreenWidth = 0;
    uint16_t mScreenHeight = 0;
    uint32_t mGlobalTableBits = 0;
    uint32_t mColourResolution = 0;
    bool mHasGlobalTable = false;
    uint8_t mBackgroundIndex = 0;
    SmartPtr<Palette> mGlobalPalette;
    std::vector<SmartPtr<AnimationFrame>> mFrames;
    uint16_t mLoopCount = 0;

    int32_t mCurrentWidth = 0;
    int32_t mCurrentHeight = 0;
    int32_t mTransparentIndex = -1;
    bool mInterlaced = false;
    SmartPtr<Palette> mCurrentPalette;
    SmartPtr<AnimationFrame> mCurrentFrame;

    bool mNeedsComposition = false;
    bool mRawMode = true;
    DisplayContext* mContext = nullptr;
    SmartPtr<Image> mFirstImage;
    SmartPtr<Animation> mAnimation;
    // Given to images that have neither a local nor a global colour table.
    SmartPtr<Palette> mDefaultPalette;
    // Pixels of the images of this decode, held against what the file can back.
    uint64_t mPixelsAllocated = 0;

    // The code table in three arrays: what every string's write reads (its head and length)
    // stays within the first-level cache, apart from the offsets only long strings need.
    uint64_t mHeads[kCodeTableSize];
    uint16_t mLengths[kCodeTableSize];
    uint32_t mOffsets[kCodeTableSize];
    // Kept from image to image, so that their memory is allocated once per decode (and kept
    // for the next decode up to kKeptBufferSize).
    std::vector<uint8_t> mData;
    size_t mDataLength = 0;
    std::vector<SubBlock> mBlocks;
    std::vector<uint8_t> mRun;
};

} // namespace VYKAPI
