/*
 * Builds the two kinds of cursor; only the component constructor clears mNative.
 */
#include "VYKAPI/gui/windows/Cursor.h"

#include "VYKAPI/gui/components/Component.h"

namespace VYKAPI {

Cursor::Cursor(int32_t hotSpotX, int32_t hotSpotY) : mHotSpotX(hotSpotX), mHotSpotY(hotSpotY) {}

Cursor::Cursor(Component* component, int32_t hotSpotX, int32_t hotSpotY)
    : mNative(false), mComponent(component), mHotSpotX(hotSpotX), mHotSpotY(hotSpotY) {}

// Defaulted here, where Component is complete; the header only forward-declares it.
Cursor::~Cursor() = default;

Component* Cursor::GetComponent() const {
    return mComponent;
}

} // namespace VYKAPI
