// The receivables and payables lists (filters, counters, marks per user), the batch
// settlements in one transaction, and the reversal of a receipt or payment with its cash rows.
#include "Apoio.h"

#include "finance/Lote.h"
#include "finance/Receber.h"
#include "finance/Titulos.h"

using namespace fin_teste;
using namespace financeiro;

namespace {

// Exercises batch settlement of receivables and payables against a real database: marked titles go
// through Preparar into a Lote, the totals are adjusted, and Gravar writes payments, cash rows and
// new balances in one transaction. The fixture inserts open titles and reads their columns back,
// so each test compares stored rows and not just return values. Marks must be set before a batch
// is prepared, because Preparar works on what the current user has marked. Static save hooks make
// a save fail half way, and the tests then check that nothing was kept.
class Lotes : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        hoje = QDate::currentDate();
        // With the daily interest rate at zero, the amounts expected by the tests are plain sums
        // of the titles' balances, even for overdue ones.
        c().execute(QStringLiteral("UPDATE EMPRESA SET JUROS_DIA = 0 WHERE CODIGO = 1"));
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 60}, {"RAZAO", "FORNECEDORA LTDA"}, {"FORN", "S"}});
        c().commit();
    }
    // Inserts a receivable with VL_RESTANTE equal to VALOR and commits it at once. A negative
    // diasVenc means overdue: -3 is due three days ago. Passing another sit changes the status
    // alone, so the row keeps its full balance and shows nothing received.
    void receber(int cod, const char *valor, int pessoa = 50, int diasVenc = 0, const char *sit = "A")
    {
        inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", cod}, {"FKCLIENTE", pessoa}, {"FKEMPRESA", 1}, {"DOC", "D"},
                                                  {"VALOR", D(valor)}, {"VRECEBIDO", D("0")}, {"JUROS", D("0")}, {"DESCONTO", D("0")},
                                                  {"VL_RESTANTE", D(valor)}, {"SITUACAO", sit}, {"TIPO", "T"},
                                                  {"DTVENCIMENTO", hoje.addDays(diasVenc)}, {"FLAG", "N"}});
        c().commit();
    }
    // The payable counterpart: supplier 60, due today, open and with its whole balance left.
    void pagar(int cod, const char *valor)
    {
        inserir(c(), QStringLiteral("CPAGAR"), {{"CODIGO", cod}, {"FKFORNECE", 60}, {"FKEMPRESA", 1}, {"DOC", "P"}, {"VALOR", D(valor)},
                                                {"VLPAGO", D("0")}, {"JUROS", D("0")}, {"DESCONTO", D("0")}, {"VL_RESTANTE", D(valor)},
                                                {"SITUACAO", "A"}, {"DTVENCIMENTO", hoje}, {"FLAG", "N"}});
        c().commit();
    }
    // Table and column names cannot be bound as parameters, so they are spliced into the text;
    // pass literals from the tests here. The two names are replaced together in one call and the
    // code in a second one.
    Decimal campo(const char *tabela, int cod, const char *col)
    {
        return dec(QStringLiteral("SELECT %1 FROM %2 WHERE CODIGO = %3").arg(QLatin1String(col), QLatin1String(tabela)).arg(cod));
    }
    // The status is trimmed so that padding in the stored column does not spoil the comparison
    // with a single letter.
    QString sit(const char *tabela, int cod)
    {
        return um(QStringLiteral("SELECT SITUACAO FROM %1 WHERE CODIGO = %2").arg(QLatin1String(tabela)).arg(cod)).toString().trimmed();
    }
    // Builds the batch from the marks already set for this person. EXPECT is used and not ASSERT
    // because a fatal assertion cannot return from a function that gives back a value. The list of
    // titles is dropped: Gravar takes just the batch and the person.
    Lote preparar(Lado lado, int pessoa)
    {
        Lote l;
        std::vector<TituloLote> t;
        EXPECT_FALSE(TBaixaLote(*dados, lado).Preparar(pessoa, hoje, l, t).has_value());
        l.fkPlano = 155;
        return l;
    }
    QDate hoje;
};

} // namespace

TEST_F(Lotes, FiltroPorColunaCartaoEPeriodo)
{
    FiltroTitulos f;
    f.empresa = 1;
    f.hoje = hoje;
    // In the type column the typed text is turned into a stored letter before it is bound. "c"
    // gives 'T', "CH" gives 'C', "CART" is still 'T' and "CARTÃ" gives 'R'; text that matches no
    // type gives an empty string.
    f.coluna = rcTipo;
    f.texto = QStringLiteral("c");
    ConsultaLista cl = ConsultaTitulos(f);
    EXPECT_TRUE(cl.sql.contains(QStringLiteral("CR.TIPO = :BUSCA")));
    EXPECT_EQ(cl.params.value(QStringLiteral("BUSCA")).toString(), QStringLiteral("T"));
    EXPECT_EQ(CodigoDaCobranca(QStringLiteral("CH")), QStringLiteral("C"));
    EXPECT_EQ(CodigoDaCobranca(QStringLiteral("CART")), QStringLiteral("T"));
    EXPECT_EQ(CodigoDaCobranca(QStringLiteral("CARTÃ")), QStringLiteral("R"));
    EXPECT_EQ(CodigoDaCobranca(QStringLiteral("X")), QString());
    // A name search binds the typed text: a quote is only data.
    f.coluna = rcRazao;
    f.texto = QStringLiteral("D'AVILA");
    cl = ConsultaTitulos(f);
    EXPECT_FALSE(cl.sql.contains(QStringLiteral("AVILA")));
    EXPECT_EQ(cl.params.value(QStringLiteral("BUSCA")).toString(), QStringLiteral("D'AVILA%"));
    // The code column with letters lists nothing; a malformed value adds no condition.
    f.coluna = rcCodigo;
    f.texto = QStringLiteral("12a");
    // The search still runs, bound to -1, a code that no title in these tests has. This differs
    // from the malformed amount below, where the condition is dropped and the column filters
    // nothing.
    EXPECT_EQ(ConsultaTitulos(f).params.value(QStringLiteral("BUSCA")).toLongLong(), -1);
    f.coluna = rcValor;
    f.texto = QStringLiteral("1.5,0");
    EXPECT_FALSE(ConsultaTitulos(f).params.contains(QStringLiteral("BUSCA")));
    // The period column follows the card.
    EXPECT_EQ(ColunaDoPeriodo(Lado::Receber, 4), QStringLiteral("CR.DATA_RECEBIMENTO"));
    // Card 4 holds the settled titles, so its period looks at the date of receipt or payment; card
    // 3 keeps the due date.
    EXPECT_EQ(ColunaDoPeriodo(Lado::Receber, 3), QStringLiteral("CR.DTVENCIMENTO"));
    EXPECT_EQ(ColunaDoPeriodo(Lado::Pagar, 4), QStringLiteral("CP.DATA_PAGAMENTO"));
    // Texts of the list.
    EXPECT_EQ(TextoDaContagem(12, QStringLiteral("VENCIDAS")), QStringLiteral("12 títulos em vencidas"));
    // One title takes the singular, and the card's label is put in lower case inside the sentence.
    EXPECT_EQ(TextoDaContagem(1, QStringLiteral("TODAS")), QStringLiteral("1 título em todas"));
    // The checks sit on both sides of each limit: no colour at 0 days, one colour from 1 to 30 and
    // another from 31.
    EXPECT_EQ(CorDoAtraso(0), 0u);
    EXPECT_EQ(CorDoAtraso(1), 0xB98900u);
    EXPECT_EQ(CorDoAtraso(30), 0xB98900u);
    EXPECT_EQ(CorDoAtraso(31), 0xDC3545u);
    // A settled title counts no delay even five days past its due date, while a partly paid one
    // with the same date counts 5.
    EXPECT_EQ(DiasDeAtraso(hoje.addDays(-5), QStringLiteral("T"), hoje), 0);
    EXPECT_EQ(DiasDeAtraso(hoje.addDays(-5), QStringLiteral("P"), hoje), 5);
    // The report's statement is derived from the list's after " from ".
    const QString rel = SqlDoRelatorio(Lado::Receber, QStringLiteral("SELECT X FROM CRECEBER CR WHERE 1 = 1"));
    EXPECT_TRUE(rel.endsWith(QStringLiteral(" FROM CRECEBER CR WHERE 1 = 1")));
    EXPECT_TRUE(rel.contains(QStringLiteral("END AS ATRASO")));
    // Without a " from " there is nothing to graft the report's columns onto, and the result is an
    // empty text.
    EXPECT_TRUE(SqlDoRelatorio(Lado::Receber, QStringLiteral("SELECT 1")).isEmpty());
}

// The counters are indexed by card: 0 all, 1 open and not yet due, 2 due today, 3 overdue, 4
// settled. The filter asks for card 3, yet all five must be filled, since each card shows its own
// number whichever one is selected.
TEST_F(Lotes, ContadoresSeguemOsFiltrosNaoOCartao)
{
    receber(1, "10.00", 50, -3);
    receber(2, "20.00", 50, 0);
    receber(3, "30.00", 50, 5);
    inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 51}, {"RAZAO", "JOAO"}, {"CLI", "S"}});
    receber(4, "40.00", 51, -40);
    // Title 3 is settled by hand with no receipt row, so the 30.00 expected as paid has to come
    // from the title itself.
    c().execute(QStringLiteral("UPDATE CRECEBER SET SITUACAO = 'T', VRECEBIDO = 30, VL_RESTANTE = 0 WHERE CODIGO = 3"));
    c().commit();
    FiltroTitulos f;
    f.empresa = 1;
    f.hoje = hoje;
    f.cartao = 3;
    Contadores k = LerContadores(c(), f);
    // Titles 1 and 4 are overdue, 2 is due today and 3 is settled. Being settled takes title 3 out
    // of the not yet due card, although its date is five days ahead. The overdue balance is 10 +
    // 40 = 50.
    EXPECT_EQ(k.quantidade, (std::vector<qint64>{4, 0, 1, 2, 1}));
    EXPECT_EQ(k.saldo[3], D("50.00"));
    EXPECT_EQ(k.pago[4], D("30.00"));
    f.pessoa = 50;
    k = LerContadores(c(), f);
    EXPECT_EQ(k.quantidade, (std::vector<qint64>{3, 0, 1, 1, 1}));
    // A search on the name counts only that person's titles, with their sums.
    FiltroTitulos nome = f;
    // The copy still carries person 50, so the person goes back to 0, which means no such filter;
    // otherwise the search for "jo" could not reach person 51.
    nome.pessoa = 0;
    nome.coluna = rcRazao;
    nome.texto = QStringLiteral("jo");
    const Contadores kn = LerContadores(c(), nome);
    EXPECT_EQ(kn.quantidade, (std::vector<qint64>{1, 0, 0, 1, 0}));
    EXPECT_EQ(kn.saldo[0], D("40.00"));
    EXPECT_EQ(kn.saldo[3], D("40.00"));
    EXPECT_EQ(kn.pago[4], D("0"));
    // ... and the list of that search (walked by the name index) shows that title.
    {
        const ConsultaLista cn = ConsultaTitulos(nome);
        db::Query qn(c());
        qn.exec(cn.sql, cn.params);
        ASSERT_TRUE(qn.next());
        EXPECT_EQ(qn.field(QStringLiteral("CODIGO")).asInt(), 4);
        EXPECT_FALSE(qn.next());
        // The first result is closed and its transaction ended before the next list is opened on
        // the same connection.
        qn.close();
        c().commit();
    }
    db::Query q(c());
    const ConsultaLista cl = ConsultaTitulos(f);
    q.exec(cl.sql, cl.params);
    int n = 0;
    while (q.next())
        ++n;
    c().commit();
    // Unlike the counters, the list obeys the card: of person 50's three titles just the overdue
    // one is left.
    EXPECT_EQ(n, 1);
}

// A title carries one mark and the user who made it. The return value of Alternar tells whether
// the mark was set, and both a zero balance and a title held by someone else give false.
TEST_F(Lotes, MarcasSaoDeCadaUsuario)
{
    receber(1, "10.00");
    receber(2, "10.00");
    receber(3, "0.00");
    TMarcas eu(c(), Lado::Receber, 7), outro(c(), Lado::Receber, 8);
    EXPECT_TRUE(eu.Alternar(1));
    EXPECT_FALSE(eu.Alternar(3)) << "no balance, no mark";
    EXPECT_FALSE(outro.Alternar(1)) << "another user's mark is left alone";
    EXPECT_TRUE(outro.Alternar(2));
    EXPECT_EQ(eu.Marcados(50), std::vector<int>{1});
    EXPECT_EQ(outro.Marcados(50), std::vector<int>{2});
    // Clearing by person touches the marks of this user alone; user 8 keeps title 2, which belongs
    // to the same person 50.
    eu.Limpar(50);
    EXPECT_TRUE(eu.Marcados(50).empty());
    EXPECT_EQ(outro.Marcados(50), std::vector<int>{2});
    // A group call skips what it may not take instead of failing: title 2 is held by user 8, so
    // user 7 gets title 1. Person 0 in Marcados means everyone.
    eu.Definir({1, 2}, true);
    EXPECT_EQ(eu.Marcados(0), std::vector<int>{1});
    eu.Definir({1, 2}, false);
    EXPECT_EQ(outro.Marcados(0), std::vector<int>{2});
}

// Ratear is checked with no database: titles are paid off in list order, and discount and interest
// are spread in proportion to what each title settles. In each row the parcels add up to paid +
// discount - interest, as in 190 + 10 - 0 = 200.
TEST_F(Lotes, RateioDeReceberTabela)
{
    // Each vector holds one entry per part that Ratear should return, so the four must have equal
    // length. A title that gets no money has no entry: paying 120 gives two parts, not three.
    struct Caso {
        const char *desconto, *juros, *pago;
        std::vector<const char *> parcelas, valores, descontos, jurosEsperados;
    };
    // In the second row the title of 100 is half of the 200, so it takes 5.00 of the 10.00
    // discount and needs 95.00 in cash. In the third it takes 3.00 of the 6.00 interest and needs
    // 103.00.
    const Caso casos[] = {
        {"0", "0", "120.00", {"100.00", "20.00"}, {"100.00", "20.00"}, {"0", "0"}, {"0", "0"}},
        {"10.00", "0", "190.00", {"100.00", "50.00", "50.00"}, {"95.00", "47.50", "47.50"}, {"5.00", "2.50", "2.50"}, {"0", "0", "0"}},
        {"0", "6.00", "206.00", {"100.00", "50.00", "50.00"}, {"103.00", "51.50", "51.50"}, {"0", "0", "0"}, {"3.00", "1.50", "1.50"}},
    };
    for (const Caso &c : casos) {
        std::vector<TituloLote> t(3);
        t[0].codigo = 1, t[0].restante = D("100.00");
        t[1].codigo = 2, t[1].restante = D("50.00");
        t[2].codigo = 3, t[2].restante = D("50.00");
        Lote l;
        // The balance is set by hand here and has to match the sum of the three titles, since it
        // is the base of the proportions.
        l.saldo = D("200.00");
        l.descontoValor = D(c.desconto);
        l.jurosValor = D(c.juros);
        l.totalPago = D(c.pago);
        const auto partes = Ratear(Lado::Receber, t, l);
        // The size check is fatal because the loop below indexes the expected vectors by the
        // number of parts returned.
        ASSERT_EQ(partes.size(), c.parcelas.size()) << c.pago;
        for (std::size_t i = 0; i < partes.size(); ++i) {
            EXPECT_EQ(partes[i].parcela, D(c.parcelas[i])) << c.pago << " " << i;
            EXPECT_EQ(partes[i].valor, D(c.valores[i])) << c.pago << " " << i;
            EXPECT_EQ(partes[i].desconto, D(c.descontos[i])) << c.pago << " " << i;
            EXPECT_EQ(partes[i].juros, D(c.jurosEsperados[i])) << c.pago << " " << i;
        }
    }
}

TEST_F(Lotes, LoteDeReceberGravaTudoNumaTransacao)
{
    receber(1, "100.00");
    receber(2, "50.00");
    receber(3, "50.00");
    TMarcas(c(), Lado::Receber, 7).Definir({1, 2, 3}, true);
    // An empty list must change nothing: the three marks of user 7 still make up the 200.00
    // prepared next.
    TMarcas(c(), Lado::Receber, 8).Definir({}, true);
    Lote l = preparar(Lado::Receber, 50);
    EXPECT_EQ(l.saldo, D("200.00"));
    // Refusals in their order.
    TBaixaLote b(*dados, Lado::Receber);
    // Interest of 6 against a payment of 5 triggers the first refusal. With the interest gone, 250
    // against a total of 200 triggers the second.
    l.jurosValor = D("6.00");
    LoteTotais(l);
    l.totalPago = D("5.00");
    EXPECT_EQ(b.Validar(l)->mensagem, QStringLiteral("Valor Recebido não pode ser menor que o Juros!"));
    l.jurosValor = Decimal();
    LoteTotais(l);
    l.totalPago = D("250.00");
    EXPECT_EQ(b.Validar(l)->mensagem, QStringLiteral("Valor Recebido não pode ser maior que Valor à Receber!"));

    // A failure on the third title leaves nothing, marks included.
    l.totalPago = D("200.00");
    int passos = 0;
    // The hook is static and receives the name of each step as the save reaches it. Counting the
    // "titulo" steps lets two titles through before the failure, so there is written work to undo.
    TBaixaLote::OnPontoDeGravacao = [&](const QString &p) {
        if (p == u"titulo" && ++passos == 3)
            throw std::runtime_error("falha simulada");
    };
    EXPECT_THROW(b.Gravar(l, 50), std::runtime_error);
    // The hook must be cleared before the next save: it would stay active for other tests and
    // holds a reference to the local counter.
    TBaixaLote::OnPontoDeGravacao = nullptr;
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRRECEBIMENTO")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRRECEBIMENTO_LOTE")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), 0);
    // The marks survive the rollback, so the user can try again without choosing the titles anew;
    // the same batch object is saved again below.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FLAG = 'S'")), 3);

    // Paid 120: 100 settled, 20 of the second, nothing on the third; the marks go.
    l.totalPago = D("120.00");
    const int lote = b.Gravar(l, 50);
    EXPECT_GT(lote, 0);
    EXPECT_EQ(sit("CRECEBER", 1), QStringLiteral("T"));
    EXPECT_EQ(sit("CRECEBER", 2), QStringLiteral("P"));
    EXPECT_EQ(campo("CRECEBER", 2, "VL_RESTANTE"), D("30.00"));
    EXPECT_EQ(sit("CRECEBER", 3), QStringLiteral("A"));
    // The third title got no money and therefore has no receipt row, though its mark is removed
    // with the others.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRRECEBIMENTO WHERE FKLOTE = :L"), {{"L", lote}}), 2);
    EXPECT_EQ(dec(QStringLiteral("SELECT SUM(ENTRADA) FROM CAIXA WHERE TIPO_MOVIMENTO = 'RE'")), D("120.00"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FLAG = 'S'")), 0);
}

// Both titles belong to person 50, so counting marks without regard to the user would find two and
// accept the batch. The session's user is 7, who has one.
TEST_F(Lotes, LoteDeUmaMarcaERecusadoEOutroUsuarioNaoConta)
{
    receber(1, "100.00");
    receber(2, "50.00");
    TMarcas(c(), Lado::Receber, 7).Definir({1}, true);
    TMarcas(c(), Lado::Receber, 8).Definir({2}, true);
    Lote l;
    std::vector<TituloLote> t;
    const auto r = TBaixaLote(*dados, Lado::Receber).Preparar(50, hoje, l, t);
    // A fatal check, since the refusal is dereferenced on the next line.
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->mensagem.startsWith(QStringLiteral("Não é possivel fazer baixa em lote para apenas um registro!")));
}

TEST_F(Lotes, LoteDePagarComDescontoEParcial)
{
    pagar(1, "100.00");
    pagar(2, "60.00");
    pagar(3, "40.00");
    TMarcas(c(), Lado::Pagar, 7).Definir({1, 2, 3}, true);
    Lote l = preparar(Lado::Pagar, 60);
    EXPECT_EQ(l.totalFinal, D("200.00"));
    l.descontoValor = D("50.00");
    // totalFinal is derived and must be worked out again after the discount changes: 200 - 50 =
    // 150.
    LoteTotais(l);
    EXPECT_EQ(l.totalFinal, D("150.00"));
    l.totalPago = D("150.00");
    TBaixaLote(*dados, Lado::Pagar).Gravar(l, 60);
    // The discount is a quarter of the balance, so each title is paid three quarters in cash: 75,
    // 45 and 30. The discount covers the rest, which is why all three end up settled.
    EXPECT_EQ(dec(QStringLiteral("SELECT VALOR_RECEBIDO FROM CPPAGAMENTO WHERE FKPAGAR = 1")), D("75.00"));
    EXPECT_EQ(dec(QStringLiteral("SELECT VALOR_RECEBIDO FROM CPPAGAMENTO WHERE FKPAGAR = 2")), D("45.00"));
    EXPECT_EQ(dec(QStringLiteral("SELECT VALOR_RECEBIDO FROM CPPAGAMENTO WHERE FKPAGAR = 3")), D("30.00"));
    EXPECT_EQ(dec(QStringLiteral("SELECT SUM(SAIDA) FROM CAIXA WHERE TIPO_MOVIMENTO = 'PA'")), D("150.00"));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(sit("CPAGAR", i), QStringLiteral("T")) << i;

    // Paid 130 of three new ones: 100 + 30 'P' + nothing; a failure on the third leaves all.
    pagar(4, "100.00");
    pagar(5, "60.00");
    pagar(6, "40.00");
    TMarcas(c(), Lado::Pagar, 7).Definir({4, 5, 6}, true);
    // Preparing again gives a fresh batch, so the 50.00 discount of the first one does not carry
    // over.
    l = preparar(Lado::Pagar, 60);
    l.totalPago = D("130.00");
    int passos = 0;
    TBaixaLote::OnPontoDeGravacao = [&](const QString &p) {
        // With 130 just two titles receive money, so a third "titulo" step may not come; failing
        // at "marcas" as well guarantees that the save breaks after the payments were written.
        if (p == u"marcas" || (p == u"titulo" && ++passos == 3))
            throw std::runtime_error("falha simulada");
    };
    EXPECT_THROW(TBaixaLote(*dados, Lado::Pagar).Gravar(l, 60), std::runtime_error);
    TBaixaLote::OnPontoDeGravacao = nullptr;
    // Codes from 4 up leave out the payments of the first batch, which was saved and must remain.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CPPAGAMENTO WHERE FKPAGAR >= 4")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE FLAG = 'S'")), 3);
    TBaixaLote(*dados, Lado::Pagar).Gravar(l, 60);
    EXPECT_EQ(sit("CPAGAR", 4), QStringLiteral("T"));
    EXPECT_EQ(sit("CPAGAR", 5), QStringLiteral("P"));
    EXPECT_EQ(campo("CPAGAR", 5, "VL_RESTANTE"), D("30.00"));
    EXPECT_EQ(sit("CPAGAR", 6), QStringLiteral("A"));
}

TEST_F(Lotes, EstornoRecalculaEApagaOCaixa)
{
    receber(1, "100.00");
    TBaixaReceber baixa(*dados);
    // Records a receipt on title 1, despite the name, which hides the fixture's helper for
    // payables. The date is a parameter because the reversals below depend on which receipt is the
    // latest.
    auto pagar = [&](const char *v, const QDate &d) {
        Recebimento r = *baixa.Novo(1, hoje);
        r.fkPlano = 155;
        r.fkForma = 2;  // card: receipt row and fee row
        r.data = d;
        r.valorRecebido = D(v);
        return baixa.Gravar(r);
    };
    const int r1 = pagar("30.00", hoje.addDays(-2));
    const int r2 = pagar("20.00", hoje);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), 4);
    EstornarRecebimento(*dados, r2);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), 2) << "the receipt's rows and its fee row go";
    EXPECT_EQ(sit("CRECEBER", 1), QStringLiteral("P"));
    EXPECT_EQ(campo("CRECEBER", 1, "VL_RESTANTE"), D("70.00"));
    // The title's date is taken again from the receipts that remain, so it goes back to the one of
    // two days ago. The balance is rebuilt likewise: 100 - 30 = 70.
    EXPECT_EQ(um(QStringLiteral("SELECT DATA_RECEBIMENTO FROM CRECEBER WHERE CODIGO = 1")).toDate(), hoje.addDays(-2));
    EstornarRecebimento(*dados, r1);
    EXPECT_EQ(sit("CRECEBER", 1), QStringLiteral("A"));
    EXPECT_EQ(campo("CRECEBER", 1, "VL_RESTANTE"), D("100.00"));
    // With no receipt left the date becomes null and the title is open again with its full amount.
    EXPECT_TRUE(um(QStringLiteral("SELECT DATA_RECEBIMENTO FROM CRECEBER WHERE CODIGO = 1")).isNull());
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), 0);

    // Overpaid after the reversal: 'T' stays.
    receber(2, "50.00");
    inserir(c(), QStringLiteral("CRRECEBIMENTO"), {{"CODIGO", 900}, {"FKRECEBER", 2}, {"DATA", hoje}, {"VALOR_RECEBIDO", D("60.00")},
                                                   {"JUROS", D("0")}, {"DESCONTO", D("0")}});
    inserir(c(), QStringLiteral("CRRECEBIMENTO"), {{"CODIGO", 901}, {"FKRECEBER", 2}, {"DATA", hoje}, {"VALOR_RECEBIDO", D("5.00")},
                                                   {"JUROS", D("0")}, {"DESCONTO", D("0")}});
    // The title is put by hand in the state that matches its two receipts: 60 + 5 received on 50
    // leaves -15. Taking back the 5 leaves -10, which still counts as settled.
    c().execute(QStringLiteral("UPDATE CRECEBER SET SITUACAO = 'T', VRECEBIDO = 65, VL_RESTANTE = -15 WHERE CODIGO = 2"));
    c().commit();
    EstornarRecebimento(*dados, 901);
    EXPECT_EQ(sit("CRECEBER", 2), QStringLiteral("T"));
    EXPECT_EQ(campo("CRECEBER", 2, "VL_RESTANTE"), D("-10.00"));

    // The checkout reverses only receipts of its own cash batch.
    dados->vLancamentoCaixa = true;
    // The batch number is compared with the receipt's ID_SUBCAIXA. Receipt 900 has none at first
    // and is refused; once it carries 33 it may be reversed.
    dados->vidLote = 33;
    EXPECT_TRUE(PodeEstornarRecebimento(*dados, 900).has_value());
    c().execute(QStringLiteral("UPDATE CRRECEBIMENTO SET ID_SUBCAIXA = 33 WHERE CODIGO = 900"));
    c().commit();
    EXPECT_FALSE(PodeEstornarRecebimento(*dados, 900).has_value());
    dados->vLancamentoCaixa = false;
}

// "Total Recebido" left after a discount was typed: the amount typed stays (the percentage
// follows it); a percentage typed gives the amount again. Both sides of the batch.
TEST(LoteDescontoDigitado, OValorDigitadoFicaEOPercentualOSegue)
{
    // No fixture is needed: these functions work on the batch in memory. Both sides run the same
    // numbers, so a difference in rounding between them would show.
    for (const Lado lado : {Lado::Receber, Lado::Pagar}) {
        Lote l;
        l.saldo = D("1662.00");
        LoteTotais(l);
        l.descontoValor = D("10.00");
        // 10 / 1662 is 0.6017 %, kept as 0.60. Deriving the amount back from that rounded
        // percentage would give 9.97, so the typed 10.00 has to remain the source.
        LotePercentualPeloDesconto(lado, l);
        EXPECT_EQ(l.descontoPerc, D("0.60"));
        LoteTotalPago(lado, l, D("1652.00"));
        EXPECT_EQ(l.descontoValor, D("10.00")) << "not 9,97 from 0,60 %";
        EXPECT_EQ(l.descontoPerc, D("0.60"));
        EXPECT_EQ(l.totalFinal, D("1652.00"));
        EXPECT_EQ(l.totalPago, D("1652.00"));

        // A percentage typed: the amount follows it, also after leaving the total.
        l.descontoPerc = D("0.60");
        // This call makes the percentage the source again: 0.60 % of 1662 is 9.972, hence the
        // rounding in the check. The 1000.00 typed as paid is kept, although it is less than the
        // total.
        LoteDescontoPeloPercentual(lado, l);
        LoteTotalPago(lado, l, D("1000.00"));
        EXPECT_EQ(l.descontoValor.rounded(2), D("9.97"));
        EXPECT_EQ(l.totalPago, D("1000.00"));
    }
}
