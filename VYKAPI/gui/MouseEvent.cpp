/*
 * Passes the event to its window's HandleMouseEvent, or does nothing without a window.
 */
#include "VYKAPI/gui/MouseEvent.h"

#include "VYKAPI/gui/Window.h"

namespace VYKAPI {

void MouseEvent::Deliver() {
    if (mWindow) {
        mWindow->HandleMouseEvent(this);
    }
}

} // namespace VYKAPI
