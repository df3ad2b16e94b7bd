#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "servers/keys/ServerKey.h"

namespace vykd {

// The daemon's key folder, written by "vykd init":
//   verifier.key    the verifier's private key (signs the authentication key block)
//   _vykkver.pub    the verifier's public key, for clients (public, mode 0644)
//   auth.key        the authentication servers' private key
//   auth-block.bin  their public-key block, signed with the verifier key
//   dbproxy.key     the database proxies' private key
//   dbproxy.cert    the proxies' first-form certificate, signed with the auth key
//   dbproxy.cert2   the proxies' second-form certificate, likewise
// Keys are DER (SEQUENCE of INTEGERs); private keys have mode 0600 and the daemon
// refuses to load one that others may read. A daemon host needs every file but
// verifier.key, which only "init" and "init --rotate" use.
class KeyFolder {
public:
    static constexpr const char* kVerifierKey = "verifier.key";
    static constexpr const char* kVerifierPublicKey = "_vykkver.pub";
    static constexpr const char* kAuthKey = "auth.key";
    static constexpr const char* kAuthBlock = "auth-block.bin";
    static constexpr const char* kProxyKey = "dbproxy.key";
    static constexpr const char* kProxyCertificate = "dbproxy.cert";
    static constexpr const char* kProxyCertificate2 = "dbproxy.cert2";

    // The key block does not expire in practice: clients check its signature only.
    static constexpr uint32_t kKeyBlockLifetimeSeconds = 10u * 365 * 24 * 3600;
    // The proxies' certificates are re-issued with "vykd init --force" (or by the
    // daemon from auth.key); a year keeps them clear of any client's margin.
    static constexpr uint32_t kProxyCertificateLifetimeSeconds = 365u * 24 * 3600;
    // The identity written into the proxies' certificates.
    static constexpr uint32_t kProxyUserId = 0;
    static constexpr uint16_t kProxyTrustLevel = 1;

    // Creates every file above. Without force it refuses, naming the file, when any
    // of them exists; with force the block id moves on by one. written lists the
    // files made.
    static bool Init(const std::string& folder, bool force, std::vector<std::string>& written,
                     std::string& error);
    // New service keys under the existing verifier key, so clients keep their
    // _vykkver.pub: auth.key, the block (its id moves on by one, signed with the
    // verifier's private key read from verifierKeyPath, or from the folder's
    // verifier.key when it is empty) and the proxies' key and certificates.
    static bool Rotate(const std::string& folder, const std::string& verifierKeyPath,
                       std::vector<std::string>& written, std::string& error);

    // The authentication side: auth.key, _vykkver.pub and auth-block.bin. The block
    // must verify with the verifier key, not be expired and carry auth.key's public
    // key first; a verifier.key in the folder must be the private half of
    // _vykkver.pub. Each refusal names the file and the fault.
    bool LoadAuth(const std::string& folder, std::string& error);
    // The database proxies' side: dbproxy.key and both certificates, each signed by
    // a key of the block (loaded first when LoadAuth has not run), not expired, and
    // naming the public half of dbproxy.key.
    bool LoadProxy(const std::string& folder, std::string& error);

    const ServerKey& AuthKey() const { return mAuthKey; }
    const Bytes& KeyBlock() const { return mKeyBlock; }
    uint16_t BlockId() const { return mBlockId; }
    const ServerKey& ProxyKey() const { return mProxyKey; }
    const Bytes& ProxyCertificate() const { return mProxyCertificate; }
    const Bytes& ProxyCertificate2() const { return mProxyCertificate2; }

    static std::string PathOf(const std::string& folder, const char* name) {
        return folder + "/" + name;
    }

private:
    static bool LoadPrivateKey(const std::string& path, ServerKey& key, std::string& error);
    static bool WriteServiceKeys(const std::string& folder, const ServerKey& verifier,
                                 uint16_t blockId, bool overwrite,
                                 std::vector<std::string>& written, std::string& error);
    bool CheckProxyCertificate(const std::string& path, const Bytes& bytes, bool secondForm,
                               const std::string& folder, std::string& error) const;

    ServerKey mAuthKey;
    Bytes mKeyBlock;
    uint16_t mBlockId = 0;
    ServerKey mProxyKey;
    Bytes mProxyCertificate;
    Bytes mProxyCertificate2;
};

} // namespace vykd
