#pragma once

#include <vector>

#include "VYKAPI/gui/components/ChildLayoutInstructionBase.h"

namespace VYKAPI {

// Gives every listed component the largest width and/or height among them. The components are
// not held: they must outlive the installed layout.
class SameSizeLayout : public ChildLayoutInstructionBase {
public:
    SameSizeLayout(bool sameWidth, bool sameHeight)
        : mSameWidth(sameWidth), mSameHeight(sameHeight) {}

    // Returns the layout itself so that additions chain.
    SameSizeLayout* Add(Component* component) {
        if (component) {
            mComponents.push_back(component);
        }
        return this;
    }
    void Execute(Container* container) override;

private:
    std::vector<Component*> mComponents;
    bool mSameWidth;
    bool mSameHeight;
};

} // namespace VYKAPI
