# Sources of this subsystem, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  Entropy.cpp
  NativeEvent.cpp
  NativeThread.cpp
  Networking.cpp
  PlatformSocket.cpp
  PrivateFile.cpp
  SocketErrors.cpp
  SystemTime.cpp
  TickCount.cpp
)
