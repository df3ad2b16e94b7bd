#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "VYKAPI/gui/graphics/Image.h"

namespace VYKAPI {

// A plain pixel array in memory. Rows are stored top row first, each GetStride() bytes long.
// The row cursor lets a decoder write (or a reader walk) the pixels of one row in order:
// SetRow(y), then put pixels until the row end is reached.
class RawImage : public Image {
public:
    ~RawImage() override;
    // Converts to native form with CreateNative and lets the native image draw; the native
    // image is not kept.
    void Draw(DisplayContext* dest, int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t w,
              int32_t h) override;
    // A raw image has no native copy: null.
    SmartPtr<NativeImage> Duplicate() override;
    virtual SmartPtr<NativeImage> CreateNative(DisplayContext* context) = 0;

    using Image::Draw;

    // False when the pixel buffer could not be allocated; such an image draws nothing.
    bool HasPixels() const { return mBuffer != nullptr; }
    uint8_t* GetBuffer() const { return mBuffer.get(); }
    uint8_t* GetBufferEnd() const { return mBufferEnd; }
    size_t GetBufferSize() const { return static_cast<size_t>(mBufferEnd - mBuffer.get()); }
    int32_t GetStride() const { return mStride; }
    uint8_t* GetRow(int32_t y) const { return mBuffer.get() + static_cast<size_t>(y) * mStride; }

    // Places the cursor at the start of row y; the row end is the start plus the row's pixel
    // bytes (not the padding). A row outside the image leaves an empty cursor.
    virtual void SetRow(int32_t y);
    uint8_t* GetRowPos() const { return mRowPos; }
    uint8_t* GetRowEnd() const { return mRowEnd; }
    // True while the cursor has not reached the end of its row.
    bool RowHasRoom() const { return mRowPos < mRowEnd; }

protected:
    RawImage(int32_t width, int32_t height, int32_t kind, int32_t stride, int32_t rowBytes);

    std::unique_ptr<uint8_t[]> mBuffer;
    uint8_t* mBufferEnd = nullptr;
    uint8_t* mRowPos = nullptr;
    uint8_t* mRowEnd = nullptr;
    int32_t mStride = 0;
    int32_t mRowBytes = 0;
};

} // namespace VYKAPI
