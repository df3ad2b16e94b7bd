# Sources of this subsystem, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  RasterBitmap.cpp
  RasterBitmapFont.cpp
  RasterBitmapFontGlyphs.cpp
  RasterDisplayContext.cpp
  RasterGraphics.cpp
  RasterNativeImage.cpp
  RasterNativeMask.cpp
)
