# Install rules and the Debian package. Included last, so that it sees every
# target, the DOS build's among them.
include(GNUInstallDirs)

set(TARVIK_PACKAGE_MAINTAINER "tarvik developers <tarvik@example.org>"
  CACHE STRING "Maintainer field of the Debian package")
set(TARVIK_PACKAGE_SUMMARY "list .COM files processed by compack or exe2com")

# The page carries the version, so that it is written in one place only.
configure_file(doc/tarvik.1.in ${CMAKE_BINARY_DIR}/tarvik.1 @ONLY)

install(TARGETS tarvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/tarvik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET tarvik_com)
  # Installing ships TARVIK.COM, so a plain build must make it.
  add_custom_target(tarvik_com_for_install ALL)
  add_dependencies(tarvik_com_for_install tarvik_com)
  install(FILES ${CMAKE_BINARY_DIR}/TARVIK.COM DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvik)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${TARVIK_PACKAGE_SUMMARY})
set(CPACK_PACKAGE_DESCRIPTION [[
tarvik finds executable .COM files that the compack packer or the exe2com
converter has processed, and lists them. It matches names by MS-DOS rules
and can print them as MS-DOS does.]])
set(CPACK_PACKAGE_CONTACT ${TARVIK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARVIK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(BUILD_TESTING)
  add_test(NAME install_tree
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/install/check_install.py
            tree ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
endif()
