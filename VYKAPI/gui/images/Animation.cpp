/*
 * Keeps an animation's frames in order with a current position, and turns raw frame images into
 * native ones for a given context.
 */
#include "VYKAPI/gui/images/Animation.h"

#include "VYKAPI/gui/images/RawImage.h"

namespace VYKAPI {

void Animation::AddFrame(AnimationFrame* frame) {
    if (frame) {
        mFrames.emplace_back(frame);
    }
}

AnimationFrame* Animation::GetFrame(int32_t index) const {
    if (index < 0 || index >= GetFrameCount()) {
        return nullptr;
    }
    return mFrames[index];
}

AnimationFrame* Animation::GetCurrentFrame() const {
    return mCurrent < mFrames.size() ? mFrames[mCurrent].get() : nullptr;
}

int32_t Animation::NextFrame() {
    // Also guards the remainder below against division by zero. With three frames the index goes
    // 0, 1, 2, 0.
    if (mFrames.empty()) {
        return 0;
    }
    mCurrent = (mCurrent + 1) % mFrames.size();
    return static_cast<int32_t>(mCurrent);
}

void Animation::MakeNative(DisplayContext* context) {
    if (!context || mFrames.empty()) {
        return;
    }
    Image* first = mFrames.front()->GetImage();
    // The first frame decides for all: once it is native, a later call skips the conversion, even
    // for raw frames added since.
    if (first && dynamic_cast<RawImage*>(first)) {
        for (SmartPtr<AnimationFrame>& frame : mFrames) {
            RawImage* raw = dynamic_cast<RawImage*>(frame->GetImage());
            if (raw) {
                SmartPtr<NativeImage> native = raw->CreateNative(context);
                frame->SetImage(native);
            }
        }
    }
    // An existing composite is kept, so repeated calls do not replace it.
    if (mNeedsComposition && !mFirstFrameTransparent && !mComposite) {
        mComposite = context->CreateImage(mWidth, mHeight);
    }
}

} // namespace VYKAPI
