/*
 * Decodes the input in raw mode and traps when the pixel buffer plus 16 bytes exceeds it: 100
 * input bytes allow at most 84.
 */
#include <cstddef>
#include <cstdint>

#include "VYKAPI/gui/decoders/VIMDecoder.h"
#include "VYKAPI/gui/images/RawImage32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VYKAPI::FileReader reader(data, static_cast<uint32_t>(size));
    VYKAPI::VIMDecoder decoder;
    VYKAPI::SmartPtr<VYKAPI::RawImage> image = decoder.DecodeRaw(reader);
    if (image && 16 + image->GetBufferSize() > size) {
        __builtin_trap(); // more pixels than the file holds
    }
    return 0;
}
