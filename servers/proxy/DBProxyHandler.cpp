#include "servers/proxy/DBProxyHandler.h"

#include <ctime>

#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/protocol/MsgHeader.h"
#include "servers/counters/DaemonMetrics.h"

namespace vykd {

using namespace VYKAPI;

namespace {

constexpr size_t kRequestHeaderSize = 7;
// Texts are short: a client reads at most 32767 bytes of one.
constexpr size_t kMaxTextBytes = 1000;

std::string UtcTime(uint32_t seconds) {
    std::time_t time = seconds;
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

std::string Procedure(uint16_t messageType, uint16_t subType) {
    return std::to_string(messageType) + "/" + std::to_string(subType);
}

} // namespace

Frame DBProxyHandler::Reply(uint16_t messageType, uint16_t subType, int16_t status,
                            const std::string& text, const uint8_t* data, size_t size,
                            bool last) const {
    WriteBuffer reply(mLengthFieldSize, true);
    MsgHeader::AppendSmall(reply, kServiceType, messageType);
    reply.AppendShort(subType);
    reply.AppendShort(static_cast<uint16_t>(status));
    reply.AppendString(text.size() > kMaxTextBytes ? text.substr(0, kMaxTextBytes) : text, 2);
    reply.AppendByte(last ? kLastPart : 0);
    if (size > 0) {
        reply.AppendBytes(data, static_cast<uint32_t>(size));
    }
    SmartPtr<ByteBuffer> frame = reply.ToByteBuffer(true);
    return Frame(frame->GetData(), frame->GetData() + frame->GetSize());
}

void DBProxyHandler::AppendParts(uint16_t messageType, uint16_t subType, int16_t status,
                                 const std::string& text, const std::vector<uint8_t>& data,
                                 std::vector<Frame>& replies) const {
    const size_t part = mSettings.partBytes == 0 ? kDefaultPartBytes : mSettings.partBytes;
    size_t offset = 0;
    do {
        size_t size = std::min(part, data.size() - offset);
        bool last = offset + size == data.size();
        replies.push_back(
            Reply(messageType, subType, status, text, data.data() + offset, size, last));
        offset += size;
    } while (offset < data.size());
}

void DBProxyHandler::Handle(uint32_t userId, const std::vector<uint8_t>& body, uint32_t now,
                            std::vector<Frame>& replies, std::string& logLine) const {
    const std::string account = "account " + std::to_string(userId);
    if (body.size() < kRequestHeaderSize || body[0] != MsgHeader::kSmallHeaderType ||
        (body[1] | (body[2] << 8)) != kServiceType) {
        logLine =
            account + " unreadable request of " + std::to_string(body.size()) + " bytes: refused";
        replies.push_back(Reply(0, 0, WS_CommServ_InvalidMessage, "not a database-proxy request"));
        return;
    }
    const uint16_t messageType = static_cast<uint16_t>(body[3] | (body[4] << 8));
    const uint16_t subType = static_cast<uint16_t>(body[5] | (body[6] << 8));
    const std::vector<uint8_t> data(body.begin() + kRequestHeaderSize, body.end());
    const std::string procedure = Procedure(messageType, subType);
    std::string error;

    if (messageType == kRatingsMessage && subType == kGetKadrel4) {
        RatingsState ratings;
        Storage::Result result = mStore.GetRatings(userId, ratings, error);
        if (result == Storage::Result::NotFound) {
            logLine = account + " " + procedure + " no such account";
            replies.push_back(Reply(messageType, subType, WS_DBProxyServ_UserDoesNotExist,
                                    "This account does not exist."));
            return;
        }
        if (result == Storage::Result::Ok && !ratings.hasKadrel4) {
            result = Storage::Result::NotFound;
        }
        switch (result) {
        case Storage::Result::Ok:
            logLine = account + " " + procedure + " KADREL4 record of " +
                      std::to_string(ratings.kadrel4.size()) + " bytes";
            AppendParts(messageType, subType, 0, "", ratings.kadrel4, replies);
            return;
        case Storage::Result::NotFound:
            logLine = account + " " + procedure + " no KADREL4 record";
            replies.push_back(Reply(messageType, subType, WS_DBProxyServ_NoData,
                                    "No KADREL4 ratings are stored for this account."));
            return;
        default:
            DaemonMetrics::Process().DatabaseError();
            logLine = account + " " + procedure + " database error: " + error;
            replies.push_back(Reply(messageType, subType, WS_DBProxyServ_DBError,
                                    "The ratings database failed; please try again later."));
            return;
        }
    }

    if (messageType == kRatingsMessage && subType == kTransferToQt7700) {
        if (data.empty()) {
            logLine = account + " " + procedure + " refused: no data";
            replies.push_back(Reply(messageType, subType, WS_CommServ_InvalidParameters,
                                    "The request carries no ratings data."));
            return;
        }
        if (data.size() > mSettings.maxRecordBytes) {
            logLine =
                account + " " + procedure + " refused: " + std::to_string(data.size()) + " bytes";
            replies.push_back(Reply(messageType, subType, WS_CommServ_MessageExceedsMax,
                                    "The ratings data is larger than " +
                                        std::to_string(mSettings.maxRecordBytes) + " bytes."));
            return;
        }
        switch (mStore.StoreTransfer(userId, data, now, error)) {
        case Storage::Result::Ok:
            logLine = account + " " + procedure + " QT7700 record of " +
                      std::to_string(data.size()) + " bytes stored";
            replies.push_back(Reply(messageType, subType, 0, ""));
            return;
        case Storage::Result::NotFound:
            logLine = account + " " + procedure + " no such account";
            replies.push_back(Reply(messageType, subType, WS_DBProxyServ_UserDoesNotExist,
                                    "This account does not exist."));
            return;
        case Storage::Result::AlreadyExists: {
            logLine = account + " " + procedure + " refused: transferred before";
            RatingsState ratings;
            std::string when;
            if (mStore.GetRatings(userId, ratings, error) == Storage::Result::Ok) {
                when = " on " + UtcTime(static_cast<uint32_t>(ratings.transferredAt));
            } else {
                // The refusal stands; only its date is unknown.
                DaemonMetrics::Process().DatabaseError();
                logLine += " (its date unread: " + error + ")";
            }
            replies.push_back(Reply(messageType, subType, WS_DBProxyServ_DataAlreadyExists,
                                    "The KADREL4 ratings of this account were already "
                                    "transferred" +
                                        when + "."));
            return;
        }
        default:
            DaemonMetrics::Process().DatabaseError();
            logLine = account + " " + procedure + " database error: " + error;
            replies.push_back(Reply(messageType, subType, WS_DBProxyServ_DBError,
                                    "The ratings database failed; nothing was changed."));
            return;
        }
    }

    logLine = account + " " + procedure + " refused: no such procedure";
    replies.push_back(Reply(messageType, subType, WS_DBProxyServ_NoModule,
                            "No database procedure " + procedure + " on this server."));
}

} // namespace vykd
