// Payables (entry with instalments, payment with its own cash row, hints, reversal), the
// transfer between accounts, the receivables position, the collection messages and the cash
// book's rules (balances, refusals, deletion of a transfer, manual entry).
#include "Apoio.h"

#include "core/reports/MensagemZap.h"
#include "core/reports/RelatorioHtml.h"
#include "finance/Lote.h"
#include "finance/Movimentos.h"
#include "finance/Pagar.h"

#include <thread>

using namespace fin_teste;
using namespace financeiro;

namespace {

// Covers payables, account transfers, the receivables position, collection messages and the cash
// book, mostly by running the finance classes and reading CAIXA and the title tables afterwards.
// The fixture adds a supplier, a bank account and a sub-till to the base data, so that account
// lists have something to offer and something to hide. Payments and transfers write cash rows, and
// reversals or deletions must take the same rows away. Static save hooks interrupt a save between
// steps to check that it is all or nothing.
class PagarCaixa : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        hoje = QDate::currentDate();
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 60}, {"RAZAO", "FORNECEDORA LTDA"}, {"FORN", "S"}});
        inserir(c(), QStringLiteral("CONTAS"), {{"CODIGO", 2}, {"DESCRICAO", "BANCO"}, {"TIPO", "B"}, {"ATIVO", "S"}, {"EMPRESA", 1}});
        // TIPO 'S' marks a sub-till. Several tests check that account 3 is not offered as a choice
        // and refuses manual entries.
        inserir(c(), QStringLiteral("CONTAS"), {{"CODIGO", 3}, {"DESCRICAO", "CAIXA PDV 1"}, {"TIPO", "S"}, {"ATIVO", "S"}, {"EMPRESA", 1}});
        c().commit();
    }
    // Inserts one cash row and commits it, so that another connection can see it too. A null
    // amount leaves its column out of the insert, which is not the same as storing zero.
    void caixa(int cod, int conta, const char *entrada, const char *saida, const QDate &d, std::initializer_list<std::pair<const char *, apoio::Valor>> extra = {})
    {
        std::vector<std::pair<const char *, apoio::Valor>> v{{"CODIGO", cod}, {"EMPRESA", 1}, {"FKCONTA", conta}, {"EMISSAO", d}};
        if (entrada)
            v.push_back({"ENTRADA", D(entrada)});
        if (saida)
            v.push_back({"SAIDA", D(saida)});
        for (const auto &e : extra)
            v.push_back(e);
        QVariantHash h;
        // Inserting into the hash replaces an earlier value with the same name, so an extra pair
        // wins over the defaults: {"FKCONTA", 3} overrides the conta argument.
        for (const auto &[n, x] : v)
            h.insert(QString::fromLatin1(n), x.v);
        teste::InserirMinimo(c(), QStringLiteral("CAIXA"), h, QStringLiteral("X"));
        c().commit();
    }
    QDate hoje;
};

} // namespace

// The hints follow a fixed priority: a missing value comes first, then a due date before the issue
// date, then a missing plan, and at last the summary of what will be saved.
TEST_F(PagarCaixa, DicasDoCadastro)
{
    TituloPagar t;
    t.data = QDate(2027, 1, 10);
    t.vencimento = QDate(2027, 1, 31);
    EXPECT_EQ(DicaCadPagar(t, 1, QStringLiteral("ALUGUEL")).titulo, QStringLiteral("Falta o valor"));
    t.valor = D("100.00");
    // The due date is now five days before the issue date. This gives a red hint although value
    // and plan are both present, while a missing plan is just blue.
    t.vencimento = QDate(2027, 1, 5);
    Dica d = DicaCadPagar(t, 1, QStringLiteral("ALUGUEL"));
    EXPECT_EQ(d.cor, kDicaVermelha);
    EXPECT_TRUE(d.texto.startsWith(QStringLiteral("O vencimento (05/01/2027) está antes da emissão (10/01/2027).")));
    t.vencimento = QDate(2027, 1, 31);
    EXPECT_EQ(DicaCadPagar(t, 1, QString()).cor, kDicaAzul);
    EXPECT_EQ(DicaCadPagar(t, 1, QStringLiteral("ALUGUEL")).texto,
              QStringLiteral("Um título de 100,00 vencendo em 31/01/2027, classificado como ALUGUEL."));
    // The amount typed is that of each instalment and not of the whole: 3 times 100,00 makes
    // 300,00. The last date is two months after the first.
    d = DicaCadPagar(t, 3, QStringLiteral("ALUGUEL"));
    EXPECT_EQ(d.titulo, QStringLiteral("Serão gerados 3 títulos"));
    EXPECT_EQ(d.texto, QStringLiteral("3 parcelas de 100,00 (total 300,00), de 31/01/2027 a 31/03/2027. Todas em ALUGUEL."));

    Pagamento p;
    p.valorParcela = D("100.00");
    // On payment the order differs from the entry screen: the plan is asked for before the amount.
    EXPECT_EQ(DicaBaixaPagar(p, QString()).titulo, QStringLiteral("Escolha o plano de contas"));
    EXPECT_EQ(DicaBaixaPagar(p, QStringLiteral("ALUGUEL")).titulo, QStringLiteral("Falta o valor pago"));
    p.valorPago = D("40.00");
    EXPECT_EQ(DicaBaixaPagar(p, QStringLiteral("ALUGUEL")).texto,
              QStringLiteral("Pagando 40,00 de 100,00. O título continua em aberto com 60,00, em ALUGUEL."));
    // Paying 120 on an instalment of 100 is flagged in red, 40 leaves 60 open, and exactly 100
    // settles the title.
    p.valorPago = D("120.00");
    EXPECT_EQ(DicaBaixaPagar(p, QStringLiteral("ALUGUEL")).cor, kDicaVermelha);
    p.valorPago = D("100.00");
    EXPECT_EQ(DicaBaixaPagar(p, QStringLiteral("ALUGUEL")).titulo, QStringLiteral("Quita o título"));
}

TEST_F(PagarCaixa, ParcelasPagamentoEEstorno)
{
    TPagar pagar(*dados);
    TituloPagar t = pagar.Novo();
    // Validation reports one problem at a time, the supplier before the account plan, so each
    // check fills in just the field asked for.
    EXPECT_EQ(TPagar::Validar(t)->mensagem, QStringLiteral("Digite o FORNECEDOR!"));
    t.fkFornece = 60;
    t.doc = QStringLiteral("nf 10");
    EXPECT_EQ(TPagar::Validar(t)->mensagem, QStringLiteral("Escolha o TIPO DE CONTA!"));
    t.fkPlano = 111;
    t.vencimento = QDate(2027, 1, 31);
    t.valor = D("100.00");
    // A failure after the first instalment leaves none.
    TPagar::OnPontoDeGravacao = [](const QString &p) {
        // "repeticao" is the step of the further instalments, so the exception comes when the
        // first title has already been inserted in the transaction.
        if (p == u"repeticao")
            throw std::runtime_error("falha simulada");
    };
    EXPECT_THROW(pagar.Gravar(t, 3), std::runtime_error);
    // The hook is static, so it has to be cleared before the same object saves again.
    TPagar::OnPontoDeGravacao = nullptr;
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CPAGAR")), 0);
    const std::vector<int> cods = pagar.Gravar(t, 3);
    ASSERT_EQ(cods.size(), 3u);
    // Each due date is counted from the first one, with the day cut to the length of the month.
    // February gives 28 and March is back at 31; adding a month to the previous date would have
    // given 28/03.
    EXPECT_EQ(um(QStringLiteral("SELECT DTVENCIMENTO FROM CPAGAR WHERE CODIGO = :C"), {{"C", cods[1]}}).toDate(), QDate(2027, 2, 28));
    EXPECT_EQ(um(QStringLiteral("SELECT DTVENCIMENTO FROM CPAGAR WHERE CODIGO = :C"), {{"C", cods[2]}}).toDate(), QDate(2027, 3, 31));

    TBaixaPagar baixa(*dados);
    Pagamento p = *baixa.Novo(cods[0], hoje);
    p.fkPlano = 111;
    p.valorPago = D("40.00");
    // A failure after the payment leaves nothing.
    TBaixaPagar::OnPontoDeGravacao = [](const QString &s) {
        // The failure comes between the payment and the update of the title. Neither the payment
        // nor a cash row may remain.
        if (s == u"titulo")
            throw std::runtime_error("falha simulada");
    };
    EXPECT_THROW(baixa.Gravar(p), std::runtime_error);
    TBaixaPagar::OnPontoDeGravacao = nullptr;
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CPPAGAMENTO")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), 0);
    const int pag1 = baixa.Gravar(p);
    EXPECT_EQ(dec(QStringLiteral("SELECT VL_RESTANTE FROM CPAGAR WHERE CODIGO = :C"), {{"C", cods[0]}}), D("60.00"));
    EXPECT_EQ(um(QStringLiteral("SELECT SITUACAO FROM CPAGAR WHERE CODIGO = :C"), {{"C", cods[0]}}).toString().trimmed(), QStringLiteral("P"));
    // In CAIXA the FKPAGAR column holds the code of the payment, not that of the title, so every
    // payment can find its own cash row.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE TIPO_MOVIMENTO = 'PA' AND SAIDA = 40 AND FKPAGAR = :P"), {{"P", pag1}}), 1);
    // A second payment writes its own row.
    p = *baixa.Novo(cods[0], hoje.addDays(1));
    p.fkPlano = 111;
    p.valorPago = D("10.00");
    const int pag2 = baixa.Gravar(p);
    // The second payment must not add to or overwrite the first one's row, which still shows
    // 40.00.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE TIPO_MOVIMENTO = 'PA'")), 2);
    EXPECT_EQ(dec(QStringLiteral("SELECT SAIDA FROM CAIXA WHERE FKPAGAR = :P"), {{"P", pag1}}), D("40.00"));
    // Reversing the later one: its cash row goes, the date goes back to the first payment.
    EstornarPagamento(*dados, pag2);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), 1);
    // The second payment was dated tomorrow; with it gone, the title takes the date of the one
    // that remains.
    EXPECT_EQ(um(QStringLiteral("SELECT DATA_PAGAMENTO FROM CPAGAR WHERE CODIGO = :C"), {{"C", cods[0]}}).toDate(), hoje);
    EstornarPagamento(*dados, pag1);
    EXPECT_EQ(um(QStringLiteral("SELECT SITUACAO FROM CPAGAR WHERE CODIGO = :C"), {{"C", cods[0]}}).toString().trimmed(), QStringLiteral("A"));
    // Reversing the last payment opens the title again, with no payment date and no cash row left.
    EXPECT_TRUE(um(QStringLiteral("SELECT DATA_PAGAMENTO FROM CPAGAR WHERE CODIGO = :C"), {{"C", cods[0]}}).isNull());
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA")), 0);
}

// The balance that matters is the one on the date of the transfer, so a backdated transfer cannot
// use money that came in later.
TEST_F(PagarCaixa, TransferenciaConfereSaldoNaData)
{
    caixa(1, 1, "100.00", nullptr, hoje.addDays(-5));
    caixa(2, 1, "50.00", nullptr, hoje.addDays(-1));
    TTransferencia t(*dados);
    const Escolhas destinos = t.ContasDestino(1);
    // The origin is account 1 and account 3 is a sub-till, which leaves the bank alone. The size
    // check is fatal because the first element is read next.
    ASSERT_EQ(destinos.size(), 1u) << "neither the origin nor a sub-till";
    EXPECT_EQ(destinos[0].first, 2);
    std::optional<Recusa> r;
    // Three days ago the account held just the first 100, so 120 is refused with code 0 and the
    // reason in r. Today it holds 150 and the same amount passes.
    EXPECT_EQ(t.Transferir(1, 2, D("120.00"), hoje.addDays(-3), r), 0);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->mensagem, QStringLiteral("Saldo da Conta CAIXA GERAL Insuficiente!\rSaldo Atual:100,00"));
    const int saida = t.Transferir(1, 2, D("120.00"), hoje, r);
    ASSERT_GT(saida, 0);
    // Both rows carry the code of the outgoing one in TRANSFERENCIA, the outgoing row included, so
    // one value finds the whole pair.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE TRANSFERENCIA = :T"), {{"T", saida}}), 2);
    EXPECT_EQ(dec(QStringLiteral("SELECT ENTRADA FROM CAIXA WHERE TRANSFERENCIA = :T AND FKCONTA = 2"), {{"T", saida}}), D("120.00"));
    EXPECT_EQ(um(QStringLiteral("SELECT TIPO_MOVIMENTO FROM CAIXA WHERE TRANSFERENCIA = :T AND FKCONTA = 2"), {{"T", saida}}).toString(),
              QStringLiteral("TE"));
    EXPECT_EQ(t.Saldo(1, hoje), D("30.00"));
}

// Each transfer of 70 fits in the 100 on its own, but not both together. Checking the balance and
// writing the rows must therefore exclude a second transfer, or the account would end at -40.
TEST_F(PagarCaixa, DuasTransferenciasAoMesmoTempoNaoEstouram)
{
    caixa(1, 1, "100.00", nullptr, hoje.addDays(-1));
    // The second session has its own connection to the same database, so the threads compete as
    // two workstations would and share no connection object.
    auto outro = std::make_unique<TDados>();
    outro->Conexao.open(banco.params());
    outro->idEmpresa = 1;
    outro->idUsuario = 8;
    int feitas = 0;
    // Atomic because both threads may add to it.
    std::atomic<int> ok{0};
    // The losing side may be refused or may fail with a database error, and either counts as not
    // done. The exception has to be caught here, since one that leaves a thread function ends the
    // program.
    auto transferir = [&](TDados &d) {
        try {
            std::optional<Recusa> r;
            if (TTransferencia(d).Transferir(1, 2, D("70.00"), hoje, r) > 0)
                ++ok;
        } catch (...) {
        }
    };
    std::thread a([&] { transferir(*dados); });
    std::thread b([&] { transferir(*outro); });
    // Both threads are joined before the counter and the balance are read, and before the locals
    // they refer to go out of scope.
    a.join();
    b.join();
    feitas = ok;
    EXPECT_EQ(feitas, 1);
    EXPECT_EQ(TTransferencia(*dados).Saldo(1, hoje), D("30.00"));
}

// The position groups open balances by customer and by days overdue, and the test places titles at
// 0, 1, 31, 61 and 91 days, the first day of each band.
TEST_F(PagarCaixa, PosicaoPorFaixa)
{
    inserir(c(), QStringLiteral("EMPRESA"), {{"CODIGO", 2}, {"RAZAO", "OUTRA"}});
    // Here dias counts days overdue, so 31 means due 31 days ago. The insert is not committed by
    // this helper; one commit follows after all the rows.
    auto rec = [&](int cod, int cli, int dias, const char *v, int emp = 1, const char *sit = "A") {
        inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", cod}, {"FKCLIENTE", cli}, {"FKEMPRESA", emp}, {"VALOR", D(v)},
                                                  {"VL_RESTANTE", D(v)}, {"SITUACAO", sit}, {"DTVENCIMENTO", hoje.addDays(-dias)}});
    };
    rec(1, 50, 0, "10.00");
    rec(2, 50, 1, "20.00");
    rec(3, 50, 31, "30.00");
    rec(4, 50, 91, "40.00");
    // Two titles of 99.00 must stay out of every sum: this one belongs to company 2, and the next
    // is settled even though its balance column is still filled.
    rec(5, 50, 5, "99.00", 2);
    rec(6, 50, 5, "99.00", 1, "T");
    // Customer 777 does not exist. The title must still appear, under "(sem cliente)", or the
    // total would miss 5.00.
    rec(7, 777, 61, "5.00");
    c().commit();
    const auto linhas = LerPosicaoReceber(c(), 1, hoje);
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0].cliente, QStringLiteral("MARIA DA SILVA"));
    // Four titles for the first customer: 10 not yet due, then 20, 30 and 40 in bands one, two and
    // four, which makes 100.
    EXPECT_EQ(linhas[0].quantidade, 4);
    EXPECT_EQ(linhas[0].aVencer, D("10.00"));
    EXPECT_EQ(linhas[0].f1, D("20.00"));
    EXPECT_EQ(linhas[0].f2, D("30.00"));
    EXPECT_EQ(linhas[0].f4, D("40.00"));
    EXPECT_EQ(linhas[0].total, D("100.00"));
    EXPECT_EQ(linhas[1].cliente, QStringLiteral("(sem cliente)"));
    EXPECT_EQ(linhas[1].f3, D("5.00"));
    auto rel = TPosicaoReceber::Montar(c(), 1, hoje);
    ASSERT_TRUE(rel);
    const QString html = rel->MontaHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("Responsável pela cobrança")));
    // The total row adds the counts of both lines, 4 + 1 = 5.
    EXPECT_TRUE(html.contains(QStringLiteral("data-l=\"TOTAL Títulos\">5</td>"))) << "a count totals without decimals";
    // A company with no open titles gives no report object, so the caller has to test the result
    // before using it.
    EXPECT_FALSE(TPosicaoReceber::Montar(c(), 9, hoje));
}

TEST_F(PagarCaixa, CobrancaListaQuemNaoTemCelular)
{
    // The key is set through a static call and would outlast this test, so the last line replaces
    // it.
    TFalciraSelo::DefinirChave(QByteArray(64, 'k'));
    inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 123456}, {"RAZAO", "CLIENTE GRANDE"}, {"FANTASIA", "GRANDE"}, {"CLI", "S"},
                                             {"WHATSAPP", "(48)99876-5432"}});
    // This number has ten digits where the other customer's has eleven, and it is not accepted as
    // a mobile number. The customer is reported by FANTASIA and not silently dropped.
    inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 52}, {"RAZAO", "SEM CEL"}, {"FANTASIA", "SEMCEL"}, {"CLI", "S"}, {"WHATSAPP", "4899876543"}});
    auto rec = [&](int cod, int cli, const char *v, int dias) {
        inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", cod}, {"FKCLIENTE", cli}, {"FKEMPRESA", 1}, {"VALOR", D(v)}, {"VL_RESTANTE", D(v)},
                                                  {"SITUACAO", "A"}, {"DTVENCIMENTO", hoje.addDays(-dias)}, {"FLAG", "S"}, {"FK_USUARIO", 7}});
    };
    // Nothing is marked yet, and that is an error rather than an empty result.
    EXPECT_THROW(EnviarCobranca(*dados, 0, hoje), std::runtime_error);
    rec(1, 123456, "10.50", 3);
    rec(2, 123456, "1234.00", 10);
    rec(3, 52, "5.00", 3);
    c().commit();
    const ResultadoCobranca r = EnviarCobranca(*dados, 0, hoje);
    // Customer 0 means all those with marked titles. The two titles of customer 123456 go into one
    // message, so one is queued and not two.
    EXPECT_EQ(r.enfileirados, 1) << "no cap on the customer code";
    EXPECT_EQ(r.semCelular, QStringList{QStringLiteral("SEMCEL")});
    // The oldest due date comes first although that title was inserted second. The line break is
    // stored as a backslash and the letter n, two characters, not as a real line feed.
    EXPECT_EQ(um(QStringLiteral("SELECT MENSAGEM FROM MENSAGEM_ZAP")).toString(),
              hoje.addDays(-10).toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("  R$ 1.234,00\\n") +
                  hoje.addDays(-3).toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("  R$ 10,50"));
    EXPECT_TRUE(MensagemDaCobranca(r).startsWith(QStringLiteral("Contas enviadas para lista de cobrança!")));
    const ResultadoCobranca so52 = EnviarCobranca(*dados, 52, hoje);
    EXPECT_EQ(so52.enfileirados, 0);
    // When nothing is queued the text changes, so the user is not told that messages were sent.
    EXPECT_TRUE(MensagemDaCobranca(so52).startsWith(QStringLiteral("Nenhuma mensagem foi para a lista de cobrança.")));
    TFalciraSelo::DefinirChave(QByteArray());
}

// Each row has just one of the two amounts. In SQL a sum or difference with a null gives null, so
// empty columns must be read as zero for the balances to come out.
TEST_F(PagarCaixa, LivroCaixaSaldosComValoresVazios)
{
    const QDate ini(hoje.year(), hoje.month(), 1);
    caixa(1, 1, "100.00", nullptr, ini.addDays(-3));  // SAIDA empty
    caixa(2, 1, nullptr, "30.00", ini.addDays(-2));   // ENTRADA empty
    caixa(3, 1, "10.00", nullptr, ini);
    caixa(4, 1, nullptr, "200.00", ini);
    // A large amount in account 2 would be obvious in any total that ignored the account filter.
    caixa(5, 2, "999.00", nullptr, ini);
    FiltroCaixa f;
    f.empresa = 1;
    f.conta = 1;
    f.inicio = ini;
    f.fim = hoje;
    TotaisCaixa t = LerTotaisCaixa(c(), f);
    // The rows before the first of the month give 100 - 30 = 70. Within the period come 10 in and
    // 200 out, so the balance is 70 + 10 - 200 = -120.
    EXPECT_EQ(t.anterior, D("70.00"));
    EXPECT_EQ(t.entradas, D("10.00"));
    EXPECT_EQ(t.saidas, D("200.00"));
    EXPECT_EQ(t.Saldo(), D("-120.00"));
    f.cartao = 1;
    t = LerTotaisCaixa(c(), f);
    // Card 1 keeps entries alone, and this reaches back to the opening balance too: the earlier 30
    // out is left aside, giving 100 instead of 70.
    EXPECT_EQ(t.anterior, D("100.00"));
    EXPECT_EQ(t.saidas, D("0"));
    // The counters ignore the selected card but keep the period: two rows in all, one in and one
    // out.
    EXPECT_EQ(LerContadoresCaixa(c(), f), (std::vector<qint64>{2, 1, 1}));
    EXPECT_EQ(TextoContagemCaixa(1, LegendaCaixa(0)), QStringLiteral("1 lançamento em todos"));
    EXPECT_EQ(TextoContagemCaixa(2, LegendaCaixa(2)), QStringLiteral("2 lançamentos em saídas"));
    const Escolhas contas = ContasDoCaixa(c());
    EXPECT_EQ(contas.front().second, QStringLiteral("<todas as contas>"));
    for (const auto &e : contas)
        EXPECT_NE(e.first, 3) << "no sub-till";
}

// Rows written by another process may not be changed by hand in the cash book. Each case sets one
// column that marks such an origin and compares the texts for altering and deleting.
TEST_F(PagarCaixa, RecusasDeAlterarEExcluir)
{
    // Payment 77 belongs to title 12. The cash row points to the payment, and the message has to
    // show the title's number, 12.
    inserir(c(), QStringLiteral("CPPAGAMENTO"), {{"CODIGO", 77}, {"FKPAGAR", 12}});
    // A null excluir means that deletion is allowed, which is the case for a transfer: it cannot
    // be edited, but it can be removed as a pair.
    struct Caso {
        const char *coluna;
        apoio::Valor valor;
        const char *alterar;
        const char *excluir;  // nullptr: may be deleted
    };
    const Caso casos[] = {
        {"BLOQUEADO", "S", "Não é possivel alterar lançamento automático!", "Não é possivel alterar lançamento automático!"},
        {"FK_DEVOLUCAO", 4, "Não é possivel alterar lançamento automático!", "Não é possivel alterar lançamento automático!"},
        {"FK_OS", 4, "Não é possivel alterar lançamento automático!", "Não é possivel alterar lançamento automático!"},
        {"FK_NFE", 4, "Não é possivel alterar lançamento automático!", "Não é possivel alterar lançamento automático!"},
        {"FK_FICHA_CLI", 4, "Não é possivel alterar lançamento automático!", "Não é possivel alterar lançamento automático!"},
        {"RESUMO_CAIXA", "S", "Não é possivel alterar lançamento automático!", "Não é possivel alterar lançamento automático!"},
        {"TRANSFERENCIA", 9, "Não é possivel alterar Transferência!", nullptr},
        {"FKCOMPRA", 5, "Lançamento gerado pela COMPRA Nº5\rNão pode ser alterado por esta tela!\rÉ necessário alterar a Compra!",
         "Lançamento gerado pela COMPRA Nº5\rNão pode ser excluida por esta tela!\rÉ necessário Cancelar a Compra!"},
        {"FKVENDA", 6, "Lançamento gerado pela VENDA Nº6\rNão pode ser alterado por esta tela!\rÉ necessário alterar a Venda!",
         "Lançamento gerado pela VENDA Nº6\rNão pode ser excluida por esta tela!\rÉ necessário Cancelar a Venda!"},
        {"FKRECEBER", 7, "Lançamento gerado pelo CONTAS RECEBER Nº7\rNão pode ser alterado por esta tela!\rÉ necessário alterar o Recebimento!",
         "Lançamento gerado pelo CONTAS RECEBER,\r\nNão pode ser excluida por esta tela!\rÉ necessário Cancelar o Recebimento!"},
        {"FKPAGAR", 77, "Lançamento gerado pelo CONTAS PAGAR Nº12\rNão pode ser alterado por esta tela!\rÉ necessário alterar o Pagamento!",
         "Lançamento gerado pelo CONTAS PAGAR \r\nNão pode ser excluida por esta tela!\rÉ necessário Cancelar o Pagamento!"},
        {"FKCONTA", 3, "Conta é SubCaixa!\rNão é permitido inserir dados manualmente nesta conta!",
         "Conta é SubCaixa!\rNão é permitido inserir dados manualmente nesta conta!"},
    };
    int cod = 100;
    for (const Caso &k : casos) {
        ++cod;
        // Each row has a new code and a single origin column, so one refusal cannot hide another.
        // For the FKCONTA case the extra value replaces account 1 with the sub-till.
        caixa(cod, 1, "1.00", nullptr, hoje, {{k.coluna, k.valor}});
        const auto l = LerLinhaCaixa(c(), cod);
        ASSERT_TRUE(l);
        const auto ra = RecusaAlterarCaixa(c(), *l);
        ASSERT_TRUE(ra.has_value()) << k.coluna;
        // The expected texts are read as UTF-8 because they hold accented letters in plain char
        // strings.
        EXPECT_EQ(ra->mensagem, QString::fromUtf8(k.alterar)) << k.coluna;
        const auto re = RecusaExcluirCaixa(c(), *l);
        if (k.excluir) {
            ASSERT_TRUE(re.has_value()) << k.coluna;
            EXPECT_EQ(re->mensagem, QString::fromUtf8(k.excluir)) << k.coluna;
        } else {
            EXPECT_FALSE(re.has_value()) << k.coluna;
        }
    }
    // Deleting one side of a transfer takes both.
    std::optional<Recusa> r;
    caixa(1, 1, "500.00", nullptr, hoje.addDays(-1));
    const int saida = TTransferencia(*dados).Transferir(1, 2, D("50.00"), hoje, r);
    // TRANSFERENCIA holds the code of the outgoing row, so the row of the pair with another code
    // is the incoming one. Deleting from that side checks that the pair is found either way.
    const int entrada = um(QStringLiteral("SELECT CODIGO FROM CAIXA WHERE TRANSFERENCIA = :T AND CODIGO <> :T"), {{"T", saida}}).toInt();
    ExcluirLancamentoCaixa(*dados, entrada);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE TRANSFERENCIA = :T"), {{"T", saida}}), 0);
}

TEST_F(PagarCaixa, LancamentoManual)
{
    // The pair tells whether entry and exit may be filled. Letter case does not matter, an empty
    // type allows both sides and an unknown letter allows neither.
    EXPECT_EQ(LadosDoPlano(QStringLiteral("c")), std::make_pair(true, false));
    EXPECT_EQ(LadosDoPlano(QStringLiteral("D")), std::make_pair(false, true));
    EXPECT_EQ(LadosDoPlano(QString()), std::make_pair(true, true));
    EXPECT_EQ(LadosDoPlano(QStringLiteral("X")), std::make_pair(false, false));
    LancamentoCaixa l;
    // Each step fills in the field just asked for and expects the next message, which fixes the
    // order: date, plan, account, payment form, amount, sign.
    EXPECT_EQ(ValidarLancamento(l)->mensagem, QStringLiteral("Informe a data do lançamento!"));
    l.emissao = hoje;
    EXPECT_EQ(ValidarLancamento(l)->mensagem, QStringLiteral("Selecione Plano de contas!"));
    l.fkPlano = 111;
    EXPECT_EQ(ValidarLancamento(l)->mensagem, QStringLiteral("Selecione a Conta!"));
    l.fkConta = 1;
    EXPECT_EQ(ValidarLancamento(l)->mensagem, QStringLiteral("Selecione a Forma de Pagamento!"));
    l.fpg = 1;
    EXPECT_EQ(ValidarLancamento(l)->mensagem, QStringLiteral("Informe o valor de entrada ou de saída."));
    l.saida = D("-5");
    EXPECT_EQ(ValidarLancamento(l)->mensagem, QStringLiteral("O valor não pode ser negativo."));
    l.saida = D("50.00");
    // The movement type follows the side that is filled: 'DD' for an exit and 'RD' for an entry.
    EXPECT_EQ(TipoMovimentoManual(l), QStringLiteral("DD"));
    TCadCaixa cad(*dados);
    const int cod = cad.Gravar(l);
    EXPECT_EQ(um(QStringLiteral("SELECT TIPO_MOVIMENTO FROM CAIXA WHERE CODIGO = :C"), {{"C", cod}}).toString(), QStringLiteral("DD"));
    // The user is not set in the entry itself; it comes from the session, as the time of issue is
    // filled in by the save.
    EXPECT_EQ(conta(QStringLiteral("SELECT ID_USUARIO FROM CAIXA WHERE CODIGO = :C"), {{"C", cod}}), 7);
    EXPECT_FALSE(um(QStringLiteral("SELECT HORA_EMISSAO FROM CAIXA WHERE CODIGO = :C"), {{"C", cod}}).isNull());
    // With a code set, the same call updates the row instead of inserting one. The exit is reset
    // before the entry is filled so that just one side has a value, and the type is worked out
    // again.
    l.codigo = cod;
    l.saida.reset();
    l.entrada = D("50.00");
    cad.Gravar(l);
    EXPECT_EQ(um(QStringLiteral("SELECT TIPO_MOVIMENTO FROM CAIXA WHERE CODIGO = :C"), {{"C", cod}}).toString(), QStringLiteral("RD"));
    for (const auto &e : cad.Contas())
        EXPECT_NE(e.first, 3);
    inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 3}, {"DESCRICAO", "CREDITO LOJA"}, {"TIPO", "F"}});
    inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 4}, {"DESCRICAO", "INATIVA"}, {"TIPO", "D"}, {"ATIVO", "N"}});
    c().commit();
    const Escolhas formas = cad.Formas();
    // Two more forms were added, one of TIPO 'F' and one inactive, and neither is expected among
    // the two offered for manual entries.
    EXPECT_EQ(formas.size(), 2u);
}

