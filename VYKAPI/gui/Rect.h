#pragma once

#include <algorithm>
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

    int32_t Right() const { return x + width; }
    int32_t Bottom() const { return y + height; }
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
        int32_t left = std::max(x, other.x);
        int32_t top = std::max(y, other.y);
        int32_t right = std::min(Right(), other.Right());
        int32_t bottom = std::min(Bottom(), other.Bottom());
        if (right <= left || bottom <= top) {
            return Rect();
        }
        return Rect(left, top, right - left, bottom - top);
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
        int32_t left = std::min(x, other.x);
        int32_t top = std::min(y, other.y);
        int32_t right = std::max(Right(), other.Right());
        int32_t bottom = std::max(Bottom(), other.Bottom());
        return Rect(left, top, right - left, bottom - top);
    }
    void Offset(int32_t dx, int32_t dy) {
        x += dx;
        y += dy;
    }
    bool operator==(const Rect& other) const = default;
};

} // namespace VYKAPI
