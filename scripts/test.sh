#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the embedded-database tests and, on a
# Firebird server this script starts on 127.0.0.1, the multi-terminal server tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Optimised as the developers' build (-O2), without debug information: half the compile and link time.
VAREJO_DEBUG_INFO=OFF scripts/build.sh
JOBS=$(nproc)

# A real Firebird 3 server on 127.0.0.1 for the server-mode tests.
source scripts/firebird-server.sh
start_firebird_server

if [ "${CI:-}" = true ] && [ -z "${VAREJO_FB_HOST:-}" ]; then
  echo "CI needs the Firebird server for the server-mode tests" >&2
  exit 1
fi

# A MariaDB server on 127.0.0.1 for the sales-app database tests.
source scripts/mariadb-server.sh
start_mariadb_server

cleanup() { stop_mariadb_server; stop_firebird_server; }
trap cleanup EXIT

cd build

# Short benchmark runs, for their figures only (they assert no timing): the layer against
# QIBASE, the migration engine against Firebird's own DDL, and fiscal numbers under
# contention, embedded and on the server, and a 20-item NFC-e against one bare RSA signature.
if [ -x bin/db_layer_bench ]; then
  echo "== benchmarks (figures only) =="
  bin/db_layer_bench 1 || echo "db_layer_bench failed"
  bin/migration_bench "$PWD/benchtmp" 1 || echo "migration_bench failed"
  env -u VAREJO_FB_HOST bin/fiscal_numbers_bench 0.25 || echo "fiscal_numbers_bench (embedded) failed"
  if [ -n "${VAREJO_FB_HOST:-}" ]; then
    bin/fiscal_numbers_bench 0.25 || echo "fiscal_numbers_bench (server) failed"
  fi
  # A document line's stock moves and the sale price questions on a loaded catalogue.
  if [ -x bin/stock_bench ]; then
    env -u VAREJO_FB_HOST bin/stock_bench 0.02 || echo "stock_bench (embedded) failed"
    if [ -n "${VAREJO_FB_HOST:-}" ]; then
      bin/stock_bench 0.02 || echo "stock_bench (server) failed"
    fi
  fi
  # A 100-item quotation entered and finished, the quotations list and the quotation's PDF.
  if [ -x bin/quotation_bench ]; then
    VAREJO_TEST_TMP="$PWD/benchtmp" bin/quotation_bench 0.01 || echo "quotation_bench failed"
  fi
  # A 30-item pre-sale order typed, finished and printed, and two counters at once.
  if [ -x bin/presale_bench ]; then
    VAREJO_TEST_TMP="$PWD/benchtmp" bin/presale_bench 0.01 || echo "presale_bench failed"
  fi
  # An NF-e's numbering, item posts and recompute on a loaded database.
  if [ -x bin/sales_list_bench ]; then
    env -u VAREJO_FB_HOST VAREJO_TEST_TMP="$PWD/benchtmp" bin/sales_list_bench 0.01 || echo "sales_list_bench failed"
  fi
  if [ -x bin/nfe_lista_bench ]; then
    env -u VAREJO_FB_HOST VAREJO_TEST_TMP="$PWD/benchtmp" bin/nfe_lista_bench "$PWD/benchtmp/nfe_lista" 0.01 || echo "nfe_lista_bench failed"
  fi
  # The NF-e list's month close: XML, DANFE PDFs, the list PDF and the zip (and the folder import).
  if [ -x bin/fechamento_nfe_bench ]; then
    env -u VAREJO_FB_HOST QT_QPA_PLATFORM=offscreen VAREJO_TEST_TMP="$PWD/benchtmp" bin/fechamento_nfe_bench 0.01 "$PWD/benchtmp/fechamento_nfe" || echo "fechamento_nfe_bench failed"
  fi
  # Notes received from the authority: the sweep, the manifest list and the accountant's package.
  if [ -x bin/distribuicao_bench ]; then
    env -u VAREJO_FB_HOST VAREJO_TEST_TMP="$PWD/benchtmp" bin/distribuicao_bench "$PWD/benchtmp/distribuicao" 0.01 || echo "distribuicao_bench failed"
  fi
  if [ -x bin/nfe_nota_bench ]; then
    env -u VAREJO_FB_HOST VAREJO_TEST_TMP="$PWD/benchtmp" bin/nfe_nota_bench 0.02 || echo "nfe_nota_bench failed"
  fi
  # The transport registers' searches and save; the road CT-e built, signed and checked.
  if [ -x bin/transporte_cadastros_bench ]; then
    env -u VAREJO_FB_HOST VAREJO_TEST_TMP="$PWD/benchtmp" bin/transporte_cadastros_bench 0.02 || echo "transporte_cadastros_bench failed"
  fi
  if [ -x bin/cte_bench ]; then
    env -u VAREJO_FB_HOST QT_QPA_PLATFORM=offscreen VAREJO_TEST_TMP="$PWD/benchtmp" bin/cte_bench "$PWD/benchtmp/cte" || echo "cte_bench failed"
  fi
  if [ -x bin/cteos_bench ]; then
    env -u VAREJO_FB_HOST QT_QPA_PLATFORM=offscreen VAREJO_TEST_TMP="$PWD/benchtmp" bin/cteos_bench "$PWD/benchtmp/cteos" || echo "cteos_bench failed"
  fi
  if [ -x bin/cte_lista_bench ]; then
    env -u VAREJO_FB_HOST QT_QPA_PLATFORM=offscreen VAREJO_TEST_TMP="$PWD/benchtmp" bin/cte_lista_bench "$PWD/benchtmp/cte_lista" 0.02 || echo "cte_lista_bench failed"
  fi
  # The NF-e editor's entry line, item launch and DANFE.
  # Service orders' billing and editor, the national NFS-e, the report forms (sales, financial and history), the panels, the Sintegra and
  # SPED files and the MDF-e (short forms).
  for corrida in "os_faturamento_bench - 0.02" "os_editor_bench 0.02" "nfse_bench $PWD/benchtmp/nfse" "nfse_servico_bench $PWD/benchtmp/nfse_servico" \
                 "report_forms_bench 0.01" "finance_reports_bench 0.01" "history_reports_bench 0.01" "ticket_panel_bench 0.01" "dre_bench 0.01" "abc_curve_bench 0.01" "dre_audit_bench 0.01" "sintegra_bench 0.02" \
                 "sped_bench 0.01" "mdfe_bench $PWD/benchtmp/mdfe" "mdfe_editor_bench $PWD/benchtmp/mdfe_editor 0.02" "sat_bench 0.01 $PWD/benchtmp/sat" \
                 "mdfe_lista_bench $PWD/benchtmp/mdfe_lista 0.02" "os_conclusao_bench 0.02"; do
    set -- $corrida
    if [ -x "bin/$1" ]; then
      env -u VAREJO_FB_HOST QT_QPA_PLATFORM=offscreen VAREJO_TEST_TMP="$PWD/benchtmp" "bin/$@" || echo "$1 failed"
    fi
  done
  # The service-order list: a keystroke, the board and the printout (short form).
  if [ -x bin/os_lista_bench ]; then
    env -u VAREJO_FB_HOST VAREJO_TEST_TMP="$PWD/benchtmp" bin/os_lista_bench 0.02 "$PWD/benchtmp/os_lista" || echo "os_lista_bench failed"
  fi
  # The service-order management reports and the technicians' agenda (short form).
  if [ -x bin/os_gestao_bench ]; then
    env -u VAREJO_FB_HOST VAREJO_TEST_TMP="$PWD/benchtmp" bin/os_gestao_bench 0.02 || echo "os_gestao_bench failed"
  fi
  if [ -x bin/nfe_editor_bench ]; then
    env -u VAREJO_FB_HOST VAREJO_TEST_TMP="$PWD/benchtmp" bin/nfe_editor_bench 0.02 || echo "nfe_editor_bench failed"
  fi
  # The ledger of a busy product and manual movements of it.
  if [ -x bin/stock_ledger_bench ]; then
    env -u VAREJO_FB_HOST bin/stock_ledger_bench 0.02 || echo "stock_ledger_bench failed"
  fi
  if [ -x bin/nfce_bench ]; then
    VAREJO_TEST_TMP="$PWD/benchtmp" bin/nfce_bench 0.5 || echo "nfce_bench failed"
  fi
  # Entry line to stored sale line at the checkout, and the retransmission queue on the server.
  if [ -x bin/checkout_item_bench ]; then
    env -u VAREJO_FB_HOST QT_QPA_PLATFORM=offscreen bin/checkout_item_bench 0.01 || echo "checkout_item_bench failed"
  fi
  if [ -x bin/retransmissao_bench ] && [ -n "${VAREJO_FB_HOST:-}" ]; then
    QT_QPA_PLATFORM=offscreen bin/retransmissao_bench 60 2 || echo "retransmissao_bench failed"
  fi
  # A 20-item cash sale from F10 to an authorised, printed NFC-e against the fake authority.
  if [ -x bin/fechamento_nfce_bench ]; then
    env -u VAREJO_FB_HOST QT_QPA_PLATFORM=offscreen bin/fechamento_nfce_bench 1 || echo "fechamento_nfce_bench failed"
  fi
  # The cash summary of a busy batch among a year of batches.
  if [ -x bin/cash_summary_bench ]; then
    env -u VAREJO_FB_HOST QT_QPA_PLATFORM=offscreen bin/cash_summary_bench 0.02 || echo "cash_summary_bench failed"
  fi
  # The customer running account, the amount in words and the payment-method usage check.
  if [ -x bin/running_account_bench ]; then
    env -u VAREJO_FB_HOST VAREJO_TEST_TMP="$PWD/benchtmp" bin/running_account_bench 0.01 || echo "running_account_bench failed"
  fi
  # PIX BR Codes per second, static and dynamic.
  if [ -x bin/brcode_bench ]; then
    bin/brcode_bench 0.5 || echo "brcode_bench failed"
  fi
  # The back office's twelve home cards on a loaded database (time per card).
  if [ -x bin/compra_bench ]; then
    env -u VAREJO_FB_HOST bin/compra_bench 0.02 || echo "compra_bench failed"
  fi
  if [ -x bin/entrada_xml_bench ]; then
    env -u VAREJO_FB_HOST VAREJO_TEST_TMP="$PWD/benchtmp" bin/entrada_xml_bench 0.02 || echo "entrada_xml_bench failed"
  fi
  # The folder import of supplier XML files as purchases (short form: 20 files).
  if [ -x bin/importacao_pasta_bench ]; then
    env -u VAREJO_FB_HOST VAREJO_TEST_TMP="$PWD/benchtmp" bin/importacao_pasta_bench 0.02 "$PWD/benchtmp" || echo "importacao_pasta_bench failed"
  fi
  if [ -x bin/painel_bench ]; then
    env -u VAREJO_FB_HOST bin/painel_bench 0.02 || echo "painel_bench failed"
  fi
  # The NFC-e screen's list and counters, and a month close, on the server (short form).
  if [ -x bin/nfce_tela_bench ] && [ -n "${VAREJO_FB_HOST:-}" ]; then
    QT_QPA_PLATFORM=offscreen bin/nfce_tela_bench 0.01 || echo "nfce_tela_bench failed"
  fi
  # The reload of table IBPT from a published-size file (short form).
  if [ -x bin/ibpt_bench ]; then
    env -u VAREJO_FB_HOST bin/ibpt_bench 3000 || echo "ibpt_bench failed"
  fi
  # The sales app's database on the test's MariaDB: push, the same push again and a download (short form).
  if [ -x bin/app_sync_bench ]; then
    env -u VAREJO_FB_HOST VAREJO_TEST_TMP="$PWD/benchtmp" bin/app_sync_bench 0.05 || echo "app_sync_bench failed"
  fi
  # The detailed product search, letter by letter, prefix and by part.
  if [ -x bin/product_search_bench ]; then
    env -u VAREJO_FB_HOST QT_QPA_PLATFORM=offscreen bin/product_search_bench 0.02 || echo "product_search_bench failed"
  fi
  # The receivables list, its counters and a batch of 50 (short form).
  if [ -x bin/receivables_list_bench ]; then
    env -u VAREJO_FB_HOST bin/receivables_list_bench 0.01 || echo "receivables_list_bench failed"
  fi
  # The cash book of one account and month, the payables list and a batch payment (short form).
  if [ -x bin/cash_book_bench ]; then
    env -u VAREJO_FB_HOST bin/cash_book_bench 0.01 || echo "cash_book_bench failed"
  fi

  # Finishing a sale return and its NF-e; the returns list and the quick return's look-ups (short form).
  if [ -x bin/return_bench ]; then
    env -u VAREJO_FB_HOST VAREJO_TEST_TMP="$PWD/benchtmp" bin/return_bench 0.02 || echo "return_bench failed"
  fi
  if [ -x bin/returns_list_bench ]; then
    env -u VAREJO_FB_HOST VAREJO_TEST_TMP="$PWD/benchtmp" bin/returns_list_bench 0.02 || echo "returns_list_bench failed"
  fi
  # A purchase return finished with its return NF-e, and a sale imported into an open NF-e (short form).
  if [ -x bin/devolucao_bench ]; then
    env -u VAREJO_FB_HOST VAREJO_TEST_TMP="$PWD/benchtmp" bin/devolucao_bench "$PWD/benchtmp/devolucao" 0.02 || echo "devolucao_bench failed"
  fi
fi

ctest --output-on-failure -j "$JOBS" --timeout 900
