#include "VYKAPI/gui/components/ChildLayoutManager.h"

#include <algorithm>

namespace VYKAPI {

void ChildLayoutManager::Add(ChildLayoutInstructionBase* instruction) {
    if (instruction) {
        mInstructions.emplace_back(instruction);
    }
}

void ChildLayoutManager::ExecuteAll(Container* container) {
    // An instruction may resize a container whose own layout changes this list: run a copy.
    std::vector<SmartPtr<ChildLayoutInstructionBase>> snapshot = mInstructions;
    for (SmartPtr<ChildLayoutInstructionBase>& instruction : snapshot) {
        instruction->Execute(container);
    }
}

void ChildLayoutManager::RemoveReferencesTo(Component* component) {
    std::erase_if(mInstructions, [component](const SmartPtr<ChildLayoutInstructionBase>& i) {
        return i->RefersTo(component);
    });
}

} // namespace VYKAPI
