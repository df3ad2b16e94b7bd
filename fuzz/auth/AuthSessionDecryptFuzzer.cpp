// Arbitrary incoming bodies through AuthSession::Decrypt, in mode 1 and mode 2 with a
// fixed key. The first input byte picks the mode and session id; the rest is cut into
// bodies (2-byte little-endian length, then the bytes) fed to one session in order,
// so that the sequence numbers carry from body to body. A refused body must be left
// exactly as it came.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "VYKAPI/auth/AuthSession.h"
#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/crypto/Blowfish.h"

namespace {

const uint8_t kKey[] = {0x3A, 0x91, 0x0C, 0x57, 0xE2, 0x48, 0xB6, 0x1F};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    static const VYKAPI::Blowfish cipher = [] {
        VYKAPI::Blowfish keyed;
        keyed.setKey(kKey, sizeof kKey);
        return keyed;
    }();
    const int mode = (data[0] & 1) ? 1 : 2;
    const uint16_t sessionId = static_cast<uint16_t>((data[0] >> 1) * 0x0101);
    VYKAPI::SmartPtr<VYKAPI::AuthSession> session =
        VYKAPI::MakeRef<VYKAPI::AuthSession>(mode, sessionId, cipher, 4);
    size_t pos = 1;
    while (pos + 2 <= size) {
        size_t length = data[pos] | static_cast<size_t>(data[pos + 1]) << 8;
        pos += 2;
        if (length > size - pos) {
            length = size - pos;
        }
        VYKAPI::SmartPtr<VYKAPI::ByteBuffer> original =
            VYKAPI::MakeRef<VYKAPI::ByteBuffer>(data + pos, static_cast<uint32_t>(length));
        pos += length;
        VYKAPI::SmartPtr<VYKAPI::ByteBuffer> body = original;
        const uint16_t sequenceBefore = session->GetReceiveSequence();
        VYKAPI::StatusCode status = session->Decrypt(body);
        if (status != VYKAPI::WS_Success && body.get() != original.get()) {
            std::abort();
        }
        if (status == VYKAPI::WS_Success && body.get() != original.get() &&
            body->GetSize() + 4 > original->GetSize()) {
            std::abort(); // an opened frame is always shorter than the sealed one
        }
        // Only a frame whose sequence number was read moves the count, by one.
        const uint16_t advanced =
            static_cast<uint16_t>(session->GetReceiveSequence() - sequenceBefore);
        if (advanced > 1 || (mode == 2 && advanced != 0)) {
            std::abort();
        }
    }
    return 0;
}
