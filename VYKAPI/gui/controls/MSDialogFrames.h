#pragma once

#include <cstdint>

namespace VYKAPI {

class ColorScheme;
class Component;
class Graphics;

// The 3-D bevels of the classic-look controls, drawn with lines and outlines in the scheme's
// colours over a w x h rectangle at the graphics' current origin. A null scheme means the
// default colours.
namespace MSDialogFrames {

void DrawRaised(Graphics& graphics, const ColorScheme* scheme, int32_t w, int32_t h);
void DrawPushed(Graphics& graphics, const ColorScheme* scheme, int32_t w, int32_t h);
void DrawFlat(Graphics& graphics, const ColorScheme* scheme, int32_t w, int32_t h, bool pressed);
// The border of input boxes.
void DrawSunken(Graphics& graphics, const ColorScheme* scheme, int32_t w, int32_t h);

// The colour of a role in the scheme, or its default without one.
uint32_t Colour(const ColorScheme* scheme, int32_t role);

} // namespace MSDialogFrames

} // namespace VYKAPI
