# Runs inside cpack on the staging folder, once the files are installed there and before the
# package is made: gives the package what Debian asks of it beyond the plain install.
#   - manual pages compressed with gzip;
#   - a copyright file and a changelog in the documentation folder;
#   - a note to lintian that the sample site is in Windows-1252 on purpose.

file(GLOB_RECURSE pagine_man "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/*.1")
foreach(pagina IN LISTS pagine_man)
  execute_process(COMMAND gzip -9 -n -f "${pagina}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(GLOB_RECURSE readme "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/cerca/README.md")
if(NOT readme)
  message(FATAL_ERROR "no share/doc/cerca in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
get_filename_component(doc "${readme}" DIRECTORY)
get_filename_component(share "${doc}/../.." ABSOLUTE)

file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/copyright" "${doc}/copyright")

string(TIMESTAMP data "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog"
     "cerca (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Package built from the cerca sources with cpack.\n\n"
     " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${data}\n")
execute_process(COMMAND gzip -9 -n -f "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)

file(WRITE "${share}/lintian/overrides/cerca"
     "# The sample site shows pages written in Windows-1252.\n"
     "national-encoding [usr/share/doc/cerca/examples/sito/*]\n")
