#include <cstdio>
#include <string>

#include "VYKAPI/VYKSocket/HostPort.h"
#include "VYKAPI/buffers/Utf8Text.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/protocol/DirGetFlags.h"
#include "VYKAPI/requests/GetMultiDirOp.h"
#include "VYKAPI/requests/ServerContext.h"

// A program of another project: looks up one directory path at the server given as
// "host:port" and prints the names of its entries, then the status.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lookup HOST:PORT PATH\n");
        return 2;
    }
    VYKAPI::VYKAPICore core(true, true, false);
    core.Startup();
    VYKAPI::NetAddress address;
    std::string error;
    if (!VYKAPI::HostPort::Resolve(argv[1], address, error)) {
        std::fprintf(stderr, "lookup: %s\n", error.c_str());
        return 2;
    }
    auto context = VYKAPI::MakeRef<VYKAPI::ServerContext>(false);
    context->AddAddress(address);
    auto op = VYKAPI::MakeRef<VYKAPI::GetMultiDirOp>(context);
    op->SetGetFlags(VYKAPI::DirGetFlags::kUtilityLookup);
    std::u16string path;
    VYKAPI::Utf8ToUtf16(argv[2], path);
    op->AddPath(path);
    op->RunBlock(10000);
    for (const auto& request : op->GetRequests()) {
        for (const auto& entity : request->entities) {
            std::printf("%s\n", VYKAPI::Utf16ToUtf8(entity->name).c_str());
        }
    }
    std::printf("%s\n", VYKAPI::StatusToString(op->GetStatus()));
    int result = op->GetStatus() == VYKAPI::WS_Success ? 0 : 1;
    core.Shutdown();
    return result;
}
