# The libraries behind word folding (src/motore/piega.cpp), as one target to link:
#
#   include(cmake/piega.cmake)
#   target_link_libraries(cerca_nucleo PUBLIC cerca::piega_deps)
#
#   utf8proc    NFC, case folding, combining marks   Debian: libutf8proc-dev (runtime libutf8proc2)
#   libstemmer  Snowball stemmers                    Debian: libstemmer-dev  (runtime libstemmer0d)
#
# Debian 12 ships a pkg-config file for utf8proc (libutf8proc.pc) and none for libstemmer, so
# both are found by find_path/find_library, with pkg-config's answer for utf8proc as a hint
# when there is one. The .pc file's -DUTF8PROC_EXPORTS, meant for building utf8proc itself, is
# not taken. Set CERCA_UTF8PROC_* or CERCA_STEMMER_* in the cache to point elsewhere.

include_guard(GLOBAL)

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(CERCA_PC_UTF8PROC QUIET libutf8proc)
endif()

find_path(CERCA_UTF8PROC_INCLUDE_DIR utf8proc.h HINTS ${CERCA_PC_UTF8PROC_INCLUDE_DIRS})
find_library(CERCA_UTF8PROC_LIBRARY NAMES utf8proc HINTS ${CERCA_PC_UTF8PROC_LIBRARY_DIRS})
find_path(CERCA_STEMMER_INCLUDE_DIR libstemmer.h PATH_SUFFIXES libstemmer)
find_library(CERCA_STEMMER_LIBRARY NAMES stemmer)

if(NOT CERCA_UTF8PROC_INCLUDE_DIR OR NOT CERCA_UTF8PROC_LIBRARY)
  message(FATAL_ERROR "utf8proc not found: apt-get install libutf8proc-dev")
endif()
if(NOT CERCA_STEMMER_INCLUDE_DIR OR NOT CERCA_STEMMER_LIBRARY)
  message(FATAL_ERROR "libstemmer not found: apt-get install libstemmer-dev")
endif()
message(STATUS "utf8proc: ${CERCA_UTF8PROC_LIBRARY}; libstemmer: ${CERCA_STEMMER_LIBRARY}")

add_library(cerca::utf8proc UNKNOWN IMPORTED GLOBAL)
set_target_properties(cerca::utf8proc PROPERTIES
    IMPORTED_LOCATION "${CERCA_UTF8PROC_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${CERCA_UTF8PROC_INCLUDE_DIR}")

add_library(cerca::stemmer UNKNOWN IMPORTED GLOBAL)
set_target_properties(cerca::stemmer PROPERTIES
    IMPORTED_LOCATION "${CERCA_STEMMER_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${CERCA_STEMMER_INCLUDE_DIR}")

add_library(cerca::piega_deps INTERFACE IMPORTED GLOBAL)
set_property(TARGET cerca::piega_deps PROPERTY
    INTERFACE_LINK_LIBRARIES cerca::utf8proc cerca::stemmer)
