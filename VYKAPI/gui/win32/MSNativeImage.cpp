/*
 * Keeps a GDI bitmap selected in its own memory context, so that it can be drawn from and drawn
 * into, and converts it to icons and raw pixels. Wrap is the way in: it measures the bitmap and
 * builds the image, and Duplicate goes through it too. ToIcon and GetRawImage deselect the bitmap
 * for the time GDI reads it and select it again before they go on to return. The optional mask
 * decides in Draw, ToIcon and GetRawImage which pixels are see-through.
 */
#include "VYKAPI/gui/win32/MSNativeImage.h"

#include <vector>

#include "VYKAPI/gui/images/RawImage32.h"
#include "VYKAPI/gui/win32/MSGraphics.h"
#include "VYKAPI/gui/win32/MSNativeIcon.h"
#include "VYKAPI/gui/win32/MSNativeMask.h"

namespace VYKAPI {

namespace {

// A 32-bit top-down DIB description of width x height (negative height: first row on top).
BITMAPINFO TopDown32(int32_t width, int32_t height) {
    // At 32 bits a row needs no padding, so width times height pixels fill the buffer exactly, and
    // BI_RGB at this depth needs no colour table.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

} // namespace

SmartPtr<MSNativeImage> MSNativeImage::Wrap(HBITMAP bitmap) {
    if (!bitmap) {
        return nullptr;
    }
    HDC memory = CreateCompatibleDC(nullptr);
    if (!memory) {
        DeleteObject(bitmap);
        return nullptr;
    }
    SmartPtr<MSDisplayContext> context =
        new MSDisplayContext(memory, MSDisplayContext::Kind::Memory);
    BITMAP description{};
    if (GetObjectA(bitmap, sizeof description, &description) == 0) {
        DeleteObject(bitmap);
        return nullptr;
    }
    POINT size{description.bmWidth, description.bmHeight};
    // The image size is kept in the context's logical units; in a new memory context these equal
    // pixels.
    DPtoLP(memory, &size, 1);
    return new MSNativeImage(size.x, size.y, context, bitmap);
}

MSNativeImage::MSNativeImage(int32_t width, int32_t height, MSDisplayContext* memory,
                             HBITMAP bitmap)
    : NativeImage(width, height, memory), mMemory(memory), mBitmap(bitmap) {
    Select();
}

MSNativeImage::~MSNativeImage() {
    // The graphics has its brush and pen selected into our context: it lets them go first.
    mGraphics.reset();
    // The bitmap must be out of the context before it can be deleted.
    Deselect();
    DeleteObject(mBitmap);
}

void MSNativeImage::Select() {
    if (!mSelected) {
        // Keeps what was selected before, for Deselect to put back. When GDI refuses the bitmap,
        // mSelected stays false and Deselect leaves the context alone.
        mPrevious = SelectObject(mMemory->GetHandle(), mBitmap);
        mSelected = mPrevious != nullptr && mPrevious != HGDI_ERROR;
    }
}

void MSNativeImage::Deselect() {
    if (mSelected) {
        SelectObject(mMemory->GetHandle(), mPrevious);
        mSelected = false;
    }
}

void MSNativeImage::Draw(DisplayContext* dest, int32_t x, int32_t y, int32_t srcX, int32_t srcY,
                         int32_t w, int32_t h) {
    MSDisplayContext* target = dynamic_cast<MSDisplayContext*>(dest);
    if (!target || !target->GetHandle()) {
        return;
    }
    Select();
    HDC to = target->GetHandle();
    HDC from = mMemory->GetHandle();
    MSNativeMask* mask = dynamic_cast<MSNativeMask*>(mMask.get());
    if (!mask || !mask->GetBitmap()) {
        BitBlt(to, x, y, w, h, from, srcX, srcY, SRCCOPY);
        return;
    }
    // The mask's white (transparent) pixels keep the destination under an AND, its black ones
    // clear it; the image, black where transparent, is then ORed over. A monochrome source
    // takes the destination's text colour for 0 and its background colour for 1.
    HDC maskContext = CreateCompatibleDC(to);
    if (!maskContext) {
        return;
    }
    HGDIOBJ previousMask = SelectObject(maskContext, mask->GetBitmap());
    COLORREF text = SetTextColor(to, RGB(0, 0, 0));
    COLORREF background = SetBkColor(to, RGB(255, 255, 255));
    // With a destination pixel 0x123456, a white mask pixel leaves 0x123456 and the black image
    // pixel ORs nothing in. A black mask pixel gives 0, and the OR then puts the image's own pixel
    // there.
    BitBlt(to, x, y, w, h, maskContext, srcX, srcY, SRCAND);
    BitBlt(to, x, y, w, h, from, srcX, srcY, SRCPAINT);
    // The destination may be the target of an MSGraphics, whose SetColor would not set the text
    // colour again while its colour stays the same, so both colours are put back.
    SetTextColor(to, text);
    SetBkColor(to, background);
    SelectObject(maskContext, previousMask);
    DeleteDC(maskContext);
}

SmartPtr<NativeImage> MSNativeImage::Duplicate() {
    // A compatible bitmap takes its format from the bitmap selected in the context. With ours
    // deselected, the memory context's default monochrome bitmap would make the copy monochrome.
    Select();
    HBITMAP bitmap = CreateCompatibleBitmap(mMemory->GetHandle(), mWidth, mHeight);
    SmartPtr<MSNativeImage> copy = Wrap(bitmap);
    if (!copy) {
        return nullptr;
    }
    BitBlt(copy->GetMemoryContext(), 0, 0, mWidth, mHeight, mMemory->GetHandle(), 0, 0, SRCCOPY);
    copy->SetMask(mMask);
    return copy;
}

std::unique_ptr<Graphics> MSNativeImage::CreateGraphics() {
    // The new graphics has no target yet and draws nothing until SetTarget is called.
    return std::make_unique<MSGraphics>();
}

SmartPtr<NativeIcon> MSNativeImage::ToIcon() {
    MSNativeMask* mask = dynamic_cast<MSNativeMask*>(mMask.get());
    // An icon needs an AND mask; an image without one is opaque everywhere (all bits 0).
    HBITMAP opaque = nullptr;
    if (!mask || !mask->GetBitmap()) {
        // CreateBitmap expects rows padded to 16 bits: a width of 16 takes 2 bytes a row, a width
        // of 17 takes 4.
        std::vector<uint8_t> zeros(static_cast<size_t>((mWidth + 15) / 16 * 2) * mHeight, 0);
        opaque = CreateBitmap(mWidth, mHeight, 1, 1, zeros.data());
        if (!opaque) {
            return nullptr;
        }
    }
    // The bitmap must not be selected in a context while the icon is made from it.
    Deselect();
    ICONINFO description{};
    description.fIcon = TRUE;
    description.xHotspot = 0;
    description.yHotspot = 0;
    description.hbmMask = opaque ? opaque : mask->GetBitmap();
    description.hbmColor = mBitmap;
    HICON icon = CreateIconIndirect(&description);
    Select();
    // CreateIconIndirect copies both bitmaps, so the temporary mask can go, and the image keeps
    // its own.
    if (opaque) {
        DeleteObject(opaque);
    }
    if (!icon) {
        return nullptr;
    }
    return new MSNativeIcon(mContext, icon);
}

SmartPtr<RawImage32> MSNativeImage::GetRawImage() {
    SmartPtr<RawImage32> raw = RawImage32::Create(mWidth, mHeight);
    if (!raw) {
        return nullptr;
    }
    const size_t count = static_cast<size_t>(mWidth) * mHeight;
    HDC memory = mMemory->GetHandle();
    Deselect();
    BITMAPINFO info = TopDown32(mWidth, mHeight);
    const int rows =
        GetDIBits(memory, mBitmap, 0, mHeight, raw->GetPixels(), &info, DIB_RGB_COLORS);
    MSNativeMask* mask = dynamic_cast<MSNativeMask*>(mMask.get());
    std::vector<uint32_t> maskPixels;
    if (mask && mask->GetBitmap() && count > 0) {
        maskPixels.resize(count);
        BITMAPINFO maskInfo = TopDown32(mWidth, mHeight);
        if (GetDIBits(memory, mask->GetBitmap(), 0, mHeight, maskPixels.data(), &maskInfo,
                      DIB_RGB_COLORS) != mHeight) {
            // A mask that can't be read is treated like no mask: the alpha bytes below all stay 0.
            maskPixels.clear();
        }
    }
    Select();
    // Tested only after Select, so that a failed read also leaves the image ready for drawing.
    if (rows != mHeight) {
        return nullptr;
    }
    uint32_t* pixels = raw->GetPixels();
    for (size_t i = 0; i < count; ++i) {
        // The top byte GDI delivers is no alpha and is cleared first. A pixel 0x123456 becomes
        // 0xFF123456 under a black mask pixel and 0x00123456 under a white one.
        uint32_t pixel = pixels[i] & 0xFFFFFF;
        // A mask pixel that is not white lets the image through: that pixel is opaque.
        if (!maskPixels.empty() && (maskPixels[i] & 0xFFFFFF) != 0xFFFFFF) {
            pixel |= 0xFF000000u;
        }
        pixels[i] = pixel;
    }
    raw->SetHasTransparency(mask != nullptr);
    return raw;
}

} // namespace VYKAPI
