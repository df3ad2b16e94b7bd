#pragma once

#include <cstdint>
#include <string>

namespace vykd {

// argon2id through libsodium. The cost applies when a hash is made; a check reads
// the cost from the hash itself, so hashes made with other settings keep working.
class PasswordHasher {
public:
    struct Cost {
        uint64_t operations;
        uint64_t memoryBytes;
    };
    // libsodium's interactive limits: the default.
    static Cost Interactive();
    // The least libsodium allows: for tests and benchmarks only.
    static Cost Minimum();
    // False with a message when libsodium refuses the values.
    static bool CheckCost(const Cost& cost, std::string& error);

    explicit PasswordHasher(Cost cost) : mCost(cost) {}
    // libsodium's "$argon2id$..." string; false when hashing failed (out of memory).
    bool Hash(const std::string& password, std::string& hash) const;
    static bool Verify(const std::string& hash, const std::string& password);
    // True when the hash was made with another cost than this one (or is not readable
    // as an argon2id hash), so that a login should store a new one.
    static bool NeedsRehash(const std::string& hash, const Cost& cost);

private:
    Cost mCost;
};

} // namespace vykd
