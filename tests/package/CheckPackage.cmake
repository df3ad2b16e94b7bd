# Installs the library into a scratch prefix, builds an outside project against the
# installed package alone and runs its program, which must print EXPECTED (one line).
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
