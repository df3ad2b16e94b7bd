#pragma once

#include <windows.h>

#include "VYKAPI/gui/images/NativeImage.h"
#include "VYKAPI/gui/win32/MSDisplayContext.h"

namespace VYKAPI {

// A native image as a GDI bitmap selected into a memory context of its own. The bitmap is
// deselected while its bits are read (GetDIBits must not see it selected) and selected again
// before it is drawn or drawn into.
class MSNativeImage : public NativeImage {
public:
    // Takes the bitmap over (it is deleted with the image, or at once when no image can be made
    // of it); null when there is no bitmap or no memory context.
    static SmartPtr<MSNativeImage> Wrap(HBITMAP bitmap);
    ~MSNativeImage() override;

    void Draw(DisplayContext* dest, int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t w,
              int32_t h) override;
    SmartPtr<NativeImage> Duplicate() override;
    std::unique_ptr<Graphics> CreateGraphics() override;
    SmartPtr<NativeIcon> ToIcon() override;
    SmartPtr<RawImage32> GetRawImage() override;

    using Image::Draw;

    HBITMAP GetBitmap() const { return mBitmap; }
    HDC GetMemoryContext() const { return mMemory->GetHandle(); }
    bool IsSelected() const { return mSelected; }

private:
    MSNativeImage(int32_t width, int32_t height, MSDisplayContext* memory, HBITMAP bitmap);
    void Select();
    void Deselect();

    SmartPtr<MSDisplayContext> mMemory;
    HBITMAP mBitmap;
    HGDIOBJ mPrevious = nullptr;
    bool mSelected = false;
};

} // namespace VYKAPI
