# What `cmake --install` puts on the operator's machine, and the Debian package of the same
# files. Included last from the top CMakeLists.txt, so that every program's target is known
# by then: veskar-check and veskar-view are installed only where they are built.
include(GNUInstallDirs)

# The pages and the nightly service name installed places (the examples, the program), which
# are written for /usr and take this install's prefix when they are installed.
install(CODE "include(\"${PROJECT_SOURCE_DIR}/cmake/install_prefixed.cmake\")")
function(veskar_install_prefixed source destination)
  install(CODE "veskar_install_prefixed(\"${source}\" \"${destination}\"
    \"${CMAKE_INSTALL_BINDIR}\" \"${CMAKE_INSTALL_DOCDIR}\")")
endfunction()

install(TARGETS veskar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
veskar_install_prefixed(${PROJECT_SOURCE_DIR}/man/veskar.1 ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET veskar-check)
  install(TARGETS veskar-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  veskar_install_prefixed(${PROJECT_SOURCE_DIR}/man/veskar-check.1 ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# CMAKE_INSTALL_DOCDIR is share/doc/veskar. The examples go whole (the board, its expected
# bulletin and the nightly-run files), save the board's .gitattributes, which only tells git
# to keep its bytes. The README shows docs/bulletin.png by that relative name.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/bulletin.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN .gitattributes EXCLUDE
        PATTERN veskar.service EXCLUDE)
veskar_install_prefixed(${PROJECT_SOURCE_DIR}/examples/nightly/veskar.service
                        ${CMAKE_INSTALL_DOCDIR}/examples/nightly)

# `cpack -G DEB` in the build directory.
set(VESKAR_PACKAGE_MAINTAINER "Veskar maintainers <veskar@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

# The copyright and the changelog that a Debian package carries in its documentation, installed
# everywhere: a native package's changelog is changelog.gz, compressed with gzip -9n (no name
# or time stamp, so that the same text gives the same bytes).
find_program(VESKAR_GZIP gzip REQUIRED)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
                   COMMAND ${VESKAR_GZIP} -9nkf ${PROJECT_BINARY_DIR}/changelog
                   DEPENDS ${PROJECT_BINARY_DIR}/changelog VERBATIM)
add_custom_target(veskar_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The package's manual pages are compressed once staged (cmake/package_pages.cmake).
set(CPACK_VESKAR_GZIP ${VESKAR_GZIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_pages.cmake)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veskar)
set(CPACK_PACKAGE_VENDOR "Morvane Software")
set(CPACK_PACKAGE_CONTACT "${VESKAR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VESKAR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file-area bulletin writer for a dial-up BBS")
set(CPACK_PACKAGE_DESCRIPTION
    "Veskar reads a bulletin-board system's configuration (VESKAR.CFG), its\n"
    "file-area database (FAREA.DAT) and one listing file per area, and writes\n"
    "the board's bulletin: a code page 437 display file with a row per area,\n"
    "its file count and byte total, and the grand totals. The board's DOS\n"
    "names are mapped onto host directories.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Depends come from the programs' libraries (libpng16-16 and zlib1g among them);
# veskar-view --png draws with console-data's VGA font, unless given another.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS console-data)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The install and the package, checked from a scratch DESTDIR (tests/install_test.sh).
foreach(part IN ITEMS files man_pages systemd_units nightly_board)
  add_test(NAME install_${part}
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install_test.sh ${part}
                   ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   $<TARGET_EXISTS:veskar-check> $<TARGET_EXISTS:veskar-view>)
  set_tests_properties(install_${part} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endforeach()
# Debian's lintian on the package. Not in the sanitizer builds, whose programs are not the ones
# a package carries.
if(NOT VESKAR_SANITIZE AND NOT VESKAR_TSAN)
  add_test(NAME install_lintian
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install_test.sh lintian
                   ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   $<TARGET_EXISTS:veskar-check> $<TARGET_EXISTS:veskar-view>)
  set_tests_properties(install_lintian PROPERTIES TIMEOUT 300)
endif()
