/*
 * Runs poll passes until a stop is requested, and settles what the status of a served op means for
 * its registration.
 */
#include "VYKAPI/VYKSocket/SocketThread.h"

namespace VYKAPI {

void SocketThread::ThreadProc() {
    while (!IsStopRequested()) {
        Pump(kPumpTimeoutMs);
    }
}

SocketThread::~SocketThread() = default;

bool SocketThread::PollOp(SocketOp* op) {
    // Finished by its timer or killed meanwhile: dropped without being served.
    if (!op->IsPending()) {
        op->SetRegistered(false);
        return true;
    }
    StatusCode status = op->Continue();
    if (status != WS_TimedOut) {
        // Cleared before Finish so that CleanupHook, if it runs in there, does not ask for a
        // removal.
        op->SetRegistered(false);
        op->Finish(status);
    }
    // An op killed during Continue leaves too, even if its status was WS_TimedOut.
    if (op->IsPending()) {
        return false;
    }
    op->SetRegistered(false);
    return true;
}

SocketOp* SocketThread::AsSocketOp(AsyncOp* op) {
    auto* socketOp = dynamic_cast<SocketOp*>(op);
    if (socketOp == nullptr && op != nullptr) {
        op->Kill(true);
    }
    return socketOp;
}

} // namespace VYKAPI
