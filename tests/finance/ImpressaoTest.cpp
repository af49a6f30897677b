// Printing from the receivables list: the carnê refusal over every marked row and its two
// stubs, the list report's columns by card, and the sale order's roll text (golden file).
#include "Apoio.h"

#include "core/reports/RelatorioHtml.h"
#include "finance/ImpressaoReceber.h"

#include <QFile>

using namespace fin_teste;
using namespace financeiro;

namespace {
class Impressao : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        // Today is read once per test, so the due dates written and the filter that looks for them
        // agree even if midnight passes in between.
        hoje = QDate::currentDate();
    }
    QDate hoje;
};
} // namespace

TEST_F(Impressao, ImpressoesDaLista)
{
    // The carnê refuses when any marked receivable has a receipt, not only the current one.
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 1}, {"FKCLIENTE", 50}, {"FKEMPRESA", 1}, {"VALOR", D("10.00")}, {"VL_RESTANTE", D("10.00")},
                                              {"SITUACAO", "A"}, {"DTVENCIMENTO", hoje}});
    // Of 10,00 there are 4,00 left and the status is P: this is the title with a receipt. Title 1
    // still owes its full value.
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 2}, {"FKCLIENTE", 50}, {"FKEMPRESA", 1}, {"VALOR", D("10.00")}, {"VL_RESTANTE", D("4.00")},
                                              {"SITUACAO", "P"}, {"DTVENCIMENTO", hoje}});
    c().commit();
    // An empty optional means the booklet may be printed; a value carries the message for the
    // user.
    EXPECT_FALSE(RecusaCarne(*dados, {1}).has_value());
    // The open title comes first in the list, so a check that looked just at the first row would
    // let this through. The ASSERT guards the dereference on the next line.
    ASSERT_TRUE(RecusaCarne(*dados, {1, 2}).has_value());
    EXPECT_TRUE(RecusaCarne(*dados, {1, 2})->mensagem.startsWith(QStringLiteral("Este título já tem recebimento lançado")));
    const relatorio::TRelatorio carne = MontarCarne(*dados, {1}, true, QStringLiteral(VAREJO_RELATORIOS));
    const QString texto = carne.textoBobina(48);
    // The customer's name is counted because it is printed once on each stub.
    EXPECT_EQ(texto.count(QStringLiteral("MARIA DA SILVA")), 2) << "two stubs: the customer's and the shop's";
    // With false as third argument the result is measured in pages, and a single title fits on
    // one.
    EXPECT_EQ(MontarCarne(*dados, {1}, false, QStringLiteral(VAREJO_RELATORIOS)).paginas(), 1);

    // The list report: columns by card.
    FiltroTitulos f;
    f.empresa = 1;
    f.hoje = hoje;
    f.cartao = 4;
    // The report runs this SQL with these parameters, so both must come from the same call. The
    // card number is given again to MontarRelatorioLista, where it picks the columns, and has to
    // match f.cartao.
    ConsultaLista cl = ConsultaTitulos(f);
    auto rel = MontarRelatorioLista(c(), Lado::Receber, cl.sql, cl.params, 4, SubtituloDaLista(Lado::Receber, 4, hoje, QDate(), QString()));
    ASSERT_TRUE(rel);
    QString html = rel->MontaHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("Vl. recebido R$")));
    EXPECT_FALSE(html.contains(QStringLiteral("Atraso (dias)")));
    f.cartao = 0;
    // Changing f does not alter a query already built, so it is built again for card 0. That card
    // includes both the open title and the partly received one.
    cl = ConsultaTitulos(f);
    rel = MontarRelatorioLista(c(), Lado::Receber, cl.sql, cl.params, 0, QStringLiteral("TODAS"));
    EXPECT_EQ(rel->QtdLinhas(), 2);
    EXPECT_TRUE(rel->MontaHtml().contains(QStringLiteral("Atraso (dias)")));
    // The parts are joined by " - ": card name, due-date period and customer. The earlier call
    // passes empty dates and an empty name.
    EXPECT_EQ(SubtituloDaLista(Lado::Receber, 3, QDate(2027, 1, 1), QDate(2027, 1, 31), QStringLiteral("MARIA")),
              QStringLiteral("VENCIDAS - Vencimento de 01/01/2027 a 31/01/2027 - Cliente: MARIA"));
}

TEST_F(Impressao, PedidoNaBobinaArquivoDeReferencia)
{
    c().execute(QStringLiteral("UPDATE EMPRESA SET ENDERECO = 'RUA A', NUMERO = '10', BAIRRO = 'CENTRO', CIDADE = 'JOINVILLE', FONE = '4733330000' WHERE CODIGO = 1"));
    // The street holds angle brackets, so the reference file also fixes how such characters come
    // out on the roll.
    c().execute(QStringLiteral("UPDATE PESSOA SET CNPJ = '12345678909', ENDERECO = 'RUA <B>', NUMERO = '5', CELULAR1 = '47999990000' WHERE CODIGO = 50"));
    // Fixed dates and figures that agree, 3 x 10,00 = 30,00 and 50,00 - 30,00 = 20,00, keep the
    // printed text the same on any day.
    inserir(c(), QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 42}, {"ID_CLIENTE", 50}, {"DATA_EMISSAO", QDate(2027, 1, 10)}, {"SUBTOTAL", D("30.00")},
                                                   {"DESCONTO", D("0")}, {"TOTAL", D("30.00")}, {"DINHEIRO", D("50.00")}, {"TROCO", D("20.00")},
                                                   {"FKEMPRESA", 1}});
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 7}, {"DESCRICAO", "CANETA AZUL"}, {"UNIDADE", "UN"}});
    inserir(c(), QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", 1}, {"FKVENDA", 42}, {"ITEM", 1}, {"ID_PRODUTO", 7}, {"QTD", D("3")},
                                                    {"UNIDADE", "UN"}, {"PRECO", D("10.00")}, {"VALOR_ITEM", D("30.00")}});
    inserir(c(), QStringLiteral("VENDAS_FPG"), {{"CODIGO", 1}, {"VENDAS_MASTER", 42}, {"ID_FORMA", 1}, {"VALOR", D("30.00")}, {"TOTAL", D("30.00")}});
    // FK_VENDA ties this instalment to sale 42. It is the "10/02/2027 15,00" looked for at the end
    // of the test.
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 9}, {"FK_VENDA", 42}, {"FKEMPRESA", 1}, {"VALOR", D("15.00")}, {"DTVENCIMENTO", QDate(2027, 2, 10)}});
    c().commit();
    const QDateTime quando(QDate(2027, 1, 10), QTime(14, 30, 0));
    const QStringList linhas = TextoPedidoBobina(*dados, 42, true, 48, true, quando);
    // With the variable set, the text just produced is written to the path it names, before the
    // comparison. If that path is the reference file itself, the comparison passes whatever was
    // printed, so the change in the file has to be read by a person.
    if (qEnvironmentVariableIsSet("GRAVAR_REFERENCIA")) {
        QFile f(QString::fromLocal8Bit(qgetenv("GRAVAR_REFERENCIA")));
        if (f.open(QIODevice::WriteOnly))
            f.write((linhas.join(u'\n') + u'\n').toUtf8());
    }
    // Opened in text mode, so a checkout with CRLF line ends still matches. The final line break
    // is added to the expected side because the writer above adds it too.
    QFile golden(QStringLiteral(VAREJO_FONTES "/tests/finance/golden/pedido_bobina.txt"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly | QIODevice::Text)) << golden.fileName().toStdString();
    EXPECT_EQ(linhas.join(u'\n') + u'\n', QString::fromUtf8(golden.readAll()));
    // No cash terminal: no payment lines, the total and the instalments stay.
    const QString semCaixa = TextoPedidoBobina(*dados, 42, false, 48, false, quando).join(u'\n');
    EXPECT_FALSE(semCaixa.contains(QStringLiteral("Troco")));
    EXPECT_TRUE(semCaixa.contains(QStringLiteral("Total......: 30,00")));
    EXPECT_TRUE(semCaixa.contains(QStringLiteral("10/02/2027 15,00")));
}
