/*
 * Makes image files for decoder tests and reads images back through independent tools, ImageMagick
 * and giflib, so that results can be compared. Pixels are synthesised from a seed, written as PPM
 * and turned into other formats by a shell command; the reverse path dumps a file to PPM and
 * parses it into packed 0xRRGGBB values. GIFs come from two sides: GifWriter appends raw blocks to
 * one byte buffer in call order, giving control over each LZW code, while giflib encodes and
 * decodes whole files through memory callbacks. Multi-byte fields in the BMP and GIF code go
 * through the little-endian helpers.
 */
#include "tests/gui/decoders/TestImages.h"

#include <gif_lib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace VYKAPI::test {

namespace {

// Wraps text in single quotes so the shell takes it literally. A quote inside closes the string,
// adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Advances a linear congruential generator modulo 2^32 in place, so equal seeds give equal images
// on every run. The low bits of such a generator repeat with short periods, hence the shift that
// drops eight of them.
uint32_t NextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

} // namespace

// The process id separates test processes running at once, and the atomic counter separates
// instances inside one process, so no two live instances share a directory.
ScratchDir::ScratchDir() {
    static std::atomic<int> counter{0};
    mPath = (std::filesystem::temp_directory_path() /
             ("vykapi-decoders-" + std::to_string(getpid()) + "-" + std::to_string(counter++)))
                .string();
    std::filesystem::create_directories(mPath);
}

ScratchDir::~ScratchDir() {
    // The error_code overload reports a failed removal instead of throwing, which would terminate
    // the program if it left a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

// True only when the command exits with status 0. Each argument is quoted separately, so spaces
// and brackets in paths reach the tool unchanged; its error output is discarded, leaving the
// return value as the sole sign of failure.
bool Convert(const std::vector<std::string>& args) {
    std::string command = "convert-im6.q16";
    for (const std::string& arg : args) {
        command += " " + Quote(arg);
    }
    command += " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Decodes one frame with ImageMagick by way of a temporary PPM beside the input, removed once
// read. Any failure, whether in conversion, header or length, returns the default image, so
// callers have to check the result before comparing pixels.
RGBImage DumpWithImageMagick(const std::string& path, int32_t frame) {
    RGBImage image;
    std::string out = path + ".dump.ppm";
    if (!Convert({path + "[" + std::to_string(frame) + "]", "-depth", "8", "ppm:" + out})) {
        return image;
    }
    Bytes bytes = ReadFileBytes(out);
    std::remove(out.c_str());
    // "P6 <width> <height> 255" then RGB triples.
    std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
    std::istringstream in(head);
    std::string magic;
    int32_t width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    if (magic != "P6" || maxValue != 255) {
        return image;
    }
    // Extraction stops right after the digits of 255, and exactly one whitespace byte separates
    // them from the pixels. Skipping more would lose data, since a pixel byte may itself look like
    // whitespace.
    size_t at = static_cast<size_t>(in.tellg()) + 1;
    if (bytes.size() < at + static_cast<size_t>(width) * height * 3) {
        return image;
    }
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint8_t* p = bytes.data() + at + 3 * i;
        image.pixels[i] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    return image;
}

// Red ramps across, green ramps down and blue follows the diagonal, with noise of 0 to 23 on red
// and half of it on green. Sums wrap at 8 bits: 255 + 5 is stored as 4, which puts sharp jumps
// near the far edges. The max calls avoid dividing by zero for one-pixel sides.
RGBImage MakePattern(int32_t width, int32_t height, uint32_t seed) {
    RGBImage image{width, height, {}};
    image.pixels.resize(static_cast<size_t>(width) * height);
    uint32_t state = seed;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t noise = NextRandom(state) % 24;
            uint32_t r = (x * 255 / std::max(1, width - 1) + noise) & 0xFF;
            uint32_t g = (y * 255 / std::max(1, height - 1) + noise / 2) & 0xFF;
            uint32_t b = ((x + y) * 128 / std::max(1, width + height) + seed * 37) & 0xFF;
            image.pixels[static_cast<size_t>(y) * width + x] = (r << 16) | (g << 8) | b;
        }
    }
    return image;
}

// Builds an image with a known number of colours. Needs colours to be positive, and at least that
// many pixels if the whole table is to appear.
RGBImage MakePaletted(int32_t width, int32_t height, int32_t colours, uint32_t seed) {
    RGBImage image{width, height, {}};
    size_t count = static_cast<size_t>(width) * height;
    image.pixels.resize(count);
    std::vector<uint32_t> table(colours);
    for (int32_t i = 0; i < colours; ++i) {
        // Distinct by construction: the index sits in the low bits.
        uint32_t r = (i * 97 + seed) & 0xFF;
        table[i] =
            (r << 16) | (static_cast<uint32_t>(i) & 0xFF00) | (static_cast<uint32_t>(i) & 0xFF);
    }
    uint32_t state = seed;
    for (size_t i = 0; i < count; ++i) {
        // The first pixels walk the table once in order, so each entry is used at least once when
        // there is room; the rest are picked pseudo-randomly.
        image.pixels[i] = table[i < static_cast<size_t>(colours) ? i : NextRandom(state) % colours];
    }
    return image;
}

void WritePPM(const std::string& path, const RGBImage& image) {
    std::string head =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    Bytes bytes(head.begin(), head.end());
    for (uint32_t pixel : image.pixels) {
        bytes.push_back(static_cast<uint8_t>(pixel >> 16));
        bytes.push_back(static_cast<uint8_t>(pixel >> 8));
        bytes.push_back(static_cast<uint8_t>(pixel));
    }
    WriteFileBytes(path, bytes);
}

// A file that cannot be opened yields an empty vector rather than an error.
Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void Put16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(Bytes& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Does no bounds check: at + 3 must lie inside the buffer.
uint32_t Get32(const Bytes& bytes, size_t at) {
    return uint32_t{bytes[at]} | (uint32_t{bytes[at + 1]} << 8) | (uint32_t{bytes[at + 2]} << 16) |
           (uint32_t{bytes[at + 3]} << 24);
}

void Set32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Reverses the row order and negates the stored height, which is how BMP marks top-down rows, so
// both files depict the same picture. Expects the 40-byte-style header layout, with width at 18,
// height at 22 and bit depth at 28. Throws if the height is not positive or the rows run past the
// end.
Bytes FlipBMPToTopDown(const Bytes& bmp) {
    Bytes out = bmp;
    uint32_t offset = Get32(bmp, 10);
    int32_t width = static_cast<int32_t>(Get32(bmp, 18));
    int32_t height = static_cast<int32_t>(Get32(bmp, 22));
    uint32_t bpp = bmp[28] | (bmp[29] << 8);
    // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) /
    // 32 = 4 words, so 16 bytes.
    size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
    if (height <= 0 || offset + stride * height > bmp.size()) {
        throw std::runtime_error("not a bottom-up bitmap");
    }
    for (int32_t row = 0; row < height; ++row) {
        // Reads from the untouched input, because copying within out would overwrite rows still to
        // be moved.
        std::memcpy(out.data() + offset + row * stride,
                    bmp.data() + offset + (height - 1 - row) * stride, stride);
    }
    Set32(out, 22, static_cast<uint32_t>(-height));
    return out;
}

GifWriter::GifWriter(int32_t width, int32_t height, int32_t globalBits,
                     const std::vector<uint32_t>& colours) {
    const char* header = "GIF89a";
    mOut.assign(header, header + 6);
    Put16(mOut, width);
    Put16(mOut, height);
    // The low three bits hold the table size as an exponent less one: globalBits 3 gives 0xF2 and
    // 8 entries. Zero clears the table flag, and no table follows.
    mOut.push_back(globalBits > 0 ? static_cast<uint8_t>(0x80 | 0x70 | (globalBits - 1)) : 0x70);
    mOut.push_back(0); // background
    mOut.push_back(0); // aspect
    if (globalBits > 0) {
        Table(globalBits, colours);
    }
}

// Writes exactly 2^bits entries, as the size field promises; missing colours become black and
// surplus ones are dropped.
void GifWriter::Table(int32_t bits, const std::vector<uint32_t>& colours) {
    for (int32_t i = 0; i < (1 << bits); ++i) {
        uint32_t colour = i < static_cast<int32_t>(colours.size()) ? colours[i] : 0;
        mOut.push_back(static_cast<uint8_t>(colour >> 16));
        mOut.push_back(static_cast<uint8_t>(colour >> 8));
        mOut.push_back(static_cast<uint8_t>(colour));
    }
}

// Applies to the next image written, so call it before Image. A negative transparentIndex means
// none: the flag bit stays clear and the index byte is 0. Disposal 2 with a transparent index
// packs to 9.
void GifWriter::GraphicControl(int32_t disposal, int32_t delayCs, int32_t transparentIndex) {
    Raw({0x21, 0xF9, 4, static_cast<uint8_t>((disposal << 2) | (transparentIndex >= 0 ? 1 : 0))});
    Put16(mOut, delayCs);
    mOut.push_back(static_cast<uint8_t>(transparentIndex >= 0 ? transparentIndex : 0));
    mOut.push_back(0);
}

void GifWriter::Loop(int32_t count) {
    Raw({0x21, 0xFF, 11});
    const char* id = "NETSCAPE2.0";
    mOut.insert(mOut.end(), id, id + 11);
    Raw({3, 1});
    Put16(mOut, count);
    mOut.push_back(0);
}

// The codes are written as given, so the caller supplies clear and end codes and, for an
// interlaced image, rows already in stored order; the flag alone reorders nothing. With localBits
// 0 the image relies on the global table.
void GifWriter::Image(int32_t left, int32_t top, int32_t width, int32_t height, bool interlaced,
                      int32_t localBits, const std::vector<uint32_t>& colours, int32_t minimumSize,
                      const std::vector<int32_t>& codes) {
    mOut.push_back(0x2C);
    Put16(mOut, left);
    Put16(mOut, top);
    Put16(mOut, width);
    Put16(mOut, height);
    mOut.push_back(static_cast<uint8_t>((localBits > 0 ? 0x80 | (localBits - 1) : 0) |
                                        (interlaced ? 0x40 : 0)));
    if (localBits > 0) {
        Table(localBits, colours);
    }
    mOut.push_back(static_cast<uint8_t>(minimumSize));
    Raw(PackCodes(minimumSize, codes));
    mOut.push_back(0);
}

// Packs LZW codes low bit first, widening them in step with the table a decoder would build. Each
// code must fit the current width, since excess bits would run into the next one. Nothing is added
// to the list, and codes after the end code are ignored.
Bytes GifWriter::PackCodes(int32_t minimumSize, const std::vector<int32_t>& codes) {
    const int32_t clear = 1 << minimumSize;
    const int32_t end = clear + 1;
    int32_t next = clear + 2;
    int32_t size = minimumSize + 1;
    bool havePrevious = false;
    Bytes data;
    uint32_t accumulator = 0;
    int32_t bits = 0;
    for (int32_t code : codes) {
        accumulator |= static_cast<uint32_t>(code) << bits;
        bits += size;
        while (bits >= 8) {
            data.push_back(static_cast<uint8_t>(accumulator));
            accumulator >>= 8;
            bits -= 8;
        }
        if (code == clear) {
            next = clear + 2;
            size = minimumSize + 1;
            havePrevious = false;
            continue;
        }
        if (code == end) {
            break;
        }
        // A decoder adds an entry for each code except the first after a clear. With minimumSize
        // 2, next starts at 6 and width at 3; the third code after a clear brings next to 8, so
        // the fourth takes 4 bits. Width stops at 12 once the table is full at 4096.
        if (havePrevious && next < 4096) {
            ++next;
            if (next > (1 << size) - 1 && next < 4096) {
                ++size;
            }
        }
        havePrevious = true;
    }
    if (bits > 0) {
        data.push_back(static_cast<uint8_t>(accumulator));
    }
    Bytes blocks;
    // Splits the data into length-prefixed blocks of at most 255 bytes: 600 bytes become 255, 255
    // and 90. The closing zero-length block is left to Image.
    for (size_t at = 0; at < data.size(); at += 255) {
        size_t n = std::min<size_t>(255, data.size() - at);
        blocks.push_back(static_cast<uint8_t>(n));
        blocks.insert(blocks.end(), data.begin() + at, data.begin() + at + n);
    }
    return blocks;
}

namespace {

struct MemorySource {
    const Bytes* bytes;
    size_t position;
};

// Copies no more than remains; a count below the request tells giflib the data has ended.
int ReadFromMemory(GifFileType* file, GifByteType* out, int count) {
    MemorySource* source = static_cast<MemorySource*>(file->UserData);
    size_t n = std::min<size_t>(count, source->bytes->size() - source->position);
    std::memcpy(out, source->bytes->data() + source->position, n);
    source->position += n;
    return static_cast<int>(n);
}

int WriteToMemory(GifFileType* file, const GifByteType* data, int count) {
    Bytes* out = static_cast<Bytes*>(file->UserData);
    out->insert(out->end(), data, data + count);
    return count;
}

std::vector<uint32_t> ColoursOf(const ColorMapObject* map) {
    std::vector<uint32_t> colours;
    if (map) {
        for (int i = 0; i < map->ColorCount; ++i) {
            const GifColorType& c = map->Colors[i];
            colours.push_back((uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue);
        }
    }
    return colours;
}

} // namespace

// Decodes a GIF from memory and copies out what giflib saw. If decoding fails midway, ok is false
// but the frames gathered so far are still listed, possibly without indices. Everything is copied
// before the close, which frees giflib's storage.
GifInfo ReadWithGiflib(const Bytes& gif) {
    GifInfo info;
    MemorySource source{&gif, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&source, ReadFromMemory, &error);
    if (!file) {
        return info;
    }
    info.ok = DGifSlurp(file) == GIF_OK;
    info.screenWidth = file->SWidth;
    info.screenHeight = file->SHeight;
    for (int i = 0; i < file->ImageCount; ++i) {
        const SavedImage& saved = file->SavedImages[i];
        GifFrameInfo frame;
        frame.left = saved.ImageDesc.Left;
        frame.top = saved.ImageDesc.Top;
        frame.width = saved.ImageDesc.Width;
        frame.height = saved.ImageDesc.Height;
        frame.interlaced = saved.ImageDesc.Interlace;
        if (saved.RasterBits) {
            frame.indices.assign(saved.RasterBits,
                                 saved.RasterBits +
                                     static_cast<size_t>(frame.width) * frame.height);
        }
        // A frame's own table takes precedence over the global one.
        frame.colours =
            ColoursOf(saved.ImageDesc.ColorMap ? saved.ImageDesc.ColorMap : file->SColorMap);
        GraphicsControlBlock control{};
        if (DGifSavedExtensionToGCB(file, i, &control) == GIF_OK) {
            frame.hasControl = true;
            frame.delayMs = control.DelayTime * 10;
            frame.disposal = control.DisposalMode;
            frame.transparentIndex = control.TransparentColor;
        }
        // giflib keeps an extension's sub-blocks as separate entries, so the loop data is the
        // entry after the identifier. Its bytes 1, 5, 0 give a loop count of 5.
        for (int e = 0; e + 1 < saved.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = saved.ExtensionBlocks[e];
            const ExtensionBlock& data = saved.ExtensionBlocks[e + 1];
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && data.ByteCount >= 3) {
                info.loopCount = data.Bytes[1] | (data.Bytes[2] << 8);
            }
        }
        info.frames.push_back(std::move(frame));
    }
    DGifCloseFile(file, &error);
    return info;
}

// Encodes palette indices with giflib, using one generated global table of 2^bits colours for all
// images. Each spec needs width * height indices in display order. Throws on any failure.
Bytes EncodeWithGiflib(int32_t screenWidth, int32_t screenHeight, int32_t bits,
                       const std::vector<GifImageSpec>& images) {
    Bytes out;
    int error = 0;
    GifFileType* file = EGifOpen(&out, WriteToMemory, &error);
    if (!file) {
        throw std::runtime_error("giflib's encoder did not open");
    }
    std::vector<GifColorType> colours(static_cast<size_t>(1) << bits);
    for (size_t i = 0; i < colours.size(); ++i) {
        colours[i] = GifColorType{static_cast<GifByteType>(i * 37), static_cast<GifByteType>(i),
                                  static_cast<GifByteType>(255 - i)};
    }
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    bool ok = map && EGifPutScreenDesc(file, screenWidth, screenHeight, bits, 0, map) == GIF_OK;
    for (const GifImageSpec& image : images) {
        ok = ok && EGifPutImageDesc(file, image.left, image.top, image.width, image.height,
                                    image.interlaced, nullptr) == GIF_OK;
        // Rows go in the order the file stores them.
        for (int32_t pass = 0; ok && pass < (image.interlaced ? 4 : 1); ++pass) {
            // Interlaced passes start at rows 0, 4, 2, 1 with steps 8, 8, 4, 2; pass 2, for
            // example, gives 8 >> 2 = 2 and 16 >> 2 = 4.
            const int32_t start = image.interlaced ? (pass == 0 ? 0 : 8 >> pass) : 0;
            const int32_t step = image.interlaced ? (pass == 0 ? 8 : 16 >> pass) : 1;
            for (int32_t y = start; ok && y < image.height; y += step) {
                std::vector<GifPixelType> row(image.indices.begin() + y * image.width,
                                              image.indices.begin() + (y + 1) * image.width);
                ok = EGifPutLine(file, row.data(), image.width) == GIF_OK;
            }
        }
    }
    // The close stands first in the condition so that it runs even after an earlier failure and
    // releases the encoder.
    ok = EGifCloseFile(file, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    if (!ok) {
        throw std::runtime_error("giflib's encoder failed");
    }
    return out;
}

} // namespace VYKAPI::test
