#pragma once

#include "VYKAPI/gui/decoders/ImageDecoder.h"
#include "VYKAPI/gui/images/Palette.h"

namespace VYKAPI {

// Windows bitmap files. The raw path reads uncompressed 8-bit files into a RawImage8 and
// 24-bit ones into a RawImage32; the native path hands the bitmap to the platform's reader,
// which also takes 1, 4, 16 and 32 bits per pixel and bit-field files.
class BMPDecoder : public ImageDecoder {
public:
    static constexpr uint16_t kMagic = 0x4D42; // "BM"
    static constexpr uint32_t kFileHeaderSize = 14;

    SmartPtr<NativeImage> DecodeNativeHook(DisplayContext* context) override;
    SmartPtr<RawImage> DecodeRawHook() override;
    ImageDecoder* Duplicate() override;

private:
    SmartPtr<RawImage> ReadRows8(int32_t width, int32_t rows, bool topDown, Palette* palette);
    SmartPtr<RawImage> ReadRows24(int32_t width, int32_t rows, bool topDown);
};

} // namespace VYKAPI
