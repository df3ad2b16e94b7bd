#include "VYKAPI/gui/win32/MSDisplayContext.h"

#include <algorithm>
#include <vector>

#include "VYKAPI/gui/graphics/Image.h"
#include "VYKAPI/gui/images/RawImage1.h"
#include "VYKAPI/gui/win32/MSNativeImage.h"
#include "VYKAPI/gui/win32/MSNativeMask.h"

namespace VYKAPI {

namespace {

bool ValidSize(int32_t width, int32_t height) {
    return width >= 0 && height >= 0 && width <= Image::kMaxDimension &&
           height <= Image::kMaxDimension;
}

// A top-down DIB header with room for a colour table of `colours` entries.
struct PalettedInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

BITMAPINFOHEADER TopDownHeader(int32_t width, int32_t height, WORD bits, DWORD used) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = bits;
    header.biCompression = BI_RGB;
    header.biClrUsed = used;
    return header;
}

RGBQUAD Quad(uint32_t colour) {
    RGBQUAD quad{};
    quad.rgbRed = static_cast<BYTE>((colour >> 16) & 0xFF);
    quad.rgbGreen = static_cast<BYTE>((colour >> 8) & 0xFF);
    quad.rgbBlue = static_cast<BYTE>(colour & 0xFF);
    return quad;
}

// A 1-bit top-down DIB of the image's bits: bit 0 black, bit 1 white. RawImage1 rows are
// padded to 4 bytes, as DIB rows are.
PalettedInfo MonochromeInfo(const RawImage1& bits) {
    PalettedInfo info{};
    info.header = TopDownHeader(bits.GetWidth(), bits.GetHeight(), 1, 2);
    info.colours[0] = Quad(0x000000);
    info.colours[1] = Quad(0xFFFFFF);
    return info;
}

} // namespace

MSDisplayContext::~MSDisplayContext() {
    // A window's private context belongs to its window; only memory contexts are ours.
    if (mKind == Kind::Memory && mHandle) {
        DeleteDC(mHandle);
    }
}

SmartPtr<NativeImage> MSDisplayContext::CreateImage(int32_t width, int32_t height) {
    if (!ValidSize(width, height)) {
        return nullptr;
    }
    return MSNativeImage::Wrap(CreateCompatibleBitmap(mHandle, width, height));
}

SmartPtr<NativeImage> MSDisplayContext::CreateImageFromPixels(const uint32_t* pixels, int32_t width,
                                                              int32_t height) {
    if (!ValidSize(width, height) || !pixels) {
        return nullptr;
    }
    // 32-bit DIB pixels are blue, green, red, unused in memory: 0x00RRGGBB read as a
    // little-endian word, the toolkit's own form, so the buffer goes in unchanged.
    BITMAPINFO info{};
    info.bmiHeader = TopDownHeader(width, height, 32, 0);
    return MSNativeImage::Wrap(
        CreateDIBitmap(mHandle, &info.bmiHeader, CBM_INIT, pixels, &info, DIB_RGB_COLORS));
}

SmartPtr<NativeImage>
MSDisplayContext::CreateImageFromIndices(const uint8_t* indices, int32_t stride, int32_t width,
                                         int32_t height, const uint32_t* colours, int32_t count) {
    if (!ValidSize(width, height) || !indices || stride < width) {
        return nullptr;
    }
    // Every index has an entry: those past the palette show as black.
    PalettedInfo info{};
    info.header = TopDownHeader(width, height, 8, 256);
    for (int32_t i = 0; i < 256; ++i) {
        info.colours[i] = Quad(colours && i < count ? colours[i] : 0);
    }
    // DIB rows are padded to 4 bytes; the image's rows may be laid out otherwise.
    const int32_t dibStride = (width + 3) & ~3;
    std::vector<uint8_t> rows;
    const uint8_t* bits = indices;
    if (stride != dibStride) {
        rows.assign(static_cast<size_t>(dibStride) * height, 0);
        for (int32_t y = 0; y < height; ++y) {
            std::copy_n(indices + static_cast<size_t>(y) * stride, width,
                        rows.begin() + static_cast<ptrdiff_t>(y) * dibStride);
        }
        bits = rows.data();
    }
    return MSNativeImage::Wrap(CreateDIBitmap(mHandle, &info.header, CBM_INIT, bits,
                                              reinterpret_cast<BITMAPINFO*>(&info),
                                              DIB_RGB_COLORS));
}

SmartPtr<NativeImage> MSDisplayContext::CreateImageFromBits(const RawImage1& bits) {
    if (!bits.HasPixels()) {
        return nullptr;
    }
    PalettedInfo info = MonochromeInfo(bits);
    return MSNativeImage::Wrap(CreateDIBitmap(mHandle, &info.header, CBM_INIT, bits.GetBuffer(),
                                              reinterpret_cast<BITMAPINFO*>(&info),
                                              DIB_RGB_COLORS));
}

SmartPtr<NativeMask> MSDisplayContext::CreateMask(const RawImage1& bits) {
    if (!bits.HasPixels()) {
        return nullptr;
    }
    // A memory context that holds no bitmap of its own is monochrome: bitmaps made
    // compatible with it are one bit deep, as a mask must be.
    HDC monochrome = CreateCompatibleDC(nullptr);
    if (!monochrome) {
        return nullptr;
    }
    PalettedInfo info = MonochromeInfo(bits);
    HBITMAP bitmap = CreateDIBitmap(monochrome, &info.header, CBM_INIT, bits.GetBuffer(),
                                    reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteDC(monochrome);
    if (!bitmap) {
        return nullptr;
    }
    return new MSNativeMask(this, bitmap);
}

} // namespace VYKAPI
