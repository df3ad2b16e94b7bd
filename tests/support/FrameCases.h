#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VYKAPI::test {

// The framing rule's cases, shared by every receiver of frames (the pure decoder, the
// library's receive op over a real socket, the daemon's stream reader), so that they
// cannot drift apart. Each case is what a peer sends before it closes the connection.
struct FrameCase {
    enum class Outcome {
        Body,             // one frame whose body is the last bodySize bytes of the wire
        InvalidLength,    // the length is out of bounds
        InvalidFieldSize, // the receiver's length-field size is not 1, 2 or 4
        Truncated,        // the connection ends before the frame is whole
    };
    std::string name;
    uint8_t fieldSize;
    std::vector<uint8_t> wire;
    Outcome outcome;
    size_t bodySize;
};

const std::vector<FrameCase>& FrameCases();

} // namespace VYKAPI::test
