#!/usr/bin/env bash
# Installs what is missing, builds the three programs (back office, checkout, pre-sale counter)
# with what lies beside them (report templates, schemas, reference tables, the installer tool) but
# not the tests or benchmarks, prepares the embedded database beside the programs (only when no
# Banco.ini exists there yet) and starts the back office.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --target orvalen vuk tolvisa orvalen_instalar varejo_relatorios varejo_schemas varejo_tabelas
BIN=$PWD/build/bin
"$BIN/orvalen_instalar" "$BIN"
exec "$BIN/orvalen"
