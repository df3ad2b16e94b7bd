#include "servers/config/Config.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vykd {

namespace {

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) {
        return {};
    }
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

std::string LineError(int line, const std::string& message) {
    return "line " + std::to_string(line) + ": " + message;
}

// Keys that may be given more than once in a section: each line adds a value.
// (a listener each; a directory entry's permissions and data objects).
const char* const kRepeatableKeys[] = {"listen", "permission", "data", "data_text"};
// Section kinds that may be given more than once with the same argument.
const char* const kRepeatableSections[] = {"service"};

template <size_t N> bool IsOneOf(const std::string& name, const char* const (&names)[N]) {
    for (const char* candidate : names) {
        if (name == candidate) {
            return true;
        }
    }
    return false;
}

// The line without its comment: '#' after a space or tab starts one.
std::string WithoutTrailingComment(const std::string& line) {
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '#' && (line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

} // namespace

std::vector<const ConfigEntry*> ConfigSection::All(const std::string& key) const {
    std::vector<const ConfigEntry*> found;
    for (const ConfigEntry& entry : entries) {
        if (entry.key == key) {
            found.push_back(&entry);
        }
    }
    return found;
}

const ConfigEntry* ConfigSection::Find(const std::string& key) const {
    const ConfigEntry* found = nullptr;
    for (const ConfigEntry& entry : entries) {
        if (entry.key == key) {
            found = &entry;
        }
    }
    return found;
}

bool Config::Load(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    size_t slash = path.find_last_of('/');
    mBaseDirectory = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    if (mBaseDirectory.empty()) {
        mBaseDirectory = "/";
    }
    if (!Parse(text.str(), error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool Config::Parse(const std::string& text, std::string& error) {
    mSections.clear();
    // Editors on some systems start a UTF-8 file with a byte-order mark.
    const std::string kByteOrderMark = "\xEF\xBB\xBF";
    std::istringstream lines(text.rfind(kByteOrderMark, 0) == 0 ? text.substr(3) : text);
    std::string raw;
    int lineNumber = 0;
    while (std::getline(lines, raw)) {
        ++lineNumber;
        std::string line = Trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        line = Trim(WithoutTrailingComment(line));
        if (line[0] == '[') {
            if (line.back() != ']') {
                error = LineError(lineNumber, "section header without ']'");
                return false;
            }
            std::string inside = Trim(line.substr(1, line.size() - 2));
            ConfigSection section;
            size_t space = inside.find_first_of(" \t");
            section.kind = inside.substr(0, space);
            if (space != std::string::npos) {
                section.argument = Trim(inside.substr(space));
            }
            if (section.kind.empty()) {
                error = LineError(lineNumber, "empty section name");
                return false;
            }
            section.line = lineNumber;
            if (!IsOneOf(section.kind, kRepeatableSections)) {
                for (const ConfigSection& earlier : mSections) {
                    if (earlier.kind == section.kind && earlier.argument == section.argument) {
                        const std::string name =
                            section.kind + (section.argument.empty() ? "" : " ") + section.argument;
                        error = LineError(lineNumber, "section [" + name +
                                                          "] given again (first on line " +
                                                          std::to_string(earlier.line) + ")");
                        return false;
                    }
                }
            }
            mSections.push_back(std::move(section));
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            error = LineError(lineNumber, "expected 'key = value'");
            return false;
        }
        if (mSections.empty()) {
            error = LineError(lineNumber, "setting outside of any section");
            return false;
        }
        ConfigEntry entry;
        entry.key = Trim(line.substr(0, equals));
        entry.value = Trim(line.substr(equals + 1));
        entry.line = lineNumber;
        if (entry.key.empty()) {
            error = LineError(lineNumber, "empty key");
            return false;
        }
        if (!IsOneOf(entry.key, kRepeatableKeys)) {
            if (const ConfigEntry* earlier = mSections.back().Find(entry.key)) {
                error = LineError(lineNumber, entry.key +
                                                  " given again in this section (first on line " +
                                                  std::to_string(earlier->line) + ")");
                return false;
            }
        }
        mSections.back().entries.push_back(std::move(entry));
    }
    return true;
}

const ConfigSection* Config::FindSection(const std::string& kind) const {
    for (const ConfigSection& section : mSections) {
        if (section.kind == kind) {
            return &section;
        }
    }
    return nullptr;
}

std::string Config::ResolvePath(const std::string& path) const {
    if (path.empty() || path[0] == '/' || mBaseDirectory.empty()) {
        return path;
    }
    return mBaseDirectory + "/" + path;
}

bool ParseNumber(const ConfigEntry& entry, uint64_t minValue, uint64_t maxValue, uint64_t& out,
                 std::string& error) {
    const std::string& text = entry.value;
    errno = 0;
    char* end = nullptr;
    unsigned long long value =
        text.empty() || text[0] == '-' || text[0] == '+'
            ? 0
            : std::strtoull(text.c_str(), &end, text.rfind("0x", 0) == 0 ? 16 : 10);
    if (!end || errno != 0 || end == text.c_str() || *end != '\0' || value < minValue ||
        value > maxValue) {
        error = LineError(entry.line, entry.key + ": expected a number from " +
                                          std::to_string(minValue) + " to " +
                                          std::to_string(maxValue) + ", got '" + text + "'");
        return false;
    }
    out = value;
    return true;
}

bool ParseUnsigned(const ConfigEntry& entry, uint64_t maxValue, uint64_t& out, std::string& error) {
    return ParseNumber(entry, 0, maxValue, out, error);
}

bool ParsePositive(const ConfigEntry& entry, uint64_t maxValue, uint64_t& out, std::string& error) {
    return ParseNumber(entry, 1, maxValue, out, error);
}

bool ParseBool(const ConfigEntry& entry, bool& out, std::string& error) {
    const std::string& v = entry.value;
    if (v == "yes" || v == "true" || v == "on" || v == "1") {
        out = true;
        return true;
    }
    if (v == "no" || v == "false" || v == "off" || v == "0") {
        out = false;
        return true;
    }
    error = LineError(entry.line, entry.key + ": expected yes or no");
    return false;
}

} // namespace vykd
