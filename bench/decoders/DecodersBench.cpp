// The decoders beside established peers on the same bytes, in one run: an 800 x 600
// photo-like GIF and a 50-frame animation beside giflib's DGifSlurp, and an 800 x 600
// 24-bit BMP beside SDL2's SDL_LoadBMP_RW. Inputs are made in memory first (the GIFs with
// giflib's encoder), so no file system time is measured.
#include <benchmark/benchmark.h>

#include "bench/common/RatioReporter.h"
#include "bench/common/StableRun.h"

#include <SDL.h>
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "VYKAPI/gui/decoders/BMPDecoder.h"
#include "VYKAPI/gui/decoders/DIBReader.h"
#include "VYKAPI/gui/decoders/GIFDecoder.h"
#include "VYKAPI/gui/images/RawImage32.h"
#include "VYKAPI/gui/images/RawImage8.h"

using namespace VYKAPI;

namespace {

using Bytes = std::vector<uint8_t>;

// A smooth, photo-like picture with a little grain: 0x00RRGGBB.
uint32_t PhotoPixel(int32_t x, int32_t y, int32_t phase, uint32_t& noise) {
    // The generator wraps modulo 2^32, and noise is passed by reference, so each pixel's grain
    // depends on how many pixels came before it. Callers must visit pixels in a fixed order to get
    // the same bytes on each run. The top byte modulo 13, less 6, gives a grain from -6 to 6: a
    // top byte of 200 gives 5 - 6 = -1.
    noise = noise * 1664525u + 1013904223u;
    int32_t grain = static_cast<int32_t>((noise >> 24) % 13) - 6;
    double fx = (x + phase * 3) / 90.0;
    double fy = (y + phase) / 70.0;
    // Maps a wave value from -1..1 to 0..255 and adds the grain. The clamp is needed at the ends:
    // v = 1 with a grain of 6 gives 261, which would spill into the neighbouring channel once
    // shifted.
    auto channel = [&](double v) {
        int32_t c = static_cast<int32_t>(127.5 + 127.5 * v) + grain;
        return static_cast<uint32_t>(std::clamp(c, 0, 255));
    };
    uint32_t r = channel(std::sin(fx) * std::cos(fy * 0.7));
    uint32_t g = channel(std::sin(fx * 0.6 + fy));
    uint32_t b = channel(std::cos(fx * 1.3 - fy * 0.4));
    return (r << 16) | (g << 8) | b;
}

// 3-3-2 colour cube, reached with error diffusion as a photo's GIF would be.
std::vector<uint8_t> Quantize(int32_t width, int32_t height, int32_t phase) {
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
    // Two rolling rows of pending error, in sixteenths, with three channels per cell. Each row has
    // a spare cell at both ends, so pixel x lives in cell x + 1 and the spreading below needs no
    // edge tests.
    std::vector<int32_t> error(static_cast<size_t>(width + 2) * 3 * 2, 0);
    uint32_t noise = 12345u + static_cast<uint32_t>(phase);
    for (int32_t y = 0; y < height; ++y) {
        // The two rows swap roles by the parity of y. The next row still holds the errors already
        // spent on the line above, so it must be cleared before this line adds to it.
        int32_t* current = error.data() + (y % 2) * (width + 2) * 3;
        int32_t* next = error.data() + ((y + 1) % 2) * (width + 2) * 3;
        std::fill(next, next + (width + 2) * 3, 0);
        for (int32_t x = 0; x < width; ++x) {
            uint32_t pixel = PhotoPixel(x, y, phase, noise);
            int32_t rgb[3] = {static_cast<int32_t>(pixel >> 16),
                              static_cast<int32_t>((pixel >> 8) & 0xFF),
                              static_cast<int32_t>(pixel & 0xFF)};
            const int32_t levels[3] = {8, 8, 4};
            int32_t index = 0;
            for (int c = 0; c < 3; ++c) {
                int32_t v = std::clamp(rgb[c] + current[(x + 1) * 3 + c] / 16, 0, 255);
                // Rounds to the nearest level, then measures the error against the value the
                // palette will really show. With 8 levels, v = 100 gives q = 827 / 255 = 3, shown
                // = 765 / 7 = 109 and e = -9.
                int32_t q = (v * (levels[c] - 1) + 127) / 255;
                int32_t shown = q * 255 / (levels[c] - 1);
                int32_t e = v - shown;
                // Floyd-Steinberg weights: 7 to the right, then 3, 5 and 1 to the line below. They
                // add up to 16, which the division by 16 undoes when the error is picked up, so
                // the picture's mean brightness is roughly kept.
                current[(x + 2) * 3 + c] += e * 7;
                next[x * 3 + c] += e * 3;
                next[(x + 1) * 3 + c] += e * 5;
                next[(x + 2) * 3 + c] += e;
                // Packs the levels as red * 32 + green * 4 + blue. Levels 3, 5 and 2 give (3 * 8 +
                // 5) * 4 + 2 = 118. MakeGif's palette unpacks the same layout, so the two must
                // change together.
                index = index * levels[c] + q;
            }
            indices[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(index);
        }
    }
    return indices;
}

// Output callback for giflib: UserData is the Bytes that MakeGif gave to EGifOpen. It has to
// return the full count, because giflib takes a different number as a failed write.
int WriteToBytes(GifFileType* file, const GifByteType* data, int count) {
    Bytes* out = static_cast<Bytes*>(file->UserData);
    out->insert(out->end(), data, data + count);
    return count;
}

// Encodes the frames in the order the format demands: version, screen and global palette, loop
// extension, then a control block and an image for each frame. The callback appends to the local
// buffer throughout, so that buffer must outlive the encoder.
Bytes MakeGif(int32_t width, int32_t height, int32_t frames) {
    Bytes out;
    int error = 0;
    GifFileType* file = EGifOpen(&out, WriteToBytes, &error);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) {
        // Uses the same integer formula as the shown value in Quantize, so the diffused error
        // matches the colours a decoder will output. Entry 118 becomes red 109, green 182 and blue
        // 170.
        colours[i].Red = static_cast<GifByteType>(((i >> 5) & 7) * 255 / 7);
        colours[i].Green = static_cast<GifByteType>(((i >> 2) & 7) * 255 / 7);
        colours[i].Blue = static_cast<GifByteType>((i & 3) * 255 / 3);
    }
    ColorMapObject* map = GifMakeMapObject(256, colours);
    // Must come before the screen descriptor, which writes the signature. The extensions below
    // belong to GIF89a.
    EGifSetGifVersion(file, true);
    EGifPutScreenDesc(file, width, height, 8, 0, map);
    if (frames > 1) {
        // The loop block's payload: sub-block id 1, then a 16-bit little-endian repeat count,
        // where 0 means repeat forever.
        unsigned char loop[3] = {1, 0, 0};
        EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(file, 11, "NETSCAPE2.0");
        EGifPutExtensionBlock(file, 3, loop);
        EGifPutExtensionTrailer(file);
    }
    for (int32_t f = 0; f < frames; ++f) {
        // Each frame stays on the canvas for 4 hundredths of a second and has no transparent
        // index. As each one also covers the full canvas, no pixel of an earlier frame shows
        // through.
        GraphicsControlBlock control{DISPOSE_DO_NOT, false, 4, NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        size_t length = EGifGCBToExtension(&control, extension);
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
        // The frame number is the phase, which moves the waves and reseeds the grain, so
        // successive frames carry different pixels.
        std::vector<uint8_t> indices = Quantize(width, height, f);
        // A null colour map makes the frame use the global palette, and the false flag means not
        // interlaced, so the lines below go in plain top-to-bottom order.
        EGifPutImageDesc(file, 0, 0, width, height, false, nullptr);
        for (int32_t y = 0; y < height; ++y) {
            EGifPutLine(file, indices.data() + static_cast<size_t>(y) * width, width);
        }
    }
    // Closing writes the GIF trailer through the callback, so it must happen before the buffer is
    // returned.
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return out;
}

Bytes MakeBmp24(int32_t width, int32_t height) {
    // BMP rows are padded to a multiple of 4 bytes. A width of 800 needs 2400 bytes and no
    // padding; a width of 801 would need 2403 and get 2404.
    uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    uint32_t size = 54 + stride * height;
    Bytes out(size, 0);
    // Writes little-endian a byte at a time, so the file comes out the same whatever the host's
    // byte order.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    // A 14-byte file header and a 40-byte info header put the pixels at offset 54. Fields not
    // written here stay zero from the buffer's construction, among them the compression field,
    // where 0 means plain uncompressed rows.
    out[0] = 'B';
    out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    out[26] = 1;
    out[28] = 24;
    put32(34, stride * height);
    uint32_t noise = 99;
    for (int32_t y = 0; y < height; ++y) {
        // A positive height means the rows are stored bottom-up, so picture row 0 goes last: for
        // 800 x 600 it starts at 54 + 599 * 2400 = 1437654. The loop itself still runs top-down,
        // which keeps the noise sequence in picture order.
        uint8_t* row = out.data() + 54 + static_cast<size_t>(height - 1 - y) * stride;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t pixel = PhotoPixel(x, y, 0, noise);
            // BMP stores each pixel as blue, green, red, hence the low byte first.
            row[3 * x] = static_cast<uint8_t>(pixel);
            row[3 * x + 1] = static_cast<uint8_t>(pixel >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(pixel >> 16);
        }
    }
    return out;
}

// Built on the first call and kept until the program ends, so references stay valid. main asks for
// all three fixed inputs before it runs the benchmarks, which keeps the encoding out of the
// timings.
const Bytes& PhotoGif() {
    static const Bytes gif = MakeGif(800, 600, 1);
    return gif;
}
// The frame size and count are repeated in the animation benchmarks and in main's per-pixel table,
// and must be changed there too.
const Bytes& AnimatedGif() {
    static const Bytes gif = MakeGif(320, 240, 50);
    return gif;
}
const Bytes& PhotoBmp() {
    static const Bytes bmp = MakeBmp24(800, 600);
    return bmp;
}

// One decoder serves all iterations, while the reader is made afresh each time so that decoding
// starts at the first byte. The frame count check turns a decode that stops early into an error
// instead of a flattering time. Throughput is counted in compressed input bytes, not pixels.
void DecodeWithVYKAPI(benchmark::State& state, const Bytes& gif, int32_t frames) {
    GIFDecoder decoder;
    for (auto _ : state) {
        FileReader reader(gif.data(), static_cast<uint32_t>(gif.size()));
        SmartPtr<RawImage> image = decoder.DecodeRaw(reader);
        if (!image || decoder.GetAnimation()->GetFrameCount() != frames) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image->GetBuffer());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(gif.size()));
}

// A read cursor over bytes it does not own. It must stay alive until the giflib file that points
// to it is closed.
struct MemorySource {
    const Bytes* bytes;
    size_t position;
};

int ReadFromBytes(GifFileType* file, GifByteType* out, int count) {
    MemorySource* source = static_cast<MemorySource*>(file->UserData);
    // Near the end of the data this hands out only what is left: with 10 bytes remaining, a
    // request for 256 copies and returns 10. At the end it returns 0, and giflib sees the short
    // count as a read error.
    size_t n = std::min<size_t>(count, source->bytes->size() - source->position);
    std::memcpy(out, source->bytes->data() + source->position, n);
    source->position += n;
    return static_cast<int>(n);
}

void DecodeWithGiflib(benchmark::State& state, const Bytes& gif, int32_t frames) {
    for (auto _ : state) {
        MemorySource source{&gif, 0};
        int error = 0;
        GifFileType* file = DGifOpen(&source, ReadFromBytes, &error);
        // DGifSlurp decodes every frame into SavedImages, so its result can be held to the same
        // frame count as ours. Opening and closing are inside the timer because a giflib file can
        // be read through only once.
        if (!file || DGifSlurp(file) != GIF_OK || file->ImageCount != frames) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(file->SavedImages[0].RasterBits);
        DGifCloseFile(file, &error);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(gif.size()));
}

void VYKAPI_GifPhoto(benchmark::State& state) {
    DecodeWithVYKAPI(state, PhotoGif(), 1);
}
void Giflib_GifPhoto(benchmark::State& state) {
    DecodeWithGiflib(state, PhotoGif(), 1);
}
void VYKAPI_GifAnimation50(benchmark::State& state) {
    DecodeWithVYKAPI(state, AnimatedGif(), 50);
}
void Giflib_GifAnimation50(benchmark::State& state) {
    DecodeWithGiflib(state, AnimatedGif(), 50);
}

// Growth with the image: square photos of the given side.
const Bytes& SizedGif(int side) {
    // The library may call a benchmark function several times while it settles on an iteration
    // count, so each size is encoded once and cached. A std::map never moves its elements, so
    // references returned earlier survive later insertions.
    static std::map<int, Bytes> gifs;
    Bytes& gif = gifs[side];
    if (gif.empty()) {
        gif = MakeGif(side, side, 1);
    }
    return gif;
}
void VYKAPI_GifSide(benchmark::State& state) {
    DecodeWithVYKAPI(state, SizedGif(static_cast<int>(state.range(0))), 1);
}
void Giflib_GifSide(benchmark::State& state) {
    DecodeWithGiflib(state, SizedGif(static_cast<int>(state.range(0))), 1);
}

// The raw path: a RawImage32 of 0x00RRGGBB pixels.
void VYKAPI_Bmp24Raw(benchmark::State& state) {
    const Bytes& bmp = PhotoBmp();
    BMPDecoder decoder;
    for (auto _ : state) {
        FileReader reader(bmp.data(), static_cast<uint32_t>(bmp.size()));
        SmartPtr<RawImage> image = decoder.DecodeRaw(reader);
        if (!image) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image->GetBuffer());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bmp.size()));
}

// The reader behind the native path, on the same file. The pixel buffer is allocated
// inside the timer, as SDL allocates its surfaces.
void VYKAPI_Bmp24DIBReader(benchmark::State& state) {
    const Bytes& bmp = PhotoBmp();
    for (auto _ : state) {
        // The size must match the picture PhotoBmp makes. The vector also zeroes its pixels, and
        // that cost is part of the measured time.
        std::vector<uint32_t> pixels(800 * 600);
        DIBReader reader;
        // Skips the 14-byte file header, so the data starts at the info header. In MakeBmp24's
        // layout 40 is both that header's size and the distance from it to the pixels.
        if (!reader.Parse(bmp.data() + 14, bmp.size() - 14, 40)) {
            state.SkipWithError("decode failed");
            break;
        }
        reader.ReadPixels(pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bmp.size()));
}

void SDL_Bmp24(benchmark::State& state) {
    const Bytes& bmp = PhotoBmp();
    for (auto _ : state) {
        SDL_RWops* stream = SDL_RWFromConstMem(bmp.data(), static_cast<int>(bmp.size()));
        // The 1 makes SDL close the stream, even when loading fails, so a new stream is needed on
        // every pass. The surface keeps its 24-bit format here, which is less work than the raw
        // path does.
        SDL_Surface* surface = SDL_LoadBMP_RW(stream, 1);
        if (!surface) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(surface->pixels);
        SDL_FreeSurface(surface);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bmp.size()));
}

// The same work as the raw path: SDL's load, then its conversion to a 32-bit 0x00RRGGBB
// surface (SDL keeps 24-bit rows as they are in the file); both surfaces made and freed
// inside the timer, as our decoder allocates its image.
SDL_Surface* LoadBmpAs32(const Bytes& bmp) {
    SDL_RWops* stream = SDL_RWFromConstMem(bmp.data(), static_cast<int>(bmp.size()));
    SDL_Surface* loaded = SDL_LoadBMP_RW(stream, 1);
    if (!loaded) {
        return nullptr;
    }
    // The caller owns the converted surface, and gets null if either the load or the conversion
    // fails. The loaded surface is freed in both outcomes of the conversion.
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB888, 0);
    SDL_FreeSurface(loaded);
    return converted;
}

void SDL_Bmp24To32(benchmark::State& state) {
    const Bytes& bmp = PhotoBmp();
    for (auto _ : state) {
        SDL_Surface* surface = LoadBmpAs32(bmp);
        if (!surface) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(surface->pixels);
        SDL_FreeSurface(surface);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bmp.size()));
}

// Every pair decodes its input once before anything is timed, and the pixels must agree.
std::string CheckPairs() {
    {
        BMPDecoder decoder;
        FileReader reader(PhotoBmp().data(), static_cast<uint32_t>(PhotoBmp().size()));
        SmartPtr<RawImage> image = decoder.DecodeRaw(reader);
        // Borrowed from image, which must stay in scope while ours is used. The cast yields null
        // for a null image or for another image type, and both count as a mismatch.
        auto* ours = dynamic_cast<RawImage32*>(image.get());
        SDL_Surface* peer = LoadBmpAs32(PhotoBmp());
        if (!ours || !peer || ours->GetWidth() != peer->w || ours->GetHeight() != peer->h) {
            if (peer) {
                SDL_FreeSurface(peer);
            }
            return "BMP: the decoders disagree on the image";
        }
        bool same = true;
        for (int y = 0; y < peer->h && same; ++y) {
            // The pitch is in bytes and may exceed the width times 4, so the row is found on a
            // byte pointer before the cast to pixels.
            const auto* row = reinterpret_cast<const uint32_t*>(
                static_cast<const uint8_t*>(peer->pixels) + y * peer->pitch);
            for (int x = 0; x < peer->w && same; ++x) {
                // Only the low 24 bits are compared, since the top byte carries no colour in these
                // formats.
                same = (ours->GetPixel32(x, y) & 0xFFFFFF) == (row[x] & 0xFFFFFF);
            }
        }
        SDL_FreeSurface(peer);
        if (!same) {
            return "BMP: our pixels differ from SDL's";
        }
    }
    {
        GIFDecoder decoder;
        FileReader reader(PhotoGif().data(), static_cast<uint32_t>(PhotoGif().size()));
        SmartPtr<RawImage> image = decoder.DecodeRaw(reader);
        auto* ours = dynamic_cast<RawImage8*>(image.get());
        MemorySource source{&PhotoGif(), 0};
        int error = 0;
        GifFileType* file = DGifOpen(&source, ReadFromBytes, &error);
        if (!ours || !file || DGifSlurp(file) != GIF_OK || file->ImageCount != 1) {
            if (file) {
                DGifCloseFile(file, &error);
            }
            return "GIF: the decoders disagree on the image";
        }
        const SavedImage& frame = file->SavedImages[0];
        // A frame's own palette takes precedence over the global one. MakeGif writes only a global
        // palette, so its files end up at SColorMap.
        const ColorMapObject* colours =
            frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : file->SColorMap;
        bool same = colours && ours->GetWidth() == frame.ImageDesc.Width &&
                    ours->GetHeight() == frame.ImageDesc.Height;
        for (int y = 0; y < frame.ImageDesc.Height && same; ++y) {
            for (int x = 0; x < frame.ImageDesc.Width && same; ++x) {
                // giflib stores one index per byte with no row padding, so the frame width is also
                // the row step.
                const GifColorType& c =
                    colours->Colors[frame.RasterBits[y * frame.ImageDesc.Width + x]];
                const uint32_t expected = uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
                same = (ours->GetPixel32(x, y) & 0xFFFFFF) == expected;
            }
        }
        DGifCloseFile(file, &error);
        if (!same) {
            return "GIF: our pixels differ from giflib's";
        }
    }
    // An empty string means agreement; main takes any text as a reason to stop before measuring.
    return {};
}

// The function names registered here are looked up as strings in main, so renaming one means
// changing its entries there.
BENCHMARK(VYKAPI_GifPhoto)->Unit(benchmark::kMicrosecond);
BENCHMARK(Giflib_GifPhoto)->Unit(benchmark::kMicrosecond);
BENCHMARK(VYKAPI_GifAnimation50)->Unit(benchmark::kMicrosecond);
BENCHMARK(Giflib_GifAnimation50)->Unit(benchmark::kMicrosecond);
// main builds its per-pixel rows from the same four sides. A side added here needs adding there to
// appear in the table.
BENCHMARK(VYKAPI_GifSide)->Arg(64)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(Giflib_GifSide)->Arg(64)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(VYKAPI_Bmp24Raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(VYKAPI_Bmp24DIBReader)->Unit(benchmark::kMicrosecond);
BENCHMARK(SDL_Bmp24)->Unit(benchmark::kMicrosecond);
BENCHMARK(SDL_Bmp24To32)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Every pair (the BMP ones too) in interleaved, warmed-up repetitions.
    VYKAPI::bench::StableRun run(argc, argv, 3);
    benchmark::Initialize(run.Argc(), run.Argv());
    // Runs ahead of the benchmarks, so a ratio is never printed for decoders that produced
    // different pixels.
    const std::string mismatch = CheckPairs();
    if (!mismatch.empty()) {
        std::fprintf(stderr, "bench_decoders: %s; nothing measured\n", mismatch.c_str());
        return 1;
    }
    std::printf("inputs: photo GIF %zu bytes, 50-frame GIF %zu bytes, 24-bit BMP %zu bytes\n",
                PhotoGif().size(), AnimatedGif().size(), PhotoBmp().size());
    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // CPU time: steadier than wall time on a shared machine.
    reporter.PrintRatios("ratio (VYKAPI CPU time / peer CPU time, lower is better):",
                         {{"VYKAPI_GifPhoto", "Giflib_GifPhoto"},
                          {"VYKAPI_GifAnimation50", "Giflib_GifAnimation50"},
                          {"VYKAPI_Bmp24Raw", "SDL_Bmp24To32"},
                          {"VYKAPI_Bmp24DIBReader", "SDL_Bmp24To32"},
                          {"VYKAPI_Bmp24Raw", "SDL_Bmp24"}},
                         VYKAPI::bench::RatioReporter::Measure::CpuTime);
    // Nanoseconds per pixel, which stay flat across image kinds and sizes where a decoder's
    // cost follows the pixels alone, with the spread of both sides' repetitions.
    using Measure = VYKAPI::bench::RatioReporter::Measure;
    std::printf("\nGIF decode per pixel (CPU time):\n  %-16s %10s %12s %12s %8s %16s\n", "image",
                "pixels", "ours ns/px", "giflib ns/px", "ratio", "spread");
    struct Row {
        std::string label, ours, peer;
        double pixels;
    };
    // The pixel count covers all the frames decoded in one iteration: 50 * 320 * 240 = 3840000 for
    // the animation.
    std::vector<Row> rows = {
        {"photo 800x600", "VYKAPI_GifPhoto", "Giflib_GifPhoto", 800.0 * 600},
        {"50 x 320x240", "VYKAPI_GifAnimation50", "Giflib_GifAnimation50", 50.0 * 320 * 240}};
    for (int side : {64, 256, 1024, 2048}) {
        // Google Benchmark appends the argument to the name, so side 64 is reported as
        // VYKAPI_GifSide/64.
        const std::string arg = "/" + std::to_string(side);
        rows.push_back({"photo " + std::to_string(side) + "x" + std::to_string(side),
                        "VYKAPI_GifSide" + arg, "Giflib_GifSide" + arg, double(side) * side});
    }
    for (const Row& row : rows) {
        const double ours = reporter.Time(row.ours, Measure::CpuTime);
        const double peer = reporter.Time(row.peer, Measure::CpuTime);
        // Leaves out a row unless both sides have a positive time, which also keeps the ratio from
        // dividing by zero. The factor of 1000 turns microseconds into nanoseconds: 2400 us over
        // 480000 pixels is 5 ns per pixel.
        if (ours > 0 && peer > 0) {
            // Times are in microseconds.
            std::printf("  %-16s %10.0f %12.2f %12.2f %8.2f %7.1f%% /%5.1f%%\n", row.label.c_str(),
                        row.pixels, 1000 * ours / row.pixels, 1000 * peer / row.pixels, ours / peer,
                        100 * reporter.Cv(*reporter.Find(row.ours), Measure::CpuTime),
                        100 * reporter.Cv(*reporter.Find(row.peer), Measure::CpuTime));
        }
    }
    benchmark::Shutdown();
    return 0;
}
