#pragma once

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/windows/WindowEventBase.h"

namespace VYKAPI {

class Component;

// An event fired by a component, identified by its code (15 button activated, 20 Return in an
// input box, 21 text changed, 30 pop-up closed). Keeps the component alive while queued.
class ComponentEvent : public WindowEventBase {
public:
    enum Code : int32_t {
        ButtonActivated = 15,
        InputReturn = 20,
        InputChanged = 21,
        PopupClosed = 30
    };

    ComponentEvent(Component* component, int32_t code);
    ~ComponentEvent() override;
    // Dispatches through the component (its listener, or its parents').
    void Deliver() override;

    Component* GetComponent() const;
    int32_t GetCode() const { return mCode; }

private:
    SmartPtr<Component> mComponent;
    int32_t mCode;
};

} // namespace VYKAPI
