/*
 * Collects bytes from a socket in one buffer until the wanted count is in or, without one, the
 * peer has shut down. Start clears the state and Continue keeps it, and both enter the same loop,
 * so a receive that ended with WS_TimedOut picks up where it stopped. Progress reports go out from
 * inside that loop.
 */
#include "VYKAPI/VYKSocket/RecvBytesOp.h"

#include "VYKAPI/VYKSocket/RecvChunkOp.h"

namespace VYKAPI {

RecvBytesOp::RecvBytesOp(AsyncSocket* socket, uint32_t wantedLength)
    : SocketOp(socket), mWantedLength(wantedLength) {
    SetWants(true, false, false);
}

void RecvBytesOp::BeginReceive() {
    mReceivedCount = 0;
    mBytesSinceProgress = 0;
    mResult = nullptr;
    mBuffer.Reset();
    if (mWantedLength != 0) {
        mBuffer.Reserve(mWantedLength);
    }
}

StatusCode RecvBytesOp::Start() {
    BeginReceive();
    return Continue();
}

StatusCode RecvBytesOp::Continue() {
    return ReceiveLoop();
}

StatusCode RecvBytesOp::ReceiveLoop() {
    SmartPtr<AsyncSocket> socket = GetSocket();
    for (;;) {
        socket->WaitForReadable(TimeLeft());
        uint32_t count = 0;
        StatusCode status;
        if (mWantedLength == 0) {
            uint8_t chunk[kUnboundedChunkSize];
            status = socket->Recv(chunk, sizeof chunk, count);
            mBuffer.AppendBytes(chunk, count);
        } else {
            // Straight into place: the whole length was reserved when the receive began.
            uint32_t missing = mWantedLength - mReceivedCount;
            mBuffer.Reserve(missing);
            status = socket->Recv(mBuffer.GetWritePointer(), missing, count);
            mBuffer.CommitBytes(count);
        }
        mReceivedCount += count;
        ReportProgress(count);

        // Tested before the status, so bytes that complete the length count even if the same call
        // also reports an error.
        bool done = mWantedLength != 0 ? mReceivedCount == mWantedLength
                                       : status == WS_AsyncSocket_Shutdown;
        if (done) {
            mResult = mBuffer.ToByteBuffer(true);
            return WS_Success;
        }
        if (status == WS_Success) {
            continue;
        }
        // A shutdown before the wanted length is reached ends here as a failure, with mResult
        // still null.
        if (status != WS_TimedOut) {
            return status;
        }
        if (TimeLeft() == 0) {
            return WS_TimedOut;
        }
    }
}

void RecvBytesOp::ReportProgress(uint32_t count) {
    if (mProgressCompletion.IsNull() || count == 0) {
        return;
    }
    mBytesSinceProgress += count;
    if (mBytesSinceProgress <= mProgressInterval) {
        return;
    }
    SmartPtr<RecvChunkOp> chunk = MakeRef<RecvChunkOp>(this);
    chunk->SetCompletion(mProgressCompletion);
    if (IsAsync()) {
        chunk->RunAsync(0);
    } else {
        chunk->RunBlock(0);
    }
    // Only the remainder carries over: with an interval of 1000, 2500 bytes at once give one
    // report and leave 500, while exactly 1000 give none yet. An interval of 0 reports each
    // non-empty receive and must not reach the modulo.
    mBytesSinceProgress = mProgressInterval == 0 ? 0 : mBytesSinceProgress % mProgressInterval;
}

SocketOp* RecvBytesOp::Duplicate() {
    return new RecvBytesOp(GetSocket(), mWantedLength);
}

} // namespace VYKAPI
