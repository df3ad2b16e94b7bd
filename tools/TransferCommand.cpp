#include "tools/TransferCommand.h"

#include <cstdio>

#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/GetCertOp.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/protocol/DirGetFlags.h"
#include "VYKAPI/requests/DBProxyOp.h"
#include "VYKAPI/requests/GetMultiDirOp.h"
#include "tools/CommandLine.h"
#include "tools/CommandSupport.h"
#include "tools/DirOutput.h"
#include "tools/JsonText.h"
#include "tools/StandardOutput.h"

namespace vyk {

using namespace VYKAPI;

namespace {

// The utility's lookup: directory and service entries with display names, service
// names and addresses, under these two paths, and the names it picks out.
constexpr uint32_t kDirectoryFlags = DirGetFlags::kUtilityLookup;
const char16_t* const kGamePath = u"/QT7700";
const char16_t* const kAuthPath = u"/HelixServers/Auth";
const char16_t* const kUserIdServer = u"UserID Server";
const char16_t* const kRankingsServer = u"Rankings Server";
const char16_t* const kAuthServer = u"AuthServer";
const char* const kCommunity = "VYK";

// The utility's step texts, failure texts and success text, as its log shows them.
const char* const kQueryingText = "Querying server locations... ";
const char* const kVerifyingText = "Verifying account data... ";
const char* const kRetrievingText = "Retrieving KADREL4 ratings data... ";
const char* const kCopyingText = "Copying data to QT7700 database... ";
const char* const kStars = " ****************************** \n\n";
const char* const kDirectoryFailure =
    "    An error has occured when trying to locate the databases "
    "for KADREL4 and QT7700.  Please try again in the few minutes.";
const char* const kLoginFailure =
    "    Norvan was unable to validate your account information.\n\n    Please check your "
    "username and password to verify they have been correctly entered.";
const char* const kFetchFailure = "    Norvan was unable to retrieve your KADREL4 ratings "
                                  "information.\n\n    Please try again later.";
const char* const kCopyFailure =
    "    Norvan was unable to copy your account information to the QT7700 database.";
const char* const kSuccess = "Your KADREL4 ratings have been successfully transfered!";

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

    void Step(const char* name, const char* stepText, StatusCode status) {
        if (mJson) {
            Json step = Json::object();
            step["step"] = name;
            step["status"] = StatusToString(status);
            mSteps.push_back(std::move(step));
            return;
        }
        Print(std::string(stepText) + StatusToString(status) + "\n\n");
    }
    // A failed step: the server's reply text (for the proxy steps) and the failure text.
    int Fail(const std::string* replyText, const std::string& message) {
        if (mJson) {
            if (replyText) {
                mSteps.back()["reply_text"] = ByteText(*replyText);
            }
            return Finish(false, message);
        }
        Print((replyText ? "    " + *replyText + "\n\n" : std::string()) + kStars + message + "\n");
        return 1;
    }
    int Succeed() {
        if (mJson) {
            return Finish(true, kSuccess);
        }
        Print(std::string(kStars) + kSuccess + "\n");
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
    switch (line.Parse(arguments)) {
    case CommandLine::Outcome::Help:
        return PrintHelp("transfer", kTransferUsage);
    case CommandLine::Outcome::UsageError:
        return Usage(line.Error());
    case CommandLine::Outcome::Run:
        break;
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
    if (!FillCredentials(*context, user, passwordFd, kCommunity, error)) {
        std::fprintf(stderr, "vyk transfer: %s\n", error.c_str());
        return 2;
    }
    TransferLog log(line.Has("--json"));

    // 1. Where the servers are.
    SmartPtr<GetMultiDirOp> lookup = MakeRef<GetMultiDirOp>(directory);
    lookup->SetGetFlags(kDirectoryFlags);
    lookup->AddPath(kGamePath);
    lookup->AddPath(kAuthPath);
    StatusCode status = RunOp(lookup, options);
    log.Step("lookup", kQueryingText, status);
    if (status != WS_Success) {
        return log.Fail(nullptr, kDirectoryFailure);
    }
    ServerContextPtr userIdServers = MakeRef<ServerContext>();
    ServerContextPtr rankingsServers = MakeRef<ServerContext>();
    for (const GetEntityRequestPtr& request : lookup->GetRequests()) {
        for (const DirEntityPtr& entity : request->entities) {
            if (entity->displayName == kUserIdServer) {
                userIdServers->AddAddress(entity->GetNetAddress());
            } else if (entity->displayName == kRankingsServer) {
                rankingsServers->AddAddress(entity->GetNetAddress());
            } else if (entity->name == kAuthServer) {
                context->AddAddress(entity->GetNetAddress());
            }
        }
    }

    // 2. The certificate.
    SmartPtr<GetCertOp> login = MakeRef<GetCertOp>(context);
    status = RunOp(login, options);
    log.Step("login", kVerifyingText, status);
    if (status != WS_Success) {
        return log.Fail(nullptr, kLoginFailure);
    }

    // 3. The old game's record, 4. into the new game's database.
    SmartPtr<DBProxyOp> fetch = MakeRef<DBProxyOp>(userIdServers);
    SmartPtr<DBProxyOp> copy = MakeRef<DBProxyOp>(rankingsServers);
    for (DBProxyOp* op : {fetch.get(), copy.get()}) {
        op->SetAuthContext(context);
        op->SetAuthType(ServerOp::AuthNewSession);
        op->SetMessageType(DBProxyOp::kRatingsMessageType);
    }
    fetch->SetSubType(DBProxyOp::kReadOldRatingsSubType);
    copy->SetSubType(DBProxyOp::kWriteNewRatingsSubType);
    status = RunOp(fetch, options);
    log.Step("fetch", kRetrievingText, status);
    if (status != WS_Success) {
        return log.Fail(&fetch->GetReplyText(), kFetchFailure);
    }
    copy->SetRequestData(fetch->GetReplyData());
    status = RunOp(copy, options);
    log.Step("copy", kCopyingText, status);
    if (status != WS_Success) {
        return log.Fail(&copy->GetReplyText(), kCopyFailure);
    }
    return log.Succeed();
}

} // namespace vyk
