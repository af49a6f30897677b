// A small host to try the manual movement and the stock ledger by hand (the product list and
// form that open them are not built yet): a migrated database with one product that has
// purchases, checkout sales, an NF-e, NFC-e and adjustments.
//   estoque_vitrine movimento|razao
#include "catalogue/DMEstoque.h"
#include "catalogue/ui/MovimentoCardex.h"
#include "core/access/ui/InicioTela.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <QApplication>

// Fills the database first and then opens one screen. There is no event loop started here: the
// program ends as soon as the call that opens the screen returns.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Without an argument the manual movement opens, and so it does for any text other than
    // "razao".
    const QString tela = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("movimento");
    const QString pasta = teste::PastaPrograma(QStringLiteral("estoque_vitrine"));
    TLog::DefinirPastaPrograma(pasta);
    InstalarJanelasDoPrograma();
    // Declared before dados, so it is destroyed after it: the connection goes away before the
    // database object it was opened from.
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("estoque_vitrine"));
    TDados dados;
    // The global pointer refers to a local object of main, which is valid because the screens are
    // opened and closed inside main.
    Dados = &dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    db::Connection &c = dados.Conexao;
    const QString X = QStringLiteral("X");
    // Builds the amount from its text, so that a price such as 18.50 never passes through a binary
    // floating-point number.
    auto dec = [](const char *t) { return QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(t))); };
    // Inserts one row from the columns that matter here. A row the database rejects ends the
    // program with the table name and the database's message, so no screen opens over half of the
    // data.
    auto linha = [&](const QString &tabela, const QVariantHash &v) {
        try {
            teste::InserirMinimo(c, tabela, v, X);
        } catch (const db::Error &e) {
            qFatal("%s: %s", qPrintable(tabela), qPrintable(e.message()));
        }
    };
    // Dates are counted back from today, which keeps the movements recent whenever the program is
    // run.
    const QDate hoje = QDate::currentDate();
    // The company, the two people and the product come first because the documents below refer to
    // them by code: person 1 is the supplier of the purchases, person 2 the customer of the sales.
    linha(QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FANTASIA"), QStringLiteral("MERCADO BOM PRECO")}});
    linha(QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("DISTRIBUIDORA CEREAIS SUL LTDA")},
                                     {QStringLiteral("FORN"), QStringLiteral("S")}});
    linha(QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("RAZAO"), QStringLiteral("MARIA APARECIDA SOUZA")},
                                     {QStringLiteral("FORN"), QStringLiteral("N")}});
    linha(QStringLiteral("PRODUTO"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("EMPRESA"), 1},
                                      {QStringLiteral("DESCRICAO"), QStringLiteral("ARROZ AGULHINHA TIPO 1 5KG")},
                                      {QStringLiteral("CODBARRA"), QStringLiteral("7891000100103")}, {QStringLiteral("QTD_ATUAL"), 41},
                                      {QStringLiteral("PR_CUSTO"), dec("18.50")}, {QStringLiteral("PR_VENDA"), dec("27.90")}, {QStringLiteral("ATIVO"), QStringLiteral("S")},
                                      {QStringLiteral("SERVICO"), QStringLiteral("N")}, {QStringLiteral("COMPOSICAO"), QStringLiteral("N")},
                                      {QStringLiteral("DT_CADASTRO"), hoje.addDays(-200)}, {QStringLiteral("DT_ULT_COMP"), hoje.addDays(-12)}});
    // Three purchases that entered 30, 20 and 10 days ago (-40 + i * 10), each issued one day
    // earlier. The third has status C while the others have F, so the ledger meets both. Each has
    // one item: 24 x 18.50 = 444.
    for (int i = 1; i <= 3; ++i) {
        linha(QStringLiteral("COMPRA"), {{QStringLiteral("ID"), i}, {QStringLiteral("EMPRESA"), 1}, {QStringLiteral("FORNECEDOR"), 1},
                                         {QStringLiteral("STATUS"), i == 3 ? QStringLiteral("C") : QStringLiteral("F")},
                                         {QStringLiteral("NR_NOTA"), QString::number(4500 + i)}, {QStringLiteral("DTENTRADA"), hoje.addDays(-40 + i * 10)},
                                         {QStringLiteral("DTEMISSAO"), hoje.addDays(-41 + i * 10)}});
        linha(QStringLiteral("COMPRA_ITENS"), {{QStringLiteral("ID"), i}, {QStringLiteral("FK_COMPRA"), i}, {QStringLiteral("FK_PRODUTO"), 1},
                                               {QStringLiteral("QTD"), 24}, {QStringLiteral("VL_UNITARIO"), dec("18.50")}, {QStringLiteral("TOTAL"), 444}});
    }
    // Six sales of one unit, dated 1 to 6 days back. Sales 1 to 3 are also the ones the NFC-e
    // below point to, so their codes have to stay in step.
    for (int i = 1; i <= 6; ++i) {
        linha(QStringLiteral("VENDAS_MASTER"), {{QStringLiteral("CODIGO"), i}, {QStringLiteral("SITUACAO"), QStringLiteral("F")},
                                                {QStringLiteral("ID_CLIENTE"), 2}, {QStringLiteral("DATA_EMISSAO"), hoje.addDays(-i)}});
        linha(QStringLiteral("VENDAS_DETALHE"), {{QStringLiteral("CODIGO"), i}, {QStringLiteral("FKVENDA"), i}, {QStringLiteral("ID_PRODUTO"), 1},
                                                 {QStringLiteral("QTD"), 1}, {QStringLiteral("PRECO"), dec("27.90")}, {QStringLiteral("VALOR_ITEM"), dec("27.90")},
                                                 {QStringLiteral("TOTAL"), dec("27.90")}});
    }
    // One NFC-e for each situation, in the order of the loop: 301 gets T, 302 gets O and 303 gets
    // C. Each carries the date and the code of the sale with the same number.
    const char *sitNfce[] = {"T", "O", "C"};
    for (int i = 1; i <= 3; ++i) {
        linha(QStringLiteral("NFCE_MASTER"), {{QStringLiteral("CODIGO"), i}, {QStringLiteral("NUMERO"), 300 + i}, {QStringLiteral("FKEMPRESA"), 1},
                                              {QStringLiteral("SITUACAO"), QString::fromLatin1(sitNfce[i - 1])},
                                              {QStringLiteral("DATA_EMISSAO"), hoje.addDays(-i)}, {QStringLiteral("FK_VENDA"), i}});
        linha(QStringLiteral("NFCE_DETALHE"), {{QStringLiteral("CODIGO"), i}, {QStringLiteral("FKVENDA"), i}, {QStringLiteral("ID_PRODUTO"), 1},
                                               {QStringLiteral("QTD"), 1}, {QStringLiteral("PRECO"), dec("27.90")}, {QStringLiteral("TOTAL"), dec("27.90")}});
    }
    // A single NF-e of 12 x 25 = 300, three days old. The stock flags are set on both levels,
    // MOVIMENTO on the header and GERA_ES on the item.
    linha(QStringLiteral("NFE_MASTER"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("NUMERO"), 88}, {QStringLiteral("SITUACAO"), QStringLiteral("2")},
                                         {QStringLiteral("MOVIMENTO"), QStringLiteral("S")}, {QStringLiteral("ID_EMITENTE"), 2},
                                         {QStringLiteral("DATA_EMISSAO"), hoje.addDays(-3)}});
    linha(QStringLiteral("NFE_DETALHE"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKNFE"), 1}, {QStringLiteral("ID_PRODUTO"), 1},
                                          {QStringLiteral("QTD"), 12}, {QStringLiteral("PRECO"), 25}, {QStringLiteral("TOTAL"), 300},
                                          {QStringLiteral("GERA_ES"), QStringLiteral("S")}});
    // Adjustments as direction, reason and quantity: 5 in, then 2 and 1 out, a net of 2 in. The
    // loop that writes them has its bound of 3 written out, so a new entry here needs that bound
    // raised too.
    const struct {
        const char *es, *transacao;
        int qtd;
    } acertos[] = {{"E", "ENTRADA MANUAL CAD.PRODUTO", 5}, {"S", "SAIDA MANUAL CAD.PRODUTO", 2}, {"S", "PERDAS/DISCARTES", 1}};
    // Dated 5, 4 and 3 days back, in the order of the table above.
    for (int i = 0; i < 3; ++i)
        linha(QStringLiteral("ACERTA_ESTOQUE"), {{QStringLiteral("CODIGO"), i + 1}, {QStringLiteral("FKPRODUTO"), 1},
                                                 {QStringLiteral("DATA"), hoje.addDays(-5 + i)}, {QStringLiteral("E_S"), QString::fromLatin1(acertos[i].es)},
                                                 {QStringLiteral("QTD_A"), acertos[i].qtd}, {QStringLiteral("TRANSACAO"), QString::fromLatin1(acertos[i].transacao)}});
    // Committed before a screen opens, so a rollback made there cannot take the sample rows with
    // it.
    c.commit();
    // Opened only now because the EMPRESA row and idEmpresa have to exist first; opened before the
    // inserts it would find no company.
    dados.qryEmpresa.Abrir();
    // Declared after dados, which it refers to, and so destroyed before it. Only the manual
    // movement uses it.
    TDMEstoque estoque(dados);
    if (tela == QLatin1String("razao"))
        AbrirRazaoProduto(dados, 1);
    else
        AbrirMovimentoManual(dados, estoque, 1);
    return 0;
}
