#!/usr/bin/env bash
# Installs what is missing, builds, prepares the embedded database beside the program
# (only when no Banco.ini exists there yet) and starts the back office.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --target orvalen orvalen_instalar
BIN=$PWD/build/bin
"$BIN/orvalen_instalar" "$BIN"
exec "$BIN/orvalen"
