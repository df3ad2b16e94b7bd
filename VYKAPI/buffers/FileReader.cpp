/*
 * Reads bytes and little-endian integers from either a file or a block of memory through one
 * interface. Each open call closes the previous source first, so at most one is active, and a
 * non-null mMemory selects the memory path. Failed reads and moves are reported by throwing
 * FileReaderException.
 */
#include "VYKAPI/buffers/FileReader.h"

#include <cstring>

#include "VYKAPI/buffers/LittleEndian.h"

namespace VYKAPI {

bool FileReader::Open(const std::string& path) {
    Close();
    if (path.empty()) {
        return false;
    }
    mFile = std::fopen(path.c_str(), "rb");
    return mFile != nullptr;
}

void FileReader::OpenMemory(const uint8_t* memory, uint32_t size, bool takeOwnership) {
    Close();
    mMemory = memory;
    mMemorySize = size;
    mOwnsMemory = takeOwnership;
}

void FileReader::OpenMemory(const SmartPtr<ByteBuffer>& buffer) {
    Close();
    // A null buffer leaves the reader closed, and a later read throws kNullFile.
    if (buffer.IsNull()) {
        return;
    }
    // The reference keeps the bytes alive while mMemory points into them; Close lets it go.
    mHeldBuffer = buffer;
    mMemory = buffer->GetData();
    mMemorySize = buffer->GetSize();
}

void FileReader::Close() {
    // The block is freed only if ownership was taken in OpenMemory. This has to come before the
    // fields are reset, since they hold the sole record of the pointer and its owner.
    if (mOwnsMemory) {
        ByteBuffer::FreeBlock(const_cast<uint8_t*>(mMemory));
    }
    if (mFile != nullptr) {
        std::fclose(mFile);
    }
    mFile = nullptr;
    mMemory = nullptr;
    mMemorySize = 0;
    mPosition = 0;
    mOwnsMemory = false;
    mSizeKnown = false;
    mHeldBuffer = nullptr;
}

uint32_t FileReader::GetPos() {
    if (mMemory != nullptr) {
        return mPosition;
    }
    if (mFile != nullptr) {
        long position = std::ftell(mFile);
        return position < 0 ? 0 : static_cast<uint32_t>(position);
    }
    return 0;
}

uint32_t FileReader::GetSize() {
    // The size of a file is found by seeking to its end and back, so the read position is kept.
    // The result is cached in mMemorySize; if the position cannot be read, nothing is cached and
    // the next call tries again.
    if (mFile != nullptr && !mSizeKnown) {
        long position = std::ftell(mFile);
        if (position >= 0 && std::fseek(mFile, 0, SEEK_END) == 0) {
            long end = std::ftell(mFile);
            mMemorySize = end < 0 ? 0 : static_cast<uint32_t>(end);
            mSizeKnown = true;
            std::fseek(mFile, position, SEEK_SET);
        }
    }
    return mMemorySize;
}

void FileReader::SetPos(uint32_t position) {
    if (mMemory != nullptr) {
        // The position must name an existing byte: in a block of 10 bytes, 9 is accepted and 10
        // throws, although reading the last byte does leave mPosition at 10.
        if (position >= mMemorySize) {
            throw FileReaderException(FileReaderException::kSetPosPastEndOfMemory);
        }
        mPosition = position;
        return;
    }
    if (mFile == nullptr) {
        throw FileReaderException(FileReaderException::kNullFile);
    }
    if (std::fseek(mFile, static_cast<long>(position), SEEK_SET) != 0) {
        throw FileReaderException(FileReaderException::kSetPosPastEndOfFile);
    }
}

void FileReader::Read(void* destination, uint32_t count) {
    if (mMemory != nullptr) {
        // mPosition never exceeds mMemorySize, so the subtraction cannot wrap, whereas mPosition +
        // count could. With size 10 and position 8, a count of 2 passes and 3 throws, leaving the
        // position unchanged.
        if (count > mMemorySize - mPosition) {
            throw FileReaderException(FileReaderException::kPastEndOfMemory);
        }
        if (count != 0) {
            std::memcpy(destination, mMemory + mPosition, count);
        }
        mPosition += count;
        return;
    }
    if (mFile == nullptr) {
        throw FileReaderException(FileReaderException::kNullFile);
    }
    if (std::fread(destination, 1, count, mFile) != count) {
        throw FileReaderException(FileReaderException::kPastEndOfFile);
    }
}

void FileReader::Skip(uint32_t count) {
    if (mMemory != nullptr) {
        if (count > mMemorySize - mPosition) {
            throw FileReaderException(FileReaderException::kPastEndOfMemory);
        }
        mPosition += count;
        return;
    }
    if (mFile == nullptr) {
        throw FileReaderException(FileReaderException::kNullFile);
    }
    if (std::fseek(mFile, static_cast<long>(count), SEEK_CUR) != 0) {
        throw FileReaderException(FileReaderException::kPastEndOfFile);
    }
}

uint8_t FileReader::ReadByte() {
    uint8_t byte;
    Read(&byte, 1);
    return byte;
}

// The value is assembled from single bytes, so the byte order of the host does not matter: 0x34
// followed by 0x12 gives 0x1234.
uint16_t FileReader::ReadShort() {
    uint8_t bytes[2];
    Read(bytes, 2);
    return LoadLE16(bytes);
}

uint32_t FileReader::ReadLong() {
    uint8_t bytes[4];
    Read(bytes, 4);
    return LoadLE32(bytes);
}

} // namespace VYKAPI
