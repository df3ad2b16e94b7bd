#include "VYKAPI/gui/components/ChildLayoutInstruction.h"

#include "VYKAPI/gui/components/Container.h"

namespace VYKAPI {

void ChildLayoutInstruction::Execute(Container*) {
    if (!mTarget || !mReference) {
        return;
    }
    const bool referenceIsParent = mReference == mTarget->GetParent();
    const int32_t rx = referenceIsParent ? 0 : mReference->GetX();
    const int32_t ry = referenceIsParent ? 0 : mReference->GetY();
    const int32_t rw = mReference->GetWidth();
    const int32_t rh = mReference->GetHeight();
    const int32_t right = rx + rw;
    const int32_t bottom = ry + rh;
    int32_t x = mTarget->GetX();
    int32_t y = mTarget->GetY();
    int32_t w = mTarget->GetWidth();
    int32_t h = mTarget->GetHeight();
    for (uint32_t bit = 0x1; bit <= 0x80000; bit <<= 1) {
        if (!(mFlags & bit)) {
            continue;
        }
        switch (bit) {
        case SameWidth:
            w = rw + mDw;
            break;
        case SameHeight:
            h = rh + mDh;
            break;
        case Above:
            y = ry + mDy - h;
            break;
        case Below:
            y = bottom + mDy;
            break;
        case RightOf:
            x = right + mDx;
            break;
        case LeftOf:
            x = rx + mDx - w;
            break;
        case AlignLeft:
            x = rx + mDx;
            break;
        case AlignRight:
            x = right + mDx - w;
            break;
        case AlignTop:
            y = ry + mDy;
            break;
        case AlignBottom:
            y = bottom + mDy - h;
            break;
        case StretchToRight:
            w = right + mDw - x;
            break;
        case StretchToLeft:
            w = rx + mDw - x;
            break;
        case StretchToTop:
            h = ry + mDh - y;
            break;
        case StretchToBottom:
            h = bottom + mDh - y;
            break;
        default:
            break;
        }
    }
    mTarget->SetPosSize(x, y, w, h, false);
}

} // namespace VYKAPI
