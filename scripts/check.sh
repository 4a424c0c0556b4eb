#!/usr/bin/env bash
# Builds and runs every test: the suite with warnings as errors, the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for a bounded number of
# inputs.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --workflow --preset ci
cmake --workflow --preset asan
bash fuzz/smoke.sh
