#include "servers/metrics/HttpRequestHead.h"

#include <cctype>
#include <vector>

namespace vykd {

namespace {

bool IsTokenChar(char c) {
    static const char kSpecials[] = "!#$%&'*+-.^_`|~";
    return std::isalnum(static_cast<unsigned char>(c)) ||
           (c != '\0' && std::char_traits<char>::find(kSpecials, sizeof kSpecials - 1, c));
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string TrimSpaces(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return {};
    }
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// The comma-separated tokens of a field value, in lower case.
std::vector<std::string> Tokens(const std::string& value) {
    std::vector<std::string> tokens;
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        std::string token = TrimSpaces(
            value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!token.empty()) {
            tokens.push_back(Lower(token));
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return tokens;
}

} // namespace

HttpRequestHead::Verdict HttpRequestHead::Parse(const std::string& text, size_t& headBytes) {
    // Lines end in CRLF; a bare LF is taken as well, as most servers do.
    std::vector<std::string> lines;
    size_t position = 0;
    // Empty lines before the request line are skipped (a client may send CRLF after a body).
    for (;;) {
        size_t end = text.find('\n', position);
        if (end == std::string::npos) {
            return Verdict::NeedMore;
        }
        std::string line = text.substr(position, end - position);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        position = end + 1;
        if (line.empty()) {
            if (lines.empty()) {
                continue;
            }
            break;
        }
        lines.push_back(std::move(line));
    }
    headBytes = position;

    *this = HttpRequestHead{};
    Verdict verdict = Verdict::Ok;
    if (!ParseRequestLine(lines[0], verdict)) {
        return verdict;
    }
    mKeepAlive = mMinorVersion >= 1;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (!ParseField(lines[i])) {
            return Verdict::Invalid;
        }
    }
    if (mMinorVersion >= 1 && !mHasHost) {
        return Verdict::Invalid; // every HTTP/1.1 request names its host
    }
    return Verdict::Ok;
}

bool HttpRequestHead::ParseRequestLine(const std::string& line, Verdict& verdict) {
    verdict = Verdict::Invalid;
    size_t first = line.find(' ');
    size_t last = line.rfind(' ');
    if (first == std::string::npos || first == last || first == 0) {
        return false;
    }
    mMethod = line.substr(0, first);
    for (char c : mMethod) {
        if (!IsTokenChar(c)) {
            return false;
        }
    }
    std::string target = line.substr(first + 1, last - first - 1);
    std::string version = line.substr(last + 1);
    if (target.empty() || target.find(' ') != std::string::npos) {
        return false;
    }
    for (char c : target) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return false;
        }
    }
    if (version.size() != 8 || version.compare(0, 5, "HTTP/") != 0 ||
        !std::isdigit(static_cast<unsigned char>(version[5])) || version[6] != '.' ||
        !std::isdigit(static_cast<unsigned char>(version[7]))) {
        return false;
    }
    if (version[5] != '1') {
        verdict = Verdict::UnsupportedVersion;
        return false;
    }
    mMinorVersion = version[7] - '0';
    // The absolute form ("http://host/metrics") is taken too: its path is what counts.
    if (target[0] != '/') {
        size_t scheme = target.find("://");
        if (scheme == std::string::npos) {
            return target == "*" ? (mPath = target, true) : false;
        }
        size_t slash = target.find('/', scheme + 3);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    mPath = target.substr(0, target.find('?'));
    verdict = Verdict::Ok;
    return true;
}

bool HttpRequestHead::ParseField(const std::string& line) {
    if (line[0] == ' ' || line[0] == '\t') {
        return false; // a folded line: no longer allowed
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    const std::string name = Lower(line.substr(0, colon));
    for (char c : name) {
        if (!IsTokenChar(c)) {
            return false;
        }
    }
    const std::string value = TrimSpaces(line.substr(colon + 1));
    if (name == "host") {
        if (mHasHost) {
            return false; // two hosts: which one was meant is unknown
        }
        mHasHost = true;
    } else if (name == "connection") {
        for (const std::string& token : Tokens(value)) {
            if (token == "close") {
                mKeepAlive = false;
            } else if (token == "keep-alive" && mMinorVersion == 0) {
                mKeepAlive = true;
            }
        }
    } else if (name == "content-length") {
        if (value.empty() || value.size() > 18) {
            return false;
        }
        for (char c : value) {
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                return false;
            }
        }
        if (std::stoll(value) > 0) {
            mHasBody = true;
        }
    } else if (name == "transfer-encoding") {
        mHasBody = true;
    }
    return true;
}

} // namespace vykd
