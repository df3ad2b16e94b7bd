#pragma once

// Several vykd processes sharing one key folder (made by one "vykd init") and one
// database, for the end-to-end tests and the benchmarks. Daemon i runs a directory,
// an authentication service and its database proxies. Every directory publishes its
// own daemon's authentication server and every proxy of the group (as "UserID Server"
// and as "Rankings Server"); a client logs in at the daemon whose directory answered
// and takes the proxies in an order of its own.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vykdtest {

class DaemonGroup {
public:
    struct Paths {
        std::string vykd;
        std::string vyk;
    };

    // storage: the body of the [storage] section every daemon gets.
    DaemonGroup(Paths paths, std::filesystem::path folder, std::string storage);
    ~DaemonGroup(); // stops every daemon still running
    DaemonGroup(const DaemonGroup&) = delete;
    DaemonGroup& operator=(const DaemonGroup&) = delete;

    // Lines added to every daemon's [daemon] section from the next Start on.
    void SetDaemonSettings(std::string lines) { mDaemonSettings = std::move(lines); }
    // Makes the folder and the shared keys, and copies the verifier's public key where
    // the clients run.
    bool Init(std::string& error);
    // As Init, with a copy of another group's keys (a process that runs clients of
    // both has one verifier key).
    bool InitFrom(const DaemonGroup& other, std::string& error);
    // Starts one daemon per entry, with that many database proxies; the ports are
    // picked afresh when one was taken before a daemon could bind it.
    bool Start(const std::vector<int>& proxiesPerDaemon, std::string& error);
    // Adds accounts "racer0".. with the password and RecordOf(i) as KADREL4 record,
    // through "vykd account add" and "vykd ratings set" of the first daemon's
    // configuration.
    bool AddAccounts(int count, std::string& error);
    static std::vector<uint8_t> RecordOf(int account);
    static std::string NameOf(int account) { return "racer" + std::to_string(account); }

    // "vyk transfer" of one account, asking daemon first's directory first and every
    // other daemon's after it. Returns the exit code; output gets the log.
    int Transfer(int account, size_t first, std::string& output) const;
    std::string AuthAddress(size_t daemon) const;
    std::string ProxyAddress(size_t daemon, size_t proxy) const;
    // The directories' addresses, daemon first's first.
    std::vector<std::string> DirectoryServers(size_t first) const;
    // Runs a vykd command with daemon i's configuration.
    int Vykd(size_t daemon, const std::string& arguments, std::string& output) const;

    size_t Count() const { return mDaemons.size(); }
    pid_t Pid(size_t daemon) const { return mDaemons[daemon].pid; }
    bool IsRunning(size_t daemon) const;
    // Sends the signal and waits for the daemon to end.
    void Stop(size_t daemon, int signal);
    std::string Log(size_t daemon) const;
    const std::filesystem::path& Folder() const { return mFolder; }
    std::string ConfigPath(size_t daemon) const;

private:
    struct Daemon {
        uint16_t directoryPort = 0;
        uint16_t authPort = 0;
        std::vector<uint16_t> proxyPorts;
        pid_t pid = -1;
    };
    void WriteConfig(size_t daemon) const;
    bool StartOne(size_t daemon);
    std::string KeysConfig() const;
    void WriteInitConfig() const;

    Paths mPaths;
    std::filesystem::path mFolder;
    std::string mStorage;
    std::string mDaemonSettings;
    std::vector<Daemon> mDaemons;
};

} // namespace vykdtest
