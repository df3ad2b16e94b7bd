#pragma once

#include <cstdint>

#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"

namespace VYKAPI {

class Component;

// A mouse cursor: either shown by the platform (native) or a component drawn at the mouse
// position (software cursor) with its hot spot at the mouse point.
class Cursor : public RefCount {
public:
    // A native cursor; platforms subclass it to hold their handle.
    Cursor(int32_t hotSpotX = 0, int32_t hotSpotY = 0);
    // A software cursor showing the component.
    Cursor(Component* component, int32_t hotSpotX, int32_t hotSpotY);
    ~Cursor() override;

    bool IsNative() const { return mNative; }
    Component* GetComponent() const;
    int32_t GetHotSpotX() const { return mHotSpotX; }
    int32_t GetHotSpotY() const { return mHotSpotY; }

private:
    bool mNative = true;
    SmartPtr<Component> mComponent;
    int32_t mHotSpotX = 0;
    int32_t mHotSpotY = 0;
};

} // namespace VYKAPI
