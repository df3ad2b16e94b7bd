// A program that builds its core as a static object started before main, as the
// library's programs do, and links nothing but the installed library: its first
// asynchronous socket ops must be served by a socket thread, whatever order the
// program's and the library's static objects were constructed in.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "VYKAPI/VYKSocket/ConnectOp.h"
#include "VYKAPI/VYKSocket/NetAddress.h"
#include "VYKAPI/VYKSocket/QueueSocket.h"
#include "VYKAPI/VYKSocket/RecvBytesOp.h"
#include "VYKAPI/VYKSocket/SendBytesOp.h"
#include "VYKAPI/core/SignalCompletion.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/core/VYKAPICore.h"

using namespace VYKAPI;

namespace {

struct ProgramCore : VYKAPICore {
    ProgramCore() : VYKAPICore(true, true, false) { Startup(); }
};

ProgramCore gCore;

// Answers "world" to "hello" on one loopback connection.
int Listen(uint16_t& port) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

void Answer(int listener) {
    const int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) {
        return;
    }
    char request[5];
    size_t got = 0;
    while (got < sizeof request) {
        const ssize_t n = recv(connection, request + got, sizeof request - got, 0);
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got == sizeof request && std::memcmp(request, "hello", 5) == 0) {
        send(connection, "world", 5, MSG_NOSIGNAL);
    }
    close(connection);
}

} // namespace

int main() {
    uint16_t port = 0;
    const int listener = Listen(port);
    if (listener < 0) {
        std::perror("static-core: loopback listener");
        return 2;
    }
    std::thread peer([listener] { Answer(listener); });

    SmartPtr<QueueSocket> socket = MakeRef<QueueSocket>();
    auto connect = MakeRef<ConnectOp>(nullptr, NetAddress("127.0.0.1", port));
    auto sendHello = MakeRef<SendBytesOp>(nullptr, MakeRef<ByteBuffer>("hello", 5u));
    auto receive = MakeRef<RecvBytesOp>(nullptr, 5u);
    auto done = MakeRef<SignalCompletion>();
    for (AsyncOp* op :
         {static_cast<AsyncOp*>(connect.get()), static_cast<AsyncOp*>(sendHello.get()),
          static_cast<AsyncOp*>(receive.get())}) {
        op->SetCompletion(done);
    }
    socket->QueueOp(connect, 10000);
    socket->QueueOp(sendHello, 10000);
    socket->QueueOp(receive, 10000);
    const bool completed = done->Wait(30000, 3);
    if (!completed) {
        // Nothing will connect to the peer any more: let its accept return.
        shutdown(listener, SHUT_RDWR);
    }
    peer.join();
    close(listener);

    SmartPtr<ByteBuffer> reply = receive->GetResult();
    const std::string answer =
        reply ? std::string(reinterpret_cast<const char*>(reply->GetData()), reply->GetSize()) : "";
    std::printf("connect %s send %s receive %s answer '%s'\n", StatusToString(connect->GetStatus()),
                StatusToString(sendHello->GetStatus()), StatusToString(receive->GetStatus()),
                answer.c_str());
    for (AsyncOp* op :
         {static_cast<AsyncOp*>(connect.get()), static_cast<AsyncOp*>(sendHello.get()),
          static_cast<AsyncOp*>(receive.get())}) {
        op->SetCompletion(nullptr);
    }
    return completed && answer == "world" ? 0 : 1;
}
