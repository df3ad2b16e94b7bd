# Sources of this folder, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  Background.cpp
  ChildLayoutInstruction.cpp
  ChildLayoutInstructionBase.cpp
  ChildLayoutManager.cpp
  Component.cpp
  ComponentEvent.cpp
  Container.cpp
  RootContainer.cpp
  SavedBackground.cpp
)
