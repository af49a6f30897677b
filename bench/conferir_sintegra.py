#!/usr/bin/env python3
"""Reads a Sintegra file on its own: conferir_sintegra.py <file> [soma_nfce]
(with soma_nfce, the file of sintegra_bench: its company name and the sum of the receipts' records 61 too)
CR LF after every line, Windows-1252, 126 characters a line, records in the order 10, 11, 50,
53, 54, 61, 61R, 74, 75, 90, digits and dates where the layout has them, and record 90's counts
equal to the lines of each type and its grand total to the file's lines."""
import datetime
import sys

ORDEM = ["10", "11", "50", "53", "54", "61", "61R", "74", "75", "90"]
# (start, end) of the digit fields, 1-based inclusive, and of the dates, per type.
DIGITOS = {"10": [(3, 16), (98, 123)], "50": [(3, 16), (31, 38), (41, 42), (46, 51), (57, 125)],
           "53": [(3, 16), (31, 38), (41, 42), (46, 51), (57, 95)], "54": [(3, 16), (17, 18), (22, 27), (35, 37), (52, 126)],
           "61": [(31, 38), (39, 40), (46, 125)], "61R": [(4, 9), (24, 72)], "74": [(3, 10), (25, 50), (52, 65)],
           "75": [(3, 18), (100, 126)]}
DATAS = {"10": [108, 116], "50": [31], "53": [31], "61": [31], "74": [3], "75": [3, 11]}


def tipo(linha):
    return "61R" if linha.startswith("61R") else linha[:2]


def main():
    dados = open(sys.argv[1], "rb").read()
    erros = []
    if not dados.endswith(b"\r\n") or dados.count(b"\n") != dados.count(b"\r\n"):
        erros.append("fim de linha que não é CR LF")
    linhas = dados[:-2].split(b"\r\n")
    texto = [l.decode("cp1252") for l in linhas]
    contagem = {}
    anterior = -1
    for n, l in enumerate(texto, 1):
        if len(l) != 126:
            erros.append("linha %d com %d caracteres" % (n, len(l)))
            continue
        t = tipo(l)
        if t not in ORDEM or ORDEM.index(t) < anterior:
            erros.append("linha %d: tipo %s fora de ordem" % (n, t))
        anterior = max(anterior, ORDEM.index(t) if t in ORDEM else anterior)
        contagem[t] = contagem.get(t, 0) + 1
        for a, b in DIGITOS.get(t, []):
            if not l[a - 1:b].isdigit():
                erros.append("linha %d: posições %d-%d não são dígitos: %r" % (n, a, b, l[a - 1:b]))
        for a in DATAS.get(t, []):
            try:
                datetime.datetime.strptime(l[a - 1:a + 7], "%Y%m%d")
            except ValueError:
                erros.append("linha %d: data inválida em %d: %r" % (n, a, l[a - 1:a + 7]))
    if len(sys.argv) > 2 and texto[0][30:65] != "MERCADO SÃO JOÃO LTDA".ljust(35):
        erros.append("registro 10: empresa %r" % texto[0][30:65])
    r90 = [l for l in texto if l.startswith("90")]
    pares = {}
    for l in r90:
        corpo = l[30:125].rstrip()
        for i in range(0, len(corpo), 10):
            pares[corpo[i:i + 2]] = int(corpo[i + 2:i + 10])
        if l[125] != str(len(r90)):
            erros.append("posição 126 do registro 90 não é %d" % len(r90))
    for t in ["50", "53", "54", "74", "75"]:
        if pares.get(t, 0) != contagem.get(t, 0):
            erros.append("registro 90: %s conta %d, arquivo tem %d" % (t, pares.get(t, 0), contagem.get(t, 0)))
    if pares.get("61", 0) != contagem.get("61", 0) + contagem.get("61R", 0):
        erros.append("registro 90: 61 não soma 61 e 61R")
    if pares.get("99") != len(texto):
        erros.append("registro 90: total 99 %s, arquivo tem %d linhas" % (pares.get("99"), len(texto)))
    soma61 = sum(int(l[57:70]) for l in texto if tipo(l) == "61" and l[38:40] == "65")
    if len(sys.argv) > 2 and "%d.%02d" % divmod(soma61, 100) != sys.argv[2]:
        erros.append("soma dos registros 61 %d.%02d, esperado %s" % (soma61 // 100, soma61 % 100, sys.argv[2]))
    print("linhas", len(texto), {t: contagem.get(t, 0) for t in ORDEM})
    print("registro 10: CNPJ %s, período %s a %s, códigos %s, empresa %r" % (texto[0][2:16], texto[0][107:115], texto[0][115:123],
                                                                             texto[0][123:126], texto[0][30:65].rstrip()))
    for e in erros[:20]:
        print("ERRO", e)
    print("ok" if not erros else "%d erros" % len(erros))
    return 1 if erros else 0


if __name__ == "__main__":
    sys.exit(main())
