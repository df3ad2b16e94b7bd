#pragma once

#include <exception>
#include <string>

namespace VYKAPI {

// Thrown by ReadBuffer on a read past the end; caught by the parser that reads.
class ReadBufferException : public std::exception {
public:
    static constexpr const char* kPastEnd = "Attempt to read past end of buffer.";

    explicit ReadBufferException(std::string message = kPastEnd) : mMessage(std::move(message)) {}
    const char* what() const noexcept override { return mMessage.c_str(); }
    const std::string& GetMessage() const { return mMessage; }

private:
    std::string mMessage;
};

} // namespace VYKAPI
