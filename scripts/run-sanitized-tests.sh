#!/usr/bin/env bash
# Builds with AddressSanitizer and UBSan in build-asan and runs the tests with leak detection
# on; leaks inside Qt and the system libraries are suppressed (tests/lsan.supp).
# The application's code is instrumented at -O0 (several times faster to build than -O2 with
# the sanitizers); the test programs are built as in the normal build, so they come from the
# compiler cache, and link the sanitizer runtime. Too slow for the normal CI run: each program
# may run an hour (ctest's --timeout would not lift the bound the programs carry).
# Arguments go to ctest (e.g. -R data_network).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-3}"
# A build type of its own with no flags: an empty one becomes Release (-O2) in CMakeLists.txt.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DCORVANTA_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -O0 -g1 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCORVANTA_TEST_CXX_FLAGS="-fcoroutines -O1 -DNDEBUG" \
  -DCORVANTA_TEST_TIMEOUT=3600
cmake --build build-asan -j "$jobs"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0"
ctest --test-dir build-asan --output-on-failure -j "$jobs" "$@"
