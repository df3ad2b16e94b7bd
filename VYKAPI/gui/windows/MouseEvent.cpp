/*
 * Sends mouse events to HandleMouseEvent instead; a null window drops them.
 */
#include "VYKAPI/gui/windows/MouseEvent.h"

#include "VYKAPI/gui/windows/Window.h"

namespace VYKAPI {

void MouseEvent::Deliver() {
    if (mWindow) {
        mWindow->HandleMouseEvent(this);
    }
}

} // namespace VYKAPI
