/*
 * Takes the message bodies of one proxy client from authentication to answered requests. OnMessage
 * passes a body to State::Handle, on a worker when the connection has a channel and in place
 * otherwise, and the Answer comes back as replies, a log line and an action. Handle lets a
 * connection in by peer authentication or by the id of a known session; from then on bodies go to
 * HandleRequest, which opens them, calls the service's handler and seals the replies if there is a
 * session. State changes its fields without a lock, so one connection's bodies must be handled one
 * after another.
 */
#include "servers/proxy/DBProxyConnection.h"

#include "VYKAPI/VYKSocket/FrameLength.h"
#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/buffers/ReadBufferException.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/protocol/MsgHeader.h"
#include "servers/proxy/DBProxyService.h"

namespace vykd {

using namespace VYKAPI;

namespace {

// What a plain reply of the procedures says: its procedure and status. Read back from
// the frame, so that the handler's many answers need no second path for the counters.
RequestOutcome ReplyOutcome(const Frame& reply) {
    // Stays the result when the frame does not decode or ends before its status.
    RequestOutcome outcome{RequestKind::DBProxy, RequestOutcome::kDropped};
    const FrameLength::Decoded frame =
        FrameLength::Decode(reply.data(), reply.size(), DBProxyService::kLengthFieldSize);
    if (frame.verdict != FrameLength::Verdict::Frame) {
        return outcome;
    }
    try {
        ReadBuffer reader(reply.data() + frame.headerBytes,
                          static_cast<uint32_t>(reply.size() - frame.headerBytes));
        reader.ReadByte();  // the small header's type
        reader.ReadShort(); // the service
        const uint16_t messageType = reader.ReadShort();
        const uint16_t subType = reader.ReadShort();
        // Through int16_t, so that a negative status keeps its sign: 0xFFFF becomes -1.
        outcome.status = static_cast<int16_t>(reader.ReadShort());
        if (messageType == DBProxyHandler::kRatingsMessage &&
            subType == DBProxyHandler::kTransferToQt7700) {
            outcome.event = RequestOutcome::Event::Transfer;
        }
    } catch (const ReadBufferException&) {
    }
    return outcome;
}

} // namespace

DBProxyConnection::State::State(DBProxyService& service)
    : mService(service), mAuth(service.Identity(), &service.Sessions(),
                               DBProxyService::kLengthFieldSize, &service.Verifier()) {}

// Sent unsealed, as there is no session left to seal it with; the id tells which one is meant. The
// bytes are copied because the buffer is held only by the local SmartPtr.
Frame DBProxyConnection::SessionExpiredNotice(uint16_t sessionId, uint8_t lengthFieldSize) {
    WriteBuffer notice(lengthFieldSize, true);
    MsgHeader::AppendWide(notice, MsgHeader::kSessionService, MsgHeader::kSessionExpiredMessage);
    notice.AppendShort(sessionId);
    SmartPtr<ByteBuffer> frame = notice.ToByteBuffer(true);
    return Frame(frame->GetData(), frame->GetData() + frame->GetSize());
}

DBProxyConnection::Answer DBProxyConnection::State::Handle(const std::vector<uint8_t>& body) {
    const uint64_t nowMs = mService.NowMs();
    // Checked first: once let in, even a body that looks like a peer authentication is treated as
    // a request.
    if (mAuthenticated) {
        return HandleRequest(body, nowMs);
    }
    if (PeerAuthServer::IsPeerAuthMessage(body)) {
        PeerAuthServer::Result result = mAuth.HandleMessage(body.data(), body.size(), nowMs);
        Answer answer;
        answer.outcome = {RequestKind::PeerAuth, result.status};
        if (result.reply) {
            answer.replies.push_back(std::move(*result.reply));
        }
        // A refusal can still carry a reply, put in the list above, so the action is to reply and
        // then close.
        if (result.close) {
            answer.action = SessionAction::ReplyAndClose;
            answer.logLine =
                std::string("authentication refused: ") + StatusToString(result.status);
            return answer;
        }
        if (result.authenticated) {
            mAuthenticated = true;
            mProven = true;
            mUserId = mAuth.UserId();
            mSession = mAuth.Session();
            answer.logLine = "account " + std::to_string(mUserId) + " authenticated, auth type " +
                             std::to_string(mAuth.AuthType());
            // mSession may be null, and then requests and replies travel unsealed. The id is
            // logged for reusable sessions only.
            if (mSession && mSession->Mode() == PeerSession::kReusable) {
                answer.logLine += ", session " + std::to_string(mSession->Id());
            }
        } else {
            answer.logLine = "authentication challenged";
        }
        return answer;
    }
    uint16_t sessionId = 0;
    if (PeerSession::PeekSessionId(body, sessionId)) {
        // A client back with a reusable session. One that this server no longer knows
        // (idle too long, or from before a restart) is told so and authenticates anew.
        std::shared_ptr<PeerSession> session = mService.Sessions().Find(sessionId, nowMs);
        if (!session) {
            Answer answer;
            answer.replies.push_back(
                SessionExpiredNotice(sessionId, DBProxyService::kLengthFieldSize));
            answer.logLine = "session " + std::to_string(sessionId) + " unknown: expired notice";
            answer.outcome.status = WS_ServerReq_SessionExpired;
            return answer;
        }
        // The id alone is only a claim. mProven stays false until HandleRequest has opened a frame
        // with this session; if that fails, the connection closes.
        mAuthenticated = true;
        mSession = session;
        mUserId = session->UserId();
        return HandleRequest(body, nowMs);
    }
    return Unauthenticated(body);
}

DBProxyConnection::Answer
DBProxyConnection::State::Unauthenticated(const std::vector<uint8_t>& body) {
    Answer answer;
    uint16_t messageType = 0;
    uint16_t subType = 0;
    // Type and subtype follow the header type byte and a two-byte service, low byte first: 0x34,
    // 0x12 reads as 0x1234. A shorter body or another header is answered with zeros.
    if (body.size() >= 7 && body[0] == MsgHeader::kSmallHeaderType) {
        messageType = static_cast<uint16_t>(body[3] | (body[4] << 8));
        subType = static_cast<uint16_t>(body[5] | (body[6] << 8));
    }
    answer.replies.push_back(
        mService.Handler().Reply(messageType, subType, WS_CommServ_NotAuthorized,
                                 "This server answers authenticated connections only."));
    answer.logLine = "request before authentication refused";
    answer.outcome.status = WS_CommServ_NotAuthorized;
    return answer;
}

DBProxyConnection::Answer DBProxyConnection::State::HandleRequest(const std::vector<uint8_t>& body,
                                                                  uint64_t nowMs) {
    Answer answer;
    std::vector<uint8_t> plain;
    // Points at the body itself or at plain, so a connection without a session copies nothing.
    const std::vector<uint8_t>* request = &body;
    if (mSession) {
        int32_t status = mSession->Open(body, plain, nowMs);
        if (status != 0) {
            // Nothing can be answered that the client would trust; the connection ends.
            answer.action = SessionAction::Close;
            answer.outcome.status = RequestOutcome::kDropped;
            // Before the first opened frame the account is only what the session id names, and the
            // log says so.
            answer.logLine = mProven ? "account " + std::to_string(mUserId) +
                                           " frame refused: " + StatusToString(status)
                                     : "frame naming session " + std::to_string(mSession->Id()) +
                                           " (account " + std::to_string(mUserId) +
                                           ") refused: " + StatusToString(status);
            return answer;
        }
        mProven = true;
        request = &plain;
    }
    std::vector<Frame> replies;
    mService.Handler().Handle(mUserId, *request, static_cast<uint32_t>(nowMs / 1000), replies,
                              answer.logLine);
    if (!replies.empty()) {
        // ReplyOutcome parses plain frames, so this comes before sealing. The first reply stands
        // for the whole answer.
        answer.outcome = ReplyOutcome(replies.front());
    }
    if (!mSession) {
        answer.replies = std::move(replies);
        return answer;
    }
    for (const Frame& reply : replies) {
        Frame sealed;
        int32_t status = mSession->Seal(reply, sealed, nowMs);
        if (status != 0) {
            // All or nothing: replies already sealed are dropped too, while the handler's log line
            // is kept with the reason added.
            answer.replies.clear();
            answer.action = SessionAction::Close;
            answer.outcome.status = RequestOutcome::kDropped;
            answer.logLine += std::string(", reply not sealed: ") + StatusToString(status);
            return answer;
        }
        answer.replies.push_back(std::move(sealed));
    }
    return answer;
}

DBProxyConnection::DBProxyConnection(DBProxyService& service)
    : mService(service), mState(std::make_shared<State>(service)) {}

SessionAction DBProxyConnection::OnMessage(const std::vector<uint8_t>& body,
                                           std::vector<Frame>& replies, std::string& logLine) {
    std::shared_ptr<ConnectionChannel> channel = Channel();
    if (!channel) {
        // Driven without an event loop (tests, fuzzers): answered in place.
        Answer answer = mState->Handle(body);
        replies = std::move(answer.replies);
        logLine = std::move(answer.logLine);
        return answer.action;
    }
    // The job holds its own references to the state and the channel and a copy of the body, so it
    // does not depend on this object or the caller's buffer while it waits.
    std::shared_ptr<State> state = mState;
    bool queued = mService.Workers().Submit([state, channel, body] {
        // Shared, so that the completion can move the replies out through a const capture; it can
        // therefore deliver them only once.
        auto answer = std::make_shared<Answer>(state->Handle(body));
        channel->Complete(
            [answer](ServiceSession& session, std::vector<Frame>& out, std::string& line) {
                session.NoteOutcome(answer->outcome);
                out = std::move(answer->replies);
                line = std::move(answer->logLine);
                return answer->action;
            });
    });
    if (!queued) {
        logLine = "busy: request dropped";
        return SessionAction::Close;
    }
    // The real action comes later, from the completion.
    return SessionAction::Pending;
}

} // namespace vykd
