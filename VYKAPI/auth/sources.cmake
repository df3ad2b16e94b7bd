# Sources of this subsystem, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  Auth2Certificate.cpp
  AuthBase.cpp
  AuthCertificate.cpp
  AuthCertificateBase.cpp
  AuthPubKeyBlock.cpp
  AuthSession.cpp
  CryptTransform.cpp
  SessionCache.cpp
)
