#pragma once

#include <memory>
#include <string>
#include <vector>

#include "servers/auth/AuthService.h"
#include "servers/auth/PasswordHasher.h"
#include "servers/config/Config.h"
#include "servers/directory/DirectoryService.h"
#include "servers/keys/KeyFolder.h"
#include "servers/loop/Log.h"
#include "servers/loop/WorkerPool.h"
#include "servers/metrics/HealthChecks.h"
#include "servers/metrics/MetricsEndpoint.h"
#include "servers/platform/EventLoop.h"
#include "servers/platform/ServiceManager.h"
#include "servers/proxy/DBProxyService.h"
#include "servers/storage/Storage.h"

namespace vykd {

// The "[daemon]" settings.
struct DaemonSettings {
    std::string pidFile;       // written while the daemon runs; "vykd.pid" beside the file
    std::string logFile;       // "-" for standard error
    bool logFileGiven = false; // set in the file, not the default
    LogLevel logLevel = LogLevel::Info;
    // How long a stop waits for the answers of requests already received. A few
    // seconds cover a burst of transfers; a service manager's stop timeout must be
    // longer.
    uint32_t shutdownGraceMs = 5000;
    std::string portsFile; // optional: "service address" lines once every listener is up
    ConnectionLimits limits;
    StorageSettings storage; // "[storage]"
    std::string keysFolder;  // "[keys] folder", "keys" beside the file
    PasswordHasher::Cost passwordCost = PasswordHasher::Interactive();
    uint32_t workers = 0; // 0: one per processor
    uint32_t maxQueuedJobs = 1024;
};

// The stand-in service: loads the configuration, opens every configured listener
// and serves them all from one event loop until it is stopped.
class Daemon {
public:
    Daemon();
    ~Daemon();

    // Reads the file and every service in it; nothing is listened on yet. To serve,
    // the keys are loaded (refused when others may read a private key) and the
    // database opened; the administration commands read the settings only.
    bool Load(const std::string& configPath, std::string& error, bool forServing = true);
    // What Open would refuse, short of listening: the storage is reached and its
    // schema checked (nothing is changed), and the log, pid and ports files can be
    // written. For "check", after Load for serving.
    bool Check(std::string& error);
    // Faults of the configuration that do not stop the daemon (a database password in
    // a file that everyone can read), found by Load; Open logs them too.
    const std::vector<std::string>& Warnings() const { return mWarnings; }
    // Creates and opens the configured storage (once), migrating its schema unless
    // "[storage] migrate = no"; force migrates regardless (for "vykd migrate").
    bool OpenStorage(std::string& error, bool forceMigrate = false);
    // The storage, valid once OpenStorage succeeded.
    Storage& GetStorage() { return *mStorage; }
    // The "[dbproxy]" settings (the defaults when there is no such section).
    const DBProxyService::Settings& ProxySettings() const { return mProxySettings; }
    // Overrides the log file of the configuration.
    void SetLogFile(const std::string& path) { mSettings.logFile = path; }
    // For "start", which detaches from the terminal: standard error leads nowhere
    // there, so "log_file = -" is refused and no log_file means "vykd.log" beside the
    // configuration file.
    bool UseBackgroundLog(std::string& error);
    // Opens the log and every listener and writes the ports file.
    bool Open(std::string& error);
    // Serves until Stop (or SIGTERM/SIGINT when signals are installed), then drains
    // for up to the shutdown grace time. A service manager named in $NOTIFY_SOCKET is
    // told READY=1 once serving, STOPPING=1 when the stop begins and RELOADING=1 then
    // READY=1 around a log reopen (SIGHUP).
    bool Run(std::string& error);
    void Stop();
    void InstallSignalHandlers();

    const DaemonSettings& Settings() const { return mSettings; }
    // "service address" of every listener, in the order opened.
    const std::vector<std::pair<std::string, std::string>>& Listening() const { return mListening; }
    Log& GetLog() { return mLog; }
    // What the configuration would serve, one line per service (for "check").
    std::vector<std::string> Describe() const;

private:
    bool LoadSettings(const Config& config, std::string& error);

    bool OpenAuth(std::string& error);
    bool LoadProxyIdentity(std::string& error);
    bool OpenStorageAndWorkers(std::string& error);
    // On the loop thread after SIGHUP.
    void ReopenLog();
    void NotifyServiceManager(const std::string& state);
    // Tells the health checks what was opened and starts watching the storage.
    void WatchHealth();

    Config mConfig;
    DaemonSettings mSettings;
    std::vector<std::string> mWarnings;
    Log mLog;
    ServiceManager mServiceManager;
    std::unique_ptr<Storage> mStorage;
    KeyFolder mKeys;
    std::unique_ptr<DirectoryService> mDirectory;
    std::unique_ptr<AuthService> mAuth;
    AuthService::Settings mAuthSettings;
    bool mServeAuth = false;
    DBProxyService::Settings mProxySettings;
    ProxyIdentity mProxyIdentity;
    std::unique_ptr<DBProxyService> mProxy;
    bool mServeProxy = false;
    MetricsEndpoint::Settings mMetricsSettings; // no listener when there is no [metrics]
    std::unique_ptr<HealthChecks> mHealth;      // what /readyz reports, with [metrics]
    std::unique_ptr<MetricsEndpoint> mMetrics;
    std::unique_ptr<EventLoop> mLoop;
    std::vector<std::pair<std::string, std::string>> mListening;
    // Last, so it goes first: its threads finish before the loop and the services
    // they report to are destroyed.
    std::unique_ptr<WorkerPool> mWorkers;
};

} // namespace vykd
