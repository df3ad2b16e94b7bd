/*
 * Hands plain input to its window; without one, delivery does nothing.
 */
#include "VYKAPI/gui/windows/InputEvent.h"

#include "VYKAPI/gui/windows/Window.h"

namespace VYKAPI {

void InputEvent::Deliver() {
    if (mWindow) {
        mWindow->HandleInputEvent(this);
    }
}

} // namespace VYKAPI
