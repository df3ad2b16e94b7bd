# Runs CheckLayers.cmake on the fixture tree and requires it to fail with exactly its four
# faults: two includes up the toolkit's layers (the second closes a circle between components
# and layout), one from the library into a program and one of a client operation by the
# daemon; the allowed includes (images uses graphics, layout components, components windows,
# the daemon a certificate class and the protocol) must not be reported.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(text "${out}${err}")
set(expected
  "VYKAPI/core/Clock.h: includes servers/Log.h, a program's file"
  "VYKAPI/gui/graphics/Pen.h: gui/graphics includes VYKAPI/gui/windows/Window.h of gui/windows, not below it"
  "VYKAPI/gui/components/Container.h: gui/components includes VYKAPI/gui/layout/CenterLayout.h of gui/layout, not below it"
  "servers/LoginService.cpp: the daemon includes VYKAPI/auth/GetCertOp.h, a client's part"
  "4 include(s) against the layers")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with includes up the layers:\n${text}")
endif()
foreach(line ${expected})
  string(FIND "${text}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from the check's report: ${line}\n${text}")
  endif()
endforeach()
foreach(allowed "images/Brush.h" "layout/CenterLayout.h: " "Cursor.h"
        "AuthCertificate.h" "MsgHeader.h")
  string(FIND "${text}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check reported an allowed include (${allowed}):\n${text}")
  endif()
endforeach()
