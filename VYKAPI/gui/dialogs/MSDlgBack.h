#pragma once

#include "VYKAPI/gui/components/Component.h"

namespace VYKAPI {

// The flat face-coloured background of a classic-look dialog.
class MSDlgBack : public Component {
public:
    void Paint(Graphics& graphics) override;
};

} // namespace VYKAPI
