#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the embedded-database tests and, on a
# Firebird server this script starts on 127.0.0.1, the multi-terminal server tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
JOBS=$(nproc)

# A real Firebird 3 server on 127.0.0.1 for the server-mode tests.
source scripts/firebird-server.sh
start_firebird_server

if [ "${CI:-}" = true ] && [ -z "${VAREJO_FB_HOST:-}" ]; then
  echo "CI needs the Firebird server for the server-mode tests" >&2
  exit 1
fi

cleanup() { stop_firebird_server; }
trap cleanup EXIT

cd build
ctest --output-on-failure -j "$JOBS" --timeout 900
