#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless, with a
# temporary HOME and XDG folders so that nothing touches the real home.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cores="$(nproc)"
# Hits and misses of the compiler cache during this build (its counters are machine-wide).
cache_counts() {
  command -v ccache >/dev/null 2>&1 || return 0
  ccache --print-stats 2>/dev/null |
    awk '$1 ~ /^(direct_cache_hit|preprocessed_cache_hit)$/ {h += $2} $1 == "cache_miss" {m = $2} END {print h + 0, m + 0}'
}
read -r hits0 misses0 _ <<<"$(cache_counts) 0 0"
started=$SECONDS
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-tests -j "$cores" 2>&1 | tee "$scratch/build.log"
built=$SECONDS
echo "Build took $((built - started)) s on $cores cores."
read -r hits1 misses1 _ <<<"$(cache_counts) 0 0"
if [ $((hits1 - hits0 + misses1 - misses0)) -gt 0 ]; then
  echo "Compiler cache: $((hits1 - hits0)) hits, $((misses1 - misses0)) misses."
fi
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"
status=0
(
  export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
    XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen
  exec ctest --test-dir build-tests --output-on-failure -j "$cores" "$@"
) || status=$?
echo "Tests took $((SECONDS - built)) s."
# A new compiler warning fails the run: the build is kept free of them so that none goes unseen.
if grep -q 'warning:' "$scratch/build.log"; then
  echo "The build printed compiler warnings:"
  grep 'warning:' "$scratch/build.log"
  status=1
fi
exit "$status"
