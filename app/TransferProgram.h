#pragma once

#include <cstdint>

#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/gui/windows/WindowManager.h"
#include "app/TransferController.h"
#include "app/TransferSettings.h"

namespace vyktransfer {

// The program's objects, built in this order and destroyed in the reverse one: the
// controller (its object slots and its lock), then the core, whose pump, timer and socket
// threads run from here on. The core goes first: it stops its threads and kills and
// delivers every op still queued, whose completions find the controller still there.
class TransferProgram {
public:
    explicit TransferProgram(TransferSettings settings);
    TransferProgram(const TransferProgram&) = delete;
    TransferProgram& operator=(const TransferProgram&) = delete;

    TransferController& Controller() { return mController; }

    // The whole program on a window manager: builds the window, runs the message loop and
    // returns its result, after which completions no longer reach the window.
    int32_t Run(VYKAPI::WindowManager* manager);

private:
    TransferController mController;
    VYKAPI::VYKAPICore mCore;
};

} // namespace vyktransfer
