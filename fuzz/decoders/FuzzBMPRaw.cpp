#include <cstddef>
#include <cstdint>

#include "VYKAPI/gui/decoders/BMPDecoder.h"
#include "VYKAPI/gui/images/RawImage.h"

// The raw BMP path on any bytes: null or an image whose every pixel byte can be read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VYKAPI::FileReader reader(data, static_cast<uint32_t>(size));
    VYKAPI::BMPDecoder decoder;
    VYKAPI::SmartPtr<VYKAPI::RawImage> image = decoder.DecodeRaw(reader);
    if (image) {
        volatile uint8_t sum = 0;
        for (uint8_t* p = image->GetBuffer(); p < image->GetBufferEnd(); ++p) {
            sum = static_cast<uint8_t>(sum + *p);
        }
    }
    return 0;
}
