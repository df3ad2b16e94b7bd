/*
 * Builds one database proxy inside the process, with fresh keys, and hands out the same instance
 * on each call. The verifier key issues the block that holds authKey, and authKey issues the
 * certificates of both proxy and client. The account comes before the client's certificates
 * because they carry its user id. A database that does not open or an unusable identity aborts the
 * process.
 */
#include "fuzz/servers/FuzzProxy.h"

#include <cstdlib>
#include <ctime>

#include "servers/keys/CertificateIssuer.h"

namespace fuzzproxy {

FuzzProxy::FuzzProxy() {
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    const vykd::CertificateIssuer::Validity validity{now - 60, now + 86400};
    vykd::ServerKey verifier = vykd::ServerKey::Generate();
    authKey = vykd::ServerKey::Generate();
    clientKey = vykd::ServerKey::Generate();
    vykd::ServerKey proxyKey = vykd::ServerKey::Generate();
    vykd::Bytes block =
        vykd::CertificateIssuer::KeyBlock(verifier, 1, {authKey.PublicDer()}, validity);
    identity.keyBlock =
        new VYKAPI::AuthPubKeyBlock(block.data(), static_cast<uint32_t>(block.size()));
    identity.keyBlock->Unpack();
    identity.certificate =
        vykd::CertificateIssuer::Certificate(authKey, 0, 1, 1, proxyKey.PublicDer(), validity);
    identity.certificate2 = vykd::CertificateIssuer::Certificate2(authKey, 0, proxyKey.PublicDer(),
                                                                  u"proxy", {{1, 1}}, validity);
    identity.privateKey = proxyKey;

    std::string error;
    if (!storage.Open(":memory:", error)) {
        std::abort();
    }
    vykd::Account added;
    storage.AddAccount("fuzz", "players", "$argon2id$unused", added, error);
    userId = added.userId;
    storage.SetKadrel4Record(userId, {1, 2, 3, 4, 5}, error);
    clientCertificate = vykd::CertificateIssuer::Certificate(authKey, userId, 1, 1,
                                                             clientKey.PublicDer(), validity);
    clientCertificate2 = vykd::CertificateIssuer::Certificate2(
        authKey, userId, clientKey.PublicDer(), u"fuzz", {{1, 1}}, validity);

    workers = std::make_unique<vykd::WorkerPool>(1, 1);
    vykd::DBProxyService::Settings settings;
    // A record at the limit fills four parts, 64 / 16, so short inputs can reach both bounds.
    settings.handler.maxRecordBytes = 64;
    settings.handler.partBytes = 16;
    // The service is the last member declared, so it is destroyed before the workers, storage and
    // identity it was built from.
    service = std::make_unique<vykd::DBProxyService>(storage, identity, *workers, settings);
    if (!identity.IsUsable()) {
        std::abort();
    }
}

FuzzProxy& Shared() {
    // Built on the first call and then kept, so changes to its database carry over to later
    // callers.
    static FuzzProxy proxy;
    return proxy;
}

} // namespace fuzzproxy
