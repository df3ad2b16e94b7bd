// Unpack of the public-key block of the authentication servers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "VYKAPI/auth/AuthPubKeyBlock.h"

// Holds each accepted block to its promises: at least one key, every key valid and without a
// private part, and a signed length short of the input size. A refused block is not examined.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VYKAPI::SmartPtr<VYKAPI::AuthPubKeyBlock> block =
        VYKAPI::MakeRef<VYKAPI::AuthPubKeyBlock>(data, static_cast<uint32_t>(size));
    if (block->Unpack()) {
        if (block->GetKeys().empty() || block->GetSignedLength() >= size) {
            abort();
        }
        for (const VYKAPI::ElGamal& key : block->GetKeys()) {
            if (!key.isValid() || key.isPrivate()) {
                abort();
            }
        }
    }
    return 0;
}
