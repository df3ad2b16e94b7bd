#pragma once

#include <string>

namespace capacity {

// Checks the load generator's GMP operations against the library's ElGamal on a
// fresh server key: block values for the same exponents byte for byte, ciphertexts
// each side decrypts from the other, the same plaintext from the same ciphertext, the
// same verdict on good and damaged signatures, and the same key read from DER. Empty
// when all agree, else what differed.
std::string CheckAgainstLibrary();

} // namespace capacity
