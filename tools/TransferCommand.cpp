#include "tools/TransferCommand.h"

#include <cstdio>

#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/GetCertOp.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/protocol/TransferNames.h"
#include "VYKAPI/requests/DBProxyOp.h"
#include "VYKAPI/requests/GetMultiDirOp.h"
#include "tools/CommandLine.h"
#include "tools/CommandSupport.h"
#include "tools/DirOutput.h"
#include "tools/JsonText.h"
#include "tools/StandardOutput.h"
#include "transfer/TransferRecipe.h"

namespace vyk {

using namespace VYKAPI;
using vyktransfer::StepTexts;
using vyktransfer::TransferRecipe;
using vyktransfer::TransferStep;

namespace {

// The transfer's community in the UTF-8 form the credentials take (it is ASCII).
std::string CommunityText() {
    const std::u16string wide = TransferNames::kCommunity;
    return std::string(wide.begin(), wide.end());
}

const char* kTransferUsage =
    "usage: vyk transfer --server HOST:PORT [--server HOST:PORT]... --user NAME [options]\n"
    "copies the account's KADREL4 ratings record into its QT7700 ratings record, as the\n"
    "transfer utility does: directory lookup on the given directory servers, login,\n"
    "fetch from a \"UserID Server\", copy to a \"Rankings Server\"\n"
    "options:\n"
    "  --password-fd N   read the password from descriptor N (first line) instead of the\n"
    "                    terminal, where it is read without echo\n"
    "  --timeout MS      limit of each step (default 60000)\n"
    "  --blocking        run on this thread instead of through the library's threads\n"
    "  --select          asynchronous with the readiness-waiting socket thread\n"
    "  --json            print one JSON object at the end: transferred, steps, message\n"
    "  -h, --help        this text\n"
    "prints one line per step with its status, then the utility's failure or success text\n"
    "exit status: 0 when the ratings were copied, 1 when a step failed, 2 for a usage error\n";

int Usage(const std::string& message) {
    return UsageError("transfer", message, kTransferUsage);
}

// The log the utility writes, printed as it grows; with --json, gathered into one
// object printed at the end.
class TransferLog {
public:
    explicit TransferLog(bool json) : mJson(json) {}

    void Step(TransferStep step, StatusCode status) {
        if (mJson) {
            Json line = Json::object();
            line["step"] = TransferRecipe::Texts(step).name;
            line["status"] = StatusToString(status);
            mSteps.push_back(std::move(line));
            return;
        }
        Print(TransferRecipe::StepLine(step, status));
    }
    // A failed step: for the proxy steps the server's reply text, then the failure text.
    int Fail(TransferStep step, const std::string& replyText = std::string()) {
        const StepTexts& texts = TransferRecipe::Texts(step);
        if (mJson) {
            if (texts.showsReplyText) {
                mSteps.back()["reply_text"] = ByteText(replyText);
            }
            return Finish(false, texts.failure);
        }
        Print(TransferRecipe::FailureText(step, replyText) + "\n");
        return 1;
    }
    int Succeed() {
        if (mJson) {
            return Finish(true, TransferRecipe::kSuccess);
        }
        Print(TransferRecipe::SuccessText() + "\n");
        return 0;
    }

private:
    void Print(const std::string& text) {
        std::fputs(text.c_str(), stdout);
        StandardOutput::Flush();
    }
    int Finish(bool transferred, const std::string& message) {
        Json out = Json::object();
        out["transferred"] = transferred;
        out["steps"] = std::move(mSteps);
        out["message"] = message;
        Print(JsonLine(out) + "\n");
        return transferred ? 0 : 1;
    }

    bool mJson;
    Json mSteps = Json::array();
};

} // namespace

int RunTransferCommand(const std::vector<std::string>& arguments) {
    if (NamesPasswordOption(arguments)) {
        return Usage(kNoPasswordOption);
    }
    CommandLine line({{"--server", true},
                      {"--user", true},
                      {"--password-fd", true},
                      {"--timeout", true},
                      {"--blocking", false},
                      {"--select", false},
                      {"--json", false}},
                     false);
    if (int exitCode = 0; !line.ParseToRun(arguments, "transfer", kTransferUsage, exitCode)) {
        return exitCode;
    }
    const std::vector<std::string> directoryServers = line.Values("--server");
    const std::string user = line.Value("--user");
    int passwordFd = -1;
    RunOptions options;
    options.blocking = line.Has("--blocking");
    options.select = line.Has("--select");
    uint32_t number = 0;
    if (line.Has("--password-fd")) {
        if (!ParseNumber(line.Value("--password-fd"), number) || number > 1024) {
            return Usage("--password-fd needs a descriptor number, got '" +
                         EscapeForTerminal(line.Value("--password-fd")) + "'");
        }
        passwordFd = static_cast<int>(number);
    }
    if (line.Has("--timeout") && !ParseNumber(line.Value("--timeout"), options.timeoutMs)) {
        return Usage("--timeout needs a number of milliseconds, got '" +
                     EscapeForTerminal(line.Value("--timeout")) + "'");
    }
    if (directoryServers.empty()) {
        return Usage("at least one --server (a directory server) is needed");
    }
    if (user.empty()) {
        return Usage("--user is needed");
    }
    std::string error;
    ServerContextPtr directory;
    if (!BuildServerList(directoryServers, directory, error)) {
        return Usage(error);
    }

    VYKAPICore core(true, true, options.select, &CreateSocketThread);
    core.Startup();
    AuthContextPtr context = MakeRef<AuthContext>();
    if (!FillCredentials(*context, user, passwordFd, CommunityText(), error)) {
        std::fprintf(stderr, "vyk transfer: %s\n", error.c_str());
        return 2;
    }
    TransferLog log(line.Has("--json"));

    // 1. Where the servers are.
    SmartPtr<GetMultiDirOp> lookup = TransferRecipe::MakeLookup(directory);
    StatusCode status = RunOp(lookup, options);
    log.Step(TransferStep::Lookup, status);
    if (status != WS_Success) {
        return log.Fail(TransferStep::Lookup);
    }
    const TransferRecipe::ProxyServers servers = TransferRecipe::SortLookup(*lookup, *context);

    // 2. The certificate.
    SmartPtr<GetCertOp> login = TransferRecipe::MakeLogin(context);
    status = RunOp(login, options);
    log.Step(TransferStep::Login, status);
    if (status != WS_Success) {
        return log.Fail(TransferStep::Login);
    }

    // 3. The old game's record, 4. into the new game's database.
    SmartPtr<DBProxyOp> fetch = TransferRecipe::MakeFetch(servers.userIdServers, context);
    SmartPtr<DBProxyOp> copy = TransferRecipe::MakeCopy(servers.rankingsServers, context);
    status = RunOp(fetch, options);
    log.Step(TransferStep::Fetch, status);
    if (status != WS_Success) {
        return log.Fail(TransferStep::Fetch, fetch->GetReplyText());
    }
    TransferRecipe::HandOver(*fetch, *copy);
    status = RunOp(copy, options);
    log.Step(TransferStep::Copy, status);
    if (status != WS_Success) {
        return log.Fail(TransferStep::Copy, copy->GetReplyText());
    }
    return log.Succeed();
}

} // namespace vyk
