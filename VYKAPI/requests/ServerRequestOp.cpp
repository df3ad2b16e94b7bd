#include "VYKAPI/requests/ServerRequestOp.h"

#include "VYKAPI/VYKSocket/ConnectOp.h"
#include "VYKAPI/VYKSocket/MsgTransform.h"
#include "VYKAPI/VYKSocket/RecvMsgOp.h"
#include "VYKAPI/VYKSocket/SendMsgOp.h"
#include "VYKAPI/buffers/ReadBufferException.h"
#include "VYKAPI/protocol/MsgHeader.h"
#include "VYKAPI/requests/PeerAuthenticator.h"

namespace VYKAPI {

ServerRequestOp::ServerRequestOp(ServerContext* serverContext) : mServerContext(serverContext) {
    SetTimeouts(kRequestPhaseTimeoutMs, kRequestPhaseTimeoutMs, kRequestPhaseTimeoutMs);
}

ServerRequestOp::~ServerRequestOp() = default;

StatusCode ServerRequestOp::GetNextRequest() {
    return WS_ServerReq_Recv;
}

StatusCode ServerRequestOp::CheckResponse() {
    return WS_Success;
}

void ServerRequestOp::ResetForServer() {}

// The flag stays true only while every recorded error is the same. Errors A, A keep it true; A, B,
// B leave it false, because a match never sets it again.
void ServerRequestOp::RecordServerError(StatusCode status) {
    if (mLastServerError == WS_None) {
        mErrorsAllEqual = true;
    } else if (status != mLastServerError) {
        mErrorsAllEqual = false;
    }
    mLastServerError = status;
}

StatusCode ServerRequestOp::InvalidReplyHeader() {
    RecordServerError(WS_ServerReq_InvalidReplyHeader);
    return WS_ServerReq_TryNextServer;
}

void ServerRequestOp::RunHook() {
    ReleaseRetiredSockets();
    mLastServerError = WS_None;
    mCertFailureDetail = WS_None;
    mErrorsAllEqual = false;
    mServers.clear();
    if (mServerContext) {
        // This run works on its own copy, so a NotifyFailed that reorders the shared list cannot
        // shift what mNextServer points to.
        mServerContext->CopyAddresses(mServers);
    }
    if (mServers.empty()) {
        Finish(WS_ServerReq_NoServersSpecified);
        return;
    }
    mNextServer = 0;
    mAttempted = false;
    mCachedSessionInUse = false;
    mRetrySameServer = false;
    // TryNextServer and AuthenticateStep use the context without checking it, so its absence must
    // end the run here.
    if (mAuthType != AuthNone && !mAuthContext) {
        Finish(WS_ServerReq_NeedAuthContext);
        return;
    }
    if (IsAsync()) {
        TryNextServer();
        return;
    }
    if (!TryNextServer()) {
        return;
    }
    for (;;) {
        StatusCode result = SendRequests();
        if (result != WS_ServerReq_TryNextServer) {
            while (result == WS_ServerReq_Recv) {
                result = ReceiveReply();
            }
            // Send means another round on the same connection. A final status finishes, while
            // TryNextServer and SessionExpired fall through to a new attempt.
            if (result == WS_ServerReq_Send) {
                continue;
            }
            if (result != WS_ServerReq_TryNextServer && result != WS_ServerReq_SessionExpired) {
                FinishRequest(result);
                return;
            }
        }
        if (TimeLeft() == 0) {
            Finish(WS_TimedOut);
            return;
        }
        if (!TryNextServer()) {
            return;
        }
    }
}

bool ServerRequestOp::TryNextServer() {
    for (;;) {
        if (!IsPending()) {
            return false;
        }
        KillTracked();
        ResetForServer();
        DropSocket();
        if (mAttempted && !mRetrySameServer && mServerContext) {
            mServerContext->NotifyFailed(mServer);
        }
        if (mNextServer >= mServers.size()) {
            Finish(mErrorsAllEqual ? mLastServerError : WS_ServerReq_FailedAllServers);
            return false;
        }
        mSocket = MakeRef<BlockingSocket>(AsyncSocket::Stream);
        mSocket->SetLengthFieldSize(mLengthFieldSize);
        mServer = mServers[mNextServer++];
        mAttempted = true;
        const bool cachedSessionWasInUse = mCachedSessionInUse;
        mCachedSessionInUse = false;
        mRetrySameServer = false;

        // After a cached session (which the server may have forgotten) the next attempt
        // authenticates afresh; only auth type 1 reuses sessions at all.
        if (cachedSessionWasInUse || mAuthType != AuthReuseSession) {
            mSession = nullptr;
        } else {
            mSession = mAuthContext->TakeCachedSession(mServer);
        }
        bool underWay = !mSession && mAuthType != AuthNone ? AuthenticateStep() : ConnectStep();
        if (underWay || IsAsync()) {
            return underWay;
        }
        // Blocking: a failed connect moves on to the next server while time is left.
        if (TimeLeft() == 0) {
            Finish(WS_TimedOut);
            return false;
        }
    }
}

bool ServerRequestOp::ConnectStep() {
    if (mSession) {
        mSocket->AddTransform(mAuthContext->NewSessionTransform(mSession));
        mCachedSessionInUse = true;
    }
    if (!IsAsync()) {
        StatusCode status = mSocket->BlockingConnect(mServer, PhaseLimit(mConnectTimeout));
        if (status != WS_Success) {
            RecordServerError(status);
            return false;
        }
        return true;
    }
    SmartPtr<ConnectOp> connect = MakeRef<ConnectOp>(mSocket, mServer);
    Track(connect, kSocketOpTag);
    mSocket->QueueOp(connect, mConnectTimeout);
    AfterSendRequests(SendRequests());
    return true;
}

bool ServerRequestOp::AuthenticateStep() {
    SmartPtr<ServerOp> peerAuth = mAuthContext->NewPeerAuthOp(mServer, mAuthType, mSocket);
    peerAuth->SetTimeouts(mConnectTimeout, mSendTimeout, mReceiveTimeout);
    if (IsAsync()) {
        Track(peerAuth, kPeerAuthTag);
        // It runs under this operation's timer, not one of its own.
        peerAuth->RunAsync(kNoTimeout);
        return true;
    }
    peerAuth->RunBlock(TimeLeft());
    StatusCode status = peerAuth->GetStatus();
    if (status == WS_PeerAuth_GetCertFailure) {
        FinishWithCertFailure(mAuthContext->CertStatusOf(peerAuth));
        return false;
    }
    if (status != WS_Success) {
        RecordServerError(status);
        return false;
    }
    mSession = mAuthContext->SessionOf(peerAuth);
    return true;
}

void ServerRequestOp::FinishWithCertFailure(StatusCode certStatus) {
    mCertFailureDetail = certStatus;
    Finish(WS_ServerReq_GetCertFailure);
}

void ServerRequestOp::OnPeerAuthDone(AsyncOp* child) {
    ServerOp* peerAuth = dynamic_cast<ServerOp*>(child);
    if (!peerAuth) {
        return;
    }
    StatusCode status = peerAuth->GetStatus();
    if (status == WS_PeerAuth_GetCertFailure) {
        FinishWithCertFailure(mAuthContext->CertStatusOf(peerAuth));
        return;
    }
    if (status != WS_Success) {
        RecordServerError(status);
        TryNextServer();
        return;
    }
    mSession = mAuthContext->SessionOf(peerAuth);
    AfterSendRequests(SendRequests());
}

// Send from GetNextRequest means that more messages follow, Recv that this is the last one before
// a reply. The results Send, Send, Recv thus send three messages and, in asynchronous mode, queue
// one receive. Any other status is returned with nothing sent for it.
StatusCode ServerRequestOp::SendRequests() {
    for (;;) {
        StatusCode result = GetNextRequest();
        if (result != WS_ServerReq_Send && result != WS_ServerReq_Recv) {
            return result;
        }
        if (!IsAsync()) {
            StatusCode status = mSocket->BlockingSendMsg(mRequest, PhaseLimit(mSendTimeout));
            if (status != WS_Success) {
                RecordServerError(status);
                return WS_ServerReq_TryNextServer;
            }
        } else {
            SmartPtr<SendMsgOp> send = MakeRef<SendMsgOp>(mSocket, mRequest);
            Track(send, kSocketOpTag);
            mSocket->QueueOp(send, mSendTimeout);
        }
        if (result == WS_ServerReq_Recv) {
            break;
        }
    }
    if (IsAsync()) {
        QueueReceive();
    }
    return WS_ServerReq_Recv;
}

void ServerRequestOp::AfterSendRequests(StatusCode result) {
    // GetNextRequest may end the exchange before anything is sent; a final status
    // must still finish the operation instead of leaving it to its timer.
    if (result == WS_ServerReq_Recv || result == WS_ServerReq_ExitCommunicationLoop) {
        return;
    }
    if (result == WS_ServerReq_TryNextServer) {
        TryNextServer();
        return;
    }
    FinishRequest(result);
}

void ServerRequestOp::QueueReceive() {
    SmartPtr<RecvMsgOp> receive = MakeRef<RecvMsgOp>(mSocket);
    Track(receive, kSocketOpTag);
    mSocket->QueueOp(receive, mReceiveTimeout);
}

StatusCode ServerRequestOp::ReceiveReply() {
    for (;;) {
        StatusCode status = mSocket->BlockingRecvMsg(mReply, PhaseLimit(mReceiveTimeout));
        if (status != WS_Success) {
            RecordServerError(status);
            return WS_ServerReq_TryNextServer;
        }
        StatusCode result = JudgeReply();
        if (result != WS_ServerReq_Recv) {
            return result;
        }
    }
}

StatusCode ServerRequestOp::JudgeReply() {
    if (HandleSessionExpired()) {
        return WS_ServerReq_SessionExpired;
    }
    try {
        return CheckResponse();
    } catch (const ReadBufferException&) {
        RecordServerError(WS_ServerReq_UnpackFailure);
        return WS_ServerReq_TryNextServer;
    }
}

// Stepping mNextServer back makes TryNextServer pick the same server: after using index 2 it is 3
// and returns to 2. mCachedSessionInUse stays set, so that attempt authenticates afresh. The flag
// is then false, so a second notice is not treated as expiry and the retry cannot repeat
// endlessly.
bool ServerRequestOp::HandleSessionExpired() {
    if (!mCachedSessionInUse || !MsgHeader::IsSessionExpiredNotice(mReply)) {
        return false;
    }
    mRetrySameServer = true;
    if (mNextServer > 0) {
        --mNextServer;
    }
    return true;
}

bool ServerRequestOp::OnTrackedOpDone(AsyncOp* child, uint32_t tag) {
    StatusCode status = child->GetStatus();
    if (status == WS_Killed) {
        // Our own kills never report (KillTracked untracks first): someone else
        // killed the child, for instance the core shutting down.
        Kill(true);
        return true;
    }
    if (tag == kPeerAuthTag) {
        OnPeerAuthDone(child);
        return true;
    }
    if (status != WS_Success) {
        RecordServerError(status);
        TryNextServer();
        return true;
    }
    RecvMsgOp* receive = dynamic_cast<RecvMsgOp*>(child);
    if (!receive) {
        return true; // a connect or a send: the socket's queue goes on by itself
    }
    mReply = receive->GetMessage();
    const StatusCode result = JudgeReply();
    switch (result) {
    case WS_ServerReq_TryNextServer:
    case WS_ServerReq_SessionExpired:
        TryNextServer();
        break;
    case WS_ServerReq_Send:
        AfterSendRequests(SendRequests());
        break;
    case WS_ServerReq_Recv:
        QueueReceive();
        break;
    case WS_ServerReq_ExitCommunicationLoop:
        break;
    default:
        FinishRequest(result);
        break;
    }
    return true;
}

void ServerRequestOp::FinishRequest(StatusCode status) {
    // A reusable session goes back to the cache for the next request to this server.
    if (mAuthType == AuthReuseSession && mSession && mAuthContext) {
        mAuthContext->ReturnCachedSession(mServer, mSession);
    }
    mSession = nullptr;
    Finish(status);
}

void ServerRequestOp::DropSocket() {
    ReleaseRetiredSockets();
    if (mSocket) {
        mSocket->Close();
        // A closed socket may still be referenced by an operation that is winding down, so it is
        // parked here instead of being released at once.
        mRetiredSockets.push_back(mSocket);
        mSocket = nullptr;
    }
}

void ServerRequestOp::ReleaseRetiredSockets() {
    std::erase_if(mRetiredSockets, [](const SmartPtr<BlockingSocket>& socket) {
        // A count of 1 means that this list holds the last reference.
        return socket->GetRefCount() == 1;
    });
}

void ServerRequestOp::CleanupHook() {
    KillTracked();
    // After a timeout TryNextServer does not run again, so the server in use is moved to the end
    // of the shared list here.
    if (GetStatus() == WS_TimedOut && mServerContext && mAttempted) {
        mServerContext->NotifyFailed(mServer);
    }
    DropSocket();
    mSession = nullptr;
}

} // namespace VYKAPI
