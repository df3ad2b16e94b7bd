/*
 * Hands each frame to the session; without one both directions return a failure, so no frame
 * passes through in plain.
 */
#include "VYKAPI/auth/CryptTransform.h"

namespace VYKAPI {

CryptTransform::~CryptTransform() = default;

StatusCode CryptTransform::TransformSend(SmartPtr<ByteBuffer>& frame) {
    return mSession ? mSession->Encrypt(frame) : WS_AuthSession_EncryptFailure;
}

StatusCode CryptTransform::TransformRecv(SmartPtr<ByteBuffer>& body) {
    return mSession ? mSession->Decrypt(body) : WS_AuthSession_DecryptFailure;
}

} // namespace VYKAPI
