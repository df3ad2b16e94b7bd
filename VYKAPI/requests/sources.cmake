# Sources of this subsystem, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  DBProxyOp.cpp
  DirEntity.cpp
  GetEntityRequest.cpp
  GetMultiDirOp.cpp
  MsgHeader.cpp
  ServerContext.cpp
  ServerOp.cpp
  ServerRequestOp.cpp
)
