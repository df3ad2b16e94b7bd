#include "VYKAPI/requests/GetMultiDirOp.h"

#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/protocol/MsgHeader.h"

namespace VYKAPI {

GetMultiDirOp::GetMultiDirOp(ServerContext* serverContext) : ServerRequestOp(serverContext) {
    // TryNextServer passes this size to each new socket and GetNextRequest builds the message with
    // it, so both must use the same value.
    SetLengthFieldSize(4);
}

GetMultiDirOp::~GetMultiDirOp() = default;

bool GetMultiDirOp::AddDataType(const std::string& type) {
    if (type.size() > GetEntityRequest::kMaxDataTypeLength) {
        return false;
    }
    mDataTypes.insert(type);
    return true;
}

bool GetMultiDirOp::SetDataTypes(const std::set<std::string>& types) {
    // Every type is checked before the assignment, so a refused set leaves the earlier one
    // untouched.
    for (const std::string& type : types) {
        if (type.size() > GetEntityRequest::kMaxDataTypeLength) {
            return false;
        }
    }
    mDataTypes = types;
    return true;
}

bool GetMultiDirOp::AddPath(const std::u16string& path) {
    return AddRequest(MakeRef<GetEntityRequest>(mGetFlags, path, mDataTypes));
}

bool GetMultiDirOp::AddRequest(GetEntityRequest* request) {
    GetEntityRequestPtr held = request;
    if (!request || mRequests.size() >= kMaxRequests || !request->FitsOnWire()) {
        return false;
    }
    mRequests.push_back(held);
    return true;
}

StatusCode GetMultiDirOp::GetNextRequest() {
    WriteBuffer message(mLengthFieldSize, true);
    MsgHeader::AppendSmall(message, MsgHeader::kDirectoryService,
                           GetEntityRequest::kMultiGetRequestType);
    message.AppendShort(0); // reserved
    // The cast cannot wrap because AddRequest stops at 255 requests.
    message.AppendByte(static_cast<uint8_t>(mRequests.size()));
    for (const GetEntityRequestPtr& request : mRequests) {
        // A request changed after it was added may no longer fit: never send it with
        // a wrapped count.
        if (!request->WriteRequest(message)) {
            // This is neither Send nor Recv, so SendRequests sends nothing and the operation ends
            // with this status instead of trying another server.
            return WS_DirServ_InvalidPath;
        }
    }
    mRequest = message.ToByteBuffer(true);
    mCurrentRequest = 0;
    mFailedRequests = 0;
    return WS_ServerReq_Recv;
}

StatusCode GetMultiDirOp::CheckResponse() {
    const uint8_t* data = mReply ? mReply->GetData() : nullptr;
    const uint32_t size = mReply ? mReply->GetSize() : 0;
    // With nothing asked, a message with count 0 is still sent, and the status of its reply
    // becomes the result.
    if (mRequests.empty()) {
        GetEntityRequest throwAway;
        return throwAway.ParseReply(data, size);
    }
    if (mCurrentRequest < mRequests.size()) {
        GetEntityRequest& request = *mRequests[mCurrentRequest];
        StatusCode result = request.ParseReply(data, size);
        request.status = result;
        // Recv keeps the cursor on the same request; any other result moves it on. With three
        // requests and the results Recv, success, error, success, the cursor goes 0, 1, 2, 3 and
        // one failure is counted, which ends in a partial failure.
        if (result != WS_ServerReq_Recv) {
            if (result != WS_Success) {
                ++mFailedRequests;
            }
            ++mCurrentRequest;
        }
    }
    if (mCurrentRequest < mRequests.size()) {
        return WS_ServerReq_Recv;
    }
    if (mFailedRequests == 0) {
        return WS_Success;
    }
    return mFailedRequests == mRequests.size() ? WS_DirServ_MultiGetFailedAllRequests
                                               : WS_DirServ_MultiGetPartialFailure;
}

// Without this, entities from an abandoned server would stay and the next server's answer would be
// appended to them. The requests themselves remain, so the same list is sent again.
void GetMultiDirOp::ResetForServer() {
    for (const GetEntityRequestPtr& request : mRequests) {
        request->ClearEntities();
        request->status = WS_None;
    }
    mCurrentRequest = 0;
    mFailedRequests = 0;
}

} // namespace VYKAPI
