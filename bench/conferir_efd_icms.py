#!/usr/bin/env python3
"""Reads an EFD ICMS/IPI file on its own: conferir_efd_icms.py <file> [c100 c170 c190]
(with the counts, those sped_bench expects of its month). Checks: every line "|...|" and CR LF,
Latin-1; the fields of each register; the blocks in the order 0, B, C, D, E, G, H, K, 1, 9, each
opened with IND_MOV "0" when it holds other registers ("1" otherwise) and closed with its line
count; block 9's counts (9900 per type, 9990, 9999); every participant, item and unit referenced
is declared in block 0; no C170 under an NFC-e or an exit NF-e of the company; each regular C100's
VL_DOC equals its C190s' VL_OPR; E110's debits and credits add up from the C190s and its balance
from its own fields; E116 carries the ICMS due."""
import sys
from decimal import Decimal

BLOCOS = ["0", "B", "C", "D", "E", "G", "H", "K", "1", "9"]
CAMPOS = {"0000": 15, "0001": 2, "0005": 10, "0100": 14, "0150": 13, "0190": 3, "0200": 13, "C100": 29, "C170": 38,
          "C190": 12, "E100": 3, "E110": 15, "E111": 4, "E115": 4, "E116": 10, "E200": 4, "E210": 15, "E500": 4,
          "E520": 8, "H005": 4, "H010": 11, "H020": 4, "1010": 14, "1601": 6, "9900": 3}


def valor(t):
    return Decimal(t.replace(",", ".")) if t else Decimal(0)


def main():
    dados = open(sys.argv[1], "rb").read()
    erros = []
    if not dados.endswith(b"\r\n") or dados.count(b"\n") != dados.count(b"\r\n"):
        erros.append("fim de linha que não é CR LF")
    linhas = [l.decode("latin-1") for l in dados[:-2].split(b"\r\n")]
    regs = []
    for n, l in enumerate(linhas, 1):
        if not (l.startswith("|") and l.endswith("|")):
            erros.append("linha %d sem | no início e no fim" % n)
            continue
        f = l[1:-1].split("|")
        esperado = CAMPOS.get(f[0], 2 if f[0][1:] in ("001", "990") else None)
        if esperado is not None and len(f) != esperado:
            erros.append("linha %d: %s com %d campos (esperado %d)" % (n, f[0], len(f), esperado))
        regs.append(f)
    # Blocks: order, opening, closing count.
    ordem = []
    for f in regs:
        b = f[0][0]
        if not ordem or ordem[-1] != b:
            ordem.append(b)
    if ordem != BLOCOS:
        erros.append("blocos fora de ordem: %s" % ordem)
    for b in BLOCOS:
        doBloco = [f for f in regs if f[0][0] == b]
        abertura = [f for f in doBloco if f[0] == b + "001"]
        fechamento = [f for f in doBloco if f[0] == b + "990"]
        if len(abertura) != 1 or len(fechamento) != 1:
            erros.append("bloco %s sem abertura ou fechamento únicos" % b)
            continue
        outros = [f for f in doBloco if f[0] not in (b + "001", b + "990", "0000")]
        if abertura[0][1] != ("0" if outros else "1"):
            erros.append("%s001 com IND_MOV %s e %d outros registros" % (b, abertura[0][1], len(outros)))
        if int(fechamento[0][1]) != len(doBloco):
            erros.append("%s990 diz %s, o bloco tem %d linhas" % (b, fechamento[0][1], len(doBloco)))
    tipos = {}
    for f in regs:
        tipos[f[0]] = tipos.get(f[0], 0) + 1
    declarados = {f[1]: int(f[2]) for f in regs if f[0] == "9900"}
    if declarados != tipos:
        erros.append("9900 difere das contagens: %s" % sorted(set(declarados.items()) ^ set(tipos.items())))
    if regs[-1][0] != "9999" or int(regs[-1][1]) != len(regs):
        erros.append("9999 não conta as %d linhas" % len(regs))
    # References declared in block 0.
    participantes = {f[1] for f in regs if f[0] == "0150"}
    itens = {f[1] for f in regs if f[0] == "0200"}
    unidades = {f[1] for f in regs if f[0] == "0190"}
    for f in regs:
        if f[0] == "C100" and f[3] and f[3] not in participantes:
            erros.append("C100 %s: participante %s não declarado" % (f[7], f[3]))
        if f[0] == "C170":
            if f[2] not in itens:
                erros.append("C170: item %s não declarado" % f[2])
            if f[5] and f[5] not in unidades:
                erros.append("C170: unidade %s não declarada" % f[5])
        if f[0] == "0200" and f[5] and f[5] not in unidades:
            erros.append("0200 %s: unidade %s não declarada" % (f[1], f[5]))
        if f[0] == "0220" and f[1] not in unidades:
            erros.append("0220: unidade %s não declarada" % f[1])
    # Documents: their items and summaries.
    c100 = c170 = c190 = 0
    atual, somaOpr, debitos, creditos = None, Decimal(0), Decimal(0), Decimal(0)

    def fechar():
        if atual and atual[5] == "00" and valor(atual[11]) != somaOpr:
            erros.append("C100 %s: VL_DOC %s, C190 somam %s" % (atual[7], atual[11], somaOpr))

    for f in regs:
        if f[0] == "C100":
            fechar()
            atual, somaOpr = f, Decimal(0)
            c100 += 1
        elif f[0] == "C170":
            c170 += 1
            if atual[4] == "65" or (atual[4] == "55" and atual[1] == "1" and atual[2] == "0"):
                erros.append("C170 sob o C100 %s (modelo %s, operação %s)" % (atual[7], atual[4], atual[1]))
        elif f[0] == "C190":
            c190 += 1
            somaOpr += valor(f[4])
            cfop, icms = f[2], valor(f[6])
            if cfop == "5605":
                creditos += icms
            elif cfop[:1] in "567":
                debitos += icms
            elif cfop[:1] in "123" and cfop != "1605":
                creditos += icms
    fechar()
    if len(sys.argv) >= 5:
        for nome, achado, esperado in (("C100", c100, sys.argv[2]), ("C170", c170, sys.argv[3]), ("C190", c190, sys.argv[4])):
            if achado != int(esperado):
                erros.append("%s: %d registros, esperados %s" % (nome, achado, esperado))
    e110 = [f for f in regs if f[0] == "E110"]
    if len(e110) == 1:
        e = [valor(x) for x in e110[0][1:]]
        if e[0] != debitos or e[4] != creditos:
            erros.append("E110: débitos %s e créditos %s; C190 dão %s e %s" % (e[0], e[4], debitos, creditos))
        saldo = e[0] + e[2] + e[3] - (e[4] + e[6] + e[7] + e[8])
        if e[9] != max(saldo, Decimal(0)) or e[11] != max(e[9] - e[10], Decimal(0)):
            erros.append("E110: saldo apurado %s e a recolher %s não fecham" % (e[9], e[11]))
        e116 = [f for f in regs if f[0] == "E116"]
        if e[11] > 0 and (len(e116) != 1 or valor(e116[0][2]) != e[11] or not e116[0][4]):
            erros.append("E116 não traz o ICMS a recolher %s com seu código de receita" % e[11])
    else:
        erros.append("%d registros E110" % len(e110))
    print("linhas %d, c100 %d, c170 %d, c190 %d, debitos %s, creditos %s" % (len(regs), c100, c170, c190, debitos, creditos))
    for e in erros[:30]:
        print("ERRO", e)
    print("ok" if not erros else "%d erro(s)" % len(erros))
    return 1 if erros else 0


if __name__ == "__main__":
    sys.exit(main())
