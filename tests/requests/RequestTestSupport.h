#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/core/AsyncOp.h"
#include "VYKAPI/core/SignalCompletion.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/requests/ServerContext.h"

// How a request is run in a test: on the test's thread, or through the core with
// either socket thread.
enum class RunMode { Blocking, AsyncSimple, AsyncEx };

inline std::string RunModeName(const ::testing::TestParamInfo<RunMode>& info) {
    switch (info.param) {
    case RunMode::Blocking:
        return "Blocking";
    case RunMode::AsyncSimple:
        return "AsyncSimple";
    case RunMode::AsyncEx:
        return "AsyncEx";
    }
    return "Unknown";
}

// A started core for each test, with the socket thread of the run mode.
class RequestTest : public ::testing::TestWithParam<RunMode> {
protected:
    void SetUp() override {
        mCore = std::make_unique<VYKAPI::VYKAPICore>(true, true, GetParam() == RunMode::AsyncEx,
                                                     &VYKAPI::CreateSocketThread);
        mCore->Startup();
    }
    void TearDown() override { mCore.reset(); }

    // Runs the op in the test's mode and returns its final status.
    VYKAPI::StatusCode Run(VYKAPI::AsyncOp* op, uint32_t timeoutMs = 30000) {
        if (GetParam() == RunMode::Blocking) {
            op->RunBlock(timeoutMs);
            return op->GetStatus();
        }
        auto done = VYKAPI::MakeRef<VYKAPI::SignalCompletion>();
        op->SetCompletion(done);
        op->RunAsync(timeoutMs);
        // A failure limit only.
        EXPECT_TRUE(done->Wait(60000)) << "the completion never ran";
        EXPECT_EQ(done->Calls(), 1);
        op->SetCompletion(nullptr);
        return op->GetStatus();
    }

    static VYKAPI::ServerContextPtr Context(std::initializer_list<std::string> addresses) {
        VYKAPI::ServerContextPtr context = VYKAPI::MakeRef<VYKAPI::ServerContext>(false);
        for (const std::string& address : addresses) {
            EXPECT_TRUE(context->AddAddress(VYKAPI::NetAddress(address))) << address;
        }
        return context;
    }

    static std::vector<uint16_t> Ports(VYKAPI::ServerContext* context) {
        std::vector<VYKAPI::NetAddress> order;
        context->CopyAddresses(order);
        std::vector<uint16_t> ports;
        for (const VYKAPI::NetAddress& address : order) {
            ports.push_back(address.GetPort());
        }
        return ports;
    }

    std::unique_ptr<VYKAPI::VYKAPICore> mCore;
};
