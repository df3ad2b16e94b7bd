#pragma once

#include <cstdint>
#include <vector>

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/graphics/DisplayContext.h"
#include "VYKAPI/gui/graphics/Font.h"
#include "VYKAPI/gui/graphics/Rect.h"

namespace VYKAPI {

class GUIStringData;
class Image;

// The drawing surface components paint through. It keeps the platform-free state (translation,
// clip stack, colour, font); a platform subclass does the drawing into its display context.
//
// The virtual operations take device coordinates (translation applied). The public
// non-virtual forms take coordinates in the translated space and add the translation. The
// line and rectangle operations exist in both forms; their device forms carry the prefix
// Device.
class Graphics {
public:
    Graphics() = default;
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    virtual void ResetClip();
    virtual void SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h);
    virtual uint32_t ReadPixel(int32_t x, int32_t y);
    virtual void WritePixel(int32_t x, int32_t y, uint32_t colour);
    // Both end points included.
    virtual void DeviceDrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    virtual void DeviceDrawRect(int32_t x, int32_t y, int32_t w, int32_t h);
    virtual void DeviceDrawDottedRect(int32_t x, int32_t y, int32_t w, int32_t h);
    virtual void DeviceFillRect(int32_t x, int32_t y, int32_t w, int32_t h);
    virtual void DrawPolygon(const Point* points, int32_t count);
    virtual void FillPolygon(const Point* points, int32_t count);
    virtual void DrawEllipse(int32_t x, int32_t y, int32_t w, int32_t h);
    virtual void FillEllipse(int32_t x, int32_t y, int32_t w, int32_t h);
    // Counter-clockwise from start degrees through sweep degrees; 0 degrees is 3 o'clock.
    virtual void DrawArc(int32_t x, int32_t y, int32_t w, int32_t h, int32_t start, int32_t sweep);
    virtual ~Graphics();
    // Drops the old context (ReleaseTarget), holds the new one and records itself in it.
    virtual void SetTarget(DisplayContext* context);
    virtual void ReleaseTarget();
    virtual void SetColor(uint32_t colour);

    void Translate(int32_t dx, int32_t dy) {
        mTranslateX += dx;
        mTranslateY += dy;
    }
    int32_t GetTranslateX() const { return mTranslateX; }
    int32_t GetTranslateY() const { return mTranslateY; }
    void SetTranslation(int32_t x, int32_t y) {
        mTranslateX = x;
        mTranslateY = y;
    }

    void DrawImage(Image* image, int32_t x, int32_t y);
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        DeviceDrawLine(x1 + mTranslateX, y1 + mTranslateY, x2 + mTranslateX, y2 + mTranslateY);
    }
    void DrawRect(int32_t x, int32_t y, int32_t w, int32_t h) {
        DeviceDrawRect(x + mTranslateX, y + mTranslateY, w, h);
    }
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h) {
        DeviceFillRect(x + mTranslateX, y + mTranslateY, w, h);
    }
    void DrawDottedRect(int32_t x, int32_t y, int32_t w, int32_t h) {
        DeviceDrawDottedRect(x + mTranslateX, y + mTranslateY, w, h);
    }

    // Pushes the translated rectangle and re-applies the clip: the intersection of every
    // rectangle on the stack.
    void PushClipRect(int32_t x, int32_t y, int32_t w, int32_t h);
    void PopClipRect();
    const std::vector<Rect>& GetClipStack() const { return mClipStack; }
    // The intersection of the clip stack (device coordinates); false when the stack is empty.
    bool GetClip(Rect& clip) const;

    void SetFont(Font* font);
    Font* GetFont() const { return mFont; }
    uint32_t GetColor() const { return mColour; }
    DisplayContext* GetTarget() const { return mTarget; }

    void DrawString(GUIStringData* text, int32_t x, int32_t y);
    void DrawString(GUIStringData* text, int32_t start, int32_t length, int32_t x, int32_t y);

protected:
    void ApplyClip();

    SmartPtr<DisplayContext> mTarget;
    int32_t mTranslateX = 0;
    int32_t mTranslateY = 0;
    SmartPtr<Font> mFont;
    uint32_t mColour = 0;
    std::vector<Rect> mClipStack;
};

} // namespace VYKAPI
