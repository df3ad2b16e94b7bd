/*
 * Counts logins in progress under one mutex: TryAdmit adds to the total and to the address's
 * count, and the Ticket's destructor calls Release, which takes both back.
 */
#include "servers/auth/LoginAdmission.h"

namespace vykd {

// Lowering a limit ends no running login; new ones are refused until the counts fall below it.
void LoginAdmission::SetLimits(size_t perAddress, size_t total) {
    std::lock_guard<std::mutex> lock(mMutex);
    mPerAddress = perAddress;
    mTotal = total;
}

std::shared_ptr<LoginAdmission::Ticket> LoginAdmission::TryAdmit(const std::string& address) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mInProgress >= mTotal) {
            return nullptr;
        }
        size_t& mine = mByAddress[address];
        if (mine >= mPerAddress) {
            return nullptr;
        }
        ++mine;
        ++mInProgress;
    }
    return std::make_shared<Ticket>(*this, address);
}

size_t LoginAdmission::InProgress() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mInProgress;
}

void LoginAdmission::Release(const std::string& address) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mByAddress.find(address);
    if (found != mByAddress.end() && --found->second == 0) {
        // Dropped with its last login, or the map would keep an entry for each address ever
        // admitted.
        mByAddress.erase(found);
    }
    --mInProgress;
}

} // namespace vykd
