#include "servers/metrics/MetricsEndpoint.h"

#include <algorithm>

#include "servers/config/AddressText.h"
#include "servers/counters/ExpositionWriter.h"
#include "servers/metrics/HttpRequestHead.h"

namespace vykd {

namespace {

const char* ReasonPhrase(int code) {
    switch (code) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    }
    return "Error";
}

Frame Response(int code, const std::string& contentType, const std::string& body, bool withBody,
               bool close, const std::string& extraFields = "") {
    std::string text = "HTTP/1.1 " + std::to_string(code) + " " + ReasonPhrase(code) + "\r\n" +
                       "Content-Type: " + contentType + "\r\n" +
                       "Content-Length: " + std::to_string(body.size()) + "\r\n" + extraFields +
                       (close ? "Connection: close\r\n" : "") + "\r\n";
    if (withBody) {
        text += body;
    }
    return Frame(text.begin(), text.end());
}

constexpr const char* kPlainText = "text/plain; charset=utf-8";

bool IsLoopback(const VYKAPI::NetAddress& address) {
    uint8_t bytes[6];
    address.GetBytes(bytes);
    return bytes[2] == 127; // port first, then the address in network order
}

class MetricsSession : public ServiceSession {
public:
    explicit MetricsSession(const MetricsEndpoint& endpoint) : mEndpoint(endpoint) {}

    SessionAction OnMessage(const std::vector<uint8_t>& bytes, std::vector<Frame>& replies,
                            std::string& logLine) override {
        mBuffer.append(bytes.begin(), bytes.end());
        // A head ends with a line feed: without a new one nothing can have completed, and
        // a client sending a byte at a time does not make every byte cost a parse.
        if (std::find(bytes.begin(), bytes.end(), '\n') == bytes.end()) {
            if (mBuffer.size() > MetricsEndpoint::kMaxHeadBytes) {
                return Refuse(431, "request head too long", replies, logLine);
            }
            return SessionAction::Continue;
        }
        // Requests sent one after another without waiting (pipelined) are answered in order.
        for (int answered = 0;; ++answered) {
            if (answered == MetricsEndpoint::kMaxPipelined) {
                logLine = "closed after " + std::to_string(answered) + " pipelined requests";
                mBuffer.clear();
                return SessionAction::ReplyAndClose;
            }
            HttpRequestHead head;
            size_t headBytes = 0;
            const HttpRequestHead::Verdict verdict = head.Parse(mBuffer, headBytes);
            if (verdict == HttpRequestHead::Verdict::NeedMore) {
                if (mBuffer.size() > MetricsEndpoint::kMaxHeadBytes) {
                    return Refuse(431, "request head too long", replies, logLine);
                }
                return SessionAction::Continue;
            }
            if (headBytes > MetricsEndpoint::kMaxHeadBytes) {
                return Refuse(431, "request head too long", replies, logLine);
            }
            if (verdict == HttpRequestHead::Verdict::Invalid) {
                return Refuse(400, "not an HTTP request", replies, logLine);
            }
            if (verdict == HttpRequestHead::Verdict::UnsupportedVersion) {
                return Refuse(505, "not HTTP/1.x", replies, logLine);
            }
            mBuffer.erase(0, headBytes);
            // The endpoint reads no bodies: after a request with one, the stream cannot be
            // followed, so the connection ends with the answer.
            const bool close = !head.KeepAlive() || head.HasBody();
            Answer(head, close, replies, logLine);
            if (close) {
                return SessionAction::ReplyAndClose;
            }
            if (mBuffer.empty()) {
                return SessionAction::Continue;
            }
        }
    }

private:
    void Answer(const HttpRequestHead& head, bool close, std::vector<Frame>& replies,
                std::string& logLine) {
        const bool isHead = head.Method() == "HEAD";
        // An HTTP/1.0 client takes the connection as ending unless told it does not.
        const std::string persistence =
            !close && head.MinorVersion() == 0 ? "Connection: keep-alive\r\n" : "";
        int code = 200;
        if (head.Method() != "GET" && !isHead) {
            code = 405;
            replies.push_back(Response(code, kPlainText, "only GET and HEAD are served\n", true,
                                       close, "Allow: GET, HEAD\r\n" + persistence));
        } else if (head.Path() == "/metrics") {
            replies.push_back(Response(code, MetricsEndpoint::kContentType, mEndpoint.Render(),
                                       !isHead, close, persistence));
        } else if (head.Path() == "/healthz") {
            // Answered from the event loop: the daemon is alive and serving connections.
            replies.push_back(Response(code, kPlainText, "ok\n", !isHead, close, persistence));
        } else if (head.Path() == "/readyz") {
            const std::vector<HealthChecks::Check> checks = mEndpoint.Health().Readiness();
            const bool ready = HealthChecks::AllOk(checks);
            code = ready ? 200 : 503;
            std::string body = ready ? "ready\n" : "not ready\n";
            for (const HealthChecks::Check& check : checks) {
                body +=
                    check.name + ": " + (check.ok ? "ok" : "failed") + ", " + check.detail + "\n";
            }
            replies.push_back(Response(code, kPlainText, body, !isHead, close, persistence));
        } else {
            code = 404;
            replies.push_back(Response(code, kPlainText,
                                       "not found: the figures are at /metrics, the health "
                                       "checks at /healthz and /readyz\n",
                                       !isHead, close, persistence));
        }
        NoteOutcome({RequestKind::Metrics, code});
        if (code != 200 && mEndpoint.GetSettings().logScrapes) {
            logLine = head.Method() + " " + head.Path() + " " + std::to_string(code);
        }
    }

    SessionAction Refuse(int code, const char* why, std::vector<Frame>& replies,
                         std::string& logLine) {
        replies.push_back(
            Response(code, "text/plain; charset=utf-8", std::string(why) + "\n", true, true));
        NoteOutcome({RequestKind::Metrics, code});
        logLine = "refused with " + std::to_string(code) + ": " + why;
        mBuffer.clear();
        return SessionAction::ReplyAndClose;
    }

    const MetricsEndpoint& mEndpoint;
    std::string mBuffer;
};

} // namespace

bool MetricsEndpoint::LoadSettings(const Config& config, Settings& settings, std::string& error) {
    settings = Settings{};
    const ConfigSection* section = config.FindSection("metrics");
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
        } else if (entry.key == "allow_remote") {
            if (!ParseBool(entry, settings.allowRemote, error)) {
                return false;
            }
        } else if (entry.key == "timeout_ms") {
            if (!ParsePositive(entry, 3600u * 1000, value, error)) {
                return false;
            }
            settings.timeoutMs = static_cast<uint32_t>(value);
        } else if (entry.key == "max_connections") {
            if (!ParsePositive(entry, 1024, value, error)) {
                return false;
            }
            settings.maxConnections = static_cast<uint32_t>(value);
        } else if (entry.key == "log_scrapes") {
            if (!ParseBool(entry, settings.logScrapes, error)) {
                return false;
            }
        } else if (entry.key == "storage_check_ms") {
            if (!ParsePositive(entry, 3600u * 1000, value, error)) {
                return false;
            }
            settings.storageCheckMs = static_cast<uint32_t>(value);
        } else {
            error = "line " + std::to_string(entry.line) + ": " + entry.key +
                    ": unknown setting of [metrics]";
            return false;
        }
    }
    if (settings.listen.empty()) {
        error = "line " + std::to_string(section->line) + ": [metrics] needs a listen address";
        return false;
    }
    if (!settings.allowRemote) {
        for (const ConfigEntry* entry : section->All("listen")) {
            VYKAPI::NetAddress address;
            ParseAddressText(entry->value, address, error);
            if (!IsLoopback(address)) {
                error = "line " + std::to_string(entry->line) + ": listen: " + entry->value +
                        " is not a loopback address; the figures are served beyond this "
                        "machine only with 'allow_remote = yes'";
                return false;
            }
        }
    }
    return true;
}

MetricsEndpoint::MetricsEndpoint(const DaemonMetrics& metrics, const HealthChecks& health,
                                 Settings settings)
    : mMetrics(metrics), mHealth(health), mSettings(std::move(settings)) {}

std::string MetricsEndpoint::Render() const {
    ExpositionWriter health;
    mHealth.WriteMetrics(health);
    return mMetrics.Render() + health.Text();
}

std::unique_ptr<ServiceSession> MetricsEndpoint::NewSession(const std::string& /*peer*/) {
    return std::make_unique<MetricsSession>(*this);
}

} // namespace vykd
