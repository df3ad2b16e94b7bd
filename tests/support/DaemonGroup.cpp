#include "tests/support/DaemonGroup.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/Commands.h"

namespace vykdtest {

namespace {

constexpr const char* kPassword = "grid start";

std::string Local(uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

} // namespace

DaemonGroup::DaemonGroup(Paths paths, std::filesystem::path folder, std::string storage)
    : mPaths(std::move(paths)), mFolder(std::move(folder)), mStorage(std::move(storage)) {}

DaemonGroup::~DaemonGroup() {
    for (size_t i = 0; i < mDaemons.size(); ++i) {
        Stop(i, SIGTERM);
    }
}

std::string DaemonGroup::ConfigPath(size_t daemon) const {
    return (mFolder / ("vykd" + std::to_string(daemon) + ".conf")).string();
}

std::vector<uint8_t> DaemonGroup::RecordOf(int account) {
    // Distinct per account, with the bytes that text handling would damage.
    std::vector<uint8_t> record = {'K', '4', 0x00, 0xFF, '\'', '\\', 0x0A};
    for (int i = 0; i < 24; ++i) {
        record.push_back(static_cast<uint8_t>(account * 31 + i));
    }
    return record;
}

std::string DaemonGroup::KeysConfig() const {
    return "[keys]\nfolder = " + (mFolder / "keys").string() + "\n[storage]\n" + mStorage + "\n";
}

void DaemonGroup::WriteInitConfig() const {
    std::filesystem::create_directories(mFolder);
    std::ofstream(mFolder / "password") << kPassword << "\n";
    // The administration commands need a service to read; the daemons' configurations
    // are written by Start, so these commands get one of their own.
    std::ofstream config(mFolder / "init.conf");
    config << KeysConfig()
           << "[auth]\nlisten = 127.0.0.1:1\npassword_operations = 1\n"
              "password_memory_bytes = 8192\n";
}

bool DaemonGroup::Init(std::string& error) {
    WriteInitConfig();
    VYKAPI::test::CommandResult init =
        VYKAPI::test::RunCommand(mPaths.vykd + " init -c " + (mFolder / "init.conf").string());
    if (init.exitCode != 0) {
        error = "vykd init: " + init.output;
        return false;
    }
    // The clients take the verifier key from their working directory.
    std::filesystem::copy_file(mFolder / "keys" / "_vykkver.pub", mFolder / "_vykkver.pub",
                               std::filesystem::copy_options::overwrite_existing);
    return true;
}

bool DaemonGroup::InitFrom(const DaemonGroup& other, std::string& error) {
    WriteInitConfig();
    std::error_code failed;
    // Permissions travel with the files: the private keys stay 0600.
    std::filesystem::copy(other.mFolder / "keys", mFolder / "keys",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing,
                          failed);
    if (!failed) {
        std::filesystem::copy_file(mFolder / "keys" / "_vykkver.pub", mFolder / "_vykkver.pub",
                                   std::filesystem::copy_options::overwrite_existing, failed);
    }
    if (failed) {
        error = "cannot copy the keys: " + failed.message();
        return false;
    }
    return true;
}

void DaemonGroup::WriteConfig(size_t index) const {
    const Daemon& daemon = mDaemons[index];
    const std::string name = "vykd" + std::to_string(index);
    std::ofstream config(ConfigPath(index), std::ios::trunc);
    config << "[daemon]\nlog_file = " << name << ".log\nports_file = " << name
           << ".ports\npid_file = " << name << ".pid\n"
           << mDaemonSettings << "\n"
           << KeysConfig()
           // The cheapest password hashing: these runs are not about its cost.
           << "[auth]\nlisten = " << Local(daemon.authPort)
           << "\npassword_operations = 1\npassword_memory_bytes = 8192\n"
           // Every client of the group logs in from the one loopback address.
           << "max_queued_logins_per_address = 1024\n[dbproxy]\n";
    for (uint16_t port : daemon.proxyPorts) {
        config << "listen = " << Local(port) << "\n";
    }
    config << "[directory]\nlisten = " << Local(daemon.directoryPort) << "\n"
           << "[service /HelixServers/Auth/AuthServer]\naddress = " << Local(daemon.authPort)
           << "\ndisplay = AuthServer\n";
    int entry = 0;
    auto publish = [&](const char* display, uint16_t port) {
        config << "[service /QT7700/" << display << " " << ++entry << "]\naddress = " << Local(port)
               << "\ndisplay = " << display << "\n";
    };
    for (size_t step = 1; step <= mDaemons.size(); ++step) {
        for (uint16_t port : mDaemons[(index + step) % mDaemons.size()].proxyPorts) {
            publish("UserID Server", port);
        }
    }
    for (size_t step = 0; step < mDaemons.size(); ++step) {
        const std::vector<uint16_t>& ports = mDaemons[(index + step) % mDaemons.size()].proxyPorts;
        for (auto port = ports.rbegin(); port != ports.rend(); ++port) {
            publish("Rankings Server", *port);
        }
    }
}

bool DaemonGroup::StartOne(size_t index) {
    Daemon& daemon = mDaemons[index];
    const std::filesystem::path ports = mFolder / ("vykd" + std::to_string(index) + ".ports");
    std::filesystem::remove(ports);
    const std::string config = ConfigPath(index);
    daemon.pid = fork();
    if (daemon.pid == 0) {
        freopen("/dev/null", "w", stdout);
        execl(mPaths.vykd.c_str(), mPaths.vykd.c_str(), "run", "-c", config.c_str(), nullptr);
        _exit(127);
    }
    // Listening once the ports file is written (a failure limit only).
    for (int i = 0; i < 3000 && !std::filesystem::exists(ports); ++i) {
        int status = 0;
        if (waitpid(daemon.pid, &status, WNOHANG) == daemon.pid) {
            daemon.pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!std::filesystem::exists(ports)) {
        Stop(index, SIGKILL);
        return false;
    }
    return true;
}

bool DaemonGroup::Start(const std::vector<int>& proxiesPerDaemon, std::string& error) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        for (size_t i = 0; i < mDaemons.size(); ++i) {
            Stop(i, SIGTERM);
        }
        mDaemons.assign(proxiesPerDaemon.size(), Daemon{});
        for (size_t i = 0; i < mDaemons.size(); ++i) {
            mDaemons[i].directoryPort = VYKAPI::test::FreePort();
            mDaemons[i].authPort = VYKAPI::test::FreePort();
            for (int p = 0; p < proxiesPerDaemon[i]; ++p) {
                mDaemons[i].proxyPorts.push_back(VYKAPI::test::FreePort());
            }
        }
        bool started = true;
        for (size_t i = 0; i < mDaemons.size() && started; ++i) {
            WriteConfig(i);
            started = StartOne(i);
        }
        if (started) {
            return true;
        }
    }
    error = "the daemons did not start; the last log:\n" + Log(mDaemons.size() - 1);
    return false;
}

bool DaemonGroup::AddAccounts(int count, std::string& error) {
    const std::string init = (mFolder / "init.conf").string();
    for (int i = 0; i < count; ++i) {
        const std::string record = (mFolder / ("record" + std::to_string(i))).string();
        {
            std::vector<uint8_t> bytes = RecordOf(i);
            std::ofstream(record, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        VYKAPI::test::CommandResult added = VYKAPI::test::RunCommand(
            mPaths.vykd + " account add " + NameOf(i) + " --password-fd 3 -c " + init + " 3<" +
            (mFolder / "password").string());
        VYKAPI::test::CommandResult set = VYKAPI::test::RunCommand(
            mPaths.vykd + " ratings set " + NameOf(i) + " --kadrel4 " + record + " -c " + init);
        if (added.exitCode != 0 || set.exitCode != 0) {
            error = added.output + set.output;
            return false;
        }
    }
    return true;
}

std::string DaemonGroup::AuthAddress(size_t daemon) const {
    return Local(mDaemons[daemon].authPort);
}

std::string DaemonGroup::ProxyAddress(size_t daemon, size_t proxy) const {
    return Local(mDaemons[daemon].proxyPorts[proxy]);
}

std::vector<std::string> DaemonGroup::DirectoryServers(size_t first) const {
    std::vector<std::string> servers;
    for (size_t step = 0; step < mDaemons.size(); ++step) {
        servers.push_back(Local(mDaemons[(first + step) % mDaemons.size()].directoryPort));
    }
    return servers;
}

int DaemonGroup::Transfer(int account, size_t first, std::string& output) const {
    std::string servers;
    for (const std::string& server : DirectoryServers(first)) {
        servers += " --server " + server;
    }
    VYKAPI::test::CommandResult result = VYKAPI::test::RunCommand(
        "cd " + mFolder.string() + " && " + mPaths.vyk + " transfer" + servers + " --user " +
        NameOf(account) + " --password-fd 3 3<password");
    output = result.output;
    return result.exitCode;
}

int DaemonGroup::Vykd(size_t daemon, const std::string& arguments, std::string& output) const {
    VYKAPI::test::CommandResult result =
        VYKAPI::test::RunCommand(mPaths.vykd + " " + arguments + " -c " + ConfigPath(daemon));
    output = result.output;
    return result.exitCode;
}

bool DaemonGroup::IsRunning(size_t daemon) const {
    return mDaemons[daemon].pid > 0 && kill(mDaemons[daemon].pid, 0) == 0;
}

void DaemonGroup::Stop(size_t index, int signal) {
    Daemon& daemon = mDaemons[index];
    if (daemon.pid > 0) {
        kill(daemon.pid, signal);
        int status = 0;
        waitpid(daemon.pid, &status, 0);
        daemon.pid = -1;
    }
}

std::string DaemonGroup::Log(size_t daemon) const {
    std::ifstream in(mFolder / ("vykd" + std::to_string(daemon) + ".log"));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace vykdtest
