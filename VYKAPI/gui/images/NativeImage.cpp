/*
 * Supplies the fallback behaviour of platform images, where copies and conversions give null
 * unless overridden, and creates the image's graphics lazily through the subclass's
 * CreateGraphics.
 */
#include "VYKAPI/gui/images/NativeImage.h"

#include "VYKAPI/gui/graphics/Graphics.h"
#include "VYKAPI/gui/images/NativeIcon.h"
#include "VYKAPI/gui/images/RawImage32.h"

namespace VYKAPI {

NativeImage::NativeImage(int32_t width, int32_t height, DisplayContext* context)
    : Image(width, height, 0), mContext(context) {}

NativeImage::~NativeImage() {
    // The graphics refers to our context: let it go first.
    mGraphics.reset();
}

SmartPtr<NativeImage> NativeImage::Duplicate() {
    return nullptr;
}

SmartPtr<NativeIcon> NativeImage::ToIcon() {
    return nullptr;
}

SmartPtr<RawImage32> NativeImage::GetRawImage() {
    return nullptr;
}

Graphics* NativeImage::GetGraphics() {
    // Without a context the result is null; after a failed creation mGraphics stays empty, so the
    // next call tries again.
    if (!mGraphics && mContext) {
        mGraphics = CreateGraphics();
        if (mGraphics) {
            mGraphics->SetTarget(mContext);
        }
    }
    return mGraphics.get();
}

} // namespace VYKAPI
