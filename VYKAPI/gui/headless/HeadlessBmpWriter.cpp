/*
 * Builds a complete 24-bit BMP file in memory, headers first and then the pixel rows from bottom
 * to top, and writes it with a single call. The result is false when opening, writing or closing
 * the file fails.
 */
#include "VYKAPI/gui/headless/HeadlessBmpWriter.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "VYKAPI/gui/raster/RasterBitmap.h"

namespace VYKAPI {

namespace {
// BMP fields are little-endian; shifting out the low byte first gives that order on any host.
void PutU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}
} // namespace

bool WriteBitmapAsBMP(const RasterBitmap& bitmap, const std::string& path) {
    const int32_t width = bitmap.GetWidth();
    const int32_t height = bitmap.GetHeight();
    // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes, so rowBytes is 16 and
    // one zero byte follows each row.
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(height);
    const uint32_t headerBytes = 14 + 40;
    std::vector<uint8_t> out;
    out.reserve(headerBytes + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    PutU32(out, headerBytes + pixelBytes);
    PutU32(out, 0);
    PutU32(out, headerBytes);
    PutU32(out, 40);
    PutU32(out, static_cast<uint32_t>(width));
    PutU32(out, static_cast<uint32_t>(height)); // positive: bottom row first
    PutU16(out, 1);
    PutU16(out, 24);
    PutU32(out, 0); // no compression
    PutU32(out, pixelBytes);
    PutU32(out, 3780); // 96 dpi in pixels per metre
    PutU32(out, 3780);
    PutU32(out, 0);
    PutU32(out, 0);
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint32_t* row = bitmap.GetRow(y);
        for (int32_t x = 0; x < width; ++x) {
            // BMP stores blue, green, red, taken here from the low byte upwards; the top byte is
            // dropped.
            out.push_back(static_cast<uint8_t>(row[x]));
            out.push_back(static_cast<uint8_t>(row[x] >> 8));
            out.push_back(static_cast<uint8_t>(row[x] >> 16));
        }
        for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < rowBytes; ++pad) {
            out.push_back(0);
        }
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // Closing comes first in the expression so that it also happens after a short write; buffered
    // data may fail only at this point.
    return std::fclose(file) == 0 && written;
}

} // namespace VYKAPI
