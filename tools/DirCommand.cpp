#include "tools/DirCommand.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VYKAPI/VYKSocket/HostPort.h"
#include "VYKAPI/buffers/Utf8Text.h"
#include "VYKAPI/core/SignalCompletion.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/protocol/DirGetFlags.h"
#include "VYKAPI/requests/GetMultiDirOp.h"
#include "VYKAPI/requests/ServerContext.h"
#include "tools/CommandLine.h"
#include "tools/CommandSupport.h"
#include "tools/DirOutput.h"
#include "tools/StandardOutput.h"

namespace vyk {

using namespace VYKAPI;

namespace {

constexpr uint32_t kDefaultFlags = DirGetFlags::kUtilityLookup;
// The utility's step timeout.
constexpr uint32_t kDefaultTimeoutMs = 60000;

const char* kDirUsage =
    "usage: vyk dir --server HOST:PORT [--server HOST:PORT]... [options] [--] PATH...\n"
    "options (a value may also follow '='):\n"
    "  --server HOST:PORT  a directory server (several: tried in turn)\n"
    "  --flags N      get flags (default 0x06000023); the entries show what they ask for\n"
    "  --timeout MS   overall limit of the lookup (default 60000)\n"
    "  --blocking     run on this thread instead of through the library's threads\n"
    "  --select       asynchronous with the readiness-waiting socket thread\n"
    "                 (one poll over every socket; default: polls each socket every 20 ms)\n"
    "  --in-order     try the servers in the order given (default: shuffled)\n"
    "  --json         one JSON object per path, one per line\n"
    "  -h, --help     this text\n"
    "exit status: 0 when every path was answered, 1 when the lookup or any path\n"
    "failed, 2 for a usage error\n";

int Usage(const std::string& message) {
    return UsageError("dir", message, kDirUsage);
}

} // namespace

int RunDirCommand(const std::vector<std::string>& arguments) {
    CommandLine line({{"--server", true},
                      {"--flags", true},
                      {"--timeout", true},
                      {"--blocking", false},
                      {"--select", false},
                      {"--in-order", false},
                      {"--json", false}},
                     true);
    if (int exitCode = 0; !line.ParseToRun(arguments, "dir", kDirUsage, exitCode)) {
        return exitCode;
    }
    const std::vector<std::string> servers = line.Values("--server");
    const std::vector<std::string>& paths = line.Operands();
    uint32_t flags = kDefaultFlags;
    uint32_t timeoutMs = kDefaultTimeoutMs;
    if (line.Has("--flags") && !ParseNumber(line.Value("--flags"), flags)) {
        return Usage("--flags needs a number, not '" + EscapeForTerminal(line.Value("--flags")) +
                     "'");
    }
    if (line.Has("--timeout") && !ParseNumber(line.Value("--timeout"), timeoutMs)) {
        return Usage("--timeout needs a number of milliseconds, not '" +
                     EscapeForTerminal(line.Value("--timeout")) + "'");
    }
    const bool blocking = line.Has("--blocking");
    const bool select = line.Has("--select");
    const bool inOrder = line.Has("--in-order");
    const bool json = line.Has("--json");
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
            std::fprintf(stderr, "vyk dir: --server: %s\n", EscapeForTerminal(error).c_str());
            return 2;
        }
        if (!context->AddAddress(address)) {
            std::fprintf(stderr, "vyk dir: server '%s' given twice\n",
                         EscapeForTerminal(server).c_str());
            return 2;
        }
    }
    SmartPtr<GetMultiDirOp> op = MakeRef<GetMultiDirOp>(context);
    op->SetGetFlags(flags);
    for (const std::string& path : paths) {
        std::u16string wide;
        if (!VYKAPI::Utf8ToUtf16(path, wide)) {
            std::fprintf(stderr, "vyk dir: path '%s' is not valid UTF-8\n",
                         EscapeForTerminal(path).c_str());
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
        std::string answer = json ? DirAnswerAsJson(*request, sentFlags, status) + "\n"
                                  : DirAnswerAsText(*request, sentFlags);
        std::fputs(answer.c_str(), stdout);
    }
    if (!json) {
        std::printf("status: %s\n", StatusToString(status));
    }
    StandardOutput::Flush();
    return status == WS_Success ? 0 : 1;
}

} // namespace vyk
