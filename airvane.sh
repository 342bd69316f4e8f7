#!/usr/bin/env bash
# Set-up, build and test of the Airvane companions on Debian 12.
#   bash airvane.sh start   install what is needed, build, start the music library program
#   bash airvane.sh test    install what is needed, build, run every test (also under sanitizers)
set -euo pipefail
cd "$(dirname "$0")"
here=$(pwd)
jobs=$(nproc)

# Build tools and libraries the programs link.
PKGS_BUILD="build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev libavfilter-dev
  portaudio19-dev libsoundtouch-dev"
# What the programs use at run time beyond their libraries: Qt's own texts in the user's language.
PKGS_RUN="qt6-translations-l10n"
# What only the tests and benchmarks need: GoogleTest, clang with libFuzzer, the oracles
# (mutagen, ffmpeg/ffprobe, metaflac, vorbiscomment, sox, soundstretch), a private
# PulseAudio server for the real-device test, Xvfb, and the benchmark peers (TagLib, pugixml).
PKGS_TEST="libgtest-dev libgmock-dev clang libclang-rt-14-dev python3-mutagen ffmpeg flac vorbis-tools
  sox soundstretch pulseaudio pulseaudio-utils libtag1-dev libpugixml-dev xvfb xauth desktop-file-utils appstream
  libebur128-dev"

install_packages() {
  local sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $PKGS_BUILD $PKGS_RUN "$@"
}

configure_build() {  # dir, cmake options...
  local dir=$1; shift
  cmake -S "$here" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
}

run_ctest() {  # dir
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 300
}

case "${1:-}" in
  start)
    # Only what the programs need: no test tool chain, no benchmarks.
    install_packages
    configure_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAIRVANE_TESTS=OFF -DAIRVANE_BENCH=OFF
    prog=""
    for p in airvane-base airvane-listwright airvane-cuebench; do
      if [ -x build/bin/$p ]; then prog=$p; break; fi
    done
    [ -n "$prog" ] || { echo "no program was built"; exit 1; }
    [ "$prog" = airvane-base ] || echo "The music library program is not built yet; starting $prog instead."
    exec "build/bin/$prog" "${@:2}"
    ;;
  test)
    install_packages $PKGS_TEST
    # 1. The ordinary build, warnings as errors, and every test.
    configure_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAIRVANE_WERROR=ON
    run_ctest build
    # 2. The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
    configure_build build-asan -DCMAKE_BUILD_TYPE=Debug -DAIRVANE_SANITIZE=ON -DAIRVANE_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan
    # 3. The sound library's tests under ThreadSanitizer.
    cmake -S "$here" -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAIRVANE_TSAN=ON -DAIRVANE_BENCH=OFF
    if cmake --build build-tsan --target help | grep -q '^test_soundlib:'; then
      cmake --build build-tsan -j "$jobs" --target test_soundlib
      TSAN_OPTIONS="halt_on_error=1 suppressions=$here/tests/tsan.supp" \
        ctest --test-dir build-tsan/tests/soundlib --output-on-failure -j "$jobs" --timeout 300
    fi
    # 4. Every parser of outside input under libFuzzer for a short bounded time.
    CC=clang CXX=clang++ cmake -S "$here" -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DAIRVANE_FUZZ=ON -DAIRVANE_BENCH=OFF
    bash tests/fuzz/run.sh build-fuzz "${AIRVANE_FUZZ_SECONDS:-15}"
    echo "all test stages passed"
    ;;
  *)
    echo "usage: bash airvane.sh start|test" >&2
    exit 2
    ;;
esac
