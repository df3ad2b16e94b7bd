// Runs a program of reads, chosen by the input, over the rest of the input: every
// reader of ReadBuffer (and of FileReader in memory mode) must either return data
// that lies inside the input or throw its exception, and never move past the end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VYKAPI/buffers/FileReader.h"
#include "VYKAPI/buffers/ReadBuffer.h"

using namespace VYKAPI;

namespace {

// Ends the process on a broken rule in every build, where an assert would vanish under NDEBUG.
void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Prefix widths in bytes, indexed by bits 4 and 5 of an op: 0x25 gives index 2, so it reads a
// string with a 4-byte prefix.
const uint8_t kWidths[4] = {1, 2, 4, 3};

// Each program byte is one read on the same reader, so the position carries over even after a
// failed read. The low nibble picks the read, the high nibble its width or count. An exception of
// another type is not caught and ends the run.
void RunReadBuffer(const uint8_t* program, size_t programSize, const uint8_t* data, uint32_t size) {
    ReadBuffer reader(data, size);
    for (size_t i = 0; i < programSize; ++i) {
        uint8_t op = program[i];
        uint8_t width = kWidths[(op >> 4) & 3];
        uint32_t before = reader.GetPos();
        try {
            switch (op & 0x0F) {
            case 0:
                reader.ReadByte();
                break;
            case 1:
                reader.ReadShort();
                break;
            case 2:
                reader.ReadLong();
                break;
            case 3:
                reader.ReadBool();
                break;
            case 4:
                reader.ReadLength(width);
                break;
            case 5: {
                std::string text;
                reader.ReadString(text, width);
                Check(text.size() <= size);
                break;
            }
            case 6: {
                std::u16string text;
                reader.ReadWString(text, width);
                // Each UTF-16 unit takes two bytes, so the text is measured in bytes against the
                // input.
                Check(text.size() * 2 <= size);
                break;
            }
            case 7: {
                SmartPtr<ByteBuffer> buffer = reader.ReadByteBuffer(width);
                Check(buffer->GetSize() <= size);
                break;
            }
            default: {
                // Low nibbles 8 to 15 all land here, with counts from 0 to 45 in steps of 3: 0xF8
                // asks for 15 * 3 = 45 bytes.
                uint32_t count = (op >> 4) * 3u;
                const uint8_t* bytes = reader.ReadBytes(count);
                // A count of 0 is held to this too: the pointer must lie within the input or at
                // its end.
                Check(bytes >= data && bytes + count <= data + size);
                break;
            }
            }
        } catch (const ReadBufferException& e) {
            Check(std::strcmp(e.what(), "Attempt to read past end of buffer.") == 0);
            // A plain read that fails leaves the position; prefixed reads may have
            // consumed their prefix.
            Check(reader.GetPos() >= before);
        }
        Check(reader.GetPos() <= reader.GetLength());
        Check(reader.BytesLeft() == size - reader.GetPos());
    }
}

// The low three bits pick the operation and the upper five give a count or position from 0 to 31.
// No operation here has a prefix, so a failed one must leave the position exactly where it was.
void RunFileReader(const uint8_t* program, size_t programSize, const uint8_t* data, uint32_t size) {
    FileReader reader(data, size);
    for (size_t i = 0; i < programSize; ++i) {
        uint8_t op = program[i];
        uint32_t before = reader.GetPos();
        try {
            switch (op & 7) {
            case 0:
                reader.ReadByte();
                break;
            case 1:
                reader.ReadShort();
                break;
            case 2:
                reader.ReadLong();
                break;
            case 3:
                reader.Skip(op >> 3);
                break;
            case 4:
                reader.SetPos(op >> 3);
                break;
            default: {
                // The largest read is 31 bytes, which fits.
                uint8_t buffer[32];
                reader.Read(buffer, op >> 3);
                break;
            }
            }
        } catch (const FileReaderException&) {
            Check(reader.GetPos() == before);
        }
        Check(reader.GetPos() <= size);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 2) {
        return 0;
    }
    // Byte 0: program length (low 7 bits) and which reader (high bit).
    size_t programSize = std::min<size_t>(input[0] & 0x7F, size - 1);
    const uint8_t* program = input + 1;
    const uint8_t* data = input + 1 + programSize;
    auto dataSize = static_cast<uint32_t>(size - 1 - programSize);
    if (input[0] & 0x80) {
        RunFileReader(program, programSize, data, dataSize);
    } else {
        RunReadBuffer(program, programSize, data, dataSize);
    }
    return 0;
}
