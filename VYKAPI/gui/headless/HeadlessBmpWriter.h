#pragma once

#include <string>

namespace VYKAPI {

class RasterBitmap;

// Writes a raster bitmap as an uncompressed 24-bit BMP file, for a person to look at.
// Returns false when the file cannot be written.
bool WriteBitmapAsBMP(const RasterBitmap& bitmap, const std::string& path);

} // namespace VYKAPI
