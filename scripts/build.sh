#!/usr/bin/env bash
# Configures and builds everything into build/ (Ninja, ccache). A new build folder gets debug
# information (developers'); VAREJO_DEBUG_INFO=OFF, as the test command builds for CI and users,
# leaves it out, and the folder keeps the choice until VAREJO_DEBUG_INFO says otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  ${VAREJO_DEBUG_INFO:+-DVAREJO_DEBUG_INFO="$VAREJO_DEBUG_INFO"} >/dev/null
cmake --build "$BUILD_DIR" "$@"
