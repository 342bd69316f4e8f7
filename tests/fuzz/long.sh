#!/usr/bin/env bash
# Long fuzz runs by hand (CI runs run.sh for a few seconds per target):
#   long.sh [BUILD_DIR] [SECONDS] [PATTERN]
# builds the fuzz build if needed, runs each target (or those matching PATTERN) for
# SECONDS (default 600) and keeps the corpora in BUILD_DIR/fuzz-corpus, so later runs
# go on from what earlier ones found. A crash leaves its input as crash-* in the
# current folder; make it a small regression test.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-$here/build-fuzz}
seconds=${2:-600}
pattern=${3:-.}
if [ ! -f "$dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DAIRVANE_FUZZ=ON -DAIRVANE_BENCH=OFF
fi
AIRVANE_FUZZ_CORPUS="$dir/fuzz-corpus" bash "$here/tests/fuzz/run.sh" "$dir" "$seconds" "$pattern"
