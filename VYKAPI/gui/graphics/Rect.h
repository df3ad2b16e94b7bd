#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

namespace VYKAPI {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

// A rectangle of pixels: (x, y) is the top-left corner, the right edge x + width and the
// bottom edge y + height lie just outside it. Width or height of 0 or less is empty.
struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    Rect() = default;
    Rect(int32_t left, int32_t top, int32_t w, int32_t h) : x(left), y(top), width(w), height(h) {}

    // Edges are computed in 64 bits: coordinates near the ends of the 32-bit range must not
    // overflow.
    int64_t Right() const { return int64_t{x} + width; }
    int64_t Bottom() const { return int64_t{y} + height; }
    bool IsEmpty() const { return width <= 0 || height <= 0; }
    bool Contains(int32_t px, int32_t py) const {
        return px >= x && py >= y && px < Right() && py < Bottom();
    }
    // True when every pixel of other lies inside this rectangle.
    bool Contains(const Rect& other) const {
        return other.x >= x && other.y >= y && other.Right() <= Right() &&
               other.Bottom() <= Bottom();
    }
    // The common part; an empty rectangle (0, 0, 0, 0) when there is none.
    Rect Intersect(const Rect& other) const {
        int64_t left = std::max<int64_t>(x, other.x);
        int64_t top = std::max<int64_t>(y, other.y);
        int64_t right = std::min(Right(), other.Right());
        int64_t bottom = std::min(Bottom(), other.Bottom());
        if (right <= left || bottom <= top || IsEmpty() || other.IsEmpty()) {
            return Rect();
        }
        return FromEdges(left, top, right, bottom);
    }
    bool Overlaps(const Rect& other) const { return !Intersect(other).IsEmpty(); }
    // The smallest rectangle holding both; an empty rectangle contributes nothing.
    Rect Union(const Rect& other) const {
        if (other.IsEmpty()) {
            return *this;
        }
        if (IsEmpty()) {
            return other;
        }
        return FromEdges(std::min<int64_t>(x, other.x), std::min<int64_t>(y, other.y),
                         std::max(Right(), other.Right()), std::max(Bottom(), other.Bottom()));
    }
    // A rectangle from its edges, its size limited to what 32 bits hold.
    static Rect FromEdges(int64_t left, int64_t top, int64_t right, int64_t bottom) {
        constexpr int64_t kMax = INT32_MAX;
        return Rect(static_cast<int32_t>(left), static_cast<int32_t>(top),
                    static_cast<int32_t>(std::min(right - left, kMax)),
                    static_cast<int32_t>(std::min(bottom - top, kMax)));
    }
    void Offset(int32_t dx, int32_t dy) {
        x += dx;
        y += dy;
    }
    bool operator==(const Rect& other) const = default;
};

} // namespace VYKAPI
