// The library's directory client against the daemon's directory service, both
// in-process: the daemon's event loop on a thread of its own, real loopback sockets.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/core/SignalCompletion.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/protocol/DirGetFlags.h"
#include "VYKAPI/requests/GetMultiDirOp.h"
#include "servers/config/Config.h"
#include "servers/directory/DirectoryService.h"
#include "servers/loop/Log.h"
#include "servers/platform/EventLoop.h"

using namespace VYKAPI;

namespace {

// /Big holds one subdirectory and five services, and reply_entities = 2 forces its listing to be
// split over several replies. Only s1 has data, under two different types, so that a lookup by
// type has something to leave out.
const char* kTree = R"(
[directory]
listen = 127.0.0.1:0
reply_entities = 2
[dir /Big/Sub]
display = A subdirectory
[service /Big/s1]
address = 10.0.0.1:1
data_text = keep:one
data_text = drop:two
[service /Big/s2]
address = 10.0.0.1:2
[service /Big/s3]
address = 10.0.0.1:3
[service /Big/s4]
address = 10.0.0.1:4
[service /Big/s5]
address = 10.0.0.1:5
)";

class LibraryAgainstDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        vykd::Config config;
        std::string error;
        ASSERT_TRUE(config.Parse(kTree, error)) << error;
        ASSERT_TRUE(mService.Load(config, error)) << error;
        mLog.Silence();
        mLoop = std::make_unique<vykd::EventLoop>(mLog, vykd::ConnectionLimits{});
        // Port 0 lets the system pick a free port. Listen writes the address to mAddress, which
        // the client context uses below, so this must come before AddAddress.
        ASSERT_TRUE(mLoop->Listen("127.0.0.1:0", &mService, mAddress, error)) << error;
        // Run occupies this thread until TearDown calls Stop.
        mThread = std::thread([this] {
            std::string loopError;
            mLoop->Run(loopError);
        });
        mCore = std::make_unique<VYKAPICore>(true, true, true, &CreateSocketThread);
        mCore->Startup();
        mContext = MakeRef<ServerContext>(false);
        ASSERT_TRUE(mContext->AddAddress(NetAddress(mAddress)));
    }
    // The client core goes first, while the daemon can still serve its connections. Stop must come
    // before join, or join would wait for a Run that does not return. The join itself is required:
    // destroying a thread that is still joinable ends the process.
    void TearDown() override {
        mCore.reset();
        mLoop->Stop();
        mThread.join();
    }

    // Makes an asynchronous run look like a blocking one: the test thread waits for the
    // completion, then reads the status. The wait is twice the operation's own 30000 limit, so a
    // timeout inside the operation shows up as its status first. The completion is detached at the
    // end so that the same operation can be run again without it.
    StatusCode RunAsync(GetMultiDirOp* op) {
        auto done = MakeRef<SignalCompletion>();
        op->SetCompletion(done);
        op->RunAsync(30000);
        // A failure limit only.
        EXPECT_TRUE(done->Wait(60000));
        op->SetCompletion(nullptr);
        return op->GetStatus();
    }

    // The loop is given mLog and a pointer to mService. Both are declared before it and so are
    // destroyed after it.
    vykd::Log mLog;
    vykd::DirectoryService mService;
    std::unique_ptr<vykd::EventLoop> mLoop;
    std::string mAddress;
    std::thread mThread;
    std::unique_ptr<VYKAPICore> mCore;
    ServerContextPtr mContext;
};

} // namespace

TEST_F(LibraryAgainstDaemon, SplitAnswersAccumulateAndUnknownPathsFailAlone) {
    SmartPtr<GetMultiDirOp> op = MakeRef<GetMultiDirOp>(mContext);
    op->SetGetFlags(DirGetFlags::kUtilityLookup | DirGetFlags::kDataObjects |
                    DirGetFlags::kDataObjectTypes | DirGetFlags::kDataObjectData);
    // Of the two data entries of s1, only "keep:one" matches this type, hence the single data
    // object expected below.
    op->AddDataType("keep");
    op->AddPath(u"/Big");
    // The unknown path stands between two good ones, so the test also shows that the path after it
    // is still answered.
    op->AddPath(u"/Nowhere");
    op->AddPath(u"/Big/Sub");
    EXPECT_EQ(RunAsync(op), WS_DirServ_MultiGetPartialFailure);
    const auto& requests = op->GetRequests();
    // Requests keep the order of the AddPath calls. The size is asserted because the lines below
    // index into the list.
    ASSERT_EQ(requests.size(), 3u);
    // One directory and five services, two per reply: three replies, in order.
    ASSERT_EQ(requests[0]->entities.size(), 6u);
    EXPECT_TRUE(requests[0]->entities[0]->IsDirectory());
    EXPECT_EQ(requests[0]->entities[0]->displayName, u"A subdirectory");
    // The subdirectory is at index 0 and s1 to s5 follow at 1 to 5, so index 5 is the end of the
    // last reply.
    EXPECT_EQ(requests[0]->entities[5]->name, u"s5");
    EXPECT_EQ(requests[0]->entities[5]->GetNetAddress().ToString(), "10.0.0.1:5");
    ASSERT_EQ(requests[0]->entities[1]->dataObjects.size(), 1u);
    EXPECT_EQ(requests[0]->entities[1]->dataObjects[0].type, "keep");
    EXPECT_EQ(requests[1]->status, WS_DirServ_DirNotFound);
    EXPECT_EQ(requests[2]->status, WS_Success);
    // An empty directory is a success with no entities, which sets it apart from the unknown path.
    EXPECT_TRUE(requests[2]->entities.empty());

    // The same lookup again, blocking, gives the same answer.
    op->RunBlock(30000);
    EXPECT_EQ(op->GetStatus(), WS_DirServ_MultiGetPartialFailure);
    // Still 6 and not 12: a second run has to replace the earlier entities, not add to them.
    EXPECT_EQ(op->GetRequests()[0]->entities.size(), 6u);
}

TEST_F(LibraryAgainstDaemon, ManyLookupsAtOnce) {
    std::vector<SmartPtr<GetMultiDirOp>> ops;
    std::vector<SmartPtr<SignalCompletion>> dones;
    for (int i = 0; i < 50; ++i) {
        SmartPtr<GetMultiDirOp> op = MakeRef<GetMultiDirOp>(mContext);
        op->SetGetFlags(0x02000002);
        op->AddPath(u"/Big");
        auto done = MakeRef<SignalCompletion>();
        op->SetCompletion(done);
        ops.push_back(op);
        dones.push_back(done);
    }
    // Starting is kept apart from waiting, so the lookups can overlap on the daemon.
    for (auto& op : ops) {
        op->RunAsync(30000);
    }
    for (size_t i = 0; i < ops.size(); ++i) {
        ASSERT_TRUE(dones[i]->Wait(60000));
        EXPECT_EQ(ops[i]->GetStatus(), WS_Success);
        // These flags give five entities, one fewer than in the test above. At two per reply that
        // takes three replies, so a mix-up between lookups would show as a wrong count.
        EXPECT_EQ(ops[i]->GetRequests()[0]->entities.size(), 5u);
        ops[i]->SetCompletion(nullptr);
    }
}
