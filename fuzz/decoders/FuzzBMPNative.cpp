#include <cstddef>
#include <cstdint>

#include "VYKAPI/gui/decoders/BMPDecoder.h"
#include "tests/decoders/PixelContext.h"

// The native BMP path (the platform's bitmap reader) on any bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VYKAPI::FileReader reader(data, static_cast<uint32_t>(size));
    VYKAPI::BMPDecoder decoder;
    VYKAPI::SmartPtr<VYKAPI::test::PixelContext> context = new VYKAPI::test::PixelContext;
    VYKAPI::SmartPtr<VYKAPI::NativeImage> image = decoder.DecodeNative(reader, context);
    if (image) {
        VYKAPI::SmartPtr<VYKAPI::RawImage32> raw = image->GetRawImage();
        (void)raw;
    }
    return 0;
}
