// Receivable entry: monthly repetitions, kinds and slip numbers, refusals, receivables of a
// sale or an invoice, one transaction for the title and its repetitions.
#include "Apoio.h"

#include "finance/Receber.h"

using namespace fin_teste;
using financeiro::TReceber;
using financeiro::TituloReceber;

namespace {

// Builds on the shared database fixture and adds a maker of valid titles, so each test states only
// the fields it cares about.
class Receber : public Base {
protected:
    // Starts from Novo() so that unset fields keep the entry defaults. Document and history are in
    // lower case on purpose: the saved rows are expected as NF 10 and MENSALIDADE, which shows
    // that saving converts them.
    TituloReceber titulo(const char *tipo, const QDate &vencimento, const char *valor = "100.00")
    {
        TituloReceber t = TReceber(*dados).Novo();
        t.tipo = QString::fromLatin1(tipo);
        t.doc = QStringLiteral("nf 10");
        t.fkCliente = 50;
        t.vencimento = vencimento;
        t.historico = QStringLiteral("mensalidade");
        t.valor = D(valor);
        return t;
    }
};

} // namespace

// Each date is counted from the first one, not from the one before. From 31 January the series
// gives 28 February and then 31 March; stepping from the previous date would stay on the 28th.
// December 15 also has to roll into January of the next year.
TEST(DatasDasRepeticoes, MesesSemODiaEFevereiroNo28)
{
    struct Caso {
        QDate primeiro;
        int vezes;
        std::vector<QDate> esperado;
    };
    const Caso casos[] = {
        {QDate(2027, 1, 31), 3, {QDate(2027, 1, 31), QDate(2027, 2, 28), QDate(2027, 3, 31)}},
        {QDate(2028, 1, 31), 3, {QDate(2028, 1, 31), QDate(2028, 2, 28), QDate(2028, 3, 31)}},  // leap year: still 28
        {QDate(2027, 1, 30), 3, {QDate(2027, 1, 30), QDate(2027, 2, 28), QDate(2027, 3, 30)}},
        {QDate(2027, 3, 31), 3, {QDate(2027, 3, 31), QDate(2027, 4, 30), QDate(2027, 5, 31)}},
        {QDate(2027, 12, 15), 2, {QDate(2027, 12, 15), QDate(2028, 1, 15)}},
        {QDate(2027, 5, 10), 1, {QDate(2027, 5, 10)}},
    };
    for (const auto &c : casos)
        EXPECT_EQ(financeiro::DatasDasRepeticoes(c.primeiro, c.vezes), c.esperado) << c.primeiro.toString().toStdString();
    // The number of times includes the first due date, so 12 gives 12 dates and not 13.
    EXPECT_EQ(financeiro::DatasDasRepeticoes(QDate(2027, 1, 31), 12).size(), 12u);
}

TEST_F(Receber, RepeticaoMensalNumaSoTransacao)
{
    const auto codigos = TReceber(*dados).Gravar(titulo("T", QDate(2027, 1, 31)), 3);
    // One code comes back per stored title, the first included. The check is an ASSERT because the
    // row checks below rely on three titles.
    ASSERT_EQ(codigos.size(), 3u);
    db::Query q(c());
    // Ordered by due date so that the rows line up with the array below, whatever codes they were
    // given.
    q.exec(QStringLiteral("SELECT DTVENCIMENTO, VALOR, VL_RESTANTE, SITUACAO, TIPO, DOC, HISTORICO, FKCLIENTE, NBOLETO FROM CRECEBER ORDER BY DTVENCIMENTO"));
    const QDate datas[] = {QDate(2027, 1, 31), QDate(2027, 2, 28), QDate(2027, 3, 31)};
    for (const QDate &d : datas) {
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.field(0).asDate(), d);
        EXPECT_EQ(q.field(1).asDecimal(), D("100.00"));
        EXPECT_EQ(q.field(2).asDecimal(), D("100.00"));
        EXPECT_EQ(q.field(3).asString().trimmed(), QStringLiteral("A"));
        EXPECT_EQ(q.field(4).asString().trimmed(), QStringLiteral("T"));
        EXPECT_EQ(q.field(5).asString().trimmed(), QStringLiteral("NF 10"));
        EXPECT_EQ(q.field(6).asString().trimmed(), QStringLiteral("MENSALIDADE"));
        EXPECT_EQ(q.field(7).asInt(), 50);
        // Kind T gets no slip number, so the column has to stay null rather than hold a zero.
        EXPECT_TRUE(q.field(8).isNull());
    }
    q.close();

    // A failure at the last repetition leaves none of them.
    TReceber::OnPontoDeGravacao = [n = 0](const QString &passo) mutable {
        // The hook is called with the name of each step of the save. The counter lives in the
        // mutable lambda, and the second "repeticao" step throws, when earlier titles of the same
        // save have already been through their steps.
        if (passo == QLatin1String("repeticao") && ++n == 2)
            throw std::runtime_error("queda");
    };
    EXPECT_THROW(TReceber(*dados).Gravar(titulo("T", QDate(2027, 6, 5)), 3), std::runtime_error);
    // The hook is static, so it has to be cleared or later saves would meet it too. The count of 3
    // below is the first save's rows alone; any other figure means part of the failed save was
    // kept.
    TReceber::OnPontoDeGravacao = nullptr;
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER")), 3);
}

TEST_F(Receber, BoletoGanhaNumeroEOsOutrosTiposFicamComoEscolhidos)
{
    // Sets 500 as the lowest slip number. With no slips stored yet, the first one must take
    // exactly this value.
    inserir(c(), QStringLiteral("CBR_CONFIG"), {{"ID_EMPRESA", 1}, {"NUMERO_BOLETO", 500}});
    c().commit();
    TReceber r(*dados);
    // The order of these saves fixes the expected numbers. The first slip takes 500, the cheque
    // and the card take none, and the two repetitions take 501 and 502.
    const int boleto = r.Gravar(titulo("B", QDate(2027, 2, 10))).front();
    const int cheque = r.Gravar(titulo("C", QDate(2027, 2, 10))).front();
    const int cartao = r.Gravar(titulo("R", QDate(2027, 2, 10))).front();
    const auto repetidos = r.Gravar(titulo("B", QDate(2027, 3, 10)), 2);
    // Returns the kind and the slip number of a title. The number stays a QVariant so that the
    // checks can tell null from zero.
    auto linha = [&](int codigo) {
        return std::make_pair(um(QStringLiteral("SELECT TIPO FROM CRECEBER WHERE CODIGO = :C"), {{"C", codigo}}).toString().trimmed(),
                              um(QStringLiteral("SELECT NBOLETO FROM CRECEBER WHERE CODIGO = :C"), {{"C", codigo}}));
    };
    EXPECT_EQ(linha(boleto).first, QStringLiteral("B"));
    EXPECT_EQ(linha(boleto).second.toInt(), 500) << "never below the first number of the slip settings";
    EXPECT_EQ(linha(cheque).first, QStringLiteral("C"));
    EXPECT_TRUE(linha(cheque).second.isNull());
    EXPECT_EQ(linha(cartao).first, QStringLiteral("R"));
    EXPECT_TRUE(linha(cartao).second.isNull());
    // Each slip repetition has its own number.
    EXPECT_EQ(linha(repetidos[0]).second.toInt(), 501);
    EXPECT_EQ(linha(repetidos[1]).second.toInt(), 502);
    // Concatenating with null gives null in SQL, so this one comparison proves that both columns
    // are filled: N in the first and S in the second.
    EXPECT_EQ(um(QStringLiteral("SELECT REMESSA || REMESSA_REENVIAR FROM CRECEBER WHERE CODIGO = :C"), {{"C", boleto}}).toString(),
              QStringLiteral("NS"));

    // The data module's slip numbers come from the same counter, pulled past a stored number.
    c().execute(QStringLiteral("UPDATE CRECEBER SET NBOLETO = 900 WHERE CODIGO = :C"), {{"C", cheque}});
    // The cheque row now stands as a slip numbered 900, while the counter last gave 502. The next
    // number must therefore be 901; 503 would mean that the stored slip was ignored.
    c().execute(QStringLiteral("UPDATE CRECEBER SET TIPO = 'B' WHERE CODIGO = :C"), {{"C", cheque}});
    c().commit();
    dados->UpdateTipoBoleto(cartao);
    EXPECT_EQ(linha(cartao).second.toInt(), 901);
    // UpdateTipoBoleto changes the kind as well as the number: this title was saved as R.
    EXPECT_EQ(linha(cartao).first, QStringLiteral("B"));
}

TEST_F(Receber, RecusasNaOrdemDoFormulario)
{
    struct Caso {
        // Spoils one field of an otherwise valid title, so the message can only come from that
        // field. A document of blanks counts as missing, and a negative value is refused with the
        // same message as zero.
        std::function<void(TituloReceber &)> mudar;
        const char *mensagem;
    };
    const Caso casos[] = {
        {[](TituloReceber &t) { t.fkCliente = 0; }, "Digite o Cliente!"},
        {[](TituloReceber &t) { t.doc = QStringLiteral("  "); }, "Digite o Documento!"},
        {[](TituloReceber &t) { t.vencimento = QDate(); }, "Digite a data de vencimento!"},
        {[](TituloReceber &t) { t.valor = D("0"); }, "Digite o Valor!"},
        {[](TituloReceber &t) { t.valor = D("-5.00"); }, "Digite o Valor!"},
    };
    for (const auto &caso : casos) {
        // Built anew for each case, so that one case's damage does not carry over to the next.
        TituloReceber t = titulo("T", QDate(2027, 2, 10));
        caso.mudar(t);
        const auto r = TReceber::Validar(t);
        // An ASSERT, because the optional is dereferenced right after it.
        ASSERT_TRUE(r.has_value()) << caso.mensagem;
        EXPECT_EQ(r->mensagem, QString::fromUtf8(caso.mensagem));
        EXPECT_EQ(r->titulo, QStringLiteral("Falta preencher"));
        // Gravar refuses the title by itself, so a caller that forgets Validar still cannot store
        // it. The count after the loop confirms that no row was written before the exception.
        EXPECT_THROW(TReceber(*dados).Gravar(t), std::runtime_error);
    }
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER")), 0);
}

TEST_F(Receber, DaVendaOuDaNotaValorEClienteNaoMudam)
{
    // Client 51 has to exist: the client staying at 50 must come from the lock and not from a
    // person that cannot be found.
    inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 51}, {"RAZAO", "OUTRO"}, {"CLI", "S"}});
    // Title 10 is tied to a sale through FK_VENDA and title 11 to an invoice through FK_NFE.
    // Either link alone is enough to lock value and client.
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 10}, {"FKCLIENTE", 50}, {"FK_VENDA", 7}, {"VALOR", D("30.00")},
                                              {"VL_RESTANTE", D("30.00")}, {"VRECEBIDO", D("0")}, {"DOC", "7/1"},
                                              {"DTVENCIMENTO", QDate(2027, 2, 1)}, {"TIPO", "T"}, {"SITUACAO", "A"}});
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 11}, {"FKCLIENTE", 50}, {"FK_NFE", 3}, {"VALOR", D("40.00")},
                                              {"VL_RESTANTE", D("40.00")}, {"DOC", "NF3"}, {"DTVENCIMENTO", QDate(2027, 2, 1)}});
    c().commit();
    for (int codigo : {10, 11}) {
        auto t = TReceber(*dados).Ler(codigo);
        ASSERT_TRUE(t);
        EXPECT_TRUE(financeiro::ValorEClienteTravados(*t));
        // Kept before the change, as the object is overwritten next: 30.00 for title 10 and 40.00
        // for title 11.
        const db::Decimal antes = t->valor;
        t->valor = D("999.00");
        t->fkCliente = 51;
        t->historico = QStringLiteral("corrigido");
        // Saving does not fail on the locked fields. It keeps the stored value and client and
        // still writes the rest, so the new history goes in while 999.00 and client 51 are
        // dropped.
        TReceber(*dados).Gravar(*t);
        EXPECT_EQ(dec(QStringLiteral("SELECT VALOR FROM CRECEBER WHERE CODIGO = :C"), {{"C", codigo}}), antes);
        EXPECT_EQ(conta(QStringLiteral("SELECT FKCLIENTE FROM CRECEBER WHERE CODIGO = :C"), {{"C", codigo}}), 50);
        EXPECT_EQ(um(QStringLiteral("SELECT HISTORICO FROM CRECEBER WHERE CODIGO = :C"), {{"C", codigo}}).toString().trimmed(),
                  QStringLiteral("CORRIGIDO"));
    }
    // A title typed in by hand has neither sale nor invoice behind it, so both fields stay open to
    // change.
    TituloReceber manual = titulo("T", QDate(2027, 2, 1));
    EXPECT_FALSE(financeiro::ValorEClienteTravados(manual));
}
