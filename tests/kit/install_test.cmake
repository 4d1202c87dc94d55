# What a host developer gets from an installation, checked end to end: install the build into
# a fresh prefix, check what is there, build the example C host against that prefix alone
# (find_package, then pkg-config without CMake), and compare the rows it prints with those of
# the installed `tarvo replay` on the same inputs.
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK=... -DCC=... -DGENERATOR=... -DCHECK=...
#         -DPKG_CONFIG=... -DREADELF=... -DVERSION=... -DLIBDIR=lib -DBINDIR=bin
#         -DINCLUDEDIR=include -P install_test.cmake

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The layout: the versioned library behind its SONAME and development links, the headers,
# both packages and the command.
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
set(lib ${prefix}/${LIBDIR})
foreach(file ${lib}/libtarvo.so.${VERSION} ${lib}/cmake/tarvo/tarvo-config.cmake
             ${lib}/cmake/tarvo/tarvo-config-version.cmake ${lib}/pkgconfig/tarvo.pc
             ${prefix}/${BINDIR}/tarvo ${prefix}/share/doc/tarvo/examples/host-c/host.c
             ${prefix}/share/doc/tarvo/abi/libtarvo.abi ${prefix}/share/doc/tarvo/abi/tarvo_host.abi)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
foreach(header tarvo.h tarvo_host.h tarvo_records.h tarvo_trace.h tarvo_version.h)
  if(NOT EXISTS ${prefix}/${INCLUDEDIR}/tarvo/${header})
    message(FATAL_ERROR "not installed: ${INCLUDEDIR}/tarvo/${header}")
  endif()
endforeach()
foreach(link libtarvo.so.${major}:libtarvo.so.${VERSION} libtarvo.so:libtarvo.so.${major})
  string(REPLACE ":" ";" pair ${link})
  list(GET pair 0 name)
  list(GET pair 1 target)
  if(NOT IS_SYMLINK ${lib}/${name})
    message(FATAL_ERROR "${lib}/${name} is not a link to ${target}")
  endif()
  file(READ_SYMLINK ${lib}/${name} points_to)
  if(NOT points_to STREQUAL target)
    message(FATAL_ERROR "${lib}/${name} points to ${points_to}, not ${target}")
  endif()
endforeach()
run(${READELF} -d ${lib}/libtarvo.so.${VERSION})
if(NOT out MATCHES "Library soname: \\[libtarvo\\.so\\.${major}\\]")
  message(FATAL_ERROR "no SONAME libtarvo.so.${major}:\n${out}")
endif()
run(${CMAKE_COMMAND} -DLIB=${lib}/libtarvo.so.${major} -P ${SOURCE_DIR}/tests/check_exports.cmake)
run(${prefix}/${BINDIR}/tarvo --version)
# Its first line is the version; then the plug-in it found (the installed one) and SQLite's.
if(NOT out MATCHES "^tarvo ${VERSION}\nplug-in ${prefix}/")
  message(FATAL_ERROR "tarvo --version printed \"${out}\", not \"tarvo ${VERSION}\" and the plug-in")
endif()

# The example with CMake: the package must come from the prefix, nowhere else.
set(example ${SOURCE_DIR}/examples/host-c)
run(${CMAKE_COMMAND} -S ${example} -B ${WORK}/example -G ${GENERATOR} -DCMAKE_C_COMPILER=${CC}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
file(STRINGS ${WORK}/example/CMakeCache.txt tarvo_dir REGEX "^tarvo_DIR:")
if(NOT tarvo_dir STREQUAL "tarvo_DIR:PATH=${lib}/cmake/tarvo")
  message(FATAL_ERROR "the example found tarvo elsewhere: ${tarvo_dir}")
endif()
run(${CMAKE_COMMAND} --build ${WORK}/example)

# The example with pkg-config alone, searching only the prefix.
set(pc ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${lib}/pkgconfig PKG_CONFIG_PATH=
       ${PKG_CONFIG})
run(${pc} --cflags --libs tarvo)
separate_arguments(flags UNIX_COMMAND "${out}")
run(${pc} --variable=libdir tarvo)
string(STRIP "${out}" pc_libdir)
run(${CC} -std=c11 -Wall -Wextra -Werror -o ${WORK}/host-c-pkg-config ${example}/host.c ${flags}
    -Wl,-rpath,${pc_libdir})

# From here on a runtime installation: without the development link, hosts and `tarvo` find
# the plug-in by its SONAME.
file(REMOVE ${lib}/libtarvo.so)

# The same rows as replay, from both builds, on the example's own input and the test inputs.
file(GLOB inputs ${SOURCE_DIR}/tests/kit/loans/*.txt)
foreach(input ${example}/loan.txt ${inputs})
  cmake_path(GET input STEM name)
  set(out_dir ${WORK}/rows/${name})
  file(MAKE_DIRECTORY ${out_dir})
  foreach(host example/host-c host-c-pkg-config)
    cmake_path(GET host FILENAME exe)
    execute_process(COMMAND ${WORK}/${host} ${input} OUTPUT_FILE ${out_dir}/${exe}.txt
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${host} ${input} failed (${rc}): ${err}")
    endif()
  endforeach()
  file(READ ${out_dir}/host-c.txt by_cmake)
  file(READ ${out_dir}/host-c-pkg-config.txt by_pkg_config)
  if(by_cmake STREQUAL "")
    message(FATAL_ERROR "${input}: the example printed no rows")
  endif()
  if(NOT by_cmake STREQUAL by_pkg_config)
    message(FATAL_ERROR "${input}: the two builds differ:\n${by_cmake}--\n${by_pkg_config}")
  endif()
  execute_process(COMMAND ${CHECK} case ${input} OUTPUT_FILE ${out_dir}/case.json
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${input}: cannot make a replay case of it")
  endif()
  execute_process(COMMAND ${prefix}/${BINDIR}/tarvo replay ${out_dir}/case.json
                  OUTPUT_FILE ${out_dir}/replay.json RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${input}: tarvo replay failed (${rc}): ${err}")
  endif()
  run(${CHECK} rows ${out_dir}/replay.json ${out_dir}/host-c.txt)
  message(STATUS "${name}: the example's rows are replay's\n${out}")
endforeach()
