/*
 * Plays the client side of a certificate handshake and then of the encrypted session it sets up.
 * AuthRequest sends the certificate, OnChallenge1 decrypts the server's secret and answers with it
 * and a new client secret, and OnCompletion checks that the client secret came back before it keys
 * the cipher. Seal and Open then use that cipher, so the calls must come in this order. Numbers go
 * low byte first, and FrameOf adds the length field that BodyOf checks and strips. Reads past the
 * end throw std::out_of_range, which the message readers turn into an error text or ok = false.
 */
#include "tests/servers/PeerAuthTestClient.h"

#include <random>

namespace testpki {

namespace {

uint16_t Get16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
uint32_t Get32(const Bytes& b, size_t at) {
    // The cast comes before the shift: a high half of 0x8000 or more, shifted as a plain int,
    // would run into the sign bit.
    return Get16(b, at) | (static_cast<uint32_t>(Get16(b, at + 2)) << 16);
}
void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, static_cast<uint16_t>(v));
    Put16(b, static_cast<uint16_t>(v >> 16));
}
// Throws the same exception type as at(), so one catch covers both kinds of short read. A length
// of 0 at the very end gives an empty result.
Bytes Slice(const Bytes& b, size_t at, size_t length) {
    if (at + length > b.size()) {
        throw std::out_of_range("short message");
    }
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                 b.begin() + static_cast<std::ptrdiff_t>(at + length));
}

} // namespace

Bytes FrameOf(const Bytes& body) {
    Bytes frame;
    // The 4 counts the length field itself: an empty body gives the frame 04 00 00 00.
    Put32(frame, static_cast<uint32_t>(body.size() + 4));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

Bytes BodyOf(const Bytes& frame) {
    // The length must match exactly, so two frames run together are refused as well. The size test
    // comes first to keep Get32 within the frame.
    if (frame.size() < 4 || Get32(frame, 0) != frame.size()) {
        throw std::runtime_error("bad frame length");
    }
    return Bytes(frame.begin() + 4, frame.end());
}

// Both key pairs are kept as references and must outlive the client; the certificate is its own
// copy.
PeerAuthTestClient::PeerAuthTestClient(const oracle::KeyPair& clientKey, Bytes certificate,
                                       int authType, const oracle::KeyPair& proxyKey)
    : mClientKey(clientKey), mCertificate(std::move(certificate)), mAuthType(authType),
      mProxyKey(proxyKey) {}

Bytes PeerAuthTestClient::AuthRequest() const {
    Bytes body;
    Put32(body, 203);
    Put32(body, 50);
    // The three fields that depend on the type come out as 2, 1, 0 for type 1, as 1, 1, 1 for type
    // 2 and as 1, 0, 1 for type 3.
    body.push_back(mAuthType == 1 ? 2 : 1);
    body.push_back(mAuthType == 3 ? 0 : 1);
    Put16(body, mAuthType == 1 ? 0 : 1);
    Put16(body, static_cast<uint16_t>(mCertificate.size()));
    body.insert(body.end(), mCertificate.begin(), mCertificate.end());
    return FrameOf(body);
}

std::string PeerAuthTestClient::OnChallenge1(const Bytes& body, Bytes& challenge2) {
    try {
        if (Get32(body, 0) != 203 || Get32(body, 4) != 51) {
            return "not challenge 1";
        }
        // The two leading numbers take 8 bytes, then come two fields with a 16-bit length each.
        // With a cipher of 260 bytes the certificate's length is at 8 + 2 + 260 = 270.
        size_t at = 8;
        uint16_t cipherLength = Get16(body, at);
        Bytes cipher = Slice(body, at + 2, cipherLength);
        at += 2 + cipherLength;
        uint16_t certificateLength = Get16(body, at);
        mProxyCertificate = Slice(body, at + 2, certificateLength);
        if (at + 2 + certificateLength != body.size()) {
            return "bytes after the certificate";
        }
        Bytes plain;
        if (!oracle::DecryptMessage(mClientKey, cipher, plain)) {
            return "secret does not decrypt with the client key";
        }
        uint16_t secretLength = Get16(plain, 0);
        mServerSecret = Slice(plain, 2, secretLength);
        // The secret becomes the Blowfish key in OnCompletion, and 56 bytes (448 bits) is the
        // longest key Blowfish takes.
        if (mServerSecret.size() < 5 || mServerSecret.size() > 56) {
            return "server secret not a usable key";
        }
    } catch (const std::out_of_range&) {
        return "challenge 1 too short";
    }
    std::random_device device;
    // Cleared first, so a second handshake on the same object again has exactly 8 bytes, the
    // length that OnCompletion compares.
    mClientSecret.clear();
    for (int i = 0; i < 8; ++i) {
        mClientSecret.push_back(static_cast<uint8_t>(device()));
    }
    Bytes secrets;
    // Only the server secret carries a length; the client secret is the 8 bytes after it. A
    // 16-byte server secret gives 2 + 16 + 8 = 26 bytes to encrypt.
    Put16(secrets, static_cast<uint16_t>(mServerSecret.size()));
    secrets.insert(secrets.end(), mServerSecret.begin(), mServerSecret.end());
    secrets.insert(secrets.end(), mClientSecret.begin(), mClientSecret.end());
    oracle::Random random(device());
    Bytes cipher = oracle::EncryptMessage(mProxyKey, secrets, random);
    Bytes reply;
    Put32(reply, 203);
    Put32(reply, 52);
    Put16(reply, static_cast<uint16_t>(cipher.size()));
    reply.insert(reply.end(), cipher.begin(), cipher.end());
    challenge2 = FrameOf(reply);
    return "";
}

std::string PeerAuthTestClient::OnCompletion(const Bytes& body, int16_t& status,
                                             std::vector<std::string>& texts) {
    try {
        if (Get32(body, 0) != 203 || Get32(body, 4) != 53) {
            return "not a completion";
        }
        // The cast brings back the sign: FF FF is read as -1, which selects the list of texts
        // below instead of the encrypted part.
        status = static_cast<int16_t>(Get16(body, 8));
        size_t at = 10;
        if (status < 0) {
            uint16_t count = Get16(body, at);
            at += 2;
            for (uint16_t i = 0; i < count; ++i) {
                uint16_t length = Get16(body, at);
                Bytes text = Slice(body, at + 2, length);
                texts.emplace_back(text.begin(), text.end());
                at += 2 + length;
            }
            // A refusal by the server is still a completion that was read, so the result is empty
            // and the caller must look at status. No session is set up on this path.
            return "";
        }
        uint16_t cipherLength = Get16(body, at);
        Bytes cipher = Slice(body, at + 2, cipherLength);
        at += 2 + cipherLength;
        Bytes plain;
        if (!oracle::DecryptMessage(mClientKey, cipher, plain)) {
            return "completion does not decrypt";
        }
        // Without an earlier OnChallenge1 the client secret is empty and cannot equal 8 bytes, so
        // the check fails.
        if (Get16(plain, 0) != mClientSecret.size() || Slice(plain, 2, 8) != mClientSecret) {
            return "client secret not echoed";
        }
        mSessionId = 0;
        if (mAuthType == 1) {
            mSessionId = Get16(body, at);
            at += 2;
        }
        if (at != body.size()) {
            return "bytes after the completion";
        }
        // The server secret alone is the key; the client secret only proves that the server read
        // challenge 2. The key is set last, after the whole body was checked.
        mCipher.setKey(mServerSecret.data(), mServerSecret.size());
    } catch (const std::out_of_range&) {
        return "completion too short";
    }
    return "";
}

Bytes PeerAuthTestClient::Seal(const Bytes& body) {
    Bytes data;
    if (mAuthType == 1) {
        // The sequence number is encrypted with the data, while the session id below stays in the
        // clear. The increment comes first, so a new session starts with 1, and 65535 is followed
        // by 0.
        Put16(data, ++sendSequence);
    }
    data.insert(data.end(), body.begin(), body.end());
    VYKAPI::SmartPtr<VYKAPI::ByteBuffer> cipher = mCipher.encrypt(data.data(), data.size());
    // Braces make this one byte of value 12; parentheses would make twelve zero bytes.
    Bytes out{12};
    if (mAuthType == 1) {
        Put16(out, mSessionId);
    }
    out.insert(out.end(), cipher->GetData(), cipher->GetData() + cipher->GetSize());
    return FrameOf(out);
}

bool PeerAuthTestClient::Open(const Bytes& body, Bytes& plain) {
    if (body.empty() || body[0] != 12) {
        return false;
    }
    size_t at = 1;
    if (mAuthType == 1) {
        if (body.size() < 3 || Get16(body, 1) != mSessionId) {
            return false;
        }
        at = 3;
    }
    VYKAPI::SmartPtr<VYKAPI::ByteBuffer> decrypted =
        mCipher.decrypt(body.data() + at, body.size() - at);
    if (!decrypted) {
        return false;
    }
    Bytes all(decrypted->GetData(), decrypted->GetData() + decrypted->GetSize());
    if (mAuthType == 1) {
        // The counter moves on a mismatch too, but not when the data is too short to hold a
        // number. On every false return plain is left as it was.
        if (all.size() < 2 || Get16(all, 0) != ++receiveSequence) {
            return false;
        }
        all.erase(all.begin(), all.begin() + 2);
    }
    plain = std::move(all);
    return true;
}

Bytes ProxyRequest(uint16_t messageType, uint16_t subType, const Bytes& data) {
    Bytes body{5};
    Put16(body, 14);
    Put16(body, messageType);
    Put16(body, subType);
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

ProxyReply ReadProxyReply(const Bytes& body) {
    ProxyReply reply;
    try {
        reply.headerType = body.at(0);
        reply.serviceType = Get16(body, 1);
        reply.messageType = Get16(body, 3);
        reply.subType = Get16(body, 5);
        reply.status = static_cast<int16_t>(Get16(body, 7));
        uint16_t length = Get16(body, 9);
        Bytes text = Slice(body, 11, length);
        reply.text.assign(text.begin(), text.end());
        // With a text of 3 bytes the flags are at 14 and the data starts at 15. This checked read
        // also proves that the start of the data below is inside the body or at its end, so empty
        // data is fine.
        reply.flags = body.at(11 + length);
        reply.data.assign(body.begin() + 12 + length, body.end());
        reply.ok = true;
    } catch (const std::out_of_range&) {
        // Fields read before the short spot keep their values, so callers must test ok first.
        reply.ok = false;
    }
    return reply;
}

} // namespace testpki
