#pragma once

#include <cstdint>

#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/graphics/Image.h"

namespace VYKAPI {

// One frame of an animated image: its picture, how long it shows, where it sits on the
// animation's logical screen and how it is disposed of (0 to 3) before the next frame.
class AnimationFrame : public RefCount {
public:
    AnimationFrame(Image* image, int32_t delayMs) : mImage(image), mDelay(delayMs) {}

    Image* GetImage() const { return mImage; }
    void SetImage(Image* image) { mImage = image; }
    int32_t GetDelay() const { return mDelay; }
    int32_t GetLeft() const { return mLeft; }
    int32_t GetTop() const { return mTop; }
    int32_t GetDisposal() const { return mDisposal; }
    void SetPosition(int32_t left, int32_t top) {
        mLeft = left;
        mTop = top;
    }
    void SetDisposal(int32_t disposal) { mDisposal = disposal; }

private:
    SmartPtr<Image> mImage;
    int32_t mDelay = 0;
    int32_t mLeft = 0;
    int32_t mTop = 0;
    int32_t mDisposal = 0;
};

} // namespace VYKAPI
