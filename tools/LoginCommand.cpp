#include "tools/LoginCommand.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "VYKAPI/VYKSocket/HostPort.h"
#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/LightGetCertOp.h"
#include "VYKAPI/buffers/Utf8Text.h"
#include "VYKAPI/core/SignalCompletion.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/requests/ServerContext.h"
#include "tools/CommandLine.h"
#include "tools/CommandSupport.h"
#include "tools/DirOutput.h"
#include "tools/JsonText.h"
#include "tools/StandardOutput.h"
#include "tools/platform/PasswordInput.h"

namespace vyk {

using namespace VYKAPI;

namespace {

// The community the utility logs in to.
const char* kDefaultCommunity = "VYK";
// The utility's step timeout.
constexpr uint32_t kDefaultTimeoutMs = 60000;

const char* kLoginUsage =
    "usage: vyk login --server HOST:PORT [--server HOST:PORT]... --user NAME [options]\n"
    "options:\n"
    "  --password-fd N   read the password as one line from descriptor N\n"
    "                    (default: ask on the terminal, without echo)\n"
    "  --community NAME  community to log in to (default VYK)\n"
    "  --timeout MS      overall limit of the login (default 60000)\n"
    "  --blocking        run on this thread instead of through the library's threads\n"
    "  --select          asynchronous with the readiness-waiting socket thread\n"
    "  --in-order        try the servers in the order given (default: shuffled)\n"
    "  --json            print the result as one JSON object\n"
    "  -h, --help        this text\n"
    "The verifier key is the built-in one unless _vykkver.pub is in the current\n"
    "directory; login keys are kept in _vyklogin.ks there.\n"
    "exit status: 0 when a certificate was obtained, 1 when the login failed,\n"
    "2 for a usage error or an unreadable password\n";

int Usage(const std::string& message) {
    return UsageError("login", message, kLoginUsage);
}

std::string UtcText(uint32_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    // Stays "?" when gmtime cannot convert the time. A 32-bit count ends in 2106, so the text is
    // 23 characters long and fits. For example, 0 gives 1970-01-01 00:00:00 UTC.
    char text[32] = "?";
    if (const std::tm* utc = std::gmtime(&time)) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", utc);
    }
    return text;
}

// Overwrites the characters before clearing, because clear only resets the length and leaves them
// in memory. The volatile pointer keeps the compiler from dropping writes whose result is never
// read.
void Wipe(std::string& secret) {
    volatile char* bytes = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) {
        bytes[i] = 0;
    }
    secret.clear();
}

// The same for UTF-16 text, unit by unit.
void Wipe(std::u16string& secret) {
    volatile char16_t* units = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) {
        units[i] = 0;
    }
    secret.clear();
}

std::u16string NameOf(const AuthPeerData& peer, const std::u16string& givenName) {
    const Auth2Certificate* second = peer.GetCertificate2();
    return second && !second->GetUserName().empty() ? second->GetUserName() : givenName;
}

void PrintCertificate(const AuthPeerData& peer, const std::u16string& givenName) {
    const AuthCertificate& certificate = *peer.GetCertificate();
    std::printf("user id: %u\n", certificate.GetUserId());
    std::printf("user name: %s\n", EscapeForTerminal(Utf16ToUtf8(NameOf(peer, givenName))).c_str());
    std::printf("community: %u (trust level %u)\n", certificate.GetCommunityId(),
                certificate.GetTrustLevel());
    // The expiry is on the server's clock; the seconds left allow for the difference.
    std::printf("expires: %s (in %u s)\n", UtcText(certificate.GetExpireTime()).c_str(),
                peer.SecondsLeft());
}

std::string CertificateAsJson(StatusCode status, const AuthPeerData* peer,
                              const std::u16string& givenName) {
    Json out = Json::object();
    out["status"] = StatusToString(status);
    if (peer) {
        const AuthCertificate& certificate = *peer->GetCertificate();
        out["user_id"] = certificate.GetUserId();
        out["user_name"] = WideText(NameOf(*peer, givenName));
        out["community_id"] = certificate.GetCommunityId();
        out["trust_level"] = certificate.GetTrustLevel();
        out["expires"] = UtcText(certificate.GetExpireTime());
        out["expires_unix"] = certificate.GetExpireTime();
        out["seconds_left"] = peer->SecondsLeft();
    }
    return JsonLine(out);
}

} // namespace

int RunLoginCommand(const std::vector<std::string>& arguments) {
    if (NamesPasswordOption(arguments)) {
        return Usage(kNoPasswordOption);
    }
    CommandLine line({{"--server", true},
                      {"--user", true},
                      {"--community", true},
                      {"--password-fd", true},
                      {"--timeout", true},
                      {"--blocking", false},
                      {"--select", false},
                      {"--in-order", false},
                      {"--json", false}},
                     false);
    if (int exitCode = 0; !line.ParseToRun(arguments, "login", kLoginUsage, exitCode)) {
        return exitCode;
    }
    const std::vector<std::string> servers = line.Values("--server");
    const std::string user = line.Value("--user");
    const bool haveUser = line.Has("--user");
    const std::string community = line.Value("--community", kDefaultCommunity);
    int passwordFd = -1;
    uint32_t timeoutMs = kDefaultTimeoutMs;
    if (line.Has("--password-fd")) {
        uint32_t fd = 0;
        if (!ParseNumber(line.Value("--password-fd"), fd) || fd > 0x7FFFFFFF) {
            return Usage("--password-fd needs a descriptor number, got '" +
                         EscapeForTerminal(line.Value("--password-fd")) + "'");
        }
        passwordFd = static_cast<int>(fd);
    }
    if (line.Has("--timeout") && !ParseNumber(line.Value("--timeout"), timeoutMs)) {
        return Usage("--timeout needs a number of milliseconds, got '" +
                     EscapeForTerminal(line.Value("--timeout")) + "'");
    }
    const bool blocking = line.Has("--blocking");
    const bool select = line.Has("--select");
    const bool inOrder = line.Has("--in-order");
    const bool json = line.Has("--json");
    if (servers.empty()) {
        return Usage("at least one --server is needed");
    }
    if (!haveUser || user.empty()) {
        return Usage("--user NAME is needed");
    }
    std::u16string wideUser;
    std::u16string wideCommunity;
    if (!Utf8ToUtf16(user, wideUser)) {
        return Usage("the user name is not valid UTF-8");
    }
    if (!Utf8ToUtf16(community, wideCommunity)) {
        return Usage("the community is not valid UTF-8");
    }
    ServerContextPtr serverContext = MakeRef<ServerContext>(!inOrder);
    for (const std::string& server : servers) {
        NetAddress address;
        std::string error;
        if (!HostPort::Resolve(server, address, error)) {
            return Usage(EscapeForTerminal(error));
        }
        if (!serverContext->AddAddress(address)) {
            return Usage("server " + EscapeForTerminal(server) + " is given twice");
        }
    }

    std::string password;
    std::string error;
    const bool read = passwordFd >= 0 ? PasswordInput::FromDescriptor(passwordFd, password, error)
                                      : PasswordInput::FromTerminal("Password: ", password, error);
    if (!read) {
        std::fprintf(stderr, "vyk login: %s\n", error.c_str());
        return 2;
    }
    std::u16string widePassword;
    const bool utf8 = Utf8ToUtf16(password, widePassword);
    Wipe(password);
    if (!utf8) {
        Wipe(widePassword);
        return Usage("the password is not valid UTF-8");
    }

    VYKAPICore core(true, true, select);
    core.Startup();
    AuthContextPtr context = MakeRef<AuthContext>();
    context->SetServers(serverContext);
    context->SetUserName(wideUser);
    context->SetPassword(widePassword);
    Wipe(widePassword);
    context->SetCommunity(wideCommunity);

    StatusCode status;
    if (blocking) {
        status = context->GetCertificateBlocking(timeoutMs);
    } else {
        SmartPtr<LightGetCertOp> waiter = MakeRef<LightGetCertOp>();
        auto done = MakeRef<SignalCompletion>();
        waiter->SetCompletion(done);
        context->RefreshCertificate(waiter, timeoutMs);
        done->Wait();
        waiter->SetCompletion(nullptr);
        status = waiter->GetStatus();
    }
    AuthPeerDataPtr peer = status == WS_Success ? context->GetPeerData() : nullptr;
    if (json) {
        std::printf("%s\n", CertificateAsJson(status, peer.get(), wideUser).c_str());
    } else {
        std::printf("status: %s\n", StatusToString(status));
        if (peer) {
            PrintCertificate(*peer, wideUser);
        }
    }
    StandardOutput::Flush();
    return status == WS_Success ? 0 : 1;
}

} // namespace vyk
