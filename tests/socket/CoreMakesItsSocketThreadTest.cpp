// A program builds its core with three arguments and links the whole library, nothing
// else: the core must then make its socket thread itself and serve asynchronous socket
// ops. This executable links only the installed archive, as such a program does.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "VYKAPI/VYKSocket/ConnectOp.h"
#include "VYKAPI/VYKSocket/QueueSocket.h"
#include "VYKAPI/VYKSocket/RecvBytesOp.h"
#include "VYKAPI/VYKSocket/SendBytesOp.h"
#include "VYKAPI/VYKSocket/SocketThreadEx.h"
#include "VYKAPI/VYKSocket/SocketThreadSimple.h"
#include "VYKAPI/core/SignalCompletion.h"
#include "VYKAPI/core/VYKAPICore.h"

using namespace VYKAPI;

namespace {

// Given to each queued op. It is well below the 60000 that the test waits for all three, which
// leaves room for an op to end by its own limit first.
constexpr uint32_t kLimitMs = 20000;

// A plain loopback peer: answers "world" once it has read "hello", so that the client's
// receive must wait for the socket thread.
class AnsweringPeer {
public:
    AnsweringPeer() {
        mListener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(mListener, 1), 0);
        socklen_t length = sizeof address;
        // The address was bound with port 0, so the port the system chose has to be read back
        // before a client can be told where to connect.
        getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
        // Started last, when the socket is listening and mPort is set. A client that connects
        // before Serve reaches accept simply waits in the backlog.
        mThread = std::thread([this] { Serve(); });
    }
    ~AnsweringPeer() {
        // If no client ever came, Serve is still blocked in accept. Shutting the listener down
        // wakes it with an error, so the join below can return.
        shutdown(mListener, SHUT_RDWR);
        close(mListener);
        mThread.join();
    }
    uint16_t Port() const { return mPort; }

private:
    void Serve() {
        int connection = accept(mListener, nullptr, nullptr);
        if (connection < 0) {
            return;
        }
        char request[5];
        size_t got = 0;
        // TCP may deliver the five bytes in pieces, so reading goes on until all have arrived; an
        // error or an early close ends the loop and no answer is sent.
        while (got < sizeof request) {
            ssize_t n = recv(connection, request + got, sizeof request - got, 0);
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        if (got == sizeof request && std::memcmp(request, "hello", 5) == 0) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the test program.
            send(connection, "world", 5, MSG_NOSIGNAL);
        }
        close(connection);
    }

    int mListener = -1;
    uint16_t mPort = 0;
    std::thread mThread;
};

// The parameter is the core's third argument: true expects a SocketThreadEx, false a
// SocketThreadSimple.
class CoreMakesItsSocketThread : public ::testing::TestWithParam<bool> {};

TEST_P(CoreMakesItsSocketThread, ThreeArgumentCoreServesAsynchronousSocketOps) {
    const bool extended = GetParam();
    VYKAPICore core(true, true, extended);
    core.Startup();
    ASSERT_NE(core.GetSocketThread(), nullptr);
    if (extended) {
        // The cast gives null for a thread of another class, so this checks the concrete type
        // behind the base pointer.
        EXPECT_NE(dynamic_cast<SocketThreadEx*>(core.GetSocketThread()), nullptr);
    } else {
        EXPECT_NE(dynamic_cast<SocketThreadSimple*>(core.GetSocketThread()), nullptr);
    }

    AnsweringPeer peer;
    SmartPtr<QueueSocket> socket = MakeRef<QueueSocket>();
    auto connect = MakeRef<ConnectOp>(nullptr, NetAddress("127.0.0.1", peer.Port()));
    auto send = MakeRef<SendBytesOp>(nullptr, MakeRef<ByteBuffer>("hello", 5u));
    auto receive = MakeRef<RecvBytesOp>(nullptr, 5u);
    // One completion serves all three ops, which is why the wait below asks for a count of 3.
    auto done = MakeRef<SignalCompletion>();
    connect->SetCompletion(done);
    send->SetCompletion(done);
    receive->SetCompletion(done);
    // Queued back to back without waiting for the connection, so the socket has to hold the send
    // and the receive until their turn. The peer answers only after reading "hello", which leaves
    // the receive pending in the meantime.
    socket->QueueOp(connect, kLimitMs);
    socket->QueueOp(send, kLimitMs);
    socket->QueueOp(receive, kLimitMs);
    // A failure limit only.
    ASSERT_TRUE(done->Wait(60000, 3));
    EXPECT_EQ(connect->GetStatus(), WS_Success) << StatusToString(connect->GetStatus());
    EXPECT_EQ(send->GetStatus(), WS_Success) << StatusToString(send->GetStatus());
    ASSERT_EQ(receive->GetStatus(), WS_Success) << StatusToString(receive->GetStatus());
    SmartPtr<ByteBuffer> reply = receive->GetResult();
    ASSERT_FALSE(reply.IsNull());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply->GetData()), reply->GetSize()),
              "world");
    // The ops have three different types; converting each to AsyncOpPtr gives the braced list one
    // element type to loop over.
    for (auto op : {AsyncOpPtr(connect), AsyncOpPtr(send), AsyncOpPtr(receive)}) {
        op->SetCompletion(nullptr);
    }
}

// Names the two runs Simple and Ex in the test output in place of bare indexes.
INSTANTIATE_TEST_SUITE_P(SocketThreads, CoreMakesItsSocketThread, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Ex") : std::string("Simple");
                         });

} // namespace
