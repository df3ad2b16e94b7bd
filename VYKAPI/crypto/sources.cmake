# Sources of this subsystem, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  BigInteger.cpp
  Blowfish.cpp
  BlowfishInitialTables.cpp
  ElGamal.cpp
  MD5.cpp
  Randomizer.cpp
  VectorProducts.cpp
  WordArithmetic.cpp
)
