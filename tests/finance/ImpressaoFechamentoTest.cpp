// The texts of a finished sale: drawer lines of the change, the preview coupon, the sale ticket
// and product tickets, the payment summary and the thank-you message.
#include "finance/ImpressaoFechamento.h"
#include "tests/support/ImpressaoHostil.h"

#include <gtest/gtest.h>

using namespace fechamento;

namespace {

// Amounts are built from text, with a point as separator, so that cents are exact. A double such
// as 0.30 has no exact binary value.
Decimal D(const char *s) { return Decimal::fromString(QLatin1String(s)); }

TEST(GavetaDoTroco, NotasSemCasasMoedasComDuasEAteSeisLinhas)
{
    // In 187.65 five notes make 185 and would leave several more kinds, so the sixth line states
    // the remaining 2,65 as a sum. In 27.41 the five lines make 27,35 and the last one holds 0,06.
    // The 0.30 case fits in two lines and needs no such sum.
    struct Caso {
        const char *troco;
        QStringList linhas;
    } casos[] = {
        {"187.65", {"1 x  R$ 100", "1 x  R$ 50", "1 x  R$ 20", "1 x  R$ 10", "1 x  R$ 5", "+ R$ 2,65 em valores menores"}},
        {"0.30", {"1 x  R$ 0,25", "1 x  R$ 0,05"}},
        {"400.00", {"2 x  R$ 200"}},
        {"0", {}},
        // Seven kinds: the last line holds the rest, so the lines add up to the change.
        {"27.41", {"1 x  R$ 20", "1 x  R$ 5", "1 x  R$ 2", "1 x  R$ 0,25", "1 x  R$ 0,10", "+ R$ 0,06 em valores menores"}},
    };
    for (const auto &c : casos)
        EXPECT_EQ(LinhasGaveta(D(c.troco)), c.linhas) << c.troco;
    // Zero has its own title and, in the table above, an empty list of lines. One cent is already
    // change to give back.
    EXPECT_EQ(TituloTroco(D("0")), QStringLiteral("SEM TROCO"));
    EXPECT_EQ(TituloTroco(D("0.01")), QStringLiteral("TROCO A DEVOLVER"));
}

// The sale the coupon and ticket tests share. Its figures agree: 3 x 4,50 = 13,50, less 1,00 is
// 12,50, and 20,00 paid leaves 7,50. It is returned by value, so a test may alter its copy without
// affecting the others.
TDadosVenda vendaExemplo()
{
    TDadosVenda v;
    v.Codigo = 7;
    // Longer than a 40-column line can hold. "Cliente: " takes 9 columns, so the coupon keeps the
    // first 31 characters of the name.
    v.Cliente = QStringLiteral("MARIA APARECIDA DOS SANTOS DE OLIVEIRA E SOUZA LTDA");
    v.Vendedor = QStringLiteral("JOAO");
    v.Emissao = QDate(2026, 12, 17);
    v.Subtotal = D("13.50");
    v.Desconto = D("1.00");
    v.Total = D("12.50");
    v.Dinheiro = D("20.00");
    v.Troco = D("7.50");
    v.Empresa = {QStringLiteral("MERCADO BOA VISTA LTDA"), QStringLiteral("12345678000190"), QStringLiteral("BOA VISTA"),
                 QStringLiteral("RUA A"), QStringLiteral("10"), QStringLiteral("CENTRO"), QStringLiteral("LAGES"),
                 QStringLiteral("SC"), QStringLiteral("4932220000")};
    v.Pessoa.Achou = true;
    v.Pessoa.Codigo = 12;
    v.Pessoa.Razao = QStringLiteral("MARIA");
    v.Pessoa.Fone1 = QStringLiteral("4933");
    // The fields go by position: code, description, quantity, unit price, discount, total, unit
    // and note. The four decimals in the middle have the same type, so swapping two of them
    // compiles and shows up only in the printed text.
    v.Itens.push_back({1234567, QStringLiteral("REFRIGERANTE DE COLA GARRAFA PET DOIS LITROS SABOR ORIGINAL ZZ"), D("3"), D("4.50"),
                       D("1.00"), D("12.50"), QStringLiteral("UN"), QStringLiteral("gelado")});
    // The card payment of zero is there to be left out: the coupon, the summary and the ticket
    // must list cash alone.
    v.Pagamentos = {{QStringLiteral("DINHEIRO"), D("20.00")}, {QStringLiteral("CARTAO"), D("0")}};
    return v;
}

TEST(CupomDaVenda, TextoDeQuarentaColunasComCortes)
{
    // The whole text is compared, so a changed space, cut or line order fails the test. The
    // discount prints with a minus sign, and the last line has no line break after it.
    const QString esperado = QStringLiteral(
        "MERCADO BOA VISTA LTDA\n"
        "CNPJ 12345678000190\n"
        "----------------------------------------\n"
        "CUPOM NAO FISCAL - SIMULACAO\n"
        "Venda 7                 17/12/2026 09:05\n"
        "Cliente: MARIA APARECIDA DOS SANTOS DE O\n"
        "----------------------------------------\n"
        "ITEM DESCRICAO            QTD    VALOR\n"
        "----------------------------------------\n"
        "  1 REFRIGERANTE DE COLA     3    12,50\n"
        "----------------------------------------\n"
        "SUBTOTAL                           13,50\n"
        "DESCONTO                           -1,00\n"
        "TOTAL                              12,50\n"
        "\n"
        "DINHEIRO                           20,00\n"
        "TROCO                               7,50\n"
        "----------------------------------------\n"
        "    Obrigado pela preferencia!");
    // The moment of printing is passed in, so the result does not depend on the clock. Five past
    // nine also shows the leading zeros in 09:05.
    EXPECT_EQ(CupomSimulacao(vendaExemplo(), QDateTime(QDate(2026, 12, 17), QTime(9, 5))), esperado);
    // The second argument is the same in both calls, so here the first one alone decides between
    // printing at this till and asking the cashier.
    EXPECT_EQ(DestinoDoCupom(true, QStringLiteral("N")), QStringLiteral("Ao fechar a venda, o cupom sai na impressora deste caixa."));
    EXPECT_EQ(DestinoDoCupom(false, QStringLiteral("N")),
              QStringLiteral("Ao fechar a venda, o caixa pergunta: imprimir, mandar por WhatsApp ou nenhum dos dois."));
}

TEST(MensagensDaVenda, AgradecimentoResumoEVariaveisDoRelatorio)
{
    TDadosVenda v = vendaExemplo();
    // A discount of zero drops its line from the message, leaving just the total. Further down,
    // 1234.5 brings the line back as 1.234,50.
    v.Desconto = D("0");
    EXPECT_EQ(MensagemAgradecimento(v),
              QStringLiteral("Sua compra foi registrada com o número 0007.\r\n\r\nTotal: R$ 12,50\r\n\r\nObrigado pela preferência!"));
    // The closing sentence depends on the path: an empty one says the document could not be
    // attached, a filled one announces it. The third argument is the document's name inside either
    // sentence.
    EXPECT_TRUE(MensagemWhatsApp(v, QString(), QStringLiteral("pedido")).endsWith(QStringLiteral("\r\n\r\n(nao foi possivel anexar o pedido)")));
    EXPECT_TRUE(MensagemWhatsApp(v, QStringLiteral("/x.pdf"), QStringLiteral("cupom fiscal")).endsWith(QStringLiteral("Segue o cupom fiscal em anexo.")));
    v.Desconto = D("1234.5");
    EXPECT_TRUE(MensagemAgradecimento(v).contains(QStringLiteral("\r\nDesconto: R$ 1.234,50\r\n")));
    // Each payment is written as name:value between bars. The zero card payment leaves neither an
    // entry nor an empty pair of bars.
    EXPECT_EQ(ResumoFormasPagamento(v), QStringLiteral("|DINHEIRO:20,00|"));
    // The blank before TOTAL is part of the result. The value is padded to two decimals, from 12.5
    // to 12,50.
    EXPECT_EQ(VariavelFPG(D("12.5")), QStringLiteral(" TOTAL:12,50"));
    EXPECT_EQ(VariavelFFPG(QStringLiteral("X"), v, QString()), QStringLiteral("X DINHEIRO:20,00"));
}

TEST(TicketsDaVenda, CabecalhoCentralizadoPelasColunas)
{
    // "DAV No. 0007" has 12 characters. At 48 columns the other 36 split into 18 and 18; at 15 the
    // spare 3 split into 1 and 2, the odd star going to the right. At 12 nothing is added, and at
    // 10 the text itself is cut.
    struct Caso {
        int colunas;
        QString linha;
    } casos[] = {
        {48, QStringLiteral("<n>") + QString(18, u'*') + QStringLiteral("DAV No. 0007") + QString(18, u'*') + QStringLiteral("</n>")},
        {12, QStringLiteral("<n>DAV No. 0007</n>")},
        {10, QStringLiteral("<n>DAV No. 00</n>")},
        {15, QStringLiteral("<n>*DAV No. 0007**</n>")},
    };
    // The number is expected at index 5, so a line added to or removed from the ticket's head
    // breaks this test even if the centring is right.
    for (const auto &c : casos)
        EXPECT_EQ(LinhasDAV(vendaExemplo(), c.colunas, true, false, QTime(9, 5)).at(5), c.linha) << c.colunas;
}

TEST(TicketsDaVenda, DAVDoCaixaComItemLongoParcelasEObservacao)
{
    TDadosVenda v = vendaExemplo();
    // Three instalments of 4, 4 and 4,50 add up to the total of 12,50. Being an odd number, they
    // show two to a line and the last one alone.
    v.Parcelas = {{QDate(2027, 1, 17), D("4")}, {QDate(2027, 2, 17), D("4")}, {QDate(2027, 3, 17), D("4.50")}};
    const QStringList l = LinhasDAV(v, 48, true, false, QTime(9, 5, 0));
    // The column heading is located first and the item lines are checked relative to it, so
    // changes in the head of the ticket do not matter here.
    const int i = int(l.indexOf(QStringLiteral("<c><n>|COD|  |DESCRICAO| QTD|   |UND| |VL.UN|  |DESC|     |TOTAL|</c></n>")));
    // indexOf returns -1 when the heading is missing, and the offsets below would then read
    // unrelated lines.
    ASSERT_GT(i, 0);
    // A long description gets a line of its own and is cut, here just after "LITROS " with the
    // blank kept. Quantity, unit and prices move to the next line and the note to the one after.
    EXPECT_EQ(l.at(i + 2), QStringLiteral("<c>1234567 REFRIGERANTE DE COLA GARRAFA PET DOIS LITROS </c>"));
    EXPECT_EQ(l.at(i + 3), QStringLiteral("<c>                     3     UN    4,50      1,00       12,50</c>"));
    EXPECT_EQ(l.at(i + 4), QStringLiteral("<c>       obs: gelado</c>"));
    EXPECT_TRUE(l.contains(QStringLiteral("<ae><n>SubtTotal..: 12,50")));
    EXPECT_TRUE(l.contains(QStringLiteral("Desconto...: 01,00")));
    EXPECT_TRUE(l.contains(QStringLiteral("DINHEIRO............: 20,00")));
    // Checked with the exact text a zero card payment would have, in the same layout as the cash
    // line above.
    EXPECT_FALSE(l.contains(QStringLiteral("CARTAO..............: 0,00")));
    EXPECT_TRUE(l.contains(QStringLiteral("17/01/2027 4,00 17/02/2027 4,00")));
    EXPECT_TRUE(l.contains(QStringLiteral("17/03/2027 4,50")));
    EXPECT_EQ(l.last(), QStringLiteral("</corte>"));
    EXPECT_TRUE(l.contains(QStringLiteral("<ce>**Obrigado Pela Preferência**</ce>")));

    // Not a till: no subtotal, paid amount, change or payment lines.
    const QStringList b = LinhasDAV(v, 48, false, false, QTime(9, 5, 0));
    // filter() matches part of a line, so a size of 0 rules the word out wherever it might stand.
    // The total must still appear exactly once.
    EXPECT_EQ(b.filter(QStringLiteral("SubtTotal")).size(), 0);
    EXPECT_EQ(b.filter(QStringLiteral("Troco")).size(), 0);
    EXPECT_EQ(b.filter(QStringLiteral("DINHEIRO")).size(), 0);
    EXPECT_EQ(b.filter(QStringLiteral("Total......: 12,50")).size(), 1);
}

TEST(TicketsDaVenda, TicketDeProduto)
{
    // The expected number line takes its stars from PadCenter itself, which ties the ticket to
    // that function and not to one spelling. Sale 55 is padded to 0055 and the time includes
    // seconds.
    EXPECT_EQ(LinhasTicket(QStringLiteral("BOA VISTA"), 55, QDate(2026, 12, 17), QStringLiteral("JOAO"), QStringLiteral("PASTEL"), 20,
                           QTime(9, 5, 7)),
              (QStringList{QStringLiteral("<n>BOA VISTA</n>"), QStringLiteral("</linha_simples>"),
                           QStringLiteral("<n>***TICKET No. 0055***</n>").replace(QStringLiteral("***TICKET No. 0055***"),
                                                                                  PadCenter(QStringLiteral("TICKET No. 0055"), 20, u'*')),
                           QStringLiteral("DATA:17/12/2026"), QStringLiteral("Hora:09:05:07"), QStringLiteral("Vendedor:JOAO"),
                           QStringLiteral("</linha_simples>"), QStringLiteral("<n>PASTEL</n>"), QStringLiteral("</linha_simples>"),
                           QStringLiteral("</corte>")}));
    // PadCenter is pinned to a literal here, since the comparison above would agree with whatever
    // it returned. Of the 5 spare columns, 2 go to the left and 3 to the right.
    EXPECT_EQ(PadCenter(QStringLiteral("TICKET No. 0055"), 20, u'*'), QStringLiteral("**TICKET No. 0055***"));
}

// A hostile name in every field from data of the sale ticket (DAV, with the delivery address) and
// of the product ticket prints as text.
TEST(TicketsDaVenda, NomeHostilSaiComoTexto)
{
    // The callback turns a name into the complete printed text, which the helper then examines.
    // Layout tags such as <n> and </corte> travel in the same lines as the data, so a name must
    // not be able to act as one. A new text field on the ticket belongs in this list too.
    testes::ConferirNomeHostil([](const QString &nome) {
        TDadosVenda v = vendaExemplo();
        v.Empresa.Fantasia = v.Empresa.Endereco = nome;
        v.Pessoa.Razao = v.Pessoa.Endereco = v.Pessoa.Bairro = nome;
        v.Vendedor = v.Observacoes = nome;
        v.Itens.front().Descricao = v.Itens.front().Observacao = v.Itens.front().Unidade = nome;
        v.Pagamentos.front().Forma = nome;
        // The fourth argument turns the delivery address on. Without it the person's address
        // fields would not be put to the test.
        return LinhasDAV(v, 48, true, true, QTime(9, 5)).join(u'\n');
    });
    // The name goes in as company, seller and product, the three texts the product ticket
    // receives.
    testes::ConferirNomeHostil([](const QString &nome) {
        return LinhasTicket(nome, 55, QDate(2026, 12, 17), nome, nome, 48, QTime(9, 5, 7)).join(u'\n');
    });
}

} // namespace
