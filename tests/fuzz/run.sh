#!/usr/bin/env bash
# Builds every fuzz target in the given build folder and runs each for a bounded time.
set -euo pipefail
dir=$1
seconds=${2:-15}
targets=$(cmake --build "$dir" --target help | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\):.*/\1/p' | grep -v '_autogen' || true)
if [ -z "$targets" ]; then
  echo "no fuzz targets"
  exit 0
fi
# shellcheck disable=SC2086
cmake --build "$dir" -j "$(nproc)" --target $targets
for t in $targets; do
  corpus=$(mktemp -d)
  seeds="$(dirname "$0")/corpus/${t#fuzz_}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "== $t for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=0 "$dir/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 "$corpus" 2>&1 | tail -n 3
  rm -rf "$corpus"
done
