#include "servers/counters/ExpositionWriter.h"

#include <charconv>
#include <cmath>

namespace vykd {

std::string ExpositionWriter::EscapeLabelValue(const std::string& value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '"':
            escaped += "\\\"";
            break;
        case '\n':
            escaped += "\\n";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string ExpositionWriter::EscapeHelp(const std::string& help) {
    std::string escaped;
    escaped.reserve(help.size());
    for (char c : help) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string ExpositionWriter::FormatDouble(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "+Inf" : "-Inf";
    }
    char text[400];
    // Plain decimals where they stay short ("0.0005" rather than "5e-04"), as bounds are
    // read by people too.
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e15);
    auto [end, error] =
        plain ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
              : std::to_chars(text, text + sizeof text, value);
    return error == std::errc{} ? std::string(text, end) : std::string("NaN");
}

void ExpositionWriter::Family(const std::string& name, const char* type, const std::string& help) {
    mText += "# HELP " + name + " " + EscapeHelp(help) + "\n";
    mText += "# TYPE " + name + " " + type + "\n";
}

void ExpositionWriter::SampleText(const std::string& name, const Labels& labels,
                                  const std::string& value) {
    mText += name;
    if (!labels.empty()) {
        mText += '{';
        bool first = true;
        for (const auto& [label, text] : labels) {
            if (!first) {
                mText += ',';
            }
            first = false;
            mText += label + "=\"" + EscapeLabelValue(text) + "\"";
        }
        mText += '}';
    }
    mText += ' ';
    mText += value;
    mText += '\n';
}

void ExpositionWriter::Sample(const std::string& name, const Labels& labels, uint64_t value) {
    SampleText(name, labels, std::to_string(value));
}

void ExpositionWriter::Sample(const std::string& name, const Labels& labels, int64_t value) {
    SampleText(name, labels, std::to_string(value));
}

void ExpositionWriter::Sample(const std::string& name, const Labels& labels, double value) {
    SampleText(name, labels, FormatDouble(value));
}

} // namespace vykd
