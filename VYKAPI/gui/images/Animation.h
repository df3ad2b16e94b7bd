#pragma once

#include <cstdint>
#include <vector>

#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/images/AnimationFrame.h"
#include "VYKAPI/gui/images/NativeImage.h"

namespace VYKAPI {

// The frames of an animated image on a logical screen of width x height. The toolkit does not
// play animations; it only converts their frames to native form.
class Animation : public RefCount {
public:
    Animation(int32_t width, int32_t height) : mWidth(width), mHeight(height) {}

    void AddFrame(AnimationFrame* frame);
    int32_t GetFrameCount() const { return static_cast<int32_t>(mFrames.size()); }
    AnimationFrame* GetFrame(int32_t index) const;
    // The current frame (the first one until something moves on); null without frames.
    AnimationFrame* GetCurrentFrame() const;
    // Moves to the next frame, wrapping to the first; the index of the new current frame.
    int32_t NextFrame();

    int32_t GetLoopCount() const { return mLoopCount; }
    void SetLoopCount(int32_t count) { mLoopCount = count; }
    // A counter for a player, e.g. loops played so far; the toolkit does not use it.
    int32_t GetCounter() const { return mCounter; }
    void SetCounter(int32_t counter) { mCounter = counter; }
    bool NeedsComposition() const { return mNeedsComposition; }
    void SetNeedsComposition(bool on) { mNeedsComposition = on; }
    bool IsFirstFrameTransparent() const { return mFirstFrameTransparent; }
    void SetFirstFrameTransparent(bool on) { mFirstFrameTransparent = on; }
    NativeImage* GetComposite() const { return mComposite; }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }

    // When the first frame is raw, replaces every raw frame image by its native form; then,
    // if composition is needed, the first frame is opaque and there is no composite yet,
    // creates a composite native image of the animation's size.
    void MakeNative(DisplayContext* context);

private:
    std::vector<SmartPtr<AnimationFrame>> mFrames;
    size_t mCurrent = 0;
    int32_t mLoopCount = 0;
    int32_t mCounter = 0;
    bool mNeedsComposition = false;
    bool mFirstFrameTransparent = false;
    SmartPtr<NativeImage> mComposite;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

} // namespace VYKAPI
