#include "VYKAPI/gui/raster/RasterGraphics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace VYKAPI {

RasterGraphics::~RasterGraphics() {
    ReleaseTarget();
}

void RasterGraphics::SetTarget(DisplayContext* context) {
    Graphics::SetTarget(context);
    mRaster = dynamic_cast<RasterDisplayContext*>(context);
    mColour = 0;
    if (mRaster) {
        mRaster->SetTextColor(0);
    }
}

void RasterGraphics::ReleaseTarget() {
    mRaster = nullptr;
}

void RasterGraphics::SetColor(uint32_t colour) {
    Graphics::SetColor(colour);
    if (mRaster) {
        mRaster->SetTextColor(colour);
    }
}

void RasterGraphics::ResetClip() {
    if (mRaster) {
        mRaster->ResetClip();
    }
}

void RasterGraphics::SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (mRaster) {
        mRaster->IntersectClip(Rect(x, y, w, h));
    }
}

uint32_t RasterGraphics::ReadPixel(int32_t x, int32_t y) {
    if (!mRaster || !mRaster->GetSurface() || !mRaster->IsInClip(x, y)) {
        return kInvalidColor;
    }
    return mRaster->GetSurface()->GetPixel(x, y);
}

void RasterGraphics::WritePixel(int32_t x, int32_t y, uint32_t colour) {
    if (mRaster && mRaster->GetSurface() && mRaster->IsInClip(x, y)) {
        mRaster->GetSurface()->SetPixel(x, y, colour & 0xFFFFFF);
    }
}

void RasterGraphics::Plot(int32_t x, int32_t y) {
    if (mRaster->IsInClip(x, y)) {
        mRaster->GetSurface()->SetPixel(x, y, mColour & 0xFFFFFF);
    }
}

void RasterGraphics::Span(int32_t x0, int32_t x1, int32_t y) {
    const Rect& clip = mRaster->GetClip();
    if (y < clip.y || y >= clip.Bottom()) {
        return;
    }
    x0 = std::max(x0, clip.x);
    x1 = std::min(x1, clip.Right() - 1);
    if (x0 > x1) {
        return;
    }
    uint32_t* row = mRaster->GetSurface()->GetRow(y);
    std::fill(row + x0, row + x1 + 1, mColour & 0xFFFFFF);
}

void RasterGraphics::DeviceDrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!mRaster || !mRaster->GetSurface()) {
        return;
    }
    if (y1 == y2) {
        Span(std::min(x1, x2), std::max(x1, x2), y1);
        return;
    }
    // Bresenham, both end points included.
    int64_t dx = std::llabs(static_cast<int64_t>(x2) - x1);
    int64_t dy = -std::llabs(static_cast<int64_t>(y2) - y1);
    int32_t sx = x1 < x2 ? 1 : -1;
    int32_t sy = y1 < y2 ? 1 : -1;
    int64_t error = dx + dy;
    int32_t x = x1;
    int32_t y = y1;
    while (true) {
        Plot(x, y);
        if (x == x2 && y == y2) {
            break;
        }
        int64_t twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
}

void RasterGraphics::DeviceDrawRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!mRaster || !mRaster->GetSurface() || w <= 0 || h <= 0) {
        return;
    }
    const int32_t right = x + w - 1;
    const int32_t bottom = y + h - 1;
    Span(x, right, y);
    Span(x, right, bottom);
    for (int32_t row = y + 1; row < bottom; ++row) {
        Plot(x, row);
        Plot(right, row);
    }
}

void RasterGraphics::DeviceFillRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!mRaster || !mRaster->GetSurface() || w <= 0 || h <= 0) {
        return;
    }
    const Rect area = Rect(x, y, w, h).Intersect(mRaster->GetClip());
    for (int32_t row = area.y; row < area.Bottom(); ++row) {
        Span(area.x, area.Right() - 1, row);
    }
}

void RasterGraphics::DrawPolygon(const Point* points, int32_t count) {
    if (!mRaster || !mRaster->GetSurface() || !points || count < 1) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % count];
        DeviceDrawLine(a.x, a.y, b.x, b.y);
    }
}

void RasterGraphics::FillPolygon(const Point* points, int32_t count) {
    if (!mRaster || !mRaster->GetSurface() || !points || count < 1) {
        return;
    }
    int32_t top = points[0].y;
    int32_t bottom = points[0].y;
    for (int32_t i = 1; i < count; ++i) {
        top = std::min(top, points[i].y);
        bottom = std::max(bottom, points[i].y);
    }
    top = std::max(top, mRaster->GetClip().y);
    bottom = std::min(bottom, mRaster->GetClip().Bottom() - 1);
    // Alternate (even-odd) filling on the pixel grid, so that the interior meets the outline
    // drawn over it.
    std::vector<double> crossings;
    for (int32_t row = top; row <= bottom; ++row) {
        const double centre = row;
        crossings.clear();
        for (int32_t i = 0; i < count; ++i) {
            const Point& a = points[i];
            const Point& b = points[(i + 1) % count];
            if ((a.y <= centre && b.y > centre) || (b.y <= centre && a.y > centre)) {
                crossings.push_back(a.x + (centre - a.y) * (b.x - a.x) / double(b.y - a.y));
            }
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            int32_t first = static_cast<int32_t>(std::ceil(crossings[i]));
            int32_t last = static_cast<int32_t>(std::floor(crossings[i + 1]));
            Span(first, last, row);
        }
    }
    // The border is drawn with the pen too.
    DrawPolygon(points, count);
}

void RasterGraphics::EllipseSpans(int32_t x, int32_t y, int32_t w, int32_t h,
                                  std::vector<int32_t>& left, std::vector<int32_t>& right) const {
    left.assign(h, 0);
    right.assign(h, -1);
    const double rx = w / 2.0;
    const double ry = h / 2.0;
    for (int32_t row = 0; row < h; ++row) {
        double dy = (row + 0.5 - ry) / ry;
        double remaining = 1.0 - dy * dy;
        if (remaining < 0) {
            continue;
        }
        double half = rx * std::sqrt(remaining);
        // Columns whose centres lie within [rx - half, rx + half].
        int32_t first = static_cast<int32_t>(std::ceil(rx - half - 0.5));
        int32_t last = static_cast<int32_t>(std::floor(rx + half - 0.5));
        first = std::max(first, 0);
        last = std::min(last, w - 1);
        left[row] = x + first;
        right[row] = x + last;
    }
    (void)y;
}

template <class Accept>
void RasterGraphics::EllipseOutline(int32_t x, int32_t y, int32_t w, int32_t h, Accept accept) {
    std::vector<int32_t> left;
    std::vector<int32_t> right;
    EllipseSpans(x, y, w, h, left, right);
    auto inside = [&](int32_t row, int32_t col) {
        return row >= 0 && row < h && left[row] <= col && col <= right[row];
    };
    for (int32_t row = 0; row < h; ++row) {
        for (int32_t col = left[row]; col <= right[row]; ++col) {
            bool edge = col == left[row] || col == right[row] || !inside(row - 1, col) ||
                        !inside(row + 1, col);
            if (edge && accept(col, y + row)) {
                Plot(col, y + row);
            }
        }
    }
}

void RasterGraphics::DrawEllipse(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!mRaster || !mRaster->GetSurface() || w <= 0 || h <= 0) {
        return;
    }
    EllipseOutline(x, y, w, h, [](int32_t, int32_t) { return true; });
}

void RasterGraphics::FillEllipse(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!mRaster || !mRaster->GetSurface() || w <= 0 || h <= 0) {
        return;
    }
    std::vector<int32_t> left;
    std::vector<int32_t> right;
    EllipseSpans(x, y, w, h, left, right);
    for (int32_t row = 0; row < h; ++row) {
        if (left[row] <= right[row]) {
            Span(left[row], right[row], y + row);
        }
    }
}

void RasterGraphics::DrawArc(int32_t x, int32_t y, int32_t w, int32_t h, int32_t start,
                             int32_t sweep) {
    if (!mRaster || !mRaster->GetSurface() || w <= 0 || h <= 0 || sweep == 0) {
        return;
    }
    if (std::abs(sweep) >= 360) {
        DrawEllipse(x, y, w, h);
        return;
    }
    const double cx = x + w / 2.0;
    const double cy = y + h / 2.0;
    const double from = std::fmod(std::fmod(start, 360.0) + 360.0, 360.0);
    EllipseOutline(x, y, w, h, [&](int32_t col, int32_t row) {
        // Angles counter-clockwise from 3 o'clock, with y growing downwards on screen.
        double angle = std::atan2(-(row + 0.5 - cy), col + 0.5 - cx) * 180.0 / 3.14159265358979;
        double offset = sweep > 0 ? angle - from : from - angle;
        offset = std::fmod(std::fmod(offset, 360.0) + 360.0, 360.0);
        return offset <= std::abs(sweep) + 1e-9;
    });
}

} // namespace VYKAPI
