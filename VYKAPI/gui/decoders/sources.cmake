# Sources of this subsystem, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  BMPDecoder.cpp
  DIBReader.cpp
  GIFDecoder.cpp
  ImageDecoder.cpp
  MultiImageDecoder.cpp
  TransparentColorFilter.cpp
  VIMDecoder.cpp
)
