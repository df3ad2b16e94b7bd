#pragma once

#include <windows.h>

#include "VYKAPI/gui/graphics/DisplayContext.h"

namespace VYKAPI {

// A GDI device context as the toolkit's display context: a window's own context (from GetDC on
// a window whose class has a private context, so it is never released) or a memory context
// (from CreateCompatibleDC, deleted with this object). Native images made here are bitmaps
// compatible with it.
class MSDisplayContext : public DisplayContext {
public:
    enum class Kind { Window, Memory };

    MSDisplayContext(HDC handle, Kind kind) : mHandle(handle), mKind(kind) {}
    ~MSDisplayContext() override;
    MSDisplayContext(const MSDisplayContext&) = delete;
    MSDisplayContext& operator=(const MSDisplayContext&) = delete;

    SmartPtr<NativeImage> CreateImage(int32_t width, int32_t height) override;
    SmartPtr<NativeImage> CreateImageFromPixels(const uint32_t* pixels, int32_t width,
                                                int32_t height) override;
    SmartPtr<NativeImage> CreateImageFromIndices(const uint8_t* indices, int32_t stride,
                                                 int32_t width, int32_t height,
                                                 const uint32_t* colours, int32_t count) override;
    SmartPtr<NativeImage> CreateImageFromBits(const RawImage1& bits) override;
    SmartPtr<NativeMask> CreateMask(const RawImage1& bits) override;

    HDC GetHandle() const { return mHandle; }
    Kind GetKind() const { return mKind; }

private:
    HDC mHandle;
    Kind mKind;
};

} // namespace VYKAPI
