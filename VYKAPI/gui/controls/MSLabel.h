#pragma once

#include "VYKAPI/gui/controls/MSButtonBase.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"

namespace VYKAPI {

// A classic-look text on the face colour. It is a button that never activates, so that it
// shares the text layout and the disabled look of buttons.
class MSLabel : public MSButtonBase {
public:
    // With a text the label sizes itself to it.
    explicit MSLabel(GUIStringData* text = nullptr);

    void Paint(Graphics& graphics) override;
};

} // namespace VYKAPI
