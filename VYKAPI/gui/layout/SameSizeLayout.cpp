/*
 * Measures every component before resizing the first, so the result does not depend on their
 * order.
 */
#include "VYKAPI/gui/layout/SameSizeLayout.h"

#include <algorithm>

#include "VYKAPI/gui/components/Component.h"

namespace VYKAPI {

void SameSizeLayout::Execute(Container*) {
    int32_t widest = 0;
    int32_t tallest = 0;
    for (Component* component : mComponents) {
        if (mSameWidth) {
            widest = std::max(widest, component->GetWidth());
        }
        if (mSameHeight) {
            tallest = std::max(tallest, component->GetHeight());
        }
    }
    for (Component* component : mComponents) {
        // A dimension that is not shared is passed back as it was, leaving it unchanged.
        component->SetSize(mSameWidth ? widest : component->GetWidth(),
                           mSameHeight ? tallest : component->GetHeight(), true);
    }
}

} // namespace VYKAPI
