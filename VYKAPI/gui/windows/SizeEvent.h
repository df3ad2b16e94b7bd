#pragma once

#include "VYKAPI/gui/windows/InputEvent.h"

namespace VYKAPI {

// The window moved (x, y given) or was resized (width, height given); -1 means not given.
class SizeEvent : public InputEvent {
public:
    SizeEvent(int32_t x, int32_t y, int32_t width, int32_t height)
        : InputEvent(Size), mX(x), mY(y), mWidth(width), mHeight(height) {}

    int32_t GetX() const { return mX; }
    int32_t GetY() const { return mY; }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    // Takes over every field that is given in this event but not in the later one, so that the
    // later one can stand for both.
    void FillGapsOf(SizeEvent& later) const {
        if (later.mX == -1) {
            later.mX = mX;
        }
        if (later.mY == -1) {
            later.mY = mY;
        }
        if (later.mWidth == -1) {
            later.mWidth = mWidth;
        }
        if (later.mHeight == -1) {
            later.mHeight = mHeight;
        }
    }

private:
    int32_t mX;
    int32_t mY;
    int32_t mWidth;
    int32_t mHeight;
};

} // namespace VYKAPI
