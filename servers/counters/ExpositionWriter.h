#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vykd {

// Writes metrics in the Prometheus text exposition format, version 0.0.4: for each
// family a "# HELP" and a "# TYPE" line, then its samples, one per line, as
// name{label="value",...} value.
class ExpositionWriter {
public:
    using Labels = std::vector<std::pair<std::string, std::string>>;

    // type: "counter", "gauge" or "histogram".
    void Family(const std::string& name, const char* type, const std::string& help);
    void Sample(const std::string& name, const Labels& labels, uint64_t value);
    void Sample(const std::string& name, const Labels& labels, int64_t value);
    void Sample(const std::string& name, const Labels& labels, double value);

    const std::string& Text() const { return mText; }

    // Label values escape backslash, double quote and line feed; help texts backslash
    // and line feed. Anything else, UTF-8 included, stands as it is.
    static std::string EscapeLabelValue(const std::string& value);
    static std::string EscapeHelp(const std::string& help);
    // The shortest decimal form that reads back as the same double ("0.0025", "10",
    // "+Inf", "NaN").
    static std::string FormatDouble(double value);

private:
    void SampleText(const std::string& name, const Labels& labels, const std::string& value);

    std::string mText;
};

} // namespace vykd
