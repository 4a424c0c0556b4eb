#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz) and runs each one for a bounded number of inputs
# on a copy of its seed corpus, failing on any crash, leak, timeout or broken property.
# FUZZ_RUNS sets the number of inputs per target (4000 by default).
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${FUZZ_RUNS:-4000}"
targets=(parole estrazione parser filtri pagina utf8 riferimenti fuso domanda estratto catene posizioni richiesta)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work="$(mktemp -d "${TMPDIR:-/tmp}/b-fuzz-smoke.XXXXXX")"
for t in "${targets[@]}"; do
  mkdir "$work/$t"
  cp -R "fuzz/corpus/$t/." "$work/$t/corpus"
  extra=()
  case "$t" in estrazione | pagina | fuso | estratto) extra=(-dict=fuzz/html.dict) ;; esac
  if ! "build-fuzz/fuzz/fuzz_$t" -runs="$runs" -seed=1 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/$t/" "${extra[@]}" "$work/$t/corpus" \
      </dev/null >"$work/$t/log" 2>&1; then
    tail -n 40 "$work/$t/log" >&2
    echo "fuzz_$t: FAILED; input and log kept in $work/$t" >&2
    exit 1
  fi
  echo "fuzz_$t: $(grep -E '^#[0-9]+' "$work/$t/log" | tail -n 1)"
done
rm -rf "$work"
