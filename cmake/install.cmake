# Installation and release packages. `cmake --install` lays out the program, its modules, the
# manual and the documents; CPack packs the same layout as quendrel_<version>_<arch>.deb on
# POSIX and quendrel-<version>-windows-x86_64.zip on Windows (scripts/package drives both).
# The version is the project's (project() in the top-level CMakeLists.txt) everywhere: the
# banner, the package names and the manual.
#
# Layouts:
#   POSIX    <prefix>/lib/quendrel/quendrel, <prefix>/lib/quendrel/quendrel_cmd.so and
#            <prefix>/bin/quendrel -> ../lib/quendrel/quendrel. The loader takes modules from
#            the executable's own directory, which is found through the link (/proc/self/exe),
#            so no shared library has to sit in bin/.
#   Windows  one flat folder: quendrel.exe, quendrel_cmd.dll, README.md, the example
#            configuration, the manual as text and the licence notices.

# `cmake --install` and CPack install what is built; they do not build all of the tests first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The loadable modules that ship beside the executable.
set(QUENDREL_SHIPPED_MODULES quendrel_cmd)

set(_doc_sources "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_SOURCE_DIR}/examples/quendrel.example.toml")
set(_gen "${CMAKE_BINARY_DIR}/manual")
set(_generated "")  # files made for installation only, built by the target quendrel_docs

# The manual: one scdoc source with the version filled in; the page for man, and plain ASCII
# text (no overstriking) for the zip.
configure_file("${CMAKE_SOURCE_DIR}/docs/quendrel.1.scd" "${_gen}/quendrel.1.scd" @ONLY)
find_program(QUENDREL_SCDOC scdoc)
find_program(QUENDREL_GROFF groff)
if(QUENDREL_SCDOC)
  add_custom_command(OUTPUT "${_gen}/quendrel.1"
    COMMAND sh -c "\"$1\" < \"$2\" > \"$3\"" sh "${QUENDREL_SCDOC}" "${_gen}/quendrel.1.scd" "${_gen}/quendrel.1"
    DEPENDS "${_gen}/quendrel.1.scd" "${CMAKE_SOURCE_DIR}/docs/quendrel.1.scd"
    COMMENT "Manual page quendrel.1" VERBATIM)
  if(WIN32)
    if(NOT QUENDREL_GROFF)
      message(FATAL_ERROR "groff is needed for the text manual: run scripts/setup")
    endif()
    add_custom_command(OUTPUT "${_gen}/quendrel.txt"
      COMMAND sh -c "\"$1\" -t -man -Tascii -P-cbou -rcR=1 -rLL=78n -rLT=78n \"$2\" > \"$3\""
              sh "${QUENDREL_GROFF}" "${_gen}/quendrel.1" "${_gen}/quendrel.txt"
      DEPENDS "${_gen}/quendrel.1"
      COMMENT "Text manual quendrel.txt" VERBATIM)
    list(APPEND _generated "${_gen}/quendrel.txt")
  else()
    # gzip -n: the package's bytes do not depend on when it was built.
    add_custom_command(OUTPUT "${_gen}/quendrel.1.gz"
      COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh "${_gen}/quendrel.1" "${_gen}/quendrel.1.gz"
      DEPENDS "${_gen}/quendrel.1"
      COMMENT "Compressing quendrel.1" VERBATIM)
    list(APPEND _generated "${_gen}/quendrel.1.gz")
  endif()
else()
  message(WARNING "scdoc not found: no manual page is built or installed (run scripts/setup)")
endif()

if(WIN32)
  install(TARGETS quendrel RUNTIME DESTINATION .)
  install(TARGETS ${QUENDREL_SHIPPED_MODULES} LIBRARY DESTINATION . RUNTIME DESTINATION .)
  install(FILES ${_doc_sources} DESTINATION .)
  if(QUENDREL_SCDOC)
    install(FILES "${_gen}/quendrel.txt" DESTINATION .)
  endif()
  # The program links SQLite, toml++ and the mingw-w64 runtime (winpthreads included) in.
  install(FILES "${CMAKE_SOURCE_DIR}/packaging/THIRD-PARTY-NOTICES.txt" DESTINATION .)
  set(_mingw_copyright "/usr/share/doc/mingw-w64-x86-64-dev/copyright")
  if(EXISTS "${_mingw_copyright}")
    install(FILES "${_mingw_copyright}" DESTINATION . RENAME THIRD-PARTY-NOTICES-mingw-w64.txt)
  else()
    message(WARNING "${_mingw_copyright} not found: the zip lacks the mingw-w64 runtime's notices")
  endif()
else()
  set(QUENDREL_PACKAGE_MAINTAINER "quendrel developers <quendrel@invalid>"
    CACHE STRING "Maintainer of the Debian package, for its control file and changelog")
  set(_pkgdir "lib/quendrel")
  install(TARGETS quendrel RUNTIME DESTINATION "${_pkgdir}")
  # A library is not executable (Debian policy); dlopen needs read access only.
  install(TARGETS ${QUENDREL_SHIPPED_MODULES} LIBRARY DESTINATION "${_pkgdir}"
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # Relative, so the installed tree works under any prefix and inside a DESTDIR.
  install(CODE "
    set(_link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/quendrel\")
    message(STATUS \"Installing: \${_link} -> ../${_pkgdir}/quendrel\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK \"../${_pkgdir}/quendrel\" \"\${_link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_link}\")
  ")
  if(QUENDREL_SCDOC)
    install(FILES "${_gen}/quendrel.1.gz" DESTINATION share/man/man1)
  endif()
  # A Debian package carries its changelog (one entry per version; honours SOURCE_DATE_EPOCH).
  string(TIMESTAMP _changelog_date "%a, %d %b %Y 00:00:00 +0000" UTC)
  configure_file("${CMAKE_SOURCE_DIR}/packaging/changelog.in" "${CMAKE_BINARY_DIR}/packaging/changelog" @ONLY)
  add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh "${CMAKE_BINARY_DIR}/packaging/changelog"
            "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
    DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog" VERBATIM)
  list(APPEND _generated "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
  install(FILES "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_SOURCE_DIR}/packaging/copyright"
    "${CMAKE_BINARY_DIR}/packaging/changelog.gz" DESTINATION share/doc/quendrel)
  install(FILES "${CMAKE_SOURCE_DIR}/examples/quendrel.example.toml"
    DESTINATION share/doc/quendrel/examples)
endif()

add_custom_target(quendrel_docs ALL DEPENDS ${_generated})
# Everything the packages hold, for scripts/package: no test has to be built for a release.
add_custom_target(quendrel_release DEPENDS quendrel ${QUENDREL_SHIPPED_MODULES} quendrel_docs)

# Packages.
set(CPACK_PACKAGE_NAME quendrel)
set(CPACK_PACKAGE_VENDOR "the quendrel developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shell history search in one database for every shell")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # One folder of that name holds every file.
  set(CPACK_PACKAGE_FILE_NAME "quendrel-${PROJECT_VERSION}-windows-x86_64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # quendrel_<version>_<arch>.deb
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUENDREL_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The summary above is the synopsis line; this is the extended description.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "quendrel gathers the history of several shells (bash, zsh, fish,
PowerShell, plain one-command-per-line files) into one SQLite
database and finds a past command through a full-screen, keyboard-driven
search. The picked command goes to the clipboard, to the terminal through
OSC 52, or to standard output. `quendrel cmd` runs the shell inside a
recorder that keeps every command line entered.")
  # Dependencies as the binaries need them (libc6, libstdc++6, libgcc-s1, libsqlite3-0).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Optional helpers for the clipboard; without them OSC 52 is used.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wl-clipboard | xclip | xsel")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
