# Sources of this folder, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  ColorScheme.cpp
  Font.cpp
  GUIStringData.cpp
  Graphics.cpp
  Image.cpp
  WrappedText.cpp
)
