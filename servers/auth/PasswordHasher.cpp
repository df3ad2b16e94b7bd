/*
 * Hashes and checks passwords with libsodium's string format, which carries the salt and the cost
 * inside the hash. Verify therefore needs no cost setting, and NeedsRehash can compare a stored
 * hash with the cost now wanted. Hash, Verify and NeedsRehash call Ready first and return false if
 * the library could not start.
 */
#include "servers/auth/PasswordHasher.h"

#include <sodium.h>

namespace vykd {

namespace {

bool Ready() {
    // sodium_init returns 0 on success, 1 if already initialised and -1 on failure. The static
    // runs it once, even with several threads, and keeps the outcome.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

PasswordHasher::Cost PasswordHasher::Interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordHasher::Cost PasswordHasher::Minimum() {
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

bool PasswordHasher::CheckCost(const Cost& cost, std::string& error) {
    if (cost.operations < crypto_pwhash_OPSLIMIT_MIN ||
        cost.operations > crypto_pwhash_OPSLIMIT_MAX) {
        error = "password_operations must be from " + std::to_string(crypto_pwhash_OPSLIMIT_MIN) +
                " to " + std::to_string(crypto_pwhash_OPSLIMIT_MAX);
        return false;
    }
    if (cost.memoryBytes < crypto_pwhash_MEMLIMIT_MIN || cost.memoryBytes > (uint64_t{1} << 32)) {
        error = "password_memory_bytes must be from " + std::to_string(crypto_pwhash_MEMLIMIT_MIN) +
                " to 4294967296";
        return false;
    }
    return true;
}

bool PasswordHasher::Hash(const std::string& password, std::string& hash) const {
    char out[crypto_pwhash_STRBYTES];
    // Also fails when the memory this cost asks for cannot be had; hash then keeps its old value.
    if (!Ready() || crypto_pwhash_str(out, password.data(), password.size(), mCost.operations,
                                      static_cast<size_t>(mCost.memoryBytes)) != 0) {
        return false;
    }
    hash = out;
    return true;
}

bool PasswordHasher::Verify(const std::string& hash, const std::string& password) {
    // One byte must stay free for the NUL: copy writes none, so the zeroed buffer supplies it.
    if (!Ready() || hash.size() >= crypto_pwhash_STRBYTES) {
        return false;
    }
    // crypto_pwhash_str_verify wants the hash as a NUL-terminated string in a buffer
    // of crypto_pwhash_STRBYTES.
    char stored[crypto_pwhash_STRBYTES] = {};
    hash.copy(stored, hash.size());
    return crypto_pwhash_str_verify(stored, password.data(), password.size()) == 0;
}

// True whether the stored cost is lower or higher than the given one, so reducing the cost also
// replaces hashes.
bool PasswordHasher::NeedsRehash(const std::string& hash, const Cost& cost) {
    if (!Ready() || hash.size() >= crypto_pwhash_STRBYTES) {
        return false;
    }
    char stored[crypto_pwhash_STRBYTES] = {};
    hash.copy(stored, hash.size());
    // 1: other parameters; -1: not a hash of this algorithm, which Verify refused anyway.
    return crypto_pwhash_str_needs_rehash(stored, cost.operations,
                                          static_cast<size_t>(cost.memoryBytes)) == 1;
}

} // namespace vykd
