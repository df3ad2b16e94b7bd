#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "VYKAPI/crypto/ElGamal.h"

namespace VYKAPI {

// The process-wide public key of the authentication service that signs the server key
// blocks. It starts as the key built into the library (a build setting, see
// VYKAPI_VERIFIER_KEY_FILE) and is replaced, once per process, by the content of the
// file "_vykkver.pub" when that file can be opened. Content that does not parse leaves
// the verifier key invalid, and every login then refuses to start.
class VerifierKey {
public:
    // Resolved against the current directory (the library's file directory is empty).
    static constexpr const char* kFileName = "_vykkver.pub";

    // The key in force; a copy, so that callers never share the process-wide object.
    static ElGamal Get();
    static bool IsValid();
    // Reads the file the first time it is called in the process; later calls do
    // nothing. Called by every new AuthContext.
    static void LoadFileOnce(const std::string& path = kFileName);

    // Tests: back to the built-in key, with the file not yet read.
    static void ResetForTesting();
};

} // namespace VYKAPI
