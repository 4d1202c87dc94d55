# The Debian packages an office's administrator installs, checked as a host developer meets
# them: `cpack -G DEB` in the build tree makes libtarvo1, libtarvo-dev and tarvo; each is checked
# for its name, its dependencies and the files it must and must not hold; all three are unpacked
# with `dpkg-deb -x` into an empty tree, and the installed example host is built against that
# tree alone (find_package, then pkg-config) and its rows compared with the unpacked `tarvo
# replay`; last, the visibility and lazy-binding checks run against the same tree.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK=... -DCC=... -DGENERATOR=... -DCHECK=...
#         -DPKG_CONFIG=... -DCPACK=... -DDPKG_DEB=... -DVERSION=... -DLIBDIR=lib
#         -P package_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(REMOVE_RECURSE ${WORK})
run(${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK}/debs)
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
set(usr ./usr)
set(lib ${usr}/${LIBDIR})
set(doc ${usr}/share/doc/tarvo)

# Each package: its name, a dependency it must declare (a regex on Depends), the files it must
# hold, and those it must not (the development link belongs to -dev alone).
set(packages
    "libtarvo${major}|libc6 .*libstdc\\+\\+6|libstdc\\+\\+6 .*libc6"
    "libtarvo-dev|^libtarvo${major} \\(= ${VERSION}\\)"
    "tarvo|^libtarvo${major} \\(= ${VERSION}\\), .*libsqlite3-0")
set(files_libtarvo${major} ${lib}/libtarvo.so.${VERSION} ${lib}/libtarvo.so.${major})
set(not_libtarvo${major} ${lib}/libtarvo.so ${usr}/include)
set(files_libtarvo-dev ${lib}/libtarvo.so ${usr}/include/tarvo/tarvo_host.h
    ${usr}/include/tarvo/tarvo_version.h ${lib}/cmake/tarvo/tarvo-config.cmake
    ${lib}/pkgconfig/tarvo.pc ${doc}/examples/host-c/host.c ${doc}/examples/host-c/loan.txt
    ${doc}/abi/libtarvo.abi ${doc}/abi/tarvo_host.abi)
set(not_libtarvo-dev ${lib}/libtarvo.so.${VERSION} ${usr}/bin)
set(files_tarvo ${usr}/bin/tarvo ${usr}/share/man/man1/tarvo.1 ${doc}/examples/book/loans.csv)
set(not_tarvo ${lib}/libtarvo.so.${VERSION} ${usr}/include)

file(GLOB debs ${WORK}/debs/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "cpack made ${count} packages, not 3: ${debs}")
endif()
set(root ${WORK}/root)
file(MAKE_DIRECTORY ${root})
foreach(row IN LISTS packages)
  string(REPLACE "|" ";" row "${row}")
  list(POP_FRONT row name)
  set(deb "")
  foreach(candidate IN LISTS debs)
    run(${DPKG_DEB} -f ${candidate} Package)
    string(STRIP "${out}" package)
    if(package STREQUAL name)
      set(deb ${candidate})
    endif()
  endforeach()
  if(NOT deb)
    message(FATAL_ERROR "no package ${name} among ${debs}")
  endif()
  run(${DPKG_DEB} -f ${deb} Depends)
  string(STRIP "${out}" depends)
  set(depends_ok OFF)
  foreach(pattern IN LISTS row)
    if(depends MATCHES "${pattern}")
      set(depends_ok ON)
    endif()
  endforeach()
  if(NOT depends_ok)
    message(FATAL_ERROR "${name}: Depends: ${depends}\ndoes not match ${row}")
  endif()
  run(${DPKG_DEB} -c ${deb})
  set(listing "${out}")
  foreach(file IN LISTS files_${name})
    string(REGEX REPLACE "([][+.*()^$])" "\\\\\\1" quoted "${file}")
    if(NOT listing MATCHES " ${quoted}( -> [^\n]*)?\n")
      message(FATAL_ERROR "${name} does not hold ${file}:\n${listing}")
    endif()
  endforeach()
  foreach(file IN LISTS not_${name})
    string(REGEX REPLACE "([][+.*()^$])" "\\\\\\1" quoted "${file}")
    if(listing MATCHES " ${quoted}/?( -> [^\n]*)?\n")
      message(FATAL_ERROR "${name} holds ${file}, which is not its own:\n${listing}")
    endif()
  endforeach()
  message(STATUS "${name}: Depends: ${depends}")
  run(${DPKG_DEB} -x ${deb} ${root})
endforeach()

# The installed example, built against the unpacked tree alone: CMake, then pkg-config.
set(prefix ${root}/usr)
set(example ${prefix}/share/doc/tarvo/examples/host-c)
run(${CMAKE_COMMAND} -S ${example} -B ${WORK}/example -G ${GENERATOR} -DCMAKE_C_COMPILER=${CC}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
file(STRINGS ${WORK}/example/CMakeCache.txt tarvo_dir REGEX "^tarvo_DIR:")
if(NOT tarvo_dir STREQUAL "tarvo_DIR:PATH=${prefix}/${LIBDIR}/cmake/tarvo")
  message(FATAL_ERROR "the example found tarvo elsewhere: ${tarvo_dir}")
endif()
run(${CMAKE_COMMAND} --build ${WORK}/example)
set(pc ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${prefix}/${LIBDIR}/pkgconfig PKG_CONFIG_PATH=
       ${PKG_CONFIG})
run(${pc} --cflags --libs tarvo)
separate_arguments(flags UNIX_COMMAND "${out}")
run(${CC} -std=c11 -Wall -Wextra -Werror -o ${WORK}/host-c-pkg-config ${example}/host.c ${flags}
    -Wl,-rpath,${prefix}/${LIBDIR})

# A dlopen host with the header path of tarvo.pc alone, built with -fvisibility=hidden, loads
# the plug-in where tarvo.pc says it is.
run(${pc} --cflags tarvo)
separate_arguments(flags UNIX_COMMAND "${out}")
run(${pc} --variable=plugin tarvo)
string(STRIP "${out}" plugin)
run(${CC} -std=c11 -Wall -Wextra -Werror -fvisibility=hidden -rdynamic -DVISIBLE_HOST_DLOPEN
    -o ${WORK}/dlopen-pkg-config ${SOURCE_DIR}/tests/kit/loading/visible_host.c ${flags} -ldl)
run(${WORK}/dlopen-pkg-config ${plugin})
# A host built from release 1.0.0's header (table version 5, kept in tests/host_v5 beside the
# export header it included) runs unchanged against the packaged plug-in.
run(${CC} -std=c11 -Wall -Wextra -Werror -rdynamic -I${SOURCE_DIR}/tests/host_v5 -I${SOURCE_DIR}
    -I${root}/usr/include/tarvo -o ${WORK}/host-v5 ${SOURCE_DIR}/tests/host_v5/c_host_v5_test.c
    -ldl -lm)
run(${WORK}/host-v5 ${plugin} quiet)

run(${WORK}/example/host-c ${example}/loan.txt)
set(by_cmake "${out}")
file(WRITE ${WORK}/host-c.txt "${out}")
run(${WORK}/host-c-pkg-config ${example}/loan.txt)
if(by_cmake STREQUAL "" OR NOT out STREQUAL by_cmake)
  message(FATAL_ERROR "the example's rows, built with CMake:\n${by_cmake}--\nwith pkg-config:\n${out}")
endif()
run(${CHECK} case ${example}/loan.txt)
file(WRITE ${WORK}/case.json "${out}")
run(${prefix}/bin/tarvo replay ${WORK}/case.json)
file(WRITE ${WORK}/replay.json "${out}")
run(${CHECK} rows ${WORK}/replay.json ${WORK}/host-c.txt)

foreach(check visibility lazy_binding)
  run(${CMAKE_COMMAND} -DCHECK=${check} -DPREFIX=${prefix} -DWORK=${WORK}/${check}
      -DLIBDIR=${LIBDIR} -DCC=${CC} -DGENERATOR=${GENERATOR} -DSOURCE_DIR=${SOURCE_DIR}
      -P ${SOURCE_DIR}/tests/kit/loading_test.cmake)
endforeach()
