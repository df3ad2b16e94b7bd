/*
 * Plays a client over blocking TCP: it fetches the service's signed key block, looks up two
 * directory paths, logs in, and makes encrypted calls to a proxy. FetchKeyBlock comes first,
 * because the resulting KeyBlock supplies both the key that LogIn encrypts to and the keys that
 * check certificates. LogIn then fills a Login, whose certificate and private key Call uses to
 * authenticate. Lookup needs neither. Each operation opens its own connection, closed on return,
 * and reports failure as false with a reason. Proxy keys are shared between clients through
 * ProxyCertificates, under its lock.
 */
#include "bench/capacity/LoadClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "VYKAPI/auth/Auth2Certificate.h"
#include "VYKAPI/auth/AuthPubKeyBlock.h"
#include "VYKAPI/auth/VerifierKey.h"
#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/buffers/ReadBufferException.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/crypto/Blowfish.h"
#include "VYKAPI/protocol/MsgHeader.h"

namespace capacity {

using namespace VYKAPI;

namespace {

// Message types of the login (service 12) and of the peer authentication (203).
constexpr uint16_t kKeyBlockRequest = 1, kKeyBlockReply = 2, kLoginRequest = 3, kLoginChallenge = 4,
                   kChallengeAnswer = 5, kLoginReply = 6;
// Peer authentication messages carry the service and the type as two 32-bit values, written with
// AppendWide, instead of the small header used elsewhere here.
constexpr uint32_t kPeerAuthService = 203;
constexpr uint32_t kAuthRequest = 50, kChallenge1 = 51, kChallenge2 = 52, kCompletion = 53;
constexpr uint16_t kDirectoryRequest = 113, kDirectoryReply = 3;
constexpr uint32_t kUtilityGetFlags = 0x06000033;
constexpr uint16_t kRatingsMessageType = 1005;
// First byte of a session-encrypted proxy frame, in both directions; it stays outside the
// encryption.
constexpr uint8_t kEncryptedHeader = 12;
constexpr uint8_t kPrivateKeyRecord = 2;
// Length of the session key LogIn makes up and of the client secret in Call. The server's secret
// in Call carries its own length instead.
constexpr size_t kSecretBytes = 8;

// Owns a descriptor and closes it on destruction, so early returns need no cleanup. Do not copy
// one: both copies would close the same descriptor.
class Socket {
public:
    explicit Socket(int fd) : mFd(fd) {}
    ~Socket() {
        if (mFd >= 0) {
            close(mFd);
        }
    }
    bool Ok() const { return mFd >= 0; }
    // Frames the body with a 4-byte little-endian length that counts itself: a 10-byte body is
    // sent as 0E 00 00 00 and then the body. A partial write counts as failure, and MSG_NOSIGNAL
    // turns a closed peer into an error instead of a SIGPIPE that would end the process.
    bool Send(const WriteBuffer& body) const {
        Bytes frame(4 + body.GetLength());
        const uint32_t length = static_cast<uint32_t>(frame.size());
        for (int i = 0; i < 4; ++i) {
            frame[i] = static_cast<uint8_t>(length >> (8 * i));
        }
        std::copy(body.GetData(), body.GetData() + body.GetLength(), frame.begin() + 4);
        return send(mFd, frame.data(), frame.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(frame.size());
    }
    bool Receive(Bytes& body) const {
        uint8_t prefix[4];
        if (!ReadAll(prefix, 4)) {
            return false;
        }
        const uint32_t length =
            prefix[0] | prefix[1] << 8 | prefix[2] << 16 | uint32_t(prefix[3]) << 24;
        // The length includes its own 4 bytes, so a smaller one is malformed and would wrap in the
        // subtraction below. The upper bound of 1 MiB limits what a bad prefix can make us
        // allocate. Exactly 4 gives an empty body.
        if (length < 4 || length > 1 << 20) {
            return false;
        }
        body.resize(length - 4);
        return ReadAll(body.data(), body.size());
    }

private:
    // TCP may deliver a message in pieces, so this loops until size bytes are in. A closed
    // connection, an error and an expired receive timeout all end it with false.
    bool ReadAll(uint8_t* out, size_t size) const {
        while (size > 0) {
            ssize_t got = recv(mFd, out, size, 0);
            if (got <= 0) {
                return false;
            }
            out += got;
            size -= static_cast<size_t>(got);
        }
        return true;
    }
    int mFd;
};

// Splits at the last colon; without one the whole text is the address and the port is 0. Only
// dotted IPv4 addresses are accepted, not host names, and std::stoi throws when the port is not a
// number.
bool ParseAddress(const std::string& text, sockaddr_in& out) {
    const size_t colon = text.rfind(':');
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(
        colon == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(text.substr(colon + 1))));
    return inet_pton(AF_INET, text.substr(0, colon).c_str(), &out.sin_addr) == 1;
}

// The length prefix has 16 bits, so callers must keep data to at most 65535 bytes.
void AppendBlob(WriteBuffer& out, const uint8_t* data, size_t size) {
    out.AppendShort(static_cast<uint16_t>(size));
    out.AppendBytes(data, static_cast<uint32_t>(size));
}
void AppendBlob(WriteBuffer& out, const SmartPtr<ByteBuffer>& data) {
    AppendBlob(out, data->GetData(), data->GetSize());
}
void AppendBlob(WriteBuffer& out, const Bytes& data) {
    AppendBlob(out, data.data(), data.size());
}

// Returns a copy, so the result stays valid after the reply vector it came from is overwritten by
// the next Receive.
Bytes ReadBlob(ReadBuffer& reader) {
    const uint16_t length = reader.ReadShort();
    const uint8_t* at = reader.ReadBytes(length);
    return Bytes(at, at + length);
}

void AppendWide(WriteBuffer& out, uint32_t value) {
    out.AppendLong(value);
}

} // namespace

bool KeyBlock::VerifySigned(const Bytes& raw) const {
    for (const GmpElGamal& key : keys) {
        // The signature is r || s over the certificate's leading bytes.
        const size_t half = key.SignatureHalf();
        // With a half of 64, a 300-byte raw is 172 signed bytes and 128 of signature. The size
        // test comes first because the subtraction is unsigned and would wrap on short input. One
        // matching key is enough.
        if (raw.size() > 2 * half && key.Verify(raw.data(), raw.size() - 2 * half,
                                                raw.data() + raw.size() - 2 * half, 2 * half)) {
            return true;
        }
    }
    return false;
}

bool FetchKeyBlock(const std::string& authAddress, KeyBlock& block, std::string& error) {
    sockaddr_in peer{};
    ParseAddress(authAddress, peer);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Takes the descriptor before the connect check, so a failed connect closes it too; the
    // destructor ignores -1.
    Socket own(fd);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        error = "cannot connect to " + authAddress;
        return false;
    }
    WriteBuffer request;
    MsgHeader::AppendSmall(request, MsgHeader::kAuthService, kKeyBlockRequest);
    Bytes reply;
    if (!own.Send(request) || !own.Receive(reply)) {
        error = "no key block answer";
        return false;
    }
    try {
        ReadBuffer reader(reply.data(), static_cast<uint32_t>(reply.size()));
        // The status is read only once the header matches. Here anything but 0 is a refusal,
        // whereas the other replies fail only on a negative status.
        if (!MsgHeader::ReadSmall(reader, MsgHeader::kAuthService, kKeyBlockReply) ||
            static_cast<int16_t>(reader.ReadShort()) != 0) {
            error = "key block refused";
            return false;
        }
        const Bytes raw = ReadBlob(reader);
        SmartPtr<AuthPubKeyBlock> unpacked =
            MakeRef<AuthPubKeyBlock>(raw.data(), static_cast<uint32_t>(raw.size()));
        if (!unpacked->Unpack() || !unpacked->VerifyWithKey(VerifierKey::Get())) {
            error = "the key block does not verify";
            return false;
        }
        // The caller's block is changed only after the signature has been checked.
        block.id = unpacked->GetBlockId();
        block.keys.clear();
        for (const ElGamal& key : unpacked->GetKeys()) {
            block.keys.emplace_back(key);
        }
        // LogIn encrypts to keys[0], so a block without keys is of no use.
        return !block.keys.empty();
    } catch (const ReadBufferException&) {
        error = "short key block reply";
        return false;
    }
}

const GmpElGamal* ProxyCertificates::KeyOf(const Bytes& raw) {
    // Held through the parsing as well, so clients that meet the same certificate together parse
    // it once. The returned pointer outlives the lock: the key is held by unique_ptr and entries
    // are not erased. A certificate that fails to unpack is not remembered. No signature is
    // checked here; Call does that itself.
    std::lock_guard<std::mutex> hold(mLock);
    auto found = mKeys.find(raw);
    if (found != mKeys.end()) {
        return found->second.get();
    }
    SmartPtr<Auth2Certificate> certificate =
        MakeRef<Auth2Certificate>(raw.data(), static_cast<uint32_t>(raw.size()));
    if (!certificate->Unpack()) {
        return nullptr;
    }
    auto key = std::make_unique<GmpElGamal>(certificate->GetPublicKey());
    return mKeys.emplace(raw, std::move(key)).first->second.get();
}

// The block and the certificate cache are kept by reference and must outlive the client.
LoadClient::LoadClient(const KeyBlock& block, ProxyCertificates& certificates, std::string source)
    : mBlock(block), mCertificates(certificates), mSource(std::move(source)) {}

// Returns a connected descriptor that the caller must close, or -1.
int LoadClient::Connect(const std::string& address) {
    sockaddr_in peer{}, local{};
    if (!ParseAddress(address, peer)) {
        return -1;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    int one = 1;
    // Sends small messages at once; waiting to coalesce them would distort the measured round
    // trips.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // After 30 seconds without data recv fails, so a silent server gives an error instead of a
    // hung client.
    timeval timeout{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The bind has to precede connect to set the source address. Port 0 lets the system choose a
    // free port, and an empty source skips the bind.
    if ((!mSource.empty() && (!ParseAddress(mSource + ":0", local) ||
                              bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)) ||
        connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool LoadClient::Lookup(const std::string& directory, std::string& error) {
    Socket socket(Connect(directory));
    if (!socket.Ok()) {
        error = "cannot connect to the directory";
        return false;
    }
    const std::u16string paths[] = {u"/QT7700", u"/HelixServers/Auth"};
    WriteBuffer request;
    MsgHeader::AppendSmall(request, MsgHeader::kDirectoryService, kDirectoryRequest);
    request.AppendShort(0);
    // The number of entries that follow; it must match paths and the count the reply loop waits
    // for.
    request.AppendByte(2);
    for (const std::u16string& path : paths) {
        request.AppendLong(kUtilityGetFlags);
        request.AppendByte('D');
        request.AppendWString(path, 2);
        request.AppendShort(0);
    }
    if (!socket.Send(request)) {
        error = "directory send failed";
        return false;
    }
    int answered = 0;
    Bytes reply;
    while (answered < 2) {
        if (!socket.Receive(reply)) {
            error = "directory reply missing";
            return false;
        }
        try {
            ReadBuffer reader(reply.data(), static_cast<uint32_t>(reply.size()));
            if (!MsgHeader::ReadSmall(reader, MsgHeader::kDirectoryService, kDirectoryReply)) {
                error = "directory reply header";
                return false;
            }
            const int16_t status = static_cast<int16_t>(reader.ReadShort());
            if (status < 0) {
                error = "directory status " + std::to_string(status);
                return false;
            }
            // Only a reply with the top bit set completes an answer, so one path may take several
            // replies.
            if (reader.ReadByte() & 0x80) {
                ++answered;
            }
        } catch (const ReadBufferException&) {
            error = "short directory reply";
            return false;
        }
    }
    return true;
}

// Sends a random session key encrypted to the service's key, with the credentials encrypted under
// that session key, then answers a challenge if one comes. Login is filled along the way and not
// cleared first, so pass a fresh one and ignore its contents on false.
bool LoadClient::LogIn(const std::string& auth, const std::string& user,
                       const std::u16string& password, Login& login, std::string& error) {
    Socket socket(Connect(auth));
    if (!socket.Ok()) {
        error = "cannot connect to the authentication service";
        return false;
    }
    Bytes sessionKey(kSecretBytes);
    mRandom.getBytes(sessionKey.data(), sessionKey.size());
    Blowfish session;
    session.setKey(sessionKey);
    Bytes encryptedKey;
    mBlock.keys[0].Encrypt(sessionKey.data(), sessionKey.size(), mRandom, encryptedKey);
    WriteBuffer inner;
    inner.AppendBytes(sessionKey.data(), 2);
    inner.AppendShort(mBlock.id);
    inner.AppendLong(14);
    // Widens the name byte by byte, which is right for ASCII names only.
    inner.AppendWString(std::u16string(user.begin(), user.end()), 2);
    inner.AppendWString(password, 2);
    inner.AppendWString(u"", 2);
    inner.AppendByte(0);
    inner.AppendByte(1);
    inner.AppendWString(u"VYK", 2);
    inner.AppendShort(0);
    WriteBuffer request;
    MsgHeader::AppendSmall(request, MsgHeader::kAuthService, kLoginRequest);
    request.AppendShort(mBlock.id);
    AppendBlob(request, encryptedKey);
    AppendBlob(request, session.encrypt(inner.GetData(), inner.GetLength()));
    Bytes reply;
    if (!socket.Send(request) || !socket.Receive(reply)) {
        error = "no answer to the login request";
        return false;
    }
    try {
        ReadBuffer reader(reply.data(), static_cast<uint32_t>(reply.size()));
        if (MsgHeader::ReadSmall(reader, MsgHeader::kAuthService, kLoginChallenge)) {
            const Bytes challenge = ReadBlob(reader);
            // The challenge only has to decrypt; its contents are not used, and the answer is a
            // single encrypted zero byte.
            if (!session.decrypt(challenge.data(), challenge.size())) {
                error = "challenge does not decrypt";
                return false;
            }
            const uint8_t zero = 0;
            WriteBuffer answer;
            MsgHeader::AppendSmall(answer, MsgHeader::kAuthService, kChallengeAnswer);
            AppendBlob(answer, session.encrypt(&zero, 1));
            if (!socket.Send(answer) || !socket.Receive(reply)) {
                error = "no answer to the challenge answer";
                return false;
            }
            // Receive has replaced the reply and may have moved its storage, so the reader must be
            // pointed at it again.
            reader.Init(reply.data(), static_cast<uint32_t>(reply.size()));
        } else {
            // No challenge came: the same reply is read again from its start, this time as the
            // login reply.
            reader.Init(reply.data(), static_cast<uint32_t>(reply.size()));
        }
        if (!MsgHeader::ReadSmall(reader, MsgHeader::kAuthService, kLoginReply)) {
            error = "not a login reply";
            return false;
        }
        const int16_t status = static_cast<int16_t>(reader.ReadShort());
        if (status < 0) {
            error = "login status " + std::to_string(status);
            return false;
        }
        // The messages are not used but must be read past to reach the certificate records.
        for (uint8_t messages = reader.ReadByte(); messages > 0; --messages) {
            ReadBlob(reader);
        }
        int certificates = 0;
        for (uint8_t records = reader.ReadByte(); records > 0; --records) {
            const uint8_t kind = reader.ReadByte();
            const Bytes body = ReadBlob(reader);
            // Kinds 1 and 6 are certificates and must verify; the reply must hold two in all, and
            // only kind 6 is kept, for Call. Other kinds are skipped.
            if (kind == 1 || kind == 6) {
                if (!mBlock.VerifySigned(body)) {
                    error = "a certificate does not verify";
                    return false;
                }
                ++certificates;
                if (kind == 6) {
                    login.certificate2 = body;
                }
            }
        }
        // What remains after the clear records is encrypted with the session key and holds the
        // private key record.
        SmartPtr<ByteBuffer> secret = session.decrypt(reader.GetCurrent(), reader.BytesLeft());
        if (!secret || certificates != 2) {
            error = "login reply incomplete";
            return false;
        }
        ReadBuffer records(*secret);
        for (uint8_t count = records.ReadByte(); count > 0; --count) {
            const uint8_t kind = records.ReadByte();
            const Bytes body = ReadBlob(records);
            if (kind == kPrivateKeyRecord &&
                !login.privateKey.LoadDer(body.data(), body.size(), true)) {
                error = "the private key does not load";
                return false;
            }
        }
        if (!login.privateKey.IsPrivate()) {
            error = "no private key";
            return false;
        }
    } catch (const ReadBufferException&) {
        error = "short login reply";
        return false;
    }
    return true;
}

// Runs a three-step handshake in which each side proves it can decrypt with its private key, then
// sends one request under the session key the proxy chose. True means a complete reply arrived;
// the server's own status may still be negative, so callers must check it.
bool LoadClient::Call(const std::string& proxy, const Login& login, uint16_t subType,
                      const Bytes& data, int16_t& status, Bytes& replyData, std::string& error) {
    Socket socket(Connect(proxy));
    if (!socket.Ok()) {
        error = "cannot connect to the proxy";
        return false;
    }
    WriteBuffer request;
    AppendWide(request, kPeerAuthService);
    AppendWide(request, kAuthRequest);
    request.AppendByte(1); // auth mode: a session per connection
    request.AppendByte(1); // encrypted
    request.AppendShort(1);
    AppendBlob(request, login.certificate2);
    Bytes reply;
    if (!socket.Send(request) || !socket.Receive(reply)) {
        error = "no challenge";
        return false;
    }
    Blowfish session;
    Bytes clientSecret(kSecretBytes);
    try {
        ReadBuffer reader(reply.data(), static_cast<uint32_t>(reply.size()));
        if (reader.ReadLong() != kPeerAuthService || reader.ReadLong() != kChallenge1) {
            error = "not challenge 1";
            return false;
        }
        const Bytes cipher = ReadBlob(reader);
        const Bytes certificate = ReadBlob(reader);
        Bytes plain;
        if (!login.privateKey.Decrypt(cipher.data(), cipher.size(), plain) || plain.size() < 2) {
            error = "challenge 1 does not decrypt";
            return false;
        }
        // The plaintext is a 2-byte little-endian length and then the secret: 08 00 means 8, so at
        // least 10 bytes are needed. The secret becomes the session key.
        const size_t secretLength = plain[0] | plain[1] << 8;
        if (secretLength + 2 > plain.size() || !session.setKey(plain.data() + 2, secretLength)) {
            error = "bad server secret";
            return false;
        }
        const GmpElGamal* proxyKey = mCertificates.KeyOf(certificate);
        // The signature is checked on every call, since finding a key in the cache says nothing
        // about who signed the certificate.
        if (!proxyKey || !mBlock.VerifySigned(certificate)) {
            error = "the proxy's certificate does not verify";
            return false;
        }
        mRandom.getBytes(clientSecret.data(), clientSecret.size());
        // Returns the server's secret with its length prefix, followed by our secret without one:
        // 2 + 8 + 8 = 18 bytes for an 8-byte server secret.
        Bytes secrets(plain.begin(), plain.begin() + 2 + static_cast<std::ptrdiff_t>(secretLength));
        secrets.insert(secrets.end(), clientSecret.begin(), clientSecret.end());
        Bytes sealed;
        proxyKey->Encrypt(secrets.data(), secrets.size(), mRandom, sealed);
        WriteBuffer challenge2;
        AppendWide(challenge2, kPeerAuthService);
        AppendWide(challenge2, kChallenge2);
        AppendBlob(challenge2, sealed);
        if (!socket.Send(challenge2) || !socket.Receive(reply)) {
            error = "no completion";
            return false;
        }
        reader.Init(reply.data(), static_cast<uint32_t>(reply.size()));
        if (reader.ReadLong() != kPeerAuthService || reader.ReadLong() != kCompletion) {
            error = "not a completion";
            return false;
        }
        const int16_t verdict = static_cast<int16_t>(reader.ReadShort());
        if (verdict < 0) {
            error = "peer authentication refused: " + std::to_string(verdict);
            return false;
        }
        const Bytes echoed = ReadBlob(reader);
        // Must be 10 bytes, with our secret from offset 2. Getting it back shows that the peer
        // could open challenge 2, which was encrypted to the certificate's key.
        if (!login.privateKey.Decrypt(echoed.data(), echoed.size(), plain) ||
            plain.size() != 2 + kSecretBytes ||
            !std::equal(clientSecret.begin(), clientSecret.end(), plain.begin() + 2)) {
            error = "the client secret was not echoed";
            return false;
        }
    } catch (const ReadBufferException&) {
        error = "short peer authentication message";
        return false;
    }
    WriteBuffer body;
    MsgHeader::AppendSmall(body, MsgHeader::kDBProxyService, kRatingsMessageType);
    body.AppendShort(subType);
    body.AppendBytes(data.data(), static_cast<uint32_t>(data.size()));
    SmartPtr<ByteBuffer> sealedBody = session.encrypt(body.GetData(), body.GetLength());
    WriteBuffer frame;
    frame.AppendByte(kEncryptedHeader);
    frame.AppendBytes(sealedBody->GetData(), sealedBody->GetSize());
    if (!socket.Send(frame)) {
        error = "proxy send failed";
        return false;
    }
    // Cleared once, before the loop, because the parts below are appended.
    replyData.clear();
    for (;;) {
        // The empty test must come before reply[0] is read.
        if (!socket.Receive(reply) || reply.empty() || reply[0] != kEncryptedHeader) {
            error = "no proxy reply";
            return false;
        }
        SmartPtr<ByteBuffer> plain = session.decrypt(reply.data() + 1, reply.size() - 1);
        if (!plain) {
            error = "proxy reply does not decrypt";
            return false;
        }
        try {
            ReadBuffer reader(*plain);
            if (!MsgHeader::ReadSmall(reader, MsgHeader::kDBProxyService, kRatingsMessageType)) {
                error = "proxy reply header";
                return false;
            }
            reader.ReadShort();
            // Each part overwrites the status, so the caller sees that of the last one.
            status = static_cast<int16_t>(reader.ReadShort());
            ReadBlob(reader);
            const uint8_t flags = reader.ReadByte();
            replyData.insert(replyData.end(), reader.GetCurrent(),
                             reader.GetCurrent() + reader.BytesLeft());
            // The top bit marks the last part: 1000 bytes without it and then 200 with it give
            // 1200 bytes of data.
            if (flags & 0x80) {
                return true;
            }
        } catch (const ReadBufferException&) {
            error = "short proxy reply";
            return false;
        }
    }
}

} // namespace capacity
