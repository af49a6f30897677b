// Goods entry from a supplier's XML on a loaded database.
//   entrada_xml_bench [fraction]            (default 1; 0.02 gives a run of a few seconds)
//   entrada_xml_bench folder [cnpj [items]] the same at full size, and the note it read written as
//                                           folder/fornecedor.xml (addressed to the CNPJ given, else
//                                           to the bench's company) with the signer's certificate
//                                           as folder/cert.pem
// 100,000 products times the fraction, with the supplier's link memory; a supplier nfeProc of 500
// items (signed by a test certificate, with its protocol): a fifth remembered, a fifth by barcode,
// a fifth by description, the rest new (half of them sold by the box). Measures the reading from file to the
// screen's rows with costs and proposed prices, then the finishing into a purchase with stock and
// ledger. Prints each figure beside its goal and, last, the largest figure-to-goal ratio.

#include "base/log/Log.h"
#include "bench/Carga.h"
#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "fakes/AmostraNotaFornecedor.h"
#include "fakes/CertificadosTeste.h"
#include "purchases/EntradaXml.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

using db::Decimal;
using carga::insercao;
using carga::laco;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    double fracao = 1.0;
    QString pasta, cnpjDestino;
    if (argc > 1) {
        bool numero = false;
        const double f = QString::fromLocal8Bit(argv[1]).toDouble(&numero);
        if (numero)
            fracao = std::max(0.001, f);
        else
            pasta = QString::fromLocal8Bit(argv[1]);
    }
    if (argc > 2)
        cnpjDestino = QString::fromLocal8Bit(argv[2]).remove(QRegularExpression(QStringLiteral("[^0-9]")));
    const int produtos = std::max(1000, int(100000 * fracao));
    const int itens = argc > 3 ? std::max(1, QString::fromLocal8Bit(argv[3]).toInt()) : 500;

    teste::Banco banco = carga::bancoDoBench(QStringLiteral("entrada_xml_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    db::Connection &c = dados.Conexao;
    QElapsedTimer relogio;
    relogio.start();
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")},
                                                      {QStringLiteral("CNPJ"), QStringLiteral("'12345678000190'")},
                                                      {QStringLiteral("UF"), QStringLiteral("'SC'")},
                                                      {QStringLiteral("NT_COMPRA_IMP_CUSTO"), QStringLiteral("'S'")},
                                                      {QStringLiteral("LUCRO_PADRAO"), QStringLiteral("30")}}));
    c.execute(insercao(c, QStringLiteral("GRUPO"), {{QStringLiteral("CODIGO"), QStringLiteral("1")}, {QStringLiteral("DESCRICAO"), QStringLiteral("'GERAL'")}}));
    c.execute(insercao(c, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), QStringLiteral("500")},
                                                     {QStringLiteral("RAZAO"), QStringLiteral("'DISTRIBUIDORA TESTE LTDA'")},
                                                     {QStringLiteral("CNPJ"), QStringLiteral("'11.222.333/0001-81'")},
                                                     {QStringLiteral("FORN"), QStringLiteral("'S'")},
                                                     {QStringLiteral("UF"), QStringLiteral("'SP'")}}));
    c.commit();
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    laco(c, 1, produtos,
         insercao(c, QStringLiteral("PRODUTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("'PRODUTO ' || :I")},
                   {QStringLiteral("CODBARRA"), QStringLiteral("'789' || LPAD(:I, 10, '0')")},
                   {QStringLiteral("ATIVO"), QStringLiteral("'S'")},
                   {QStringLiteral("GRUPO"), QStringLiteral("1")},
                   {QStringLiteral("UNIDADE"), QStringLiteral("'UN'")},
                   {QStringLiteral("PR_CUSTO"), QStringLiteral("5 + MOD(:I, 20)")},
                   {QStringLiteral("PR_VENDA"), QStringLiteral("10 + MOD(:I, 90)")},
                   {QStringLiteral("MARGEM"), QStringLiteral("40")},
                   {QStringLiteral("QTD_ATUAL"), QStringLiteral("100")},
                   {QStringLiteral("SERVICO"), QStringLiteral("'N'")},
                   {QStringLiteral("COMPOSICAO"), QStringLiteral("'N'")},
                   {QStringLiteral("GRADE"), QStringLiteral("'N'")}}));
    // Link memory: the supplier's codes F1, F6, F11... some of them by the box of 12.
    laco(c, 0, itens / 5,
         QStringLiteral("INSERT INTO XMLPRODUTO (ID_FORNECEDOR, ID_PRODUTO_FORN, FKEMPRESA, ID_PRODUTO_LOCAL, UN_E, UN_S, FK_GRUPO, QTD_E, QTD_S) "
                        "VALUES (500, 'F' || (:I * 5 + 1), 1, :I * 7 + 1, 'CX', 'UN', 1, 1, IIF(MOD(:I, 5) = 0, 12, 1))"));
    std::printf("entrada_xml_bench: %d products loaded in %.1f s\n", produtos, relogio.elapsed() / 1000.0);

    // The note: 170 remembered, 130 by barcode, 100 by description, 100 new by the box.
    fakes::NotaFornecedor n;
    n.cnpjDestinatario = pasta.isEmpty() || cnpjDestino.isEmpty() ? QStringLiteral("12345678000190") : cnpjDestino;
    n.numero = 4711;
    Decimal total;
    for (int i = 1; i <= itens; ++i) {
        fakes::ItemNotaFornecedor it;
        it.cProd = QStringLiteral("F%1").arg(i);
        it.pICMS = Decimal(12, 0);
        it.qCom = Decimal::fromInt(1 + i % 7);
        it.vUnCom = Decimal(199 + i * 3, 2);
        switch (i % 5) {
        case 1:   // remembered (a fifth of them by the box of 12)
            it.xProd = QStringLiteral("ITEM LEMBRADO %1").arg(i);
            it.uCom = QStringLiteral("CX");
            break;
        case 2:   // by barcode
            it.xProd = QStringLiteral("ITEM POR BARRAS %1").arg(i);
            it.cEAN = QStringLiteral("789") + QString::number(std::min(produtos, 2000 + i)).rightJustified(10, u'0');
            break;
        case 3:   // by description
            it.xProd = QStringLiteral("PRODUTO %1").arg(std::min(produtos, 3000 + i));
            break;
        case 4:   // new, sold by the unit
            it.xProd = QStringLiteral("BISCOITO NOVO %1 PCT C/20").arg(i);
            it.uCom = QStringLiteral("UN");
            break;
        default:  // new, by the box
            it.xProd = QStringLiteral("AGUA MINERAL %1 500ML CX/0012/UN").arg(i);
            it.uCom = QStringLiteral("CX");
            it.vUnCom = Decimal(2400 + i, 2);
        }
        total += (it.qCom * it.vUnCom).rounded(2);
        n.itens.push_back(it);
    }
    // Two instalments adding up to the note.
    const Decimal metade = total.divided(Decimal(2, 0), 2);
    n.dups = {{QStringLiteral("001"), QDate::currentDate().addDays(30), metade},
              {QStringLiteral("002"), QDate::currentDate().addDays(60), total - metade}};
    QString chave;
    const QByteArray xml = fakes::notaFornecedor(n, &chave);
    if (!pasta.isEmpty()) {
        QDir().mkpath(pasta);
        // The file to try by hand: the same note, addressed to the given CNPJ.
        QFile f(QDir(pasta).filePath(QStringLiteral("fornecedor.xml")));
        if (f.open(QIODevice::WriteOnly))
            f.write(xml);
        QFile::remove(QDir(pasta).filePath(QStringLiteral("cert.pem")));
        QFile::copy(fakes::certificadosTeste().clientePem, QDir(pasta).filePath(QStringLiteral("cert.pem")));
        std::printf("  written %s (key %s) and cert.pem\n", qPrintable(f.fileName()), qPrintable(chave));
        if (n.cnpjDestinatario != QLatin1String("12345678000190"))
            n.cnpjDestinatario = QStringLiteral("12345678000190");
    }
    const QByteArray lido = pasta.isEmpty() || cnpjDestino.isEmpty() ? xml : fakes::notaFornecedor(n);

    TDMEstoque estoque(dados);
    entrada_xml::TEntradaXml e(dados, estoque);
    e.Abrir();
    QElapsedTimer t;
    // The work done, which does not depend on the machine's load: page writes, statements and
    // the thread's processor time.
    auto trabalho = [&](const db::Connection::Counters &a, double cpuAntes) {
        const db::Connection::Counters d = c.counters();
        return QStringLiteral("%1 page writes, %2 statements, %3 ms of processor")
            .arg(d.pageWrites - a.pageWrites)
            .arg(d.statements - a.statements)
            .arg(carga::cpuMs() - cpuAntes, 0, 'f', 0);
    };
    db::Connection::Counters antes = c.counters();
    double cpuAntes = carga::cpuMs();
    t.start();
    const entrada_xml::TResultadoLeitura r = e.LerXml(lido);
    const std::vector<entrada_xml::TLinhaXml> linhas = e.Linhas();
    const double msLeitura = double(t.nsecsElapsed()) / 1e6;
    const QString trabalhoLeitura = trabalho(antes, cpuAntes);
    std::printf("staging a note of %d items (%d rows; %d by barcode, %zu by description, factors: %d exact, %d suggested, %d without): "
                "%.0f ms (goal: under 1000 ms)\n  %s\n",
                itens, int(linhas.size()), r.PorBarras, r.SoPorDescricao.size(), r.Exatos, r.Sugeridos, r.SemFator, msLeitura,
                qPrintable(trabalhoLeitura));

    // The operator's part, not measured: the description matches linked, the new ones given products.
    e.VincularPorDescricao(r.SoPorDescricao);
    c.execute(QStringLiteral("UPDATE XML_DETAIL SET ID_PRODUTO_LOC = MOD(CODIGO, %1) + 1 WHERE COALESCE(ID_PRODUTO_LOC, 0) = 0").arg(produtos));
    c.commit();
    antes = c.counters();
    cpuAntes = carga::cpuMs();
    t.restart();
    const int compra = e.Finalizar();
    const double msFinal = double(t.nsecsElapsed()) / 1e6;
    const QString trabalhoFinal = trabalho(antes, cpuAntes);
    const int movimentos = c.scalar(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE TRANSACAO = 'COMPRA %1'").arg(compra)).toInt();
    c.commit();
    std::printf("finishing into purchase %d (%d items, %d ledger rows): %.0f ms (goal: under 1000 ms)\n  %s\n", compra,
                int(linhas.size()), movimentos, msFinal, qPrintable(trabalhoFinal));
    const double pior = std::max(msLeitura / 1000.0, msFinal / 1000.0);
    std::printf("largest figure-to-goal ratio: %.2f\n", pior);
    return 0;
}
