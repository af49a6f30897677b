#!/usr/bin/env bash
# Points a database and a program folder at the fakes of build/bin/varejo-fakes, for trying the
# programs by hand: the tax authority (homologation only), the PIX provider, the card terminal, the
# card-payment service, the postal-code service, the company look-up by CNPJ and an SMTP server, with the test certificate the
# fakes trust; and the terminal's receipt printer on a file (ESC/POS bytes appended to it, by default
# cupom.prn beside the programs).
# Run it while no program holds the database (an embedded database is opened by one process).
#
#   scripts/tryout-fakes.sh [--pasta DIR] [--banco FDB] [--empresa N] [--terminal-nome NOME]
#                           [--certificados DIR] [--sefaz P] [--psp P] [--terminal P] [--supertef P] [--cep P]
#                           [--cnpj P] [--smtp P] [--cobranca P] [--cupom ARQUIVO]
#
# then start the fakes with the same folder and ports:
#   build/bin/varejo-fakes --certificados DIR --sefaz P --psp P --terminal P --supertef P --cep P --cnpj P [--smtp P]
#                          [--banco P --pasta-programas DIR]
# (--banco: a bank's collection API, Itaú, for slips registered online; client id "banco-teste",
# secret "segredo-banco", the test A1 certificate as the client certificate)
# The programs check the mail server against the system's authorities only, so with --smtp the
# mail settings become a relay without login on that port (no password, no TLS).
set -euo pipefail
cd "$(dirname "$0")/.."

PASTA=$PWD/build/bin
BANCO=
EMPRESA=1
NOME_TERMINAL=
CERTS=
SEFAZ=18443 PSP=18444 TERMINAL=18445 SUPERTEF=18446 CEP=18447 CNPJ_FAKE=18448 SMTP= COBRANCA=
CUPOM=
while [ $# -gt 0 ]; do
  case "$1" in
    --pasta) PASTA=$2; shift 2 ;;
    --banco) BANCO=$2; shift 2 ;;
    --empresa) EMPRESA=$2; shift 2 ;;
    --terminal-nome) NOME_TERMINAL=$2; shift 2 ;;
    --certificados) CERTS=$2; shift 2 ;;
    --sefaz) SEFAZ=$2; shift 2 ;;
    --psp) PSP=$2; shift 2 ;;
    --terminal) TERMINAL=$2; shift 2 ;;
    --supertef) SUPERTEF=$2; shift 2 ;;
    --cep) CEP=$2; shift 2 ;;
    --cnpj) CNPJ_FAKE=$2; shift 2 ;;
    --smtp) SMTP=$2; shift 2 ;;
    --cobranca) COBRANCA=$2; shift 2 ;;
    --cupom) CUPOM=$2; shift 2 ;;
    *) echo "opção desconhecida: $1" >&2; exit 2 ;;
  esac
done
PASTA=$(cd "$PASTA" && pwd)
# The fakes and the sample notes (importacao_amostras: issued notes and a supplier's note to import)
# are programs of the tests' folder, which the run command does not build: build them here.
if [ ! -x "$PWD/build/bin/varejo-fakes" ] || [ ! -x "$PWD/build/bin/importacao_amostras" ]; then
  scripts/build.sh --target varejo-fakes importacao_amostras >/dev/null
fi
[ -n "$CERTS" ] || CERTS=$PASTA/fakes-certificados
mkdir -p "$CERTS"
CERTS=$(cd "$CERTS" && pwd)
for n in "$EMPRESA" "$SEFAZ" "$PSP" "$TERMINAL" "$SUPERTEF" "$CEP" "$CNPJ_FAKE" ${SMTP:+"$SMTP"}; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "número inválido: $n" >&2; exit 2; }
done
if [ -z "$BANCO" ]; then
  BANCO=$(sed -n 's/^[Pp]ath=//p' "$PASTA/Banco.ini" 2>/dev/null | tr -d '\r' | head -1)
  IP=$(sed -n 's/^IP=//p' "$PASTA/Banco.ini" 2>/dev/null | tr -d '\r' | head -1)
  [ -z "$IP" ] || BANCO="$IP:$BANCO"
fi
[ -n "$BANCO" ] || { echo "informe --banco (não há Banco.ini em $PASTA)" >&2; exit 2; }
# The receipt printer's port is "file:" and a path of at most 45 characters (VENDAS_TERMINAIS.PORTA).
if [ -z "$CUPOM" ]; then
  CUPOM=$PASTA/cupom.prn
  [ ${#CUPOM} -le 45 ] || CUPOM=${TMPDIR:-/tmp}/varejo-cupom.prn
fi
CUPOM=$(cd "$(dirname "$CUPOM")" && pwd)/$(basename "$CUPOM")
[ ${#CUPOM} -le 45 ] || { echo "caminho longo demais para a porta da impressora (até 45 caracteres): $CUPOM" >&2; exit 2; }
# Values go into SQL literals: refuse a quote instead of escaping it.
for v in "$CERTS" "$NOME_TERMINAL" "$CUPOM"; do
  case "$v" in *"'"*) echo "aspas não são aceitas: $v" >&2; exit 2 ;; esac
done

# The fixed values of the fakes (tests/fakes): certificate password and CNPJ of the A1, the CSC the
# fake authority checks (these three are typed in the back office's settings window, not put here), the PIX provider's client, the card-payment service's key and token.
SENHA_PFX='s3nh@A1'
CNPJ='11.222.333/0001-81'
ID_CSC=1 CSC='CSC-TESTE-0001'
PIX_ID='cliente-teste' PIX_SEGREDO='segredo-teste'
TEF_CHAVE='CLI-123' TEF_TOKEN='tok-abc.123'
CEP_CHAVE='CHAVE-CEP-TESTE-0123456789ABCDE'

# The tax authority of homologation and the PIX provider 1 (test environment), beside the programs.
cat > "$PASTA/EnderecosSefaz.ini" <<EOF
[Homologacao]
Base=https://127.0.0.1:$SEFAZ/
CAConfiavel=$CERTS/ca.pem
EOF
PIX_INI=$PASTA/EnderecosPix.ini
if [ -f "$PIX_INI" ]; then
  awk 'BEGIN{f=0} /^\[/{f=($0=="[PSP1]")} !f' "$PIX_INI" > "$PIX_INI.novo"
else
  : > "$PIX_INI.novo"
fi
cat >> "$PIX_INI.novo" <<EOF
[PSP1]
Teste/Base=https://127.0.0.1:$PSP/v2
Teste/Token=https://127.0.0.1:$PSP/oauth/token
Teste/Escopo=cob.write cob.read pix.read pix.write
CAConfiavel=$CERTS/ca.pem
EOF
mv "$PIX_INI.novo" "$PIX_INI"
# The card-payment service and the postal-code service chain to the fakes' CA too.
cat > "$PASTA/EnderecosSuperTEF.ini" <<EOF
[SuperTEF]
CAConfiavel=$CERTS/ca.pem
EOF
cat > "$PASTA/EnderecosCep.ini" <<EOF
[Cep]
CAConfiavel=$CERTS/ca.pem
EOF
cat > "$PASTA/EnderecosCnpj.ini" <<EOF
[Cnpj]
CAConfiavel=$CERTS/ca.pem
EOF

FILTRO_TERMINAL=
EMAIL_SQL=
[ -z "$SMTP" ] || EMAIL_SQL="UPDATE VENDAS_PARAMETROS SET EMAILHOST = '127.0.0.1', EMAILPORTA = '$SMTP', EMAILSSL = 'N', EMAILTLS = 'N',
  EMAILUSER = 'loja@exemplo.com.br', EMAILSENHA = NULL WHERE EMPRESA = $EMPRESA;"
[ -z "$NOME_TERMINAL" ] || FILTRO_TERMINAL=" WHERE NOME = '$NOME_TERMINAL'"

SQL=$(mktemp)
trap 'rm -f "$SQL"' EXIT
cat > "$SQL" <<EOF
SET HEADING OFF;
UPDATE EMPRESA SET CNPJ = '$CNPJ', API_PIX_BANCO = 1, API_PIX_AMBIENTE = 1,
  SUPER_TEF_BASEURL = 'https://127.0.0.1:$SUPERTEF/api/', SUPER_TEF_TOKEN = '$TEF_TOKEN', SUPER_TEF_CLIENTKEY = '$TEF_CHAVE'
  WHERE CODIGO = $EMPRESA;
UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA) VALUES ($EMPRESA) MATCHING (EMPRESA);
UPDATE VENDAS_PARAMETROS SET
  UF = COALESCE(NULLIF(TRIM(UF), ''), (SELECT NULLIF(TRIM(UF), '') FROM EMPRESA WHERE CODIGO = $EMPRESA), 'SP'),
  VERSAOQRCODE = COALESCE(VERSAOQRCODE, 2), SSL_TIPO = 5, AGUARDAR = 1, TENTATIVAS = 3, INTERVALO = 1,
  CEP_URL = 'https://127.0.0.1:$CEP/cep', CEP_CHAVE = '$CEP_CHAVE', CNPJ_URL = 'https://127.0.0.1:$CNPJ_FAKE'
  WHERE EMPRESA = $EMPRESA;
$EMAIL_SQL
UPDATE PIX_PSP_CONFIG SET CLIENT_ID = '$PIX_ID', CLIENT_SECRET = '$PIX_SEGREDO', ARQ_PFX = '$CERTS/cli.pfx',
  SENHA_PFX = '$SENHA_PFX', CHAVE_PIX = COALESCE(NULLIF(TRIM(CHAVE_PIX), ''), 'loja@exemplo.com.br'),
  EXPIRACAO_SEG = COALESCE(NULLIF(EXPIRACAO_SEG, 0), 600)
  WHERE CODIGO = 1;
UPDATE VENDAS_TERMINAIS SET USA_TEF = 'S', TEF_SERVIDOR_PROD = '127.0.0.1:$TERMINAL',
  TEF_GERENCIADOR = COALESCE(NULLIF(TEF_GERENCIADOR, 0), 1),
  FLAG = 'N', EXIBE_F4 = 'S', IMPRIME = 'S', TIPOIMPRESSORA = '2', MODELO = 'EPSON', PORTA = 'file:$CUPOM',
  COLUNAS = COALESCE(NULLIF(COLUNAS, 0), 48)$FILTRO_TERMINAL;
COMMIT;
SELECT 'terminais apontados: ' || COUNT(*) FROM VENDAS_TERMINAIS$FILTRO_TERMINAL;
EOF
# On an embedded file, the engine's settings of the programs (shared with them while they run).
if [ -z "${FIREBIRD:-}" ] && [ -f "$PASTA/firebird/firebird.conf" ]; then
  export FIREBIRD="$PASTA/firebird"
fi
isql-fb -user "${ISC_USER:-SYSDBA}" -q -bail -i "$SQL" "$BANCO"

cat <<EOF
$BANCO e $PASTA apontados para os fakes:
  autoridade fiscal (homologação)  https://127.0.0.1:$SEFAZ/  (EnderecosSefaz.ini)
  PIX (provedor 1, teste)          https://127.0.0.1:$PSP/v2  (EnderecosPix.ini)
  terminal de cartões              127.0.0.1:$TERMINAL        (VENDAS_TERMINAIS.USA_TEF e TEF_SERVIDOR_PROD)
  serviço de cartões               https://127.0.0.1:$SUPERTEF/api/  (EnderecosSuperTEF.ini)
  CEP                              https://127.0.0.1:$CEP/cep  (EnderecosCep.ini)
  consulta de CNPJ                 https://127.0.0.1:$CNPJ_FAKE  (EnderecosCnpj.ini; conhece 11222333000181)
${SMTP:+  e-mail (relay sem login)         127.0.0.1:$SMTP
}  impressora do cupom (ESC/POS)    $CUPOM  (VENDAS_TERMINAIS.PORTA file:)
  certificado A1 de teste          $CERTS/cli.pfx (CNPJ da empresa $EMPRESA trocado para $CNPJ)
No retaguarda, em Fiscal > "Config. Fiscais" (F2 grava):
  aba Certificado: "Caminho do Certificado" $CERTS/cli.pfx, "Senha" $SENHA_PFX,
                   "IdToken/IdCSC" $ID_CSC, "Token/CSC" $CSC (confirme o CSC curto com "Sim")
  aba WebService:  "Ambiente" Homologação
  aba NFC-e:       a pasta de schemas já vem com a do programa ($PASTA/Schemas/NFe)
Inicie os fakes com:
  $PWD/build/bin/varejo-fakes --certificados $CERTS --sefaz $SEFAZ --psp $PSP --terminal $TERMINAL --supertef $SUPERTEF --cep $CEP --cnpj $CNPJ_FAKE${SMTP:+ --smtp $SMTP}${COBRANCA:+ --banco $COBRANCA --pasta-programas $PASTA}
EOF
