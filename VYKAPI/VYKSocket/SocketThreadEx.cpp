#include "VYKAPI/VYKSocket/SocketThreadEx.h"

#include <algorithm>

#include "VYKAPI/VYKSocket/NetAddress.h"
#include "VYKAPI/platform/Networking.h"

namespace VYKAPI {

namespace {

// The loopback address the wake-up socket falls back to when the machine's own host
// name does not resolve to an address it can bind and send to.
const char* const kWakeFallbackHost = "127.0.0.1";

// What poll must report for an entry of each condition to count as ready. Errors,
// hang-ups and closed descriptors count for every condition, so that the op is
// served and finds out for itself.
constexpr int16_t kReadyMask[SocketOp::kConditionCount] = {
    kPollReadable | kPollError | kPollHangUp | kPollInvalid,
    kPollWritable | kPollError | kPollHangUp | kPollInvalid,
    kPollException | kPollError | kPollHangUp | kPollInvalid,
};
constexpr int16_t kPollEvents[SocketOp::kConditionCount] = {kPollReadable, kPollWritable,
                                                            kPollException};

} // namespace

SocketThreadEx::SocketThreadEx() {
    StartupNetworking();
    for (ConditionRegistry& registry : mRegistries) {
        registry.handles.reserve(kInitialListCapacity);
        registry.ops.reserve(kInitialListCapacity);
    }
    OpenWakeSocket();
    ResetLists();
}

SocketThreadEx::~SocketThreadEx() {
    // The thread must be gone before the lists it walks.
    Stop(true);
    Purge();
    ShutdownNetworking();
    mWakeSocket = nullptr;
}

void SocketThreadEx::OpenWakeSocket() {
    // A datagram socket connected to itself: a byte sent on it arrives on it.
    auto tryAddress = [this](NetAddress address) {
        mWakeSocket = MakeRef<AsyncSocket>(AsyncSocket::Datagram);
        if (!address.IsValid() || mWakeSocket->Bind(address, false) != WS_Success) {
            return false;
        }
        address.SetPort(mWakeSocket->GetLocalPort());
        if (mWakeSocket->Connect(address) != WS_Success) {
            return false;
        }
        uint8_t probe = 0;
        uint32_t sent = 0;
        // Make sure the address can really reach itself, then take the probe back.
        if (mWakeSocket->Send(&probe, 1, sent) != WS_Success) {
            return false;
        }
        mWakeSocket->WaitForReadable(100);
        uint32_t received = 0;
        return mWakeSocket->Recv(&probe, 1, received) == WS_Success;
    };
    if (!tryAddress(NetAddress::LocalHost())) {
        tryAddress(NetAddress(kWakeFallbackHost, 0));
    }
}

void SocketThreadEx::ResetLists() {
    for (ConditionRegistry& registry : mRegistries) {
        registry.handles.clear();
        registry.ops.clear();
    }
    // The wake-up handle is always entry 0 of the read list, with no op beside it.
    mRegistries[SocketOp::ConditionRead].handles.push_back(mWakeSocket->GetHandle());
    mRegistries[SocketOp::ConditionRead].ops.push_back(nullptr);
}

void SocketThreadEx::Signal() {
    AutoCrit lock(mLock);
    SendWakeByte();
}

void SocketThreadEx::SendWakeByte() {
    uint8_t wake = 1;
    uint32_t sent = 0;
    // A lost wake-up only delays the next pass until the poll timeout.
    if (mWakeSocket->Send(&wake, 1, sent) == WS_Success) {
        ++mWakeBytesInFlight;
    }
}

void SocketThreadEx::WakeForRegistryChange() {
    // A thread that is not waiting builds its next wait from the registry as it then
    // stands, so only a wait already under way needs the byte; one byte that has not
    // been taken yet ends that wait as well as a second would.
    if (mPolling && mWakeBytesInFlight == 0) {
        SendWakeByte();
    }
}

void SocketThreadEx::Append(ConditionRegistry& registry, SocketHandle handle, SocketOp* op) {
    if (registry.handles.size() == registry.handles.capacity()) {
        size_t capacity = std::max(registry.handles.capacity() * 2, kMinimumListGrowth);
        registry.handles.reserve(capacity);
        registry.ops.reserve(capacity);
    }
    registry.handles.push_back(handle);
    registry.ops.push_back(op);
}

void SocketThreadEx::AddOp(AsyncOp* asyncOp) {
    SocketOp* op = AsSocketOp(asyncOp);
    if (op == nullptr) {
        return;
    }
    SocketOpPtr keep(op);
    SmartPtr<AsyncSocket> socket = op->GetSocket();
    SocketHandle handle = socket.IsNull() ? kInvalidSocketHandle : socket->GetHandle();
    AutoCrit lock(mLock);
    if (handle == kInvalidSocketHandle) {
        // Nothing to wait on: served once now, it finds out that its socket is gone.
        if (!PollOp(op)) {
            op->Finish(WS_AsyncSocket_InvalidSocket);
        }
        return;
    }
    if (op->IsRegistered()) {
        Unlist(op);
    }
    for (int c = 0; c < SocketOp::kConditionCount; ++c) {
        auto condition = static_cast<SocketOp::Condition>(c);
        if (!op->Wants(condition)) {
            continue;
        }
        ConditionRegistry& registry = mRegistries[c];
        auto [entry, inserted] = registry.map.try_emplace(handle, keep);
        if (!inserted) {
            // One waiting op per handle and condition: the newcomer replaces the old one.
            SocketOpPtr old = entry->second;
            entry->second = keep;
            old->Kill(true);
            Unlist(old);
        }
        op->SetRegistrationIndex(condition, static_cast<int32_t>(registry.handles.size()));
        Append(registry, handle, op);
    }
    op->SetRegistered(true);
    WakeForRegistryChange();
}

void SocketThreadEx::Unlist(SocketOp* op) {
    SocketOpPtr keep(op);
    for (int c = 0; c < SocketOp::kConditionCount; ++c) {
        auto condition = static_cast<SocketOp::Condition>(c);
        int32_t index = op->GetRegistrationIndex(condition);
        if (index < 0) {
            continue;
        }
        ConditionRegistry& registry = mRegistries[c];
        auto position = static_cast<size_t>(index);
        auto entry = registry.map.find(registry.handles[position]);
        if (entry != registry.map.end() && entry->second.get() == op) {
            registry.map.erase(entry);
        }
        // The last entry moves into the hole.
        size_t last = registry.handles.size() - 1;
        if (position != last) {
            registry.handles[position] = registry.handles[last];
            registry.ops[position] = registry.ops[last];
            if (registry.ops[position] != nullptr) {
                registry.ops[position]->SetRegistrationIndex(condition, index);
            }
        }
        registry.handles.pop_back();
        registry.ops.pop_back();
        op->SetRegistrationIndex(condition, -1);
    }
    op->SetRegistered(false);
}

void SocketThreadEx::RemoveOp(AsyncOp* asyncOp) {
    auto* op = dynamic_cast<SocketOp*>(asyncOp);
    if (op == nullptr) {
        return;
    }
    AutoCrit lock(mLock);
    Unlist(op);
    WakeForRegistryChange();
}

void SocketThreadEx::Pump(uint32_t milliseconds) {
    size_t total = 0;
    {
        AutoCrit lock(mLock);
        for (const ConditionRegistry& registry : mRegistries) {
            total += registry.handles.size();
        }
        mPollEntries.resize(total);
        size_t at = 0;
        for (int c = 0; c < SocketOp::kConditionCount; ++c) {
            const ConditionRegistry& registry = mRegistries[c];
            mPollCounts[c] = registry.handles.size();
            for (SocketHandle handle : registry.handles) {
                mPollEntries[at++] = PollEntry{handle, kPollEvents[c], 0};
            }
        }
        mPolling = true;
    }

    int ready = PlatformPoll(mPollEntries.data(), total, milliseconds);
    AutoCrit lock(mLock);
    mPolling = false;
    if (ready == 0) {
        return;
    }
    if (ready < 0) {
        // A failing wait still lets finished ops leave: every op is served once.
        std::vector<SocketOpPtr> everyOp;
        for (const ConditionRegistry& registry : mRegistries) {
            for (const auto& [handle, op] : registry.map) {
                if (std::find(everyOp.begin(), everyOp.end(), op) == everyOp.end()) {
                    everyOp.push_back(op);
                }
            }
        }
        for (const SocketOpPtr& op : everyOp) {
            if (op->IsRegistered() && PollOp(op.get())) {
                Unlist(op.get());
            }
        }
        return;
    }

    // Entry 0 is the wake-up handle: its bytes are taken only when some arrived, so
    // that a pass woken by an op's socket costs no extra receive.
    const bool woken = total > 0 && mPollEntries[0].handle == mWakeSocket->GetHandle() &&
                       (mPollEntries[0].revents & kReadyMask[SocketOp::ConditionRead]) != 0;
    size_t at = 0;
    for (int c = 0; c < SocketOp::kConditionCount; ++c) {
        ConditionRegistry& registry = mRegistries[c];
        for (size_t end = at + mPollCounts[c]; at < end; ++at) {
            const PollEntry& entry = mPollEntries[at];
            if ((entry.revents & kReadyMask[c]) == 0) {
                continue;
            }
            auto waiting = registry.map.find(entry.handle);
            if (waiting == registry.map.end()) {
                continue; // the wake-up handle, or an op that left meanwhile
            }
            SocketOpPtr op = waiting->second;
            if (PollOp(op.get())) {
                Unlist(op.get());
            }
        }
    }
    if (woken) {
        DrainWakeSocket();
    }
}

void SocketThreadEx::DrainWakeSocket() {
    // Every byte sent is counted, so the bytes are taken without a last receive that
    // finds none; bytes that came some other way are taken until none is left.
    const bool counted = mWakeBytesInFlight > 0;
    uint8_t byte;
    uint32_t received = 0;
    while ((!counted || mWakeBytesInFlight > 0) &&
           mWakeSocket->Recv(&byte, 1, received) == WS_Success) {
        if (mWakeBytesInFlight > 0) {
            --mWakeBytesInFlight;
        }
    }
}

void SocketThreadEx::Purge() {
    std::vector<SocketOpPtr> killed;
    {
        AutoCrit lock(mLock);
        for (ConditionRegistry& registry : mRegistries) {
            for (auto& [handle, op] : registry.map) {
                if (op->IsRegistered()) {
                    op->SetRegistered(false);
                    killed.push_back(op);
                }
                for (int c = 0; c < SocketOp::kConditionCount; ++c) {
                    op->SetRegistrationIndex(static_cast<SocketOp::Condition>(c), -1);
                }
            }
            registry.map.clear();
        }
        ResetLists();
    }
    for (const SocketOpPtr& op : killed) {
        op->Kill(true);
    }
}

size_t SocketThreadEx::GetListedCount(SocketOp::Condition condition) const {
    AutoCrit lock(mLock);
    return mRegistries[condition].handles.size();
}

SocketHandle SocketThreadEx::GetListedHandle(SocketOp::Condition condition, size_t index) const {
    AutoCrit lock(mLock);
    return mRegistries[condition].handles[index];
}

SocketOp* SocketThreadEx::GetListedOp(SocketOp::Condition condition, size_t index) const {
    AutoCrit lock(mLock);
    return mRegistries[condition].ops[index];
}

SocketHandle SocketThreadEx::GetWakeHandle() const {
    return mWakeSocket->GetHandle();
}

} // namespace VYKAPI
