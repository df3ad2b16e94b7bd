#pragma once

#include "VYKAPI/core/RefCount.h"

namespace VYKAPI {

class Component;
class Container;

// A layout step installed in a container: run once when installed and again, in installation
// order, every time the container is resized.
class ChildLayoutInstructionBase : public RefCount {
public:
    virtual void Execute(Container* container);
    // True when the instruction names the component (it is dropped when that child leaves).
    virtual bool RefersTo(Component* component);
};

} // namespace VYKAPI
