#include "VYKAPI/gui/graphics/Graphics.h"

#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/graphics/Image.h"

namespace VYKAPI {

void Graphics::ResetClip() {}

void Graphics::SetClipRect(int32_t, int32_t, int32_t, int32_t) {}

uint32_t Graphics::ReadPixel(int32_t, int32_t) {
    return 0;
}

void Graphics::WritePixel(int32_t, int32_t, uint32_t) {}

void Graphics::DeviceDrawLine(int32_t, int32_t, int32_t, int32_t) {}

void Graphics::DeviceDrawRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    DeviceDrawLine(x, y, x + w, y);
    DeviceDrawLine(x + w, y, x + w, y + h);
    DeviceDrawLine(x + w, y + h, x, y + h);
    DeviceDrawLine(x, y + h, x, y);
}

void Graphics::DeviceDrawDottedRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) {
        return;
    }
    // Rounding up includes the last pixel of an odd side: width 5 puts dots at x, x + 2 and x + 4,
    // width 4 at x and x + 2.
    for (int32_t i = 0; i < (w + 1) / 2; ++i) {
        WritePixel(x + 2 * i, y, mColour);
        WritePixel(x + 2 * i, y + h - 1, mColour);
    }
    for (int32_t i = 0; i < (h + 1) / 2; ++i) {
        WritePixel(x, y + 2 * i, mColour);
        WritePixel(x + w - 1, y + 2 * i, mColour);
    }
}

void Graphics::DeviceFillRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    for (int32_t row = y; row < y + h; ++row) {
        DeviceDrawLine(x, row, x + w, row);
    }
}

void Graphics::DrawPolygon(const Point*, int32_t) {}

void Graphics::FillPolygon(const Point*, int32_t) {}

void Graphics::DrawEllipse(int32_t, int32_t, int32_t, int32_t) {}

void Graphics::FillEllipse(int32_t, int32_t, int32_t, int32_t) {}

void Graphics::DrawArc(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

Graphics::~Graphics() {
    // A context outliving us must not keep pointing here.
    if (mTarget && mTarget->GetGraphics() == this) {
        mTarget->SetGraphics(nullptr);
    }
}

void Graphics::SetTarget(DisplayContext* context) {
    // Runs while mTarget still holds the old context, so an override can still reach it. The check
    // below leaves a context alone that has since been bound to another Graphics.
    ReleaseTarget();
    if (mTarget && mTarget->GetGraphics() == this) {
        mTarget->SetGraphics(nullptr);
    }
    mTarget = context;
    if (mTarget) {
        mTarget->SetGraphics(this);
    }
}

void Graphics::ReleaseTarget() {}

void Graphics::SetColor(uint32_t colour) {
    mColour = colour;
}

void Graphics::DrawImage(Image* image, int32_t x, int32_t y) {
    if (image && mTarget) {
        image->Draw(mTarget, x + mTranslateX, y + mTranslateY);
    }
}

void Graphics::PushClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    // The translation is fixed at the time of the push: under translation (10, 20), the rectangle
    // (0, 0, 50, 50) is stored as (10, 20, 50, 50), and later Translate calls do not move it.
    mClipStack.emplace_back(x + mTranslateX, y + mTranslateY, w, h);
    ApplyClip();
}

void Graphics::PopClipRect() {
    if (!mClipStack.empty()) {
        mClipStack.pop_back();
    }
    ApplyClip();
}

bool Graphics::GetClip(Rect& clip) const {
    if (mClipStack.empty()) {
        return false;
    }
    // Rectangles with no common part give an empty clip but still return true, so ApplyClip sets a
    // zero-sized clip instead of leaving drawing unclipped.
    clip = mClipStack.front();
    for (size_t i = 1; i < mClipStack.size(); ++i) {
        clip = clip.Intersect(mClipStack[i]);
    }
    return true;
}

void Graphics::ApplyClip() {
    // The reset comes first so that a pop can widen the clip again; with an empty stack it is the
    // only step.
    ResetClip();
    Rect clip;
    if (GetClip(clip)) {
        SetClipRect(clip.x, clip.y, clip.width, clip.height);
    }
}

void Graphics::SetFont(Font* font) {
    mFont = font;
    if (mFont) {
        // Selection uses the target held at this moment, which may be null.
        mFont->Select(mTarget);
    }
}

void Graphics::DrawString(GUIStringData* text, int32_t x, int32_t y) {
    if (text) {
        DrawString(text, 0, text->GetLength(), x, y);
    }
}

void Graphics::DrawString(GUIStringData* text, int32_t start, int32_t length, int32_t x,
                          int32_t y) {
    if (!text || !mFont) {
        return;
    }
    mFont->RenderText(mTarget, text, start, length, x + mTranslateX, y + mTranslateY);
}

} // namespace VYKAPI
