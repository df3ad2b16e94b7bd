# Sources of this subsystem, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  DirEntity.cpp
  GetEntityRequest.cpp
  MsgHeader.cpp
)
