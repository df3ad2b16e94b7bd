/*
 * Overrides the inherited delivery so keys reach HandleKeyEvent, not HandleInputEvent.
 */
#include "VYKAPI/gui/windows/KeyEvent.h"

#include "VYKAPI/gui/windows/Window.h"

namespace VYKAPI {

void KeyEvent::Deliver() {
    if (mWindow) {
        mWindow->HandleKeyEvent(this);
    }
}

} // namespace VYKAPI
