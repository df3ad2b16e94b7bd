#include "servers/commands/AdminCommands.h"

#include <sodium.h>

#include <cstdio>

#include "servers/commands/UtcTimeText.h"
#include "servers/platform/SecureFile.h"

namespace vykd {

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "vykd: %s\n", message.c_str());
    return 1;
}

} // namespace

int AdminCommands::Init(Daemon& daemon, const Options& options) {
    if (!options.arguments.empty()) {
        return Fail("init takes no argument, got '" + options.arguments[0] + "'");
    }
    std::vector<std::string> written;
    std::string error;
    const std::string& folder = daemon.Settings().keysFolder;
    const bool done = options.rotate
                          ? KeyFolder::Rotate(folder, options.verifierKey, written, error)
                          : KeyFolder::Init(folder, options.force, written, error);
    if (!done) {
        return Fail(error);
    }
    for (const std::string& path : written) {
        std::printf("wrote %s\n", path.c_str());
    }
    const std::string publicKey = KeyFolder::PathOf(folder, KeyFolder::kVerifierPublicKey);
    if (options.rotate) {
        std::printf("clients keep their %s; copy the new files to every daemon host and "
                    "restart the daemons\n",
                    publicKey.c_str());
    } else {
        std::printf("clients need %s in their working directory\n", publicKey.c_str());
    }
    return 0;
}

bool AdminCommands::ReadPassword(const Options& options, bool confirm, std::string& password,
                                 std::string& error) {
    if (options.passwordFd >= 0) {
        return SecureFile::ReadPasswordFromDescriptor(options.passwordFd, password, error);
    }
    if (!SecureFile::ReadPasswordFromTerminal("Password: ", password, error)) {
        return false;
    }
    if (confirm) {
        std::string again;
        if (!SecureFile::ReadPasswordFromTerminal("Password again: ", again, error)) {
            return false;
        }
        bool same = again == password;
        sodium_memzero(again.data(), again.size());
        if (!same) {
            error = "the passwords differ";
            return false;
        }
    }
    return true;
}

int AdminCommands::Account(Daemon& daemon, const Options& options) {
    static const char* kUsage =
        "usage: vykd account add NAME [--community NAME] [--password-fd N] -c CONFIG\n"
        "       vykd account list -c CONFIG\n"
        "       vykd account remove NAME -c CONFIG\n"
        "       vykd account passwd NAME [--password-fd N] -c CONFIG";
    const std::vector<std::string>& args = options.arguments;
    if (args.empty()) {
        std::fprintf(stderr, "vykd: account needs a subcommand\n%s\n", kUsage);
        return 2;
    }
    const std::string& sub = args[0];
    const size_t wanted = sub == "list" ? 1 : 2;
    if ((sub != "add" && sub != "list" && sub != "remove" && sub != "passwd") ||
        args.size() != wanted) {
        std::fprintf(stderr, "vykd: bad account command '%s' or arguments\n%s\n", sub.c_str(),
                     kUsage);
        return 2;
    }
    std::string error;
    if (!daemon.OpenStorage(error)) {
        return Fail(error);
    }
    Storage& storage = daemon.GetStorage();
    if (sub == "list") {
        std::vector<vykd::Account> accounts;
        if (storage.ListAccounts(accounts, error) != Storage::Result::Ok) {
            return Fail(error);
        }
        std::printf("%-10s %-24s %-12s %s\n", "user_id", "name", "community", "created");
        for (const vykd::Account& account : accounts) {
            std::printf("%-10u %-24s %-12s %s\n", account.userId, account.userName.c_str(),
                        account.community.c_str(), UtcTimeText(account.createdAt).c_str());
        }
        return 0;
    }
    const std::string& name = args[1];
    if (sub == "remove") {
        Storage::Result result = storage.RemoveAccount(name, error);
        if (result != Storage::Result::Ok) {
            return Fail("cannot remove '" + name + "': " + error);
        }
        std::printf("removed %s\n", name.c_str());
        return 0;
    }
    if (sub == "add") {
        vykd::Account existing;
        if (storage.FindAccount(name, existing, error) == Storage::Result::Ok) {
            return Fail("an account named '" + name + "' exists");
        }
    }
    std::string password;
    if (!ReadPassword(options, true, password, error)) {
        return Fail(error);
    }
    if (password.empty()) {
        return Fail("empty password");
    }
    std::string hash;
    PasswordHasher hasher(daemon.Settings().passwordCost);
    bool hashed = hasher.Hash(password, hash);
    sodium_memzero(password.data(), password.size());
    if (!hashed) {
        return Fail("password hashing failed (out of memory?)");
    }
    if (sub == "passwd") {
        if (storage.SetPasswordHash(name, hash, error) != Storage::Result::Ok) {
            return Fail("cannot set the password of '" + name + "': " + error);
        }
        std::printf("password of %s changed\n", name.c_str());
        return 0;
    }
    vykd::Account added;
    if (storage.AddAccount(name, options.community, hash, added, error) != Storage::Result::Ok) {
        return Fail("cannot add '" + name + "': " + error);
    }
    std::printf("added %s: user_id %u, community %s\n", added.userName.c_str(), added.userId,
                added.community.c_str());
    return 0;
}

} // namespace vykd
