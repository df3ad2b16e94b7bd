# Sources of this folder, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  Button.cpp
  ImageComponent.cpp
  InputBox.cpp
  Label.cpp
  MSButton.cpp
  MSButtonBase.cpp
  MSDialogFrames.cpp
  MSInputBox.cpp
  MSLabel.cpp
)
