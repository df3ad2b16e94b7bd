#pragma once

#include <vector>

#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/components/ChildLayoutInstructionBase.h"

namespace VYKAPI {

// The layout instructions of one container, in insertion order.
class ChildLayoutManager : public RefCount {
public:
    void Add(ChildLayoutInstructionBase* instruction);
    void ExecuteAll(Container* container);
    // Drops every instruction that refers to the component.
    void RemoveReferencesTo(Component* component);
    void Clear() { mInstructions.clear(); }
    size_t GetCount() const { return mInstructions.size(); }

private:
    std::vector<SmartPtr<ChildLayoutInstructionBase>> mInstructions;
};

} // namespace VYKAPI
