# Builds the small consumer project of consumer/ with tarvo inside it (VIA = subdirectory or
# fetchcontent; USES = tarvo, linking the plug-in, or headers, the include directory alone;
# PARENT_TESTING: the parent sets BUILD_TESTING for tests of its own; INSTALL: the parent asks
# for tarvo's install rules, TARVO_INSTALL) and runs it. tarvo leaves the parent's cache alone
# (no BUILD_TESTING of its making) and builds only what the parent links: the plug-in for
# USES = tarvo, nothing for USES = headers, never the stand-in host; with INSTALL, also the
# plug-in that `cmake --install` then installs with its headers.
#   cmake -DSOURCE_DIR=... -DWORK=... -DVIA=... -DUSES=... -DPARENT_TESTING=ON|OFF -DINSTALL=ON|OFF
#         -DGENERATOR=... -DCC=... -DCXX=... -DVERSION=... -P subproject_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/kit/consumer -B ${WORK} -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DTARVO_SOURCE=${SOURCE_DIR}
    -DVIA=${VIA} -DUSES=${USES} -DPARENT_TESTING=${PARENT_TESTING} -DTARVO_INSTALL=${INSTALL})
file(STRINGS ${WORK}/CMakeCache.txt testing REGEX "^BUILD_TESTING:")
if(testing)
  message(FATAL_ERROR "tarvo wrote into the parent's cache: ${testing}")
endif()

run(${CMAKE_COMMAND} --build ${WORK})
run(${WORK}/consumer)
if(NOT out STREQUAL "tarvo ${VERSION}\n")
  message(FATAL_ERROR "the consumer printed \"${out}\", not \"tarvo ${VERSION}\"")
endif()

# What was built of tarvo: the archives and shared objects under the parent's build tree.
file(GLOB_RECURSE built RELATIVE ${WORK} ${WORK}/*.a ${WORK}/*.so ${WORK}/*.so.*)
list(FILTER built EXCLUDE REGEX "^CMakeFiles/")
set(expected)
if(USES STREQUAL "tarvo" OR INSTALL)
  set(plugin_dir tarvo/lib)
  if(VIA STREQUAL "fetchcontent")
    set(plugin_dir _deps/tarvo-build/lib)
  endif()
  set(expected ${plugin_dir}/libtarvo.so ${plugin_dir}/libtarvo.so.1
               ${plugin_dir}/libtarvo.so.${VERSION} ${plugin_dir}/static/libtarvo_core.a)
endif()
list(SORT built)
list(SORT expected)
if(NOT "${built}" STREQUAL "${expected}")
  message(FATAL_ERROR "the parent links ${USES}, and tarvo built: ${built}\nnot: ${expected}")
endif()

if(INSTALL)
  run(${CMAKE_COMMAND} --install ${WORK} --prefix ${WORK}/prefix)
  foreach(file lib/libtarvo.so.1 include/tarvo/tarvo_host.h lib/cmake/tarvo/tarvo-config.cmake)
    if(NOT EXISTS ${WORK}/prefix/${file})
      message(FATAL_ERROR "the parent's install has no ${file}")
    endif()
  endforeach()
endif()
