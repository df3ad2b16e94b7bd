#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VYKAPI::test {

// A little-endian byte writer for tests, written separately from the library's
// WriteBuffer so that the expected wire layouts do not come from the code under test.
class WireBytes {
public:
    WireBytes& U8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    WireBytes& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    WireBytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    WireBytes& Wide(const std::u16string& s) {
        U16(static_cast<uint16_t>(s.size()));
        for (char16_t c : s) {
            U16(static_cast<uint16_t>(c));
        }
        return *this;
    }
    WireBytes& Raw(const std::vector<uint8_t>& raw) {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return *this;
    }
    WireBytes& Text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // A directory reply header: 5, service 2, message 3, status, sequence, flags, count.
    WireBytes& DirReply(int16_t status, uint8_t sequence, uint32_t flags, uint16_t count) {
        return U8(5)
            .U16(2)
            .U16(3)
            .U16(static_cast<uint16_t>(status))
            .U8(sequence)
            .U32(flags)
            .U16(count);
    }
    // The body prefixed with a 4-byte length that counts itself.
    std::vector<uint8_t> Framed() const {
        WireBytes frame;
        frame.U32(static_cast<uint32_t>(bytes.size() + 4)).Raw(bytes);
        return frame.bytes;
    }

    std::vector<uint8_t> bytes;
};

} // namespace VYKAPI::test
