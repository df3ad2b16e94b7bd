#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "servers/keys/ServerKey.h"

namespace vykd {

// The login request (message 3 of the authentication service) as the server reads
// it: the outer part in plain, the inner part once decrypted with the session key.
// Parsing never throws; a refusal status says what is wrong.
struct LoginRequest {
    // The only login kind this service serves.
    static constexpr uint32_t kLoginKind = 14;
    // Context record with the client's login keys.
    static constexpr uint8_t kLoginKeysRecord = 6;
    using LoginKey = std::array<uint8_t, 8>;

    LoginRequest() = default;
    LoginRequest(const LoginRequest&) = default;
    LoginRequest(LoginRequest&&) = default;
    LoginRequest& operator=(const LoginRequest&) = default;
    LoginRequest& operator=(LoginRequest&&) = default;
    // The passwords and the encrypted parts are zeroed before their memory is freed.
    ~LoginRequest();

    // Outer part (after the message header).
    uint16_t blockId = 0;
    Bytes encryptedSessionKey; // ElGamal ciphertext for the block's first key
    Bytes encryptedInner;      // Blowfish ciphertext under the session key

    // Inner part.
    uint8_t keyPrefix[2] = {0, 0}; // the session key's first two bytes
    uint16_t innerBlockId = 0;
    uint32_t loginKind = 0;
    std::u16string userName;
    std::u16string password;
    std::u16string newPassword;
    std::vector<std::u16string> communities;
    std::vector<LoginKey> loginKeys;

    // 0, or the refusal status (WS_CommServ_InvalidMessage for a malformed body).
    int16_t ParseOuter(const uint8_t* body, size_t size);
    int16_t ParseInner(const uint8_t* plain, size_t size);
};

} // namespace vykd
