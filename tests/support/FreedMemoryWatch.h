#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace VYKAPI::test {

// While one lives, every block given back through operator delete (of any size or form) is
// searched for the needles before it is freed: a block still holding one is a secret left
// behind. A program that uses it links FreedMemoryWatch.cpp, which replaces the global
// operators new and delete (they pass straight to malloc and free while no watch lives).
// One watch at a time. The needles are copied; pass a vector that outlives the watch (a
// temporary one would be freed, and found, as soon as the watch starts).
class FreedMemoryWatch {
public:
    static constexpr size_t kMaxNeedles = 4;
    static constexpr size_t kMaxNeedleBytes = 64;

    explicit FreedMemoryWatch(const std::vector<std::string>& needles);
    ~FreedMemoryWatch();
    FreedMemoryWatch(const FreedMemoryWatch&) = delete;
    FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

    // Freed blocks that held a needle, and which needle and block size the first was.
    int Hits() const;
    std::string FirstHit() const;
};

// The bytes of a text as the wire and the toolkit hold it: 16-bit units, low byte first.
inline std::string Utf16Bytes(const std::u16string& text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

} // namespace VYKAPI::test
