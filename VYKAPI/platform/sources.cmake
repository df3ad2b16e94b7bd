# Sources of this subsystem, listed explicitly (relative to this folder). Each
# service has one header here; the POSIX implementations sit beside the headers and
# the Windows ones in win32/. The build picks one set; what both share is written once
# beside the headers (HostResolution.cpp) and is in both.
if(WIN32)
  set(SUBSYSTEM_SOURCES
    HostResolution.cpp
    win32/AtomicCount.cpp
    win32/CriticalSection.cpp
    win32/Entropy.cpp
    win32/NativeEvent.cpp
    win32/NativeThread.cpp
    win32/Networking.cpp
    win32/PlatformSocket.cpp
    win32/PrivateFile.cpp
    win32/ProgramFolder.cpp
    win32/SystemTime.cpp
    win32/TickCount.cpp
  )
else()
  set(SUBSYSTEM_SOURCES
    CriticalSection.cpp
    Entropy.cpp
    HostResolution.cpp
    NativeEvent.cpp
    NativeThread.cpp
    Networking.cpp
    PlatformSocket.cpp
    PrivateFile.cpp
    ProgramFolder.cpp
    SocketErrors.cpp
    SystemTime.cpp
    TickCount.cpp
  )
endif()
