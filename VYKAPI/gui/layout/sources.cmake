# Sources of this folder, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  CenterLayout.cpp
  SameSizeLayout.cpp
)
