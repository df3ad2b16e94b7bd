#pragma once

#include <cstddef>
#include <cstdint>

namespace VYKAPI {

// Peer authentication (service type 203, wide headers), as both ends see it:
//   50 authentication request (the client's certificate)
//   51 challenge 1 (the server secret encrypted to the client, the server's certificate)
//   52 challenge 2 (both secrets, encrypted to the server)
//   53 completion (the client secret echoed, or a refusal)
namespace PeerAuthProtocol {

constexpr uint32_t kServiceType = 203;

enum MessageType : uint32_t {
    kAuthRequest = 50,
    kChallenge1 = 51,
    kChallenge2 = 52,
    kComplete = 53,
};

// The client secret is 8 random bytes, made when challenge 1 arrives.
constexpr size_t kClientSecretBytes = 8;

} // namespace PeerAuthProtocol

} // namespace VYKAPI
