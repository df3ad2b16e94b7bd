/*
 * Draws lines, rectangles, polygons, ellipses and arcs by writing pixels into the bitmap behind a
 * RasterDisplayContext. SetTarget has to come first, because without a raster target the drawing
 * calls return with no effect. The shape calls check the target, its surface and their sizes, then
 * end in Span for horizontal runs or Plot for single pixels, and those two apply the clip and cut
 * the colour to 24 bits. The colour lives in two places that must agree: mColour for shapes, and
 * the context's text colour for fonts.
 */
#include "VYKAPI/gui/raster/RasterGraphics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace VYKAPI {

RasterGraphics::~RasterGraphics() {
    ReleaseTarget();
}

// A context of another kind makes the cast give null, which turns later drawing calls into no-ops.
// The colour goes back to black here and in the context together, so shapes and text start out
// alike.
void RasterGraphics::SetTarget(DisplayContext* context) {
    Graphics::SetTarget(context);
    mRaster = dynamic_cast<RasterDisplayContext*>(context);
    mColour = 0;
    if (mRaster) {
        mRaster->SetTextColor(0);
    }
}

// mRaster is a plain pointer that does not keep the context alive, so the context has to outlast
// its use here or be released first.
void RasterGraphics::ReleaseTarget() {
    mRaster = nullptr;
}

// SdlFont::RenderText takes its colour from the context and not from this object, so the new
// colour must be passed on for text to follow it.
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

// The rectangle is intersected with the current clip and does not replace it, so repeated calls
// narrow the area until ResetClip is called.
void RasterGraphics::SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (mRaster) {
        mRaster->IntersectClip(Rect(x, y, w, h));
    }
}

uint32_t RasterGraphics::ReadPixel(int32_t x, int32_t y) {
    if (!mRaster || !mRaster->GetSurface() || !mRaster->IsInClip(x, y)) {
        // Colours written by this class have a zero top byte, so the all-ones value cannot be
        // confused with one of them.
        return kInvalidColor;
    }
    return mRaster->GetSurface()->GetPixel(x, y);
}

void RasterGraphics::WritePixel(int32_t x, int32_t y, uint32_t colour) {
    if (mRaster && mRaster->GetSurface() && mRaster->IsInClip(x, y)) {
        mRaster->GetSurface()->SetPixel(x, y, colour & 0xFFFFFF);
    }
}

// Does not test mRaster or the surface; callers must have done so. The clip lies within the
// surface, so the clip test also keeps the coordinates inside the bitmap.
void RasterGraphics::Plot(int32_t x, int32_t y) {
    if (mRaster->IsInClip(x, y)) {
        mRaster->GetSurface()->SetPixel(x, y, mColour & 0xFFFFFF);
    }
}

// Callers must have checked the target and surface. The coordinates are 64-bit so that ends such
// as x + w - 1 can be passed unclipped. With a clip of x 10 and width 5, a span 0..100 becomes
// 10..14.
void RasterGraphics::Span(int64_t x0, int64_t x1, int64_t y) {
    const Rect& clip = mRaster->GetClip();
    if (y < clip.y || y >= clip.Bottom()) {
        return;
    }
    x0 = std::max<int64_t>(x0, clip.x);
    x1 = std::min<int64_t>(x1, clip.Right() - 1);
    if (x0 > x1) {
        return;
    }
    // The row is fetched after the clip test, since y may lie far outside the bitmap before it.
    uint32_t* row = mRaster->GetSurface()->GetRow(static_cast<int32_t>(y));
    // x1 is inclusive while std::fill stops before its end, hence the + 1.
    std::fill(row + x0, row + x1 + 1, mColour & 0xFFFFFF);
}

namespace {
// Products of two 33-bit distances need more than 64 bits.
__extension__ typedef __int128 Wide;

// a * m / b rounded to the nearest integer, halves away from zero; b > 0.
int64_t ScaleRounded(int64_t a, int64_t m, int64_t b) {
    // Doubling the product and adding b before dividing by 2b rounds without fractions: 1 * 1 / 2
    // gives (2 + 2) / 4 = 1. Integer division cuts towards zero, so negative products are negated
    // first, and -1 * 1 / 2 gives -1.
    Wide product = Wide{a} * m;
    Wide rounded =
        product >= 0 ? (2 * product + b) / (2 * Wide{b}) : -((-2 * product + b) / (2 * Wide{b}));
    return static_cast<int64_t>(rounded);
}
} // namespace

void RasterGraphics::DeviceDrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!mRaster || !mRaster->GetSurface()) {
        return;
    }
    const Rect& clip = mRaster->GetClip();
    if (clip.IsEmpty()) {
        return;
    }
    // The difference of two int32 values can need 33 bits, so it is taken in 64.
    const int64_t dx = int64_t{x2} - x1;
    const int64_t dy = int64_t{y2} - y1;
    // Along the major axis every position gets the one pixel nearest to the ideal line, both
    // end points included. Only the positions inside the clip are visited, so a line of any
    // length costs at most the clip's size.
    if (std::llabs(dx) >= std::llabs(dy)) {
        // When the longer distance is 0 both ends are the same point. It is plotted here because
        // the loop below would divide by zero.
        if (dx == 0) {
            Plot(x1, y1);
            return;
        }
        const int64_t step = dx > 0 ? 1 : -1;
        int64_t from = std::max<int64_t>(std::min(x1, x2), clip.x);
        int64_t to = std::min<int64_t>(std::max(x1, x2), clip.Right() - 1);
        for (int64_t x = from; x <= to; ++x) {
            // Multiplying by step makes both the distance and the divisor non-negative, as
            // ScaleRounded needs. From (0,0) to (4,2) the rows are 0, 1, 1, 2, 2. Halves round
            // away from the first point, so the same line drawn from its other end can differ at
            // such ties.
            int64_t along = (x - x1) * step;
            int64_t y = y1 + ScaleRounded(along, dy, dx * step);
            Plot(static_cast<int32_t>(x),
                 static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)));
        }
        return;
    }
    // Steep lines swap the roles of x and y. dy cannot be 0 here, since its size is greater than
    // that of dx.
    const int64_t step = dy > 0 ? 1 : -1;
    int64_t from = std::max<int64_t>(std::min(y1, y2), clip.y);
    int64_t to = std::min<int64_t>(std::max(y1, y2), clip.Bottom() - 1);
    for (int64_t y = from; y <= to; ++y) {
        int64_t along = (y - y1) * step;
        int64_t x = x1 + ScaleRounded(along, dx, dy * step);
        Plot(static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
             static_cast<int32_t>(y));
    }
}

void RasterGraphics::DeviceDrawRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!mRaster || !mRaster->GetSurface() || w <= 0 || h <= 0) {
        return;
    }
    const int64_t right = int64_t{x} + w - 1;
    const int64_t bottom = int64_t{y} + h - 1;
    Span(x, right, y);
    Span(x, right, bottom);
    const Rect& clip = mRaster->GetClip();
    // The top and bottom rows already include the corners, so the sides run from y + 1 to bottom -
    // 1. For a height of 1 or 2 this range is empty.
    int64_t from = std::max<int64_t>(int64_t{y} + 1, clip.y);
    int64_t to = std::min<int64_t>(bottom - 1, clip.Bottom() - 1);
    for (int64_t row = from; row <= to; ++row) {
        Span(x, x, row);
        Span(right, right, row);
    }
}

void RasterGraphics::DeviceDrawDottedRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!mRaster || !mRaster->GetSurface() || w <= 0 || h <= 0) {
        return;
    }
    // The pixels of the base rule, visiting only those that can fall inside the clip.
    const Rect& clip = mRaster->GetClip();
    const int64_t right = int64_t{x} + w - 1;
    const int64_t bottom = int64_t{y} + h - 1;
    // Gives the first step i for which origin + 2 * i is not below limit. With origin 3 and limit
    // 6 it is 2, the pixel at 7. Counting from the origin keeps the dots in place when the clip
    // moves.
    auto firstStep = [](int64_t origin, int64_t limit) {
        return limit <= origin ? 0 : (limit - origin + 1) / 2;
    };
    // The upper bound rounds up, so a width of 5 has dots at offsets 0, 2 and 4, and a width of 4
    // at 0 and 2.
    for (int64_t i = firstStep(x, clip.x); i < (int64_t{w} + 1) / 2; ++i) {
        int64_t px = x + 2 * i;
        if (px >= clip.Right()) {
            break;
        }
        Span(px, px, y);
        Span(px, px, bottom);
    }
    for (int64_t i = firstStep(y, clip.y); i < (int64_t{h} + 1) / 2; ++i) {
        int64_t py = y + 2 * i;
        if (py >= clip.Bottom()) {
            break;
        }
        Span(x, x, py);
        Span(right, right, py);
    }
}

void RasterGraphics::DeviceFillRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!mRaster || !mRaster->GetSurface() || w <= 0 || h <= 0) {
        return;
    }
    const Rect area = Rect(x, y, w, h).Intersect(mRaster->GetClip());
    for (int64_t row = area.y; row < area.Bottom(); ++row) {
        Span(area.x, area.Right() - 1, row);
    }
}

void RasterGraphics::DrawPolygon(const Point* points, int32_t count) {
    if (!mRaster || !mRaster->GetSurface() || !points || count < 1) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const Point& a = points[i];
        // The remainder joins the last point to the first. A single point is joined to itself and
        // gives one pixel.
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
    // Limiting the rows to the clip first keeps a very tall polygon from costing more than the
    // visible rows.
    top = std::max(top, mRaster->GetClip().y);
    bottom = static_cast<int32_t>(std::min<int64_t>(bottom, mRaster->GetClip().Bottom() - 1));
    // Alternate (even-odd) filling on the pixel grid, so that the interior meets the outline
    // drawn over it.
    std::vector<double> crossings;
    for (int32_t row = top; row <= bottom; ++row) {
        const double centre = row;
        crossings.clear();
        for (int32_t i = 0; i < count; ++i) {
            const Point& a = points[i];
            const Point& b = points[(i + 1) % count];
            // An edge counts from its upper end up to, but not including, its lower end. A corner
            // shared by two edges running on downwards is thus counted once, crossings come in
            // pairs, and horizontal edges are skipped before the division. The lowest row gets no
            // crossings and is left to the outline.
            if ((a.y <= centre && b.y > centre) || (b.y <= centre && a.y > centre)) {
                crossings.push_back(a.x +
                                    (centre - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y));
            }
        }
        // Edges are met in point order, so the crossings must be sorted before they are paired
        // from left to right. For (0,0), (4,0), (0,4), row 2 crosses at 2 and 0, which fills
        // columns 0 to 2.
        std::sort(crossings.begin(), crossings.end());
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            Span(static_cast<int64_t>(std::ceil(crossings[i])),
                 static_cast<int64_t>(std::floor(crossings[i + 1])), row);
        }
    }
    // The border is drawn with the pen too.
    DrawPolygon(points, count);
}

// Measures from the pixel centre, hence the 0.5. In a 4 x 4 box, row 0 has dy = -0.75 and half =
// 1.32, giving columns 1..2, while row 1 gives 0..3. A row can pass between two centres: row 0 of
// a 2 x 20 box yields 1..0 and counts as missed.
bool RasterGraphics::EllipseRow(int32_t x, int32_t y, int32_t w, int32_t h, int64_t row,
                                int64_t& first, int64_t& last) const {
    if (row < y || row >= int64_t{y} + h) {
        return false;
    }
    const double rx = w / 2.0;
    const double ry = h / 2.0;
    double dy = (row - y + 0.5 - ry) / ry;
    double remaining = 1.0 - dy * dy;
    if (remaining < 0) {
        return false;
    }
    double half = rx * std::sqrt(remaining);
    // Columns whose centres lie within the ellipse.
    first = std::max<int64_t>(static_cast<int64_t>(std::ceil(rx - half - 0.5)), 0) + x;
    last = std::min<int64_t>(static_cast<int64_t>(std::floor(rx + half - 0.5)), w - 1) + x;
    return first <= last;
}

// Plots the ellipse pixels that have a left, right, upper or lower neighbour outside it, if accept
// agrees. Callers must have checked the target and a positive size.
template <class Accept>
void RasterGraphics::EllipseOutline(int32_t x, int32_t y, int32_t w, int32_t h, Accept accept) {
    const Rect& clip = mRaster->GetClip();
    const int64_t top = std::max<int64_t>(y, clip.y);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + h, clip.Bottom());
    for (int64_t row = top; row < bottom; ++row) {
        int64_t first = 0;
        int64_t last = 0;
        if (!EllipseRow(x, y, w, h, row, first, last)) {
            continue;
        }
        int64_t aboveFirst = 0, aboveLast = -1, belowFirst = 0, belowLast = -1;
        // The neighbouring rows are tested against the ellipse and not the clip, so no false
        // border appears where the clip cuts through it.
        bool hasAbove = EllipseRow(x, y, w, h, row - 1, aboveFirst, aboveLast);
        bool hasBelow = EllipseRow(x, y, w, h, row + 1, belowFirst, belowLast);
        const int64_t from = std::max<int64_t>(first, clip.x);
        const int64_t to = std::min<int64_t>(last, clip.Right() - 1);
        for (int64_t col = from; col <= to; ++col) {
            bool edge = col == first || col == last || !hasAbove || col < aboveFirst ||
                        col > aboveLast || !hasBelow || col < belowFirst || col > belowLast;
            if (edge && accept(col, row)) {
                Plot(static_cast<int32_t>(col), static_cast<int32_t>(row));
            }
        }
    }
}

void RasterGraphics::DrawEllipse(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!mRaster || !mRaster->GetSurface() || w <= 0 || h <= 0) {
        return;
    }
    EllipseOutline(x, y, w, h, [](int64_t, int64_t) { return true; });
}

// Uses the same EllipseRow bounds as the outline, so fill and outline cover the same shape.
void RasterGraphics::FillEllipse(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!mRaster || !mRaster->GetSurface() || w <= 0 || h <= 0) {
        return;
    }
    const Rect& clip = mRaster->GetClip();
    const int64_t top = std::max<int64_t>(y, clip.y);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + h, clip.Bottom());
    for (int64_t row = top; row < bottom; ++row) {
        int64_t first = 0;
        int64_t last = 0;
        if (EllipseRow(x, y, w, h, row, first, last)) {
            Span(first, last, row);
        }
    }
}

void RasterGraphics::DrawArc(int32_t x, int32_t y, int32_t w, int32_t h, int32_t start,
                             int32_t sweep) {
    if (!mRaster || !mRaster->GetSurface() || w <= 0 || h <= 0 || sweep == 0) {
        return;
    }
    // A full turn or more needs no angle test.
    if (std::abs(sweep) >= 360) {
        DrawEllipse(x, y, w, h);
        return;
    }
    const double cx = x + w / 2.0;
    const double cy = y + h / 2.0;
    // Brings the start into 0 to 360, so -90 becomes 270; a single fmod would keep the minus sign.
    const double from = std::fmod(std::fmod(start, 360.0) + 360.0, 360.0);
    EllipseOutline(x, y, w, h, [&](int64_t col, int64_t row) {
        // Angles counter-clockwise from 3 o'clock, with y growing downwards on screen.
        double angle = std::atan2(-(row + 0.5 - cy), col + 0.5 - cx) * 180.0 / 3.14159265358979;
        // The offset is measured in the direction of the sweep and wrapped into 0 to 360. With
        // start 90 and sweep -90, angle 45 has offset 45 and is drawn, while 135 wraps to 315 and
        // is not. The tiny allowance keeps end pixels that rounding would lose.
        double offset = sweep > 0 ? angle - from : from - angle;
        offset = std::fmod(std::fmod(offset, 360.0) + 360.0, 360.0);
        return offset <= std::abs(sweep) + 1e-9;
    });
}

} // namespace VYKAPI
