# Sources of this subsystem, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  HeadlessBmpWriter.cpp
  HeadlessWindow.cpp
  HeadlessWindowManager.cpp
)
