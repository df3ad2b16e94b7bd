/*
 * Turns shape, pixel and clip calls into GDI calls on the device context given to SetTarget.
 * SetTarget makes a pen and brushes and selects them, SetColor swaps them for new ones, and
 * ReleaseTarget puts the context's own objects back before deleting ours. The shape calls rely on
 * that standing selection: fills use it as it is, while closed outlines go through Hollow. Without
 * a handle the drawing calls do nothing.
 */
#include "VYKAPI/gui/win32/MSGraphics.h"

#include <cmath>

#include "VYKAPI/gui/win32/MSColor.h"
#include "VYKAPI/gui/win32/MSDisplayContext.h"

namespace VYKAPI {

MSGraphics::~MSGraphics() {
    ReleaseTarget();
}

void MSGraphics::SetTarget(DisplayContext* context) {
    Graphics::SetTarget(context);
    MSDisplayContext* target = dynamic_cast<MSDisplayContext*>(context);
    if (!target || !target->GetHandle()) {
        return;
    }
    mHandle = target->GetHandle();
    LOGBRUSH hollow{};
    hollow.lbStyle = BS_HOLLOW;
    mHollowBrush = CreateBrushIndirect(&hollow);
    mSolidBrush = CreateSolidBrush(RGB(0, 0, 0));
    // Width 0 gives a pen one pixel wide, whatever the mapping of the context.
    mPen = CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
    mPreviousBrush = SelectObject(mHandle, mSolidBrush);
    mPreviousPen = SelectObject(mHandle, mPen);
    SetBkMode(mHandle, TRANSPARENT);
    SetTextColor(mHandle, RGB(0, 0, 0));
    // Must match the black brush, pen and text colour just set: SetColor skips a colour equal to
    // mColour, so another value here could leave the wrong objects selected.
    mColour = 0;
}

void MSGraphics::ReleaseTarget() {
    if (!mHandle) {
        return;
    }
    // GDI does not delete an object while it is selected, so the context gets its own brush and
    // pen back first. Clearing mHandle at the end makes a second call harmless.
    SelectObject(mHandle, mPreviousBrush);
    SelectObject(mHandle, mPreviousPen);
    DeleteObject(mSolidBrush);
    DeleteObject(mPen);
    DeleteObject(mHollowBrush);
    mSolidBrush = nullptr;
    mPen = nullptr;
    mHollowBrush = nullptr;
    mPreviousBrush = nullptr;
    mPreviousPen = nullptr;
    mHandle = nullptr;
}

void MSGraphics::SetColor(uint32_t colour) {
    if (colour == mColour) {
        return;
    }
    Graphics::SetColor(colour);
    if (!mHandle) {
        return;
    }
    const COLORREF native = ToColorRef(colour);
    HBRUSH brush = CreateSolidBrush(native);
    HPEN pen = CreatePen(PS_SOLID, 0, native);
    // The new pair is selected before the old one is deleted, since the old one is still in the
    // context until then.
    SelectObject(mHandle, brush);
    SelectObject(mHandle, pen);
    DeleteObject(mSolidBrush);
    DeleteObject(mPen);
    mSolidBrush = brush;
    mPen = pen;
    SetTextColor(mHandle, native);
}

void MSGraphics::ResetClip() {
    if (mHandle) {
        SelectClipRgn(mHandle, nullptr);
    }
}

void MSGraphics::SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (mHandle) {
        // The clip can only shrink here, as GDI intersects it with the old one; ResetClip removes
        // it. Right and bottom edges lie outside: x = 10 and w = 5 keep columns 10 to 14.
        IntersectClipRect(mHandle, x, y, x + w, y + h);
    }
}

uint32_t MSGraphics::ReadPixel(int32_t x, int32_t y) {
    if (!mHandle) {
        return kInvalidColor;
    }
    const COLORREF pixel = GetPixel(mHandle, x, y);
    return pixel == CLR_INVALID ? kInvalidColor : FromColorRef(pixel);
}

void MSGraphics::WritePixel(int32_t x, int32_t y, uint32_t colour) {
    if (mHandle) {
        SetPixel(mHandle, x, y, ToColorRef(colour));
    }
}

void MSGraphics::DeviceDrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!mHandle) {
        return;
    }
    // GDI leaves a line's last point out: one step further along the row draws it.
    const POINT points[3] = {{x1, y1}, {x2, y2}, {x2 + 1, y2}};
    Polyline(mHandle, points, 3);
}

template <class Shape> void MSGraphics::Hollow(Shape shape) {
    if (!mHandle) {
        return;
    }
    SelectObject(mHandle, mHollowBrush);
    shape();
    // The fill calls select nothing themselves, so the solid brush has to be back before
    // returning.
    SelectObject(mHandle, mSolidBrush);
}

void MSGraphics::DeviceDrawRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    Hollow([&] { Rectangle(mHandle, x, y, x + w, y + h); });
}

void MSGraphics::DeviceFillRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (mHandle) {
        // Rectangle leaves out its right and bottom edge, and the pen has the brush's colour, so
        // exactly w by h pixels are filled.
        Rectangle(mHandle, x, y, x + w, y + h);
    }
}

bool MSGraphics::PolygonPoints(const Point* points, int32_t count) {
    if (!mHandle || !points || count <= 0) {
        return false;
    }
    // The points stay in mPoints until the next polygon call, which reuses the memory.
    mPoints.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        mPoints[i] = POINT{points[i].x, points[i].y};
    }
    return true;
}

void MSGraphics::DrawPolygon(const Point* points, int32_t count) {
    if (PolygonPoints(points, count)) {
        Hollow([&] { Polygon(mHandle, mPoints.data(), count); });
    }
}

void MSGraphics::FillPolygon(const Point* points, int32_t count) {
    if (PolygonPoints(points, count)) {
        Polygon(mHandle, mPoints.data(), count);
    }
}

void MSGraphics::DrawEllipse(int32_t x, int32_t y, int32_t w, int32_t h) {
    Hollow([&] { Ellipse(mHandle, x, y, x + w, y + h); });
}

void MSGraphics::FillEllipse(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (mHandle) {
        Ellipse(mHandle, x, y, x + w, y + h);
    }
}

void MSGraphics::DrawArc(int32_t x, int32_t y, int32_t w, int32_t h, int32_t start, int32_t sweep) {
    if (!mHandle) {
        return;
    }
    // GDI's arc runs counter-clockwise between the rays from the centre through two points: the
    // points 100 pixels out at the start and end angles.
    constexpr double kPi = 3.14159;
    const int32_t cx = x + w / 2;
    const int32_t cy = y + h / 2;
    auto ray = [&](int32_t degrees, int32_t& px, int32_t& py) {
        const double a = degrees * kPi / 180.0;
        px = cx + static_cast<int32_t>(100.0 * std::cos(a));
        py = cy - static_cast<int32_t>(100.0 * std::sin(a));
    };
    int32_t sx = 0;
    int32_t sy = 0;
    int32_t ex = 0;
    int32_t ey = 0;
    // For a 20 x 20 box at 0,0 with start 0 and sweep 90, the centre is (10, 10) and the start
    // point (110, 10). The end point is (10, -89): the shortened pi gives just under 100, which
    // the cast cuts to 99. Only the direction of the rays matters to GDI.
    ray(start, sx, sy);
    ray(start + sweep, ex, ey);
    Arc(mHandle, x, y, x + w, y + h, sx, sy, ex, ey);
}

} // namespace VYKAPI
