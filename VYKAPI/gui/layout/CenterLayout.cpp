/*
 * Shifts all components by one common offset, taken from the union of their rectangles, so that
 * the group's middle meets that of the container or reference on the chosen axes.
 */
#include "VYKAPI/gui/layout/CenterLayout.h"

#include "VYKAPI/gui/components/Container.h"

namespace VYKAPI {

void CenterLayout::Execute(Container* container) {
    if (mComponents.empty()) {
        return;
    }
    Rect bounds;
    for (Component* component : mComponents) {
        bounds = bounds.Union(component->GetRect());
    }
    Component* space = container;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    // A separate reference has its own position, which the offset must include; the container's
    // space starts at 0.
    if (mReference && mReference != container) {
        space = mReference;
        if (mHorizontal) {
            offsetX += mReference->GetX();
        }
        if (mVertical) {
            offsetY += mReference->GetY();
        }
    }
    if (!space) {
        return;
    }
    if (mHorizontal) {
        // A group at x 10 and 40 wide in a space 100 wide moves by 30 - 10 = 20.
        offsetX += (space->GetWidth() - bounds.width) / 2 - bounds.x;
    }
    if (mVertical) {
        offsetY += (space->GetHeight() - bounds.height) / 2 - bounds.y;
    }
    if (offsetX == 0 && offsetY == 0) {
        return;
    }
    for (Component* component : mComponents) {
        component->SetPos(component->GetX() + offsetX, component->GetY() + offsetY, true);
    }
}

} // namespace VYKAPI
