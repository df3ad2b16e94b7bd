// Feeds arbitrary bytes to the metrics endpoint the way a connection does: in pieces
// of the sizes the input's first bytes give, each piece to the session. Every answer
// must be one whole HTTP/1.1 response whose Content-Length matches what follows its
// head (or nothing, for HEAD), and the session must stop at the head limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "servers/counters/DaemonMetrics.h"
#include "servers/metrics/HealthChecks.h"
#include "servers/metrics/HttpRequestHead.h"
#include "servers/metrics/MetricsEndpoint.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// One response: its head, Content-Length, and a body of that length unless the request
// was HEAD (then none). Returns the bytes it took.
size_t CheckResponse(const std::string& text, size_t at) {
    Check(text.compare(at, 9, "HTTP/1.1 ") == 0);
    const size_t headEnd = text.find("\r\n\r\n", at);
    Check(headEnd != std::string::npos);
    const std::string head = text.substr(at, headEnd - at);
    const size_t field = head.find("\r\nContent-Length: ");
    Check(field != std::string::npos);
    const size_t length = std::strtoul(head.c_str() + field + 18, nullptr, 10);
    const size_t bodyStart = headEnd + 4;
    const size_t rest = text.size() - bodyStart;
    // Either the body follows, or (HEAD) the next response or the end does.
    if (rest >= length &&
        (rest == length || text.compare(bodyStart + length, 9, "HTTP/1.1 ") == 0)) {
        return bodyStart + length - at;
    }
    Check(rest == 0 || text.compare(bodyStart, 9, "HTTP/1.1 ") == 0);
    return bodyStart - at;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vykd::DaemonMetrics metrics;
    static vykd::HealthChecks health;
    static vykd::MetricsEndpoint endpoint(metrics, health, vykd::MetricsEndpoint::Settings{});
    if (size < 2) {
        return 0;
    }
    // The parser alone, on the whole input.
    {
        vykd::HttpRequestHead head;
        size_t headBytes = 0;
        const std::string text(reinterpret_cast<const char*>(data), size);
        if (head.Parse(text, headBytes) == vykd::HttpRequestHead::Verdict::Ok) {
            Check(headBytes <= size && !head.Method().empty());
        }
    }
    // The session, fed in pieces.
    const size_t piece = 1 + data[0] % 64;
    data += 1;
    size -= 1;
    std::unique_ptr<vykd::ServiceSession> session = endpoint.NewSession("127.0.0.1:1");
    size_t fed = 0;
    size_t sinceAnswer = 0;
    while (fed < size) {
        const size_t take = std::min(piece, size - fed);
        std::vector<uint8_t> bytes(data + fed, data + fed + take);
        fed += take;
        std::vector<vykd::Frame> replies;
        std::string logLine;
        vykd::SessionAction action = session->OnMessage(bytes, replies, logLine);
        std::string answered;
        for (const vykd::Frame& reply : replies) {
            answered.append(reply.begin(), reply.end());
        }
        for (size_t at = 0; at < answered.size();) {
            at += CheckResponse(answered, at);
        }
        Check(replies.size() == session->Outcomes().size());
        session->Outcomes().clear();
        Check(action == vykd::SessionAction::Continue ||
              action == vykd::SessionAction::ReplyAndClose);
        if (action == vykd::SessionAction::ReplyAndClose) {
            break;
        }
        // A session that goes on holds at most one head's worth of bytes (and the rest
        // of the piece that finished the last answer).
        sinceAnswer = replies.empty() ? sinceAnswer + take : 0;
        Check(sinceAnswer <= vykd::MetricsEndpoint::kMaxHeadBytes + piece);
    }
    return 0;
}
