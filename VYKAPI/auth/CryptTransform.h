#pragma once

#include "VYKAPI/VYKSocket/MsgTransform.h"
#include "VYKAPI/auth/AuthSession.h"

namespace VYKAPI {

// Passes every frame of a socket through an encrypted session: outgoing frames are
// encrypted, incoming bodies decrypted. The socket owns the transform; the session is
// shared with whoever keeps it for a later connection.
class CryptTransform : public MsgTransform {
public:
    explicit CryptTransform(AuthSession* session) : mSession(session) {}
    ~CryptTransform() override;
    StatusCode TransformSend(SmartPtr<ByteBuffer>& frame) override;
    StatusCode TransformRecv(SmartPtr<ByteBuffer>& body) override;

    const AuthSessionPtr& GetSession() const { return mSession; }

private:
    AuthSessionPtr mSession;
};

} // namespace VYKAPI
