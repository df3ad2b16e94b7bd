#include "servers/proxy/DBProxyService.h"

#include <chrono>

#include "servers/config/AddressText.h"
#include "servers/loop/FrameReader.h"
#include "servers/proxy/DBProxyConnection.h"

namespace vykd {

namespace {

uint64_t WallClockMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

} // namespace

bool DBProxyService::LoadSettings(const Config& config, Settings& settings, std::string& error) {
    settings = Settings{};
    const ConfigSection* section = config.FindSection("dbproxy");
    if (!section) {
        return true;
    }
    for (const ConfigEntry& entry : section->entries) {
        uint64_t value = 0;
        if (entry.key == "listen") {
            if (!CheckListenLine(entry, error)) {
                return false;
            }
            settings.listen.push_back(entry.value);
        } else if (entry.key == "session_idle_ms") {
            if (!ParseUnsigned(entry, 24ull * 3600 * 1000, value, error)) {
                return false;
            }
            settings.sessionIdleMs = value;
        } else if (entry.key == "max_sessions_per_account" || entry.key == "max_sessions") {
            if (!ParsePositive(entry, SessionTable::kMaxTotal, value, error)) {
                return false;
            }
            (entry.key == "max_sessions" ? settings.maxSessions : settings.maxSessionsPerAccount) =
                static_cast<uint32_t>(value);
        } else if (entry.key == "max_record_bytes") {
            // The record must fit one request frame.
            if (!ParsePositive(entry, FrameReader::kLengthLimit - 64, value, error)) {
                return false;
            }
            settings.handler.maxRecordBytes = value;
        } else if (entry.key == "reply_part_bytes") {
            if (!ParsePositive(entry, 200000, value, error)) {
                return false;
            }
            settings.handler.partBytes = value;
        } else {
            error = "line " + std::to_string(entry.line) + ": " + entry.key +
                    ": unknown setting of [dbproxy]";
            return false;
        }
    }
    if (settings.listen.empty()) {
        error = "line " + std::to_string(section->line) + ": [dbproxy] needs a listen address";
        return false;
    }
    return true;
}

DBProxyService::DBProxyService(Storage& storage, const ProxyIdentity& identity, WorkerPool& workers,
                               Settings settings)
    : mIdentity(identity), mVerifier(identity.keyBlock.get()), mWorkers(workers),
      mSettings(std::move(settings)),
      mSessions(mSettings.sessionIdleMs, mSettings.maxSessionsPerAccount, mSettings.maxSessions),
      mHandler(storage, mSettings.handler, kLengthFieldSize), mClockMs(WallClockMs) {}

std::unique_ptr<ServiceSession> DBProxyService::NewSession(const std::string& /*peer*/) {
    return std::make_unique<DBProxyConnection>(*this);
}

} // namespace vykd
