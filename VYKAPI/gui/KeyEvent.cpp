/*
 * Passes the event to its window's HandleKeyEvent, or does nothing without a window.
 */
#include "VYKAPI/gui/KeyEvent.h"

#include "VYKAPI/gui/Window.h"

namespace VYKAPI {

void KeyEvent::Deliver() {
    if (mWindow) {
        mWindow->HandleKeyEvent(this);
    }
}

} // namespace VYKAPI
