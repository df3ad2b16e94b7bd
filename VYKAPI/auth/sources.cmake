# Sources of this subsystem, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  Auth2Certificate.cpp
  AuthBase.cpp
  AuthCertificate.cpp
  AuthCertificateBase.cpp
  AuthContext.cpp
  AuthPeerData.cpp
  AuthPubKeyBlock.cpp
  AuthSession.cpp
  CryptTransform.cpp
  GetCertOp.cpp
  LightGetCertOp.cpp
  PeerAuthClient.cpp
  PeerAuthOp.cpp
  SessionCache.cpp
  VerifierKey.cpp
)
