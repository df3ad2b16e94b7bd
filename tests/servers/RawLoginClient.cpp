#include "tests/servers/RawLoginClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/buffers/ReadBufferException.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/crypto/Blowfish.h"
#include "VYKAPI/crypto/ElGamal.h"
#include "VYKAPI/protocol/MsgHeader.h"

namespace rawlogin {

using namespace VYKAPI;

namespace {

// The login protocol's message types.
constexpr uint16_t kKeyBlockRequest = 1;
constexpr uint16_t kKeyBlockReply = 2;
constexpr uint16_t kLoginRequest = 3;
constexpr uint16_t kLoginChallenge = 4;
constexpr uint16_t kLoginReply = 6;

bool ParseAddress(const std::string& text, sockaddr_in& out) {
    size_t colon = text.rfind(':');
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(
        colon == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(text.substr(colon + 1))));
    return inet_pton(AF_INET, text.substr(0, colon).c_str(), &out.sin_addr) == 1;
}

bool ReadAll(int fd, uint8_t* out, size_t size) {
    while (size > 0) {
        ssize_t got = recv(fd, out, size, 0);
        if (got <= 0) {
            return false;
        }
        out += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

class Socket {
public:
    explicit Socket(int fd) : mFd(fd) {}
    ~Socket() {
        if (mFd >= 0) {
            close(mFd);
        }
    }
    int Fd() const { return mFd; }

private:
    int mFd;
};

} // namespace

int Connect(const std::string& address, const std::string& source) {
    sockaddr_in peer{};
    if (!ParseAddress(address, peer)) {
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in local{};
    if (!source.empty() && (!ParseAddress(source + ":0", local) ||
                            bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)) {
        close(fd);
        return -1;
    }
    timeval timeout{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendBody(int fd, const Bytes& body) {
    Bytes frame(4);
    const uint32_t length = static_cast<uint32_t>(body.size() + 4);
    for (int i = 0; i < 4; ++i) {
        frame[i] = static_cast<uint8_t>(length >> (8 * i));
    }
    frame.insert(frame.end(), body.begin(), body.end());
    return send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

bool ReceiveBody(int fd, Bytes& body) {
    uint8_t prefix[4];
    if (!ReadAll(fd, prefix, 4)) {
        return false;
    }
    const uint32_t length =
        prefix[0] | prefix[1] << 8 | prefix[2] << 16 | uint32_t(prefix[3]) << 24;
    if (length < 4 || length > 256000) {
        return false;
    }
    body.resize(length - 4);
    return ReadAll(fd, body.data(), body.size());
}

SmartPtr<AuthPubKeyBlock> FetchKeyBlock(const std::string& address) {
    Socket socket(Connect(address));
    WriteBuffer request;
    MsgHeader::AppendSmall(request, MsgHeader::kAuthService, kKeyBlockRequest);
    Bytes body(request.GetData(), request.GetData() + request.GetLength());
    Bytes reply;
    if (socket.Fd() < 0 || !SendBody(socket.Fd(), body) || !ReceiveBody(socket.Fd(), reply)) {
        return nullptr;
    }
    try {
        ReadBuffer reader(reply.data(), static_cast<uint32_t>(reply.size()));
        if (!MsgHeader::ReadSmall(reader, MsgHeader::kAuthService, kKeyBlockReply) ||
            static_cast<int16_t>(reader.ReadShort()) != 0) {
            return nullptr;
        }
        uint16_t length = reader.ReadShort();
        SmartPtr<AuthPubKeyBlock> block =
            MakeRef<AuthPubKeyBlock>(reader.ReadBytes(length), length);
        return block->Unpack() ? block : nullptr;
    } catch (const ReadBufferException&) {
        return nullptr;
    }
}

Bytes LoginRequest(const AuthPubKeyBlock& block, const std::u16string& user,
                   const std::u16string& password, const std::u16string& community) {
    Blowfish blowfish;
    blowfish.createRandomKey(8);
    const Bytes sessionKey = blowfish.getKey();
    ElGamal serverKey = block.GetKeys()[0];
    SmartPtr<ByteBuffer> encryptedKey = serverKey.encrypt(sessionKey.data(), sessionKey.size());
    WriteBuffer inner;
    inner.AppendBytes(sessionKey.data(), 2);
    inner.AppendShort(block.GetBlockId());
    inner.AppendLong(14);
    inner.AppendWString(user, 2);
    inner.AppendWString(password, 2);
    inner.AppendWString(u"", 2);
    inner.AppendByte(0);
    inner.AppendByte(1);
    inner.AppendWString(community, 2);
    inner.AppendShort(0);
    SmartPtr<ByteBuffer> encryptedInner = blowfish.encrypt(inner.GetData(), inner.GetLength());
    WriteBuffer request;
    MsgHeader::AppendSmall(request, MsgHeader::kAuthService, kLoginRequest);
    request.AppendShort(block.GetBlockId());
    request.AppendShort(static_cast<uint16_t>(encryptedKey->GetSize()));
    request.AppendBytes(encryptedKey->GetData(), encryptedKey->GetSize());
    request.AppendShort(static_cast<uint16_t>(encryptedInner->GetSize()));
    request.AppendBytes(encryptedInner->GetData(), encryptedInner->GetSize());
    return Bytes(request.GetData(), request.GetData() + request.GetLength());
}

int Attempt(const std::string& address, const Bytes& request, const std::string& source) {
    Socket socket(Connect(address, source));
    Bytes reply;
    if (socket.Fd() < 0 || !SendBody(socket.Fd(), request) || !ReceiveBody(socket.Fd(), reply)) {
        return kNoAnswer;
    }
    try {
        ReadBuffer reader(reply.data(), static_cast<uint32_t>(reply.size()));
        reader.ReadByte();
        reader.ReadShort();
        const uint16_t type = reader.ReadShort();
        if (type == kLoginChallenge) {
            return kChallenged;
        }
        return type == kLoginReply ? static_cast<int16_t>(reader.ReadShort()) : kNoAnswer;
    } catch (const ReadBufferException&) {
        return kNoAnswer;
    }
}

bool Abandon(const std::string& address, const Bytes& request, const std::string& source) {
    Socket socket(Connect(address, source));
    return socket.Fd() >= 0 && SendBody(socket.Fd(), request);
}

} // namespace rawlogin
