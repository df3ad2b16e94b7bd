#include "servers/commands/Daemon.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "servers/platform/ProcessControl.h"
#include "servers/platform/SecureFile.h"
#include "servers/storage/PgConnection.h"

namespace vykd {

namespace {

// The loop that SIGTERM and SIGINT stop. Stop only writes to an eventfd, which is
// safe in a signal handler.
EventLoop* gSignalledLoop = nullptr;

void OnStopSignal() {
    if (gSignalledLoop) {
        gSignalledLoop->Stop();
    }
}

void OnHangUpSignal() {
    if (gSignalledLoop) {
        gSignalledLoop->RequestLogReopen();
    }
}

} // namespace

Daemon::Daemon() = default;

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
    mWarnings.clear();
    if (mSettings.storage.backend == StorageSettings::Backend::Postgresql &&
        PgConnection::HoldsSecret(mSettings.storage.connection) &&
        SecureFile::IsReadableByOthers(configPath)) {
        mWarnings.push_back(configPath +
                            " holds a database password and every user may read it: chmod "
                            "o-r it, or keep the password in ~/.pgpass (passfile=)");
    }
    // Files made by an older vykd (or by hand) keep their mode; new ones are private.
    if (mSettings.storage.backend == StorageSettings::Backend::Sqlite &&
        SecureFile::IsReadableByOthers(mSettings.storage.databasePath)) {
        mWarnings.push_back(mSettings.storage.databasePath +
                            " holds the password hashes and every user may read it: chmod 600 "
                            "it and its -wal and -shm files");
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

bool Daemon::LoadProxyIdentity(std::string& error) {
    // The key block (its keys sign the clients' certificates) and the proxies' own keys.
    if (!mKeys.LoadProxy(mSettings.keysFolder, error)) {
        return false;
    }
    const Bytes& block = mKeys.KeyBlock();
    mProxyIdentity.keyBlock =
        new VYKAPI::AuthPubKeyBlock(block.data(), static_cast<uint32_t>(block.size()));
    mProxyIdentity.keyBlock->Unpack();
    mProxyIdentity.certificate = mKeys.ProxyCertificate();
    mProxyIdentity.certificate2 = mKeys.ProxyCertificate2();
    mProxyIdentity.privateKey = mKeys.ProxyKey();
    if (!mProxyIdentity.IsUsable()) {
        error = "the database proxies' keys in " + mSettings.keysFolder +
                " are not usable (\"vykd init --force\" makes new ones)";
        return false;
    }
    return true;
}

bool Daemon::Check(std::string& error) {
    const std::pair<const char*, const std::string*> written[] = {
        {"log_file", &mSettings.logFile},
        {"pid_file", &mSettings.pidFile},
        {"ports_file", &mSettings.portsFile},
    };
    for (const auto& [setting, path] : written) {
        if (!path->empty() && *path != "-" && !SecureFile::CanAppend(*path, error)) {
            error = std::string(setting) + ": " + error;
            return false;
        }
    }
    if (mServeAuth || mServeProxy) {
        std::unique_ptr<Storage> storage = Storage::Create(mSettings.storage);
        if (!storage->Check(mSettings.storage.migrate, error)) {
            return false;
        }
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
            uint64_t minimum = 0;
            uint64_t limit = 0;
            if (entry.key == "password_operations") {
                target = &mSettings.passwordCost.operations;
                minimum = PasswordHasher::Minimum().operations;
                limit = 0xFFFFFFFFu;
            } else if (entry.key == "password_memory_bytes") {
                target = &mSettings.passwordCost.memoryBytes;
                minimum = PasswordHasher::Minimum().memoryBytes;
                limit = uint64_t{1} << 32;
            } else if (entry.key == "workers" || entry.key == "max_queued_logins") {
                // workers = 0 is one per processor; no room for a queued login is no service.
                const bool parsed = entry.key == "workers"
                                        ? ParseUnsigned(entry, 256, value, error)
                                        : ParsePositive(entry, 1000000, value, error);
                if (!parsed) {
                    return false;
                }
                (entry.key == "workers" ? mSettings.workers : mSettings.maxQueuedJobs) =
                    static_cast<uint32_t>(value);
                continue;
            } else {
                continue;
            }
            if (!ParseNumber(entry, minimum, limit, value, error)) {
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
            mSettings.logFileGiven = true;
        } else if (entry.key == "log_level") {
            if (!Log::ParseLevel(entry.value, mSettings.logLevel)) {
                error = "line " + std::to_string(entry.line) + ": log_level: expected error, " +
                        "warning, info or debug, got '" + entry.value + "'";
                return false;
            }
        } else if (entry.key == "shutdown_grace_ms") {
            if (!ParseUnsigned(entry, 600000, value, error)) {
                return false;
            }
            mSettings.shutdownGraceMs = static_cast<uint32_t>(value);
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
        } else if (entry.key == "max_connections_per_address") {
            if (!ParsePositive(entry, 1000000, value, error)) {
                return false;
            }
            mSettings.limits.maxConnectionsPerAddress = static_cast<uint32_t>(value);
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

bool Daemon::UseBackgroundLog(std::string& error) {
    if (mSettings.logFile == "-" && mSettings.logFileGiven) {
        error = "log_file = - (standard error) is for \"vykd run\": \"vykd start\" detaches "
                "from the terminal and its standard error leads nowhere; give log_file a "
                "file, or leave it out for vykd.log beside the configuration";
        return false;
    }
    if (mSettings.logFile == "-") {
        mSettings.logFile = mConfig.ResolvePath("vykd.log");
    }
    return true;
}

bool Daemon::Open(std::string& error) {
    mLog.SetLevel(mSettings.logLevel);
    if (!mLog.Open(mSettings.logFile, error)) {
        return false;
    }
    for (const std::string& warning : mWarnings) {
        mLog.Write("warning: " + warning);
    }
    // Descriptors the daemon holds besides its connections: listeners, the log, the
    // event loop's own, and some room for what the services open.
    constexpr uint64_t kReservedDescriptors = 32;
    uint64_t descriptors = ProcessControl::RaiseDescriptorLimit();
    if (descriptors != 0 && mSettings.limits.maxConnections + kReservedDescriptors > descriptors) {
        mLog.Write(LogLevel::Warning,
                   "max_connections " + std::to_string(mSettings.limits.maxConnections) +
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
    mLoop->SetShutdownGraceMs(mSettings.shutdownGraceMs);
    mLoop->SetStopHandler([this] {
        // The grace time, and the second the running work may take after it, so that a
        // manager whose stop timeout is shorter does not cut the drain off.
        const uint64_t drainUs = (uint64_t{mSettings.shutdownGraceMs} + 2000) * 1000;
        NotifyServiceManager("STOPPING=1\nSTATUS=answering the requests received\n"
                             "EXTEND_TIMEOUT_USEC=" +
                             std::to_string(drainUs));
    });
    mLoop->SetQuiesceHandler([this] {
        // Work still queued would store what can no longer be answered: it is dropped,
        // and what runs gets a moment to finish so that its answer can still go out (a
        // database call that hangs does not hold the stop for longer).
        constexpr uint32_t kRunningWorkMs = 1000;
        if (mWorkers) {
            const size_t dropped = mWorkers->DiscardAndWait(kRunningWorkMs);
            if (dropped != 0) {
                mLog.Write(LogLevel::Warning,
                           std::to_string(dropped) + " queued requests dropped unanswered");
            }
        }
    });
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
        mHealth = std::make_unique<HealthChecks>();
        mMetrics =
            std::make_unique<MetricsEndpoint>(DaemonMetrics::Process(), *mHealth, mMetricsSettings);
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
    WatchHealth();
    return true;
}

void Daemon::WatchHealth() {
    if (!mHealth) {
        return;
    }
    mHealth->SetListening(mLoop.get(), mListening.size());
    mHealth->SetKeys(mServeAuth || mServeProxy, "loaded from " + mSettings.keysFolder +
                                                    " (block id " +
                                                    std::to_string(mKeys.BlockId()) + ")");
    mHealth->SetWorkers(mWorkers.get());
    if (mStorage && mStorage->IsOpen()) {
        const bool sqlite = mSettings.storage.backend == StorageSettings::Backend::Sqlite;
        mHealth->WatchStorage(*mStorage, sqlite ? "sqlite" : "postgresql",
                              mMetricsSettings.storageCheckMs);
    }
}

void Daemon::InstallSignalHandlers() {
    gSignalledLoop = mLoop.get();
    mLoop->SetLogReopenHandler([](void* daemon) { static_cast<Daemon*>(daemon)->ReopenLog(); },
                               this);
    ProcessControl::InstallStopSignalHandler(OnStopSignal);
    ProcessControl::InstallHangUpSignalHandler(OnHangUpSignal);
    ProcessControl::IgnoreBrokenPipe();
}

bool Daemon::Run(std::string& error) {
    if (!mLoop) {
        error = "not opened";
        return false;
    }
    NotifyServiceManager("READY=1\nSTATUS=serving on " + std::to_string(mListening.size()) +
                         " listeners");
    bool ok = mLoop->Run(error);
    if (ok) {
        mLog.Write("stopped");
    } else {
        mLog.Write(LogLevel::Error, "stopped: " + error);
    }
    if (!mSettings.portsFile.empty()) {
        std::remove(mSettings.portsFile.c_str());
    }
    return ok;
}

void Daemon::ReopenLog() {
    NotifyServiceManager("RELOADING=1\nMONOTONIC_USEC=" +
                         std::to_string(ServiceManager::MonotonicMicroseconds()));
    std::string error;
    if (mLog.Reopen(error)) {
        mLog.Write("log reopened (SIGHUP)");
    } else {
        mLog.Write(LogLevel::Error, "SIGHUP: " + error);
    }
    NotifyServiceManager("READY=1");
}

void Daemon::NotifyServiceManager(const std::string& state) {
    std::string error;
    if (!mServiceManager.Notify(state, error)) {
        mLog.Write(LogLevel::Warning, error);
    }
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
        if (!mKeys.KeyBlock().empty()) {
            line += " (block id " + std::to_string(mKeys.BlockId()) + ")";
        }
        lines.push_back(line);
    }
    if (mConfig.FindSection("dbproxy")) {
        std::string line = "dbproxy on";
        for (const std::string& address : mProxySettings.listen) {
            line += " " + address;
        }
        line += ": database " + mSettings.storage.Describe() + ", sessions idle for " +
                std::to_string(mProxySettings.sessionIdleMs) + " ms";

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

void Daemon::Stop() {
    if (mLoop) {
        mLoop->Stop();
    }
}

} // namespace vykd
