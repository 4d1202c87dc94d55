# Compares a shared object with its checked-in ABI baseline (MODE=check), or writes the
# baseline anew from the built object (MODE=renew).
#   cmake -DMODE=check|renew -DLIB=... -DBASELINE=... -DSOURCE_DIR=... -DABIDW=... -DABIDIFF=...
#         -P abi.cmake
if(MODE STREQUAL "renew")
  execute_process(COMMAND ${ABIDW} --no-corpus-path --no-comp-dir-path --no-show-locs
                          --type-id-style hash --exported-interfaces-only ${LIB}
                  OUTPUT_VARIABLE abi RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "abidw ${LIB} failed (${rc}): ${err}")
  endif()
  # Source paths relative to the tree, so that the baseline does not depend on the checkout.
  string(REPLACE "path='${SOURCE_DIR}/" "path='" abi "${abi}")
  file(WRITE ${BASELINE} "${abi}")
  message(STATUS "wrote ${BASELINE}")
elseif(MODE STREQUAL "check")
  execute_process(COMMAND ${ABIDIFF} ${BASELINE} ${LIB}
                  OUTPUT_VARIABLE report ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    cmake_path(GET BASELINE FILENAME name)
    message(FATAL_ERROR "${LIB} differs from the ABI baseline abi/${name} (abidiff ${rc}):\n"
            "${report}${err}\n"
            "If the change is meant, renew the baselines with\n"
            "  cmake --build --preset default --target tarvo_abi_baseline\n"
            "and commit abi/ with the change. A change that existing hosts cannot follow also "
            "needs a new TARVO_HOST_ABI_VERSION (the host table) or a new major version, "
            "which is the SONAME (the exported entry).")
  endif()
else()
  message(FATAL_ERROR "MODE must be check or renew, not '${MODE}'")
endif()
