/*
 * Turns the two layouts of a login request into fields, and zeroes the passwords and encrypted
 * blocks on destruction. ParseOuter comes first and yields the encrypted blocks; ParseInner reads
 * the inner one once it is decrypted. Both turn a failed read into WS_CommServ_InvalidMessage.
 * Fields read before the failure keep their values, so they count only when the result is 0.
 */
#include "servers/auth/LoginRequest.h"

#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/buffers/ReadBufferException.h"
#include "VYKAPI/core/SecureWipe.h"
#include "VYKAPI/core/StatusCode.h"

namespace vykd {

namespace {

// Reads a 16-bit length, then copies that many bytes, so the block does not depend on the caller's
// buffer.
Bytes ReadBlock(VYKAPI::ReadBuffer& reader) {
    uint16_t length = reader.ReadShort();
    const uint8_t* bytes = reader.ReadBytes(length);
    return Bytes(bytes, bytes + length);
}

} // namespace

LoginRequest::~LoginRequest() {
    VYKAPI::SecureWipe(password);
    VYKAPI::SecureWipe(newPassword);
    // The daemon holds the key that opens them: as good as the password.
    VYKAPI::SecureWipe(encryptedSessionKey.data(), encryptedSessionKey.size());
    VYKAPI::SecureWipe(encryptedInner.data(), encryptedInner.size());
}

int16_t LoginRequest::ParseOuter(const uint8_t* body, size_t size) {
    try {
        VYKAPI::ReadBuffer reader(body, static_cast<uint32_t>(size));
        blockId = reader.ReadShort();
        encryptedSessionKey = ReadBlock(reader);
        encryptedInner = ReadBlock(reader);
        // The blocks must fill the body exactly: with 128 and 64 bytes that is 2 + 2 + 128 + 2 +
        // 64 = 198, and a 199th byte is refused.
        if (reader.BytesLeft() != 0) {
            return VYKAPI::WS_CommServ_InvalidMessage;
        }
    } catch (const VYKAPI::ReadBufferException&) {
        return VYKAPI::WS_CommServ_InvalidMessage;
    }
    return 0;
}

int16_t LoginRequest::ParseInner(const uint8_t* plain, size_t size) {
    try {
        VYKAPI::ReadBuffer reader(plain, static_cast<uint32_t>(size));
        keyPrefix[0] = reader.ReadByte();
        keyPrefix[1] = reader.ReadByte();
        innerBlockId = reader.ReadShort();
        loginKind = reader.ReadLong();
        reader.ReadWString(userName, 2);
        reader.ReadWString(password, 2);
        reader.ReadWString(newPassword, 2);
        reader.ReadByte(); // reserved, 0
        uint8_t communityCount = reader.ReadByte();
        communities.resize(communityCount);
        for (std::u16string& community : communities) {
            reader.ReadWString(community, 2);
        }
        uint16_t recordCount = reader.ReadShort();
        for (uint16_t i = 0; i < recordCount; ++i) {
            uint8_t kind = reader.ReadByte();
            uint16_t length = reader.ReadShort();
            // A reader of its own keeps the keys inside this record, while the outer reader has
            // already moved past it, even if it is skipped. Two keys take 1 + 2 * 8 = 17 bytes; a
            // count of 3 in those 17 refuses the whole request.
            VYKAPI::ReadBuffer record(reader.ReadBytes(length), length);
            if (kind != kLoginKeysRecord) {
                continue; // records of other kinds say nothing to this service
            }
            uint8_t count = record.ReadByte();
            for (uint8_t k = 0; k < count; ++k) {
                LoginKey key;
                const uint8_t* bytes = record.ReadBytes(8);
                std::copy(bytes, bytes + 8, key.begin());
                loginKeys.push_back(key);
            }
        }
    } catch (const VYKAPI::ReadBufferException&) {
        return VYKAPI::WS_CommServ_InvalidMessage;
    }
    return 0;
}

} // namespace vykd
