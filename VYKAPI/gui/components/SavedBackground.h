#pragma once

#include <cstdint>

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/images/NativeImage.h"

namespace VYKAPI {

class Window;

// What lay under a component that saves its background, captured from the window's back
// buffer before the component painted, so that it can be drawn back when the component moves,
// hides or goes away.
struct SavedBackground {
    SmartPtr<NativeImage> image;
    // Root coordinates of the capture.
    int32_t x = 0;
    int32_t y = 0;
    bool captured = false;
    bool needsRestore = false;
    // A borderless window showing the image at the same screen position (flag 0x20000).
    SmartPtr<Window> window;
    uint64_t sequence = 0;

    // The toolkit-wide capture counter: restores run in capture order.
    static uint64_t NextSequence();
};

// One background waiting to be drawn back by the root.
struct RestoreEntry {
    SmartPtr<NativeImage> image;
    int32_t x = 0;
    int32_t y = 0;
    uint64_t sequence = 0;
};

} // namespace VYKAPI
