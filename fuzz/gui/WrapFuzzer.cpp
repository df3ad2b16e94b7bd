// Word wrapping of arbitrary text at arbitrary widths: the line records must describe the
// text in order, lines must fit unless one character alone is too wide, and drawing must stay
// in bounds.

#include <cstdlib>
#include <vector>

#include "VYKAPI/gui/graphics/WrappedText.h"
#include "VYKAPI/gui/raster/RasterBitmapFont.h"
#include "VYKAPI/gui/raster/RasterNativeImage.h"
#include "fuzz/gui/FuzzInput.h"

using namespace VYKAPI;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const bool wrap = in.Byte() & 1;
    const int32_t width = static_cast<int32_t>(in.U16() % 300) - 10;
    std::vector<uint16_t> units;
    while (!in.Done() && units.size() < 2000) {
        uint8_t pick = in.Byte();
        // Spaces and line ends often, so that every rule is reached.
        units.push_back(pick < 40 ? ' ' : pick < 50 ? '\r' : pick < 60 ? '\n' : pick);
    }
    SmartPtr<Font> font = MakeRef<RasterBitmapFont>(FontDescriptor{"Tahoma", 0, 8});
    SmartPtr<WrappedText> layout = MakeRef<WrappedText>();
    layout->SetFont(font);
    layout->SetWrap(wrap);
    layout->SetWidth(width);
    SmartPtr<GUIStringData> text =
        MakeRef<GUIStringData>(units.data(), 0, static_cast<int32_t>(units.size()));
    layout->SetText(text);
    const auto& breaks = layout->GetLineBreaks();
    int32_t start = 0;
    for (const WrappedText::LineBreak& line : breaks) {
        if (line.end < start || line.nextStart < line.end || line.nextStart > text->GetLength()) {
            std::abort();
        }
        int32_t chars = line.end - start;
        if (wrap && width > 0 && line.width > width && chars > 1) {
            std::abort(); // a line wider than the wrap width holds more than one character
        }
        if (line.width != font->GetStringWidth(text, start, chars) && chars > 0) {
            std::abort();
        }
        start = line.nextStart;
    }
    if (!wrap && !breaks.empty()) {
        std::abort();
    }
    if (layout->GetWrapWidth() < 0) {
        std::abort();
    }
    SmartPtr<RasterNativeImage> canvas = RasterNativeImage::Create(64, 48);
    layout->SetCentered(in.Byte() & 1);
    layout->Draw(*canvas->GetGraphics(), -3, -2);
    return 0;
}
