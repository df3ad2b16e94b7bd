// Frame decryption: the first byte picks the key length, the key follows, then the
// ciphertext. A frame that decrypts must encrypt back to the same length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
        VYKAPI::SmartPtr<VYKAPI::ByteBuffer> again =
            cipher.encrypt(plain->GetData(), plain->GetSize());
        if (again.IsNull() || again->GetSize() != cipherLength) {
            abort();
        }
    }
    return 0;
}
