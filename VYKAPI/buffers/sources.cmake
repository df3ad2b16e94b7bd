# Sources of this subsystem, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  ByteBuffer.cpp
  FileReader.cpp
  OffsetByteBuffer.cpp
  ReadBuffer.cpp
  Utf8Text.cpp
  WriteBuffer.cpp
)
