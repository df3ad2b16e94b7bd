#pragma once

#include <cstdint>

#include "VYKAPI/gui/graphics/Graphics.h"
#include "VYKAPI/gui/raster/RasterDisplayContext.h"

namespace VYKAPI {

// Draws into a raster context with the pixel rules of the classic desktop drawing layer: a
// line includes both end points; rectangles (outline and fill) cover exactly w x h pixels;
// ellipses lie inside their w x h box; everything is clipped to the context's clip rectangle.
class RasterGraphics : public Graphics {
public:
    // What ReadPixel gives outside the surface or the clip.
    static constexpr uint32_t kInvalidColor = 0xFFFFFFFF;

    RasterGraphics() = default;
    ~RasterGraphics() override;

    void ResetClip() override;
    void SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    uint32_t ReadPixel(int32_t x, int32_t y) override;
    void WritePixel(int32_t x, int32_t y, uint32_t colour) override;
    void DeviceDrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void DeviceDrawRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void DeviceDrawDottedRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void DeviceFillRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void DrawPolygon(const Point* points, int32_t count) override;
    void FillPolygon(const Point* points, int32_t count) override;
    void DrawEllipse(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void FillEllipse(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void DrawArc(int32_t x, int32_t y, int32_t w, int32_t h, int32_t start, int32_t sweep) override;
    void SetTarget(DisplayContext* context) override;
    void ReleaseTarget() override;
    void SetColor(uint32_t colour) override;

    RasterDisplayContext* GetRasterTarget() const { return mRaster; }

private:
    void Plot(int32_t x, int32_t y);
    // Pixels x0..x1 (inclusive) of row y, clipped.
    void Span(int64_t x0, int64_t x1, int64_t y);
    // The first and last column of the ellipse inside (x, y, w, h) on a row; false for a row
    // it misses.
    bool EllipseRow(int32_t x, int32_t y, int32_t w, int32_t h, int64_t row, int64_t& first,
                    int64_t& last) const;
    template <class Accept>
    void EllipseOutline(int32_t x, int32_t y, int32_t w, int32_t h, Accept accept);

    RasterDisplayContext* mRaster = nullptr;
};

} // namespace VYKAPI
