#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vykd {

// Bounds the logins in progress (waiting for a worker or being worked on), per client
// address and overall, so that one source cannot fill the workers' queue and every
// other client still gets a worker within a few password checks. A login beyond a
// bound is refused at once, before any costly step.
class LoginAdmission {
public:
    // A place taken by one login; it is given back when the last copy goes.
    class Ticket {
    public:
        Ticket(LoginAdmission& admission, std::string address)
            : mAdmission(admission), mAddress(std::move(address)) {}
        ~Ticket() { mAdmission.Release(mAddress); }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

    private:
        LoginAdmission& mAdmission;
        std::string mAddress;
    };

    LoginAdmission(size_t perAddress, size_t total) : mPerAddress(perAddress), mTotal(total) {}
    void SetLimits(size_t perAddress, size_t total);

    // A ticket, or null when the address or everyone together has the most allowed.
    std::shared_ptr<Ticket> TryAdmit(const std::string& address);
    size_t InProgress() const;

private:
    void Release(const std::string& address);

    mutable std::mutex mMutex;
    size_t mPerAddress;
    size_t mTotal;
    size_t mInProgress = 0;
    std::map<std::string, size_t> mByAddress;
};

} // namespace vykd
