#pragma once

#include "VYKAPI/gui/controls/MSButtonBase.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"

namespace VYKAPI {

// The classic push button: a raised bevel that sinks while pressed (or, flat, a thin frame),
// with a black outline when it is its dialog's default button.
class MSButton : public MSButtonBase {
public:
    // With a text the button sizes itself to it.
    explicit MSButton(GUIStringData* text = nullptr);

    void Paint(Graphics& graphics) override;

    void SetFlat(bool flat) { mFlat = flat; }
    bool IsFlat() const { return mFlat; }

private:
    bool mFlat = false;
};

} // namespace VYKAPI
