# Runs CheckLayers.cmake on the fixture tree and requires it to fail with exactly its two
# faults: an include up the toolkit's layers and one into a program; the allowed include
# (images uses graphics) must not be reported.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(text "${out}${err}")
set(expected
  "VYKAPI/core/Clock.h: includes servers/Log.h, a program's file"
  "VYKAPI/gui/graphics/Pen.h: gui/graphics includes VYKAPI/gui/windows/Window.h of gui/windows, not below it"
  "2 include(s) against the layers")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with includes up the layers:\n${text}")
endif()
foreach(line ${expected})
  string(FIND "${text}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from the check's report: ${line}\n${text}")
  endif()
endforeach()
string(FIND "${text}" "images/Brush.h" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the check reported an allowed include:\n${text}")
endif()
