/*
 * Logs in to a directory server with a name and password and prints the certificate obtained.
 * Arguments, names and server addresses are checked before the password is read, so a mistake
 * there does not cost the user a prompt. The password is then converted and handed to an
 * authentication context, and the local copies are overwritten. The context fetches the
 * certificate on this thread or through a waiting operation, and the resulting status decides what
 * is printed and whether the exit code is 0 or 1.
 */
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
#include "tools/CommandSupport.h"
#include "tools/DirOutput.h"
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
    "The verifier key is the built-in one unless _vykkver.pub is in the current\n"
    "directory; login keys are kept in _vyklogin.ks there.\n"
    "exit status: 0 when a certificate was obtained, 1 when the login failed,\n"
    "2 for a usage error or an unreadable password\n";

// Gives back exit code 2, so a refusal is a single return statement. With a null message only the
// usage text is printed.
int Usage(const char* message) {
    if (message) {
        std::fprintf(stderr, "vyk login: %s\n", message);
    }
    std::fputs(kLoginUsage, stderr);
    return 2;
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

// To be called only after a successful login, since the peer's certificate is used without a null
// check. The second certificate is optional: its user name is preferred, and the name typed by the
// user is printed when it is missing or empty.
void PrintCertificate(const AuthPeerData& peer, const std::u16string& givenName) {
    const AuthCertificate& certificate = *peer.GetCertificate();
    std::printf("user id: %u\n", certificate.GetUserId());
    const Auth2Certificate* second = peer.GetCertificate2();
    const std::u16string name =
        second && !second->GetUserName().empty() ? second->GetUserName() : givenName;
    std::printf("user name: %s\n", EscapeForTerminal(Utf16ToUtf8(name)).c_str());
    std::printf("community: %u (trust level %u)\n", certificate.GetCommunityId(),
                certificate.GetTrustLevel());
    // The expiry is on the server's clock; the seconds left allow for the difference.
    std::printf("expires: %s (in %u s)\n", UtcText(certificate.GetExpireTime()).c_str(),
                peer.SecondsLeft());
}

} // namespace

int RunLoginCommand(const std::vector<std::string>& given) {
    // --name=value is the same as --name value.
    std::vector<std::string> arguments;
    // Splits at the first '=' into two arguments, so the loop below needs to know one form only.
    // An option without a value gains nothing from it: "--blocking=yes" leaves "yes" behind, which
    // is refused as unknown.
    for (const std::string& argument : given) {
        const size_t equals = argument.find('=');
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            arguments.push_back(argument.substr(0, equals));
            arguments.push_back(argument.substr(equals + 1));
        } else {
            arguments.push_back(argument);
        }
    }
    std::vector<std::string> servers;
    std::string user;
    bool haveUser = false;
    std::string community = kDefaultCommunity;
    int passwordFd = -1;
    uint32_t timeoutMs = kDefaultTimeoutMs;
    bool blocking = false;
    bool select = false;
    bool inOrder = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An option that needs a value but comes last fails this test and falls through to the
        // "needs a value" branch further down.
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--server" && hasValue) {
            servers.push_back(arguments[++i]);
        } else if (argument == "--user" && hasValue) {
            // Raising the index does not change what argument refers to; it still names the
            // option.
            user = arguments[++i];
            haveUser = true;
        } else if (argument == "--community" && hasValue) {
            community = arguments[++i];
        } else if (argument == "--password-fd" && hasValue) {
            uint32_t fd = 0;
            // Larger numbers would not fit an int. A negative result would also be taken for "not
            // given", as passwordFd uses -1 for asking on the terminal. After the increment,
            // arguments[i] is the value quoted in the message.
            if (!ParseNumber(arguments[++i], fd) || fd > 0x7FFFFFFF) {
                return Usage(("--password-fd needs a descriptor number, got '" + arguments[i] + "'")
                                 .c_str());
            }
            passwordFd = static_cast<int>(fd);
        } else if (argument == "--timeout" && hasValue) {
            if (!ParseNumber(arguments[++i], timeoutMs)) {
                return Usage(
                    ("--timeout needs a number of milliseconds, got '" + arguments[i] + "'")
                        .c_str());
            }
        } else if (argument == "--blocking") {
            blocking = true;
        } else if (argument == "--select") {
            select = true;
        } else if (argument == "--in-order") {
            inOrder = true;
        } else if (argument == "--help") {
            std::fputs(kLoginUsage, stdout);
            return 0;
        } else if (argument == "--password") {
            return Usage("a password is never taken from the command line (use --password-fd N)");
        } else if (argument == "--server" || argument == "--user" || argument == "--community" ||
                   argument == "--password-fd" || argument == "--timeout") {
            return Usage((argument + " needs a value").c_str());
        } else {
            return Usage(("unknown argument '" + EscapeForTerminal(argument) + "'").c_str());
        }
    }
    if (servers.empty()) {
        return Usage("at least one --server is needed");
    }
    // An empty name, as from "--user=", is refused like a missing one.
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
    // Shuffling is the default, so the flag is inverted: --in-order passes false.
    ServerContextPtr serverContext = MakeRef<ServerContext>(!inOrder);
    for (const std::string& server : servers) {
        NetAddress address;
        std::string error;
        if (!HostPort::Resolve(server, address, error)) {
            return Usage(EscapeForTerminal(error).c_str());
        }
        if (!serverContext->AddAddress(address)) {
            return Usage(("server " + EscapeForTerminal(server) + " is given twice").c_str());
        }
    }

    std::string password;
    std::string error;
    // Descriptor 0 is a valid choice, hence the comparison with >= 0.
    const bool read = passwordFd >= 0 ? PasswordInput::FromDescriptor(passwordFd, password, error)
                                      : PasswordInput::FromTerminal("Password: ", password, error);
    if (!read) {
        std::fprintf(stderr, "vyk login: %s\n", error.c_str());
        return 2;
    }
    std::u16string widePassword;
    // The result is kept in a variable so that the UTF-8 copy can be wiped before the check, on
    // both ways out.
    const bool utf8 = Utf8ToUtf16(password, widePassword);
    Wipe(password);
    if (!utf8) {
        return Usage("the password is not valid UTF-8");
    }

    // Started only after all input has been accepted, and declared before the authentication
    // context so that it is destroyed after it.
    VYKAPICore core(true, true, select);
    core.Startup();
    AuthContextPtr context = MakeRef<AuthContext>();
    context->SetServers(serverContext);
    context->SetUserName(wideUser);
    context->SetPassword(widePassword);
    // Follows SetPassword, which still needs the text; this clears the local copy only.
    Wipe(widePassword);
    context->SetCommunity(wideCommunity);

    StatusCode status;
    if (blocking) {
        status = context->GetCertificateBlocking(timeoutMs);
    } else {
        // The waiter is the operation that ends when the refresh does. Its completion is set
        // before the refresh starts, so a quick answer is not missed, and its own status is the
        // result of the login.
        SmartPtr<LightGetCertOp> waiter = MakeRef<LightGetCertOp>();
        auto done = MakeRef<SignalCompletion>();
        waiter->SetCompletion(done);
        context->RefreshCertificate(waiter, timeoutMs);
        done->Wait();
        waiter->SetCompletion(nullptr);
        status = waiter->GetStatus();
    }
    std::printf("status: %s\n", StatusToString(status));
    if (status == WS_Success) {
        // Peer data is dereferenced only on success. The typed name goes along as the fallback for
        // the printed one.
        PrintCertificate(*context->GetPeerData(), wideUser);
    }
    std::fflush(stdout);
    return status == WS_Success ? 0 : 1;
}

} // namespace vyk
