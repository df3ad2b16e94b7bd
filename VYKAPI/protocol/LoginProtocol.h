#pragma once

#include <cstddef>
#include <cstdint>

namespace VYKAPI {

// The login of the authentication service (service type 12), as both ends see it. Per
// server: [key block request -> key block reply] -> login request -> (login challenge ->
// challenge answer)* -> login reply.
namespace LoginProtocol {

enum MessageType : uint16_t {
    kKeyBlockRequest = 1,
    kKeyBlockReply = 2,
    kLoginRequest = 3,
    kLoginChallenge = 4,
    kChallengeAnswer = 5,
    kLoginReply = 6,
};

// Record kinds of the login reply, in plain and in its encrypted part.
enum RecordKind : uint8_t {
    kCertificateRecord = 1,
    kPrivateKeyRecord = 2,
    kKeyBlockRecord = 3,
    kSecretConfirmRecord = 4,
    kCertificate2Record = 6,
};

// The kind of login the request announces.
constexpr uint32_t kLoginKind = 14;
// The Blowfish session key the client makes and sends encrypted to the key block.
constexpr size_t kSessionKeyBytes = 8;
constexpr size_t kChallengeBytes = 16;
// The server's verdict that asks for another server.
constexpr int16_t kTryAnotherServer = -1;

} // namespace LoginProtocol

} // namespace VYKAPI
