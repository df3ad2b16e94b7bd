// Drawing operations with arbitrary coordinates, clips and images: nothing may crash, take
// time beyond the canvas's size, or touch a pixel outside the clip.

#include <cstdlib>
#include <vector>

#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/images/RawImage1.h"
#include "VYKAPI/gui/images/RawImage32.h"
#include "VYKAPI/gui/images/RawImage8.h"
#include "VYKAPI/gui/raster/RasterBitmapFont.h"
#include "VYKAPI/gui/raster/RasterGraphics.h"
#include "VYKAPI/gui/raster/RasterNativeImage.h"
#include "fuzz/gui/FuzzInput.h"

using namespace VYKAPI;

namespace {
constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 24;
constexpr uint32_t kUntouched = 0xABCDEF;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    SmartPtr<RasterNativeImage> canvas = RasterNativeImage::Create(kWidth, kHeight);
    Graphics& g = *canvas->GetGraphics();
    SmartPtr<Font> font = MakeRef<RasterBitmapFont>(FontDescriptor{"Tahoma", in.Byte() & 7, 8});
    g.SetFont(font);
    int ops = 0;
    // The end of input is tested only between operations: one that has started finishes with zeros
    // for its missing values. The cap of 64 bounds the time a long input can take.
    while (!in.Done() && ops++ < 64) {
        // Every operation runs inside a clip; the canvas is reset to a known colour first so
        // that writes outside the clip show.
        RasterBitmap* bitmap = canvas->GetBitmap();
        std::fill(bitmap->GetPixels(), bitmap->GetPixels() + kWidth * kHeight, kUntouched);
        g.SetTranslation(in.Coordinate(), in.Coordinate());
        g.PushClipRect(in.Coordinate(), in.Coordinate(), in.Coordinate(), in.Coordinate());
        Rect clip;
        g.GetClip(clip);
        // The check after the switch tests bitmap positions against this rectangle, so it has to
        // be in bitmap coordinates, whatever translation was set.
        clip = clip.Intersect(Rect(0, 0, kWidth, kHeight));
        uint32_t colour = in.U32() & 0xFFFFFF;
        // A stray pixel in the fill colour would go unnoticed, so that one colour is changed:
        // 0xABCDEF becomes 0xABCDEE.
        g.SetColor(colour == kUntouched ? colour ^ 1 : colour);
        // Separate declarators are evaluated in turn, so the input is read in the order a, b, c,
        // d.
        int32_t a = in.Coordinate(), b = in.Coordinate(), c = in.Coordinate(), d = in.Coordinate();
        // The remainder is 0 to 11. Both 7 and 8 lead to polygons, giving them twice the share of
        // the others, and only 11 reaches the text in the default case.
        switch (in.Byte() % 12) {
        case 0:
            g.DrawLine(a, b, c, d);
            break;
        case 1:
            g.DrawRect(a, b, c, d);
            break;
        case 2:
            g.FillRect(a, b, c, d);
            break;
        case 3:
            g.DrawDottedRect(a, b, c, d);
            break;
        case 4:
            g.DrawEllipse(a, b, c, d);
            break;
        case 5:
            g.FillEllipse(a, b, c, d);
            break;
        case 6:
            g.DrawArc(a, b, c, d, in.Coordinate(), in.Coordinate());
            break;
        case 7:
        case 8: {
            // One to eight points, so the list is never empty but may be too short to enclose an
            // area.
            std::vector<Point> points(1 + in.Byte() % 8);
            for (Point& p : points) {
                p = {in.Coordinate(), in.Coordinate()};
            }
            if (in.Byte() & 1) {
                g.FillPolygon(points.data(), static_cast<int32_t>(points.size()));
            } else {
                g.DrawPolygon(points.data(), static_cast<int32_t>(points.size()));
            }
            break;
        }
        case 9: {
            // Each side is 0 to 39, so an image can be empty or larger than the canvas both ways.
            // A null result is accepted and skipped.
            SmartPtr<RawImage32> raw = RawImage32::Create(in.Byte() % 40, in.Byte() % 40);
            if (raw) {
                for (size_t i = 0; i < raw->GetBufferSize(); ++i) {
                    raw->GetBuffer()[i] = in.Byte();
                }
                raw->SetHasTransparency(in.Byte() & 1);
                g.DrawImage(raw, a, b);
                // Converts the same pixels to native form, draws that, then converts back. The way
                // back must give an image of the same width; its pixels are not compared.
                SmartPtr<NativeImage> native = raw->CreateNative(g.GetTarget());
                if (native) {
                    native->Draw(g.GetTarget(), a, b, c, d, in.Coordinate(), in.Coordinate());
                    SmartPtr<RawImage32> back = native->GetRawImage();
                    if (!back || back->GetWidth() != raw->GetWidth()) {
                        std::abort();
                    }
                }
            }
            break;
        }
        case 10: {
            SmartPtr<Palette> palette = MakeRef<Palette>(in.Byte());
            SmartPtr<RawImage8> raw = RawImage8::Create(in.Byte() % 40, in.Byte() % 40, palette);
            if (raw) {
                // Pixel bytes are filled without regard to the palette's argument, so drawing has
                // to cope with any pairing of the two.
                for (size_t i = 0; i < raw->GetBufferSize(); ++i) {
                    raw->GetBuffer()[i] = in.Byte();
                }
                // The cast makes bytes from 128 up negative, for example 255 becomes -1, so
                // negative indexes are tried as well.
                raw->SetTransparentIndex(static_cast<int8_t>(in.Byte()));
                g.DrawImage(raw, a, b);
            }
            SmartPtr<RawImage1> bits = RawImage1::Create(in.Byte() % 40, in.Byte() % 40);
            if (bits) {
                g.DrawImage(bits, c, d);
            }
            break;
        }
        default: {
            // Zero to 15 units of any 16-bit value, so empty text and unpaired surrogates both
            // occur.
            std::vector<uint16_t> units(in.Byte() % 16);
            for (uint16_t& unit : units) {
                unit = in.U16();
            }
            SmartPtr<GUIStringData> text =
                MakeRef<GUIStringData>(units.data(), 0, static_cast<int32_t>(units.size()));
            g.DrawString(text, in.Coordinate(), in.Coordinate(), a, b);
            break;
        }
        }
        // All 768 pixels are scanned after each operation. What was drawn inside the clip is not
        // judged; if the clip contains no pixel, the whole canvas must still hold the fill value.
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                if (!clip.Contains(x, y) && bitmap->GetPixel(x, y) != kUntouched) {
                    std::abort(); // drawn outside the clip
                }
            }
        }
        // Balances the push above; otherwise the clips of earlier operations would stay on the
        // stack during later ones.
        g.PopClipRect();
    }
    return 0;
}
