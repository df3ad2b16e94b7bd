# Sources of this subsystem, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  MSClipboard.cpp
  MSCursor.cpp
  MSDisplayContext.cpp
  MSFont.cpp
  MSGraphics.cpp
  MSModuleIcon.cpp
  MSNativeIcon.cpp
  MSNativeImage.cpp
  MSNativeMask.cpp
  MSWindow.cpp
  MSWindowManager.cpp
)
