#pragma once

#include <cstddef>
#include <string>

namespace VYKAPI {

// Overwrites memory that held a secret (a password, a key) with zeros before it goes back
// to the allocator or is reused. The compiler keeps the stores even when the memory is
// freed right after.
void SecureWipe(void* bytes, size_t count);
// Zeroes the string's whole block and empties it (the block stays with the string).
void SecureWipe(std::string& secret);
void SecureWipe(std::u16string& secret);

} // namespace VYKAPI
