#pragma once

#include <exception>
#include <string>

namespace VYKAPI {

// Thrown by FileReader when a read, skip or seek cannot be done; caught by the
// decoder that reads.
class FileReaderException : public std::exception {
public:
    static constexpr const char* kPastEndOfMemory = "Attempt to read past end of mem buffer.";
    static constexpr const char* kNullFile = "NULL File.";
    static constexpr const char* kPastEndOfFile = "Attempt to read past end of file.";
    static constexpr const char* kSetPosPastEndOfMemory =
        "Attempt to setpos past end of mem buffer.";
    static constexpr const char* kSetPosPastEndOfFile = "Attempt to setpos past end of file.";

    explicit FileReaderException(std::string message) : mMessage(std::move(message)) {}
    const char* what() const noexcept override { return mMessage.c_str(); }
    const std::string& GetMessage() const { return mMessage; }

private:
    std::string mMessage;
};

} // namespace VYKAPI
