#include "app/AppIcon.h"

namespace vyktransfer {

// Defined in the generated AppIconPixels.cpp.
extern const IconResource kIconResources[];
extern const int32_t kIconResourceCount;

// A linear scan, so of two entries with the same number the first wins.
const IconResource* FindIconResource(int32_t number) {
    for (int32_t i = 0; i < kIconResourceCount; ++i) {
        if (kIconResources[i].number == number) {
            return &kIconResources[i];
        }
    }
    return nullptr;
}

} // namespace vyktransfer
