#include "tests/auth/PeerAuthTestSupport.h"

#include <ctime>

#include "VYKAPI/auth/Auth2Certificate.h"
#include "VYKAPI/auth/AuthCertificate.h"
#include "VYKAPI/auth/AuthPubKeyBlock.h"
#include "VYKAPI/crypto/Blowfish.h"
#include "tests/support/WireBytes.h"

namespace peertest {

using VYKAPI::test::WireBytes;

namespace {

WireBytes& Block16(WireBytes& w, const Bytes& b) {
    return w.U16(static_cast<uint16_t>(b.size())).Raw(b);
}

// Low byte first: ED 03 gives 0x03ED, which is 1005. The caller must make sure that at + 1 is in
// range.
uint16_t U16At(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

uint32_t U32At(const Bytes& b, size_t at) {
    return U16At(b, at) | static_cast<uint32_t>(U16At(b, at + 2)) << 16;
}

Bytes BlowfishSeal(const Bytes& key, const Bytes& plain) {
    VYKAPI::Blowfish cipher;
    cipher.setKey(key.data(), key.size());
    VYKAPI::SmartPtr<VYKAPI::ByteBuffer> sealed = cipher.encrypt(plain.data(), plain.size());
    return Bytes(sealed->GetData(), sealed->GetData() + sealed->GetSize());
}

bool BlowfishOpen(const Bytes& key, const uint8_t* data, size_t size, Bytes& plain) {
    VYKAPI::Blowfish cipher;
    cipher.setKey(key.data(), key.size());
    VYKAPI::SmartPtr<VYKAPI::ByteBuffer> opened = cipher.decrypt(data, size);
    if (!opened) {
        return false;
    }
    plain.assign(opened->GetData(), opened->GetData() + opened->GetSize());
    return true;
}

template <class T> VYKAPI::SmartPtr<T> Unpacked(const Bytes& bytes) {
    VYKAPI::SmartPtr<T> object =
        VYKAPI::MakeRef<T>(bytes.data(), static_cast<uint32_t>(bytes.size()));
    object->Unpack();
    return object;
}

} // namespace

uint32_t Now() {
    return static_cast<uint32_t>(std::time(nullptr));
}

Keys& TheKeys() {
    // Built once, on first use, so certificates, login data and every proxy in the process agree
    // on the same keys.
    static Keys keys;
    return keys;
}

Bytes Signed(const Bytes& data, const oracle::KeyPair& signer) {
    Keys& keys = TheKeys();
    // Signing draws from the shared generator. The mutex is not recursive, so a caller must not
    // hold it already.
    std::lock_guard<std::mutex> lock(keys.lock);
    Bytes out = data;
    const Bytes signature = oracle::Sign(signer, data.data(), data.size(), keys.random);
    out.insert(out.end(), signature.begin(), signature.end());
    return out;
}

// The verifier key signs the block, and the server key inside it signs the certificates by
// default, which forms a chain.
Bytes KeyBlockBytes() {
    WireBytes w;
    w.U16(0x0102).U32(Now() - 10).U32(Now() + 7200).U16(7).U16(1);
    Block16(w, oracle::EncodeKey(TheKeys().server, false));
    return Signed(w.bytes, TheKeys().verifier);
}

Bytes FirstFormCertificate(const oracle::KeyPair& subject, uint32_t expire,
                           const oracle::KeyPair* signer) {
    WireBytes w;
    // The common header is 10 bytes: a 16-bit field and two 32-bit times. The user id 1234 follows
    // it here; Exchange() tells the two forms apart by what stands there.
    w.U16(0x0102).U32(Now() - 5).U32(expire).U32(1234).U32(1).U16(1);
    Block16(w, oracle::EncodeKey(subject, false));
    return Signed(w.bytes, signer ? *signer : TheKeys().server);
}

Bytes SecondFormCertificate(const oracle::KeyPair& subject, uint32_t expire,
                            const oracle::KeyPair* signer) {
    WireBytes identity;
    identity.U32(1234);
    Block16(identity, oracle::EncodeKey(subject, false));
    identity.Wide(u"racer").U8(1).U32(1).U16(1);
    WireBytes w;
    w.U16(0x0102).U32(Now() - 5).U32(expire).U16(1);
    w.U16(0).U16(static_cast<uint16_t>(identity.bytes.size())).Raw(identity.bytes);
    return Signed(w.bytes, signer ? *signer : TheKeys().server);
}

VYKAPI::AuthPeerDataPtr MakePeerData(uint32_t expire, bool withSecondForm) {
    const Bytes privateKey = oracle::EncodeKey(TheKeys().user, true);
    VYKAPI::ElGamal key(privateKey.data(), privateKey.size(), true);
    auto first = Unpacked<VYKAPI::AuthCertificate>(FirstFormCertificate(TheKeys().user, expire));
    VYKAPI::SmartPtr<VYKAPI::Auth2Certificate> second;
    if (withSecondForm) {
        second = Unpacked<VYKAPI::Auth2Certificate>(SecondFormCertificate(TheKeys().user, expire));
    }
    auto block = Unpacked<VYKAPI::AuthPubKeyBlock>(KeyBlockBytes());
    return new VYKAPI::AuthPeerData(first, block, key, 0, second);
}

Bytes EncryptTo(const oracle::KeyPair& key, const Bytes& plain) {
    Keys& keys = TheKeys();
    std::lock_guard<std::mutex> lock(keys.lock);
    return oracle::EncryptMessage(key, plain, keys.random);
}

bool DecryptWith(const oracle::KeyPair& key, const Bytes& cipher, Bytes& plain) {
    return oracle::DecryptMessage(key, cipher, plain);
}

// The header has fixed values, so a request's own sub-type can show only in the data. A negative
// status goes out as its 16-bit two's complement: -2817 becomes 62719.
Bytes ProxyReply(int16_t status, const std::string& text, uint8_t flags, const Bytes& data) {
    return WireBytes()
        .U8(5)
        .U16(14)
        .U16(1005)
        .U16(5)
        .U16(static_cast<uint16_t>(status))
        .U16(static_cast<uint16_t>(text.size()))
        .Text(text)
        .U8(flags)
        .Raw(data)
        .bytes;
}

// The server's callback uses this, so the object must stay where it is; mServer is declared last
// and thus starts after the state that Serve() touches.
PeerAuthProxy::PeerAuthProxy(Behaviour behaviour)
    : mBehaviour(std::move(behaviour)),
      mServer([this](ScriptedServer::Connection& connection, const std::atomic<bool>& stopping) {
          Serve(connection, stopping);
      }) {}

void PeerAuthProxy::ForgetSessions() {
    std::lock_guard<std::mutex> lock(mMutex);
    mSessions.clear();
}

std::vector<Bytes> PeerAuthProxy::PlainRequests() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPlainRequests;
}

std::vector<Bytes> PeerAuthProxy::AuthRequests() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mAuthRequests;
}

std::vector<std::string> PeerAuthProxy::Errors() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mErrors;
}

void PeerAuthProxy::Error(const std::string& what) {
    std::lock_guard<std::mutex> lock(mMutex);
    mErrors.push_back(what);
}

void PeerAuthProxy::Serve(ScriptedServer::Connection& connection,
                          const std::atomic<bool>& stopping) {
    Bytes frame;
    if (!connection.ReadFrame(frame)) {
        return;
    }
    Session session;
    if (frame.size() >= 8 && U32At(frame, 0) == 203) {
        if (!Exchange(connection, frame, session)) {
            connection.WaitForClose(stopping);
            return;
        }
        if (!connection.ReadFrame(frame)) {
            return;
        }
    } else if (frame.size() >= 3 && frame[0] == 12) {
        std::lock_guard<std::mutex> lock(mMutex);
        auto found = mSessions.find(U16At(frame, 1));
        if (found == mSessions.end()) {
            // The session is not known (any more): the notice, in plain.
            connection.Send(WireBytes().U32(1).U32(15).U16(0).Framed());
            return;
        }
        session = found->second;
        ++mResumed;
    } else {
        Error("first frame neither an exchange nor an encrypted request");
        return;
    }

    bool first = true;
    for (;;) {
        Bytes plain;
        if (!Open(session, frame, plain)) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mPlainRequests.push_back(plain);
        }
        std::vector<Bytes> replies = mBehaviour.answer
                                         ? mBehaviour.answer(plain)
                                         : std::vector<Bytes>{ProxyReply(0, "", 0x80, {1, 2, 3})};
        std::vector<Bytes> sealed;
        for (const Bytes& reply : replies) {
            Tamper tamper = first ? mBehaviour.tamper : Tamper::None;
            first = false;
            sealed.push_back(WireBytes{Seal(session, reply, tamper)}.Framed());
        }
        // Stored before the reply goes out: a client may resume the session on a new
        // connection as soon as it has the reply.
        if (session.mode == 1) {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mSessions.count(session.id)) {
                mSessions[session.id] = session;
            }
        }
        for (const Bytes& out : sealed) {
            if (!connection.Send(out)) {
                return;
            }
        }
        if (!connection.ReadFrame(frame, 2000)) {
            return;
        }
    }
}

// Returns true once the completion has been handed to Send(), with the session filled in. The
// client proves itself by returning the server's secret in challenge 2, the proxy by echoing the
// client's secret from it.
bool PeerAuthProxy::Exchange(ScriptedServer::Connection& connection, const Bytes& request,
                             Session& session) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mAuthRequests.push_back(request);
    }
    // Serve() has checked for 8 bytes, so this read at offset 4 is in range; the 14 also covers
    // the mode byte at offset 8.
    if (U32At(request, 4) != 50 || request.size() < 14) {
        Error("not an authentication request");
        return false;
    }
    const uint8_t authMode = request[8];
    // After the certificate's common header: a second form starts with its section
    // count (1) and the identity kind (0), a first form with the user id (1234).
    const bool clientSentSecondForm =
        request.size() > 28 && U16At(request, 24) == 1 && U16At(request, 26) == 0;
    ++mExchanges;
    int16_t refusal = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Each exchange uses up one entry from the front; an entry of 0 lets its exchange proceed.
        if (!mBehaviour.refusals.empty()) {
            refusal = mBehaviour.refusals.front();
            mBehaviour.refusals.erase(mBehaviour.refusals.begin());
        }
    }
    if (refusal != 0) {
        connection.Send(WireBytes()
                            .U32(203)
                            .U32(53)
                            .U16(static_cast<uint16_t>(refusal))
                            .U16(1)
                            .U16(6)
                            .Text("go away")
                            .Framed());
        return false;
    }
    Keys& keys = TheKeys();
    Bytes secret;
    {
        // The scope ends the lock before the calls below, since Signed() and EncryptTo() take the
        // same mutex.
        std::lock_guard<std::mutex> lock(keys.lock);
        secret = keys.random.BytesOf(mBehaviour.secretLength);
    }
    Bytes certificate = mBehaviour.proxyCertificate;
    if (certificate.empty()) {
        certificate = clientSentSecondForm ? SecondFormCertificate(keys.proxy, Now() + 3600)
                                           : FirstFormCertificate(keys.proxy, Now() + 3600);
    }
    WireBytes secretPlain;
    secretPlain.U16(static_cast<uint16_t>(secret.size())).Raw(secret);
    WireBytes challenge1;
    challenge1.U32(203).U32(51);
    Block16(challenge1, EncryptTo(keys.user, secretPlain.bytes));
    Block16(challenge1, certificate);
    connection.Send(challenge1.Framed());

    Bytes challenge2;
    if (!connection.ReadFrame(challenge2)) {
        return false;
    }
    Bytes plain;
    // The ciphertext starts after 10 bytes: two 32-bit fields and a 16-bit length. Decrypted, it
    // holds a 16-bit length, the server secret and 8 client bytes: 2 + 16 + 8 = 26 with the
    // default secret. The size test must come before the reads of plain.
    if (challenge2.size() < 10 || U32At(challenge2, 0) != 203 || U32At(challenge2, 4) != 52 ||
        !DecryptWith(keys.proxy, Bytes(challenge2.begin() + 10, challenge2.end()), plain) ||
        plain.size() != 2 + secret.size() + 8 || U16At(plain, 0) != secret.size() ||
        !std::equal(secret.begin(), secret.end(), plain.begin() + 2)) {
        Error("challenge 2 does not carry the server secret");
        return false;
    }
    Bytes clientSecret(plain.end() - 8, plain.end());
    if (mBehaviour.wrongEcho) {
        clientSecret[3] ^= 0x20;
    }
    WireBytes echo;
    echo.U16(8).Raw(clientSecret);
    // Wire mode 2 gives the resumable session with id and sequence numbers, stored as mode 1;
    // other values give one bound to its connection.
    session.mode = authMode == 2 ? 1 : 2;
    session.key = secret;
    WireBytes completion;
    completion.U32(203).U32(53).U16(0);
    Block16(completion, EncryptTo(keys.user, echo.bytes));
    if (session.mode == 1) {
        // Mode, key and id must be set before the copy is stored, and the copy stored before the
        // completion goes out, as the client may resume as soon as it knows the id.
        std::lock_guard<std::mutex> lock(mMutex);
        session.id = mNextSessionId++;
        mSessions[session.id] = session;
        completion.U16(session.id);
    }
    connection.Send(completion.Framed());
    return true;
}

bool PeerAuthProxy::Open(Session& session, const Bytes& body, Bytes& plain) {
    // Mode 1 puts the 16-bit session id between the leading 12 and the ciphertext; mode 2 has only
    // the 12.
    const size_t skip = session.mode == 1 ? 3 : 1;
    if (body.size() < skip || body[0] != 12 ||
        (session.mode == 1 && U16At(body, 1) != session.id)) {
        Error("a request frame that is not of this session");
        return false;
    }
    Bytes opened;
    if (!BlowfishOpen(session.key, body.data() + skip, body.size() - skip, opened)) {
        Error("a request frame that does not decrypt");
        return false;
    }
    if (session.mode == 1) {
        // Counted up before the comparison, so the first request must carry 1. A failed check ends
        // the connection before the counters are stored back.
        ++session.receiveSequence;
        if (opened.size() < 2 || U16At(opened, 0) != session.receiveSequence) {
            Error("a request out of sequence");
            return false;
        }
        opened.erase(opened.begin(), opened.begin() + 2);
    }
    plain = opened;
    return true;
}

Bytes PeerAuthProxy::Seal(Session& session, const Bytes& body, Tamper tamper) {
    if (tamper == Tamper::PlainInjected) {
        return body;
    }
    WireBytes out;
    out.U8(12);
    if (session.mode == 1) {
        ++session.sendSequence;
        // Only the number in the frame is shifted, not the counter: the first reply of a new
        // session claims 2 where 1 is due.
        const uint16_t sequence =
            static_cast<uint16_t>(session.sendSequence + (tamper == Tamper::OutOfSequence ? 1 : 0));
        // The key stays right, so only the id can give the frame away: 0x0101 is sent for session
        // 0x0100.
        out.U16(static_cast<uint16_t>(session.id + (tamper == Tamper::OtherSession ? 1 : 0)));
        out.Raw(BlowfishSeal(session.key, WireBytes().U16(sequence).Raw(body).bytes));
    } else {
        out.Raw(BlowfishSeal(session.key, body));
    }
    return out.bytes;
}

} // namespace peertest
