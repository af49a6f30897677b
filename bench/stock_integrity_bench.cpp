// Stock integrity on a loaded database.
//   stock_integrity_bench [fraction]
// 100,000 products, 1,000,000 sale lines and a year of fiscal purchases, NF-e, NFC-e and
// adjustments, times the fraction (default 1); one product in fifty has a stored balance its
// movements do not explain. Then the divergence report's query, the whole real recomputation
// through its window (painted, the progress moving) and the fiscal inventory generation.
// Prints:
//   divergencia_s X         the divergence list (goal under 10)
//   recalculo_s X           the recomputation of every product (goal under 600)
//   inventario_s X          the fiscal inventory generation (goal under 30)
//   divergencias_depois N   rows the divergence list still has after the recomputation (goal 0)
// Embedded by default; on the Firebird server of VAREJO_FB_HOST/PORT/PASSWORD when set.

#include "bench/Carga.h"
#include "catalogue/DMEstoque.h"
#include "catalogue/IntegridadeEstoque.h"
#include "catalogue/Inventario.h"
#include "catalogue/ui/TelasIntegridade.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>

using carga::insercao;
using carga::laco;

// Loads a synthetic year of stock movements into a bench database, then times three jobs on it in
// a fixed order: listing divergences, recomputing every balance through the real window, and
// generating the fiscal inventory. Loading first gives each product the balance its movements
// explain and then shifts some of them, so the first list has known work to find. The divergence
// list is read again after the recomputation, which turns the last printed figure into a check of
// the result and not of speed.
int main(int argc, char **argv)
{
    // Runs without a display: the windows it drives are drawn offscreen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A full QApplication is needed because a real window is shown further down. The platform
    // variable has to be set before this line, since Qt chooses its platform plugin while
    // constructing the application.
    QApplication app(argc, argv);
    // Qt adopts the user's locale on Unix when the application object is built, so this must come
    // after it. Otherwise printf could write 1,5 where the figures are expected as 1.5.
    std::setlocale(LC_NUMERIC, "C");
    // Text that is not a number converts to 0 and so ends up as the minimum fraction, 0.0001.
    const double fracao = argc > 1 ? std::max(0.0001, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;
    // The floors keep tiny runs meaningful: at 0.0001 the product count would be 10 and is raised
    // to 100, which still leaves two products, 50 and 100, with a shifted balance.
    const int produtos = std::max(100, int(100000 * fracao));
    const int linhasVenda = std::max(1000, int(1000000 * fracao));
    const int compras = std::max(100, int(20000 * fracao));
    const int notas = std::max(100, int(20000 * fracao));
    const int acertos = std::max(100, int(20000 * fracao));
    // Used only for the label in the load summary; the connection itself takes its parameters from
    // banco.
    const bool servidor = teste::ServidorDisponivel();

    // Declared before dados so that it is destroyed after it, and the connection goes away before
    // the database object it was opened from.
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("stock_integrity_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    db::Connection &c = dados.Conexao;
    QElapsedTimer carga;
    // The load time covers the inserts, the balance update and the commits, but not creating or
    // opening the database.
    carga.start();
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")}, {QStringLiteral("CRT"), QStringLiteral("3")}}));
    // Works whether or not the row already exists. The NF-e items loaded below refer to this same
    // code.
    c.execute(QStringLiteral("UPDATE OR INSERT INTO CFOP (CODIGO, TIPO, OPERACAO, MOV_ES) VALUES ('5102', 'S', 'I', 'S') MATCHING (CODIGO)"));
    c.commit();
    dados.idEmpresa = 1;
    dados.qryEmpresa.Abrir();
    // SQL text shared by the movement loads to deal rows out to products in turn. With 100,000
    // products, row 1 goes to product 2 and row 100,000 wraps round to product 1, so the result
    // always stays within the loaded codes.
    const QString Produto = QStringLiteral("MOD(:I, %1) + 1").arg(produtos);
    // Balances start at zero here and are set once, after all movements are in.
    laco(c, 1, produtos,
         insercao(c, QStringLiteral("PRODUTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("'PRODUTO ' || :I")}, {QStringLiteral("ATIVO"), QStringLiteral("'S'")},
                   {QStringLiteral("PR_VENDA"), QStringLiteral("10")}, {QStringLiteral("PR_CUSTO"), QStringLiteral("5.25")},
                   {QStringLiteral("QTD_ATUAL"), QStringLiteral("0")}, {QStringLiteral("SERVICO"), QStringLiteral("'N'")},
                   {QStringLiteral("FABRICADO"), QStringLiteral("'N'")}, {QStringLiteral("COMPOSICAO"), QStringLiteral("'N'")},
                   {QStringLiteral("CSTICMS"), QStringLiteral("'000'")}, {QStringLiteral("TIPO"), QStringLiteral("'00 - REVENDA'")}}));
    laco(c, 1, linhasVenda / 5 + 1,
         insercao(c, QStringLiteral("VENDAS_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("SITUACAO"), QStringLiteral("IIF(MOD(:I, 20) = 0, 'C', 'F')")},
                   {QStringLiteral("DATA_EMISSAO"), QStringLiteral("CURRENT_DATE - MOD(:I, 365)")}}));
    laco(c, 1, linhasVenda,
         insercao(c, QStringLiteral("VENDAS_DETALHE"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("FKVENDA"), QStringLiteral(":I / 5 + 1")},
                   {QStringLiteral("ID_PRODUTO"), Produto}, {QStringLiteral("QTD"), QStringLiteral("1")}, {QStringLiteral("PRECO"), QStringLiteral("10")},
                   {QStringLiteral("VALOR_ITEM"), QStringLiteral("10")}, {QStringLiteral("TOTAL"), QStringLiteral("10")}}));
    laco(c, 1, compras,
         insercao(c, QStringLiteral("COMPRA"),
                  {{QStringLiteral("ID"), QStringLiteral(":I")}, {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("STATUS"), QStringLiteral("IIF(MOD(:I, 10) = 0, 'C', 'F')")}, {QStringLiteral("EHFISCAL"), QStringLiteral("'S'")},
                   {QStringLiteral("DTENTRADA"), QStringLiteral("CURRENT_DATE - MOD(:I, 365)")}}));
    // Subtracting 1 first gives every purchase exactly five items: 1 to 5 belong to purchase 1, 6
    // to 10 to purchase 2. No extra header is needed here, unlike the sales.
    laco(c, 1, compras * 5,
         insercao(c, QStringLiteral("COMPRA_ITENS"),
                  {{QStringLiteral("ID"), QStringLiteral(":I")}, {QStringLiteral("FK_COMPRA"), QStringLiteral("(:I - 1) / 5 + 1")},
                   {QStringLiteral("FK_PRODUTO"), Produto}, {QStringLiteral("QTD"), QStringLiteral("12")}, {QStringLiteral("E_MEDIO"), QStringLiteral("12")},
                   {QStringLiteral("VL_UNITARIO"), QStringLiteral("5")}, {QStringLiteral("TOTAL"), QStringLiteral("60")}}));
    laco(c, 1, notas,
         insercao(c, QStringLiteral("NFE_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("NUMERO"), QStringLiteral(":I")}, {QStringLiteral("FKEMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("IIF(MOD(:I, 7) = 0, '3', '2')")}, {QStringLiteral("MOVIMENTO"), QStringLiteral("'S'")},
                   {QStringLiteral("DATA_EMISSAO"), QStringLiteral("CURRENT_DATE - MOD(:I, 365)")}}));
    // One item per note, sharing the note's number as its key, so both loops must use the same
    // count.
    laco(c, 1, notas,
         insercao(c, QStringLiteral("NFE_DETALHE"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("FKNFE"), QStringLiteral(":I")}, {QStringLiteral("ID_PRODUTO"), Produto},
                   {QStringLiteral("QTD"), QStringLiteral("2")}, {QStringLiteral("GERA_ES"), QStringLiteral("'S'")}, {QStringLiteral("CFOP"), QStringLiteral("'5102'")},
                   {QStringLiteral("TOTAL"), QStringLiteral("20")}}));
    laco(c, 1, notas,
         insercao(c, QStringLiteral("NFCE_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("NUMERO"), QStringLiteral(":I")}, {QStringLiteral("FKEMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("'T'")}, {QStringLiteral("DATA_EMISSAO"), QStringLiteral("CURRENT_DATE - MOD(:I, 365)")}}));
    laco(c, 1, notas,
         insercao(c, QStringLiteral("NFCE_DETALHE"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("FKVENDA"), QStringLiteral(":I")}, {QStringLiteral("ID_PRODUTO"), Produto},
                   {QStringLiteral("QTD"), QStringLiteral("1")}, {QStringLiteral("TOTAL"), QStringLiteral("10")}}));
    // Even rows are entries of 3 and odd rows exits of 1. The reason text follows a separate cycle
    // of five, so row 10 is an entry marked PERDAS AVARIA and row 5 an exit with the same text.
    laco(c, 1, acertos,
         insercao(c, QStringLiteral("ACERTA_ESTOQUE"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("FKPRODUTO"), Produto},
                   {QStringLiteral("DATA"), QStringLiteral("CURRENT_DATE - MOD(:I, 365)")}, {QStringLiteral("E_S"), QStringLiteral("IIF(MOD(:I, 2) = 0, 'E', 'S')")},
                   {QStringLiteral("QTD_A"), QStringLiteral("IIF(MOD(:I, 2) = 0, 3, 1)")}, {QStringLiteral("QTD_F"), QStringLiteral("IIF(MOD(:I, 2) = 0, 3, 1)")},
                   {QStringLiteral("TRANSACAO"), QStringLiteral("IIF(MOD(:I, 5) = 0, 'PERDAS AVARIA', 'AJUSTE INVENTARIO')")}}));
    // Every balance explained by its movements, but one product in fifty.
    c.execute(QStringLiteral("UPDATE PRODUTO p SET QTD_ATUAL = COALESCE((SELECT m.QTDR FROM (") + estoque::SqlMovimentosBase()
              + QStringLiteral(") m WHERE m.CODIGO = p.CODIGO), 0) + IIF(MOD(p.CODIGO, 50) = 0, 7, 0)"));
    // At the default size 2,000 products now hold 7 units more than their movements explain; a
    // product without movements counts as 0 before that shift.
    c.commit();
    std::printf("stock_integrity_bench (%s): %d products, %d sale lines, loaded in %.1f s\n", servidor ? "server" : "embedded", produtos,
                linhasVenda, carga.elapsed() / 1000.0);

    QElapsedTimer t;
    t.start();
    // The time includes building the whole result list, not just running the query.
    const size_t antes = estoque::Divergencias(c).size();
    const double divergencia = t.elapsed() / 1000.0;
    std::printf("  divergent products before: %zu\n", antes);

    TDMEstoque modulo(dados);
    TfrmAcertaSaldo janela(dados, modulo, 1);
    janela.show();
    // The answers are queued before Executar, in the order its dialogs will use them, because
    // nobody is there to click during a bench run.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    // Restarted after the window is shown, so opening it is not counted as recomputation.
    t.restart();
    janela.Executar();
    const double recalculo = t.elapsed() / 1000.0;
    // Read after the recomputation time is taken, so this second list does not add to it.
    const size_t depois = estoque::Divergencias(c).size();

    estoque::TInventario inventario(dados, 1);
    t.restart();
    // The inventory is dated 31 December of the current year, and the returned row count is
    // printed for context only.
    const int linhas = inventario.Gerar(QDate(QDate::currentDate().year(), 12, 31));
    const double tempoInventario = t.elapsed() / 1000.0;
    std::printf("  inventory rows: %d\n", linhas);

    // Result lines are unindented name and value pairs, kept together at the end, while the
    // context lines above are indented.
    std::printf("divergencia_s %.1f\n", divergencia);
    std::printf("recalculo_s %.1f\n", recalculo);
    std::printf("inventario_s %.1f\n", tempoInventario);
    std::printf("divergencias_depois %zu\n", depois);
    // The exit status does not depend on the goals; they are judged from the printed figures.
    return 0;
}
