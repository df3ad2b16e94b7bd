/*
 * Runs one connect-and-authenticate operation over a socket, either as a straight blocking
 * sequence or as queued socket ops whose completions drive the next step. In both ways mClient
 * builds and judges the frames while this class moves them, fetches certificates and decides
 * whether a refusal earns a second exchange. Control ends in Finish, directly or through Succeed,
 * which first puts the session on the socket. In asynchronous runs mCertStatus doubles as the
 * memory of what certificate fetch or restart has already happened.
 */
#include "VYKAPI/auth/PeerAuthOp.h"

#include "VYKAPI/VYKSocket/ConnectOp.h"
#include "VYKAPI/VYKSocket/RecvMsgOp.h"
#include "VYKAPI/VYKSocket/SendMsgOp.h"
#include "VYKAPI/auth/CryptTransform.h"
#include "VYKAPI/auth/LightGetCertOp.h"

namespace VYKAPI {

namespace {

// The server's verdicts that mean "this certificate will not do": fetch a new one.
bool IsCertificateRefusal(StatusCode status) {
    return status == WS_CommServ_InvalidParameters || status == WS_CommServ_ExpiredPeerCertificate;
}

} // namespace

PeerAuthOp::PeerAuthOp(const NetAddress& server, AuthContext* context, int authType,
                       BlockingSocket* socket, bool sendSecondFormCertificate)
    : mServer(server), mClient(sendSecondFormCertificate), mContext(context) {
    SetAuthType(authType);
    mSocket = socket;
    if (socket) {
        SetLengthFieldSize(socket->GetLengthFieldSize());
    }
}

PeerAuthOp::~PeerAuthOp() = default;

// The socket and the context are checked here because the constructor accepts null for both. A
// missing context is refused only for auth types that need a certificate; AuthNone just connects.
// The length field size is read again so that the frames match the socket actually in use.
void PeerAuthOp::RunHook() {
    if (!mSocket) {
        Finish(WS_ServerReq_NoServersSpecified);
        return;
    }
    SetLengthFieldSize(mSocket->GetLengthFieldSize());
    if (mAuthType != AuthNone && !mContext) {
        Finish(WS_ServerReq_NeedAuthContext);
        return;
    }
    if (IsAsync()) {
        RunAsynchronous();
    } else {
        RunBlocking();
    }
}

void PeerAuthOp::RunBlocking() {
    if (mAuthType != AuthNone) {
        mPeerData = mContext->GetPeerData();
        // Only the short margin counts here, since a blocking run cannot renew in the background:
        // a certificate with 100 seconds left is used as it is, one with 20 seconds left is
        // replaced first.
        if (!mPeerData || mPeerData->IsExpired(kExpiredMarginSeconds)) {
            mCertStatus = mContext->GetCertificateBlocking(TimeLeft());
            if (mCertStatus != WS_Success) {
                Finish(WS_PeerAuth_GetCertFailure);
                return;
            }
            mPeerData = mContext->GetPeerData();
        }
    }
    StatusCode verdict = WS_Success;
    for (int pass = 1; pass <= 2; ++pass) {
        StatusCode status = mSocket->BlockingConnect(mServer, PhaseLimit(mConnectTimeout));
        if (status != WS_Success) {
            Finish(status);
            return;
        }
        if (mAuthType == AuthNone) {
            Finish(WS_Success);
            return;
        }
        verdict = BlockingFirstPass();
        // BlockingFirstPass finishes the op itself when sending or receiving fails. An op that is
        // no longer pending therefore has its result already, and the status returned must not be
        // taken for a verdict of the server.
        if (!IsPending()) {
            return;
        }
        // Only a refusal in pass 1 leads to another round. A refusal in pass 2 leaves the loop
        // like other verdicts and becomes the result of the op below.
        if (pass == 2 || !IsCertificateRefusal(verdict)) {
            break;
        }
        mClient.ResetExchange();
        mCertStatus = mContext->GetCertificateBlocking(TimeLeft());
        if (mCertStatus != WS_Success) {
            Finish(WS_PeerAuth_GetCertFailure);
            return;
        }
        mPeerData = mContext->GetPeerData();
        // The refusing server may have closed its end; the next pass reconnects.
        mSocket->Close();
    }
    if (verdict != WS_Success) {
        Finish(verdict);
        return;
    }
    if (!mClient.GetOutgoing()) {
        // A verdict without challenge 2 cannot be a success (the client only accepts a
        // positive completion after challenge 2), so this is unreachable in practice.
        Finish(WS_PeerAuthClient_InvalidMessage);
        return;
    }
    StatusCode status = mSocket->BlockingSendMsg(mClient.GetOutgoing(), PhaseLimit(mSendTimeout));
    if (status != WS_Success) {
        Finish(status);
        return;
    }
    SmartPtr<ByteBuffer> reply;
    status = mSocket->BlockingRecvMsg(reply, PhaseLimit(mReceiveTimeout));
    if (status != WS_Success) {
        Finish(status);
        return;
    }
    // This judges the completion. It lies outside the loop, so a refusal at this point ends the op
    // without a new certificate.
    status = mClient.HandleMessage(reply->GetData(), reply->GetSize());
    if (status != WS_Success) {
        Finish(status);
        return;
    }
    if (mClient.GetOutgoing()) {
        // A second challenge after challenge 2 is not part of the exchange.
        Finish(WS_PeerAuthClient_UnexpectedChallenge);
        return;
    }
    Succeed();
}

StatusCode PeerAuthOp::BlockingFirstPass() {
    SmartPtr<ByteBuffer> request =
        mClient.BuildAuthRequest(mPeerData, mAuthType, GetLengthFieldSize());
    StatusCode status = mSocket->BlockingSendMsg(request, PhaseLimit(mSendTimeout));
    if (status != WS_Success) {
        Finish(status);
        return status;
    }
    SmartPtr<ByteBuffer> reply;
    status = mSocket->BlockingRecvMsg(reply, PhaseLimit(mReceiveTimeout));
    if (status != WS_Success) {
        Finish(status);
        return status;
    }
    return mClient.HandleMessage(reply->GetData(), reply->GetSize());
}

void PeerAuthOp::RunAsynchronous() {
    mCertStatus = WS_None;
    if (mAuthType != AuthNone) {
        mPeerData = mContext->GetPeerData();
        // Two margins apply: with 100 seconds left the renewal is requested and the exchange
        // starts at once with the old certificate; with 20 seconds left, or with no certificate,
        // the run waits for OnCertificateWaiterDone.
        if (!mPeerData || mPeerData->IsExpired(kRenewMarginSeconds)) {
            RequestCertificate();
        }
        if (!mPeerData || mPeerData->IsExpired(kExpiredMarginSeconds)) {
            return; // the exchange starts when the certificate arrives
        }
    }
    StartExchange();
}

// Queues the connect and, behind it, the request and its receive, without waiting for the
// connection. BuildAuthRequest runs right here, so the client leaves kIdle while the connect is
// still outstanding; OnCertificateWaiterDone relies on that to see that an exchange is under way.
void PeerAuthOp::StartExchange() {
    SmartPtr<ConnectOp> connect = MakeRef<ConnectOp>(mSocket, mServer);
    Track(connect, kSocketOpTag);
    mSocket->QueueOp(connect, mConnectTimeout);
    if (mAuthType != AuthNone) {
        QueueSendAndReceive(mClient.BuildAuthRequest(mPeerData, mAuthType, GetLengthFieldSize()));
    }
}

void PeerAuthOp::QueueSendAndReceive(ByteBuffer* frame) {
    SmartPtr<SendMsgOp> send = MakeRef<SendMsgOp>(mSocket, frame);
    Track(send, kSocketOpTag);
    mSocket->QueueOp(send, mSendTimeout);
    SmartPtr<RecvMsgOp> receive = MakeRef<RecvMsgOp>(mSocket);
    Track(receive, kSocketOpTag);
    mSocket->QueueOp(receive, mReceiveTimeout);
}

void PeerAuthOp::RequestCertificate() {
    // Set before the refresh is requested, so that the waiter's report replaces it and is not
    // overwritten by it.
    mCertStatus = WS_Pending;
    SmartPtr<LightGetCertOp> waiter = MakeRef<LightGetCertOp>();
    Track(waiter, kPeerAuthTag);
    mContext->RefreshCertificate(waiter, kNoTimeout);
}

void PeerAuthOp::RestartExchange() {
    // Marks that the one restart has been used.
    mCertStatus = WS_CommServ_InvalidParameters;
    // The refusing server may have closed its end; the restart connects afresh.
    mSocket->Close();
    StartExchange();
}

bool PeerAuthOp::OnTrackedOpDone(AsyncOp* child, uint32_t tag) {
    // The tag tells the certificate waiter from the socket ops. It must be sorted out first,
    // because a failed renewal need not end the op, while a failed connect, send or receive does.
    if (tag == kPeerAuthTag) {
        OnCertificateWaiterDone(child);
        return true;
    }
    if (child->GetStatus() != WS_Success) {
        Finish(child->GetStatus());
        return true;
    }
    // Without authentication the connect is the only op queued, so its success completes the run.
    if (mAuthType == AuthNone) {
        Finish(WS_Success);
        return true;
    }
    // A finished connect or send needs no action, as the ops behind it are already queued; only a
    // received message moves the exchange on.
    RecvMsgOp* receive = dynamic_cast<RecvMsgOp*>(child);
    if (receive) {
        OnReply(receive->GetMessage());
    }
    return true;
}

void PeerAuthOp::OnCertificateWaiterDone(AsyncOp* waiter) {
    mCertStatus = waiter->GetStatus();
    if (LightGetCertOp* light = dynamic_cast<LightGetCertOp*>(waiter)) {
        // The new certificate is kept even while an exchange is running, ready for a restart
        // should the server refuse the old one.
        if (AuthPeerDataPtr peerData = light->GetPeerData()) {
            mPeerData = peerData;
        }
    }
    // The client is idle in two cases: no exchange has started yet, or OnReply has reset it after
    // a refusal. In both the run is waiting for this certificate, so a failed fetch is fatal and a
    // good one starts the exchange.
    if (mClient.GetState() != PeerAuthClient::kIdle) {
        return; // the exchange in progress goes on with the certificate it started with
    }
    if (mCertStatus != WS_Success) {
        Finish(WS_PeerAuth_GetCertFailure);
        return;
    }
    RestartExchange();
}

void PeerAuthOp::OnReply(ByteBuffer* reply) {
    StatusCode status = reply ? mClient.HandleMessage(reply->GetData(), reply->GetSize())
                              : WS_PeerAuthClient_MsgUnpackFailure;
    if (!IsCertificateRefusal(status)) {
        if (status != WS_Success) {
            Finish(status);
        } else if (mClient.GetOutgoing()) {
            QueueSendAndReceive(mClient.GetOutgoing());
        } else {
            Succeed();
        }
        return;
    }
    mClient.ResetExchange();
    // After a refusal the fetch history decides. A renewal that already succeeded is used at once,
    // one still pending is awaited, and if none was made one is requested. Any other value means
    // that the fetch failed or that RestartExchange has left its mark, so a second refusal cannot
    // loop.
    switch (mCertStatus) {
    case WS_Success:
        RestartExchange();
        break;
    case WS_Pending:
        break; // the waiter's report restarts the exchange
    case WS_None:
        RequestCertificate();
        break;
    default:
        Finish(WS_PeerAuth_GetCertFailure);
        break;
    }
}

void PeerAuthOp::Succeed() {
    AuthSessionPtr session = mClient.GetSession();
    // The transform goes on before Finish, so the socket already carries it when the op is
    // reported as done.
    if (session && (mAuthType == AuthReuseSession || mAuthType == AuthNewSession)) {
        mSocket->AddTransform(std::make_unique<CryptTransform>(session));
    }
    Finish(WS_Success);
}

} // namespace VYKAPI
