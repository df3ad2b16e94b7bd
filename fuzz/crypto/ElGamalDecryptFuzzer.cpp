// Ciphertext decryption with a fixed private key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "VYKAPI/crypto/ElGamal.h"
#include "fuzz/crypto/FuzzKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so the key is loaded on the first input only and shared by all later ones.
    static VYKAPI::ElGamal key(kFuzzPrivateKey, sizeof(kFuzzPrivateKey), true);
    if (!key.isPrivate()) {
        abort();
    }
    VYKAPI::SmartPtr<VYKAPI::ByteBuffer> plain = key.decrypt(data, size);
    // The count is read only after a non-null result, so decrypt must refuse input shorter than
    // these four bytes.
    if (!plain.IsNull()) {
        // Each block yields at most n - 3 bytes.
        const uint32_t blocks =
            static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
            static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
        // The product is taken in 64 bits because a 32-bit one could wrap. A count of 2 with
        // 128-byte blocks allows 250 bytes.
        if (plain->GetSize() > uint64_t{blocks} * static_cast<uint64_t>(key.blockSize() - 3)) {
            abort();
        }
    }
    return 0;
}
