/*
 * Decodes the input against a 1 by 1 raster context and, if that gives an image, converts it back
 * to raw form so that this path runs too. Neither result is compared with anything.
 */
#include <cstddef>
#include <cstdint>

#include "VYKAPI/gui/decoders/BMPDecoder.h"
#include "VYKAPI/gui/images/RawImage32.h"
#include "VYKAPI/gui/raster/RasterDisplayContext.h"

// The native BMP path (the platform's bitmap reader) on any bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VYKAPI::FileReader reader(data, static_cast<uint32_t>(size));
    VYKAPI::BMPDecoder decoder;
    VYKAPI::SmartPtr<VYKAPI::RasterDisplayContext> context =
        MakeRef<VYKAPI::RasterDisplayContext>(VYKAPI::RasterBitmap::Create(1, 1));
    VYKAPI::SmartPtr<VYKAPI::NativeImage> image = decoder.DecodeNative(reader, context);
    if (image) {
        VYKAPI::SmartPtr<VYKAPI::RawImage32> raw = image->GetRawImage();
        (void)raw;
    }
    return 0;
}
