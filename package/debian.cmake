# `cpack -G DEB` in the build tree: one package per install component, named as Debian names
# them, each with its dependencies on other packages found by dpkg-shlibdeps from what its
# programs and libraries link, and on the library package of the same version.
set(TARVO_PACKAGE_MAINTAINER "tarvo developers <tarvo@localhost>"
    CACHE STRING "The Maintainer field of the Debian packages")
get_target_property(soversion tarvo_plugin SOVERSION)

set(CPACK_PACKAGE_NAME tarvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Payroll plug-in for employee loans")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lib dev)
if(TARVO_BUILD_APP)
  list(APPEND CPACK_COMPONENTS_ALL cli)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARVO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# The library package is named after the SONAME (libtarvo.so.1: libtarvo1), so that a later
# major version installs beside it; its shlibs file lets a package built against 1.x depend on
# libtarvo1 of that version or later (a later 1.y serves it).
set(CPACK_DEBIAN_LIB_PACKAGE_NAME libtarvo${soversion})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_COMPONENT_LIB_DESCRIPTION
    "Payroll plug-in for employee loans: installment, interest and additional charge\n"
    "The shared library libtarvo.so.${soversion}, which a payroll host loads.")
string(JOIN "" CPACK_COMPONENT_LIB_DESCRIPTION ${CPACK_COMPONENT_LIB_DESCRIPTION})

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtarvo-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS lib)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "Payroll plug-in for employee loans: development files\n"
    "The C headers of the host interface, the CMake package (tarvo::tarvo, tarvo::headers), "
    "tarvo.pc, an example host and the ABI baselines.")
string(JOIN "" CPACK_COMPONENT_DEV_DESCRIPTION ${CPACK_COMPONENT_DEV_DESCRIPTION})

# The command-line host loads the plug-in with dlopen, which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_CLI_PACKAGE_NAME tarvo)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_CLI_DEPENDS lib)
set(CPACK_COMPONENT_CLI_DESCRIPTION
    "Payroll plug-in for employee loans: command-line host\n"
    "tarvo runs the plug-in over an SQLite book of loans, periods and schedules.")
string(JOIN "" CPACK_COMPONENT_CLI_DESCRIPTION ${CPACK_COMPONENT_CLI_DESCRIPTION})

include(CPack)
