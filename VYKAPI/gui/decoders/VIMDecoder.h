#pragma once

#include "VYKAPI/gui/decoders/ImageDecoder.h"

namespace VYKAPI {

// The toolkit's own uncompressed format: "VIM", depth 32 (u32), a transparency flag byte,
// width and height (u32), then the pixels exactly as a RawImage32 holds them (0xAARRGGBB
// little-endian, top row first, no padding). Bytes after the pixels are ignored.
class VIMDecoder : public ImageDecoder {
public:
    static constexpr uint32_t kDepth = 32;

    SmartPtr<RawImage> DecodeRawHook() override;
    ImageDecoder* Duplicate() override;
};

} // namespace VYKAPI
