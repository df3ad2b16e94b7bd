#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VYKAPI/buffers/FileReader.h"

namespace VYKAPI::test {

using Bytes = std::vector<uint8_t>;

// Pixels as 0x00RRGGBB, top row first.
struct RGBImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A scratch directory for one test, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string Path(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// ImageMagick under its Debian name (another "convert" may come first on PATH). Returns
// whether it succeeded.
bool Convert(const std::vector<std::string>& args);
// ImageMagick's own reading of an image file (frame 'frame' of a multi-image file).
RGBImage DumpWithImageMagick(const std::string& path, int32_t frame = 0);

// A deterministic picture with smooth gradients and some noise.
RGBImage MakePattern(int32_t width, int32_t height, uint32_t seed);
// A picture using exactly 'colours' distinct colours (at most width x height).
RGBImage MakePaletted(int32_t width, int32_t height, int32_t colours, uint32_t seed);
void WritePPM(const std::string& path, const RGBImage& image);

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

// Rewrites a bottom-up BMP as the same picture stored top-down (negative height).
Bytes FlipBMPToTopDown(const Bytes& bmp);

void Put16(Bytes& out, uint32_t value);
void Put32(Bytes& out, uint32_t value);
uint32_t Get32(const Bytes& bytes, size_t at);
void Set32(Bytes& bytes, size_t at, uint32_t value);

// Builds GIF files code by code, for data that encoders do not write on their own.
class GifWriter {
public:
    // Header "GIF89a" and the logical screen; globalBits 0 means no global table.
    GifWriter(int32_t width, int32_t height, int32_t globalBits,
              const std::vector<uint32_t>& colours);
    void GraphicControl(int32_t disposal, int32_t delayCs, int32_t transparentIndex);
    void Loop(int32_t count);
    // The image descriptor, an optional local table (localBits 0: none), the minimum code
    // size and the codes, packed as an encoder would, ending with the block terminator.
    void Image(int32_t left, int32_t top, int32_t width, int32_t height, bool interlaced,
               int32_t localBits, const std::vector<uint32_t>& colours, int32_t minimumSize,
               const std::vector<int32_t>& codes);
    void Trailer() { mOut.push_back(0x3B); }
    void Raw(const Bytes& bytes) { mOut.insert(mOut.end(), bytes.begin(), bytes.end()); }
    const Bytes& Data() const { return mOut; }

    // Packs codes with the widths a decoder expects (growing as the table fills, reset by
    // the clear code) into data sub-blocks, without the terminator.
    static Bytes PackCodes(int32_t minimumSize, const std::vector<int32_t>& codes);

private:
    void Table(int32_t bits, const std::vector<uint32_t>& colours);
    Bytes mOut;
};

// The frames of a GIF as giflib reads them (DGifSlurp), for comparison.
struct GifFrameInfo {
    int32_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<uint8_t> indices;  // width x height, rows in display order
    std::vector<uint32_t> colours; // local table, else global
    bool hasControl = false;       // a graphic control extension precedes the image
    int32_t delayMs = 0;
    int32_t disposal = 0;
    int32_t transparentIndex = -1;
};
struct GifInfo {
    bool ok = false;
    int32_t screenWidth = 0, screenHeight = 0;
    int32_t loopCount = -1; // -1 when there is no looping extension
    std::vector<GifFrameInfo> frames;
};
GifInfo ReadWithGiflib(const Bytes& gif);

// One image for EncodeWithGiflib: its place on the screen and its indices (rows in display
// order; giflib interlaces them itself).
struct GifImageSpec {
    int32_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<uint8_t> indices;
};
// A GIF written by giflib's encoder, with a global table of 2^bits colours.
Bytes EncodeWithGiflib(int32_t screenWidth, int32_t screenHeight, int32_t bits,
                       const std::vector<GifImageSpec>& images);

} // namespace VYKAPI::test
