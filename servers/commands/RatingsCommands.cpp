#include "servers/commands/RatingsCommands.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "servers/commands/UtcTimeText.h"

namespace vykd {

namespace {

// Bytes of a record that "show" prints in hex; the rest is counted.
constexpr size_t kShownBytes = 64;

const char* kUsage = "usage: vykd ratings set ACCOUNT --kadrel4 FILE -c CONFIG\n"
                     "       vykd ratings show ACCOUNT -c CONFIG\n"
                     "       vykd ratings reset ACCOUNT -c CONFIG";

int Fail(const std::string& message, int code = 1) {
    std::fprintf(stderr, "vykd: %s\n", message.c_str());
    return code;
}

std::string Describe(bool present, const std::vector<uint8_t>& record) {
    if (!present) {
        return "none";
    }
    static const char* kHex = "0123456789abcdef";
    std::string text = std::to_string(record.size()) + " bytes";
    if (!record.empty()) {
        text += ": ";
    }
    for (size_t i = 0; i < record.size() && i < kShownBytes; ++i) {
        text += kHex[record[i] >> 4];
        text += kHex[record[i] & 15];
    }
    if (record.size() > kShownBytes) {
        text += "...";
    }
    return text;
}

} // namespace

int RatingsCommands::Run(Daemon& daemon, const std::vector<std::string>& arguments,
                         const std::string& kadrel4File) {
    if (arguments.size() != 2) {
        return Fail(std::string(arguments.empty() ? "ratings needs a subcommand"
                                                  : "ratings takes one account") +
                        "\n" + kUsage,
                    2);
    }
    const std::string& sub = arguments[0];
    const std::string& name = arguments[1];
    if (sub != "set" && sub != "show" && sub != "reset") {
        return Fail("unknown ratings command '" + sub + "'\n" + kUsage, 2);
    }
    if ((sub == "set") != !kadrel4File.empty()) {
        return Fail(std::string(sub == "set" ? "ratings set needs --kadrel4 FILE"
                                             : "--kadrel4 belongs to ratings set") +
                        "\n" + kUsage,
                    2);
    }
    // Read before the database is touched, so a bad file changes nothing.
    std::vector<uint8_t> record;
    if (sub == "set") {
        std::ifstream in(kadrel4File, std::ios::binary);
        if (!in) {
            return Fail("cannot read " + kadrel4File);
        }
        record.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            return Fail("cannot read " + kadrel4File);
        }
        if (record.empty()) {
            return Fail(kadrel4File + " is empty: a ratings record has at least one byte");
        }
        // What cannot be fetched in one request could not be transferred either.
        const size_t limit = daemon.ProxySettings().handler.maxRecordBytes;
        if (record.size() > limit) {
            return Fail(kadrel4File + " has " + std::to_string(record.size()) +
                        " bytes, more than the " + std::to_string(limit) +
                        " that a transfer accepts (max_record_bytes of [dbproxy])");
        }
    }
    std::string error;
    if (!daemon.OpenStorage(error)) {
        return Fail(error);
    }
    Storage& storage = daemon.GetStorage();
    Account account;
    Storage::Result found = storage.FindAccount(name, account, error);
    if (found == Storage::Result::NotFound) {
        return Fail("no account '" + name + "'");
    }
    if (found != Storage::Result::Ok) {
        return Fail(error);
    }
    if (sub == "set") {
        if (storage.SetKadrel4Record(account.userId, record, error) != Storage::Result::Ok) {
            return Fail("cannot store the KADREL4 record of '" + name + "': " + error);
        }
        std::printf("%s: KADREL4 record of %zu bytes stored\n", account.userName.c_str(),
                    record.size());
        return 0;
    }
    if (sub == "reset") {
        if (storage.ResetTransfer(account.userId, error) != Storage::Result::Ok) {
            return Fail("cannot reset '" + name + "': " + error);
        }
        std::printf("%s: QT7700 record and transfer forgotten\n", account.userName.c_str());
        return 0;
    }
    RatingsState ratings;
    if (storage.GetRatings(account.userId, ratings, error) != Storage::Result::Ok) {
        return Fail(error);
    }
    std::printf("account:     %s (user id %u)\n", account.userName.c_str(), account.userId);
    std::printf("KADREL4:     %s\n", Describe(ratings.hasKadrel4, ratings.kadrel4).c_str());
    std::printf("QT7700:      %s\n", Describe(ratings.hasQt7700, ratings.qt7700).c_str());
    std::printf("transferred: %s\n",
                ratings.transferred ? UtcTimeText(ratings.transferredAt).c_str() : "no");
    return 0;
}

} // namespace vykd
