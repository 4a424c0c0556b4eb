#!/usr/bin/env bash
# Builds and runs every test: the suite with warnings as errors, the installed program and its
# Debian package, each fuzz target for a bounded number of inputs, the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the tests that index on several threads
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --workflow --preset ci
bash scripts/installa.sh
bash fuzz/smoke.sh
cmake --workflow --preset asan
cmake --workflow --preset tsan
