/*
 * Holds one process-wide ElGamal public key and a flag beside it, both guarded by one lock. The
 * holder starts from the built-in bytes, and the first LoadFileOnce may overwrite the key with a
 * file's content. Each public method locks for its whole body, so a reader sees the key from
 * before or after a load, not during one.
 */
#include "VYKAPI/auth/VerifierKey.h"

#include <cstdio>
#include <vector>

#include "VYKAPI/platform/CriticalSection.h"

namespace VYKAPI {

// Generated at configure time from the DER file that VYKAPI_VERIFIER_KEY_FILE names.
extern const uint8_t kBuiltInVerifierKey[];
extern const size_t kBuiltInVerifierKeyLength;

namespace {

struct ProcessVerifier {
    ProcessVerifier() { Reset(); }
    void Reset() {
        key = ElGamal(kBuiltInVerifierKey, kBuiltInVerifierKeyLength, false);
        fileRead = false;
    }
    CriticalSection lock;
    ElGamal key;
    bool fileRead = false;
};

// Built on the first call; the language guarantees a single construction even when threads race
// here.
ProcessVerifier& Verifier() {
    static ProcessVerifier verifier;
    return verifier;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    uint8_t chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        out.insert(out.end(), chunk, chunk + got);
    }
    std::fclose(file);
    return true;
}

} // namespace

ElGamal VerifierKey::Get() {
    ProcessVerifier& verifier = Verifier();
    AutoCrit lock(verifier.lock);
    return verifier.key;
}

bool VerifierKey::IsValid() {
    ProcessVerifier& verifier = Verifier();
    AutoCrit lock(verifier.lock);
    return verifier.key.isValid();
}

void VerifierKey::LoadFileOnce(const std::string& path) {
    ProcessVerifier& verifier = Verifier();
    AutoCrit lock(verifier.lock);
    if (verifier.fileRead) {
        return;
    }
    // Set before the file is tried, so a failed open also uses up the single attempt and a later
    // call with another path does nothing.
    verifier.fileRead = true;
    std::vector<uint8_t> content;
    if (!ReadWholeFile(path, content)) {
        return; // no replacement: the built-in key stays in force
    }
    verifier.key.setPublicKey(content.data(), content.size());
}

void VerifierKey::ResetForTesting() {
    ProcessVerifier& verifier = Verifier();
    AutoCrit lock(verifier.lock);
    verifier.Reset();
}

} // namespace VYKAPI
