#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vykd {

// The head of one HTTP/1.x request (request line and header fields), as far as the
// metrics endpoint needs it. It is read only once complete, from a buffer that the
// caller bounds.
class HttpRequestHead {
public:
    enum class Verdict {
        NeedMore, // no empty line yet
        Ok,
        Invalid,            // answer 400 and close
        UnsupportedVersion, // answer 505 and close
    };

    // Looks for a complete head at the start of text; on Ok, headBytes is its length
    // with the empty line that ends it.
    Verdict Parse(const std::string& text, size_t& headBytes);

    const std::string& Method() const { return mMethod; }
    // The path of the target without its query ("/metrics" from "/metrics?x=1" or
    // from "http://host/metrics").
    const std::string& Path() const { return mPath; }
    int MinorVersion() const { return mMinorVersion; }
    // Whether the client keeps the connection for another request: HTTP/1.1 unless it
    // says "Connection: close", HTTP/1.0 only with "Connection: keep-alive".
    bool KeepAlive() const { return mKeepAlive; }
    // A body follows (Content-Length above 0, or any Transfer-Encoding): the endpoint
    // reads none, so it answers and closes.
    bool HasBody() const { return mHasBody; }

private:
    bool ParseRequestLine(const std::string& line, Verdict& verdict);
    bool ParseField(const std::string& line);

    std::string mMethod;
    std::string mPath;
    int mMinorVersion = 1;
    bool mKeepAlive = true;
    bool mHasBody = false;
    bool mHasHost = false;
};

} // namespace vykd
