#include "tools/CommandSupport.h"

#include <cstdlib>

#include "VYKAPI/VYKSocket/HostPort.h"
#include "VYKAPI/buffers/Utf8Text.h"
#include "VYKAPI/core/SignalCompletion.h"
#include "tools/platform/PasswordInput.h"

namespace vyk {

using namespace VYKAPI;

StatusCode RunOp(AsyncOp* op, const RunOptions& options) {
    if (options.blocking) {
        op->RunBlock(options.timeoutMs);
        return op->GetStatus();
    }
    // The completion is attached before the start, so an operation that ends at once is still
    // noticed, and detached after the wait so that the op does not keep it.
    SmartPtr<SignalCompletion> done = MakeRef<SignalCompletion>();
    op->SetCompletion(done);
    op->RunAsync(options.timeoutMs);
    done->Wait();
    op->SetCompletion(nullptr);
    return op->GetStatus();
}

bool BuildServerList(const std::vector<std::string>& addresses, ServerContextPtr& out,
                     std::string& error) {
    // The caller's pointer is replaced before the first address is checked, so after a failure it
    // holds a partial list.
    out = new ServerContext(false);
    for (const std::string& text : addresses) {
        NetAddress address;
        if (!HostPort::Resolve(text, address, error)) {
            return false;
        }
        if (!out->AddAddress(address)) {
            error = "server '" + text + "' given twice";
            return false;
        }
    }
    return true;
}

bool ToAccountText(const std::string& utf8, std::u16string& out) {
    if (!Utf8ToUtf16(utf8, out)) {
        return false;
    }
    // Works on UTF-16 units: U+00E9 stays, U+20AC becomes one '?', and a character above U+FFFF
    // becomes two, one for each surrogate.
    for (char16_t& c : out) {
        if (c > 0xFF) {
            c = u'?';
        }
    }
    return true;
}

bool FillCredentials(AuthContext& context, const std::string& user, int passwordFd,
                     const std::string& community, std::string& error) {
    std::u16string userName;
    std::u16string communityName;
    if (!ToAccountText(user, userName) || userName.empty()) {
        error = "--user needs a non-empty UTF-8 account name";
        return false;
    }
    if (!ToAccountText(community, communityName)) {
        error = "--community is not valid UTF-8";
        return false;
    }
    std::string password;
    const bool read = passwordFd >= 0 ? PasswordInput::FromDescriptor(passwordFd, password, error)
                                      : PasswordInput::FromTerminal("Password for " + user + ": ",
                                                                    password, error);
    if (!read) {
        return false;
    }
    std::u16string widePassword;
    const bool utf8 = ToAccountText(password, widePassword);
    // The auth context keeps the one copy the login needs; these two go now.
    auto wipe = [](auto& secret) {
        volatile auto* units = secret.data();
        for (size_t i = 0; i < secret.size(); ++i) {
            units[i] = 0;
        }
        secret.clear();
    };
    wipe(password);
    if (!utf8) {
        wipe(widePassword);
        error = "the password is not valid UTF-8";
        return false;
    }
    context.SetUserName(userName);
    context.SetPassword(widePassword);
    wipe(widePassword);
    context.SetCommunity(communityName);
    return true;
}

bool ParseNumber(const std::string& text, uint32_t& out) {
    char* end = nullptr;
    // Base 0 accepts "0x10" as 16 and "010" as 8. A number too big for 64 bits comes back as the
    // largest value, so the range check refuses it too. The minus sign needs its own check because
    // strtoull negates modulo 2^64: "-18446744073709551615" would give 1.
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || value > 0xFFFFFFFFull || text[0] == '-') {
        return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

bool NamesPasswordOption(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") {
            return false;
        }
        if (argument == "--password" || argument.rfind("--password=", 0) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace vyk
