// Home cards: identity, layout arithmetic, and the figures of the day and month.

#include "apps/orvalen/principal/PainelInicio.h"
#include "tests/core/access/Apoio.h"
#include "ui/shell/ConfigVisualUI.h"

#include <gtest/gtest.h>

// Checks the arithmetic and texts of the home cards without a database, then fills tables and
// reads the figures back through TPainelInicio. The object is built for one connection and one
// company, Carregar runs the queries for a set of cards and a reference day, and Valor then
// returns the stored text, colour and hint by panel and label. Rows are committed before Carregar,
// except where a test shows that pending rows stay unseen. The reference day is fixed, so the
// month limits do not depend on the clock.
TEST(PainelInicio, LayoutOfTheCards)
{
    // Five cards: two rows (three and two), 3 × 306 + 8 + 300 + 16 wide.
    const TDisposicaoCards cinco = DisporCards({93, 120, 93, 93, 100});
    // The height is margin, rows and gap: the first row is max(93, 120, 93) = 120 and the second
    // max(93, 100) = 100, so 24 + 120 + 16 + 100 + 24 = 284.
    EXPECT_EQ(cinco.Area, QSize(1242, 24 + 120 + 16 + 100 + 24));
    // The size is asserted first because the rectangles below are read by index.
    ASSERT_EQ(cinco.Cards.size(), 5u);
    EXPECT_EQ(cinco.Cards[0], QRect(24, 24, 290, 120)) << "a row is as high as its highest card";
    // Columns advance by 306, a card of 290 plus a gap of 16: 24, 330 and 636.
    EXPECT_EQ(cinco.Cards[2], QRect(636, 24, 290, 120));
    // The fifth card opens the middle column of the second row, at y = 24 + 120 + 16 = 160, and
    // takes that row's height of 100.
    EXPECT_EQ(cinco.Cards[4], QRect(330, 160, 290, 100));
    // None: 24 + 300 + 16 by 200; one short card still gives 200 of height.
    EXPECT_EQ(DisporCards({}).Area, QSize(340, 200));
    // The width follows the general rule, 306 per column plus 324, giving 630. With no card that
    // rule would give 324, not the 340 expected above, so the empty panel is a case of its own.
    // The height would be 24 + 93 + 24 = 141 and is raised to the minimum of 200.
    EXPECT_EQ(DisporCards({93}).Area, QSize(306 + 8 + 316, 200));
    // The content gets 16 added and the result never falls below 93: 60 + 16 = 76 is raised to 93,
    // 77 + 16 = 93 sits exactly on the limit, and 90 gives 106.
    EXPECT_EQ(AlturaNaturalCard(60), 93);
    EXPECT_EQ(AlturaNaturalCard(77), 93);
    EXPECT_EQ(AlturaNaturalCard(90), 106);
    // Vertically the area is centred, (900 - 300) / 2 = 300. Horizontally it is wider than the
    // space, and (1000 - 1242) / 2 = -121 is held at 0 so that the left edge stays reachable.
    EXPECT_EQ(CentrarArea(QSize(1000, 900), QSize(1242, 300)), QPoint(0, 300));
}

TEST(PainelInicio, IdentityHintsAndFormats)
{
    QString glifo;
    TCor cor = 0;
    // The panel name is matched without regard to case; the other tests write it in lower case.
    EXPECT_TRUE(IdentidadeDoCard(QStringLiteral("PNL_NFCE"), glifo, cor));
    EXPECT_EQ(cor, 0xE83E8Cu);
    EXPECT_EQ(glifo, QString(QChar(0xF543)));
    // The variables still hold the values of the previous card, so this also shows that an unknown
    // panel overwrites both outputs, with an empty glyph and a neutral colour, and does not leave
    // them as they were.
    EXPECT_FALSE(IdentidadeDoCard(QStringLiteral("pnl_outro"), glifo, cor));
    EXPECT_TRUE(glifo.isEmpty());
    EXPECT_EQ(cor, 0x6C757Du);
    ASSERT_EQ(CardsInicio().size(), 12u);

    // A part whose count is zero is dropped together with the separator, so the hint never reads
    // "0 ...". When both are zero a fixed sentence takes their place.
    EXPECT_EQ(DicaPendencias(3, QStringLiteral("gravada(s) sem transmitir"), 1, QStringLiteral("rejeitada(s)")),
              QStringLiteral("3 gravada(s) sem transmitir · 1 rejeitada(s)"));
    EXPECT_EQ(DicaPendencias(0, QStringLiteral("a"), 2, QStringLiteral("com erro")), QStringLiteral("2 com erro"));
    EXPECT_EQ(DicaPendencias(0, QStringLiteral("a"), 0, QStringLiteral("b")), QStringLiteral("Nada pendente no mês"));
    // Four digits is a minimum width, not a limit: 12345 is shown whole.
    EXPECT_EQ(FormatoContagem(4), QStringLiteral("0004"));
    EXPECT_EQ(FormatoContagem(12345), QStringLiteral("12345"));
    // Amounts get two decimals and a comma, with no thousands separator.
    EXPECT_EQ(FormatoValor(db::Decimal::fromString(QStringLiteral("1234.5"))), QStringLiteral("1234,50"));
}

namespace {
// Amounts go from text straight to db::Decimal, so no binary floating point rounding can reach the
// sums compared below.
QVariant dec(const char *v)
{
    return QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(v)));
}
} // namespace

class Painel : public login_teste::ComBanco {
protected:
    // Both dates of the sale get the same day, so these tests do not tell which of the two a
    // figure is read by. A change from one column to the other would pass unnoticed here.
    void venda(int codigo, const QDate &data, const char *situacao, const char *total, const char *desconto = "0", int emp = 1)
    {
        teste::InserirMinimo(c(), QStringLiteral("VENDAS_MASTER"),
                             {{QStringLiteral("CODIGO"), codigo},
                              {QStringLiteral("FKEMPRESA"), emp},
                              {QStringLiteral("DATA_SAIDA"), data},
                              {QStringLiteral("DATA_EMISSAO"), data},
                              {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)},
                              {QStringLiteral("TOTAL"), dec(total)},
                              {QStringLiteral("DESCONTO"), dec(desconto)}},
                             QStringLiteral("x"));
    }
    // A venda of 0 stores NULL in FK_VENDA, which makes a receipt tied to no sale: it counts in
    // the receipts card without touching the fiscal share of the sales.
    void nfce(int codigo, int venda, const QDate &data, const char *situacao, const char *total = "10")
    {
        teste::InserirMinimo(c(), QStringLiteral("NFCE_MASTER"),
                             {{QStringLiteral("CODIGO"), codigo},
                              {QStringLiteral("FK_VENDA"), venda > 0 ? QVariant(venda) : QVariant()},
                              {QStringLiteral("FKEMPRESA"), 1},
                              {QStringLiteral("MODELO"), QStringLiteral("65")},
                              {QStringLiteral("DATA_EMISSAO"), data},
                              {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)},
                              {QStringLiteral("TOTAL"), dec(total)}},
                             QStringLiteral("x"));
    }
    // A day in the middle of December keeps small offsets inside the month, while 20 days back
    // falls in November and the following month falls in another year.
    QDate hoje{2026, 12, 17};
    // The set asks Carregar for the complete list of cards; a panel left out of it is not loaded
    // unless it is one of the top counters.
    QSet<QString> todos()
    {
        QSet<QString> s;
        for (const TCardInicio &c : CardsInicio())
            s.insert(QString::fromLatin1(c.Painel));
        return s;
    }
};

TEST_F(Painel, MonthFiguresOfSalesTicketAndReceipts)
{
    empresa(1, QStringLiteral("LOJA"));
    // Sales 1 and 2 are the finished ones of the month. The cancelled one, the November one and
    // the other company's are there to be left out, with amounts that would show in the total if
    // they were not.
    venda(1, hoje, "F", "100.00", "5.00");
    venda(2, hoje.addDays(-3), "F", "50.00");
    venda(3, hoje, "C", "70.00");
    venda(4, QDate(2026, 11, 30), "F", "30.00");  // previous month
    venda(5, hoje, "F", "999.00", "0", 2);        // another company
    // Sale 1 authorised both as NFC-e and NF-e: counted once as fiscal.
    nfce(1, 1, hoje, "T", "100");
    teste::InserirMinimo(c(), QStringLiteral("NFE_MASTER"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKVENDA"), 1}, {QStringLiteral("FKEMPRESA"), 1},
                          {QStringLiteral("DATA_EMISSAO"), hoje}, {QStringLiteral("SITUACAO"), QStringLiteral("2")}},
                         QStringLiteral("x"));
    // Three pending and one rejected receipt of the month, one offline.
    nfce(2, 0, hoje, "G");
    nfce(3, 0, hoje, "G");
    nfce(4, 0, hoje.addDays(-1), "G");
    nfce(5, 0, hoje, "R");
    nfce(6, 0, hoje, "O");
    nfce(7, 0, QDate(2026, 11, 2), "G"); // last month: not counted
    // The lanes further down read through other connections, which see committed rows only.
    c().commit();

    TPainelInicio p(c(), 1);
    p.Carregar(todos(), hoje);
    // 100 + 50 = 150. The discount of 5 is not taken from the total; it is reported under its own
    // label.
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_vendas"), QStringLiteral("TOTAL (R$)")).Texto, QStringLiteral("150,00"));
    // Sale 1 has two fiscal documents, and a plain join would count it twice and give 200. Sale 2
    // has none and makes up the non-fiscal 50.
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_vendas"), QStringLiteral("FISCAIS (R$)")).Texto, QStringLiteral("100,00"));
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_vendas"), QStringLiteral("NÃO FISCAIS (R$)")).Texto, QStringLiteral("50,00"));
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_vendas"), QStringLiteral("DESCONTOS (R$)")).Texto, QStringLiteral("5,00"));
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_vendas"), QStringLiteral("CANCELADAS")).Texto, QStringLiteral("0001"));
    // The average divides the month's total by its finished sales, 150 / 2 = 75. The previous
    // month has a single sale of 30.
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_ticket"), QStringLiteral("NO MÊS (R$)")).Texto, QStringLiteral("75,00"));
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_ticket"), QStringLiteral("MÊS ANTERIOR (R$)")).Texto, QStringLiteral("30,00"));
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_ticket"), QStringLiteral("ATENDIMENTOS")).Texto, QStringLiteral("0002"));

    const TValorCard pend = p.Valor(QStringLiteral("pnl_nfce"), QStringLiteral("PENDENTES/ERRO"));
    // Three receipts in "G" and one in "R" make four. The offline one has its own label, and the
    // authorised one counts as issued.
    EXPECT_EQ(pend.Texto, QStringLiteral("0004"));
    EXPECT_EQ(pend.Cor, 0xDC3545u);
    EXPECT_EQ(pend.Dica, QStringLiteral("3 gravada(s) sem transmitir · 1 rejeitada(s)"));
    const TValorCard cont = p.Valor(QStringLiteral("pnl_nfce"), QStringLiteral("CONTING."));
    EXPECT_EQ(cont.Texto, QStringLiteral("0001"));
    EXPECT_EQ(cont.Dica, QStringLiteral("1 emitida(s) off-line"));
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_nfce"), QStringLiteral("EMITIDAS")).Texto, QStringLiteral("0001"));
    const TValorCard nfe = p.Valor(QStringLiteral("pnl_nfe"), QStringLiteral("PENDENTES/ERRO"));
    EXPECT_EQ(nfe.Texto, QStringLiteral("0000"));
    // With nothing pending the figure returns to the ordinary text colour; red is kept for a count
    // above zero.
    EXPECT_EQ(nfe.Cor, 0x212529u);
    EXPECT_EQ(nfe.Dica, QStringLiteral("Nada pendente no mês"));

    // The same figures with the cards in lanes on two more connections, as the main window runs them.
    auto c1 = banco->conectar(), c2 = banco->conectar();
    TPainelInicio lado(c(), 1);
    // The object gets plain pointers, so c1 and c2 must outlive it. They are declared before it
    // and are therefore destroyed after it.
    lado.DefinirConexoesExtras({c1.get(), c2.get()});
    lado.Carregar(todos(), hoje);
    // Comparing label by label catches a lane that loses a figure or stores it under another card.
    // Labels are decoded as UTF-8 because some carry accents; panel names are plain ASCII.
    for (const TCardInicio &k : CardsInicio())
        for (const char *r : k.Rotulos) {
            const QString painel = QString::fromLatin1(k.Painel), rotulo = QString::fromUtf8(r);
            EXPECT_EQ(lado.Valor(painel, rotulo).Texto, p.Valor(painel, rotulo).Texto) << k.Painel << " " << r;
            EXPECT_EQ(lado.Valor(painel, rotulo).Dica, p.Valor(painel, rotulo).Dica) << k.Painel << " " << r;
        }

    // The ticket card alone reads the month itself.
    TPainelInicio ticket(c(), 1);
    ticket.Carregar({QStringLiteral("pnl_ticket")}, hoje);
    EXPECT_EQ(ticket.Valor(QStringLiteral("pnl_ticket"), QStringLiteral("NO MÊS (R$)")).Texto, QStringLiteral("75,00"));
    EXPECT_EQ(ticket.Valor(QStringLiteral("pnl_ticket"), QStringLiteral("MÊS ANTERIOR (R$)")).Texto, QStringLiteral("30,00"));
    EXPECT_EQ(ticket.Valor(QStringLiteral("pnl_ticket"), QStringLiteral("TOTAL VENDIDO (R$)")).Texto, QStringLiteral("150,00"));
    // The sales card was not requested, so its value stays empty even though the ticket card had
    // to read the same month.
    EXPECT_TRUE(ticket.Valor(QStringLiteral("pnl_vendas"), QStringLiteral("TOTAL (R$)")).Texto.isEmpty());

    // A month without finished sales: "0,00", not a division error.
    TPainelInicio vazio(c(), 1);
    // No sale falls in March or February 2027, so the divisor of the average is zero.
    vazio.Carregar(todos(), QDate(2027, 3, 5));
    EXPECT_EQ(vazio.Valor(QStringLiteral("pnl_ticket"), QStringLiteral("NO MÊS (R$)")).Texto, QStringLiteral("0,00"));
    // A hidden card runs no query and keeps no value.
    TPainelInicio oculto(c(), 1);
    // The set governs just the lower cards. The top counters load even when it is empty, which the
    // tests below rely on when they pass {}.
    oculto.Carregar({}, hoje);
    EXPECT_TRUE(oculto.Valor(QStringLiteral("pnl_vendas"), QStringLiteral("TOTAL (R$)")).Texto.isEmpty());
    EXPECT_EQ(oculto.Tempos().size(), 6u) << "the five top cards and their sum";
}

TEST_F(Painel, TopCountersQuotationsAndAccounts)
{
    empresa(1, QStringLiteral("LOJA"));
    // VALIDADE is a number of days counted from DATA, so the last valid day is derived and not
    // stored.
    auto orcamento = [&](int codigo, const char *sit, const QDate &data, int validade) {
        teste::InserirMinimo(c(), QStringLiteral("ORCAMENTO"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKEMPRESA"), 1},
                              {QStringLiteral("SITUACAO"), QString::fromLatin1(sit)}, {QStringLiteral("DATA"), data},
                              {QStringLiteral("VALIDADE"), validade}},
                             QStringLiteral("x"));
    };
    // 17 December less 11 days is the 6th, and 10 days more give the 16th, before today. The next
    // one ends on the 17th itself and is still valid. The third is long past its term, but it is
    // closed and so does not count as overdue.
    orcamento(1, "A", hoje.addDays(-11), 10); // ran out yesterday: open and overdue
    orcamento(2, "A", hoje.addDays(-10), 10); // runs out today: only open
    orcamento(3, "F", hoje.addDays(-40), 10);
    // restante is a QVariant so that a title can be stored with VL_RESTANTE NULL, which is
    // different from a balance of zero.
    auto conta = [&](const QString &tabela, int codigo, const QDate &venc, const char *valor, const QVariant &restante,
                     const char *sit) {
        teste::InserirMinimo(c(), tabela,
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKEMPRESA"), 1},
                              {QStringLiteral("DTVENCIMENTO"), venc},
                              {QStringLiteral("VALOR"), dec(valor)},
                              {QStringLiteral("VL_RESTANTE"), restante}, {QStringLiteral("SITUACAO"), QString::fromLatin1(sit)}},
                             QStringLiteral("x"));
    };
    // With no remaining balance recorded the full VALOR counts. The second title has one, so 15.50
    // counts and not its 40.00. The third is settled and must not appear.
    conta(QStringLiteral("CPAGAR"), 1, hoje, "10.00", QVariant(), "A");
    conta(QStringLiteral("CPAGAR"), 2, hoje.addDays(-20), "40.00", dec("15.5"), "A");
    conta(QStringLiteral("CPAGAR"), 3, hoje, "99.00", QVariant(), "T");
    conta(QStringLiteral("CRECEBER"), 1, hoje.addDays(5), "20.00", QVariant(), "P");
    conta(QStringLiteral("CRECEBER"), 2, hoje, "7.00", QVariant(), "T");
    c().commit();

    TPainelInicio p(c(), 1);
    p.Carregar({}, hoje);
    // The overdue quotation is still open, so it is in both counts: the labels overlap and do not
    // add up to the number of quotations.
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_orcamento"), QStringLiteral("ABERTOS")).Texto, QStringLiteral("0002"));
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_orcamento"), QStringLiteral("VENCIDOS")).Texto, QStringLiteral("0001"));
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_orcamento"), QStringLiteral("FECHADOS")).Texto, QStringLiteral("0001"));
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_contas_pagar"), QStringLiteral("HOJE (R$)")).Texto, QStringLiteral("10,00"));
    // The title overdue since 27 November belongs to another month, so the month shows the same
    // 10.00 as today.
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_contas_pagar"), QStringLiteral("NO MÊS (R$)")).Texto, QStringLiteral("10,00"));
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_contas_pagar"), QStringLiteral("VENCIDOS (R$)")).Texto, QStringLiteral("15,50"));
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_contas_receber"), QStringLiteral("NO MÊS (R$)")).Texto, QStringLiteral("20,00"));
    // The one receivable due today is settled, and an empty sum has to come out as "0,00" and not
    // as an empty text.
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_contas_receber"), QStringLiteral("REC. HOJE (R$)")).Texto, QStringLiteral("0,00"));
}

TEST_F(Painel, ReceivablesSumEveryTitleNotSettled)
{
    // Whatever its situation (NULL, empty, a letter of another module), a title counts until it is
    // settled ('T'); another company's and those due after the month do not.
    const struct {
        // Amounts are chosen so that a wrongly included or missing title can be recognised from
        // the sum. An entry of {} is an invalid QVariant, stored as NULL.
        int codigo, empresa;
        QDate venc;
        const char *valor;
        QVariant restante, situacao;
    } titulos[] = {
        {1, 1, hoje, "10.00", {}, QStringLiteral("A")},
        {2, 1, QDate(2026, 12, 10), "20.00", dec("5.5"), QStringLiteral("P")},
        {3, 1, QDate(2026, 11, 30), "3.00", {}, {}},
        {4, 1, QDate(2026, 12, 31), "4.00", {}, QStringLiteral("X")},
        {5, 1, hoje, "1.00", {}, QString(QStringLiteral(""))},
        {6, 1, hoje, "99.00", {}, QStringLiteral("T")},
        {7, 1, QDate(2027, 1, 5), "50.00", {}, QStringLiteral("A")},
        {8, 2, hoje, "70.00", {}, QStringLiteral("A")},
    };
    for (const auto &t : titulos)
        teste::InserirMinimo(c(), QStringLiteral("CRECEBER"),
                             {{QStringLiteral("CODIGO"), t.codigo}, {QStringLiteral("FKEMPRESA"), t.empresa},
                              {QStringLiteral("DTVENCIMENTO"), t.venc}, {QStringLiteral("VALOR"), dec(t.valor)},
                              {QStringLiteral("VL_RESTANTE"), t.restante}, {QStringLiteral("SITUACAO"), t.situacao}},
                             QStringLiteral("x"));
    c().commit();
    TPainelInicio p(c(), 1);
    p.Carregar({}, hoje);
    // Titles 1 and 5 are due today: 10 + 1 = 11. Title 6 is settled and title 8 belongs to company
    // 2.
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_contas_receber"), QStringLiteral("REC. HOJE (R$)")).Texto, QStringLiteral("11,00"));
    // 10 + 5.50 + 4 + 1 = 20.50. The last day of the month is included, and so is title 2,
    // although it is already overdue.
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_contas_receber"), QStringLiteral("NO MÊS (R$)")).Texto, QStringLiteral("20,50"));
    // 5.50 from title 2 and 3 from title 3, whose situation is NULL. A bare SITUACAO <> 'T' in SQL
    // would drop that title, since a comparison with NULL is not true.
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_contas_receber"), QStringLiteral("VENCIDOS (R$)")).Texto, QStringLiteral("8,50"));
}

TEST_F(Painel, ProductsCountedPerCompanyAndSituation)
{
    // Counted apart from the other companies' products (one below and one above the company's
    // code) and, in the company, from those neither active nor inactive; an uncommitted product
    // is not seen.
    empresa(1, QStringLiteral("LOJA"));
    // Company 1 has three "S" (1, 2, 6), two "N" (4, 5) and one "X" that goes in neither count.
    const struct {
        int codigo, empresa;
        const char *ativo;
    } produtos[] = {
        {1, 1, "S"}, {2, 1, "S"}, {3, 1, "X"}, {4, 1, "N"}, {5, 1, "N"}, {6, 1, "S"},
        {7, 2, "S"}, {8, 2, "N"}, {9, 0, "S"}, {10, 0, "X"},
    };
    for (const auto &p : produtos)
        teste::InserirMinimo(c(), QStringLiteral("PRODUTO"),
                             {{QStringLiteral("CODIGO"), p.codigo}, {QStringLiteral("EMPRESA"), p.empresa},
                              {QStringLiteral("ATIVO"), QString::fromLatin1(p.ativo)}},
                             QStringLiteral("x"));
    c().commit();
    // The product is inserted on a second connection and left uncommitted while the panel reads.
    // If it were seen, the active count of company 1 would be 0004.
    auto pendente = banco->conectar();
    teste::InserirMinimo(*pendente, QStringLiteral("PRODUTO"),
                         {{QStringLiteral("CODIGO"), 11}, {QStringLiteral("EMPRESA"), 1}, {QStringLiteral("ATIVO"), QStringLiteral("S")}},
                         QStringLiteral("x"));

    // Company 0 has one active product and one in neither state; company 3 has no rows at all and
    // must still show zeros, not empty texts.
    const struct {
        int empresa;
        const char *ativos, *inativos;
    } casos[] = {{1, "0003", "0002"}, {2, "0001", "0001"}, {0, "0001", "0000"}, {3, "0000", "0000"}};
    for (const auto &k : casos) {
        // The company is fixed when the object is built, so each case needs a new one.
        TPainelInicio p(c(), k.empresa);
        p.Carregar({}, hoje);
        EXPECT_EQ(p.Valor(QStringLiteral("pnl_produtos"), QStringLiteral("ATIVOS")).Texto, QString::fromLatin1(k.ativos)) << k.empresa;
        EXPECT_EQ(p.Valor(QStringLiteral("pnl_produtos"), QStringLiteral("INATIVOS")).Texto, QString::fromLatin1(k.inativos)) << k.empresa;
    }
    // The rollback comes after the reads, so the pending row is present during all of them and
    // never becomes permanent.
    pendente->rollback();
}

TEST_F(Painel, PeopleCountedPerSituation)
{
    // Whatever the company; a value neither S nor N is in neither count; an uncommitted person is
    // not seen.
    int codigo = 0;
    // Three "S" and two "N"; "X", "A" and "T" stay out of both counts, so the active and inactive
    // figures do not add up to the eight people.
    for (const char *ativo : {"S", "S", "N", "X", "S", "N", "A", "T"})
        teste::InserirMinimo(c(), QStringLiteral("PESSOA"),
                             {{QStringLiteral("CODIGO"), ++codigo}, {QStringLiteral("ATIVO"), QString::fromLatin1(ativo)}},
                             QStringLiteral("x"));
    c().commit();
    auto pendente = banco->conectar();
    // Another inactive person, on a transaction still open: reading it would turn the expected
    // 0002 into 0003.
    teste::InserirMinimo(*pendente, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 99}, {QStringLiteral("ATIVO"), QStringLiteral("N")}},
                         QStringLiteral("x"));
    TPainelInicio p(c(), 1);
    p.Carregar({}, hoje);
    // This card shows its active count without leading zeros, unlike the inactive count beside it
    // and the counts of the products card.
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_contatos"), QStringLiteral("ATIVOS")).Texto, QStringLiteral("3"));
    EXPECT_EQ(p.Valor(QStringLiteral("pnl_contatos"), QStringLiteral("INATIVOS")).Texto, QStringLiteral("0002"));
    pendente->rollback();
}
