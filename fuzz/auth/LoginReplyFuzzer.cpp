// The login's reply parser (GetCertOp::CheckResponse) over arbitrary replies, in both
// modes. Input: [flags u8][key block length u16][key block][reply body]. Flags bit 0
// selects the mode after the login request (challenge or login reply expected), bit 1
// a challenge already held. The key block stands for the one the context already has,
// so certificates signed by its keys verify; the session key is fixed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VYKAPI/auth/GetCertOp.h"
#include "VYKAPI/buffers/ReadBufferException.h"

using namespace VYKAPI;

namespace {

const uint8_t kSessionKey[8] = {0x4B, 0x65, 0x79, 0x21, 0x10, 0x20, 0x30, 0x40};

class FuzzedLogin : public GetCertOp {
public:
    using GetCertOp::GetCertOp;
    void Prepare(int mode, AuthPubKeyBlock* block, bool challenge, const uint8_t* body,
                 size_t size) {
        mMode = mode;
        mKeyBlock = block;
        mSessionKey.setKey(kSessionKey, sizeof kSessionKey);
        if (challenge) {
            mChallenge.assign(kChallengeBytes, 0x11);
        }
        mReply = new ByteBuffer(body, static_cast<uint32_t>(size));
    }
};

std::string& KeyStorePath() {
    static std::string path = "/tmp/fuzz_login_reply." + std::to_string(getpid()) + ".ks";
    return path;
}

void RemoveKeyStore() {
    std::remove(KeyStorePath().c_str());
}

AuthContext* Context() {
    static AuthContextPtr context = [] {
        AuthContextPtr made = MakeRef<AuthContext>();
        // Challenges write the store: a file of this run's own, gone when it ends.
        made->SetKeyStorePath(KeyStorePath());
        std::atexit(RemoveKeyStore);
        return made;
    }();
    return context;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const uint8_t flags = data[0];
    const size_t blockLength = data[1] | static_cast<size_t>(data[2]) << 8;
    if (size - 3 < blockLength) {
        return 0;
    }
    SmartPtr<AuthPubKeyBlock> block =
        MakeRef<AuthPubKeyBlock>(data + 3, static_cast<uint32_t>(blockLength));
    block->Unpack();
    const uint8_t* body = data + 3 + blockLength;
    const size_t bodySize = size - 3 - blockLength;

    AuthContext* context = Context();
    context->SetPeerData(nullptr);
    SmartPtr<FuzzedLogin> login = MakeRef<FuzzedLogin>(context);
    login->Prepare((flags & 1) ? GetCertOp::kModeLoginSent : GetCertOp::kModeNoLoginSent, block,
                   (flags & 2) != 0, body, bodySize);
    StatusCode result = WS_None;
    try {
        result = login->CheckResponse();
    } catch (const ReadBufferException&) {
        return 0;
    }
    if (result == WS_Success) {
        // Success is only ever a complete login.
        AuthPeerDataPtr peer = login->GetResult();
        if (!peer || !peer->IsValid() || !peer->GetCertificate2() ||
            context->GetPeerData().get() != peer.get()) {
            abort();
        }
    } else if (login->GetResult()) {
        abort();
    }
    return 0;
}
