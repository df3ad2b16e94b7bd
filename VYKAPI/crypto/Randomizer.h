#pragma once

#include <cstdint>

#include "VYKAPI/crypto/ByteString.h"
#include "VYKAPI/crypto/MD5.h"

namespace VYKAPI {

// Counter-mode generator on MD5: output blocks are MD5(pool || counter) for
// counter = 0, 1, 2, ...; seeding replaces the pool by MD5(pool || seed material).
// Copies continue the same stream.
class Randomizer {
public:
    // Bytes of operating-system entropy fed to every new generator, on top of the
    // clock, drive and counter seed (which alone would be guessable).
    static constexpr size_t kOSEntropyBytes = 32;

    // Seeds from the clock, the drive's figures, the process-wide seed counter and
    // the operating system's random source.
    Randomizer();

    void seed(const ByteString& material);
    // Overwrites every byte of out with generator output.
    void getBytes(ByteString& out);
    void getBytes(uint8_t* out, size_t length);

    // The current seed state, for checking the construction against an independent
    // digest.
    const ByteString& getPool() const { return mPool; }
    uint64_t getCounter() const { return mCounter; }

private:
    ByteString mPool;
    MD5 mDigest;
    ByteString mBlock;
    size_t mPosition = 0;
    uint64_t mCounter = 0;
};

} // namespace VYKAPI
