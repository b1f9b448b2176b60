# Install rules and the Debian package. Included last, so that it sees every
# target, the DOS build's among them.
include(GNUInstallDirs)

set(TARVIK_PACKAGE_MAINTAINER "tarvik developers <tarvik@example.org>"
  CACHE STRING "Maintainer field of the Debian package")
set(TARVIK_PACKAGE_SUMMARY "list .COM files processed by compack or exe2com")

# The page carries the version and names the installed files by their paths
# under the prefix configured here; the package installs under that prefix.
configure_file(doc/tarvik.1.in ${CMAKE_BINARY_DIR}/tarvik.1 @ONLY)

# The Debian copyright file, its licence text taken from LICENSE.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyright_line "${licence}")
set(TARVIK_COPYRIGHT_HOLDERS ${CMAKE_MATCH_1})
string(FIND "${licence}" "Permission is hereby granted" terms_start)
string(SUBSTRING "${licence}" ${terms_start} -1 terms)
string(STRIP "${terms}" terms)
# A field's continuation lines start with a space; an empty one is " .".
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
set(TARVIK_LICENSE_TERMS " ${terms}")
configure_file(doc/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)

# Debian wants the manual page and the changelog compressed, reproducibly
# (-n: no name or time stamp in the header).
find_program(TARVIK_GZIP gzip REQUIRED)
function(tarvik_compress source output)
  get_filename_component(uncompressed ${output} NAME_WLE)
  set(uncompressed ${CMAKE_BINARY_DIR}/compressed/${uncompressed})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${uncompressed}
    COMMAND ${TARVIK_GZIP} -9nf ${uncompressed}
    COMMAND ${CMAKE_COMMAND} -E rename ${uncompressed}.gz ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${source}")
endfunction()
tarvik_compress(${CMAKE_BINARY_DIR}/tarvik.1 ${CMAKE_BINARY_DIR}/tarvik.1.gz)
tarvik_compress(${CMAKE_SOURCE_DIR}/doc/changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_target(compressed_docs ALL
  DEPENDS ${CMAKE_BINARY_DIR}/tarvik.1.gz ${CMAKE_BINARY_DIR}/changelog.gz)

install(TARGETS tarvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The readers -a loads, where the installed tool looks for them.
install(TARGETS tarvik_readers LIBRARY DESTINATION ${TARVIK_READER_MODULE_SUBDIR})
# strip leaves the compilers' notes in .comment; a stripped install (cpack's
# among them) drops them too, as Debian's own tools do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(installed ${CMAKE_INSTALL_BINDIR}/tarvik ${TARVIK_READER_MODULE_SUBDIR}/tarvik-readers.so)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${installed}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
install(FILES ${CMAKE_BINARY_DIR}/tarvik.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Where bash-completion looks a command's completion up by its name, when
# the command is first completed.
install(FILES completion/tarvik.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME tarvik)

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
and can print them as MS-DOS does, and looks inside archives and disk
images (ZIP, LZH, ARJ, 7z, RAR, CAB, ISO 9660, FAT floppy and hard disk
images).]])
set(CPACK_PACKAGE_CONTACT ${TARVIK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARVIK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The VM disks' libraries, which the readers load by name (dlmopen) and
# dpkg-shlibdeps therefore does not see, at least as new as those built
# against; libvmdk's libbfio is called too.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libvmdk1 (>= ${LIBVMDK_VERSION}), \
libbfio1 (>= ${LIBBFIO_VERSION})")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(BUILD_TESTING)
  add_test(NAME install_tree
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/install/check_install.py
            tree ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
endif()
