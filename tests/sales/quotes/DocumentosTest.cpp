// The documents of quotations and sales: the A4 information lines, the receipt texts (column
// cuts, cash and non-cash terminals, instalments two per line), the template variables, and the
// addresses of the e-mail and the messaging number.
#include "finance/PedidoVenda.h"
#include "sales/quotes/DocumentosOrcamento.h"
#include "sales/quotes/DocumentosVenda.h"
#include "tests/sales/quotes/ApoioOrcamento.h"

#include <QDir>
#include <QFile>

using namespace orcamento;
using orc_apoio::D;
using orc_apoio::inserir;

namespace {

// Gives the database tests below a suite name of their own on the shared fixture. The plain TEST
// cases need no database, as they fill their structures through doc() and venda().
class Documentos : public orc_apoio::Base {};

// A quotation with matching amounts (1234.50 - 34.50 = 1200.00) but no address, contacts, validity
// or items. Each test adds just the fields whose output it checks.
TDocOrcamento doc()
{
    TDocOrcamento o;
    o.Achou = true;
    o.Codigo = 12;
    o.Data = QDate(2026, 3, 1);
    o.Situacao = QStringLiteral("A");
    o.Cliente = QStringLiteral("MARIA DAS DORES");
    o.Subtotal = D("1234.50");
    o.Desconto = D("34.50");
    o.Total = D("1200.00");
    return o;
}

// A sale whose figures agree: 2.5 x 44.00 = 110.00, less 10.00 is 100.00, settled by 50.00 in cash
// and five instalments of 10.00. Tests that expect exact text depend on these numbers.
fechamento::TDadosVenda venda()
{
    fechamento::TDadosVenda v;
    v.Codigo = 45;
    v.Vendedor = QStringLiteral("JOAO");
    v.Emissao = QDate(2026, 3, 1);
    v.Subtotal = D("110.00");
    v.Desconto = D("10.00");
    v.Total = D("100.00");
    v.Dinheiro = D("50.00");
    v.Troco = D("0");
    // Filled by position, so the values must follow the order in which the structure declares its
    // fields; the second is left empty.
    v.Empresa = {QStringLiteral("MERCADO"), QString(), QStringLiteral("BOA VISTA"), QStringLiteral("RUA B"), QStringLiteral("5"),
                 QStringLiteral("CENTRO"), QStringLiteral("LAGES"), QStringLiteral("SC"), QStringLiteral("4932221111")};
    v.Pessoa.Achou = true;
    v.Pessoa.Codigo = 2;
    v.Pessoa.Razao = QStringLiteral("MARIA DAS DORES");
    v.Pessoa.Endereco = QStringLiteral("RUA A");
    v.Pessoa.Numero = QStringLiteral("10");
    fechamento::TItemCupom i;
    i.IdProduto = 10;
    i.Descricao = QStringLiteral("CAMISETA");
    i.Qtd = D("2.5");
    i.Preco = D("44.00");
    i.Unidade = QStringLiteral("UN");
    v.Itens.push_back(i);
    v.Pagamentos.push_back({QStringLiteral("DINHEIRO"), D("50.00")});
    // A payment row of zero, kept here so that the tests can prove it is not printed.
    v.Pagamentos.push_back({QStringLiteral("CARTAO"), D("0")});
    // Months run from 4 to 8, giving due dates from 1 April to 1 August. The odd count leaves the
    // last receipt line half full.
    for (int k = 0; k < 5; ++k)
        v.Parcelas.push_back({QDate(2026, 4 + k, 1), D("10.00")});
    return v;
}

} // namespace

TEST(DocumentosOrcamento, JuntarParteAndTheAddressLine)
{
    // The part is trimmed, and the separator appears only when there is text on both sides: an
    // empty start gives "RUA", and a part made of blanks leaves the text unchanged.
    EXPECT_EQ(JuntarParte(QString(), QStringLiteral(", "), QStringLiteral(" RUA ")), QStringLiteral("RUA"));
    EXPECT_EQ(JuntarParte(QStringLiteral("RUA"), QStringLiteral(", "), QStringLiteral("  ")), QStringLiteral("RUA"));
    EXPECT_EQ(JuntarParte(QStringLiteral("RUA"), QStringLiteral(", "), QStringLiteral("10")), QStringLiteral("RUA, 10"));
    TDocOrcamento o = doc();
    // With street, number and city empty, their separators must vanish too, leaving "CENTRO/SC"
    // with no leading comma or dash.
    o.Bairro = QStringLiteral("CENTRO");
    o.UF = QStringLiteral("SC");
    const QStringList l = LinhasInfoOrcamentoA4(o);
    EXPECT_TRUE(l.contains(QStringLiteral("Endereço: CENTRO/SC"))) << l.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(l.last(), QStringLiteral("Subtotal: R$ 1.234,50   |   Desconto: R$ 34,50   |   TOTAL DO ORÇAMENTO: R$ 1.200,00"));
    // The number is padded to four digits, so 12 prints as 0012.
    EXPECT_EQ(TituloOrcamentoA4(o), QStringLiteral("Orçamento Nº 0012"));
    EXPECT_EQ(SubtituloOrcamentoA4(o), QStringLiteral("Cliente: MARIA DAS DORES   |   Emissão: 01/03/2026   |   Situação: ABERTO"));
}

TEST(DocumentosOrcamento, ValidityLineAndRemarksOnOneLine)
{
    TDocOrcamento o = doc();
    EXPECT_FALSE(LinhasInfoOrcamentoA4(o).join(QLatin1Char('|')).contains(QStringLiteral("Validade"))) << "VALIDADE 0 prints no line";
    // Counted from the issue date: 1 March plus 15 days is 16 March, the date expected below.
    o.Validade = 15;
    // Mixes both kinds of line break and a trailing blank. "\r\n" must become one space, not two,
    // and the blank at the end must go.
    o.Obs = QStringLiteral("linha 1\r\nlinha 2\nlinha 3 ");
    o.Telefone = QStringLiteral("4932220000");
    o.Email1 = QStringLiteral("a@b.c");
    o.Cnpj = QStringLiteral("123");
    o.IE = QStringLiteral("ISENTO");
    const QStringList l = LinhasInfoOrcamentoA4(o);
    EXPECT_TRUE(l.contains(QStringLiteral("Validade da proposta: 15 dia(s), até 16/03/2026")));
    EXPECT_TRUE(l.contains(QStringLiteral("Observação: linha 1 linha 2 linha 3")));
    EXPECT_TRUE(l.contains(QStringLiteral("Telefone: 4932220000   |   E-mail: a@b.c")));
    // When there is a tax number, its line comes before the others and shares the row with the
    // state registration.
    EXPECT_EQ(l.first(), QStringLiteral("CPF/CNPJ: 123   |   IE: ISENTO"));
}

TEST(DocumentosOrcamento, ReceiptCutsTheProductAt22AndTheVariantAt8)
{
    TDocOrcamento o = doc();
    // Fifty characters, more than the line holds, so the name must be cut to 44.
    o.Empresa.Fantasia = QString(50, QLatin1Char('F'));
    TItemDocOrcamento i;
    i.Produto = 10;
    i.Descricao = QStringLiteral("PRODUTO DE NOME MUITO COMPRIDO");
    i.Grade = QStringLiteral("AZUL MARINHO");
    i.Qtd = D("2.5");
    i.Preco = D("10.00");
    i.Total = D("25.00");
    o.Itens.push_back(i);
    // The print time is passed in, which keeps the lines independent of the clock.
    const QStringList l = LinhasOrcamentoBobina(o, QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
    EXPECT_EQ(l[0], QStringLiteral("<N>") + QString(44, QLatin1Char('F')) + QStringLiteral("</n>"));
    EXPECT_TRUE(l.contains(QStringLiteral("<N><ce>*** ORÇAMENTO No. 0012 ***</CE></n>")));
    // The first 22 characters of the description end in the blank after "MUITO", hence two spaces
    // before the variant: one from the cut and one between columns. "AZUL MARINHO" keeps its first
    // 8 characters, "AZUL MAR".
    EXPECT_TRUE(l.contains(QStringLiteral("<C> 10   PRODUTO DE NOME MUITO  AZUL MAR    2,5    10,00     25,00 </C>")))
        << l.join(QLatin1Char('\n')).toStdString();
    // Amounts are right-aligned in 12 columns, so 1.234,50 gets four blanks before it and 34,50
    // gets seven, and their decimals line up.
    EXPECT_TRUE(l.contains(QStringLiteral(" SUBTOTAL.:    1.234,50")));
    EXPECT_TRUE(l.contains(QStringLiteral(" DESCONTO.:       34,50")));
    EXPECT_EQ(l.last(), QStringLiteral("</corte>"));
}

TEST(DocumentosVenda, ReceiptOnCashAndNonCashTerminals)
{
    const fechamento::TDadosVenda v = venda();
    const QDateTime agora(QDate(2026, 3, 1), QTime(10, 30));
    // The same sale is printed twice and only the third argument, the cash terminal flag, differs.
    // Every difference between the two lists therefore comes from that flag.
    const QStringList caixa = LinhasPedidoBobina(v, 40, true, false, agora);
    const QStringList outro = LinhasPedidoBobina(v, 40, false, false, agora);
    // The title is centred with asterisks in 40 columns. Its 13 characters leave 27, and the odd
    // one goes to the right: 13 before and 14 after.
    EXPECT_TRUE(caixa.contains(QStringLiteral("<n>*************NOTA No. 0045**************</n>"))) << caixa.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(caixa.contains(QStringLiteral("</ae>SubtTotal..: 110,00")));
    EXPECT_TRUE(caixa.contains(QStringLiteral("Valor Pago.: 50,00")));
    EXPECT_TRUE(caixa.contains(QStringLiteral("DINHEIRO............: 50,00")));
    EXPECT_FALSE(caixa.join(QLatin1Char('\n')).contains(QStringLiteral("CARTAO"))) << "rows of 0 are left out";
    // A non-cash terminal prints the total but neither the subtotal nor the payment section.
    EXPECT_TRUE(outro.contains(QStringLiteral("Total......: 100,00")));
    EXPECT_FALSE(outro.join(QLatin1Char('\n')).contains(QStringLiteral("SubtTotal")));
    EXPECT_FALSE(outro.join(QLatin1Char('\n')).contains(QStringLiteral("Forma de pagamento")));
    // five instalments on three lines, the last with one
    const int i = outro.indexOf(QStringLiteral("<n>****************Parcelas****************</n>"));
    // Must stop the test when the heading is absent: indexOf would return -1, and the lines below
    // would be read from the wrong places.
    ASSERT_GE(i, 0);
    EXPECT_EQ(outro[i + 1], QStringLiteral("01/04/2026 10,00 01/05/2026 10,00"));
    EXPECT_EQ(outro[i + 2], QStringLiteral("01/06/2026 10,00 01/07/2026 10,00"));
    EXPECT_EQ(outro[i + 3], QStringLiteral("01/08/2026 10,00"));
    // The line total is quantity times price, 2.5 x 44.00 = 110,00.
    EXPECT_TRUE(outro.contains(QStringLiteral("<c>                     2,5   UN    44,00         110,00</c>")));
    // the address only when chosen
    EXPECT_FALSE(outro.join(QLatin1Char('\n')).contains(QStringLiteral("Endereco..:")));
    // The receipt joins street and number with a bare comma, unlike the A4 lines, which put a
    // space after it.
    EXPECT_TRUE(LinhasPedidoBobina(v, 40, false, true, agora).contains(QStringLiteral("Endereco..: RUA A,10")));
}

TEST(DocumentosVenda, A4InformationLinesWithAndWithoutAddress)
{
    TCabecalhoPedidoA4 c;
    c.Razao = QStringLiteral("MARIA");
    c.Endereco = QStringLiteral("RUA A");
    c.Numero = QStringLiteral("10");
    c.Bairro = QStringLiteral("CENTRO");
    c.Municipio = QStringLiteral("LAGES");
    c.UF = QStringLiteral("SC");
    c.Celular1 = QStringLiteral("49999998888");
    c.FormaPagamento = QStringLiteral("PIX");
    c.Observacoes = QStringLiteral("ENTREGAR DE MANHA");
    // Without the address flag, the phone and the payment method are dropped along with the
    // address. Comparing whole lists also proves the order and that no further line slips in.
    EXPECT_EQ(LinhasInfoPedidoA4(c, false), (QStringList{QStringLiteral("Cliente: MARIA"), QStringLiteral("Observações: ENTREGAR DE MANHA")}));
    EXPECT_EQ(LinhasInfoPedidoA4(c, true),
              (QStringList{QStringLiteral("Cliente: MARIA"), QStringLiteral("Endereço: RUA A, 10"), QStringLiteral("Bairro/Cidade: CENTRO - LAGES/SC"),
                           QStringLiteral("Fone: 49999998888"), QStringLiteral("Forma de pagamento: PIX"),
                           QStringLiteral("Observações: ENTREGAR DE MANHA")}));
    // Set after the list checks because these fields feed the subtitle. The time must keep its
    // leading zero in the minutes, 14:05.
    c.Hora = QTime(14, 5);
    c.Emissao = QDate(2026, 3, 1);
    c.Vendedor = QStringLiteral("JOAO");
    EXPECT_EQ(SubtituloPedidoA4(c), QStringLiteral("Data 01/03/2026 às 14:05  |  Vendedor: JOAO"));
}

TEST(DocumentosVenda, TheFFPGVariable)
{
    // The leading blank of the instalment text is kept, which is what separates it from "Parc:".
    EXPECT_EQ(fechamento::VariavelFFPGPedido({}, QStringLiteral(" 01/04/2026 10,00")), QStringLiteral(" Parc: 01/04/2026 10,00"))
        << "without payment rows, the instalments only";
    // The card row is zero and is skipped, and the empty instalment text adds no "Parc:" label.
    EXPECT_EQ(fechamento::VariavelFFPGPedido({{QStringLiteral("PIX"), D("1234.5")}, {QStringLiteral("CARTAO"), D("0")}}, QString()),
              QStringLiteral(" PIX:1.234,50 "));
}

TEST(DocumentosVenda, EmailInLowerCaseAndMessagingTakesTheMobile)
{
    // Blanks around the address and capital letters are both removed before it is used.
    const TEmailPedido e = EmailPedido(45, QStringLiteral("MERCADO"), QStringLiteral(" Maria@Exemplo.com.BR "), QStringLiteral("/x/VUK.PDF"));
    EXPECT_EQ(e.Para, QStringLiteral("maria@exemplo.com.br"));
    EXPECT_EQ(e.Assunto, QStringLiteral("PEDIDO DE VENDA N.45"));
    EXPECT_EQ(e.Mensagem, QStringLiteral("SEGUE EM ANEXO PEDIDO DE VENDA N.45"));
    EXPECT_TRUE(EmailPedido(45, QString(), QString(), QString()).Para.isEmpty()) << "an empty address is asked in the form";
    fechamento::TPessoaCupom p;
    p.Fone1 = QStringLiteral("4932220000");
    // No mobile is set yet, so the landline is the fallback.
    EXPECT_EQ(WhatsPedido(45, p, QString(), QString()).Fone, QStringLiteral("4932220000"));
    // An empty file path means there is nothing to attach, and the message says so at its end.
    EXPECT_TRUE(WhatsPedido(45, p, QString(), QString()).Mensagem.endsWith(QStringLiteral("(nao foi possivel anexar o arquivo)")));
    p.Celular1 = QStringLiteral("49999998888");
    const TWhatsPedido w = WhatsPedido(45, p, QString(), QStringLiteral("/x.pdf"));
    // Once a mobile exists it takes precedence, even though the landline is still filled.
    EXPECT_EQ(w.Fone, QStringLiteral("49999998888"));
    // With a file path the note about the attachment is absent. The number is padded here (0045),
    // while the e-mail subject above prints plain 45.
    EXPECT_EQ(w.Mensagem, QStringLiteral("Segue o pedido número 0045."));
    EXPECT_EQ(w.Origem, QStringLiteral("PEDIDO"));
}

// The sales list's e-mail goes to the company's own address, not the customer's.
TEST_F(Documentos, TheSalesListsEmailGoesToTheCompany)
{
    // An UPDATE, so it relies on company 1 having been created by the parent fixture. The stored
    // address has blanks and capitals to show that it is normalised on reading.
    c().execute(QStringLiteral("UPDATE EMPRESA SET FANTASIA = 'MERCADO', EMAIL = ' Loja@Mercado.com.BR ' WHERE CODIGO = 1"));
    c().commit();
    const TEmailPedido e = EmailPedidoDaEmpresa(*dados, 45, QStringLiteral("/x/VUK.PDF"));
    EXPECT_EQ(e.Para, QStringLiteral("loja@mercado.com.br"));
    EXPECT_EQ(e.Nome, QStringLiteral("MERCADO"));
    EXPECT_EQ(e.Assunto, QStringLiteral("PEDIDO DE VENDA N.45"));
    EXPECT_EQ(e.Anexo, QStringLiteral("/x/VUK.PDF"));
}

TEST_F(Documentos, TheQuotationFromTheDatabaseAndItsPdf)
{
    orcamento::TOrcamento o(*dados);
    const int codigo = o.Novo();
    orcamento::TCabecalhoOrcamento cab = o.Cabecalho();
    // Taking the first result relies on the search finding customer 2, whose name starts with
    // MARIA.
    o.TomarCliente(&o.ListarClientes(QStringLiteral("MARIA"))[0]);
    // The header must be read again: cab is a copy made before the customer was taken, and writing
    // that older copy back would lose the customer's data.
    cab = o.Cabecalho();
    o.DefinirCabecalho(cab);
    o.GravarCabecalho();
    // The text before the asterisk is the quantity. Two shirts must become one line, as the item
    // count below confirms.
    o.AdicionarPorCodigoBarras(QStringLiteral("2*7891000100103"));
    const TDocOrcamento d = LerDocOrcamento(*dados, codigo);
    ASSERT_TRUE(d.Achou);
    // No salesperson is chosen in this test; JOAO comes from the default in the sale parameters.
    EXPECT_EQ(d.Vendedor, QStringLiteral("JOAO"));
    // The document keeps the address as it was stored. Lower case is applied later, when
    // EmailOrcamento builds the message.
    EXPECT_EQ(d.Email1, QStringLiteral("Maria@Exemplo.com.br"));
    ASSERT_EQ(d.Itens.size(), 1u);
    EXPECT_EQ(d.Itens[0].Descricao, QStringLiteral("CAMISETA"));
    const TEmailDocumento e = EmailOrcamento(d, QStringLiteral("a.pdf"));
    EXPECT_EQ(e.Para, QStringLiteral("maria@exemplo.com.br")) << "the customer's EMAIL1 in lower case";
    EXPECT_EQ(e.Assunto, QStringLiteral("ORCAMENTO N.%1").arg(codigo));
    EXPECT_EQ(WhatsOrcamento(d, QString()).Fone, QStringLiteral("49999998888"));
    // the template beside the program
    QDir().mkpath(pasta + QStringLiteral("/Relatorio"));
    // QFile::copy does not overwrite and returns false when the target exists, so a template left
    // by an earlier run has to go first.
    QFile::remove(pasta + QStringLiteral("/Relatorio/RelOrcamento.xml"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VAREJO_RELATORIOS "/RelOrcamento.xml"), pasta + QStringLiteral("/Relatorio/RelOrcamento.xml")));
    const QString pdf = GerarPdfOrcamento(*dados, codigo, pasta, ArquivoPdfWhatsOrcamento(pasta, codigo));
    EXPECT_TRUE(pdf.endsWith(QStringLiteral("/Temp/ORCAMENTO%1.pdf").arg(codigo)));
    // A size check instead of a content check: a missing file reports 0 and fails, and so does a
    // nearly empty one.
    EXPECT_GT(QFile(pdf).size(), 500);
    // the receipt file
    QString impresso;
    // The callback takes the printer's place and captures the text. The same call must also leave
    // orcamento.txt in the folder.
    ImprimirOrcamentoBobina(*dados, codigo, pasta, [&](const QString &t) { impresso = t; });
    EXPECT_TRUE(impresso.contains(QStringLiteral("Cliente...: MARIA DAS DORES")));
    EXPECT_TRUE(QFile::exists(pasta + QStringLiteral("/orcamento.txt")));
}
