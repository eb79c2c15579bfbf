# Installing and packaging: `cmake --install` puts both programs and their
# manual pages under the prefix, and `cpack -G DEB` makes a Debian package of
# the same files. The package's library dependencies are read off the
# programs by dpkg-shlibdeps (from dpkg-dev), so they follow whatever the
# build actually links.
include(GNUInstallDirs)

install(TARGETS sfx86 sfx86-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/sfx86.1 man/sfx86-pack.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where Debian keeps a package's licence.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

set(CPACK_PACKAGE_NAME sfx86)
set(CPACK_PACKAGE_VENDOR "the sfx86 developers")
set(CPACK_PACKAGE_CONTACT "the sfx86 developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes and runs self-extracting archive programs for DOS")
set(CPACK_PACKAGE_DESCRIPTION
    "sfx86-pack packs files and folders into a self-extracting program for DOS. sfx86 runs such a program on Linux as DOS would, with the terminal as its screen and keyboard, and lists or tests its archive.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
