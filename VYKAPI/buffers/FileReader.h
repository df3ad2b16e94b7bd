#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/buffers/FileReaderException.h"
#include "VYKAPI/core/SmartPtr.h"

namespace VYKAPI {

// A sequential little-endian reader over a file opened as raw bytes, or over a block
// of memory. Failed reads, skips and seeks throw FileReaderException.
class FileReader {
public:
    FileReader() = default;
    explicit FileReader(const std::string& path) { Open(path); }
    // Memory mode over bytes the caller keeps alive, or, with takeOwnership, over a
    // block from ByteBuffer::AllocateBlock that the reader frees.
    FileReader(const uint8_t* memory, uint32_t size, bool takeOwnership = false) {
        OpenMemory(memory, size, takeOwnership);
    }
    // Memory mode over a shared buffer, kept alive by the reader.
    explicit FileReader(const SmartPtr<ByteBuffer>& buffer) { OpenMemory(buffer); }
    ~FileReader() { Close(); }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Closes what was open; returns whether the file opened (never for an empty path).
    bool Open(const std::string& path);
    void OpenMemory(const uint8_t* memory, uint32_t size, bool takeOwnership = false);
    void OpenMemory(const SmartPtr<ByteBuffer>& buffer);
    void Close();

    bool IsOpen() const { return mFile != nullptr || mMemory != nullptr; }
    uint32_t GetPos();
    uint32_t GetSize();
    void SetPos(uint32_t position);
    void Read(void* destination, uint32_t count);
    void Skip(uint32_t count);
    uint8_t ReadByte();
    uint16_t ReadShort();
    uint32_t ReadLong();

private:
    std::FILE* mFile = nullptr;
    const uint8_t* mMemory = nullptr;
    uint32_t mMemorySize = 0;
    uint32_t mPosition = 0;
    bool mOwnsMemory = false;
    bool mSizeKnown = false;
    SmartPtr<ByteBuffer> mHeldBuffer;
};

} // namespace VYKAPI
