#pragma once

#include <cstddef>
#include <cstdint>

// Reads fuzz bytes as values; past the end everything reads as 0.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    bool Done() const { return mPos >= mSize; }
    uint8_t Byte() { return mPos < mSize ? mData[mPos++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
    // Mostly small coordinates around a canvas, sometimes anything at all.
    int32_t Coordinate() {
        uint8_t kind = Byte();
        if (kind < 200) {
            return static_cast<int32_t>(kind % 64) - 16;
        }
        return static_cast<int32_t>(U32());
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
};
