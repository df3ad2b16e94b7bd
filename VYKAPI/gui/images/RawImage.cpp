/*
 * Allocates the pixel buffer shared by the raw formats, draws through a temporary native image and
 * places the row cursor that the subclasses' Put methods advance.
 */
#include "VYKAPI/gui/images/RawImage.h"

#include <new>

#include "VYKAPI/gui/images/NativeImage.h"

namespace VYKAPI {

RawImage::RawImage(int32_t width, int32_t height, int32_t kind, int32_t stride, int32_t rowBytes)
    : Image(width, height, kind), mStride(stride), mRowBytes(rowBytes) {
    // Widened before multiplying: 65535 rows of 262140 bytes would overflow int32_t.
    size_t size = static_cast<size_t>(stride) * static_cast<size_t>(mHeight);
    // Decoders ask for sizes taken from files: a refused allocation leaves an image without
    // pixels rather than ending the process.
    mBuffer.reset(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    // For an empty image the one-byte placeholder is not counted, so GetBufferSize gives 0 while
    // HasPixels stays true.
    mBufferEnd = mBuffer ? mBuffer.get() + size : nullptr;
}

RawImage::~RawImage() = default;

SmartPtr<NativeImage> RawImage::Duplicate() {
    return nullptr;
}

void RawImage::Draw(DisplayContext* dest, int32_t x, int32_t y, int32_t srcX, int32_t srcY,
                    int32_t w, int32_t h) {
    if (!dest || !HasPixels()) {
        return;
    }
    SmartPtr<NativeImage> native = CreateNative(dest);
    if (native) {
        native->Draw(dest, x, y, srcX, srcY, w, h);
    }
}

void RawImage::SetRow(int32_t y) {
    if (!HasPixels() || y < 0 || y >= mHeight) {
        // Equal null pointers make RowHasRoom false, so nothing is written through a stale row.
        mRowPos = mRowEnd = nullptr;
        return;
    }
    mRowPos = GetRow(y);
    mRowEnd = mRowPos + mRowBytes;
}

} // namespace VYKAPI
