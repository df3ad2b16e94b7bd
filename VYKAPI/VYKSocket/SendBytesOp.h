#pragma once

#include <cstdint>

#include "VYKAPI/VYKSocket/SocketOp.h"
#include "VYKAPI/buffers/ByteBuffer.h"

namespace VYKAPI {

// Sends every byte of a buffer.
class SendBytesOp : public SocketOp {
public:
    explicit SendBytesOp(AsyncSocket* socket = nullptr, ByteBuffer* data = nullptr);

    StatusCode Start() override;
    StatusCode Continue() override;

    void SetData(ByteBuffer* data);
    SmartPtr<ByteBuffer> GetData() const { return mData; }
    uint32_t GetPosition() const { return mPosition; }

protected:
    // The window covers the whole of the data.
    void SetWindowToData();

    SmartPtr<ByteBuffer> mData;

private:
    uint32_t mPosition = 0;
    const uint8_t* mWindowData = nullptr;
    uint32_t mWindowLength = 0;
};

} // namespace VYKAPI
