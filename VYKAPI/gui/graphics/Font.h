#pragma once

#include <cstdint>

#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/gui/graphics/FontDescriptor.h"

namespace VYKAPI {

class DisplayContext;
class GUIStringData;

// A font: draws and measures text. The base measures nothing; platforms supply the glyphs.
class Font : public RefCount {
public:
    explicit Font(const FontDescriptor& descriptor) : mDescriptor(descriptor) {}
    ~Font() override = default;

    virtual void Select(DisplayContext* context);
    // Draws length characters from start with their top-left corner at (x, y), then the
    // underline when the style asks for one.
    virtual void RenderText(DisplayContext* context, GUIStringData* text, int32_t start,
                            int32_t length, int32_t x, int32_t y);
    virtual int32_t GetStringWidth(GUIStringData* text, int32_t start, int32_t length);
    virtual int32_t GetCharAdvance(uint16_t ch);
    virtual int32_t GetHeight();
    virtual int32_t GetAscent();
    virtual int32_t GetDescent();

    const FontDescriptor& GetDescriptor() const { return mDescriptor; }

protected:
    // The underline of the style bit 0x4, drawn with the graphics bound to the context: a line
    // from (x, u) to (x + width, u), u = y + height - 1 - offset, where the offset grows with
    // the descent (0 below 3, 1 at 3, descent / 2 above).
    void DrawUnderline(DisplayContext* context, GUIStringData* text, int32_t start, int32_t length,
                       int32_t x, int32_t y);

    FontDescriptor mDescriptor;
};

} // namespace VYKAPI
