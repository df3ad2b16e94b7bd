#pragma once

#include <windows.h>

#include <vector>

#include "VYKAPI/gui/graphics/Graphics.h"

namespace VYKAPI {

// Draws with GDI into the device context of its target. A solid brush and a pen of the current
// colour stay selected; outline shapes select a hollow brush for the call.
class MSGraphics : public Graphics {
public:
    // What ReadPixel gives outside the surface or the clip (GDI's CLR_INVALID).
    static constexpr uint32_t kInvalidColor = 0xFFFFFFFF;

    MSGraphics() = default;
    ~MSGraphics() override;

    void ResetClip() override;
    void SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    uint32_t ReadPixel(int32_t x, int32_t y) override;
    void WritePixel(int32_t x, int32_t y, uint32_t colour) override;
    void DeviceDrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void DeviceDrawRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void DeviceFillRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void DrawPolygon(const Point* points, int32_t count) override;
    void FillPolygon(const Point* points, int32_t count) override;
    void DrawEllipse(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void FillEllipse(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void DrawArc(int32_t x, int32_t y, int32_t w, int32_t h, int32_t start, int32_t sweep) override;
    void SetTarget(DisplayContext* context) override;
    void ReleaseTarget() override;
    void SetColor(uint32_t colour) override;

    HDC GetHandle() const { return mHandle; }

private:
    // Runs a shape call with the hollow brush selected in place of the solid one.
    template <class Shape> void Hollow(Shape shape);
    bool PolygonPoints(const Point* points, int32_t count);

    HDC mHandle = nullptr;
    HGDIOBJ mPreviousBrush = nullptr;
    HGDIOBJ mPreviousPen = nullptr;
    HBRUSH mSolidBrush = nullptr;
    HPEN mPen = nullptr;
    HBRUSH mHollowBrush = nullptr;
    std::vector<POINT> mPoints;
};

} // namespace VYKAPI
