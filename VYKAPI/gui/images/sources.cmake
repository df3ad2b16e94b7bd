# Sources of this folder, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  Animation.cpp
  ImageFilter.cpp
  NativeImage.cpp
  RawImage.cpp
  RawImage1.cpp
  RawImage32.cpp
  RawImage8.cpp
)
