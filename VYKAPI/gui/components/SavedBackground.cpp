#include "VYKAPI/gui/components/SavedBackground.h"

#include "VYKAPI/gui/windows/Window.h"

namespace VYKAPI {

uint64_t SavedBackground::NextSequence() {
    // GUI thread only, like every capture.
    static uint64_t counter = 0;
    return ++counter;
}

} // namespace VYKAPI
