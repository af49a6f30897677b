// The folder import of supplier NF-e XML files on a loaded database.
#include "bench/ImportacaoPastaCarga.h"

#include "bench/Carga.h"
#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "fakes/AmostraNotaFornecedor.h"
#include "fakes/CertificadosTeste.h"
#include "fiscal/nfce/ImportaXMLNFCe.h"
#include "purchases/ImportaCompra.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

using carga::insercao;
using carga::laco;
using db::Decimal;

// Builds the company, the catalogue and the note files first, and times only the call to
// Processar; loading, writing the notes, listing the folder and counting the results stay outside
// the clock. Failed or missing imports are told on stderr and do not change the returned seconds,
// so a caller has to read the output to know whether the time covers a full run.
double MedirImportacaoCompras(double fracao, const QString &pastaTrabalho)
{
    fracao = std::max(0.001, fracao);
    // The floor keeps small runs meaningful: a fraction of 0.01 would give 200 products but loads
    // 1,000, with 10 files.
    const int produtos = std::max(1000, int(20000 * fracao));
    const int arquivos = std::max(1, int(std::lround(1000 * fracao)));
    const int itensPorNota = 10;
    // Each note has two lines with new descriptions. At fraction 1 that makes 2,000 lines over 333
    // descriptions, so the same new product comes up again in later notes.
    const int novosDistintos = std::max(20, arquivos / 3);   // each new description appears in several notes

    teste::Banco banco = carga::bancoDoBench(QStringLiteral("importacao_pasta_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    db::Connection &c = dados.Conexao;
    const QString pasta = QDir(pastaTrabalho).filePath(QStringLiteral("importacao_compras"));
    // Notes left by an interrupted run would otherwise be listed and imported with the new ones.
    QDir(pasta).removeRecursively();
    QDir().mkpath(pasta);
    const QString pastaXml = QDir(pastaTrabalho).filePath(QStringLiteral("importacao_compras_xml"));
    QDir(pastaXml).removeRecursively();

    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")},
                                                      {QStringLiteral("CNPJ"), QStringLiteral("'12345678000190'")},
                                                      {QStringLiteral("UF"), QStringLiteral("'SC'")},
                                                      {QStringLiteral("CRT"), QStringLiteral("'1'")},
                                                      {QStringLiteral("CSOSN"), QStringLiteral("'102'")},
                                                      {QStringLiteral("CST_SAIDA"), QStringLiteral("'49'")},
                                                      {QStringLiteral("CFOP"), QStringLiteral("'5102'")},
                                                      {QStringLiteral("CCLASSTRIB"), QStringLiteral("'000001'")},
                                                      {QStringLiteral("CST_IBS_CBS"), QStringLiteral("'000'")}}));
    // The path becomes part of the SQL text as a quoted literal, so each apostrophe in it is
    // doubled.
    c.execute(insercao(c, QStringLiteral("VENDAS_PARAMETROS"), {{QStringLiteral("EMPRESA"), QStringLiteral("1")},
                                                                {QStringLiteral("PATHXMLENTRADA"), QStringLiteral("'%1'").arg(QString(pastaXml).replace(u'\'', QStringLiteral("''")))}}));
    c.execute(insercao(c, QStringLiteral("GRUPO"), {{QStringLiteral("CODIGO"), QStringLiteral("1")}, {QStringLiteral("DESCRICAO"), QStringLiteral("'GERAL'")}}));
    // Brand 1 ("DIVERSOS") comes with a new database.
    c.execute(insercao(c, QStringLiteral("IBPT"), {{QStringLiteral("CODIGO"), QStringLiteral("'22021000'")}, {QStringLiteral("TIPO"), QStringLiteral("'0'")}}));
    c.commit();
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    // Only even codes get a barcode: product 378 has 7890000000378, while 379 has the text SEM
    // GTIN. The note lines below rebuild descriptions and barcodes by the same formulas, so both
    // places must change together.
    laco(c, 1, produtos,
         insercao(c, QStringLiteral("PRODUTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("'PRODUTO ' || :I")},
                   {QStringLiteral("CODBARRA"), QStringLiteral("IIF(MOD(:I, 2) = 0, '789' || LPAD(:I, 10, '0'), 'SEM GTIN')")},
                   {QStringLiteral("ATIVO"), QStringLiteral("'S'")},
                   {QStringLiteral("GRUPO"), QStringLiteral("1")},
                   {QStringLiteral("FK_MARCA"), QStringLiteral("1")},
                   {QStringLiteral("NCM"), QStringLiteral("'22021000'")},
                   {QStringLiteral("UNIDADE"), QStringLiteral("'UN'")},
                   {QStringLiteral("PR_VENDA"), QStringLiteral("9.90")},
                   {QStringLiteral("PR_CUSTO"), QStringLiteral("5")},
                   {QStringLiteral("QTD_ATUAL"), QStringLiteral("10")}}));
    c.execute(QStringLiteral("ALTER SEQUENCE GEN_PRODUTO_ID RESTART WITH %1").arg(produtos));
    c.commit();
    carga::estatisticas(c, {QStringLiteral("PRODUTO"), QStringLiteral("PESSOA"), QStringLiteral("COMPRA")});

    // The supplier's notes, signed by the test certificate, with their protocols.
    for (int a = 0; a < arquivos; ++a) {
        fakes::NotaFornecedor n;
        // The same CNPJ as the EMPRESA row above, which is what addresses the notes to this
        // company.
        n.cnpjDestinatario = QStringLiteral("12345678000190");
        // A different number per file keeps the notes distinct.
        n.numero = 10000 + a;
        for (int i = 0; i < itensPorNota; ++i) {
            fakes::ItemNotaFornecedor it;
            it.cProd = QStringLiteral("F%1").arg(i);
            it.pICMS = Decimal(12, 0);
            it.qCom = Decimal::fromInt(1 + (a + i) % 7);
            it.vUnCom = Decimal(199 + i * 3, 2);
            const int k = 1 + (a * 37 + i * 101) % produtos;
            if (i < 4) {          // by barcode and description (even products have a GTIN)
                // Moves an odd code to the next even one, since only those have a barcode: 379
                // becomes 380. The min covers an odd catalogue size, where the last code has no
                // successor: with 1,001 products, 1001 becomes 1000.
                const int par = k % 2 == 0 ? k : std::min(produtos, k + 1) / 2 * 2;
                it.xProd = QStringLiteral("PRODUTO %1").arg(par);
                it.cEAN = QStringLiteral("789") + QString::number(par).rightJustified(10, u'0');
            } else if (i < 8) {   // by description alone
                // Mixed case on purpose of the data: the catalogue holds the same words in
                // capitals, and cEAN is left as the item type sets it.
                it.xProd = QStringLiteral("Produto %1").arg(k);
            } else {              // new products, shared by several notes
                it.xProd = QStringLiteral("Pão de Açúcar %1").arg((a * 2 + i) % novosDistintos);
            }
            n.itens.push_back(it);
        }
        // Five padded digits, as in nota00042.xml, make the order by name the order by number.
        QFile f(QDir(pasta).filePath(QStringLiteral("nota%1.xml").arg(a, 5, 10, QLatin1Char('0'))));
        if (f.open(QIODevice::WriteOnly))
            f.write(fakes::notaFornecedor(n));
    }

    TDMEstoque estoque(dados);
    compras::TImportadorCompraXML imp(dados, estoque);
    const QStringList nomes = nfce::ListarArquivosXML(pasta);
    // Taken right around the import, before the counting queries below, so those do not enter the
    // per-file figures.
    const db::Connection::Counters antes = c.counters();
    QElapsedTimer t;
    t.start();
    const compras::TResultadoImportacaoXML r = imp.Processar(pasta, nomes);
    const double s = double(t.nsecsElapsed()) / 1e9;
    const db::Connection::Counters depois = c.counters();
    const int compras = c.scalar(QStringLiteral("SELECT COUNT(*) FROM COMPRA")).toInt();
    const int itens = c.scalar(QStringLiteral("SELECT COUNT(*) FROM COMPRA_ITENS")).toInt();
    // The loaded catalogue has codes 1 to produtos, so a higher code marks a product the import
    // created.
    const int novos = c.scalar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE CODIGO > :P"), {{QStringLiteral("P"), produtos}}).toInt();
    c.commit();
    // The divisor is at least 1, so an empty file list does not divide by zero.
    std::printf("  import of %d supplier files (%d items each) on %d products: %d purchases, %d items, %d new products, %d with failure; "
                "%.1f page writes, %.1f transactions and %.0f statements a file\n",
                int(nomes.size()), itensPorNota, produtos, compras, itens, novos, int(r.Erros.size()),
                double(depois.pageWrites - antes.pageWrites) / std::max(1, int(nomes.size())),
                double(depois.nextTransaction - antes.nextTransaction) / std::max(1, int(nomes.size())),
                double(depois.statements - antes.statements) / std::max(1, int(nomes.size())));
    // Three messages at most, so a run where all files fail stays readable.
    for (int i = 0; i < std::min<int>(3, int(r.Erros.size())); ++i)
        std::fprintf(stderr, "  failed: %s\n", qPrintable(r.Erros[i]));
    // Compared with the number of notes planned, not the number listed, so a note that could not
    // be written shows up here as well.
    if (r.Importadas != arquivos)
        std::fprintf(stderr, "  only %d of %d files imported\n", r.Importadas, arquivos);
    // The folders written for the run go with it.
    QDir(pasta).removeRecursively();
    QDir(pastaXml).removeRecursively();
    return s;
}
