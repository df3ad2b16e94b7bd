#include "VYKAPI/VYKSocket/SocketOp.h"

#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/core/VYKAPICore.h"

namespace VYKAPI {

namespace {

// Every asynchronous socket op passes through this file, so a program that uses one
// links it and with it this registration: a core then makes its socket thread without
// being handed a factory.
[[maybe_unused]] const bool kSocketThreadFactoryRegistered = [] {
    RegisterSocketThreadFactory(&CreateSocketThread);
    return true;
}();

} // namespace

SocketOp::SocketOp(AsyncSocket* socket) : mSocket(socket) {}

SocketOp::~SocketOp() = default;

void SocketOp::RunHook() {
    if (mSocket.IsNull()) {
        Finish(WS_SocketOp_InvalidSocket);
        return;
    }
    StatusCode status = Start();
    if (status == WS_TimedOut) {
        if (IsAsync()) {
            // Registered here too, in case this op runs before the static registration
            // above (from another static object's constructor).
            if (!GetRegisteredSocketThreadFactory()) {
                RegisterSocketThreadFactory(&CreateSocketThread);
            }
            // The socket thread finishes it; without a running core it is killed.
            CoreAddSocketOp(this);
            return;
        }
        status = Continue();
    }
    Finish(status);
}

void SocketOp::CleanupHook() {
    if (IsRegistered()) {
        CoreRemoveSocketOp(this);
    }
}

StatusCode SocketOp::Start() {
    return Continue();
}

SocketOp* SocketOp::Duplicate() {
    return nullptr;
}

} // namespace VYKAPI
