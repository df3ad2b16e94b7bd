/*
 * Runs complete logins against LoginTestServer, whose replies are shaped by a Behaviour, and
 * checks the returned status, what the server saw and what the context kept. A login fetches the
 * key block if the context has none, sends the login request, answers any challenges and then
 * judges the certificates and the private key in the reply. The context carries the key block, the
 * login keys and the server order from one login to the next, so many tests log in twice on it.
 * The tests repeat for several run modes, which must all behave alike.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "VYKAPI/auth/GetCertOp.h"
#include "tests/auth/LoginTestSupport.h"

using namespace VYKAPI;
using logintest::Behaviour;
using logintest::Bytes;
using logintest::LoginTestServer;

// An empty subclass gives these tests a suite of their own, so they can be instantiated with other
// run modes than AsyncLoginTest.
class GetCertOpTest : public LoginTest {};

TEST_P(GetCertOpTest, FirstLoginFetchesTheKeyBlockAndTheNextReusesIt) {
    Behaviour behaviour;
    behaviour.clockAhead = 500;
    LoginTestServer server(behaviour);
    AuthContextPtr context = MakeContext({server.Address()});
    // A new context already has a peer data object; it is merely not valid until a login succeeds.
    ASSERT_FALSE(context->GetPeerData()->IsValid());

    ASSERT_EQ(Login(context), WS_Success);
    EXPECT_EQ(server.KeyBlockRequests(), 1);
    ASSERT_EQ(server.Logins().size(), 1u);
    const logintest::SeenLogin seen = server.Logins()[0];
    // The key block's id travels twice, once in the outer part of the request and once in the
    // inner part. Both must name the block that was fetched, whose id is checked as 7 below.
    EXPECT_EQ(seen.outerBlockId, 7);
    EXPECT_EQ(seen.innerBlockId, 7);
    EXPECT_TRUE(seen.sessionKeyEchoed);
    EXPECT_EQ(seen.sessionKey.size(), 8u);
    EXPECT_EQ(seen.loginKind, 14u);
    EXPECT_EQ(seen.user, u"tester");
    // The space and the non-ASCII letter show that the password arrives unchanged as UTF-16.
    EXPECT_EQ(seen.password, u"pass w\u00f6rd");
    EXPECT_EQ(seen.replacement, u"");
    EXPECT_EQ(seen.contextByte, 0);
    EXPECT_EQ(seen.communities, std::vector<std::u16string>{u"KADREL4"});
    EXPECT_EQ(seen.recordCount, 0); // no login keys yet

    AuthPeerDataPtr peer = context->GetPeerData();
    ASSERT_TRUE(peer->IsValid());
    EXPECT_EQ(peer->GetCertificate()->GetUserId(), 4242u);
    EXPECT_EQ(peer->GetCertificate()->GetCommunityId(), 9u);
    EXPECT_EQ(peer->GetCertificate2()->GetUserName(), u"Tester");
    EXPECT_EQ(peer->GetKeyBlock()->GetBlockId(), 7);
    EXPECT_TRUE(peer->GetPrivateKey().isPrivate());
    // The offset is the server's clock minus ours, measured at the login.
    EXPECT_NEAR(peer->GetClockOffset(), 500, 2);
    // The argument is a margin in seconds. With about 3600 seconds left, a margin of 0 is not yet
    // expired while one of 3700 is. These values hold although the server's clock is 500 seconds
    // ahead, so the offset is taken into account.
    EXPECT_FALSE(peer->IsExpired(0));
    EXPECT_NEAR(static_cast<double>(peer->SecondsLeft()), 3600.0, 3.0);
    EXPECT_TRUE(peer->IsExpired(3700));
    EXPECT_TRUE(peer->VerifyWithKeyBlock(peer->GetCertificate2()));

    // The second login on the context sends the login request at once.
    ASSERT_EQ(Login(context), WS_Success);
    EXPECT_EQ(server.KeyBlockRequests(), 1);
    ASSERT_EQ(server.Logins().size(), 2u);
    // A login puts a new peer data object into the context instead of changing the old one. The
    // reference held in peer keeps the first object alive, so the two addresses can be compared.
    EXPECT_NE(context->GetPeerData().get(), peer.get());
    // Every login encrypts a fresh session key with a fresh random exponent.
    const auto logins = server.Logins();
    EXPECT_NE(logins[0].sessionKey, logins[1].sessionKey);
    EXPECT_NE(logins[0].firstBlockA, logins[1].firstBlockA);
}

TEST_P(GetCertOpTest, TheKeyBlockRequestIsTheBareHeader) {
    LoginTestServer server;
    AuthContextPtr context = MakeContext({server.Address()});
    ASSERT_EQ(Login(context), WS_Success);
    const std::vector<Bytes> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The numbers after the first byte are 16 bits wide, low byte first: 12, then 1 for the key
    // block request. The login request below has 3 in that place, followed by 7, the key block id.
    EXPECT_EQ(requests[0], (Bytes{5, 12, 0, 1, 0}));
    // The login request follows on the same connection.
    EXPECT_EQ(Bytes(requests[1].begin(), requests[1].begin() + 7), (Bytes{5, 12, 0, 3, 0, 7, 0}));
    EXPECT_EQ(server.Accepted(), 1);
}

// Server verdicts end the login with the server's status; no other server is asked.
TEST_P(GetCertOpTest, ANegativeVerdictEndsTheLoginAndKeepsTheKeyBlock) {
    // Brace initialisation makes the compiler refuse a status constant that does not fit in 16
    // bits.
    for (int16_t verdict : {int16_t{WS_AuthServ_BadPassword}, int16_t{WS_AuthServ_UserNotFound},
                            int16_t{WS_AuthServ_BadCommunity}}) {
        Behaviour refusing;
        refusing.loginStatus = verdict;
        LoginTestServer first(refusing);
        LoginTestServer second;
        AuthContextPtr context = MakeContext({first.Address(), second.Address()});
        EXPECT_EQ(Login(context), verdict);
        EXPECT_EQ(second.Accepted(), 0) << verdict;
        // The peer data as a whole is not valid after a refusal, yet the key block inside it is.
        // The two must be asked separately.
        EXPECT_FALSE(context->GetPeerData()->IsValid());
        // The verified key block stays for the next attempt, which skips its request.
        EXPECT_TRUE(context->GetPeerData()->GetKeyBlock()->IsValid());
        EXPECT_EQ(Login(context), verdict);
        EXPECT_EQ(first.KeyBlockRequests(), 1) << verdict;
        EXPECT_EQ(first.Logins().size(), 2u);
    }
}

TEST_P(GetCertOpTest, TryAnotherServerFailsOverToTheNext) {
    Behaviour busy;
    // A status of -1 sends the client on to another server, unlike the verdicts in the test above,
    // which end the login.
    busy.loginStatus = -1;
    LoginTestServer first(busy);
    LoginTestServer second;
    AuthContextPtr context = MakeContext({first.Address(), second.Address()});
    ASSERT_EQ(Login(context), WS_Success);
    EXPECT_EQ(first.Logins().size(), 1u);
    EXPECT_EQ(second.Logins().size(), 1u);
    // The key block of the first server served the second: only one was fetched.
    EXPECT_EQ(first.KeyBlockRequests() + second.KeyBlockRequests(), 1);
    EXPECT_TRUE(context->GetPeerData()->IsValid());
    // The server that sent us away now comes last.
    EXPECT_EQ(Ports(context->GetServers()),
              (std::vector<uint16_t>{NetAddress(second.Address()).GetPort(),
                                     NetAddress(first.Address()).GetPort()}));

    // With nobody left to try, -1 is the verdict of every server.
    LoginTestServer alone(busy);
    AuthContextPtr lonely = MakeContext({alone.Address()});
    // When the list runs out, the last server's -1 is returned as it is and not replaced by a
    // general failure status.
    EXPECT_EQ(Login(lonely), static_cast<StatusCode>(-1));
}

// configure is a plain function pointer, so the lambdas in the table must not capture anything.
struct FaultCase {
    const char* name;
    void (*configure)(Behaviour&);
    StatusCode expected;
};

// Replies that a client must not accept. Each is recorded for the server and the next
// server tried; with a single server the login ends with that status.
TEST_P(GetCertOpTest, FaultyRepliesGiveTheirStatusAndFailOver) {
    const FaultCase cases[] = {
        {"foreign key block",
         [](Behaviour& b) { b.blockFault = Behaviour::BlockFault::ForeignSigned; },
         WS_GetCert_InvalidPubKeyBlock},
        {"unsigned key block", [](Behaviour& b) { b.blockFault = Behaviour::BlockFault::Unsigned; },
         WS_GetCert_InvalidPubKeyBlock},
        {"key block refused", [](Behaviour& b) { b.keyBlockStatus = WS_AuthServ_BadPubKeyBlock; },
         WS_AuthServ_BadPubKeyBlock},
        {"foreign certificates", [](Behaviour& b) { b.certificatesForeignSigned = true; },
         WS_GetCert_InvalidCertificate},
        {"no second-form certificate", [](Behaviour& b) { b.sendCertificate2 = false; },
         WS_GetCert_MissingCertificate},
        {"no first-form certificate", [](Behaviour& b) { b.sendCertificate = false; },
         WS_GetCert_MissingCertificate},
        {"wrong secret confirmation", [](Behaviour& b) { b.confirm = Behaviour::Confirm::Wrong; },
         WS_GetCert_InvalidSecretConfirm},
        {"no private key", [](Behaviour& b) { b.privateKey = Behaviour::PrivateKey::Absent; },
         WS_GetCert_InvalidPrivateKey},
        {"unreadable private key",
         [](Behaviour& b) { b.privateKey = Behaviour::PrivateKey::Garbage; },
         WS_GetCert_InvalidPrivateKey},
        {"encrypted part cut", [](Behaviour& b) { b.garbleEncryptedPart = true; },
         WS_GetCert_DecryptFailure},
        {"reply of another service",
         [](Behaviour& b) {
             // The three overrides get one step further each time. This one has 2 where a login
             // reply has 12, the next has the right 12 but 2 in place of 6, and the last has a
             // correct header and a zero status with nothing behind it, so it fails on unpacking
             // instead.
             b.replyOverride = logintest::Writer().U8(5).U16(2).U16(6).U16(0).bytes;
         },
         WS_ServerReq_InvalidReplyHeader},
        {"key block reply after the login request",
         [](Behaviour& b) {
             b.replyOverride = logintest::Writer().U8(5).U16(12).U16(2).U16(0).bytes;
         },
         WS_ServerReq_InvalidReplyHeader},
        {"reply cut after the status",
         [](Behaviour& b) {
             b.replyOverride = logintest::Writer().U8(5).U16(12).U16(6).U16(0).bytes;
         },
         WS_ServerReq_UnpackFailure},
    };
    for (const FaultCase& fault : cases) {
        // Puts the case name into each failure message, since the checks below do not print it.
        SCOPED_TRACE(fault.name);
        Behaviour bad;
        fault.configure(bad);
        {
            // With one server there is nowhere to go next, so the fault's own status comes back.
            // Below, the same fault is hidden by the good second server.
            LoginTestServer alone(bad);
            AuthContextPtr context = MakeContext({alone.Address()});
            EXPECT_EQ(Login(context), fault.expected);
            EXPECT_FALSE(context->GetPeerData()->IsValid());
        }
        LoginTestServer faulty(bad);
        LoginTestServer good;
        // A new context has no key block yet, so faults in the key block reply are met here as
        // well as faults in the login reply.
        AuthContextPtr context = MakeContext({faulty.Address(), good.Address()});
        EXPECT_EQ(Login(context), WS_Success);
        EXPECT_TRUE(context->GetPeerData()->IsValid());
    }
}

TEST_P(GetCertOpTest, ASecretConfirmationIsOptional) {
    Behaviour withoutConfirmation;
    // Leaving the confirmation out is accepted, while a wrong one is refused, as the fault table
    // shows.
    withoutConfirmation.confirm = Behaviour::Confirm::Absent;
    LoginTestServer server(withoutConfirmation);
    AuthContextPtr context = MakeContext({server.Address()});
    EXPECT_EQ(Login(context), WS_Success);
    EXPECT_TRUE(context->GetPeerData()->IsValid());
}

TEST_P(GetCertOpTest, AMissingSecondFormCertificateLeavesTheLoginKeysAlone) {
    Behaviour challengingWithoutSecond;
    challengingWithoutSecond.challenges = 1;
    // Just one of the two certificates is withheld, so the login gets past the challenge and fails
    // afterwards.
    challengingWithoutSecond.sendCertificate = false;
    challengingWithoutSecond.sendCertificate2 = true;
    LoginTestServer server(challengingWithoutSecond);
    AuthContextPtr context = MakeContext({server.Address()});
    EXPECT_EQ(Login(context), WS_GetCert_MissingCertificate);
    // The challenge's key was added and, with no first-form certificate, never stamped.
    const auto keys = context->GetLoginKeys();
    ASSERT_EQ(keys.size(), 1u);
    // A time of 0 means the key has not been stamped. The key stays in the context after this
    // failure, whereas a refusal by the server removes it, as the next test shows.
    EXPECT_EQ(keys[0].time, 0u);
}

TEST_P(GetCertOpTest, AChallengeFollowedByAFailureRemovesItsKey) {
    Behaviour challengeThenRefuse;
    // The server challenges first and gives its refusal after the answer, so the key is already
    // stored when the login fails.
    challengeThenRefuse.challenges = 1;
    challengeThenRefuse.loginStatus = WS_AuthServ_BadPassword;
    LoginTestServer server(challengeThenRefuse);
    AuthContextPtr context = MakeContext({server.Address()});
    EXPECT_EQ(Login(context), WS_AuthServ_BadPassword);
    EXPECT_EQ(server.ChallengeAnswers(), 1);
    EXPECT_TRUE(context->GetLoginKeys().empty());
    // The store was written when the key came and again when it went.
    EXPECT_EQ(LoginDirectory::Read(AuthContext::kLoginKeyStoreName), Bytes{0});
}

TEST_P(GetCertOpTest, AChallengeFollowedBySuccessStampsItsKeyWithTheExpiryPlus120) {
    Behaviour challenging;
    challenging.challenges = 2;
    // With a 3600-second certificate the stamp is about now - 1000 + 3600 + 120, or now + 2720 by
    // the local clock. A stamp taken from the local clock would be 1000 too high.
    challenging.clockAhead = -1000; // the stamp is on the server's clock
    LoginTestServer server(challenging);
    AuthContextPtr context = MakeContext({server.Address()});
    ASSERT_EQ(Login(context), WS_Success);
    const std::vector<Bytes> challenges = server.Challenges();
    ASSERT_EQ(challenges.size(), 2u);
    EXPECT_EQ(server.ChallengeAnswers(), 2);

    // Both challenges' keys, the later first, each stamped with the expiry plus 120.
    const uint32_t stamp = server.LastExpire() + 120;
    // The store starts with a count byte, followed for each key by a 4-byte stamp, low byte first,
    // and 8 key bytes. Two keys make 1 + 2 * 12 = 25 bytes.
    Bytes expected = {2};
    for (int i : {1, 0}) {
        const Bytes& challenge = challenges[static_cast<size_t>(i)];
        for (int shift = 0; shift < 32; shift += 8) {
            expected.push_back(static_cast<uint8_t>(stamp >> shift));
        }
        // The first 8 bytes of a challenge are the key that the client keeps.
        expected.insert(expected.end(), challenge.begin(), challenge.begin() + 8);
    }
    EXPECT_EQ(LoginDirectory::Read(AuthContext::kLoginKeyStoreName), expected);
    EXPECT_EQ(LoginDirectory::Mode(AuthContext::kLoginKeyStoreName), 0600u);

    // The next login (a new context: read from the file) presents both keys.
    Behaviour plain;
    LoginTestServer next(plain);
    AuthContextPtr again = MakeContext({next.Address()});
    ASSERT_EQ(Login(again), WS_Success);
    ASSERT_EQ(next.Logins().size(), 1u);
    const logintest::SeenLogin seen = next.Logins()[0];
    // Both keys travel in a single record, so the record count is 1 and not 2. It was 0 in the
    // first login test, where there were no keys.
    EXPECT_EQ(seen.recordCount, 1);
    ASSERT_EQ(seen.loginKeys.size(), 2u);
    EXPECT_TRUE(
        std::equal(seen.loginKeys[0].begin(), seen.loginKeys[0].end(), challenges[1].begin()));
    EXPECT_TRUE(
        std::equal(seen.loginKeys[1].begin(), seen.loginKeys[1].end(), challenges[0].begin()));
}

// Waiters exist in the asynchronous run only.
class AsyncLoginTest : public LoginTest {};

TEST_P(AsyncLoginTest, TwoWaitersShareOneLogin) {
    LoginTestServer server;
    AuthContextPtr context = MakeContext({server.Address()});
    SmartPtr<LightGetCertOp> first = MakeRef<LightGetCertOp>();
    SmartPtr<LightGetCertOp> second = MakeRef<LightGetCertOp>();
    auto firstDone = MakeRef<SignalCompletion>();
    auto secondDone = MakeRef<SignalCompletion>();
    // The completions are set before RefreshCertificate is called, because the login may finish on
    // another thread at any moment after that.
    first->SetCompletion(firstDone);
    second->SetCompletion(secondDone);
    // The operations have no time limit of their own; the 60-second waits below keep a stuck login
    // from hanging the test.
    context->RefreshCertificate(first, AsyncOp::kNoTimeout);
    context->RefreshCertificate(second, AsyncOp::kNoTimeout);
    ASSERT_TRUE(firstDone->Wait(60000));
    ASSERT_TRUE(secondDone->Wait(60000));
    EXPECT_EQ(first->GetStatus(), WS_Success);
    EXPECT_EQ(second->GetStatus(), WS_Success);
    // Sharing is checked by address: both waiters and the context hold the same peer data object.
    EXPECT_EQ(first->GetPeerData().get(), second->GetPeerData().get());
    EXPECT_EQ(first->GetPeerData().get(), context->GetPeerData().get());
    EXPECT_EQ(server.Logins().size(), 1u);
    EXPECT_EQ(context->GetLastStatus(), WS_Success);
}

TEST_P(GetCertOpTest, AnUnreadableVerifierFileStopsEveryLoginBeforeAnyServer) {
    // The file must be in place before the context is made, since that is when the key is read. An
    // unreadable file does not fall back to the built-in key, unlike a missing one in the next
    // test.
    LoginDirectory::Write(VerifierKey::kFileName, {0x30, 0x03, 0x02, 0x01});
    LoginTestServer server;
    AuthContextPtr context = MakeContext({server.Address()});
    EXPECT_FALSE(VerifierKey::IsValid());
    EXPECT_EQ(Login(context), WS_GetCert_NeedVerifierKey);
    EXPECT_EQ(server.Accepted(), 0);
}

TEST_P(GetCertOpTest, WithoutAVerifierFileTheBuiltInKeyJudgesKeyBlocks) {
    std::filesystem::remove(VerifierKey::kFileName);
    LoginTestServer server; // its block is signed by the test verifier, not the built-in key
    AuthContextPtr context = MakeContext({server.Address()});
    EXPECT_TRUE(VerifierKey::IsValid());
    EXPECT_EQ(Login(context), WS_GetCert_InvalidPubKeyBlock);
    // The block is fetched and then rejected, so the login request with the user's data is never
    // sent.
    EXPECT_EQ(server.KeyBlockRequests(), 1);
    EXPECT_TRUE(server.Logins().empty());
}

TEST_P(GetCertOpTest, TheVerifierFileIsReadOnlyOncePerProcess) {
    LoginTestServer server;
    // This context makes the process read the good key file. The later context then works with the
    // key already loaded, although the file has since been overwritten.
    AuthContextPtr context = MakeContext({server.Address()});
    // Replaced after the first context was made: no effect on this process.
    LoginDirectory::Write(VerifierKey::kFileName, {0x00});
    AuthContextPtr later = MakeContext({server.Address()});
    EXPECT_TRUE(VerifierKey::IsValid());
    EXPECT_EQ(Login(later), WS_Success);
}

// Input too long for the login request ends the login before the request is sent.
TEST_P(GetCertOpTest, AnOverlongUserNameEndsTheLoginUnsent) {
    // The lengths are chosen around 16-bit limits. 40000 characters fit as a count but take 80000
    // bytes in UTF-16, and 65536 as a 16-bit count would wrap to 0 and look like an empty name.
    for (size_t length : {size_t{40000}, size_t{65536}}) {
        LoginTestServer server;
        AuthContextPtr context = MakeContext({server.Address()});
        context->SetUserName(std::u16string(length, u'n'));
        EXPECT_EQ(Login(context), WS_GetCert_PubKeyEncryptFailure) << length;
        // Only the key block request reached the server.
        EXPECT_EQ(server.Requests().size(), 1u) << length;
        EXPECT_TRUE(server.Logins().empty());
    }
    LoginTestServer server;
    AuthContextPtr context = MakeContext({server.Address()});
    // The community name has the same limit. 70000 cut to 16 bits would be 4464, a length that
    // looks harmless.
    context->SetCommunity(std::u16string(70000, u'c'));
    EXPECT_EQ(Login(context), WS_GetCert_PubKeyEncryptFailure);
    EXPECT_TRUE(server.Logins().empty());
}

TEST_P(GetCertOpTest, NoServersEndTheLoginAtOnce) {
    // Made directly instead of through MakeContext, so that no server list is set.
    AuthContextPtr context = MakeRef<AuthContext>();
    EXPECT_EQ(Login(context), WS_ServerReq_NoServersSpecified);
    EXPECT_EQ(context->GetLastStatus(), WS_ServerReq_NoServersSpecified);
}

// Runs each GetCertOpTest case once per mode, with RunModeName supplying the ending of the test
// name.
INSTANTIATE_TEST_SUITE_P(Modes, GetCertOpTest,
                         ::testing::Values(RunMode::Blocking, RunMode::AsyncSimple,
                                           RunMode::AsyncEx),
                         RunModeName);
INSTANTIATE_TEST_SUITE_P(Modes, AsyncLoginTest,
                         ::testing::Values(RunMode::AsyncSimple, RunMode::AsyncEx), RunModeName);
