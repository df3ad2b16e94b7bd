/*
 * Builds one fixed table of framed byte sequences, each with the result a receiver must report,
 * and hands the same table to every caller. Le32 writes a length, Body fills a payload and Concat
 * joins the pieces into wire bytes. A length counts its own field, so a 4-byte length of 9
 * announces 5 body bytes. A length that leaves no body, or that reaches 256000, is out of bounds.
 */
#include "tests/support/FrameCases.h"

namespace VYKAPI::test {

namespace {

using Bytes = std::vector<uint8_t>;
using Outcome = FrameCase::Outcome;

// Written by hand rather than with the library's helpers: the cases are the oracle.
Bytes Le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

Bytes Concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

Bytes Body(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // The i >> 8 term moves the pattern on by one in each 256-byte block: byte 256 is 2, where
        // it would otherwise be 1 like byte 0, so a body shifted by a whole block does not compare
        // equal.
        bytes[i] = static_cast<uint8_t>(1 + i * 31 + (i >> 8));
    }
    return bytes;
}

} // namespace

const std::vector<FrameCase>& FrameCases() {
    // In the 2-byte cases FF FF is a marker before a 4-byte length that counts itself but not the
    // marker: 65537 gives 65533 body bytes. With a 1-byte field FF is a plain 255, hence 254.
    static const std::vector<FrameCase> cases = {
        {"f4_five_bytes", 4, Concat(Le32(9), Body(5)), Outcome::Body, 5},
        {"f4_empty_body", 4, Le32(4), Outcome::InvalidLength, 0},
        {"f4_zero", 4, Le32(0), Outcome::InvalidLength, 0},
        {"f4_three", 4, Le32(3), Outcome::InvalidLength, 0},
        {"f4_256000", 4, Le32(256000), Outcome::InvalidLength, 0},
        {"f4_huge", 4, Le32(0xFFFFFFFFu), Outcome::InvalidLength, 0},
        {"f4_255999", 4, Concat(Le32(255999), Body(255995)), Outcome::Body, 255995},
        {"f4_255999_without_its_body", 4, Le32(255999), Outcome::Truncated, 0},
        {"f2_plain_largest", 2, Concat({0xFE, 0xFF}, Body(65532)), Outcome::Body, 65532},
        {"f2_escape", 2, Concat(Concat({0xFF, 0xFF}, Le32(65537)), Body(65533)), Outcome::Body,
         65533},
        {"f2_escape_of_a_small_body", 2, Concat(Concat({0xFF, 0xFF}, Le32(7)), Body(3)),
         Outcome::Body, 3},
        {"f2_escape_empty", 2, Concat({0xFF, 0xFF}, Le32(4)), Outcome::InvalidLength, 0},
        {"f2_escape_256000", 2, Concat({0xFF, 0xFF}, Le32(256000)), Outcome::InvalidLength, 0},
        {"f2_escape_largest", 2, Concat(Concat({0xFF, 0xFF}, Le32(255999)), Body(255995)),
         Outcome::Body, 255995},
        {"f2_two", 2, {0x02, 0x00}, Outcome::InvalidLength, 0},
        {"f2_three", 2, {0x03, 0x00, 0x41}, Outcome::Body, 1},
        {"f1_one", 1, {0x01}, Outcome::InvalidLength, 0},
        {"f1_two", 1, {0x02, 0x41}, Outcome::Body, 1},
        {"f1_largest", 1, Concat({0xFF}, Body(254)), Outcome::Body, 254},
        {"f3_refused", 3, Concat({0x09, 0, 0}, Body(5)), Outcome::InvalidFieldSize, 0},
        {"f0_refused", 0, Body(5), Outcome::InvalidFieldSize, 0},
        {"close_in_length", 4, {0x09, 0x00}, Outcome::Truncated, 0},
        {"close_in_body", 4, Concat(Le32(9), {1, 2}), Outcome::Truncated, 0},
        {"close_in_escape", 2, {0xFF, 0xFF, 0x10}, Outcome::Truncated, 0},
        {"close_after_the_escape_marker", 2, {0xFF, 0xFF}, Outcome::Truncated, 0},
    };
    return cases;
}

} // namespace VYKAPI::test
