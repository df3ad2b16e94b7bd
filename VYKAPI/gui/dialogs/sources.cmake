# Sources of this folder, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  Dialog.cpp
  MSDialog.cpp
  MSDialogFrames.cpp
  MSDlgBack.cpp
  MSMessageBox.cpp
)
