#include "tools/DirCommand.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VYKAPI/VYKSocket/HostPort.h"
#include "VYKAPI/buffers/Utf8Text.h"
#include "VYKAPI/core/SignalCompletion.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/requests/DirGetFlags.h"
#include "VYKAPI/requests/GetMultiDirOp.h"
#include "VYKAPI/requests/ServerContext.h"

namespace vyk {

using namespace VYKAPI;

namespace {

constexpr uint32_t kDefaultFlags = DirGetFlags::kUtilityLookup;
// The utility's step timeout.
constexpr uint32_t kDefaultTimeoutMs = 60000;

const char* kDirUsage =
    "usage: vyk dir --server HOST:PORT [--server HOST:PORT]... [options] PATH...\n"
    "options:\n"
    "  --flags N      get flags (default 0x06000023)\n"
    "  --timeout MS   overall limit of the lookup (default 60000)\n"
    "  --blocking     run on this thread instead of through the library's threads\n"
    "  --select       asynchronous with the readiness-waiting socket thread\n"
    "                 (one poll over every socket; default: polls each socket every 20 ms)\n"
    "  --in-order     try the servers in the order given (default: shuffled)\n"
    "exit status: 0 when every path was answered, 1 when the lookup or any path\n"
    "failed, 2 for a usage error\n";

int Usage(const char* message) {
    if (message) {
        std::fprintf(stderr, "vyk dir: %s\n", message);
    }
    std::fputs(kDirUsage, stderr);
    return 2;
}

bool ParseNumber(const std::string& text, uint32_t& out) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || value > 0xFFFFFFFFull || text[0] == '-') {
        return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

std::string Printable(const std::u16string& text) {
    std::string utf8 = VYKAPI::Utf16ToUtf8(text);
    std::string out;
    for (char c : utf8) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

void PrintEntity(const DirEntity& entity, uint32_t flags) {
    char type = entity.type ? static_cast<char>(entity.type) : '-';
    std::string line = "  ";
    line += type;
    if (!entity.path.empty()) {
        line += "  path=\"" + Printable(entity.path) + "\"";
    }
    line += "  name=\"" + Printable(entity.name) + "\"";
    if (flags & DirGetFlags::kDisplayName) {
        line += "  display=\"" + Printable(entity.displayName) + "\"";
    }
    if (entity.netAddress) {
        NetAddress address = entity.GetNetAddress();
        line += "  address=" + (address.IsValid() ? address.ToString() : std::string("invalid"));
    }
    std::printf("%s\n", line.c_str());
}

} // namespace

int RunDirCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> servers;
    std::vector<std::string> paths;
    uint32_t flags = kDefaultFlags;
    uint32_t timeoutMs = kDefaultTimeoutMs;
    bool blocking = false;
    bool select = false;
    bool inOrder = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        bool hasValue = i + 1 < arguments.size();
        if (argument == "--server" && hasValue) {
            servers.push_back(arguments[++i]);
        } else if (argument == "--flags" && hasValue) {
            if (!ParseNumber(arguments[++i], flags)) {
                return Usage("--flags needs a number");
            }
        } else if (argument == "--timeout" && hasValue) {
            if (!ParseNumber(arguments[++i], timeoutMs)) {
                return Usage("--timeout needs a number of milliseconds");
            }
        } else if (argument == "--blocking") {
            blocking = true;
        } else if (argument == "--select") {
            select = true;
        } else if (argument == "--in-order") {
            inOrder = true;
        } else if (argument == "--help") {
            std::fputs(kDirUsage, stdout);
            return 0;
        } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
            return Usage(("unknown option " + argument).c_str());
        } else {
            paths.push_back(argument);
        }
    }
    if (servers.empty()) {
        return Usage("at least one --server is needed");
    }
    if (paths.empty()) {
        return Usage("at least one PATH is needed");
    }

    VYKAPICore core(true, true, select);
    core.Startup();

    ServerContextPtr context = MakeRef<ServerContext>(!inOrder);
    for (const std::string& server : servers) {
        NetAddress address;
        std::string error;
        if (!HostPort::Resolve(server, address, error)) {
            std::fprintf(stderr, "vyk dir: --server: %s\n", error.c_str());
            return 2;
        }
        if (!context->AddAddress(address)) {
            std::fprintf(stderr, "vyk dir: server '%s' given twice\n", server.c_str());
            return 2;
        }
    }
    SmartPtr<GetMultiDirOp> op = MakeRef<GetMultiDirOp>(context);
    op->SetGetFlags(flags);
    for (const std::string& path : paths) {
        std::u16string wide;
        if (!VYKAPI::Utf8ToUtf16(path, wide)) {
            std::fprintf(stderr, "vyk dir: path '%s' is not valid UTF-8\n", path.c_str());
            return 2;
        }
        if (wide.size() > GetEntityRequest::kMaxPathLength) {
            std::fprintf(stderr, "vyk dir: a path of %zu UTF-16 units is too long (at most %u)\n",
                         wide.size(), static_cast<unsigned>(GetEntityRequest::kMaxPathLength));
            return 2;
        }
        if (!op->AddPath(wide)) {
            return Usage("too many paths (at most 255)");
        }
    }

    if (blocking) {
        op->RunBlock(timeoutMs);
    } else {
        auto done = MakeRef<SignalCompletion>();
        op->SetCompletion(done);
        op->RunAsync(timeoutMs);
        done->Wait();
        op->SetCompletion(nullptr);
    }

    StatusCode status = op->GetStatus();
    const uint32_t sentFlags = DirGetFlags::ForWire(flags);
    for (const GetEntityRequestPtr& request : op->GetRequests()) {
        std::printf("%s: %s", Printable(request->path).c_str(), StatusToString(request->status));
        if (request->status == WS_Success) {
            std::printf(" (%zu %s)\n", request->entities.size(),
                        request->entities.size() == 1 ? "entry" : "entries");
            for (const DirEntityPtr& entity : request->entities) {
                PrintEntity(*entity, sentFlags);
            }
        } else {
            std::printf("\n");
        }
    }
    std::printf("status: %s\n", StatusToString(status));
    std::fflush(stdout);
    return status == WS_Success ? 0 : 1;
}

} // namespace vyk
