#include <cstddef>
#include <cstdint>

#include "VYKAPI/gui/decoders/GIFDecoder.h"
#include "VYKAPI/gui/raster/RasterDisplayContext.h"

// Both GIF modes on any bytes, reusing one decoder as a long-lived registry would.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static VYKAPI::GIFDecoder decoder;
    VYKAPI::FileReader reader(data, static_cast<uint32_t>(size));
    VYKAPI::SmartPtr<VYKAPI::RawImage> raw = decoder.DecodeRaw(reader);
    VYKAPI::SmartPtr<VYKAPI::Animation> animation = decoder.GetAnimation();
    if (raw && (!animation || animation->GetFrameCount() < 1)) {
        __builtin_trap(); // an image always comes with its animation
    }
    uint64_t pixels = 0;
    if (animation) {
        for (int32_t i = 0; i < animation->GetFrameCount(); ++i) {
            VYKAPI::Image* image = animation->GetFrame(i)->GetImage();
            if (!image || image->GetWidth() == 0 || image->GetHeight() == 0) {
                __builtin_trap();
            }
            pixels += static_cast<uint64_t>(image->GetWidth()) * image->GetHeight();
        }
    }
    // Native mode converts every frame with the platform, whose per-pixel loops would slow
    // the run down for big frames and screens: those are decoded in raw mode only.
    if (pixels > 65536 ||
        static_cast<uint64_t>(decoder.GetScreenWidth()) * decoder.GetScreenHeight() > 1048576) {
        return 0;
    }
    VYKAPI::SmartPtr<VYKAPI::RasterDisplayContext> context =
        MakeRef<VYKAPI::RasterDisplayContext>(VYKAPI::RasterBitmap::Create(1, 1));
    VYKAPI::FileReader again(data, static_cast<uint32_t>(size));
    VYKAPI::SmartPtr<VYKAPI::NativeImage> native = decoder.DecodeNative(again, context);
    if (native.IsNull() != raw.IsNull()) {
        __builtin_trap(); // both modes read the same frames
    }
    return 0;
}
