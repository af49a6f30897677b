#!/usr/bin/env bash
# Lists the includes that run up the floors of the source tree (tests/ and bench/ stand outside),
# and the pairs of files of different rooms that include each other (a file and its header
# counting as one). Floors, lowest first; the
# rooms of one floor may include each other's files:
#   base; platform; ui; core; finance, catalogue; checkout, presale; registers, products; fiscal;
#   payment, purchases; services, sales, reports; apps
# Prints nothing, and exits 0, when every include runs within its room, to its floor or down.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 - <<'PY'
import os, re, sys
sys.path.insert(0, "scripts")
from andares import andar
inc = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
arestas = {}
problemas = []
for raiz in andar:
    for pasta, _, arquivos in os.walk(raiz):
        for nome in arquivos:
            if not nome.endswith((".h", ".cpp", ".hpp")):
                continue
            caminho = os.path.join(pasta, nome)
            with open(caminho, encoding="utf-8", errors="replace") as f:
                for n, linha in enumerate(f, 1):
                    m = inc.match(linha)
                    if not m:
                        continue
                    alvo = m.group(1)
                    sala = alvo.split("/")[0]
                    if sala not in andar or not os.path.exists(alvo):
                        continue
                    de = raiz
                    arestas.setdefault(caminho, set()).add(alvo)
                    if andar[sala] > andar[de]:
                        problemas.append(f"{caminho}:{n}: {de} -> {alvo}")
# A file with its header (X.h and X.cpp) counts as one: X.cpp including Y.h while Y.cpp includes
# X.h is a circle as well.
unidade = lambda caminho: os.path.splitext(caminho)[0]
unidades = {}
for a, alvos in arestas.items():
    for b in alvos:
        if unidade(a) != unidade(b):
            unidades.setdefault(unidade(a), set()).add(unidade(b))
for a, alvos in unidades.items():
    for b in sorted(alvos):
        if a.split("/")[0] != b.split("/")[0] and a in unidades.get(b, ()) and a < b:
            problemas.append(f"{a} <-> {b}")
for p in problemas:
    print(p)
sys.exit(1 if problemas else 0)
PY
