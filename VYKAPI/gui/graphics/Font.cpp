/*
 * Gives the base font empty drawing and zero metrics, plus an underline helper that works from the
 * virtual metrics, so an overriding font's own values place the line.
 */
#include "VYKAPI/gui/graphics/Font.h"

#include "VYKAPI/gui/graphics/DisplayContext.h"
#include "VYKAPI/gui/graphics/Graphics.h"

namespace VYKAPI {

void Font::Select(DisplayContext*) {}

void Font::RenderText(DisplayContext*, GUIStringData*, int32_t, int32_t, int32_t, int32_t) {}

int32_t Font::GetStringWidth(GUIStringData*, int32_t, int32_t) {
    return 0;
}

int32_t Font::GetCharAdvance(uint16_t) {
    return 0;
}

int32_t Font::GetHeight() {
    return 0;
}

int32_t Font::GetAscent() {
    return 0;
}

int32_t Font::GetDescent() {
    return 0;
}

void Font::DrawUnderline(DisplayContext* context, GUIStringData* text, int32_t start,
                         int32_t length, int32_t x, int32_t y) {
    if (!(mDescriptor.style & FontDescriptor::Underline) || !context) {
        return;
    }
    Graphics* graphics = context->GetGraphics();
    if (!graphics) {
        return;
    }
    int32_t descent = GetDescent();
    // With y 10, height 16 and descent 4, the offset is 2 and the line lies at 10 + 16 - 1 - 2 =
    // 23.
    int32_t offset = descent < 3 ? 0 : (descent == 3 ? 1 : descent / 2);
    int32_t u = y + GetHeight() - 1 - offset;
    graphics->DeviceDrawLine(x, u, x + GetStringWidth(text, start, length), u);
}

} // namespace VYKAPI
