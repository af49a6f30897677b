#!/usr/bin/env python3
"""Reads a month's SAT package on its own: conferir_sat.py <zip> [exported] [cancelled]
The zip holds only <44 digits>.xml entries under bare names, each well-formed XML: a CFe whose
infCFe Id is "CFe" + the name's key, or a CFeCanc whose chCanc is; every key of model 59 with a
valid check digit; "Lista SAT.pdf" is a PDF in the month folder beside the zip. With the counts
printed by sat_bench, the number of entries and of cancellations must equal them."""
import os
import re
import sys
import zipfile
import xml.etree.ElementTree as ET


def digito(chave43):
    pesos = [2, 3, 4, 5, 6, 7, 8, 9]
    soma = sum(int(d) * pesos[i % 8] for i, d in enumerate(reversed(chave43)))
    resto = soma % 11
    return 0 if resto in (0, 1) else 11 - resto


def local(tag):
    return tag.rsplit("}", 1)[-1]


def main():
    caminho = sys.argv[1]
    erros = []
    cancelados = 0
    with zipfile.ZipFile(caminho) as z:
        nomes = z.namelist()
        for nome in nomes:
            m = re.fullmatch(r"(\d{44})\.xml", nome)
            if not m:
                erros.append("entrada fora do padrão: " + nome)
                continue
            chave = m.group(1)
            if chave[20:22] != "59":
                erros.append(nome + ": modelo " + chave[20:22])
            if digito(chave[:43]) != int(chave[43]):
                erros.append(nome + ": dígito verificador")
            try:
                raiz = ET.fromstring(z.read(nome))
            except ET.ParseError as e:
                erros.append(nome + ": XML mal formado: " + str(e))
                continue
            inf = next((e for e in raiz.iter() if local(e.tag) == "infCFe"), None)
            if local(raiz.tag) == "CFeCanc":
                cancelados += 1
                if inf is None or inf.get("chCanc") != "CFe" + chave:
                    erros.append(nome + ": chCanc diferente do nome")
            elif local(raiz.tag) == "CFe":
                if inf is None or inf.get("Id") != "CFe" + chave:
                    erros.append(nome + ": Id diferente do nome")
            else:
                erros.append(nome + ": raiz " + local(raiz.tag))
    pdf = os.path.join(caminho[:-4], "Lista SAT.pdf")
    if not os.path.isfile(pdf) or open(pdf, "rb").read(5) != b"%PDF-":
        erros.append("Lista SAT.pdf ausente ou não é PDF")
    if len(sys.argv) > 2 and int(sys.argv[2]) != len(nomes):
        erros.append("%d entradas, esperadas %s" % (len(nomes), sys.argv[2]))
    if len(sys.argv) > 3 and int(sys.argv[3]) != cancelados:
        erros.append("%d cancelamentos, esperados %s" % (cancelados, sys.argv[3]))
    for e in erros[:20]:
        print(e)
    print("entradas %d, cancelados %d: %s" % (len(nomes), cancelados, "OK" if not erros else "%d erros" % len(erros)))
    return 1 if erros else 0


if __name__ == "__main__":
    sys.exit(main())
