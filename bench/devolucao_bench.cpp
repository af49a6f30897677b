// Purchase returns and the import of document items into the NF-e, on a loaded database.
//   devolucao_bench [folder|-] [fraction]
// The database holds 100,000 products, 50,000 purchases of two items and 200,000 finished sales
// (times the fraction, default 1). Figures, each the median of five and beside its goal:
//   importar_venda_ms    a 300-item sale imported into an open note (items, taxes, references,
//                        totals, one transaction); goal 600 ms;
//   finalizar_dev_ms     a 100-item purchase return finished with its payables abated and its
//                        return NF-e drafted; goal 500 ms;
// and last the largest figure-to-goal ratio. With a folder, the drafted return note is built,
// signed and validated and written as devolucao.xml, with the signing certificate as cert.pem.

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "bench/Carga.h"
#include "bench/Grava.h"
#include "core/data/Dados.h"
#include "dfe/Assinador.h"
#include "dfe/GeradorNFe.h"
#include "dfe/ValidadorSchema.h"
#include "fakes/CertificadosTeste.h"
#include "fiscal/nfe/ImportarNFe.h"
#include "fiscal/nfe/NotaNFe.h"
#include "sales/returns/DevolucaoController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;
using carga::v;

using carga::grava;

namespace {

// Loads the whole database on one connection, commits, then opens a second connection through
// TDados, on which both measured operations run. The load numbers its rows by formula from :I, so
// sales, items, purchases, instalments and returns meet through arithmetic on shared bases (vBase,
// cBase, iBase, dBase) and not through lookups. Each of the five rounds of a figure uses up a sale
// or a return of its own, so no round finds its work already done. The result of the last return
// is kept to choose the note that is exported, which is why the export comes after both
// measurements.
QString n(int i) { return QString::number(i); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A dash stands for no folder, so that a fraction can be given without asking for the export.
    // An empty pasta skips the whole last block.
    const QString pasta = argc > 1 && QString::fromLocal8Bit(argv[1]) != QLatin1String("-") ? QString::fromLocal8Bit(argv[1]) : QString();
    // Text that is not a number converts to 0, which the lower bound turns into 0.001 instead of
    // an empty load.
    const double fracao = argc > 2 ? std::max(0.001, QString::fromLatin1(argv[2]).toDouble()) : 1.0;
    // The three minimums equal the counts at fraction 0.01 (1,000, 500 and 2,000), so a smaller
    // fraction loads no less than that.
    const int produtos = std::max(1000, int(100000 * fracao));
    const int compras = std::max(500, int(50000 * fracao));
    const int vendas = std::max(2000, int(200000 * fracao));
    const int rodadas = 5;
    // Answers each dialog at once with button 0, since a question waiting for a user would hang
    // the run or end up inside a timing.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("devolucao_bench")));
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("devolucao_bench"));
    auto c = banco.conectar();
    const auto &cert = fakes::certificadosTeste();

    QElapsedTimer relogio;
    relogio.start();
    // The load below inserts companies and people under fixed codes 1 and 2, so rows the database
    // already holds there would collide. The note tables go first and EMPRESA and PESSOA last, so
    // that rows are removed before the ones they may refer to.
    for (const char *t : {"NFE_DETALHE", "NFE_REFERENCIA", "NFE_MASTER", "CONTADOR_FISCAL", "VENDAS_PARAMETROS", "EMPRESA", "PESSOA"})
        c->execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    // The company takes its CNPJ from the test certificate set that also supplies the key for
    // signing the exported note, so issuer and signer agree. The city code 3550308 starts with the
    // state code 35; change the two together.
    laco(*c, 1, 1, insercao(*c, QStringLiteral("EMPRESA"), {v("CODIGO", "1"), v("UF", "'SP'"), v("CRT", "3"), v("NFE_SERIE", "'1'"),
                                                          v("USAR_NUMERO_INICIAL", "'N'"), v("RAZAO", "'EMPRESA TESTE LTDA'"),
                                                          v("FANTASIA", "'LOJA'"), v("CNPJ", "'" + cert.cnpj + "'"), v("IE", "'111111111111'"),
                                                          v("ENDERECO", "'AV PAULISTA'"), v("NUMERO", "'1000'"), v("BAIRRO", "'BELA VISTA'"),
                                                          v("CIDADE", "'SAO PAULO'"), v("ID_CIDADE", "3550308"), v("ID_UF", "35"),
                                                          v("CEP", "'01310100'"), v("FONE", "'1133334444'")}));
    laco(*c, 1, 1, insercao(*c, QStringLiteral("VENDAS_PARAMETROS"), {v("EMPRESA", "1"), v("GERA_FI_ES", "'N'"), v("AMBIENTE", "1")}));
    // Customer 1 in the company's state; supplier 2 in Paraná.
    laco(*c, 1, 2, insercao(*c, QStringLiteral("PESSOA"), {v("CODIGO", ":I"), v("EMPRESA", "1"), v("RAZAO", "IIF(:I = 1, 'CLIENTE', 'FORNECEDOR') || ' LTDA'"),
                                                         v("UF", "IIF(:I = 1, 'SP', 'PR')"), v("ISENTO", "'0'"), v("CNPJ", "'12.345.678/0001-95'"),
                                                         v("IE", "IIF(:I = 1, '110042490114', '1234567850')"), v("ENDERECO", "'RUA DA ESTACAO'"),
                                                         v("NUMERO", "'1'"), v("BAIRRO", "'CENTRO'"),
                                                         v("CODMUN", "IIF(:I = 1, 3550308, 4106902)"),
                                                         v("MUNICIPIO", "IIF(:I = 1, 'SAO PAULO', 'CURITIBA')"), v("CEP", "'80010000'")}));
    // Prices run from 10 to 99, repeating every 90 products. The barcode is 789 plus ten digits,
    // 13 in all: product 1 gets 7890000000001.
    laco(*c, 1, produtos, insercao(*c, QStringLiteral("PRODUTO"), {v("CODIGO", ":I"), v("EMPRESA", "1"), v("DESCRICAO", "'PRODUTO ' || :I"),
                                                                   v("ATIVO", "'S'"), v("PR_VENDA", "10 + MOD(:I, 90)"), v("QTD_ATUAL", "1000"),
                                                                   v("SERVICO", "'N'"), v("COMPOSICAO", "'N'"), v("NCM", "'22030000'"),
                                                                   v("CFOP", "'5102'"), v("CSTICMS", "'000'"), v("CST_EXTERNO", "'000'"),
                                                                   v("ALIQ_ICM", "18"), v("ALIQ_ICMS_EXTERNO", "12"), v("CSTS", "'01'"),
                                                                   v("ALIQ_PIS", "1.65"), v("ALIQ_COF", "7.6"), v("UNIDADE", "'UN'"),
                                                                   v("CODBARRA", "'789' || LPAD(:I, 10, '0')")}));
    // The key has 44 digits: 25 fixed ones, the purchase number in nine, and ten more fixed ones.
    // The fixed start carries state 41 and the CNPJ given to supplier 2 above, so key and supplier
    // match.
    laco(*c, 1, compras, insercao(*c, QStringLiteral("COMPRA"), {v("ID", ":I"), v("STATUS", "'F'"), v("FORNECEDOR", "2"), v("EMPRESA", "1"),
                                                                 v("NR_NOTA", ":I"),
                                                                 v("CHAVE", "'4126121234567800019555001' || LPAD(:I, 9, '0') || '1123456780'")}));
    // Integer division pairs the rows: 1 and 2 belong to purchase 1, 3 and 4 to purchase 2. The
    // odd row of a pair is item 2 and the even one item 1. The amounts agree with each other: 10
    // units at 5 make the base of 50, and 12% of it is the 6 of ICMS.
    laco(*c, 1, 2 * compras, insercao(*c, QStringLiteral("COMPRA_ITENS"), {v("ID", ":I"), v("FK_COMPRA", "(:I + 1) / 2"), v("ITEM", "MOD(:I, 2) + 1"),
                                                                           v("FK_PRODUTO", "MOD(:I, " + n(produtos) + ") + 1"), v("QTD", "10"),
                                                                           v("QTD_DEVOLVIDA", "0"), v("VL_UNITARIO", "5"), v("CFOP", "'2102'"),
                                                                           v("BASE_ICMS", "50"), v("ALIQ_ICMS", "12"), v("VL_ICMS", "6")}));
    laco(*c, 1, vendas, insercao(*c, QStringLiteral("VENDAS_MASTER"), {v("CODIGO", ":I"), v("SITUACAO", "'F'"), v("FKEMPRESA", "1"),
                                                                       v("ID_CLIENTE", "1"), v("TOTAL", "20"), v("SUBTOTAL", "20"),
                                                                       v("FK_VENDEDOR", "1"), v("DATA_EMISSAO", "CURRENT_TIMESTAMP")}));
    // One item for each sale, under the same code as the sale; 2 units at 10 give the 20 stored as
    // the sale's total.
    laco(*c, 1, vendas, insercao(*c, QStringLiteral("VENDAS_DETALHE"), {v("CODIGO", ":I"), v("FKVENDA", ":I"), v("ITEM", "1"),
                                                                        v("ID_PRODUTO", "MOD(:I, " + n(produtos) + ") + 1"), v("QTD", "2"),
                                                                        v("PRECO", "10"), v("TOTAL", "20"), v("SITUACAO", "'F'")}));
    // The sales the bench imports: 300 items each.
    const int vBase = vendas + 1;
    // These sales follow directly after the ordinary ones, so vBase + i names the sale of round i.
    // The total of 3,000 is 300 items of 10.
    laco(*c, vBase, vBase + rodadas - 1, insercao(*c, QStringLiteral("VENDAS_MASTER"), {v("CODIGO", ":I"), v("SITUACAO", "'F'"), v("FKEMPRESA", "1"),
                                                                                        v("ID_CLIENTE", "1"), v("TOTAL", "3000"), v("DESCONTO", "0"),
                                                                                        v("FK_VENDEDOR", "1"), v("DATA_EMISSAO", "CURRENT_TIMESTAMP")}));
    laco(*c, 0, rodadas * 300 - 1, insercao(*c, QStringLiteral("VENDAS_DETALHE"),
                                            {v("CODIGO", n(vendas + 1) + " + :I"), v("FKVENDA", n(vBase) + " + :I / 300"), v("ITEM", "MOD(:I, 300) + 1"),
                                             v("ID_PRODUTO", "MOD(MOD(:I, 300) * 7, " + n(produtos) + ") + 1"), v("QTD", "1"), v("PRECO", "10"), v("TOTAL", "10"),
                                             v("SITUACAO", "'F'")}));
    // The purchases the bench returns: 100 items each, two open instalments, an open return of all.
    const int cBase = compras + 1, iBase = 2 * compras + 1;
    laco(*c, cBase, cBase + rodadas - 1, insercao(*c, QStringLiteral("COMPRA"), {v("ID", ":I"), v("STATUS", "'F'"), v("FORNECEDOR", "2"), v("EMPRESA", "1"),
                                                                                 v("NR_NOTA", ":I"),
                                                                                 v("CHAVE", "'4126121234567800019555001' || LPAD(:I, 9, '0') || '1123456780'")}));
    // The same split by hundreds: row 100 is item 1 of the second purchase. Every fifth row,
    // starting with item 1, gets CFOP 2403 and CST 060, the others 2102 and 000. Both columns test
    // the same condition, so the pair stays consistent and each purchase has 20 items of the first
    // kind.
    laco(*c, 0, rodadas * 100 - 1, insercao(*c, QStringLiteral("COMPRA_ITENS"),
                                            {v("ID", n(iBase) + " + :I"), v("FK_COMPRA", n(cBase) + " + :I / 100"), v("ITEM", "MOD(:I, 100) + 1"),
                                             v("FK_PRODUTO", "MOD(:I, 100) * 11 + 1"), v("QTD", "10"), v("QTD_DEVOLVIDA", "0"), v("VL_UNITARIO", "5"),
                                             v("CFOP", "IIF(MOD(:I, 5) = 0, '2403', '2102')"), v("BASE_ICMS", "50"), v("ALIQ_ICMS", "12"),
                                             v("VL_ICMS", "6"), v("VL_IPI", "0"), v("FK_PRODUTO_FORN", "'F-' || :I"),
                                             v("CST_ICM", "IIF(MOD(:I, 5) = 0, '060', '000')")}));
    // The first free code, or 1 when the table is empty, because MAX gives null there and COALESCE
    // turns it into 0.
    const int pBase = c->scalar(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM CPAGAR")).toInt();
    // Rows 0 and 1 go to the first purchase, 2 and 3 to the second, due in 30 and 60 days. Each
    // purchase therefore has 2,000 open, more than the 1,000 its return is worth, so the abatement
    // has something to work on in every round.
    laco(*c, 0, rodadas * 2 - 1, insercao(*c, QStringLiteral("CPAGAR"), {v("CODIGO", n(pBase) + " + :I"), v("FK_COMPRA", n(cBase) + " + :I / 2"),
                                                                         v("FKFORNECE", "2"), v("FKEMPRESA", "1"), v("VALOR", "1000"),
                                                                         v("VL_RESTANTE", "1000"), v("VLPAGO", "0"), v("DESCONTO", "0"),
                                                                         v("JUROS", "0"), v("SITUACAO", "'A'"), v("DATA", "CURRENT_DATE"),
                                                                         v("DTVENCIMENTO", "CURRENT_DATE + 30 * (MOD(:I, 2) + 1)")}));
    const int dBase = c->scalar(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM DEVOLUCA_COMPRA_M")).toInt();
    const int ddBase = c->scalar(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM DEVOLUCAO_COMPRA_D")).toInt();
    // Return dBase + i belongs to purchase cBase + i, the link that gives each round its own
    // purchase and instalments.
    laco(*c, 0, rodadas - 1, insercao(*c, QStringLiteral("DEVOLUCA_COMPRA_M"), {v("CODIGO", n(dBase) + " + :I"), v("SITUACAO", "'A'"),
                                                                               v("NUMERO_COMPRA", n(cBase) + " + :I"), v("FK_FORNECEDOR", "2"),
                                                                               v("FK_EMPRESA", "1"), v("DATA", "CURRENT_DATE"), v("TOTAL", "0")}));
    laco(*c, 0, rodadas * 100 - 1, insercao(*c, QStringLiteral("DEVOLUCAO_COMPRA_D"),
                                            {v("CODIGO", n(ddBase) + " + :I"), v("FK_DEVOLUCAO_COMPRA_M", n(dBase) + " + :I / 100"),
                                             v("ID_PRODUTO", "MOD(:I, 100) * 11 + 1"), v("QTD_COMPRADA", "10"), v("QTD_DEVOLVIDA", "2"),
                                             v("PRECO", "5"), v("TOTAL", "10"), v("FK_COMPRA_ITEM", n(iBase) + " + :I")}));
    // The measurements run on another connection, which cannot see these rows until they are
    // committed.
    c->commit();
    std::printf("carga %.1f s (%d produtos, %d compras, %d vendas)\n", relogio.elapsed() / 1000.0, produtos, compras, vendas);

    TDados dados;
    dados.Conexao.open(banco.params());
    // Company and user are set before the company query is opened, and the note and return classes
    // below all receive this same TDados.
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    dados.qryEmpresa.Abrir();

    std::vector<double> importar;
    // Creating and saving the empty note stays outside the clock; only the import is timed. A new
    // note for every round keeps the items of one import out of the next.
    for (int i = 0; i < rodadas; ++i) {
        nfe::TNotaNFe nota(dados);
        if (!nota.NovaNota())
            return 1;
        nota.qryVenda->definir(QStringLiteral("ID_CLIENTE"), 1);
        nota.qryVenda->definir(QStringLiteral("CFOP"), 5102);
        if (!nota.GravarNota())
            return 1;
        nfe::TImportadorNFe imp(dados, nota);
        QElapsedTimer t;
        t.start();
        const auto r = imp.PorNumero(nfe::TFonteImportacao::Venda, n(vBase + i));
        importar.push_back(t.nsecsElapsed() / 1e6);
        // A value in r means the import failed and carries its message. The item count is checked
        // too, because an import that brought fewer rows would give a figure that looks fast for
        // less work.
        if (r || nota.qryItem->quantidade() != 300) {
            std::fprintf(stderr, "a venda %d não foi importada: %s\n", vBase + i, r ? qPrintable(r->texto) : "itens");
            return 1;
        }
    }

    std::vector<double> finalizar;
    devolucao::TResultadoDevolucao ultimo;
    for (int i = 0; i < rodadas; ++i) {
        devolucao::TDevolucaoController ctl(dados);
        QElapsedTimer t;
        t.start();
        // The result is kept beyond the loop: after the last round it names the note that the
        // export opens.
        ultimo = ctl.FinalizarDevolucaoCompra(dBase + i, true, true);
        finalizar.push_back(t.nsecsElapsed() / 1e6);
        // Both a drafted note and a non-zero abatement are required, otherwise the time would
        // cover only part of the work the goal is set for.
        if (ultimo.CodigoNFe <= 0 || ultimo.ValorAbatidoParcelas.isZero()) {
            std::fprintf(stderr, "a devolução %d não gerou nota ou abatimento\n", dBase + i);
            return 1;
        }
    }

    const double fi = percentil(importar, 0.5), ff = percentil(finalizar, 0.5);
    std::printf("importar_venda_ms %.1f (meta 600)\n", fi);
    std::printf("finalizar_dev_ms %.1f (meta 500)\n", ff);
    // The worse of the two ratios; above 1 a goal was missed. With 300 ms and 400 ms the ratios
    // are 0.5 and 0.8, and 0.800 is printed. The exit code does not depend on it.
    std::printf("maior_razao %.3f\n", std::max(fi / 600.0, ff / 500.0));

    // Runs after the figures are printed, so building and signing the note adds nothing to them.
    if (!pasta.isEmpty()) {
        QDir().mkpath(pasta);
        const QDir dir(pasta);
        nfe::TNotaNFe nota(dados);
        // Opens the note again from the database by its code, so the export is built from what the
        // return stored and not from objects left in memory.
        nota.Abrir(ultimo.CodigoNFe);
        dfe::Documento doc = nota.MontaNFe(nota.qryVenda->texto(QStringLiteral("NUMERO")));
        dfe::Certificado certificado = dfe::CertificadoA1::carregaPfx(cert.clientePfx, cert.senhaPfx);
        dfe::Assinador assinador(certificado);
        const dfe::NFeGerada gerada = dfe::geraNFe(doc, assinador, dfe::Csc{});
        grava(dir.filePath(QStringLiteral("devolucao.xml")), gerada.xml);
        grava(dir.filePath(QStringLiteral("cert.pem")), certificado->certificadoPem());
        std::printf("devolucao.xml: NF-e %s de %zu itens\n", qPrintable(nota.qryVenda->texto(QStringLiteral("NUMERO"))), doc.det.size());
    }
    return 0;
}
