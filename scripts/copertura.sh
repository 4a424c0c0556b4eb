#!/usr/bin/env bash
# The line coverage of src/ by the test suite: builds the copertura preset (GCC's gcov,
# optimized only as -Og) in build-copertura, runs its tests once from counts set to zero, and
# prints, through gcovr, for each file of src/ its lines, the lines that ran and the numbers of
# those that did not. A report to read, with no threshold: it fails only when the build or a
# test does. Not part of the test command. Counts are written only by processes that end
# normally: CONTRIBUTING.md ("Tests") says which lines that leaves looking untested.
#
#   bash scripts/copertura.sh [GCOVR_OPTION...]
#
# The options go to gcovr, for instance `--html-details build-copertura/copertura.html` for a
# page per file with each line marked. Needs gcovr (the Debian package gcovr).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v gcovr >/dev/null; then
  echo "copertura.sh: gcovr is not installed (Debian package gcovr)" >&2
  exit 1
fi

cmake --preset copertura
cmake --build --preset copertura
# The counts of an earlier run would add to this one's.
find build-copertura -name '*.gcda' -delete
ctest --preset copertura
# CMake's probe of the compiler is built with the same flags, and has no counts to read.
gcovr --root . --filter 'src/' --object-directory build-copertura \
  --exclude-directories '.*/CMakeFiles/[0-9.]+$' --print-summary "$@"
