// DER key loading: public and private forms, and what a loaded key then does.
#include <cstddef>
#include <cstdint>

#include "VYKAPI/crypto/ElGamal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VYKAPI::ElGamal publicKey;
    if (publicKey.setPublicKey(data, size)) {
        // A loaded key must stand a signature check over its own bytes. Long moduli
        // and subgroups are left out: their exponentiations only cost time here.
        const size_t half = static_cast<size_t>(publicKey.getQ().byteLength());
        if (publicKey.getP().bitLength() <= 1024 && publicKey.getQ().bitLength() <= 256 &&
            2 * half <= size) {
            publicKey.verify(data, size - 2 * half, data + size - 2 * half, 2 * half);
        }
    }
    VYKAPI::ElGamal privateKey;
    privateKey.setPrivateKey(data, size);
    return 0;
}
