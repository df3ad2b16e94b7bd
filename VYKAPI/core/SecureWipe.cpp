#include "VYKAPI/core/SecureWipe.h"

#include <cstring>

namespace VYKAPI {

void SecureWipe(void* bytes, size_t count) {
    if (bytes == nullptr || count == 0) {
        return;
    }
#if defined(__GNUC__)
    // The empty statement claims to read the memory, so the stores before it stay.
    std::memset(bytes, 0, count);
    __asm__ __volatile__("" : : "r"(bytes) : "memory");
#else
    volatile unsigned char* p = static_cast<unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        p[i] = 0;
    }
#endif
}

// The whole block, not only the current text: units past the end may be left over from a
// longer text (or from a text moved out of the string's inline buffer).
void SecureWipe(std::string& secret) {
    secret.resize(secret.capacity());
    SecureWipe(secret.data(), secret.size());
    secret.clear();
}

void SecureWipe(std::u16string& secret) {
    secret.resize(secret.capacity());
    SecureWipe(secret.data(), secret.size() * sizeof(char16_t));
    secret.clear();
}

} // namespace VYKAPI
