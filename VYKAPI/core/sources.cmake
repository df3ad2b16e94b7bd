# Sources of this subsystem, listed explicitly (relative to this folder).
set(SUBSYSTEM_SOURCES
  AsyncOp.cpp
  AsyncOpContainer.cpp
  AsyncOpWithTracker.cpp
  SecureWipe.cpp
  SignalCompletion.cpp
  StatusCode.cpp
  ThreadBase.cpp
  TimerThread.cpp
  VYKAPICore.cpp
)
