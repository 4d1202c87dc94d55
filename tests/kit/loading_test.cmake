# How the plug-in and its host find each other, checked on an installed tree: the project of
# loading/ is built against PREFIX alone (or against a fresh install of BUILD_DIR).
#   CHECK = visibility: hosts built with -fvisibility=hidden, linked and with dlopen, and the
#           installed example host, reach the plug-in through TARVO_HOST_EXPORT alone.
#   CHECK = lazy_binding: a process without tarvo_host_services cannot load the plug-in, with
#           RTLD_LAZY as with RTLD_NOW; dlopen says why and the process goes on.
#   cmake -DCHECK=... -DWORK=... [-DPREFIX=... | -DBUILD_DIR=...] -DLIBDIR=lib -DCC=...
#         -DGENERATOR=... -DSOURCE_DIR=... -P loading_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(REMOVE_RECURSE ${WORK})
if(NOT PREFIX)
  set(PREFIX ${WORK}/prefix)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
endif()
set(plugin ${PREFIX}/${LIBDIR}/libtarvo.so.1)
set(example ${PREFIX}/share/doc/tarvo/examples/host-c)
set(build ${WORK}/build)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/kit/loading -B ${build} -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${CC} -DCMAKE_PREFIX_PATH=${PREFIX} -DEXAMPLE=${example}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)

if(CHECK STREQUAL "visibility")
  run(${CMAKE_COMMAND} --build ${build} --target hidden_linked hidden_dlopen example_hidden
      example_default)
  foreach(host hidden_linked "hidden_dlopen;${plugin}")
    run(${build}/${host})
    if(NOT out STREQUAL "tarvo_host_services found\n")
      message(FATAL_ERROR "${host}: ${out}")
    endif()
  endforeach()
  run(${build}/example_default ${example}/loan.txt)
  set(rows "${out}")
  run(${build}/example_hidden ${example}/loan.txt)
  if(rows STREQUAL "" OR NOT out STREQUAL rows)
    message(FATAL_ERROR "the example host built with -fvisibility=hidden printed\n${out}--\n"
                        "and built as it is\n${rows}")
  endif()
elseif(CHECK STREQUAL "lazy_binding")
  run(${CMAKE_COMMAND} --build ${build} --target lazy_load)
  run(${CMAKE_COMMAND} -E env --unset=LD_BIND_NOW ${build}/lazy_load ${plugin})
  message(STATUS "${out}")
else()
  message(FATAL_ERROR "CHECK must be visibility or lazy_binding, not ${CHECK}")
endif()
