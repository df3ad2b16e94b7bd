#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "servers/config/Config.h"
#include "servers/keys/BlockKeyVerifier.h"
#include "servers/loop/Service.h"
#include "servers/loop/WorkerPool.h"
#include "servers/proxy/DBProxyHandler.h"
#include "servers/proxy/ProxyIdentity.h"
#include "servers/proxy/SessionTable.h"
#include "servers/storage/Storage.h"

namespace vykd {

// The database proxy (service 14) behind peer authentication (service 203). Every
// connection authenticates first (or comes back with a reusable session), then sends
// encrypted requests; the account is always the one of the authenticated certificate.
// All work of a message (public-key operations, the cipher, the database) runs on the
// worker pool, one message of a connection at a time; the event loop only frames.
class DBProxyService : public Service {
public:
    static constexpr uint8_t kLengthFieldSize = 4;

    struct Settings {
        std::vector<std::string> listen;
        uint64_t sessionIdleMs = SessionTable::kDefaultIdleMs;
        uint32_t maxSessionsPerAccount = SessionTable::kDefaultPerAccount;
        uint32_t maxSessions = SessionTable::kDefaultTotal;
        DBProxyHandler::Settings handler;
    };

    // Reads the "[dbproxy]" section; false with a message naming the line.
    static bool LoadSettings(const Config& config, Settings& settings, std::string& error);

    DBProxyService(Storage& storage, const ProxyIdentity& identity, WorkerPool& workers,
                   Settings settings);

    const char* Name() const override { return "dbproxy"; }
    uint8_t LengthFieldSize() const override { return kLengthFieldSize; }
    std::unique_ptr<ServiceSession> NewSession(const std::string& peer) override;

    const Settings& GetSettings() const { return mSettings; }
    SessionTable& Sessions() { return mSessions; }
    // The wall clock in milliseconds since 1970; tests may replace it.
    void SetClock(std::function<uint64_t()> clockMs) { mClockMs = std::move(clockMs); }
    uint64_t NowMs() const { return mClockMs(); }

    const ProxyIdentity& Identity() const { return mIdentity; }
    const BlockKeyVerifier& Verifier() const { return mVerifier; }
    const DBProxyHandler& Handler() const { return mHandler; }
    WorkerPool& Workers() { return mWorkers; }

private:
    const ProxyIdentity& mIdentity;
    BlockKeyVerifier mVerifier;
    WorkerPool& mWorkers;
    Settings mSettings;
    SessionTable mSessions;
    DBProxyHandler mHandler;
    std::function<uint64_t()> mClockMs;
};

} // namespace vykd
