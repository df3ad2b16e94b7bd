# Each library subsystem is one folder of VYKAPI/. Its sources compile once into an
# object library; a small static library of those objects lets tests link just the
# subsystems they need (with their dependencies), and the installed `vykapi` library
# is made of every subsystem's objects.
set_property(GLOBAL PROPERTY VYKAPI_SUBSYSTEM_OBJECTS "")

function(vykapi_subsystem name dir)
  cmake_parse_arguments(S "" "" "DEPS;LIBS;FOLDERS" ${ARGN})
  # Every folder lists its sources in sources.cmake (no globbing: a file that is added
  # or removed shows in review). FOLDERS names subfolders of `dir` whose sources belong
  # to the same subsystem (one layer of several folders).
  set(sources "")
  foreach(folder "" ${S_FOLDERS})
    set(folder_dir ${PROJECT_SOURCE_DIR}/${dir})
    if(folder)
      set(folder_dir ${folder_dir}/${folder})
    endif()
    set(SUBSYSTEM_SOURCES "")
    include(${folder_dir}/sources.cmake)
    list(TRANSFORM SUBSYSTEM_SOURCES PREPEND ${folder_dir}/)
    list(APPEND sources ${SUBSYSTEM_SOURCES})
  endforeach()
  set(target vykapi_${name})
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE vykapi_headers ${S_DEPS} ${S_LIBS})
    return()
  endif()
  add_library(${target}_objects OBJECT ${sources})
  target_link_libraries(${target}_objects PUBLIC vykapi_headers ${S_DEPS} ${S_LIBS}
                                          PRIVATE vykapi_warnings)
  # The library's lock annotations (VYKAPI/platform/ThreadAnnotations.h), checked where the
  # compiler can: clang. Only the library's own sources; the tests take locks in ways made
  # to exercise them.
  target_compile_options(${target}_objects PRIVATE $<$<CXX_COMPILER_ID:Clang>:-Wthread-safety>)
  set_target_properties(${target}_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(${target} STATIC $<TARGET_OBJECTS:${target}_objects>)
  target_link_libraries(${target} PUBLIC vykapi_headers ${S_DEPS} ${S_LIBS})
  set_property(GLOBAL APPEND PROPERTY VYKAPI_SUBSYSTEM_OBJECTS $<TARGET_OBJECTS:${target}_objects>)
endfunction()
