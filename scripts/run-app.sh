#!/usr/bin/env bash
# Installs what is missing, builds Corvanta (Release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The build-time settings come from the environment as they are now (unset: the packaged
# value), e.g. CORVANTA_API_BASE_URL=https://my.server/brellow scripts/run-app.sh
settings=()
for name in CORVANTA_API_BASE_URL CORVANTA_API_AUTH_EMAIL CORVANTA_COVER_IMAGE_SIZE CORVANTA_LOG_DIRECTORY \
  CORVANTA_LOG_FILE_NAME CORVANTA_UNSPLASH_ACCESS_KEY CORVANTA_PEXELS_API_KEY CORVANTA_LOGGING_ENABLED \
  CORVANTA_NETWORK_LOGGING_ENABLED CORVANTA_EXCEPTION_LOGGING_ENABLED; do
  settings+=("-D${name}=${!name:-}")
done
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANTA_BUILD_TESTS=OFF -DCORVANTA_BUILD_BENCH=OFF \
  "${settings[@]}"
cmake --build build-release --target Corvanta App
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" build-release/bin/Corvanta "$@"
fi
exec build-release/bin/Corvanta "$@"
