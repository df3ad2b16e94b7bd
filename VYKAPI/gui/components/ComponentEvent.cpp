/*
 * Carries a component's event through the window event queue: Deliver hands the event to the
 * component it came from, or does nothing when that is null.
 */
#include "VYKAPI/gui/components/ComponentEvent.h"

#include "VYKAPI/gui/components/Component.h"

namespace VYKAPI {

ComponentEvent::ComponentEvent(Component* component, int32_t code)
    : WindowEventBase(ComponentType), mComponent(component), mCode(code) {}

ComponentEvent::~ComponentEvent() = default;

void ComponentEvent::Deliver() {
    if (mComponent) {
        mComponent->DispatchEvent(this);
    }
}

Component* ComponentEvent::GetComponent() const {
    return mComponent;
}

} // namespace VYKAPI
