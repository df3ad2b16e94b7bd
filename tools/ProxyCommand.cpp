/*
 * Turns a command line into one DBProxyOp call and prints its outcome. Options are parsed and
 * checked first, then the server list and request data are built, and only after that is the core
 * started. For auth types 1 and 2 the login addresses and credentials go into the auth context
 * before the op is run by RunOp. Status, reply text and reply data are then read back from that
 * same op. Exit status 2 covers what stops the command before the call, 1 a failed call or an
 * output file that cannot be written.
 */
#include "tools/ProxyCommand.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/requests/DBProxyOp.h"
#include "tools/CommandSupport.h"

namespace vyk {

using namespace VYKAPI;

namespace {

const char* kProxyUsage =
    "usage: vyk proxy --server HOST:PORT [--server HOST:PORT]... --type N --subtype N\n"
    "                 [--auth-server HOST:PORT]... [--user NAME] [options]\n"
    "options:\n"
    "  --auth-type T     0 plain, 1 cached session, 2 new session per connection (default 2)\n"
    "  --auth-server A   an authentication server for the login (needed for auth types 1, 2)\n"
    "  --user NAME       the account; the password is read from the terminal without echo\n"
    "  --password-fd N   read the password from descriptor N instead (first line)\n"
    "  --community NAME  community sent at login (default VYK)\n"
    "  --data FILE       request data from FILE ('-': standard input); default none\n"
    "  --out FILE        write the reply data to FILE instead of printing it as hex\n"
    "  --timeout MS      overall limit of the call (default 60000)\n"
    "  --blocking        run on this thread instead of through the library's threads\n"
    "  --select          asynchronous with the readiness-waiting socket thread\n"
    "prints the status by name, the reply text and the reply data\n"
    "exit status: 0 when the call succeeded, 1 when it failed, 2 for a usage error\n";

// Returns the exit status, so a caller can print the problem and leave in one return statement. An
// empty message prints the usage text alone.
int Usage(const std::string& message) {
    if (!message.empty()) {
        std::fprintf(stderr, "vyk proxy: %s\n", message.c_str());
    }
    std::fputs(kProxyUsage, stderr);
    return 2;
}

bool ReadData(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
    if (path == "-") {
        std::cin >> std::noskipws;
        // The iterators read the stream buffer directly, so spaces and newlines arrive as data
        // bytes.
        data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read request data file '" + path + "'";
        return false;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// A null buffer counts as zero bytes and prints only the size line. The second bound of the inner
// loop cuts the last row short: 20 bytes give row 000000 with 16 values and row 000010 with 4.
void PrintHex(const ByteBuffer* data) {
    const uint32_t size = data ? data->GetSize() : 0;
    std::printf("data: %u bytes\n", size);
    for (uint32_t row = 0; row < size; row += 16) {
        std::printf("  %06x ", row);
        for (uint32_t i = row; i < row + 16 && i < size; ++i) {
            std::printf(" %02x", data->GetData()[i]);
        }
        std::printf("\n");
    }
}

// Keeps the reply text on one output line: a newline becomes \x0a and an ESC byte \x1b. Bytes from
// 0x80 up pass unchanged, which leaves multi-byte UTF-8 intact.
std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Where char is signed, a byte such as 0xC3 would be negative without this cast, compare
        // below 0x20 and be escaped.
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

} // namespace

int RunProxyCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> servers;
    std::vector<std::string> authServers;
    std::string user;
    std::string community = "VYK";
    std::string dataPath;
    std::string outPath;
    uint32_t authType = 2;
    uint32_t messageType = 0;
    uint32_t subType = 0;
    // Zero is an accepted type and subtype, so whether the option was given is tracked apart from
    // its value.
    bool haveType = false;
    bool haveSubType = false;
    int passwordFd = -1;
    RunOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        uint32_t number = 0;
        if (argument == "--help") {
            std::fputs(kProxyUsage, stdout);
            return 0;
        } else if (argument == "--blocking") {
            options.blocking = true;
        } else if (argument == "--select") {
            options.select = true;
        } else if (!hasValue) {
            // Options without a value are matched above this test and those with one below it, so
            // arguments[++i] stays in range. An unknown option in last place ends here too, hence
            // the two-part message.
            return Usage("unknown option or missing value: " + argument);
        } else if (argument == "--server") {
            servers.push_back(arguments[++i]);
        } else if (argument == "--auth-server") {
            authServers.push_back(arguments[++i]);
        } else if (argument == "--user") {
            user = arguments[++i];
        } else if (argument == "--community") {
            community = arguments[++i];
        } else if (argument == "--data") {
            dataPath = arguments[++i];
        } else if (argument == "--out") {
            outPath = arguments[++i];
        } else if (argument == "--password-fd") {
            // The increment happens in the condition, so arguments[i] in the message is the
            // rejected value and not the option name.
            if (!ParseNumber(arguments[++i], number) || number > 1024) {
                return Usage("--password-fd needs a descriptor number, got '" + arguments[i] + "'");
            }
            passwordFd = static_cast<int>(number);
        } else if (argument == "--auth-type") {
            if (!ParseNumber(arguments[++i], authType) || authType > 2) {
                return Usage("--auth-type must be 0, 1 or 2, got '" + arguments[i] + "'");
            }
        } else if (argument == "--type" || argument == "--subtype") {
            // One branch serves both options. The bound makes the later casts to uint16_t
            // lossless: 65535 passes, 65536 is refused.
            const std::string& value = arguments[++i];
            if (!ParseNumber(value, number) || number > 0xFFFF) {
                return Usage(argument + " needs a number from 0 to 65535, got '" + value + "'");
            }
            (argument == "--type" ? messageType : subType) = number;
            (argument == "--type" ? haveType : haveSubType) = true;
        } else if (argument == "--timeout") {
            if (!ParseNumber(arguments[++i], options.timeoutMs)) {
                return Usage("--timeout needs a number of milliseconds, got '" + arguments[i] +
                             "'");
            }
        } else {
            return Usage("unknown option " + argument);
        }
    }
    // Requirements that span options are checked after the loop, so the options may come in any
    // order.
    if (servers.empty()) {
        return Usage("at least one --server is needed");
    }
    if (!haveType || !haveSubType) {
        return Usage("--type and --subtype are needed");
    }
    if (authType != 0 && (authServers.empty() || user.empty())) {
        return Usage("auth types 1 and 2 need --auth-server and --user");
    }
    std::string error;
    ServerContextPtr proxies;
    if (!BuildServerList(servers, proxies, error)) {
        return Usage(error);
    }
    std::vector<uint8_t> data;
    // Loaded before the core starts, so an unreadable file ends the command without any startup.
    if (!dataPath.empty() && !ReadData(dataPath, data, error)) {
        return Usage(error);
    }

    // Declared before the context and the op, so on every return path those references are
    // released before the core is destroyed.
    VYKAPICore core(true, true, options.select, &CreateSocketThread);
    core.Startup();
    AuthContextPtr context = MakeRef<AuthContext>();
    // With auth type 0 the context stays without addresses and credentials, but it is still handed
    // to the op below.
    if (authType != 0) {
        for (const std::string& text : authServers) {
            if (!context->AddAddress(NetAddress(text))) {
                return Usage("cannot use authentication server '" + text + "'");
            }
        }
        // Not a mistake in the options, so the usage text is left out, though the exit status is 2
        // as well.
        if (!FillCredentials(*context, user, passwordFd, community, error)) {
            std::fprintf(stderr, "vyk proxy: %s\n", error.c_str());
            return 2;
        }
    }

    SmartPtr<DBProxyOp> op = MakeRef<DBProxyOp>(proxies);
    op->SetAuthContext(context);
    op->SetAuthType(static_cast<int>(authType));
    op->SetMessageType(static_cast<uint16_t>(messageType));
    op->SetSubType(static_cast<uint16_t>(subType));
    // Decided by the option and not by the content: --data with an empty file sets a zero-length
    // buffer, while no --data leaves the request data unset.
    if (!dataPath.empty()) {
        op->SetRequestData(new ByteBuffer(data.data(), static_cast<uint32_t>(data.size())));
    }
    const StatusCode status = RunOp(op, options);

    std::printf("status: %s\n", StatusToString(status));
    // The call's status says only that no certificate was obtained; the detail gives the login's
    // own status.
    if (status == WS_ServerReq_GetCertFailure) {
        std::printf("login: %s\n", StatusToString(op->GetCertFailureDetail()));
    }
    // Text and data are printed whatever the status, so a failed call still shows what came back.
    std::printf("text: %s\n", Printable(op->GetReplyText()).c_str());
    SmartPtr<ByteBuffer> reply = op->GetReplyData();
    if (!outPath.empty()) {
        // An existing file is emptied even when there is no reply data to put in it.
        std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
        if (reply) {
            out.write(reinterpret_cast<const char*>(reply->GetData()), reply->GetSize());
        }
        // A failed open leaves the stream in a failed state, so it is caught here even if nothing
        // was written. The exit status is then 1 although the call itself may have succeeded.
        if (!out) {
            std::fprintf(stderr, "vyk proxy: cannot write reply data to '%s'\n", outPath.c_str());
            return 1;
        }
        std::printf("data: %u bytes written to %s\n", reply ? reply->GetSize() : 0,
                    outPath.c_str());
    } else {
        PrintHex(reply);
    }
    std::fflush(stdout);
    return status == WS_Success ? 0 : 1;
}

} // namespace vyk
