#include "servers/keys/KeyFolder.h"

#include <cstdio>
#include <ctime>

#include "VYKAPI/auth/Auth2Certificate.h"
#include "VYKAPI/auth/AuthCertificate.h"
#include "VYKAPI/auth/AuthPubKeyBlock.h"
#include "VYKAPI/crypto/ElGamal.h"
#include "servers/keys/BlockKeyVerifier.h"
#include "servers/keys/CertificateIssuer.h"
#include "servers/platform/SecureFile.h"

namespace vykd {

namespace {

constexpr unsigned kPrivateMode = 0600;
constexpr unsigned kPublicMode = 0644;

const char* const kAllFiles[] = {
    KeyFolder::kVerifierKey,       KeyFolder::kVerifierPublicKey, KeyFolder::kAuthKey,
    KeyFolder::kAuthBlock,         KeyFolder::kProxyKey,          KeyFolder::kProxyCertificate,
    KeyFolder::kProxyCertificate2,
};

const char* const kRotateHint = " (\"vykd init --rotate\" makes new service keys)";

VYKAPI::SmartPtr<VYKAPI::AuthPubKeyBlock> UnpackBlock(const Bytes& bytes) {
    VYKAPI::SmartPtr<VYKAPI::AuthPubKeyBlock> block =
        VYKAPI::MakeRef<VYKAPI::AuthPubKeyBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()));
    block->Unpack();
    return block;
}

// The block id of an existing block, so that a new block is told apart from it.
uint16_t ExistingBlockId(const std::string& folder) {
    Bytes bytes;
    std::string ignored;
    if (!SecureFile::Read(KeyFolder::PathOf(folder, KeyFolder::kAuthBlock), bytes, ignored)) {
        return 0;
    }
    VYKAPI::SmartPtr<VYKAPI::AuthPubKeyBlock> block = UnpackBlock(bytes);
    return block->IsValid() ? block->GetBlockId() : 0;
}

uint16_t NextBlockId(const std::string& folder) {
    uint16_t blockId = static_cast<uint16_t>(ExistingBlockId(folder) + 1);
    return blockId == 0 ? 1 : blockId;
}

// Whether the private key belongs to the public key: what the public key encrypts,
// the private key decrypts.
bool IsPrivateHalfOf(const ServerKey& privateKey, const VYKAPI::ElGamal& publicKey) {
    static const uint8_t kProbe[] = {'v', 'y', 'k', 'd', 0, 1, 2, 3};
    VYKAPI::ElGamal copy = publicKey;
    VYKAPI::SmartPtr<VYKAPI::ByteBuffer> sealed = copy.encrypt(kProbe, sizeof kProbe);
    Bytes opened;
    return sealed && privateKey.Decrypt(sealed->GetData(), sealed->GetSize(), opened) &&
           opened == Bytes(kProbe, kProbe + sizeof kProbe);
}

std::string ExpiryFault(const VYKAPI::AuthBase& object) {
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    if (object.GetExpireTime() <= now) {
        return "expired";
    }
    if (object.GetIssueTime() > object.GetExpireTime()) {
        return "issued after its expiry";
    }
    return {};
}

// Whoever may write a key file or the folder may put a key set of their own in place,
// verifier key included, which the daemon would then serve with.
bool IsSafeFromOthers(const std::string& path, std::string& error) {
    unsigned mode = 0;
    if (!SecureFile::IsWritableByOthers(path, mode)) {
        return true;
    }
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    error = path + " has mode " + octal +
            ": keys and their folder must be writable by their owner only (chmod go-w)";
    return false;
}

// SecureFile::Read with the fault that a new operator meets first named plainly.
bool ReadKeyFile(const std::string& path, Bytes& bytes, std::string& error) {
    if (!SecureFile::Exists(path)) {
        error = path + ": missing (\"vykd init\" creates the keys)";
        return false;
    }
    return IsSafeFromOthers(path, error) && SecureFile::Read(path, bytes, error);
}

} // namespace

bool KeyFolder::WriteServiceKeys(const std::string& folder, const ServerKey& verifier,
                                 uint16_t blockId, bool overwrite,
                                 std::vector<std::string>& written, std::string& error) {
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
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
        {kAuthKey, auth.PrivateDer(), kPrivateMode},
        {kProxyKey, proxy.PrivateDer(), kPrivateMode},
        {kAuthBlock, block, kPublicMode},
        {kProxyCertificate, proxyCertificate, kPublicMode},
        {kProxyCertificate2, proxyCertificate2, kPublicMode},
    };
    for (const File& file : files) {
        std::string path = PathOf(folder, file.name);
        if (!SecureFile::WriteAtomically(path, file.content, file.mode, overwrite, error)) {
            return false;
        }
        written.push_back(path);
    }
    return true;
}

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
    const uint16_t blockId = NextBlockId(folder);
    ServerKey verifier = ServerKey::Generate(true);
    std::string verifierPath = PathOf(folder, kVerifierKey);
    if (!SecureFile::WriteAtomically(verifierPath, verifier.PrivateDer(), kPrivateMode, force,
                                     error)) {
        return false;
    }
    written.push_back(verifierPath);
    if (!WriteServiceKeys(folder, verifier, blockId, force, written, error)) {
        return false;
    }
    // Last: a client key that matches the block only once the block is written.
    std::string publicPath = PathOf(folder, kVerifierPublicKey);
    if (!SecureFile::WriteAtomically(publicPath, verifier.PublicDer(), kPublicMode, force, error)) {
        return false;
    }
    written.push_back(publicPath);
    return true;
}

bool KeyFolder::Rotate(const std::string& folder, const std::string& verifierKeyPath,
                       std::vector<std::string>& written, std::string& error) {
    written.clear();
    const std::string privatePath =
        verifierKeyPath.empty() ? PathOf(folder, kVerifierKey) : verifierKeyPath;
    const std::string publicPath = PathOf(folder, kVerifierPublicKey);
    ServerKey verifier;
    Bytes publicDer;
    if (!LoadPrivateKey(privatePath, verifier, error)) {
        return false;
    }
    if (!ReadKeyFile(publicPath, publicDer, error)) {
        error += " (the clients' verifier key, which the new block must match)";
        return false;
    }
    if (publicDer != verifier.PublicDer()) {
        error = privatePath + " is not the private half of " + publicPath +
                ": a block signed with it would fail on every client";
        return false;
    }
    return WriteServiceKeys(folder, verifier, NextBlockId(folder), true, written, error);
}

bool KeyFolder::LoadPrivateKey(const std::string& path, ServerKey& key, std::string& error) {
    Bytes der;
    if (!SecureFile::Exists(path)) {
        return ReadKeyFile(path, der, error);
    }
    if (!SecureFile::IsPrivateToOwner(path, error) || !SecureFile::Read(path, der, error)) {
        return false;
    }
    if (!key.LoadPrivate(der.data(), der.size())) {
        error = path + ": not a private key (truncated or damaged)";
        return false;
    }
    return true;
}

bool KeyFolder::LoadAuth(const std::string& folder, std::string& error) {
    const std::string verifierPath = PathOf(folder, kVerifierKey);
    const std::string publicPath = PathOf(folder, kVerifierPublicKey);
    const std::string blockPath = PathOf(folder, kAuthBlock);
    const std::string authPath = PathOf(folder, kAuthKey);
    if (!IsSafeFromOthers(folder, error) || !LoadPrivateKey(authPath, mAuthKey, error)) {
        return false;
    }
    Bytes publicDer;
    if (!ReadKeyFile(publicPath, publicDer, error)) {
        return false;
    }
    VYKAPI::ElGamal verifierKey;
    if (!verifierKey.setPublicKey(publicDer.data(), publicDer.size())) {
        error = publicPath + ": not a public key (truncated or damaged)";
        return false;
    }
    // The daemon does not need the verifier's private key; a copy that others can
    // read is refused all the same (it would let them sign key blocks), and one
    // that is not the private half of _vykkver.pub would make "init --rotate" sign
    // blocks no client accepts.
    if (SecureFile::Exists(verifierPath)) {
        ServerKey verifier;
        if (!LoadPrivateKey(verifierPath, verifier, error)) {
            return false;
        }
        if (verifier.PublicDer() != publicDer) {
            error = verifierPath + " is not the private half of " + publicPath +
                    " (from another \"vykd init\"?)";
            return false;
        }
    }
    if (!ReadKeyFile(blockPath, mKeyBlock, error)) {
        return false;
    }
    VYKAPI::SmartPtr<VYKAPI::AuthPubKeyBlock> block = UnpackBlock(mKeyBlock);
    if (!block->IsValid() || block->GetKeys().empty()) {
        error = blockPath + ": not a key block (truncated or damaged)";
        return false;
    }
    // Every client checks the block against its _vykkver.pub before it logs in.
    if (!block->VerifyWithKey(verifierKey)) {
        error = blockPath + ": its signature does not verify with the verifier key " + publicPath +
                " (damaged, or from another \"vykd init\")";
        return false;
    }
    if (std::string fault = ExpiryFault(*block); !fault.empty()) {
        error = blockPath + ": " + fault + kRotateHint;
        return false;
    }
    // The login signs with auth.key; a block without its public key first would make
    // every certificate fail on the client.
    Bytes probe = {1, 2, 3};
    Bytes signature = mAuthKey.Sign(probe);
    if (!block->GetKeys()[0].verify(probe.data(), probe.size(), signature.data(),
                                    signature.size())) {
        error = blockPath + " does not hold the public key of " + authPath +
                " (from another \"vykd init\"?)";
        return false;
    }
    mBlockId = block->GetBlockId();
    return true;
}

bool KeyFolder::CheckProxyCertificate(const std::string& path, const Bytes& bytes, bool secondForm,
                                      const std::string& folder, std::string& error) const {
    VYKAPI::SmartPtr<VYKAPI::AuthCertificateBase> certificate;
    if (secondForm) {
        certificate = VYKAPI::MakeRef<VYKAPI::Auth2Certificate>(
            bytes.data(), static_cast<uint32_t>(bytes.size()));
    } else {
        certificate = VYKAPI::MakeRef<VYKAPI::AuthCertificate>(bytes.data(),
                                                               static_cast<uint32_t>(bytes.size()));
    }
    if (!certificate->Unpack()) {
        error = path + ": not a " + (secondForm ? "second" : "first") +
                "-form certificate (truncated or damaged)";
        return false;
    }
    // Each client checks the proxy's certificate against the block it fetched.
    VYKAPI::SmartPtr<VYKAPI::AuthPubKeyBlock> block = UnpackBlock(mKeyBlock);
    BlockKeyVerifier verifier(block.get());
    if (!verifier.VerifyCertificate(certificate.get())) {
        error = path + ": its signature does not verify with a key of " +
                PathOf(folder, kAuthBlock) + " (damaged, or from another \"vykd init\")";
        return false;
    }
    if (std::string fault = ExpiryFault(*certificate); !fault.empty()) {
        error = path + ": " + fault + kRotateHint;
        return false;
    }
    if (!IsPrivateHalfOf(mProxyKey, certificate->GetPublicKey())) {
        error = PathOf(folder, kProxyKey) + " is not the private key of the certificate " + path +
                " (from another \"vykd init\"?)";
        return false;
    }
    return true;
}

bool KeyFolder::LoadProxy(const std::string& folder, std::string& error) {
    if (mKeyBlock.empty() && !LoadAuth(folder, error)) {
        return false;
    }
    const std::string firstPath = PathOf(folder, kProxyCertificate);
    const std::string secondPath = PathOf(folder, kProxyCertificate2);
    return LoadPrivateKey(PathOf(folder, kProxyKey), mProxyKey, error) &&
           ReadKeyFile(firstPath, mProxyCertificate, error) &&
           ReadKeyFile(secondPath, mProxyCertificate2, error) &&
           CheckProxyCertificate(firstPath, mProxyCertificate, false, folder, error) &&
           CheckProxyCertificate(secondPath, mProxyCertificate2, true, folder, error);
}

} // namespace vykd
