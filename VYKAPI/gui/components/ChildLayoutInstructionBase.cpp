#include "VYKAPI/gui/components/ChildLayoutInstructionBase.h"

namespace VYKAPI {

void ChildLayoutInstructionBase::Execute(Container*) {}

bool ChildLayoutInstructionBase::RefersTo(Component*) {
    return false;
}

} // namespace VYKAPI
