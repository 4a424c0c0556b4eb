# Install rules and the Debian package of cerca.
#
#   cmake --install build --prefix ~/.local
#   cd build && cpack -G DEB          # makes cerca_<version>_<arch>.deb

include(GNUInstallDirs)

install(TARGETS cerca RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/cerca.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/man/it/cerca.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/it/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/GUIDA.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Loaded by bash-completion when "cerca" is first completed.
install(FILES ${PROJECT_SOURCE_DIR}/completamento/cerca
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# The whole sample site, whatever pages it holds.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/sito DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME cerca)
set(CPACK_PACKAGE_VENDOR "cerca developers")
set(CPACK_PACKAGE_CONTACT "cerca developers <cerca@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console search engine for a folder of local web pages")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "cerca reads the HTML pages named in elenco.txt, indexes the words of their\n"
    "titles and paragraphs in memory, and then answers one-word queries at the\n"
    "console, naming the pages that hold the word. Pages may be written in UTF-8\n"
    "or Windows-1252. It speaks Italian.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libmicrohttpd is loaded by its name when a server is asked for, not linked (see
# servizio.cpp), so dpkg-shlibdeps cannot see it: the package that holds the library the build
# found is named here.
file(REAL_PATH ${CERCA_FILE_MICROHTTPD} cerca_file_vero_microhttpd)
execute_process(COMMAND dpkg-query -S ${cerca_file_vero_microhttpd}
                OUTPUT_VARIABLE cerca_pacchetto_microhttpd ERROR_QUIET)
if(cerca_pacchetto_microhttpd MATCHES "^([^:,]+)")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${CMAKE_MATCH_1})
endif()
# What Debian asks beyond the plain install (compressed manual pages, copyright, changelog) is
# added to the staging folder only.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/prepara_deb.cmake)

include(CPack)
