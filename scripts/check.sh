#!/usr/bin/env bash
# Builds and runs every test: the generated table checked against its generator, the suite with
# strict warnings as errors, the suite again with text scanned one byte at a time (as on
# machines without SSE2), the same as a 32-bit x86 program, the installed program and its Debian package, each fuzz target for
# a bounded number of inputs, the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the tests that index on several threads (and the dialogue
# in-process) under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

# The table of character references is generated: it must be what its generator writes.
python3 src/motore/genera_riferimenti.py | cmp - src/motore/riferimenti_html.inc
# The module table of src/README.md must be the one the sources give.
python3 scripts/moduli.py --check
cmake --workflow --preset ci
cmake --workflow --preset scalare
cmake --workflow --preset trentadue
bash scripts/installa.sh
bash fuzz/smoke.sh
cmake --workflow --preset asan
cmake --workflow --preset tsan
