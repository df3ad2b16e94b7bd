/*
 * Passes the event to its window's HandleInputEvent, or does nothing without a window.
 */
#include "VYKAPI/gui/InputEvent.h"

#include "VYKAPI/gui/Window.h"

namespace VYKAPI {

void InputEvent::Deliver() {
    if (mWindow) {
        mWindow->HandleInputEvent(this);
    }
}

} // namespace VYKAPI
