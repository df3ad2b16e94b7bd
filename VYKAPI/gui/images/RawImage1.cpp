/*
 * Packs pixels eight to a byte and writes them in order through a bit cursor layered on the base
 * row cursor. SetRow must come before PutBit, since a new image has no bits left to write.
 */
#include "VYKAPI/gui/images/RawImage1.h"

#include <cstring>

#include "VYKAPI/gui/graphics/DisplayContext.h"
#include "VYKAPI/gui/images/NativeImage.h"

namespace VYKAPI {

namespace {
int32_t BytesPerRow(int32_t width) {
    // Rounds up to whole bytes: width 10 gives 2 bytes, which StrideOf pads to 4.
    return (width + 7) / 8;
}
int32_t StrideOf(int32_t width) {
    return (BytesPerRow(width) + 3) & ~3;
}
} // namespace

RawImage1::RawImage1(int32_t width, int32_t height)
    : RawImage(width, height, Kind1Bit, StrideOf(width), BytesPerRow(width)),
      mBytesPerRow(BytesPerRow(width)), mWholeBytes(width / 8), mRemainingBits(width % 8) {
    if (HasPixels()) {
        std::memset(GetBuffer(), 0, GetBufferSize());
    }
}

SmartPtr<RawImage1> RawImage1::Create(int32_t width, int32_t height) {
    if (width < 0 || height < 0 || width > kMaxDimension || height > kMaxDimension) {
        return nullptr;
    }
    SmartPtr<RawImage1> image = MakeRef<RawImage1>(width, height);
    return image->HasPixels() ? image : nullptr;
}

void RawImage1::SetRow(int32_t y) {
    RawImage::SetRow(y);
    mCurrentBit = 0x80;
    // Counted in pixels because a row may end inside a byte: at width 10, six bits of the second
    // byte stay unused.
    mBitsLeftInRow = mRowPos ? mWidth : 0;
}

bool RawImage1::PutBit(bool on) {
    if (mBitsLeftInRow <= 0) {
        return false;
    }
    if (on) {
        *mRowPos |= mCurrentBit;
    } else {
        *mRowPos &= static_cast<uint8_t>(~mCurrentBit);
    }
    --mBitsLeftInRow;
    mCurrentBit >>= 1;
    // The bit has been shifted out after the eighth pixel, so the cursor moves to the next byte.
    if (mCurrentBit == 0) {
        mCurrentBit = 0x80;
        ++mRowPos;
    }
    return true;
}

SmartPtr<NativeImage> RawImage1::CreateNative(DisplayContext* context) {
    if (!context || !HasPixels()) {
        return nullptr;
    }
    return context->CreateImageFromBits(*this);
}

} // namespace VYKAPI
