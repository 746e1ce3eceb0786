# What `cmake --install` puts where (GNU directories under the prefix), and the Debian package
# CPack makes of it (`cpack -G DEB` in the build folder):
#   bin/                                 the programs
#   share/zemo-validate/                 what a run reads: the rule-text files, the invented
#                                        reference files and the sample (--reference=that folder)
#   share/man/man1/                      a page for every program
#   share/bash-completion/completions/   the completion, under each program's name
#   share/doc/zemo-validate/             copyright and changelog
# Included at the end of the top-level CMakeLists.txt, once every program's target is known.
include(GNUInstallDirs)

set(ZEMO_PROGRAMS zemo-validate zemo-gen zemo-ruletexts)
# The batch runner, where its target is part of the build.
if(TARGET zemo-batch)
  list(APPEND ZEMO_PROGRAMS zemo-batch)
endif()
install(TARGETS ${ZEMO_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(ZEMO_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/zemo-validate)
install(FILES ${ZEMO_RULE_TEXT_FILE} ${CMAKE_SOURCE_DIR}/data/57204rl.csv
              ${CMAKE_SOURCE_DIR}/data/ruletexts.csv ${CMAKE_SOURCE_DIR}/data/57204va.csv
              ${CMAKE_SOURCE_DIR}/data/postcode.csv ${CMAKE_SOURCE_DIR}/data/vurncode.csv
              ${CMAKE_SOURCE_DIR}/data/sample.csv
        DESTINATION ${ZEMO_SHARE_DIR})

# Man pages, compressed as Debian keeps them (gzip -n: no name or time inside, so the same page
# gives the same bytes). A program's page is docs/man/<program>.1.
set(ZEMO_MAN_PAGES "")
foreach(program IN LISTS ZEMO_PROGRAMS)
  set(page ${CMAKE_SOURCE_DIR}/docs/man/${program}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "${program} has no man page: docs/man/${program}.1")
  endif()
  set(compressed ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${page} > ${compressed}
    DEPENDS ${page}
    COMMENT "Compressing the man page of ${program}")
  list(APPEND ZEMO_MAN_PAGES ${compressed})
endforeach()
add_custom_target(zemo_man_pages ALL DEPENDS ${ZEMO_MAN_PAGES})
install(FILES ${ZEMO_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(ZEMO_COMPLETION ${CMAKE_SOURCE_DIR}/docs/completion/zemo.bash)
foreach(program IN LISTS ZEMO_PROGRAMS)
  install(FILES ${ZEMO_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${program})
endforeach()

# The Debian package.
set(CPACK_PACKAGE_NAME zemo-validate)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the zemo-validate maintainers")
set(ZEMO_PACKAGE_MAINTAINER "zemo-validate maintainers <maintainers@zemo-validate.invalid>"
    CACHE STRING "Maintainer of the Debian package: name <address>")
set(CPACK_PACKAGE_CONTACT ${ZEMO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZEMO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "validator of 57204 student record files")
# The long description of the control file, below the summary (CPack indents each line, and
# writes an empty line as the " ." that separates paragraphs).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "zemo-validate checks a data file of student records, 56 fields a record,
against 274 field rules before an institution hands it in, and writes an
error file, an information file, a control file and, for a calling system,
database-mode report files; JSON Lines, a JSON summary and an HTML page on
request.

The package holds the validator, the batch runner zemo-batch (many files
through GNU parallel, with an index page), the data generator zemo-gen, the
rule-text builder zemo-ruletexts, the rule-text files, invented reference files and a
sample in /usr/share/zemo-validate (zemo-validate --reference=that folder).")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link (libc, libstdc++, libgcc) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# zemo-batch runs its batches on GNU parallel.
if(TARGET zemo-batch)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "parallel")
endif()
# A run that stores to PostgreSQL loads libpq when it needs it (dlopen), which dpkg-shlibdeps
# cannot see: without it such a run fails with internal error 5 saying so.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpq5")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
# Nothing of the source folder goes into a source package.
set(CPACK_SOURCE_GENERATOR "")

set(ZEMO_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
# The date of this release's changelog entry: fixed, so that the package is the same bytes
# whenever it is built.
set(ZEMO_DEB_DATE "Mon, 21 Dec 2026 12:00:00 +0000")
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.Debian.in
               ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
set(ZEMO_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${ZEMO_CHANGELOG}
  COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/packaging/changelog.Debian > ${ZEMO_CHANGELOG}
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
  COMMENT "Compressing the package's changelog")
add_custom_target(zemo_package_changelog ALL DEPENDS ${ZEMO_CHANGELOG})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${ZEMO_CHANGELOG}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
