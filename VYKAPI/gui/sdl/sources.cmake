# Sources of this subsystem, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  SdlCursor.cpp
  SdlFont.cpp
  SdlFontFinder.cpp
  SdlKeyMap.cpp
  SdlRuntime.cpp
  SdlWindow.cpp
  SdlWindowManager.cpp
)
