# Sources of this subsystem, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  DBProxyOp.cpp
  GetMultiDirOp.cpp
  ServerContext.cpp
  ServerOp.cpp
  ServerRequestOp.cpp
)
