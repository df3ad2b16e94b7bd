#include "tools/ProxyCommand.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/requests/DBProxyOp.h"
#include "tools/CommandLine.h"
#include "tools/CommandSupport.h"
#include "tools/DirOutput.h"
#include "tools/JsonText.h"
#include "tools/StandardOutput.h"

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
    "                    ('-': standard output, the summary then goes to standard error)\n"
    "  --timeout MS      overall limit of the call (default 60000)\n"
    "  --blocking        run on this thread instead of through the library's threads\n"
    "  --select          asynchronous with the readiness-waiting socket thread\n"
    "  --json            print the result as one JSON object (data as hex)\n"
    "  -h, --help        this text\n"
    "prints the status by name, the reply text and the reply data\n"
    "exit status: 0 when the call succeeded, 1 when it failed, 2 for a usage error\n";

int Usage(const std::string& message) {
    return UsageError("proxy", message, kProxyUsage);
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

std::string Hex(const ByteBuffer* data) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint32_t i = 0; data && i < data->GetSize(); ++i) {
        out += kDigits[data->GetData()[i] >> 4];
        out += kDigits[data->GetData()[i] & 0xF];
    }
    return out;
}

// The reply data into the file, or onto standard output for "-".
bool WriteReplyData(const std::string& path, const ByteBuffer* reply, std::string& error) {
    const char* bytes = reply ? reinterpret_cast<const char*>(reply->GetData()) : "";
    const size_t size = reply ? reply->GetSize() : 0;
    if (path == "-") {
        if (std::fwrite(bytes, 1, size, stdout) != size) {
            error = "cannot write the reply data to standard output";
            return false;
        }
        StandardOutput::Flush();
        return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes, static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        error = "cannot write reply data to '" + path + "'";
        return false;
    }
    return true;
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
    if (NamesPasswordOption(arguments)) {
        return Usage(kNoPasswordOption);
    }
    CommandLine line({{"--server", true},
                      {"--auth-server", true},
                      {"--user", true},
                      {"--community", true},
                      {"--data", true},
                      {"--out", true},
                      {"--password-fd", true},
                      {"--auth-type", true},
                      {"--type", true},
                      {"--subtype", true},
                      {"--timeout", true},
                      {"--blocking", false},
                      {"--select", false},
                      {"--json", false}},
                     false);
    if (int exitCode = 0; !line.ParseToRun(arguments, "proxy", kProxyUsage, exitCode)) {
        return exitCode;
    }
    const std::vector<std::string> servers = line.Values("--server");
    const std::vector<std::string> authServers = line.Values("--auth-server");
    const std::string user = line.Value("--user");
    const std::string community = line.Value("--community", "VYK");
    const std::string dataPath = line.Value("--data");
    const std::string outPath = line.Value("--out");
    const bool json = line.Has("--json");
    uint32_t authType = 2;
    uint32_t messageType = 0;
    uint32_t subType = 0;
    const bool haveType = line.Has("--type");
    const bool haveSubType = line.Has("--subtype");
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
    if (line.Has("--auth-type") &&
        (!ParseNumber(line.Value("--auth-type"), authType) || authType > 2)) {
        return Usage("--auth-type must be 0, 1 or 2, got '" +
                     EscapeForTerminal(line.Value("--auth-type")) + "'");
    }
    for (const char* name : {"--type", "--subtype"}) {
        if (!line.Has(name)) {
            continue;
        }
        const std::string value = line.Value(name);
        if (!ParseNumber(value, number) || number > 0xFFFF) {
            return Usage(std::string(name) + " needs a number from 0 to 65535, got '" +
                         EscapeForTerminal(value) + "'");
        }
        (std::string(name) == "--type" ? messageType : subType) = number;
    }
    if (line.Has("--timeout") && !ParseNumber(line.Value("--timeout"), options.timeoutMs)) {
        return Usage("--timeout needs a number of milliseconds, got '" +
                     EscapeForTerminal(line.Value("--timeout")) + "'");
    }
    if (json && outPath == "-") {
        return Usage("--json and --out - both write to standard output; give --out a file");
    }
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
    if (!dataPath.empty() && !ReadData(dataPath, data, error)) {
        return Usage(error);
    }

    VYKAPICore core(true, true, options.select, &CreateSocketThread);
    core.Startup();
    AuthContextPtr context = MakeRef<AuthContext>();
    if (authType != 0) {
        for (const std::string& text : authServers) {
            if (!context->AddAddress(NetAddress(text))) {
                return Usage("cannot use authentication server '" + text + "'");
            }
        }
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
    if (!dataPath.empty()) {
        op->SetRequestData(new ByteBuffer(data.data(), static_cast<uint32_t>(data.size())));
    }
    const StatusCode status = RunOp(op, options);

    SmartPtr<ByteBuffer> reply = op->GetReplyData();
    if (!outPath.empty() && !WriteReplyData(outPath, reply, error)) {
        std::fprintf(stderr, "vyk proxy: %s\n", error.c_str());
        return 1;
    }
    const uint32_t replySize = reply ? reply->GetSize() : 0;
    if (json) {
        Json out = Json::object();
        out["status"] = StatusToString(status);
        if (status == WS_ServerReq_GetCertFailure) {
            out["login_status"] = StatusToString(op->GetCertFailureDetail());
        }
        out["text"] = ByteText(op->GetReplyText());
        out["data_bytes"] = replySize;
        if (outPath.empty()) {
            out["data_hex"] = Hex(reply);
        } else {
            out["data_file"] = outPath;
        }
        std::printf("%s\n", JsonLine(out).c_str());
    } else {
        // With the data on standard output, the summary goes to standard error.
        FILE* summary = outPath == "-" ? stderr : stdout;
        std::fprintf(summary, "status: %s\n", StatusToString(status));
        if (status == WS_ServerReq_GetCertFailure) {
            std::fprintf(summary, "login: %s\n", StatusToString(op->GetCertFailureDetail()));
        }
        std::fprintf(summary, "text: %s\n", Printable(op->GetReplyText()).c_str());
        if (outPath.empty()) {
            PrintHex(reply);
        } else if (outPath == "-") {
            std::fprintf(summary, "data: %u bytes written to standard output\n", replySize);
        } else {
            std::fprintf(summary, "data: %u bytes written to %s\n", replySize, outPath.c_str());
        }
    }
    StandardOutput::Flush();
    return status == WS_Success ? 0 : 1;
}

} // namespace vyk
