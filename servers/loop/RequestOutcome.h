#pragma once

#include <cstdint>

namespace vykd {

// Which part of the daemon a request (or a connection) belongs to, for its counters.
// The values index the counters' arrays; Label gives the text the scrape shows.
enum class RequestKind : uint8_t {
    Directory, // the directory service
    Auth,      // the authentication service: key blocks and logins
    PeerAuth,  // the peer authentication in front of the database proxies
    DBProxy,   // the database-proxy procedures
    Metrics,   // the metrics endpoint itself
};
constexpr size_t kRequestKindCount = 5;

const char* RequestKindLabel(RequestKind kind);
// The kind of a service by its name ("directory", "auth", "dbproxy", "metrics");
// Directory for a name it does not know.
RequestKind RequestKindOfService(const char* serviceName);

// What one handled message amounted to. A session notes it while it handles the
// message; the event loop takes it when the answer is applied and times the request.
struct RequestOutcome {
    // A status for a request that was not answered: the connection was dropped.
    static constexpr int64_t kDropped = int64_t{1} << 40;

    // What else the request completed, beside being a request of its kind.
    enum class Event : uint8_t {
        None,
        LoginFinished, // the final answer of a login (success or refusal)
        Transfer,      // a copy of the ratings to the QT7700 database (1005/7)
    };

    RequestKind kind = RequestKind::Directory;
    // The status answered (0 for an answer that carries none, such as a challenge); for
    // the metrics endpoint the HTTP status code; kDropped for no answer.
    int64_t status = 0;
    Event event = Event::None;
};

} // namespace vykd
