#pragma once

#include <string>

#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"

namespace VYKAPI {

// SDL's video and font libraries, started once and shut down when the last object that needs
// them (window manager, window, font, cursor) has gone, so that no SDL object outlives them
// whatever order the toolkit's objects are released in. GUI thread only.
class SdlRuntime : public RefCount {
public:
    // The running runtime, started on first use; null when no display can be opened (the
    // reason is then in GetStartError()).
    static SmartPtr<SdlRuntime> Acquire();
    static const std::string& GetStartError();
    ~SdlRuntime() override;

private:
    SdlRuntime() = default;
};

} // namespace VYKAPI
