// Frame decryption: the first byte picks the key length, the key follows, then the
// ciphertext. Whatever decrypts must survive a round trip. (A frame without padding,
// length N - 4, is accepted although encryption always pads, so the round trip may
// be one block longer.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "VYKAPI/crypto/Blowfish.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const size_t keyLength = VYKAPI::Blowfish::kMinKeyBytes + data[0] % 52;
    if (size < 1 + keyLength) {
        return 0;
    }
    VYKAPI::Blowfish cipher;
    if (!cipher.setKey(data + 1, keyLength)) {
        abort();
    }
    const uint8_t* cipherText = data + 1 + keyLength;
    const size_t cipherLength = size - 1 - keyLength;
    VYKAPI::SmartPtr<VYKAPI::ByteBuffer> plain = cipher.decrypt(cipherText, cipherLength);
    if (!plain.IsNull()) {
        const uint8_t* bytes = plain->GetData();
        const uint32_t length = plain->GetSize();
        VYKAPI::SmartPtr<VYKAPI::ByteBuffer> again = cipher.encrypt(bytes, length);
        const bool unpadded = length + 4 == cipherLength;
        if (again.IsNull() || again->GetSize() != cipherLength + (unpadded ? 8 : 0)) {
            abort();
        }
        VYKAPI::SmartPtr<VYKAPI::ByteBuffer> back =
            cipher.decrypt(again->GetData(), again->GetSize());
        if (back.IsNull() || back->GetSize() != length ||
            (length != 0 && std::memcmp(back->GetData(), bytes, length) != 0)) {
            abort();
        }
    }
    return 0;
}
