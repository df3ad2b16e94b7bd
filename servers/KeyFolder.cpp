/*
 * Creates the daemon's key folder and loads it back in two independent halves, one for
 * authentication and one for the database proxies. Init builds a chain in memory, in which the
 * verifier key signs a block holding the auth public key and the auth key signs both proxy
 * certificates, and then writes the results to disk. LoadAuth reports success only if the auth key
 * and the block belong together. Both loaders fill the object's fields as they go, so rely on the
 * accessors only after the matching loader has returned true.
 */
#include "servers/KeyFolder.h"

#include <ctime>

#include "VYKAPI/auth/AuthPubKeyBlock.h"
#include "servers/CertificateIssuer.h"
#include "servers/platform/SecureFile.h"

namespace vykd {

namespace {

constexpr unsigned kPrivateMode = 0600;
constexpr unsigned kPublicMode = 0644;

// Init tests this list before it writes, so a file added to the table in Init belongs here too;
// otherwise a run without force would not notice it beforehand.
const char* const kAllFiles[] = {
    KeyFolder::kVerifierKey,       KeyFolder::kVerifierPublicKey, KeyFolder::kAuthKey,
    KeyFolder::kAuthBlock,         KeyFolder::kProxyKey,          KeyFolder::kProxyCertificate,
    KeyFolder::kProxyCertificate2,
};

// The block id of an existing block, so that a new block is told apart from it.
uint16_t ExistingBlockId(const std::string& folder) {
    Bytes bytes;
    std::string ignored;
    // A file that cannot be read gives 0, the same as a block that does not unpack, so Init then
    // starts at 1 and reports no error.
    if (!SecureFile::Read(KeyFolder::PathOf(folder, KeyFolder::kAuthBlock), bytes, ignored)) {
        return 0;
    }
    VYKAPI::SmartPtr<VYKAPI::AuthPubKeyBlock> block =
        VYKAPI::MakeRef<VYKAPI::AuthPubKeyBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return block->Unpack() ? block->GetBlockId() : 0;
}

} // namespace

bool KeyFolder::Init(const std::string& folder, bool force, std::vector<std::string>& written,
                     std::string& error) {
    written.clear();
    if (!SecureFile::MakeFolder(folder, error)) {
        return false;
    }
    if (!force) {
        for (const char* name : kAllFiles) {
            if (SecureFile::Exists(PathOf(folder, name))) {
                error = PathOf(folder, name) + " exists; keys are replaced only with --force";
                return false;
            }
        }
    }
    // The cast wraps at 16 bits: id 7 becomes 8, but 65535 + 1 becomes 0. Since 0 also stands for
    // "no block", it is replaced by 1.
    uint16_t blockId = static_cast<uint16_t>(ExistingBlockId(folder) + 1);
    if (blockId == 0) {
        blockId = 1;
    }
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));

    ServerKey verifier = ServerKey::Generate(true);
    ServerKey auth = ServerKey::Generate();
    ServerKey proxy = ServerKey::Generate();
    Bytes block = CertificateIssuer::KeyBlock(verifier, blockId, {auth.PublicDer()},
                                              {now, now + kKeyBlockLifetimeSeconds});
    CertificateIssuer::Validity proxyValidity{now, now + kProxyCertificateLifetimeSeconds};
    Bytes proxyCertificate = CertificateIssuer::Certificate(auth, kProxyUserId, 0, kProxyTrustLevel,
                                                            proxy.PublicDer(), proxyValidity);
    Bytes proxyCertificate2 = CertificateIssuer::Certificate2(
        auth, kProxyUserId, proxy.PublicDer(), u"vykd database proxy", {}, proxyValidity);

    struct File {
        const char* name;
        Bytes content;
        unsigned mode;
    } files[] = {
        {kVerifierKey, verifier.PrivateDer(), kPrivateMode},
        {kAuthKey, auth.PrivateDer(), kPrivateMode},
        {kProxyKey, proxy.PrivateDer(), kPrivateMode},
        {kAuthBlock, block, kPublicMode},
        {kProxyCertificate, proxyCertificate, kPublicMode},
        {kProxyCertificate2, proxyCertificate2, kPublicMode},
        // Last: a client key that matches the block only once the block is written.
        {kVerifierPublicKey, verifier.PublicDer(), kPublicMode},
    };
    // Stops at the first failure and does not remove earlier files; written then names those
    // already in place.
    for (const File& file : files) {
        std::string path = PathOf(folder, file.name);
        if (!SecureFile::WriteAtomically(path, file.content, file.mode, force, error)) {
            return false;
        }
        written.push_back(path);
    }
    return true;
}

bool KeyFolder::LoadPrivateKey(const std::string& path, ServerKey& key, std::string& error) {
    Bytes der;
    // The owner check comes first and short-circuits, so a key file that fails it is not even
    // read.
    if (!SecureFile::IsPrivateToOwner(path, error) || !SecureFile::Read(path, der, error)) {
        return false;
    }
    if (!key.LoadPrivate(der.data(), der.size())) {
        error = path + ": not a private key";
        return false;
    }
    return true;
}

bool KeyFolder::LoadAuth(const std::string& folder, std::string& error) {
    // The verifier's key is not used by the daemon, but a copy that others can read
    // is refused as well: it would let them sign key blocks.
    std::string verifierPath = PathOf(folder, kVerifierKey);
    if (SecureFile::Exists(verifierPath) && !SecureFile::IsPrivateToOwner(verifierPath, error)) {
        return false;
    }
    std::string blockPath = PathOf(folder, kAuthBlock);
    if (!LoadPrivateKey(PathOf(folder, kAuthKey), mAuthKey, error) ||
        !SecureFile::Read(blockPath, mKeyBlock, error)) {
        return false;
    }
    VYKAPI::SmartPtr<VYKAPI::AuthPubKeyBlock> block = VYKAPI::MakeRef<VYKAPI::AuthPubKeyBlock>(
        mKeyBlock.data(), static_cast<uint32_t>(mKeyBlock.size()));
    if (!block->Unpack()) {
        error = blockPath + ": not a key block";
        return false;
    }
    // The login signs with auth.key; a block without its public key first would make
    // every certificate fail on the client.
    Bytes probe = {1, 2, 3};
    // Signing three arbitrary bytes and verifying them with the block's first key shows that the
    // two halves match, without comparing key encodings. The empty test comes first because
    // element 0 must exist.
    Bytes signature = mAuthKey.Sign(probe);
    if (block->GetKeys().empty() ||
        !block->GetKeys()[0].verify(probe.data(), probe.size(), signature.data(),
                                    signature.size())) {
        error = blockPath + " does not hold the public key of " + PathOf(folder, kAuthKey);
        return false;
    }
    // Set last, so a failed load leaves the block id as it was, although mAuthKey and mKeyBlock
    // may already have changed.
    mBlockId = block->GetBlockId();
    return true;
}

bool KeyFolder::LoadProxy(const std::string& folder, std::string& error) {
    // The chain stops at the first failure. Both certificates are kept as raw bytes, ready to be
    // sent, and are not parsed here.
    return LoadPrivateKey(PathOf(folder, kProxyKey), mProxyKey, error) &&
           SecureFile::Read(PathOf(folder, kProxyCertificate), mProxyCertificate, error) &&
           SecureFile::Read(PathOf(folder, kProxyCertificate2), mProxyCertificate2, error);
}

} // namespace vykd
