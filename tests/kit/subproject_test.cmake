# Builds the small consumer project of consumer/ with tarvo inside it (VIA = subdirectory or
# fetchcontent) and runs it.
#   cmake -DSOURCE_DIR=... -DWORK=... -DVIA=... -DGENERATOR=... -DCC=... -DCXX=...
#         -DVERSION=... -P subproject_test.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${rc}): ${command}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/kit/consumer -B ${WORK} -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DTARVO_SOURCE=${SOURCE_DIR}
    -DVIA=${VIA})
run(${CMAKE_COMMAND} --build ${WORK})
run(${WORK}/consumer)
if(NOT out STREQUAL "tarvo ${VERSION}\n")
  message(FATAL_ERROR "the consumer printed \"${out}\", not \"tarvo ${VERSION}\"")
endif()
