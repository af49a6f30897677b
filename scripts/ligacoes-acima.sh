#!/usr/bin/env bash
# Lists the CMake targets of the source tree that link a target of a higher floor (the floors of
# scripts/includes-acima.sh; tests/ and bench/ stand outside). Prints nothing, and exits 0, when
# every library and program links within its floor or down.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 - <<'PY'
import os, re, sys
sys.path.insert(0, "scripts")
from andares import andar
sala_do_alvo = {}
ligacoes = []
for raiz in andar:
    for pasta, _, arquivos in os.walk(raiz):
        if "CMakeLists.txt" not in arquivos:
            continue
        with open(os.path.join(pasta, "CMakeLists.txt"), encoding="utf-8") as f:
            texto = re.sub(r"#.*", "", f.read())
        for m in re.finditer(r"add_(?:library|executable)\(\s*(\S+)", texto):
            sala_do_alvo[m.group(1)] = raiz
        for m in re.finditer(r"target_link_libraries\(\s*(\S+)([^)]*)\)", texto, re.S):
            ligacoes.append((pasta, m.group(1), m.group(2).split()))
problemas = []
for pasta, alvo, libs in ligacoes:
    if alvo not in sala_do_alvo:
        continue
    for lib in libs:
        if lib in sala_do_alvo and andar[sala_do_alvo[lib]] > andar[sala_do_alvo[alvo]]:
            problemas.append(f"{pasta}/CMakeLists.txt: {alvo} ({sala_do_alvo[alvo]}) -> {lib} ({sala_do_alvo[lib]})")
for p in problemas:
    print(p)
sys.exit(1 if problemas else 0)
PY
