#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "VYKAPI/protocol/GetEntityRequest.h"
#include "VYKAPI/requests/ServerRequestOp.h"

namespace VYKAPI {

// A directory lookup of several paths in one multi-get request. Each path's answer
// (one or more replies, in request order) lands in its GetEntityRequest; the
// operation ends with 0 when every path was answered, WS_DirServ_MultiGetPartialFailure
// when some failed and WS_DirServ_MultiGetFailedAllRequests when all did.
class GetMultiDirOp : public ServerRequestOp {
public:
    // The request count travels in one byte.
    static constexpr size_t kMaxRequests = 255;

    explicit GetMultiDirOp(ServerContext* serverContext = nullptr);
    ~GetMultiDirOp() override;
    StatusCode GetNextRequest() override;
    StatusCode CheckResponse() override;
    void ResetForServer() override;

    // Flags and data types copied into each request that AddPath makes; set them first.
    void SetGetFlags(uint32_t flags) { mGetFlags = flags; }
    uint32_t GetGetFlags() const { return mGetFlags; }
    // A data type travels with a 1-byte prefix: false (nothing added) beyond
    // GetEntityRequest::kMaxDataTypeLength bytes.
    bool AddDataType(const std::string& type);
    // False (nothing set) when a type is too long.
    bool SetDataTypes(const std::set<std::string>& types);

    // False (nothing added) once kMaxRequests requests are held, or when the path
    // (or a data type) is longer than its length prefix carries.
    bool AddPath(const std::u16string& path);
    bool AddRequest(GetEntityRequest* request);

    const std::vector<GetEntityRequestPtr>& GetRequests() const { return mRequests; }
    uint32_t GetRequestCount() const { return static_cast<uint32_t>(mRequests.size()); }
    uint32_t GetFailedRequests() const { return mFailedRequests; }

private:
    std::vector<GetEntityRequestPtr> mRequests;
    size_t mCurrentRequest = 0;
    uint32_t mGetFlags = 0;
    std::set<std::string> mDataTypes;
    uint32_t mFailedRequests = 0;
};

} // namespace VYKAPI
