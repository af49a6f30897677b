// The customer running account (list balance, counters, refusals, the receipt with its cash
// row), receipts (amount in words, checks, search, roll text) and the payment-method register
// (checks, financing items, the usage check and the deletion that becomes an inactivation).
#include "Apoio.h"

#include "core/util/Extenso.h"
#include "finance/CadastroFormas.h"
#include "finance/FichaCliente.h"
#include "finance/Recibos.h"
#include "finance/Resumos.h"

#include <QFile>

using namespace fin_teste;
using namespace financeiro;

namespace {

// The table fixes the wording rules. Groups of thousands are joined by commas, "e" joins the words
// inside a group and the cents, and "de" appears only when nothing follows the millions. The
// plural follows the whole amount, hence "um mil, um reais" for 1001. From 10^15 on the function
// returns an error text instead of throwing.
TEST(ValorPorExtenso, TabelaDeValores)
{
    const std::pair<const char *, const char *> casos[] = {
        {"0", "zero"},
        {"1", "um real"},
        {"0.01", "um centavo"},
        {"0.50", "cinquenta centavos"},
        {"1.01", "um real e um centavo"},
        {"21", "vinte e um reais"},
        {"100", "cem reais"},
        {"101", "cento e um reais"},
        {"1000", "um mil reais"},
        {"1001", "um mil, um reais"},
        {"100000", "cem mil reais"},
        {"1234.56", "um mil, duzentos e trinta e quatro reais e cinquenta e seis centavos"},
        {"1000000", "um milhão de reais"},
        {"1000000.01", "um milhão de reais e um centavo"},
        {"2500000", "dois milhões, quinhentos mil reais"},
        {"2000001", "dois milhões, um reais"},
        {"1000000000000000", "Erro: valor superior a 999 trilhões."},
    };
    for (const auto &[valor, texto] : casos)
        EXPECT_EQ(ValorPorExtenso(D(valor)), QString::fromUtf8(texto)) << valor;
    // Fifteen nines is the largest amount still written out. Only the beginning and the end are
    // compared, which is enough to show that the trillions are reached and the last group closes
    // with the currency.
    const QString quinze = ValorPorExtenso(D("999999999999999"));
    EXPECT_TRUE(quinze.startsWith(QStringLiteral("novecentos e noventa e nove trilhões, novecentos e noventa e nove bilhões,"))) << quinze.toStdString();
    EXPECT_TRUE(quinze.endsWith(QStringLiteral("mil, novecentos e noventa e nove reais"))) << quinze.toStdString();
    EXPECT_EQ(ValorPorExtenso(D("2.999")), QStringLiteral("três reais")) << "more than two decimals: rounded to the cent";
}

// Fixture for the running account. It adds a second customer, 51, and plan 10 to the base rows;
// the tests also use customer 50, account 1 and method 1, which have to exist once the base set-up
// has run.
class Ficha : public Base {
protected:
    void SetUp() override
    {
        // The base set-up goes first, since the inserts below add to its database.
        Base::SetUp();
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 51}, {"RAZAO", "JOAO PEREIRA"}, {"CLI", "S"}});
        inserir(c(), QStringLiteral("PLANO"), {{"CODIGO", 10}, {"DESCRICAO", "RECEBIMENTO FICHA"}, {"DC", "C"}});
        c().commit();
    }
    // Writes an entry straight into the table with a chosen code and date, passing by
    // TFichaCliente, so there is no validation and no cash row. The amounts come as text to stay
    // exact decimals, and without the last argument FKVENDA is NULL, an entry that belongs to no
    // sale. Returns the code it was given.
    int lancar(int codigo, int pessoa, const QDate &data, const char *entrada, const char *saida, QVariant venda = {})
    {
        inserir(c(), QStringLiteral("PESSOA_CONTA"), {{"CODIGO", codigo}, {"FKPESSOA", pessoa}, {"FKEMPRESA", 1}, {"DATA_EMISSAO", data},
                                                      {"HISTORICO", "LANCAMENTO"}, {"ENTRADA", D(entrada)}, {"SAIDA", D(saida)}, {"FKVENDA", venda}});
        c().commit();
        return codigo;
    }
    // Builds a receipt for customer 50 that passes validation, without saving it. Tests spoil
    // single fields of it, so every field the validation asks for has to be filled here.
    LancamentoFicha recebimento(const char *valor)
    {
        LancamentoFicha l = NovoLancamentoFicha(*dados);
        l.pessoa = 50;
        l.plano = 10;
        l.conta = 1;
        l.forma = 1;
        l.historico = QStringLiteral("pagamento");
        l.entrada = D(valor);
        return l;
    }
    const QDate hoje = QDate::currentDate();
    // Members are initialised in the order of declaration, so this one has to stay below hoje. On
    // the first day of a month both are equal and the period is a single day.
    const QDate inicio = QDate(hoje.year(), hoje.month(), 1);
};

// Reads the same three entries through two columns and expects the same balance. By issue date it
// is -400 + 1500 - 1200 = -100; by code it is 1500 - 1600 = -100. If the earlier 400 were both
// carried forward and listed, the second reading would give -500.
TEST_F(Ficha, ExemploDoPeriodoESaldoSemPeriodoNaoContaDuasVezes)
{
    lancar(1, 50, inicio.addDays(-10), "0", "400.00");  // before the period: -400
    lancar(2, 50, inicio, "0", "1200.00");
    lancar(3, 51, inicio, "1500.00", "0");
    FiltroFicha f;
    f.empresa = 1;
    // With the issue date as column the period applies, so entry 1 falls out of the list and comes
    // back as the previous balance.
    f.coluna = cfEmissao;
    f.inicio = inicio;
    f.fim = hoje;
    TotaisFicha t = LerContadoresFicha(c(), f);
    EXPECT_EQ(t.anterior, D("-400.00"));
    EXPECT_EQ(t.Entradas(), D("1500.00"));
    EXPECT_EQ(t.Saidas(), D("1200.00"));
    EXPECT_EQ(t.Saldo(), D("-100.00")) << "shown in red by the screen";

    // Listed by code, the list already holds the earlier entry: no balance before the period.
    f.coluna = cfCodigo;
    t = LerContadoresFicha(c(), f);
    EXPECT_EQ(t.anterior, D("0"));
    // 400 from before the period plus 1200 from inside it: the period no longer limits the list.
    EXPECT_EQ(t.Saidas(), D("1600.00"));
    EXPECT_EQ(t.Saldo(), D("-100.00"));
}

// Entries 1 and 2 are debits of customer 50 and entry 3 is a credit of customer 51, so the
// counters, the totals and the name search each have a different number to give.
TEST_F(Ficha, ContadoresIgnoramOCartaoEBuscaPorNome)
{
    lancar(1, 50, hoje, "0", "10.00");
    lancar(2, 50, hoje, "0", "20.00");
    lancar(3, 51, hoje, "5.00", "0");
    FiltroFicha f;
    f.empresa = 1;
    f.cartao = 2;  // SAÍDAS
    const TotaisFicha t = LerContadoresFicha(c(), f);
    // The order is all, entries, exits. The three counts stay complete although card 2 is chosen,
    // so the screen can label every card at once.
    EXPECT_EQ((std::array<qint64, 3>{t.contagens[0], t.contagens[1], t.contagens[2]}), (std::array<qint64, 3>{3, 1, 2}));
    EXPECT_EQ(t.Saidas(), D("30.00"));
    // The totals do follow the card: the 5.00 of entry 3 is left out here, while the count above
    // still includes it.
    EXPECT_EQ(t.Entradas(), D("0"));
    const ConsultaLista cl = ConsultaFicha(f);
    db::Query q(c());
    q.exec(cl.sql, cl.params);
    int n = 0;
    while (q.next())
        ++n;
    EXPECT_EQ(n, 2) << "the card narrows the list only";
    // The caption agrees in number and puts the card's name in lower case; card 0 stands for all.
    EXPECT_EQ(TextoContagemFicha(1, LegendaFicha(0)), QStringLiteral("1 lançamento em todos"));
    EXPECT_EQ(TextoContagemFicha(12, LegendaFicha(2)), QStringLiteral("12 lançamentos em saídas"));

    // Without porParte the text has to match the start of the name: MARIA DA SILVA is found by
    // MARIA but not by SILVA. With it, SILVA is found too. Both hits are the two entries of
    // customer 50.
    for (const auto &[porParte, texto, esperado] : {std::tuple{false, "MARIA", 2}, {false, "SILVA", 0}, {true, "SILVA", 2}}) {
        FiltroFicha b;
        b.empresa = 1;
        b.coluna = cfCliente;
        b.porParte = porParte;
        b.texto = QString::fromLatin1(texto);
        EXPECT_EQ(LerContadoresFicha(c(), b).contagens[0], esperado) << texto << " por parte " << porParte;
    }
}

// Entry 1 is blocked and comes from sale 77; entry 2 is only blocked. This separates the two
// reasons for a refusal, and shows that the deletion itself applies them, not just the functions
// that give the message.
TEST_F(Ficha, RecusasDeVendaEAutomatico)
{
    lancar(1, 50, hoje, "0", "10.00", 77);
    c().execute(QStringLiteral("UPDATE PESSOA_CONTA SET BLOQUEADO = 'S' WHERE CODIGO = 1"));
    lancar(2, 50, hoje, "0", "10.00");
    c().execute(QStringLiteral("UPDATE PESSOA_CONTA SET BLOQUEADO = 'S' WHERE CODIGO = 2"));
    c().commit();
    const auto venda = LerLancamentoFicha(c(), 1);
    const auto automatico = LerLancamentoFicha(c(), 2);
    EXPECT_EQ(RecusaAlterarFicha(*automatico)->mensagem, QStringLiteral("Não é possivel alterar lançamento automático!"));
    // Entry 1 meets both reasons, and the message about the sale has to win, because it tells the
    // user where to cancel. The \r line breaks are part of the expected text.
    EXPECT_EQ(RecusaExcluirFicha(*venda)->mensagem,
              QStringLiteral("Lançamento gerado pela VENDA Nº77\rNão pode ser excluida por esta tela!\rÉ necessário Cancelar a Venda!"));
    EXPECT_TRUE(RecusaExcluirFicha(*automatico).has_value());
    TFichaCliente ficha(*dados);
    EXPECT_THROW(ficha.Excluir(1), std::runtime_error);
    EXPECT_THROW(ficha.Excluir(2), std::runtime_error);
    // Both rows are still there: a refused deletion throws before anything is removed.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PESSOA_CONTA")), 2);
}

// Follows one receipt from saving through a change to its deletion. The cash row is tied to the
// entry by FK_FICHA_CLI, and at each step there must be exactly one such row, or none after the
// deletion.
TEST_F(Ficha, DebitoERecebimentoComUmaLinhaDeCaixa)
{
    TFichaCliente ficha(*dados);
    LancamentoFicha d = NovoLancamentoFicha(*dados);
    EXPECT_EQ(d.pessoa, 0) << "a new entry starts with no customer";
    EXPECT_EQ(ValidarDebito(d)->mensagem, QStringLiteral("Selecione o Cliente!"));
    d.pessoa = 50;
    d.historico = QStringLiteral("compra na notinha");
    d.saida = D("100.00");
    ficha.GravarDebito(d);
    const int r = ficha.GravarRecebimento(recebimento("30.00"));
    // The balance is entries less exits: 30 - 100 = -70, negative while the customer owes.
    EXPECT_EQ(ficha.SaldoCliente(50), D("-70.00"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FK_FICHA_CLI = :F"), {{"F", r}}), 1);

    // Saved again with another amount, account and method: still one cash row, changed.
    inserir(c(), QStringLiteral("CONTAS"), {{"CODIGO", 2}, {"DESCRICAO", "BANCO"}, {"TIPO", "B"}, {"ATIVO", "S"}, {"EMPRESA", 1}});
    c().commit();
    // The entry is read back so that it carries its code; that is what makes the next save a
    // change and not a second receipt.
    LancamentoFicha outra = *LerLancamentoFicha(c(), r);
    outra.entrada = D("35.00");
    outra.conta = 2;
    outra.forma = 2;
    ficha.GravarRecebimento(outra);
    // Joins the columns into one text so that a single comparison covers them all. As the count is
    // 1, each MAX is simply the value of that one row.
    EXPECT_EQ(um(QStringLiteral("SELECT COUNT(*) || '|' || MAX(ENTRADA) || '|' || MAX(FKCONTA) || '|' || MAX(FPG) || '|' || MAX(TIPO_MOVIMENTO) "
                                "|| '|' || MAX(DOC) FROM CAIXA WHERE FK_FICHA_CLI = :F"),
                 {{"F", r}})
                  .toString(),
              QStringLiteral("1|35.00|2|2|RE|NT.%1").arg(r));
    // The cash text is composed from the entry's number and the customer's name; the "pagamento"
    // typed in the entry does not appear in it.
    EXPECT_EQ(um(QStringLiteral("SELECT HISTORICO FROM CAIXA WHERE FK_FICHA_CLI = :F"), {{"F", r}}).toString(),
              QStringLiteral("NOTA Nº%1 MARIA DA SILVA").arg(r));

    // Its deletion takes the cash row along.
    ficha.Excluir(r);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FK_FICHA_CLI = :F"), {{"F", r}}), 0);
    // Without the receipt only the debit of 100 is left.
    EXPECT_EQ(ficha.SaldoCliente(50), D("-100.00"));
    // The composed text is cut to 50 characters, so a long name cannot overrun it.
    EXPECT_EQ(HistoricoCaixaFicha(123, QString(60, QLatin1Char('X'))).size(), 50);
}

// When several fields are wrong, the user gets the message of the first one in the order customer,
// plan, account, method, description, amount. Swapping two checks in ValidarRecebimento would make
// one of these cases fail.
TEST_F(Ficha, OrdemDaValidacaoDoRecebimento)
{
    struct Caso {
        // Spoils a receipt that is otherwise valid; the loop builds a new one for each case, so no
        // change carries over.
        std::function<void(LancamentoFicha &)> tira;
        const char *mensagem;
    };
    // The first five cases break two fields each, and the expected message is that of the earlier
    // one. The last two also show that a description of blanks counts as empty and that a negative
    // amount is refused.
    const Caso casos[] = {
        {[](LancamentoFicha &l) { l.pessoa = 0; l.forma = 0; }, "Selecione o Cliente!"},
        {[](LancamentoFicha &l) { l.plano = 0; l.conta = 0; }, "Selecione o Plano de Contas!"},
        {[](LancamentoFicha &l) { l.conta = 0; l.forma = 0; }, "Selecione a Conta de Destino!"},
        {[](LancamentoFicha &l) { l.forma = 0; l.historico.clear(); }, "Selecione a Forma de Pagamento!"},
        {[](LancamentoFicha &l) { l.historico = QStringLiteral("  "); l.entrada = D("0"); }, "Informe o Histórico!"},
        {[](LancamentoFicha &l) { l.entrada = D("-5"); }, "Digite o Valor!"},
    };
    for (const Caso &k : casos) {
        LancamentoFicha l = recebimento("10.00");
        k.tira(l);
        const auto r = ValidarRecebimento(l);
        // Stops here when nothing was refused, since the next line reads the optional.
        ASSERT_TRUE(r.has_value()) << k.mensagem;
        EXPECT_EQ(r->mensagem, QString::fromUtf8(k.mensagem));
    }
    LancamentoFicha semForma = recebimento("10.00");
    semForma.forma = 0;
    // Saving runs the same validation by itself, and a refusal must leave neither an entry nor a
    // cash row behind.
    EXPECT_THROW(TFichaCliente(*dados).GravarRecebimento(semForma), std::runtime_error);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PESSOA_CONTA")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), 0);
}

// ---------------- receipts ----------------

class Recibos : public Base {
protected:
    // A valid receipt with fixed content. The name is in lower case so that tests can see it
    // stored in capitals, and the date in December 2026 falls inside the period of the search
    // test.
    Recibo recibo(const char *valor)
    {
        Recibo r;
        r.emissao = QDate(2026, 12, 18);
        r.nominal = QStringLiteral("maria da silva");
        r.referente1 = QStringLiteral("conserto de ");
        r.referente2 = QStringLiteral("relógio");
        r.valor = D(valor);
        return r;
    }
};

// Covers refusal, numbering and the reopening of a closed receipt, in that order: the count of
// zero rows has to be read before the first valid save.
TEST_F(Recibos, ValorNegativoOuZeroRecusadoECodigoDoGerador)
{
    TRecibos recibos(*dados);
    for (const char *v : {"-10.00", "0"}) {
        EXPECT_EQ(ValidarRecibo(recibo(v))->mensagem, QStringLiteral("O valor do recibo deve ser maior que zero.")) << v;
        EXPECT_THROW(recibos.Gravar(recibo(v)), std::runtime_error);
    }
    Recibo semNome = recibo("5");
    semNome.nominal = QStringLiteral(" ");
    EXPECT_EQ(ValidarRecibo(semNome)->mensagem, QStringLiteral("Informe o campo Recebido de!"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM RECIBO")), 0);
    const int a = recibos.Gravar(recibo("1234.56"));
    const int b = recibos.Gravar(recibo("10.00"));
    EXPECT_EQ(b, a + 1);
    // GEN_ID with a step of 0 reads the generator without advancing it, so the value is the last
    // number handed out, that of the second receipt.
    EXPECT_EQ(conta(QStringLiteral("SELECT GEN_ID(GEN_RECIBO, 0) FROM RDB$DATABASE")), b) << "numbered by its generator";
    // Closes the receipt directly in the table, to have a closed one to save again.
    c().execute(QStringLiteral("UPDATE RECIBO SET SITUACAO = 'F' WHERE CODIGO = :C"), {{"C", a}});
    c().commit();
    Recibo lido = *LerRecibo(c(), a);
    EXPECT_TRUE(ReciboFechado(lido));
    // Saved unchanged, the receipt still goes back to A; the save does not compare it with what
    // was stored.
    recibos.Gravar(lido);
    EXPECT_EQ(um(QStringLiteral("SELECT SITUACAO || '|' || NOMINAL FROM RECIBO WHERE CODIGO = :C"), {{"C", a}}).toString(),
              QStringLiteral("A|MARIA DA SILVA")) << "a changed receipt is reopened";
}

// Three receipts are chosen so that each search mode selects a different set. The results are
// compared as ordered lists, so the sorting is tested along with the filter.
TEST_F(Recibos, ModosDeBusca)
{
    TRecibos recibos(*dados);
    Recibo r1 = recibo("50.00");
    r1.nominal = QStringLiteral("ANA");
    // The only one outside December: it is missing from the date search and present in the others,
    // which shows that the period is used by the date mode alone.
    r1.emissao = QDate(2026, 11, 5);
    Recibo r2 = recibo("150.00");
    r2.nominal = QStringLiteral("BRUNO");
    Recibo r3 = recibo("1000.00");
    r3.nominal = QStringLiteral("ANDRE");
    const int c1 = recibos.Gravar(r1), c2 = recibos.Gravar(r2), c3 = recibos.Gravar(r3);
    struct Caso {
        int coluna;
        QString texto;
        QList<int> esperado;
    };
    // An empty number lists everything, while one that is not numeric finds nothing and raises no
    // error. The amount is a lower limit typed with a decimal comma: 150,00 brings 150 and 1000
    // but not 50.
    const QList<Caso> casos = {
        {crNumero, QString(), {c1, c2, c3}},
        {crNumero, QString::number(c2), {c2}},
        {crNumero, QStringLiteral("X"), {}},
        {crNominal, QStringLiteral("AN"), {c1, c3}},  // ordered by name: ANA, ANDRE
        {crValor, QStringLiteral("150,00"), {c2, c3}},
        {crData, QStringLiteral("ignored"), {c2, c3}},  // the period 01/12 to 31/12 only
    };
    for (const Caso &k : casos) {
        FiltroRecibo f;
        f.empresa = 1;
        f.coluna = k.coluna;
        f.texto = k.texto;
        f.inicio = QDate(2026, 12, 1);
        f.fim = QDate(2026, 12, 31);
        const ConsultaLista cl = ConsultaRecibos(f);
        db::Query q(c());
        q.exec(cl.sql, cl.params);
        QList<int> obtido;
        // Relies on the receipt's number being the first column of the query.
        while (q.next())
            obtido << int(q.field(0).asInt());
        EXPECT_EQ(obtido, k.esperado) << k.coluna << " " << k.texto.toStdString();
    }
}

// Compares the whole roll text with a stored file, so everything that appears in it has to be
// fixed: the company data, the receipt's number and the date.
TEST_F(Recibos, TextoDaBobina)
{
    c().execute(QStringLiteral("UPDATE EMPRESA SET ENDERECO = 'RUA DAS FLORES', NUMERO = '10', BAIRRO = 'CENTRO', CIDADE = 'JOINVILLE', "
                               "FONE = '4733334444' WHERE CODIGO = 1"));
    c().commit();
    Recibo r = recibo("1234.56");
    // The angle brackets put characters with a meaning in markup through the roll text.
    r.nominal = QStringLiteral("MARIA <DA> SILVA");
    const int codigo = TRecibos(*dados).Gravar(r);
    // The stored text belongs to receipt 1; with another number the comparison would fail for a
    // reason unrelated to the layout.
    ASSERT_EQ(codigo, 1);
    // The date is passed in instead of being read from the clock, so the text is the same on any
    // day. The last line also gets its line break, as in the file.
    const QString texto = TRecibos(*dados).LinhasBobina(codigo, QDate(2026, 12, 18)).join(QLatin1Char('\n')) + QLatin1Char('\n');
    QFile g(QStringLiteral(VAREJO_FONTES "/tests/finance/golden/recibo_bobina.txt"));
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(texto.toStdString(), QString::fromUtf8(g.readAll()).toStdString());
}

// Builds the A4 receipt from the built-in layout and checks the data handed to it, not the
// drawing.
TEST_F(Recibos, ImpressaoA4ComExtenso)
{
    const int codigo = TRecibos(*dados).Gravar(recibo("1234.56"));
    relatorio::TRelatorio rel = TRecibos(*dados).MontarA4(codigo, QStringLiteral("/nao/existe"));  // the built-in layout
    ASSERT_NE(rel.dados(QStringLiteral("frxDBRecibo")), nullptr);
    // The amount in words reaches the layout in capitals, although ValorPorExtenso gives small
    // letters.
    EXPECT_EQ(rel.dados(QStringLiteral("frxDBRecibo"))->valor(0, QStringLiteral("EXTENSO")).toString(),
              QStringLiteral("UM MIL, DUZENTOS E TRINTA E QUATRO REAIS E CINQUENTA E SEIS CENTAVOS"));
    EXPECT_EQ(rel.paginas(), 1);
    // A model loads both from the reports folder and, when the folder does not exist, without one.
    EXPECT_NO_THROW(CarregarModelo(QStringLiteral(VAREJO_RELATORIOS), QStringLiteral("RelFicha")));
    EXPECT_NO_THROW(CarregarModelo(QStringLiteral("/nao/existe"), QStringLiteral("RelFPG")));
}

// ---------------- payment methods ----------------

class Formas : public Base {
protected:
    // A method with only name, type and destination set. Its code keeps the default, so saving it
    // creates a new one; tests that need a code, a shortcut or an account add them.
    FormaPagamento forma(const char *nome, const char *tipo, const char *destino)
    {
        FormaPagamento f;
        f.descricao = QString::fromUtf8(nome);
        f.tipo = QString::fromLatin1(tipo);
        f.destino = QString::fromLatin1(destino);
        return f;
    }
};

// Each case gives ValidarForma one method and the title of the expected refusal. Method 1 of the
// base rows is the one that the new ones collide with.
TEST_F(Formas, ChecagensDeGravarForma)
{
    // Gives method 1 the shortcut D; the lower-case d tried below has to collide with it, so case
    // does not matter.
    c().execute(QStringLiteral("UPDATE FORMA_PAGAMENTO SET ATALHO = 'D' WHERE CODIGO = 1"));
    c().commit();
    struct Caso {
        FormaPagamento f;
        const char *titulo;  // nullptr: accepted
    };
    FormaPagamento atalho = forma("PIX", "I", "N");
    atalho.atalho = QStringLiteral("d");
    FormaPagamento semAtalho = forma("VALE", "T", "N");
    // Has the name of method 1 and also its code: a method must not be refused as a repetition of
    // itself. The same name without the code is refused in the table, even with blanks around it
    // and in small letters.
    FormaPagamento proprio = forma(" dinheiro ", "D", "X");
    proprio.codigo = 1;
    proprio.conta = 1;
    // The choice asked for depends on type and destination together: destination R without an
    // account is refused for type C but accepted for type Q, and destination N is accepted for T
    // but refused for E.
    const Caso casos[] = {
        {forma("  ", "D", "X"), "Falta preencher"},
        {forma(" dinheiro ", "D", "N"), "Nome repetido"},
        {proprio, nullptr},
        {forma("NOVA", "", "N"), "Falta escolher"},
        {atalho, "Atalho repetido"},
        {semAtalho, nullptr},
        {forma("DEPOSITO", "X", "D"), "Falta escolher"},
        {forma("NO CAIXA", "Q", "X"), "Falta escolher"},
        {forma("CREDITO PARCELADO", "C", "R"), "Falta escolher"},
        {forma("DEBITO", "E", "N"), "Falta escolher"},
        {forma("CHEQUE A PRAZO", "Q", "R"), nullptr},
    };
    for (const Caso &k : casos) {
        const auto r = ValidarForma(c(), k.f);
        if (!k.titulo)
            EXPECT_FALSE(r.has_value()) << k.f.descricao.toStdString() << ": " << (r ? r->mensagem.toStdString() : "");
        else {
            ASSERT_TRUE(r.has_value()) << k.f.descricao.toStdString();
            EXPECT_EQ(r->titulo, QString::fromUtf8(k.titulo)) << k.f.descricao.toStdString();
        }
    }
    // The refusal also names the field to be filled, here the account, which the title alone does
    // not tell.
    EXPECT_EQ(ValidarForma(c(), forma("CREDITO PARCELADO", "C", "R"))->campo, QStringLiteral("conta"));

    // Two methods without a shortcut, and a new one stored with the register's defaults.
    TCadastroFormas cad(*dados);
    const int a = cad.Gravar(semAtalho);
    // A second method without a shortcut: two empty shortcuts do not count as a repetition.
    const int b = cad.Gravar(forma("OUTRO VALE", "T", "N"));
    EXPECT_NE(a, b);
    // In SQL a NULL in any part makes the whole concatenation NULL, so this also proves that none
    // of the six columns was left empty.
    EXPECT_EQ(um(QStringLiteral("SELECT GERACH || ECARTAO || ATIVO || USAVD || USACR || PARCELAS FROM FORMA_PAGAMENTO WHERE CODIGO = :C"),
                 {{"C", a}}).toString(),
              QStringLiteral("NNSSS1"));
}

// Rules that need no database: which financing items a type offers, when the TEF option is open
// and how the grid names the codes.
TEST(CadastroFormasRegras, FinanciamentoPorTipo)
{
    struct Caso {
        const char *tipo;
        int provedor;
        std::vector<int> itens;
    };
    const Caso casos[] = {{"C", 1, {0, 1, 2, 3}}, {"E", 2, {0, 1}}, {"R", 1, {0}}, {"A", 1, {0}}, {"I", 1, {}}, {"D", 1, {}}, {"C", 0, {}}};
    for (const Caso &k : casos)
        EXPECT_EQ(ItensFinanciamento(QString::fromLatin1(k.tipo), k.provedor), k.itens) << k.tipo << k.provedor;
    // Item 3 exists for C but not among the 0 and 1 of E, so the choice falls back to 0 instead of
    // pointing outside the list.
    EXPECT_EQ(FinanciamentoAjustado(3, ItensFinanciamento(QStringLiteral("E"), 1)), 0) << "C to E resets Parcelado Estabelecimento";
    // Both conditions are needed: D stays closed even with the second argument true, and C stays
    // closed when it is false.
    EXPECT_FALSE(TefHabilitado(QStringLiteral("D"), true));
    EXPECT_TRUE(TefHabilitado(QStringLiteral("I"), true));
    EXPECT_FALSE(TefHabilitado(QStringLiteral("C"), false));
    // The type is read without regard to case, and an unknown destination gets a readable text
    // instead of an empty cell.
    EXPECT_EQ(LegendaGradeTipo(QStringLiteral("i")), QStringLiteral("PIX"));
    EXPECT_EQ(LegendaGradeDestino(QStringLiteral("Z")), QStringLiteral("(não definido)"));
}

// Goes through the three outcomes: an unused method disappears, a used one stays and can be made
// inactive, and a method used everywhere is counted in every place of the list.
TEST_F(Formas, UsoEmTodasAsTabelasEExclusaoOuInativacao)
{
    TCadastroFormas cad(*dados);
    // Unused: deleted.
    const int nova = cad.Gravar(forma("SEM USO", "T", "N"));
    EXPECT_EQ(ContarUsos(c(), nova).total, 0);
    EXPECT_TRUE(cad.Excluir(nova).excluida);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM FORMA_PAGAMENTO WHERE CODIGO = :C"), {{"C", nova}}), 0);

    // One sale and two cash rows: kept, with the detail lines of the dialog.
    inserir(c(), QStringLiteral("VENDAS_FPG"), {{"CODIGO", 1}, {"VENDAS_MASTER", 1}, {"ID_FORMA", 2}, {"VALOR", D("10")}});
    inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", 1}, {"EMPRESA", 1}, {"FKCONTA", 1}, {"FPG", 2}, {"ENTRADA", D("1")}});
    inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", 2}, {"EMPRESA", 1}, {"FKCONTA", 1}, {"FPG", 2}, {"ENTRADA", D("1")}});
    c().commit();
    const auto e = cad.Excluir(2);
    EXPECT_FALSE(e.excluida);
    // Only places with at least one use get a line, in the order of the list of places.
    EXPECT_EQ(e.usos.linhas, (QStringList{QStringLiteral("1 venda(s)"), QStringLiteral("2 lançamento(s) no caixa")}));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM FORMA_PAGAMENTO WHERE CODIGO = 2")), 1);
    // The refused deletion leaves the row and reports the uses; making the method inactive is a
    // separate call.
    cad.Inativar(2);
    EXPECT_EQ(um(QStringLiteral("SELECT ATIVO FROM FORMA_PAGAMENTO WHERE CODIGO = 2")).toString(), QStringLiteral("N"));

    // Every place of the list counts; a place whose column the database lacks is left out.
    const int f = 1;
    // One use of method 1 in each place: ten inserted rows and the company's cash method make 11.
    // Method 1 is taken because the rows written above belong to method 2 and so do not count
    // here. A new place in LugaresDeUso needs its row here too.
    inserir(c(), QStringLiteral("VENDAS_FPG"), {{"CODIGO", 2}, {"VENDAS_MASTER", 1}, {"ID_FORMA", f}});
    inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", 3}, {"EMPRESA", 1}, {"FKCONTA", 1}, {"FPG", f}});
    inserir(c(), QStringLiteral("RESUMO_CAIXA"), {{"CODIGO", 1}, {"FPG", f}});
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 1}, {"FKEMPRESA", 1}, {"FPG_VENDA", f}});
    inserir(c(), QStringLiteral("CPAGAR"), {{"CODIGO", 1}, {"FKEMPRESA", 1}, {"FK_FPG", f}});
    inserir(c(), QStringLiteral("CRRECEBIMENTO_LOTE"), {{"CODIGO", 1}, {"FK_FPG", f}});
    inserir(c(), QStringLiteral("CPPAGAMENTO_LOTE"), {{"CODIGO", 1}, {"FK_FPG", f}});
    inserir(c(), QStringLiteral("ORCAMENTO"), {{"CODIGO", 1}, {"FKEMPRESA", 1}, {"FK_FPG", f}});
    inserir(c(), QStringLiteral("PESSOA_CONTA"), {{"CODIGO", 1}, {"FKEMPRESA", 1}, {"FK_FPG", f}});
    inserir(c(), QStringLiteral("CHATBOOT_PEDIDO_FPG"), {{"FK_FPG", f}});
    c().execute(QStringLiteral("UPDATE EMPRESA SET COD_FPG_DINHEIRO = 1 WHERE CODIGO = 1"));
    c().commit();
    const Usos u = ContarUsos(c(), f);
    EXPECT_EQ(u.total, 11);
    // The size is asserted before the last line is read, which would be invalid on an empty list.
    ASSERT_EQ(u.linhas.size(), 11);
    EXPECT_EQ(u.linhas.last(), QStringLiteral("1 empresa(s) com esta forma como dinheiro"));
    // Puts a missing column at the front and a missing table at the end. The total has to stay 11,
    // so an absent place neither stops the count nor hides the places after it.
    std::vector<LugarUso> comAusente = LugaresDeUso();
    comAusente.insert(comAusente.begin(), {QStringLiteral("VENDAS_FPG"), QStringLiteral("COLUNA_QUE_NAO_EXISTE"), QStringLiteral("x")});
    comAusente.push_back({QStringLiteral("TABELA_QUE_NAO_EXISTE"), QStringLiteral("FPG"), QStringLiteral("y")});
    EXPECT_EQ(ContarUsos(c(), f, nullptr, comAusente).total, 11);
    // The deletion accepts the same list and must still find the uses despite the absent places.
    EXPECT_FALSE(cad.Excluir(f, comAusente).excluida);
}

// Ends with five live pairs of place and method, reached through inserts, changes and a deletion,
// and reads them before and after the summary is folded.
TEST_F(Formas, ResumoDosUsosSegueInclusaoTrocaExclusaoEDobra)
{
    // The large places are counted through their summary; it must give the rows' own counts
    // after inserts, a change of method, a deletion and an empty method, before and after folding.
    const int f = 1, g = 2;
    for (int i = 1; i <= 5; ++i)
        inserir(c(), QStringLiteral("VENDAS_FPG"), {{"CODIGO", i}, {"VENDAS_MASTER", 1}, {"ID_FORMA", f}});
    inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", 1}, {"EMPRESA", 1}, {"FKCONTA", 1}, {"FPG", f}});
    // A cash row without a method, which gets one further down: the step from NULL to a method has
    // to add a use.
    inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", 2}, {"EMPRESA", 1}, {"FKCONTA", 1}});
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 1}, {"FKEMPRESA", 1}, {"FPG_VENDA", f}});
    inserir(c(), QStringLiteral("CPAGAR"), {{"CODIGO", 1}, {"FKEMPRESA", 1}, {"FK_FPG", f}});
    inserir(c(), QStringLiteral("PESSOA_CONTA"), {{"CODIGO", 1}, {"FKEMPRESA", 1}, {"FK_FPG", f}});
    // Moves sale 2 from method 1 to method 2: one use less for the first and one more for the
    // second.
    c().execute(QStringLiteral("UPDATE VENDAS_FPG SET ID_FORMA = :G WHERE CODIGO = 2"), {{"G", g}});
    // Changes a column that has nothing to do with the method, so the counts must not move.
    c().execute(QStringLiteral("UPDATE VENDAS_FPG SET VALOR = 3 WHERE CODIGO = 3"));
    c().execute(QStringLiteral("DELETE FROM VENDAS_FPG WHERE CODIGO = 4"));
    c().execute(QStringLiteral("UPDATE CAIXA SET FPG = :F WHERE CODIGO = 2"), {{"F", f}});
    // Emptying the method takes the only receivable out of the count, which is why the expected
    // lines have none.
    c().execute(QStringLiteral("UPDATE CRECEBER SET FPG_VENDA = NULL WHERE CODIGO = 1"));
    c().commit();
    // Of the five sales, number 2 changed method and number 4 was deleted, so 3 are left. The cash
    // row that began without a method brings the cash to 2.
    const QStringList esperado{QStringLiteral("3 venda(s)"), QStringLiteral("2 lançamento(s) no caixa"), QStringLiteral("1 título(s) a pagar"),
                               QStringLiteral("1 lançamento(s) na ficha do cliente")};
    EXPECT_EQ(ContarUsos(c(), f).linhas, esperado);
    EXPECT_EQ(ContarUsos(c(), g).linhas, QStringList{QStringLiteral("1 venda(s)")});
    // Before folding, the summary holds more rows than there are pairs to count, because the
    // changes are still kept apart.
    EXPECT_GT(conta(QStringLiteral("SELECT COUNT(*) FROM FPG_USO_RESUMO")), 6);
    ASSERT_TRUE(CompactarResumoUsoFormas(c()));
    // One row for each pair that still has uses: four places for method 1 and the sales of method
    // 2. The receivable that came down to zero leaves no row.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM FPG_USO_RESUMO")), 5);
    EXPECT_EQ(ContarUsos(c(), f).linhas, esperado);
    // Inside the deletion's own transaction, rows it wrote itself are seen.
    TCadastroFormas cad(*dados);
    EXPECT_FALSE(cad.Excluir(g).excluida);
}

TEST_F(Formas, CadaLugarDeUsoTemIndicePelaColunaDaForma)
{
    // The usage check counts through an index on each place's column; a place without one
    // reads its whole table at every deletion.
    for (const LugarUso &l : LugaresDeUso())
        EXPECT_GT(conta(QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
                                       "WHERE I.RDB$RELATION_NAME = :T AND S.RDB$FIELD_NAME = :C AND S.RDB$FIELD_POSITION = 0"),
                        {{"T", l.tabela}, {"C", l.coluna}}),
                  0)
            << qPrintable(l.tabela + QLatin1Char('.') + l.coluna);
}

// Plays both terminals in one thread: the second connection keeps a transaction open while the
// deletion is tried, so the order of events is fixed and no timing is involved.
TEST_F(Formas, VendaGravadaAoMesmoTempoTornaAExclusaoInativacao)
{
    TCadastroFormas cad(*dados);
    const int f = cad.Gravar(forma("CORRIDA", "T", "N"));
    // Another terminal is writing a sale of this method and holds the method's row.
    db::Connection outro;
    // A separate connection, because the lock has to belong to another session than the one that
    // deletes.
    outro.open(banco.params());
    auto tx = outro.newTransaction();
    tx->start();
    // Takes the row of the method before writing the sale. This lock is what the deletion runs
    // into; the new sale itself is not yet visible to other transactions.
    TravarFormaPagamento(outro, tx.get(), f);
    db::Query q(outro, tx.get());
    q.exec(QStringLiteral("INSERT INTO VENDAS_FPG (CODIGO, VENDAS_MASTER, ID_FORMA) VALUES (50, 1, :F)"), {{"F", f}});
    // The deletion waits for it (here: its lock timeout) and deletes nothing.
    EXPECT_ANY_THROW(cad.Excluir(f)) << "locked by the sale";
    // The commit releases the method's row and makes the sale visible, so the second attempt gets
    // through, counts one use and keeps the method.
    tx->commit();
    const auto e = cad.Excluir(f);
    EXPECT_FALSE(e.excluida);
    EXPECT_EQ(e.usos.linhas, QStringList{QStringLiteral("1 venda(s)")});
}

} // namespace
