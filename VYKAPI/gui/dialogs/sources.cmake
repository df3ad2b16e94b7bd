# Sources of this folder, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  Dialog.cpp
  MSDialog.cpp
  MSDlgBack.cpp
  MSMessageBox.cpp
)
