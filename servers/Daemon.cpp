#include "servers/Daemon.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "servers/platform/ProcessControl.h"

namespace vykd {

namespace {

// The loop that SIGTERM and SIGINT stop. Stop only writes to an eventfd, which is
// safe in a signal handler.
EventLoop* gSignalledLoop = nullptr;

// The pointer is null until InstallSignalHandlers sets it and again after the daemon is destroyed.
void OnStopSignal() {
    if (gSignalledLoop) {
        gSignalledLoop->Stop();
    }
}

// Only files a request with the loop. The real work is in ReopenLog, which allocates strings and
// opens a file, neither of which is allowed in a signal handler.
void OnHangUpSignal() {
    if (gSignalledLoop) {
        gSignalledLoop->RequestLogReopen();
    }
}

// A plain function with a context pointer, which is the address of mLog as passed by
// InstallSignalHandlers.
void ReopenLog(void* context) {
    Log& log = *static_cast<Log*>(context);
    std::string error;
    if (log.Reopen(error)) {
        log.Write("log reopened (SIGHUP)");
    } else {
        log.Write("SIGHUP: " + error);
    }
}

} // namespace

Daemon::Daemon() = default;

// The pool goes first, while the services, storage and loop that its jobs refer to still exist.
// The signal pointer is cleared only if it names this daemon's loop, so another daemon's
// registration stays.
Daemon::~Daemon() {
    mWorkers.reset();
    if (gSignalledLoop == mLoop.get()) {
        gSignalledLoop = nullptr;
    }
}

bool Daemon::Load(const std::string& configPath, std::string& error, bool forServing) {
    if (!mConfig.Load(configPath, error)) {
        return false;
    }
    if (!LoadSettings(mConfig, error)) {
        error = configPath + ": " + error;
        return false;
    }
    for (const ConfigSection& section : mConfig.Sections()) {
        const std::string& kind = section.kind;
        if (kind != "daemon" && kind != "directory" && kind != "dir" && kind != "service" &&
            kind != "auth" && kind != "storage" && kind != "keys" && kind != "dbproxy" &&
            kind != "metrics") {
            error = configPath + ": line " + std::to_string(section.line) + ": unknown section [" +
                    kind + "]";
            return false;
        }
    }
    if (mConfig.FindSection("directory")) {
        mDirectory = std::make_unique<DirectoryService>();
        if (!mDirectory->Load(mConfig, error)) {
            error = configPath + ": " + error;
            return false;
        }
    } else if (mConfig.FindSection("dir") || mConfig.FindSection("service")) {
        error = configPath + ": directory entries without a [directory] section";
        return false;
    }
    if (mConfig.FindSection("auth")) {
        AuthService::Settings authSettings;
        if (!AuthService::LoadSettings(mConfig, authSettings, error)) {
            error = configPath + ": " + error;
            return false;
        }
        if (forServing && !mKeys.LoadAuth(mSettings.keysFolder, error)) {
            error += " (\"vykd init\" creates the keys)";
            return false;
        }
        mAuthSettings = authSettings;
        mServeAuth = forServing;
    }
    if (mConfig.FindSection("dbproxy")) {
        if (!DBProxyService::LoadSettings(mConfig, mProxySettings, error)) {
            error = configPath + ": " + error;
            return false;
        }
        if (forServing && !LoadProxyIdentity(error)) {
            return false;
        }
        mServeProxy = forServing;
    }
    if (!MetricsEndpoint::LoadSettings(mConfig, mMetricsSettings, error)) {
        error = configPath + ": " + error;
        return false;
    }
    if (!mDirectory && !mConfig.FindSection("auth") && !mConfig.FindSection("dbproxy")) {
        error = configPath + ": no service configured";
        return false;
    }
    return true;
}

// Fills mProxyIdentity, which the proxy service later holds by reference. The authentication keys
// are loaded only if the key block is still empty, so a configuration with [dbproxy] but no [auth]
// works too.
bool Daemon::LoadProxyIdentity(std::string& error) {
    // The key block (its keys sign the clients' certificates) and the proxies' own keys.
    if ((mKeys.KeyBlock().empty() && !mKeys.LoadAuth(mSettings.keysFolder, error)) ||
        !mKeys.LoadProxy(mSettings.keysFolder, error)) {
        error += " (\"vykd init\" creates the keys)";
        return false;
    }
    const Bytes& block = mKeys.KeyBlock();
    mProxyIdentity.keyBlock =
        new VYKAPI::AuthPubKeyBlock(block.data(), static_cast<uint32_t>(block.size()));
    // Unpacked here, before the proxy service hands the block to its verifier.
    mProxyIdentity.keyBlock->Unpack();
    mProxyIdentity.certificate = mKeys.ProxyCertificate();
    mProxyIdentity.certificate2 = mKeys.ProxyCertificate2();
    mProxyIdentity.privateKey = mKeys.ProxyKey();
    // Catches key files that load but do not make a working identity, so the start fails rather
    // than each client's login.
    if (!mProxyIdentity.IsUsable()) {
        error = "the database proxies' keys in " + mSettings.keysFolder +
                " are not usable (\"vykd init --force\" makes new ones)";
        return false;
    }
    return true;
}

bool Daemon::OpenStorageAndWorkers(std::string& error) {
    // Threads and the database connection are made here, after "start" has forked:
    // neither survives a fork.
    if (!OpenStorage(error)) {
        return false;
    }
    if (!mWorkers) {
        size_t threads = mSettings.workers ? mSettings.workers
                                           : std::max(1u, std::thread::hardware_concurrency());
        mWorkers = std::make_unique<WorkerPool>(threads, mSettings.maxQueuedJobs);
    }
    return true;
}

bool Daemon::OpenStorage(std::string& error, bool forceMigrate) {
    if (mStorage && mStorage->IsOpen()) {
        return true;
    }
    mStorage = Storage::Create(mSettings.storage);
    return mStorage->Open(forceMigrate || mSettings.storage.migrate, error);
}

bool Daemon::OpenAuth(std::string& error) {
    if (!OpenStorageAndWorkers(error)) {
        return false;
    }
    mAuth = std::make_unique<AuthService>(*mStorage, mKeys, *mWorkers);
    mAuthSettings.passwordCost = mSettings.passwordCost;
    mAuth->SetSettings(mAuthSettings);
    return true;
}

bool Daemon::LoadSettings(const Config& config, std::string& error) {
    mSettings = DaemonSettings{};
    mSettings.pidFile = config.ResolvePath("vykd.pid");
    mSettings.logFile = "-";
    mSettings.keysFolder = config.ResolvePath("keys");
    if (!StorageSettings::Load(config, mSettings.storage, error)) {
        return false;
    }
    if (const ConfigSection* keys = config.FindSection("keys")) {
        for (const ConfigEntry& entry : keys->entries) {
            if (entry.key != "folder") {
                error = "line " + std::to_string(entry.line) + ": " + entry.key +
                        ": unknown setting of [keys]";
                return false;
            }
            mSettings.keysFolder = config.ResolvePath(entry.value);
        }
    }
    if (const ConfigSection* auth = config.FindSection("auth")) {
        for (const ConfigEntry& entry : auth->entries) {
            uint64_t value = 0;
            uint64_t* target = nullptr;
            uint64_t limit = 0;
            if (entry.key == "password_operations") {
                target = &mSettings.passwordCost.operations;
                limit = 0xFFFFFFFFu;
            } else if (entry.key == "password_memory_bytes") {
                target = &mSettings.passwordCost.memoryBytes;
                limit = uint64_t{1} << 32;
            } else if (entry.key == "workers" || entry.key == "max_queued_logins") {
                if (!ParseUnsigned(entry, entry.key == "workers" ? 256 : 1000000, value, error)) {
                    return false;
                }
                (entry.key == "workers" ? mSettings.workers : mSettings.maxQueuedJobs) =
                    static_cast<uint32_t>(value);
                continue;
            } else {
                continue;
            }
            if (!ParseUnsigned(entry, limit, value, error)) {
                return false;
            }
            *target = value;
        }
        if (!PasswordHasher::CheckCost(mSettings.passwordCost, error)) {
            return false;
        }
    }
    const ConfigSection* section = config.FindSection("daemon");
    if (!section) {
        return true;
    }
    for (const ConfigEntry& entry : section->entries) {
        uint64_t value = 0;
        if (entry.key == "pid_file") {
            mSettings.pidFile = config.ResolvePath(entry.value);
        } else if (entry.key == "log_file") {
            mSettings.logFile = entry.value == "-" ? entry.value : config.ResolvePath(entry.value);
        } else if (entry.key == "ports_file") {
            mSettings.portsFile = config.ResolvePath(entry.value);
        } else if (entry.key == "idle_timeout_ms") {
            if (!ParsePositive(entry, 24u * 3600 * 1000, value, error)) {
                return false;
            }
            mSettings.limits.idleTimeoutMs = static_cast<uint32_t>(value);
        } else if (entry.key == "max_connections") {
            if (!ParsePositive(entry, 1000000, value, error)) {
                return false;
            }
            mSettings.limits.maxConnections = static_cast<uint32_t>(value);
        } else if (entry.key == "max_pending_output_bytes") {
            if (!ParsePositive(entry, 1u << 30, value, error)) {
                return false;
            }
            mSettings.limits.maxPendingOutputBytes = static_cast<uint32_t>(value);
        } else {
            error = "line " + std::to_string(entry.line) + ": " + entry.key +
                    ": unknown setting of [daemon]";
            return false;
        }
    }
    return true;
}

bool Daemon::Open(std::string& error) {
    if (!mLog.Open(mSettings.logFile, error)) {
        return false;
    }
    // Descriptors the daemon holds besides its connections: listeners, the log, the
    // event loop's own, and some room for what the services open.
    constexpr uint64_t kReservedDescriptors = 32;
    uint64_t descriptors = ProcessControl::RaiseDescriptorLimit();
    if (descriptors != 0 && mSettings.limits.maxConnections + kReservedDescriptors > descriptors) {
        mLog.Write("warning: max_connections " + std::to_string(mSettings.limits.maxConnections) +
                   " does not fit the limit of " + std::to_string(descriptors) +
                   " open files; accepting pauses when descriptors run out");
    }
    if (mServeAuth && !mAuth && !OpenAuth(error)) {
        return false;
    }
    if (mServeProxy && !mProxy) {
        if (!OpenStorageAndWorkers(error)) {
            return false;
        }
        mProxy =
            std::make_unique<DBProxyService>(*mStorage, mProxyIdentity, *mWorkers, mProxySettings);
    }
    mLoop = std::make_unique<EventLoop>(mLog, mSettings.limits);
    mListening.clear();
    if (mDirectory) {
        mDirectory->SetMaxAnswerBytes(mSettings.limits.maxPendingOutputBytes);
        for (const std::string& address : mDirectory->GetSettings().listen) {
            std::string bound;
            if (!mLoop->Listen(address, mDirectory.get(), bound, error)) {
                return false;
            }
            mListening.emplace_back(mDirectory->Name(), bound);
        }
    }
    if (mAuth) {
        for (const std::string& address : mAuth->GetSettings().listen) {
            std::string bound;
            if (!mLoop->Listen(address, mAuth.get(), bound, error)) {
                return false;
            }
            mListening.emplace_back(mAuth->Name(), bound);
        }
    }
    if (mProxy) {
        for (const std::string& address : mProxy->GetSettings().listen) {
            std::string bound;
            if (!mLoop->Listen(address, mProxy.get(), bound, error)) {
                return false;
            }
            mListening.emplace_back(mProxy->Name(), bound);
        }
    }
    if (!mMetricsSettings.listen.empty()) {
        mMetrics = std::make_unique<MetricsEndpoint>(DaemonMetrics::Process(), mMetricsSettings);
        for (const std::string& address : mMetricsSettings.listen) {
            std::string bound;
            if (!mLoop->Listen(address, mMetrics.get(), bound, error)) {
                return false;
            }
            mListening.emplace_back(mMetrics->Name(), bound);
        }
    }
    if (!mSettings.portsFile.empty()) {
        // Written under a temporary name and renamed, so a reader never sees half of it.
        std::string temporary = mSettings.portsFile + ".tmp";
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& [service, address] : mListening) {
            out << service << " " << address << "\n";
        }
        out.close();
        if (!out || std::rename(temporary.c_str(), mSettings.portsFile.c_str()) != 0) {
            error = "cannot write " + mSettings.portsFile;
            return false;
        }
    }
    for (const auto& [service, address] : mListening) {
        mLog.Write(service + " listening on " + address);
    }
    return true;
}

// Call after Open, as it uses mLoop. The pointer is set before the handlers are installed, so an
// early signal already finds the loop. Ignoring SIGPIPE turns a write to a closed connection into
// an error instead of the end of the process.
void Daemon::InstallSignalHandlers() {
    gSignalledLoop = mLoop.get();
    mLoop->SetLogReopenHandler(ReopenLog, &mLog);
    ProcessControl::InstallStopSignalHandler(OnStopSignal);
    ProcessControl::InstallHangUpSignalHandler(OnHangUpSignal);
    ProcessControl::IgnoreBrokenPipe();
}

// Blocks until the loop ends, by Stop, by a signal or by an error. The ports file is removed in
// each of these cases, so it does not go on naming ports that are no longer served.
bool Daemon::Run(std::string& error) {
    if (!mLoop) {
        error = "not opened";
        return false;
    }
    bool ok = mLoop->Run(error);
    mLog.Write(ok ? "stopped" : "stopped: " + error);
    if (!mSettings.portsFile.empty()) {
        std::remove(mSettings.portsFile.c_str());
    }
    return ok;
}

std::vector<std::string> Daemon::Describe() const {
    std::vector<std::string> lines;
    if (mDirectory) {
        std::string line = "directory on";
        for (const std::string& address : mDirectory->GetSettings().listen) {
            line += " " + address;
        }
        const DirectoryTree& tree = mDirectory->Tree();
        line += ": " + std::to_string(tree.DirectoryCount()) + " directories, " +
                std::to_string(tree.ServiceCount()) + " services";
        lines.push_back(line);
    }
    if (mConfig.FindSection("auth")) {
        AuthService::Settings settings;
        std::string ignored;
        AuthService::LoadSettings(mConfig, settings, ignored);
        std::string line = "auth on";
        for (const std::string& address : settings.listen) {
            line += " " + address;
        }
        line += ": database " + mSettings.storage.Describe() + ", keys in " + mSettings.keysFolder;
        KeyFolder keys;
        std::string keyError;
        line += keys.LoadAuth(mSettings.keysFolder, keyError)
                    ? " (block id " + std::to_string(keys.BlockId()) + ")"
                    : " (not usable: " + keyError + ")";
        lines.push_back(line);
    }
    if (mConfig.FindSection("dbproxy")) {
        std::string line = "dbproxy on";
        for (const std::string& address : mProxySettings.listen) {
            line += " " + address;
        }
        line += ": database " + mSettings.storage.Describe() + ", sessions idle for " +
                std::to_string(mProxySettings.sessionIdleMs) + " ms";
        KeyFolder keys;
        std::string keyError;
        line += keys.LoadProxy(mSettings.keysFolder, keyError)
                    ? ""
                    : " (keys not usable: " + keyError + ")";
        lines.push_back(line);
    }
    if (!mMetricsSettings.listen.empty()) {
        std::string line = "metrics on";
        for (const std::string& address : mMetricsSettings.listen) {
            line += " " + address;
        }
        line += ": GET /metrics, " + std::to_string(mMetricsSettings.maxConnections) +
                " connections at most, idle for " + std::to_string(mMetricsSettings.timeoutMs) +
                " ms" + (mMetricsSettings.allowRemote ? ", remote addresses allowed" : "");
        lines.push_back(line);
    }
    return lines;
}

// Does nothing before Open has made the loop; afterwards it makes Run return.
void Daemon::Stop() {
    if (mLoop) {
        mLoop->Stop();
    }
}

} // namespace vykd
