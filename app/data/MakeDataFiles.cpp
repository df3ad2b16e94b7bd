// Makes the utility's data files, all drawn here from simple shapes:
//   qt7700.bmp      476 x 334, the window's background: a race track at night
//   qt7700logo.bmp  122 x 261, the logo badge on a magenta field (its top-left colour, which
//                   the window keys out)
//   AppIconPixels.cpp  the 32 x 32 window icon (resource 101) as a C++ table
//   qt7700.ico         the same icon as an icon file, for the Windows build's resources
// Usage: vykapp_make_data OUTPUT_DIRECTORY

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Colour {
    double r = 0;
    double g = 0;
    double b = 0;
};

Colour Mix(const Colour& a, const Colour& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour Scale(const Colour& c, double f) {
    return {c.r * f, c.g * f, c.b * f};
}

Colour Add(const Colour& a, const Colour& b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}

class Canvas {
public:
    Canvas(int width, int height, Colour fill)
        : mWidth(width), mHeight(height), mPixels(static_cast<size_t>(width) * height, fill) {}

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    Colour& At(int x, int y) { return mPixels[static_cast<size_t>(y) * mWidth + x]; }
    const Colour& At(int x, int y) const { return mPixels[static_cast<size_t>(y) * mWidth + x]; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < mWidth && y < mHeight; }
    void Blend(int x, int y, const Colour& c, double alpha) {
        if (Inside(x, y)) {
            At(x, y) = Mix(At(x, y), c, alpha);
        }
    }
    void FillRect(int x0, int y0, int x1, int y1, const Colour& c) {
        for (int y = std::max(0, y0); y < std::min(mHeight, y1); ++y) {
            for (int x = std::max(0, x0); x < std::min(mWidth, x1); ++x) {
                At(x, y) = c;
            }
        }
    }

    // 24-bit bottom-up Windows bitmap, rows padded to 4 bytes.
    bool WriteBMP(const std::string& path) const {
        const uint32_t rowBytes = (static_cast<uint32_t>(mWidth) * 3 + 3) & ~3u;
        const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(mHeight);
        std::vector<uint8_t> file;
        auto put16 = [&](uint32_t v) {
            file.push_back(static_cast<uint8_t>(v));
            file.push_back(static_cast<uint8_t>(v >> 8));
        };
        auto put32 = [&](uint32_t v) {
            put16(v & 0xFFFF);
            put16(v >> 16);
        };
        file.push_back('B');
        file.push_back('M');
        put32(14 + 40 + imageBytes);
        put32(0);
        put32(14 + 40);
        put32(40);
        put32(static_cast<uint32_t>(mWidth));
        put32(static_cast<uint32_t>(mHeight));
        put16(1);
        put16(24);
        put32(0);
        put32(imageBytes);
        put32(2835); // 72 dpi
        put32(2835);
        put32(0);
        put32(0);
        for (int y = mHeight - 1; y >= 0; --y) {
            for (int x = 0; x < mWidth; ++x) {
                const Colour& c = At(x, y);
                file.push_back(Byte(c.b));
                file.push_back(Byte(c.g));
                file.push_back(Byte(c.r));
            }
            for (uint32_t pad = static_cast<uint32_t>(mWidth) * 3; pad < rowBytes; ++pad) {
                file.push_back(0);
            }
        }
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
        return static_cast<bool>(out);
    }

    static uint8_t Byte(double v) {
        return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }

private:
    int mWidth;
    int mHeight;
    std::vector<Colour> mPixels;
};

// A small deterministic noise, so that every run makes the same files.
double Noise(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<double>((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

// A night race track seen from the driver's seat: a dark sky with floodlights and a
// skyline, the road running to the horizon with red and white kerbs, a chequered line and
// speed streaks. Kept dark, so that white text stays readable on it.
Canvas MakeBackground() {
    const int width = 476;
    const int height = 334;
    const int horizon = 150;
    const double vanishX = 300;
    Canvas canvas(width, height, {});

    const Colour skyTop{8, 10, 34};
    const Colour skyLow{58, 30, 70};
    const Colour glowColour{255, 190, 110};
    for (int y = 0; y < horizon; ++y) {
        for (int x = 0; x < width; ++x) {
            Colour c = Mix(skyTop, skyLow, std::pow(static_cast<double>(y) / horizon, 1.6));
            // Stars, sparse and faint.
            if (Noise(x, y) > 0.9975 && y < horizon - 30) {
                c = Mix(c, {220, 220, 255}, 0.6);
            }
            canvas.At(x, y) = c;
        }
    }
    // Floodlight glows on their masts.
    const int lights[][2] = {{40, 52}, {150, 40}, {430, 46}};
    for (const auto& light : lights) {
        for (int y = 0; y < horizon; ++y) {
            for (int x = 0; x < width; ++x) {
                const double dx = x - light[0];
                const double dy = (y - light[1]) * 1.3;
                const double d = std::sqrt(dx * dx + dy * dy);
                canvas.Blend(x, y, glowColour, 0.35 * std::exp(-d / 22.0));
            }
        }
        canvas.FillRect(light[0] - 1, light[1] + 4, light[0] + 1, horizon, {20, 20, 28});
        canvas.FillRect(light[0] - 6, light[1] - 2, light[0] + 7, light[1] + 3, {255, 236, 190});
    }
    // Grandstand skyline along the horizon.
    for (int x = 0; x < width; ++x) {
        const double roof = 14 + 8 * std::sin(x * 0.045) + 5 * std::sin(x * 0.13 + 1.0) +
                            (static_cast<int>(x / 23) % 3 == 0 ? 6 : 0);
        for (int y = static_cast<int>(horizon - roof); y < horizon; ++y) {
            Colour c{18, 16, 30};
            // Lit windows of the stands.
            if ((x % 7 == 2) && (y % 5 == 1) && Noise(x, y) > 0.45) {
                c = {150, 120, 70};
            }
            canvas.At(x, y) = c;
        }
    }

    // Below the horizon: grass, the road with its kerbs and lane marks.
    const Colour grass{10, 34, 18};
    const Colour asphalt{34, 34, 42};
    for (int y = horizon; y < height; ++y) {
        const double depth = (y - horizon + 1.0) / (height - horizon);
        const double halfRoad = 20 + depth * 330;
        const double kerb = 3 + depth * 26;
        // Stripes that move with the distance along the road.
        const int stripe = static_cast<int>(std::floor(18.0 / (y - horizon + 2.0) * 10.0));
        const double light = 0.55 + 0.45 * depth;
        for (int x = 0; x < width; ++x) {
            const double offset = x - vanishX;
            const double distance = std::fabs(offset);
            Colour c;
            if (distance < halfRoad) {
                c = Scale(asphalt, 0.7 + 0.3 * depth + 0.08 * (Noise(x, y) - 0.5));
                const double laneHalf = 0.5 + depth * 4;
                if (distance < laneHalf && stripe % 2 == 0) {
                    c = Scale(Colour{210, 210, 190}, light);
                }
            } else if (distance < halfRoad + kerb) {
                c = stripe % 2 == 0 ? Colour{190, 30, 30} : Colour{225, 225, 225};
                c = Scale(c, light);
            } else {
                c = Scale(grass, 0.6 + 0.4 * depth + 0.15 * (Noise(x, y) - 0.5));
            }
            canvas.At(x, y) = c;
        }
    }
    // The chequered line across the road.
    const int lineTop = 262;
    const int lineBottom = 276;
    for (int y = lineTop; y < lineBottom; ++y) {
        const double depth = (y - horizon + 1.0) / (height - horizon);
        const double halfRoad = 20 + depth * 330;
        const int cell = 10;
        for (int x = 0; x < width; ++x) {
            if (std::fabs(x - vanishX) >= halfRoad) {
                continue;
            }
            const int cx = static_cast<int>(std::floor((x - vanishX) / cell));
            const int cy = (y - lineTop) / 7;
            canvas.At(x, y) = ((cx + cy) & 1) ? Colour{200, 200, 200} : Colour{24, 24, 24};
        }
    }
    // Speed streaks: light trails sweeping out from the vanishing point.
    for (int s = 0; s < 26; ++s) {
        const double angle = -0.9 + 1.8 * Noise(s, 7);
        const double start = 40 + 60 * Noise(s, 11);
        const double length = 70 + 120 * Noise(s, 13);
        const Colour trail = Noise(s, 17) > 0.5 ? Colour{255, 120, 60} : Colour{120, 180, 255};
        for (double t = 0; t < length; t += 0.5) {
            const double r = start + t;
            const int x = static_cast<int>(vanishX + std::sin(angle) * r * 1.6);
            const int y = static_cast<int>(horizon + std::cos(angle) * r * 0.5);
            if (y <= horizon) {
                continue;
            }
            canvas.Blend(x, y, trail, 0.35 * (1.0 - t / length));
        }
    }
    // A soft shade behind the text column (the message area and the login boxes), and a
    // vignette at the edges.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double cx = (x - 305.0) / 170.0;
            const double cy = (y - 130.0) / 150.0;
            const double inside = std::exp(-(cx * cx * cx * cx + cy * cy * cy * cy) * 2.0);
            Colour c = Scale(canvas.At(x, y), 1.0 - 0.45 * inside);
            const double ex = (x - width / 2.0) / (width / 2.0);
            const double ey = (y - height / 2.0) / (height / 2.0);
            c = Scale(c, 1.0 - 0.35 * std::clamp(ex * ex * ey * ey * 2 + ex * ex * 0.3, 0.0, 1.0));
            canvas.At(x, y) = c;
        }
    }
    return canvas;
}

// 5 x 7 glyphs for the logo's lettering.
const char* Glyph(char ch) {
    switch (ch) {
    case 'Q':
        return ".###.#...##...##...##.#.##..#..##.#";
    case 'T':
        return "#####..#....#....#....#....#....#..";
    case '7':
        return "#####....#...#...#...#....#....#...";
    case '0':
        return ".###.#...##..###.#.###..##...#.###.";
    default:
        return "...................................";
    }
}

void DrawGlyph(Canvas& canvas, char ch, int x0, int y0, int scale, const Colour& c) {
    const char* rows = Glyph(ch);
    for (int gy = 0; gy < 7; ++gy) {
        for (int gx = 0; gx < 5; ++gx) {
            if (rows[gy * 5 + gx] == '#') {
                canvas.FillRect(x0 + gx * scale, y0 + gy * scale, x0 + (gx + 1) * scale,
                                y0 + (gy + 1) * scale, c);
            }
        }
    }
}

// The logo: a tall badge with a steering wheel, the game's name and a chequered foot, on a
// magenta field. The badge's outline is drawn without blending into the field, so that no
// pixel near the edge takes a tint of the key colour.
Canvas MakeLogo() {
    const int width = 122;
    const int height = 261;
    const Colour key{255, 0, 255};
    Canvas canvas(width, height, key);

    const int left = 8;
    const int right = 114;
    const int top = 6;
    const int bottom = 255;
    const int radius = 16;
    auto insideBadge = [&](int x, int y, int inset) {
        const int l = left + inset;
        const int r = right - inset;
        const int t = top + inset;
        const int b = bottom - inset;
        const int rad = radius - inset;
        if (x < l || x >= r || y < t || y >= b) {
            return false;
        }
        const int cx = std::clamp(x, l + rad, r - 1 - rad);
        const int cy = std::clamp(y, t + rad, b - 1 - rad);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!insideBadge(x, y, 0)) {
                continue;
            }
            if (!insideBadge(x, y, 3)) {
                // Silver rim, lighter at the top.
                canvas.At(x, y) = Mix(Colour{235, 235, 240}, Colour{120, 124, 135},
                                      static_cast<double>(y) / height);
                continue;
            }
            // Deep red body with a sheen towards the upper left.
            const double t = static_cast<double>(y - top) / (bottom - top);
            Colour body = Mix(Colour{200, 24, 28}, Colour{70, 6, 12}, t);
            const double sheen = std::max(0.0, 1.0 - (x - left) / 70.0 - t * 1.5);
            canvas.At(x, y) = Add(body, Scale(Colour{60, 40, 40}, sheen));
        }
    }
    // Steering wheel: a ring with three spokes.
    const double wheelX = 61;
    const double wheelY = 62;
    for (int y = 20; y < 110; ++y) {
        for (int x = 14; x < 108; ++x) {
            const double dx = x + 0.5 - wheelX;
            const double dy = y + 0.5 - wheelY;
            const double d = std::sqrt(dx * dx + dy * dy);
            double cover = 0;
            if (d > 27 && d < 36) {
                cover = std::min({1.0, d - 27, 36 - d});
            }
            if (d < 10) {
                cover = std::max(cover, std::min(1.0, 10 - d));
            }
            const bool horizontalSpoke = std::fabs(dy) < 3.5 && d < 30;
            const bool lowerSpoke = dy > 0 && std::fabs(dx) < 3.5 && d < 30;
            if (horizontalSpoke || lowerSpoke) {
                cover = 1;
            }
            if (cover > 0 && insideBadge(x, y, 4)) {
                canvas.Blend(x, y, Mix(Colour{250, 250, 250}, Colour{170, 170, 180}, dy / 60 + 0.3),
                             cover);
            }
        }
    }
    // "QT" large, "7700" below it.
    DrawGlyph(canvas, 'Q', 25, 116, 6, {255, 255, 255});
    DrawGlyph(canvas, 'T', 63, 116, 6, {255, 255, 255});
    const char* digits = "7700";
    for (int i = 0; i < 4; ++i) {
        DrawGlyph(canvas, digits[i], 22 + i * 20, 170, 3, {255, 214, 90});
    }
    // A chequered band at the foot of the badge.
    for (int y = 206; y < 242; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!insideBadge(x, y, 5)) {
                continue;
            }
            const bool dark = (((x - 13) / 9) + ((y - 206) / 9)) & 1;
            canvas.At(x, y) = dark ? Colour{20, 20, 22} : Colour{240, 240, 240};
        }
    }
    return canvas;
}

// The window icon: a red wheel with a chequered flag at its hub, transparent around it.
std::vector<uint32_t> MakeIcon(int size) {
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size, 0);
    const double c = size / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double dx = x + 0.5 - c;
            const double dy = y + 0.5 - c;
            const double d = std::sqrt(dx * dx + dy * dy);
            Colour colour;
            if (d > 15.5) {
                continue;
            } else if (d > 12.5) {
                colour = {235, 235, 240};
            } else if (std::fabs(dx) < 7 && std::fabs(dy) < 7) {
                const bool dark = ((static_cast<int>(std::floor((dx + 7) / 3.5)) +
                                    static_cast<int>(std::floor((dy + 7) / 3.5))) &
                                   1) != 0;
                colour = dark ? Colour{20, 20, 20} : Colour{250, 250, 250};
            } else {
                colour = Mix(Colour{220, 30, 30}, Colour{120, 10, 14}, (dy + 16) / 32);
            }
            pixels[static_cast<size_t>(y) * size + x] =
                0xFF000000u | (static_cast<uint32_t>(Canvas::Byte(colour.r)) << 16) |
                (static_cast<uint32_t>(Canvas::Byte(colour.g)) << 8) | Canvas::Byte(colour.b);
        }
    }
    return pixels;
}

bool WriteIconSource(const std::string& path, const std::vector<uint32_t>& pixels, int size) {
    std::ofstream out(path);
    out << "// Made by app/data/MakeDataFiles.cpp; do not edit.\n"
           "#include \"app/AppIcon.h\"\n\nnamespace vyktransfer {\n\nnamespace {\n\n"
           "const uint32_t kIcon101[] = {\n";
    char cell[16];
    for (size_t i = 0; i < pixels.size(); ++i) {
        std::snprintf(cell, sizeof cell, "0x%08X,", pixels[i]);
        out << (i % 8 == 0 ? "    " : " ") << cell << (i % 8 == 7 ? "\n" : "");
    }
    out << "};\n\n} // namespace\n\n"
           "extern const IconResource kIconResources[] = {{101, "
        << size << ", " << size
        << ", kIcon101}};\nextern const int32_t kIconResourceCount = 1;\n\n"
           "} // namespace vyktransfer\n";
    return static_cast<bool>(out);
}

// The same icon as an icon file (one 32-bit image with its AND mask, rows bottom first), for
// the Windows build's resource compiler.
bool WriteIconFile(const std::string& path, const std::vector<uint32_t>& pixels, int size) {
    std::vector<uint8_t> bytes;
    auto put16 = [&](uint32_t value) {
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    };
    auto put32 = [&](uint32_t value) {
        put16(value & 0xFFFF);
        put16(value >> 16);
    };
    const uint32_t maskRowBytes = ((static_cast<uint32_t>(size) + 31) / 32) * 4;
    const uint32_t imageBytes =
        40 + static_cast<uint32_t>(size * size) * 4 + maskRowBytes * static_cast<uint32_t>(size);
    put16(0); // reserved
    put16(1); // an icon
    put16(1); // one image
    bytes.push_back(static_cast<uint8_t>(size));
    bytes.push_back(static_cast<uint8_t>(size));
    bytes.push_back(0); // no palette
    bytes.push_back(0);
    put16(1);  // planes
    put16(32); // bits per pixel
    put32(imageBytes);
    put32(6 + 16); // the image follows the directory
    put32(40);
    put32(static_cast<uint32_t>(size));
    put32(static_cast<uint32_t>(size * 2)); // colour and mask rows together
    put16(1);
    put16(32);
    for (int i = 0; i < 6; ++i) {
        put32(0);
    }
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const uint32_t pixel = pixels[static_cast<size_t>(y * size + x)];
            put32((pixel >> 24) == 0 ? 0 : pixel); // black where transparent
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<uint8_t> row(maskRowBytes, 0);
        for (int x = 0; x < size; ++x) {
            if ((pixels[static_cast<size_t>(y * size + x)] >> 24) == 0) {
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: vykapp_make_data OUTPUT_DIRECTORY\n"
                             "writes qt7700.bmp, qt7700logo.bmp, AppIconPixels.cpp and "
                             "qt7700.ico there\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int iconSize = 32;
    if (!MakeBackground().WriteBMP(dir + "/qt7700.bmp") ||
        !MakeLogo().WriteBMP(dir + "/qt7700logo.bmp") ||
        !WriteIconSource(dir + "/AppIconPixels.cpp", MakeIcon(iconSize), iconSize) ||
        !WriteIconFile(dir + "/qt7700.ico", MakeIcon(iconSize), iconSize)) {
        std::fprintf(stderr, "vykapp_make_data: cannot write into '%s'\n", dir.c_str());
        return 1;
    }
    return 0;
}
