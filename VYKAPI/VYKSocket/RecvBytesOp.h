#pragma once

#include <cstdint>

#include "VYKAPI/VYKSocket/SocketOp.h"
#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/buffers/WriteBuffer.h"

namespace VYKAPI {

// Receives exactly the wanted number of bytes or, with a wanted length of 0,
// everything until the peer closes. Optionally reports progress every interval
// bytes through a RecvChunkOp delivered to the progress completion.
class RecvBytesOp : public SocketOp {
public:
    // A receive without a wanted length reads through a stack buffer of this size.
    static constexpr uint32_t kUnboundedChunkSize = 1024;

    explicit RecvBytesOp(AsyncSocket* socket = nullptr, uint32_t wantedLength = 0);

    StatusCode Start() override;
    StatusCode Continue() override;
    SocketOp* Duplicate() override;

    void SetWantedLength(uint32_t wantedLength) { mWantedLength = wantedLength; }
    uint32_t GetWantedLength() const { return mWantedLength; }
    uint32_t GetReceivedCount() const { return mReceivedCount; }
    // The bytes received, once the op has finished with WS_Success.
    SmartPtr<ByteBuffer> GetResult() const { return mResult; }

    void SetProgressCompletion(OpCompletion* completion) { mProgressCompletion = completion; }
    void SetProgressInterval(uint32_t bytes) { mProgressInterval = bytes; }

protected:
    // Clears what an earlier receive left and makes room for the wanted length.
    void BeginReceive();
    // The receive loop itself, without the virtual dispatch of Continue.
    StatusCode ReceiveLoop();

    SmartPtr<ByteBuffer> mResult;

private:
    void ReportProgress(uint32_t count);

    WriteBuffer mBuffer{0, false};
    uint32_t mWantedLength;
    uint32_t mReceivedCount = 0;
    SmartPtr<OpCompletion> mProgressCompletion;
    uint32_t mProgressInterval = 0;
    uint32_t mBytesSinceProgress = 0;
};

} // namespace VYKAPI
