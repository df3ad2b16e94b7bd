#pragma once

#include <memory>

#include "VYKAPI/gui/graphics/DisplayContext.h"
#include "VYKAPI/gui/graphics/Image.h"
#include "VYKAPI/gui/images/NativeMask.h"

namespace VYKAPI {

class Graphics;
class NativeIcon;
class RawImage32;

// An image held by the platform's drawing system: fast to draw, drawable into through its own
// Graphics, used for window back buffers. A mask, when present, makes parts transparent.
class NativeImage : public Image {
public:
    ~NativeImage() override;
    // The platform's images make their copy; without one there is none (null).
    SmartPtr<NativeImage> Duplicate() override;
    // A new platform graphics object, not yet bound to any context.
    virtual std::unique_ptr<Graphics> CreateGraphics() = 0;
    virtual SmartPtr<NativeIcon> ToIcon();
    virtual SmartPtr<RawImage32> GetRawImage();

    // The image's graphics, created on first use and bound to the image's own context; it
    // lives as long as the image.
    Graphics* GetGraphics();
    DisplayContext* GetDisplayContext() const { return mContext; }
    NativeMask* GetMask() const { return mMask; }
    void SetMask(NativeMask* mask) { mMask = mask; }

protected:
    NativeImage(int32_t width, int32_t height, DisplayContext* context);

    std::unique_ptr<Graphics> mGraphics;
    SmartPtr<DisplayContext> mContext;
    SmartPtr<NativeMask> mMask;
};

} // namespace VYKAPI
