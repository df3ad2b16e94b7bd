# Run by CPack over the staged packages, before it packs them: the static libraries lose
# their debug information and every ELF file its compiler notes, as Debian's packages do
# (CPACK_STRIP_FILES strips the programs and shared libraries only).
find_program(strip_program NAMES strip REQUIRED)
file(GLOB_RECURSE archives "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.a")
foreach(archive ${archives})
  execute_process(COMMAND ${strip_program} --strip-debug --enable-deterministic-archives
                          --remove-section=.comment --remove-section=.note ${archive}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strip ${archive} failed")
  endif()
endforeach()
file(GLOB_RECURSE staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER staged INCLUDE REGEX "/bin/[^/]+$|\\.so\\.[0-9.]+$")
set(programs ${staged})
foreach(program ${programs})
  if(NOT IS_SYMLINK ${program})
    execute_process(COMMAND ${strip_program} --remove-section=.comment --remove-section=.note
                            ${program} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "strip ${program} failed")
    endif()
  endif()
endforeach()
