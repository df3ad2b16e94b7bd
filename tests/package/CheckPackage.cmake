# Installs the library into a scratch prefix, builds an outside project against the
# installed package alone and runs its program, which must print EXPECTED (one line).
# With -DCHECK_PKG_CONFIG=ON it then builds the same program with the prefix's pkg-config
# file alone, shared and static, and links the SDL platform's window program with
# vykapi-sdl's; and README's example (the first cpp block in README, -DREADME) with
# pkg-config, run without arguments for its usage.
#   -DBUILD_DIR -DCONSUMER_DIR -DWORK_DIR -DCXX_COMPILER -DCXX_FLAGS -DLINKER_FLAGS
#   -DPROGRAM (default consumer) -DEXPECTED (default WS_Killed)
if(NOT DEFINED PROGRAM)
  set(PROGRAM consumer)
endif()
if(NOT DEFINED EXPECTED)
  set(EXPECTED WS_Killed)
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
# The shared library's interface: every symbol of version VYKAPI_1, and none of the
# operating-system layer whose headers stay out of the package.
file(GLOB shared_libraries ${WORK_DIR}/prefix/lib*/libvykapi.so ${WORK_DIR}/prefix/lib*/*/libvykapi.so)
find_program(NM nm)
if(shared_libraries AND NM)
  list(GET shared_libraries 0 shared_library)
  execute_process(COMMAND ${NM} -D --defined-only --with-symbol-versions -C ${shared_library}
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
  list(LENGTH lines count)
  if(NOT result EQUAL 0 OR count LESS 100)
    message(FATAL_ERROR "nm -D ${shared_library} failed or found only ${count} symbols")
  endif()
  foreach(line ${lines})
    if(NOT line MATCHES "@@VYKAPI_1$" AND NOT line MATCHES " A VYKAPI_1$")
      message(FATAL_ERROR "${shared_library} exports a symbol without the version VYKAPI_1: ${line}")
    endif()
    if(line MATCHES "VYKAPI::(GetOSEntropy|StartupNetworking|PrivateFile|MapErrnoToSocketError|GetSystemTime|GetTickCount32|SetTickCountOffset)")
      message(FATAL_ERROR "${shared_library} exports a function of an uninstalled header: ${line}")
    endif()
  endforeach()
endif()

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -G Ninja
    -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
execute_process(COMMAND ${WORK_DIR}/build/${PROGRAM} RESULT_VARIABLE result OUTPUT_VARIABLE out
                ERROR_VARIABLE err TIMEOUT 60)
if(NOT result EQUAL 0 OR NOT out STREQUAL "${EXPECTED}\n")
  message(FATAL_ERROR "${PROGRAM} printed '${out}${err}' and exited with ${result}")
endif()
if(NOT CHECK_PKG_CONFIG)
  return()
endif()

# pkg-config, as README shows it: the files must name the prefix they were installed into.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(prefix ${WORK_DIR}/prefix)
file(GLOB_RECURSE pc_files ${prefix}/*/vykapi.pc)
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
function(pkg_config out)
  execute_process(COMMAND ${PKG_CONFIG} ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE value
                  ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "pkg-config ${ARGN}: ${err}")
  endif()
  separate_arguments(value UNIX_COMMAND "${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()
foreach(module vykapi vykapi-sdl)
  foreach(variable libdir includedir)
    pkg_config(dir --variable=${variable} ${module})
    file(REAL_PATH "${dir}" dir)
    file(REAL_PATH "${prefix}" real_prefix)
    if(NOT dir MATCHES "^${real_prefix}/" OR NOT IS_DIRECTORY "${dir}")
      message(FATAL_ERROR "${module}.pc's ${variable} is '${dir}', not in ${prefix}")
    endif()
  endforeach()
endforeach()
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS}")
pkg_config(cflags --cflags vykapi)
pkg_config(libs --libs vykapi)
pkg_config(static_libs --static --libs-only-L --libs-only-l vykapi)
pkg_config(static_other --static --libs-only-other vykapi)
run(${CXX_COMPILER} -std=c++20 ${cxx_flags} ${cflags} -o ${WORK_DIR}/pc-shared
    ${CONSUMER_DIR}/main.cpp ${libs})
run(${CXX_COMPILER} -std=c++20 ${cxx_flags} ${cflags} -o ${WORK_DIR}/pc-static
    ${CONSUMER_DIR}/main.cpp -Wl,-Bstatic ${static_libs} -Wl,-Bdynamic ${static_other})
pkg_config(libdir --variable=libdir vykapi)
set(ENV{LD_LIBRARY_PATH} ${libdir})
foreach(program pc-shared pc-static)
  execute_process(COMMAND ${WORK_DIR}/${program} RESULT_VARIABLE result OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 60)
  if(NOT result EQUAL 0 OR NOT out STREQUAL "${EXPECTED}\n")
    message(FATAL_ERROR "${program} printed '${out}${err}' and exited with ${result}")
  endif()
endforeach()
pkg_config(sdl_flags --cflags --libs vykapi-sdl)
run(${CXX_COMPILER} -std=c++20 ${cxx_flags} -o ${WORK_DIR}/pc-window
    ${CONSUMER_DIR}/../lookup/window.cpp ${sdl_flags})

if(DEFINED README)
  file(READ ${README} readme)
  string(REGEX MATCH "```cpp\n([^`]*)```" block "${readme}")
  if(NOT block)
    message(FATAL_ERROR "no cpp example in ${README}")
  endif()
  file(WRITE ${WORK_DIR}/readme-example.cpp "${CMAKE_MATCH_1}")
  run(${CXX_COMPILER} -std=c++20 ${cxx_flags} -Wall -Wextra -Werror ${cflags}
      -o ${WORK_DIR}/readme-example ${WORK_DIR}/readme-example.cpp ${libs})
  execute_process(COMMAND ${WORK_DIR}/readme-example RESULT_VARIABLE result
                  OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT result EQUAL 2 OR NOT err MATCHES "^usage: ")
    message(FATAL_ERROR "README's example printed '${out}${err}' and exited with ${result}")
  endif()
endif()
