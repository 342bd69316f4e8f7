#!/usr/bin/env bash
# Builds every fuzz target in the given build folder and runs each for a bounded time.
#   run.sh BUILD_DIR [SECONDS] [PATTERN]   PATTERN (grep) picks the targets; a corpus
#   folder in AIRVANE_FUZZ_CORPUS keeps what the runs found (else it is thrown away).
set -euo pipefail
dir=$1
seconds=${2:-15}
pattern=${3:-.}
targets=$(cmake --build "$dir" --target help | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\):.*/\1/p' | grep -v '_autogen' |
  grep -e "$pattern" || true)
if [ -z "$targets" ]; then
  echo "no fuzz targets"
  exit 0
fi
# shellcheck disable=SC2086
cmake --build "$dir" -j "$(nproc)" --target $targets
for t in $targets; do
  if [ -n "${AIRVANE_FUZZ_CORPUS:-}" ]; then
    corpus="$AIRVANE_FUZZ_CORPUS/${t#fuzz_}"
    mkdir -p "$corpus"
  else
    corpus=$(mktemp -d)
  fi
  seeds="$(dirname "$0")/corpus/${t#fuzz_}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "== $t for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=0 "$dir/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 "$corpus" 2>&1 | tail -n 3
  [ -n "${AIRVANE_FUZZ_CORPUS:-}" ] || rm -rf "$corpus"
done
