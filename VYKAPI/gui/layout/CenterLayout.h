#pragma once

#include <vector>

#include "VYKAPI/gui/components/ChildLayoutInstructionBase.h"

namespace VYKAPI {

// Centres a group of components as a whole (keeping their relative positions) in the
// container or in a reference component. The components are not held: they must outlive the
// installed layout.
class CenterLayout : public ChildLayoutInstructionBase {
public:
    CenterLayout(bool horizontal, bool vertical, Component* reference = nullptr)
        : mHorizontal(horizontal), mVertical(vertical), mReference(reference) {}

    CenterLayout* Add(Component* component) {
        if (component) {
            mComponents.push_back(component);
        }
        return this;
    }
    void Execute(Container* container) override;

private:
    bool mHorizontal;
    bool mVertical;
    Component* mReference;
    std::vector<Component*> mComponents;
};

} // namespace VYKAPI
