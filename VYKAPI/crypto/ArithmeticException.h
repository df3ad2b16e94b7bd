#pragma once

#include <exception>
#include <string>

namespace VYKAPI {

// Thrown by BigInteger when an operation cannot produce its result; the public-key
// code catches it and reports a failed operation instead.
class ArithmeticException : public std::exception {
public:
    explicit ArithmeticException(std::string message) : mMessage(std::move(message)) {}
    const char* what() const noexcept override { return mMessage.c_str(); }

private:
    std::string mMessage;
};

} // namespace VYKAPI
