# Sources of this folder, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  Cursor.cpp
  CursorMasks.cpp
  InputEvent.cpp
  KeyEvent.cpp
  MouseEvent.cpp
  Window.cpp
  WindowManager.cpp
)
