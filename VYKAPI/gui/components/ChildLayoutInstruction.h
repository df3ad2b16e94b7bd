#pragma once

#include <cstdint>

#include "VYKAPI/gui/components/ChildLayoutInstructionBase.h"

namespace VYKAPI {

// Moves or resizes a target relative to a reference (a sibling, or the container itself, whose
// own space then has its origin at 0, 0). The rule bits run from 0x1 upwards, each seeing the
// values the earlier ones left: sizes first, positions next, stretches last.
class ChildLayoutInstruction : public ChildLayoutInstructionBase {
public:
    enum Rule : uint32_t {
        SameWidth = 0x1,
        SameHeight = 0x2,
        Above = 0x100,
        Below = 0x200,
        RightOf = 0x400,
        LeftOf = 0x800,
        AlignLeft = 0x1000,
        AlignRight = 0x2000,
        AlignTop = 0x4000,
        AlignBottom = 0x8000,
        StretchToRight = 0x10000,
        StretchToLeft = 0x20000,
        StretchToTop = 0x40000,
        StretchToBottom = 0x80000
    };

    ChildLayoutInstruction(uint32_t flags, Component* target, Component* reference, int32_t dx,
                           int32_t dy, int32_t dw, int32_t dh)
        : mFlags(flags), mTarget(target), mReference(reference), mDx(dx), mDy(dy), mDw(dw),
          mDh(dh) {}

    void Execute(Container* container) override;
    bool RefersTo(Component* component) override {
        return component && (component == mTarget || component == mReference);
    }

    uint32_t GetFlags() const { return mFlags; }
    Component* GetTarget() const { return mTarget; }
    Component* GetReference() const { return mReference; }

private:
    uint32_t mFlags;
    Component* mTarget;
    Component* mReference;
    int32_t mDx;
    int32_t mDy;
    int32_t mDw;
    int32_t mDh;
};

} // namespace VYKAPI
