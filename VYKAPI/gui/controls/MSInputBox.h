#pragma once

#include "VYKAPI/gui/controls/InputBox.h"

namespace VYKAPI {

// An input box with the classic sunken border.
class MSInputBox : public InputBox {
public:
    void Paint(Graphics& graphics) override;
};

} // namespace VYKAPI
