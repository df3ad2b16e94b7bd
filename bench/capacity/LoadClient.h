#pragma once

// One player of the load generator: the directory lookup, the login, and the two
// database-proxy calls of a transfer, each on blocking sockets of its own, with the
// public-key work done in GMP (GmpElGamal). Messages are built and read with the
// library's buffers and Blowfish, as the library builds them.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VYKAPI/crypto/Randomizer.h"
#include "bench/capacity/GmpElGamal.h"

namespace capacity {

// What the service's key block gives every client: its id, the key the session key
// is encrypted to, and the keys that sign certificates.
struct KeyBlock {
    uint16_t id = 0;
    std::vector<GmpElGamal> keys;
    bool VerifySigned(const Bytes& raw) const; // [signed data][r || s]
};

// The key block, fetched and checked once with the library (its signature with the
// process's verifier key); false with a reason.
bool FetchKeyBlock(const std::string& authAddress, KeyBlock& block, std::string& error);

// Certificates of the proxies, read once each with the library and kept: the library's
// client reads each again, but it is the same few bytes every time.
class ProxyCertificates {
public:
    // The certificate's public key, or null when it does not unpack.
    const GmpElGamal* KeyOf(const Bytes& raw);

private:
    std::mutex mLock;
    std::map<Bytes, std::unique_ptr<GmpElGamal>> mKeys;
};

struct Login {
    Bytes certificate2;
    GmpElGamal privateKey;
};

class LoadClient {
public:
    // source: the loopback address its connections come from ("127.0.0.x"), so that
    // the per-address login bounds count a few clients each.
    LoadClient(const KeyBlock& block, ProxyCertificates& certificates, std::string source);

    // The utility's lookup of "/QT7700" and "/HelixServers/Auth": true when every
    // request was answered without a negative status.
    bool Lookup(const std::string& directory, std::string& error);
    // A whole login with a challenge (this client keeps no login keys).
    bool LogIn(const std::string& auth, const std::string& user, const std::u16string& password,
               Login& login, std::string& error);
    // Peer authentication with a new session, then one procedure call. status is the
    // server's; reply holds its data.
    bool Call(const std::string& proxy, const Login& login, uint16_t subType, const Bytes& data,
              int16_t& status, Bytes& reply, std::string& error);

private:
    int Connect(const std::string& address);

    const KeyBlock& mBlock;
    ProxyCertificates& mCertificates;
    std::string mSource;
    VYKAPI::Randomizer mRandom;
};

} // namespace capacity
