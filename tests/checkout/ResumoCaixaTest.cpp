// Cash summary and till closing over a fixture batch of mixed payments; the templates of the
// summary rendered to the receipt width (golden texts) and to PDF.
#include "tests/checkout/Apoio.h"

#include "checkout/FechamentoCaixaVuk.h"
#include "checkout/ResumoCaixa.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "tests/support/ImpressaoHostil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace vuk_teste;
using db::Decimal;
using vuk::TLinhaResumo;
using vuk::TResumoCaixa;

namespace {

// Each test fills the database with one till's batch, runs the cash summary on it and checks the
// lines, the postings, the printed text and the closing of the till. SetUp prepares terminal,
// payment methods and templates, and lote() adds the mixed batch whose expected lines are in
// kLinhasDoLote. A TResumoCaixa for batch 7 and user 1 collects the lines in ExecutaSql, Finalizar
// checks the counted cash and writes the closing, and MontaRelatorio or MontaRecibo builds what is
// printed. The last two tests drive the same steps through TFechamentoCaixaVuk. The row helpers do
// not commit, so a test commits after calling them directly.
class ResumoCaixa : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        // Tests count rows in these tables exactly, such as the 12 summary lines of the batch, so
        // whatever was there before has to go.
        for (const char *t : {"RESUMO_CAIXA", "VENDAS_TERMINAIS", "CRECEBER", "PESSOA"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        c().commit();
        tillAberto(7);
        dados->Lote = 7;
        dados->tela = QStringLiteral("VUK");
        dados->nometerminal = QStringLiteral("CAIXA01");
        terminal(QStringLiteral("3"), QStringLiteral("N"));
        sql(QStringLiteral("UPDATE EMPRESA SET ID_PLANO_VENDA = 2, EXIBE_RESUMO_CAIXA = 'S', CNPJ = '12.345.678/0001-90'"));
        // Methods: cash enters the till, cards and PIX are deposited, debit is left out.
        sql(QStringLiteral("UPDATE FORMA_PAGAMENTO SET GERACR = 'X', FKCONTADESTINO = 100 WHERE CODIGO = 1"));
        // The destination account set here is the one the closing postings must carry: 100 for
        // cash, 200 for methods 2 and 3.
        sql(QStringLiteral("UPDATE FORMA_PAGAMENTO SET GERACR = 'D', FKCONTADESTINO = 200 WHERE CODIGO IN (2, 3)"));
        // Method 4 has GERACR 'N' and gets no destination account, so its money shows in the
        // summary but is never expected among the postings.
        inserirMinimo(c(), QStringLiteral("FORMA_PAGAMENTO"),
                      {{QStringLiteral("CODIGO"), 4}, {QStringLiteral("DESCRICAO"), QStringLiteral("DEBITO")},
                       {QStringLiteral("TIPO"), QStringLiteral("E")}, {QStringLiteral("GERACR"), QStringLiteral("N")}});
        c().commit();
        // Templates beside the program.
        const QString pasta = QDir(dados->PastaPrograma()).filePath(QStringLiteral("Relatorio"));
        QDir().mkpath(pasta);
        for (const QString &f : QDir(QStringLiteral(VAREJO_RELATORIOS)).entryList({QStringLiteral("*.xml")})) {
            // QFile::copy does not overwrite an existing file, so the old copy is removed first.
            // This also restores the template that ModelosNaLarguraDaBobina deletes.
            QFile::remove(QDir(pasta).filePath(f));
            QFile::copy(QDir(QStringLiteral(VAREJO_RELATORIOS)).filePath(f), QDir(pasta).filePath(f));
        }
    }

    // Leaves CAIXA01 as the only terminal, with the given closing type and half-page option. A
    // null tipo is stored as SQL NULL, which differs from a blank one. It commits, and a summary
    // object that already exists sees the change on its next MontaRelatorio.
    void terminal(const QString &tipo, const QString &meia)
    {
        sql(QStringLiteral("DELETE FROM VENDAS_TERMINAIS"));
        inserirMinimo(c(), QStringLiteral("VENDAS_TERMINAIS"),
                      {{QStringLiteral("NOME"), QStringLiteral("CAIXA01")},
                       {QStringLiteral("TIPOFECHAMENTO"), tipo.isNull() ? QVariant() : QVariant(tipo)},
                       {QStringLiteral("MEIAFOLHA"), meia}});
        c().commit();
    }

    // Shared by the helpers that need a generated CODIGO. It is incremented before use, so the
    // first row gets 5001, well clear of the fixed codes the tests write themselves, such as sales
    // 1 to 8, 90 and 91.
    int cod_ = 5000;
    // Adds one movement to till account 1 without committing. The defaults match the summary under
    // test (batch 7, user 1), so a row that must be ignored passes another lote or usuario. A
    // venda of 0 marks money that belongs to no sale.
    void mov(const QString &hist, const char *entrada, const char *saida, int venda = 0, int lote = 7, int usuario = 1,
             const QTime &hora = QTime(8, 0))
    {
        inserirMinimo(c(), QStringLiteral("CONTAS_MOVIMENTO"),
                      {{QStringLiteral("CODIGO"), ++cod_}, {QStringLiteral("ID_CONTA_CAIXA"), 1},
                       {QStringLiteral("ID_USUARIO"), usuario}, {QStringLiteral("HISTORICO"), hist},
                       {QStringLiteral("DATA"), QDate(2026, 12, 17)}, {QStringLiteral("HORA"), hora},
                       {QStringLiteral("ENTRADA"), V(entrada)}, {QStringLiteral("SAIDA"), V(saida)},
                       {QStringLiteral("FKVENDA"), venda}, {QStringLiteral("LOTE"), lote}});
    }
    // A finished sale of the batch with its till movement and payment rows (method, value,
    // change, state).
    struct Pag { int forma; const char *valor; const char *troco; const char *situacao; };
    // Writes the sale, one payment row for each Pag and a single till movement for the sale total.
    // VALOR and TOTAL of a payment hold what was handed over, before change: sale 1 stores 100.00
    // with TROCO 20.00, while its movement is 80.00.
    void vendaPaga(int codigo, const char *total, std::initializer_list<Pag> pags, int lote = 7, int usuario = 1)
    {
        inserirMinimo(c(), QStringLiteral("VENDAS_MASTER"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QStringLiteral("F")},
                       {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("LOTE"), lote}, {QStringLiteral("FK_USUARIO"), usuario},
                       {QStringLiteral("DATA_EMISSAO"), QDate(2026, 12, 17)}, {QStringLiteral("TOTAL"), V(total)},
                       {QStringLiteral("NOME"), QStringLiteral("CONSUMIDOR")}, {QStringLiteral("DESCONTO"), V("0")}});
        for (const Pag &p : pags)
            inserirMinimo(c(), QStringLiteral("VENDAS_FPG"),
                          {{QStringLiteral("CODIGO"), ++cod_}, {QStringLiteral("VENDAS_MASTER"), codigo},
                           {QStringLiteral("ID_FORMA"), p.forma}, {QStringLiteral("VALOR"), V(p.valor)},
                           {QStringLiteral("TROCO"), V(p.troco)}, {QStringLiteral("TOTAL"), V(p.valor)},
                           {QStringLiteral("SITUACAO"), QString::fromLatin1(p.situacao)}});
        // The time follows from the code, one minute per unit after 09:00: sale 1 falls at 09:01
        // and sale 8 at 09:08. This keeps the movements in a fixed order within the period.
        mov(QStringLiteral("VENDA %1").arg(codigo), total, "0", codigo, lote, usuario, QTime(9, 0).addSecs(60 * codigo));
    }
    void item(int venda, int produto, const char *qtd, const char *total)
    {
        inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"),
                      {{QStringLiteral("CODIGO"), ++cod_}, {QStringLiteral("FKVENDA"), venda}, {QStringLiteral("ID_PRODUTO"), produto},
                       {QStringLiteral("QTD"), V(qtd)}, {QStringLiteral("TOTAL"), V(total)}});
    }
    // Adds a row to the general cash, tied to batch 7 unless told otherwise. RESUMO_CAIXA is not
    // set here, so fechamentos() does not pick these rows up as closing postings.
    void caixa(const QString &tipoMov, const QString &hist, int fpg, const char *entrada, const char *saida,
               const QVariant &subcaixa = 7)
    {
        inserirMinimo(c(), QStringLiteral("CAIXA"),
                      {{QStringLiteral("CODIGO"), ++cod_}, {QStringLiteral("EMPRESA"), 1}, {QStringLiteral("ID_USUARIO"), 1},
                       {QStringLiteral("TIPO_MOVIMENTO"), tipoMov}, {QStringLiteral("HISTORICO"), hist},
                       {QStringLiteral("FPG"), fpg}, {QStringLiteral("ENTRADA"), V(entrada)}, {QStringLiteral("SAIDA"), V(saida)},
                       {QStringLiteral("ID_SUBCAIXA"), subcaixa}, {QStringLiteral("TRANSFERENCIA"), 0}});
    }

    // The batch: opening 100, supply 50, a supply someone named "PIX" (5), withdrawal 30;
    // a sale paid 100 in cash with 20 change, one by two cards, one by PIX; a receivable paid
    // 40 in cash and 25 by card; service-order money 60 in cash (and its till movement) and
    // a reversal of 10; a cancelled sale whose money was reversed; a payment left open by a
    // table transfer; a transfer out of the general cash; rows of another user and batch.
    void lote()
    {
        produto(1, "40.00");
        produto(2, "55.75");
        // The trailing space is part of the stored text, yet the expected summary line has none.
        mov(QStringLiteral("ABERTURA DE CAIXA "), "100.00", "0");
        mov(QStringLiteral("SUPRIMENTO DE CAIXA"), "50.00", "0", 0, 7, 1, QTime(10, 0));
        // Its text equals the name of payment method 3, but it is cash typed in by hand. The
        // summary must keep it as type D with method 0, apart from the real PIX line of 33.33.
        mov(QStringLiteral("PIX"), "5.00", "0", 0, 7, 1, QTime(10, 5));
        mov(QStringLiteral("SANGRIA BANCO"), "0", "30.00", 0, 7, 1, QTime(18, 30));
        // 100.00 handed over less 20.00 change leaves 80.00, the amount expected both in the
        // DINHEIRO line and in the posting.
        vendaPaga(1, "80.00", {{1, "100.00", "20.00", "F"}});
        item(1, 1, "2", "80.00");
        // One sale over two methods: 45.50 + 10.25 = 55.75. The summary splits it into a CARTAO
        // and a DEBITO line.
        vendaPaga(2, "55.75", {{2, "45.50", "0", "F"}, {4, "10.25", "0", "F"}});
        item(2, 2, "1", "55.75");
        vendaPaga(3, "33.33", {{3, "33.33", "0", "F"}});
        item(3, 1, "1", "33.33");
        inserirMinimo(c(), QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 10}, {QStringLiteral("RAZAO"), QStringLiteral("JOAO DA SILVA")}});
        inserirMinimo(c(), QStringLiteral("CRECEBER"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKCLIENTE"), 10}, {QStringLiteral("VALOR"), V("65.00")}});
        // Both receipts belong to the same receivable of 65.00. They come out as two lines with
        // the same customer name, type D for the 40.00 in cash and type C for the 25.00 by card.
        for (auto [forma, valorRecebido] : {std::pair{1, "40.00"}, std::pair{2, "25.00"}})
            inserirMinimo(c(), QStringLiteral("CRRECEBIMENTO"),
                          {{QStringLiteral("CODIGO"), ++cod_}, {QStringLiteral("FKRECEBER"), 1}, {QStringLiteral("FK_FORMA_PGTO"), forma},
                           {QStringLiteral("FKUSUARIO"), 1}, {QStringLiteral("ID_SUBCAIXA"), 7},
                           {QStringLiteral("VALOR_RECEBIDO"), V(valorRecebido)}});
        // Service-order money is recorded twice, here and as a till movement below. The expected
        // lines hold 60.00 and the 10.00 reversal once each, so a summary that added both sources
        // would fail.
        caixa(QStringLiteral("OS"), QStringLiteral("RECEBIMENTO OS No.5 - DINHEIRO"), 1, "60.00", "0");
        mov(QStringLiteral("RECEBIMENTO OS No.5 - DINHEIRO"), "60.00", "0", 0, 7, 1, QTime(11, 0));
        caixa(QStringLiteral("OS"), QStringLiteral("ESTORNO RECEB. OS No.5 - DINHEIRO"), 1, "0", "10.00");
        mov(QStringLiteral("ESTORNO RECEB. OS No.5 - DINHEIRO"), "0", "10.00", 0, 7, 1, QTime(11, 30));
        vendaPaga(6, "15.00", {{1, "15.00", "0", "F"}});
        // The payment state is 'A' instead of 'F', and the sale is set to 'X' further down. None
        // of the 12.00 may reach the summary.
        vendaPaga(7, "12.00", {{1, "12.00", "0", "A"}});
        // This row carries batch 7, so the batch number alone does not keep it out. The 500.00
        // must still not appear as an outgoing line.
        caixa(QStringLiteral("TR"), QStringLiteral("TRANSFERENCIA DO CAIXA GERAL"), 1, "0", "500.00");
        // Same batch but user 2. The text matches the real supply, so a missing user filter would
        // show up as an extra 999.00.
        mov(QStringLiteral("SUPRIMENTO DE CAIXA"), "999.00", "0", 0, 7, 2);
        vendaPaga(8, "777.00", {{1, "777.00", "0", "F"}}, 8);
        c().commit();
        sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'X' WHERE CODIGO = 7"));
        // Reverses the money of sale 6 while the sale is still 'F'; the next statement marks it
        // cancelled. Its 15.00 must leave no trace in the lines or in the expected cash.
        dados->EstornaFinanceiro(6);
        sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'C' WHERE CODIGO = 6"));
    }

    // Flattens a line to Flag|Historico|Tipo|Entrada|Saida|Fpg for comparison as text. Amounts are
    // written with two decimals, so 80 and 80.00 give the same key.
    static QString chave(const TLinhaResumo &l)
    {
        return QStringLiteral("%1|%2|%3|%4|%5|%6").arg(l.Flag, l.Historico, l.Tipo, l.Entrada.toString(2), l.Saida.toString(2)).arg(l.Fpg);
    }
    // Sorting makes the comparison independent of the order in which the lines were collected. A
    // list compared with the result must itself be in plain string order, as kLinhasDoLote is.
    static QStringList chaves(const std::vector<TLinhaResumo> &ls)
    {
        QStringList r;
        for (const auto &l : ls)
            r << chave(l);
        r.sort();
        return r;
    }
    // Reads the closing postings of batch 7 in method order, as
    // FPG|account|entry|exit|document|type|plan|user.
    QStringList fechamentos()
    {
        QStringList r;
        db::Query q(c());
        q.exec(QStringLiteral("SELECT FPG, FKCONTA, ENTRADA, SAIDA, DOC, TIPO_MOVIMENTO, FKPLANO, ID_USUARIO FROM CAIXA "
                              "WHERE RESUMO_CAIXA = 'S' AND ID_SUBCAIXA = 7 ORDER BY FPG"));
        while (q.next())
            r << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8").arg(q.field(0).asString(), q.field(1).asString(), q.field(2).asString(),
                                                         q.field(3).asString(), q.field(4).asString(), q.field(5).asString(),
                                                         q.field(6).asString(), q.field(7).asString());
        // Ends the transaction the query ran in, so a later read does not depend on it. It also
        // commits anything still pending on this connection.
        c().commit();
        return r;
    }
};

// The last field is the method code. It is above 0 just for the four lines of sale payments;
// supplies, withdrawals, receivables and service orders have 0. Keep the entries sorted, and when
// lote() changes, update the totals in the tests too.
const QStringList kLinhasDoLote = {
    "A|ABERTURA DE CAIXA|D|100.00|0.00|0",
    "A|CARTAO|C|45.50|0.00|2",
    "A|DEBITO|E|10.25|0.00|4",
    "A|DINHEIRO|D|80.00|0.00|1",
    "A|ESTORNO RECEB. OS No.5 - DINHEIRO|D|0.00|10.00|0",
    "A|PIX|D|5.00|0.00|0",
    "A|PIX|I|33.33|0.00|3",
    "A|REC.JOAO DA SILVA|C|25.00|0.00|0",
    "A|REC.JOAO DA SILVA|D|40.00|0.00|0",
    "A|RECEBIMENTO OS No.5 - DINHEIRO|D|60.00|0.00|0",
    "A|SANGRIA BANCO|D|0.00|30.00|0",
    "A|SUPRIMENTO DE CAIXA|D|50.00|0.00|0",
};

} // namespace

TEST_F(ResumoCaixa, CadaLinhaEODinheiroEsperadoSaoAsSomasDoLote)
{
    lote();
    TResumoCaixa r(*dados, 7, 1);
    // Fontes() is checked before ExecutaSql() has run, so it has to give the lines without stored
    // ones. The same list must then come back in Linhas.
    EXPECT_EQ(chaves(r.Fontes()), kLinhasDoLote);
    r.ExecutaSql();
    EXPECT_EQ(chaves(r.Linhas), kLinhasDoLote);
    // 100 + 50 + 5 - 30 + 80 (100 less 20 change) + 40 + 60 - 10
    EXPECT_EQ(r.SaldoDinheiro, D("295.00"));
    // Incoming money of every type: 335.00 in cash plus 45.50, 10.25, 33.33 and 25.00 by other
    // methods. The outgoing 40.00 is the 30.00 withdrawal and the 10.00 reversal.
    EXPECT_EQ(r.TotalEntrada(), D("449.08"));
    EXPECT_EQ(r.TotalSaida(), D("40.00"));
    EXPECT_EQ(contar(QStringLiteral("RESUMO_CAIXA"), QStringLiteral("CAIXA = 1 AND FKEMPRESA = 1 AND DATA_HORA IS NOT NULL")), 12);

    // The closing posts the sale money by method code: the supply named "PIX" and the
    // debit (left out by its destination) are not posted.
    ASSERT_TRUE(r.Finalizar(D("295.00")));
    EXPECT_TRUE(r.PodeFecharCaixa);
    // Just sale money is posted. Card is 45.50 and not 70.50, because the 25.00 received on the
    // receivable stays out, and cash is 80.00 and not the 295.00 in the drawer. The plan, 2, is
    // the ID_PLANO_VENDA set in SetUp.
    EXPECT_EQ(fechamentos(), QStringList({"1|100|80.00|0.00|CX.1|VA|2|1", "2|200|45.50|0.00|CX.1|VA|2|1",
                                          "3|200|33.33|0.00|CX.1|VA|2|1"}));
    EXPECT_TRUE(valor(QStringLiteral("SELECT FIRST 1 HISTORICO FROM CAIXA WHERE RESUMO_CAIXA = 'S'"))
                    .toString().startsWith(QStringLiteral("FECHAMENTO DO CX:CAIXA C-ANA-")));
    // The counted cash is kept as one more summary row, told apart from the 'A' lines by flag 'B',
    // with the amount in SAIDA.
    EXPECT_EQ(valor(QStringLiteral("SELECT FPG || '|' || SAIDA || '|' || TIPO FROM RESUMO_CAIXA WHERE FLAG = 'B'")).toString(),
              QStringLiteral("1|295.00|D"));
    EXPECT_TRUE(r.CaixaFechado());

    // A renamed method is still found by its code.
    sql(QStringLiteral("UPDATE FORMA_PAGAMENTO SET DESCRICAO = 'ESPECIE' WHERE CODIGO = 1"));
    // Collects the lines again so that they carry the new name. The posting must still go to
    // account 100, which a lookup by description would miss.
    r.ExecutaSql();
    ASSERT_TRUE(r.Finalizar(D("295.00")));
    EXPECT_EQ(fechamentos().first(), QStringLiteral("1|100|80.00|0.00|CX.1|VA|2|1"));
}

TEST_F(ResumoCaixa, ImprimirEFinalizarDuasVezesDeixamUmFechamento)
{
    lote();
    TResumoCaixa r(*dados, 7, 1);
    int mostrados = 0;
    r.Mostrar = [&](const relatorio::TRelatorio &, int) { ++mostrados; };
    r.ExecutaSql();
    r.GravaFechamento(D("290.004"));
    // The second call replaces the first row instead of adding one. The half cent rounds up:
    // 290.005 is stored as 290.01, while 290.004 would give 290.00.
    r.GravaFechamento(D("290.005"));
    EXPECT_EQ(contar(QStringLiteral("RESUMO_CAIXA"), QStringLiteral("FLAG = 'B'")), 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT SAIDA FROM RESUMO_CAIXA WHERE FLAG = 'B'")).value<Decimal>(), D("290.01"))
        << "the counted cash to the nearest cent";

    // A second "Finalizar" after a failed print replaces the postings.
    r.Mostrar = [&](const relatorio::TRelatorio &, int) { throw vuk::TErroVuk(QStringLiteral("impressora desligada")); };
    // Succeeds although Mostrar now throws, so closing does not depend on printing. The error
    // surfaces in ImprimeResumo, after the postings exist.
    ASSERT_TRUE(r.Finalizar(D("295.00")));
    EXPECT_THROW(r.ImprimeResumo(D("295.00")), vuk::TErroVuk);
    ASSERT_TRUE(r.Finalizar(D("295.00")));
    EXPECT_EQ(contar(QStringLiteral("RESUMO_CAIXA"), QStringLiteral("FLAG = 'B'")), 1);
    EXPECT_EQ(fechamentos().size(), 3);
    // Counts over the whole table, while fechamentos() looks at batch 7 alone. Together they show
    // that no second set of postings was left under another batch.
    EXPECT_EQ(contar(QStringLiteral("CAIXA"), QStringLiteral("RESUMO_CAIXA = 'S'")), 3);
}

TEST_F(ResumoCaixa, TipoDeFechamentoInvalidoNaoGravaNada)
{
    lote();
    struct Caso { QString tipo; const char *trecho; };
    // An unknown type is quoted in the message, while a NULL and a blank one are both reported as
    // an empty field.
    const Caso casos[] = {{QStringLiteral("5"), " (está \"5\")."}, {QString(), " (o campo está vazio)."},
                          {QStringLiteral(" "), " (o campo está vazio)."}};
    for (const Caso &caso : casos) {
        terminal(caso.tipo, QStringLiteral("N"));
        TResumoCaixa r(*dados, 7, 1);
        r.ExecutaSql();
        vuk::TTipoFechamento tipo;
        // A bad closing type is refused by returning false with the reason in Explicacao, not by
        // an exception. The cash checks, in contrast, throw.
        EXPECT_FALSE(r.Finalizar(D("295.00"), &tipo));
        EXPECT_FALSE(r.PodeFecharCaixa);
        EXPECT_EQ(tipo.Explicacao, QString::fromUtf8("O terminal CAIXA01 está sem um tipo de fechamento válido") + QString::fromUtf8(caso.trecho)
                                       + QString::fromUtf8("\r\n\r\nEscolha o \"Tipo de Fechamento Caixa\" em Configurações > Terminais "
                                                           "(no programa de retaguarda) e feche o caixa de novo. Nada foi gravado."));
        // The 'A' lines written by ExecutaSql remain. What must be absent is the counted-cash row
        // and the postings.
        EXPECT_EQ(contar(QStringLiteral("RESUMO_CAIXA"), QStringLiteral("FLAG = 'B'")), 0);
        EXPECT_EQ(contar(QStringLiteral("CAIXA"), QStringLiteral("RESUMO_CAIXA = 'S'")), 0);
        EXPECT_THROW({ int n; r.MontaRelatorio(D("0"), n); }, vuk::TErroVuk);
    }
}

TEST_F(ResumoCaixa, TipoZeroSemMeiaFolhaGravadaImprimeAFolhaInteira)
{
    // The row the first start creates never had the half-page option saved.
    lote();
    // NULL, a null string and 'N' must all choose the full page, printed once. The half page,
    // chosen by 'S', asks for 2 copies.
    for (const QVariant &meia : {QVariant(), QVariant(QString()), QVariant(QStringLiteral("N"))}) {
        sql(QStringLiteral("DELETE FROM VENDAS_TERMINAIS"));
        inserirMinimo(c(), QStringLiteral("VENDAS_TERMINAIS"),
                      {{QStringLiteral("NOME"), QStringLiteral("CAIXA01")}, {QStringLiteral("TIPOFECHAMENTO"), QStringLiteral("0")},
                       {QStringLiteral("MEIAFOLHA"), meia}});
        c().commit();
        TResumoCaixa r(*dados, 7, 1);
        r.ExecutaSql();
        int copias = 0;
        EXPECT_NO_THROW(r.MontaRelatorio(D("0"), copias)) << meia.toString().toStdString();
        EXPECT_EQ(copias, 1);
    }
}

TEST_F(ResumoCaixa, ConferenciaDoDinheiroContado)
{
    // Nothing in cash: counted 0 closes, counted 10 is refused.
    {
        // lote() is not called here, so the batch has no money at all and the expected cash is 0.
        TResumoCaixa r(*dados, 7, 1);
        r.ExecutaSql();
        EXPECT_EQ(r.SaldoDinheiro, D("0"));
        try {
            r.Finalizar(D("10.00"));
            FAIL();
        } catch (const vuk::TErroVuk &e) {
            EXPECT_EQ(e.Texto, QString::fromUtf8("Atenção! Total em dinheiro no caixa é zero!!"));
        }
        // GravaFechamento applies the same check when called directly, so the rule cannot be
        // passed by skipping Finalizar.
        EXPECT_THROW(r.GravaFechamento(D("10.00")), vuk::TErroVuk);
        EXPECT_EQ(contar(QStringLiteral("RESUMO_CAIXA")), 0);
        EXPECT_TRUE(r.Finalizar(D("0")));
    }
    // 50 expected, nothing counted.
    sql(QStringLiteral("DELETE FROM RESUMO_CAIXA"));
    mov(QStringLiteral("ABERTURA DE CAIXA "), "50.00", "0");
    c().commit();
    TResumoCaixa r(*dados, 7, 1);
    r.ExecutaSql();
    try {
        r.Finalizar(D("0"));
        FAIL();
    } catch (const vuk::TErroVuk &e) {
        EXPECT_EQ(e.Texto, QString::fromUtf8("Atenção! Informe o total em dinheiro no caixa!!"));
    }
    EXPECT_EQ(contar(QStringLiteral("RESUMO_CAIXA"), QStringLiteral("FLAG = 'B'")), 0);
}

TEST_F(ResumoCaixa, PeriodoDoLote)
{
    TResumoCaixa r(*dados, 7, 1);
    r.LerPeriodoDoLote();
    // A batch without movements gives an empty period, not an error.
    EXPECT_EQ(r.Periodo, QString());
    mov(QStringLiteral("ABERTURA DE CAIXA "), "50.00", "0", 0, 7, 1, QTime(8, 5));
    mov(QStringLiteral("SANGRIA"), "0", "5.00", 0, 7, 1, QTime(18, 40));
    c().commit();
    r.LerPeriodoDoLote();
    // The period runs from the first to the last movement. The end shows just the time when it
    // falls on the same day; once the withdrawal moves past midnight, its date is written too.
    EXPECT_EQ(r.Periodo, QStringLiteral("17/12/2026 08:05 a 18:40"));
    EXPECT_EQ(r.NomeCaixa, QStringLiteral("CAIXA C"));
    sql(QStringLiteral("UPDATE CONTAS_MOVIMENTO SET DATA = '2026-12-18', HORA = '01:10' WHERE HISTORICO = 'SANGRIA'"));
    r.LerPeriodoDoLote();
    EXPECT_EQ(r.Periodo, QStringLiteral("17/12/2026 08:05 a 18/12/2026 01:10"));
}

// Each closing type's template on the 42-column roll, against its golden text; with
// VAREJO_GRAVAR_GOLDEN set the texts are written instead.
TEST_F(ResumoCaixa, ModelosNaLarguraDaBobina)
{
    lote();
    TResumoCaixa r(*dados, 7, 1);
    r.ExecutaSql();
    r.LerPeriodoDoLote();
    // 300.00 counted against 295.00 expected: a surplus is accepted, and the texts are built with
    // it.
    ASSERT_TRUE(r.Finalizar(D("300.00")));
    struct Caso { const char *tipo, *meia, *golden; int copias; };
    // Type 0 has two templates, picked by the half-page option, which also sets the number of
    // copies. "R" is no closing type but a marker of this table for the receipt built by
    // MontaRecibo.
    const Caso casos[] = {{"0", "N", "RelResumoCaixaPadrao", 1}, {"0", "S", "RelResumoCaixa_Meia", 2},
                          {"1", "N", "RelResumoCaixaA4_D", 1},   {"2", "N", "RelResumoCaixa80_D", 1},
                          {"3", "N", "RelResumoCaixa80mm", 1},   {"R", "N", "RelReciboCaixaBobina", 1}};
    for (const Caso &caso : casos) {
        terminal(QString::fromLatin1(caso.tipo), QString::fromLatin1(caso.meia));
        int copias = 0;
        // MontaRecibo does not report a number of copies, so the comma expression sets 1 first to
        // satisfy the shared check.
        relatorio::TRelatorio rel = QLatin1String(caso.tipo) == QLatin1String("R") ? (copias = 1, r.MontaRecibo(D("300.00")))
                                                                                     : r.MontaRelatorio(D("300.00"), copias);
        EXPECT_EQ(copias, caso.copias) << caso.golden;
        // For a look by eye: each closing type as the PDF it prints.
        if (const QString pasta = qEnvironmentVariable("VAREJO_CAPTURAS"); !pasta.isEmpty())
            rel.gerarPdf(QDir(pasta).filePath(QLatin1String(caso.golden) + QStringLiteral(".pdf")));
        // The added line break belongs to the golden file as well, since the same string is either
        // written or compared.
        const QString texto = rel.textoBobina(42) + QLatin1Char('\n');
        const QString arquivo = QStringLiteral(VAREJO_GOLDEN_CHECKOUT "/resumo/%1.txt").arg(QLatin1String(caso.golden));
        if (qEnvironmentVariableIsSet("VAREJO_GRAVAR_GOLDEN")) {
            QDir().mkpath(QFileInfo(arquivo).path());
            QFile f(arquivo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(texto.toUtf8());
            // In writing mode nothing is compared, so a run with the variable set says nothing
            // about the layouts.
            continue;
        }
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << arquivo.toStdString();
        EXPECT_EQ(texto.toStdString(), QString::fromUtf8(f.readAll()).toStdString()) << caso.golden;
    }

    // A type outside the table and a missing template.
    terminal(QStringLiteral("0"), QStringLiteral("X"));
    int copias = 0;
    try {
        r.MontaRelatorio(D("300.00"), copias);
        FAIL();
    } catch (const vuk::TErroVuk &e) {
        EXPECT_EQ(e.Texto, QString::fromUtf8("Tipo de fechamento inválido: 0"));
    }
    terminal(QStringLiteral("3"), QStringLiteral("N"));
    const QString modelo = QDir(r.PastaRelatorios()).filePath(QStringLiteral("RelResumoCaixa80mm.xml"));
    // Removes the copy beside the program, not the source template. SetUp copies it again for the
    // next test.
    QFile::remove(modelo);
    try {
        r.MontaRelatorio(D("300.00"), copias);
        FAIL();
    } catch (const vuk::TErroVuk &e) {
        EXPECT_EQ(e.Texto, QString::fromUtf8("Relatório não encontrado: ") + modelo);
    }
}

// "Bobina - Sintético" reaches the terminal's receipt printer port (here a file: port); the
// other layouts and the preview, asked for, go to the preview.
TEST_F(ResumoCaixa, SinteticoNaImpressoraDoTerminalEPreviaAEscolha)
{
    lote();
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("bobina.prn"));
    sql(QStringLiteral("UPDATE VENDAS_TERMINAIS SET TIPOIMPRESSORA = '3', MODELO = '1', COLUNAS = '42', PORTA = :P"),
        {{QStringLiteral("P"), QStringLiteral("file:") + arquivo}});
    c().commit();
    int previas = 0;
    // The preview hook is static and shared by all reports. The replacement refers to a local
    // counter, so the old hook has to be back before this test ends.
    const auto antes = relatorio::TRelatorio::Visualizar;
    relatorio::TRelatorio::Visualizar = [&](const relatorio::TRelatorio &, QWidget *, const QString &) { ++previas; };
    TResumoCaixa r(*dados, 7, 1);
    r.ExecutaSql();
    ASSERT_TRUE(r.Finalizar(D("300.00")));
    // Type 3 is still set from SetUp, so this goes to the port and must not open a preview.
    r.ImprimeResumo(D("300.00"));
    EXPECT_TRUE(r.NaBobina());
    EXPECT_EQ(previas, 0);
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "nothing reached the port";
    EXPECT_TRUE(f.readAll().contains("RESUMO")) << "the closing report is what was printed";
    f.close();

    r.VisualizaResumo(D("300.00"));
    EXPECT_EQ(previas, 1) << "the preview stays a choice";
    sql(QStringLiteral("UPDATE VENDAS_TERMINAIS SET TIPOFECHAMENTO = '0', MEIAFOLHA = 'N'"));
    c().commit();
    // With the first printout gone, finding the file again would mean that the A4 layout had been
    // sent to the receipt port.
    QFile::remove(arquivo);
    r.ImprimeResumo(D("300.00"));
    EXPECT_EQ(previas, 2) << "an A4 layout is previewed";
    EXPECT_FALSE(QFile::exists(arquivo));
    relatorio::TRelatorio::Visualizar = antes;
}

// The cash summary and its receipt on the roll print a hostile payment method or user name as text.
TEST_F(ResumoCaixa, NomeHostilNoResumoENoReciboSaiComoTexto)
{
    lote();
    for (const bool recibo : {false, true}) {
        SCOPED_TRACE(recibo ? "recibo" : "resumo");
        // The helper calls this with names of its choice and examines the returned text. Each call
        // builds a new TResumoCaixa, so the lines are collected with the name just stored.
        testes::ConferirNomeHostil([&](const QString &nome) {
            // The name is bound as a parameter, so quotes in it reach the column unchanged instead
            // of ending the SQL text.
            sql(QStringLiteral("UPDATE FORMA_PAGAMENTO SET DESCRICAO = :N WHERE CODIGO = 1"), {{QStringLiteral("N"), nome}});
            c().commit();
            dados->vUsuario = nome;
            TResumoCaixa r(*dados, 7, 1);
            r.ExecutaSql();
            r.LerPeriodoDoLote();
            int copias = 0;
            return (recibo ? r.MontaRecibo(D("300.00")) : r.MontaRelatorio(D("300.00"), copias)).textoBobina(42);
        }, '!');  // the summary sorts its lines by name: "!" sorts like "<" and "/" do
    }
}

TEST_F(ResumoCaixa, PdfDoResumoTemOsTotais)
{
    lote();
    terminal(QStringLiteral("1"), QStringLiteral("N"));
    TResumoCaixa r(*dados, 7, 1);
    r.ExecutaSql();
    ASSERT_TRUE(r.Finalizar(D("300.00")));
    int copias = 0;
    relatorio::TRelatorio rel = r.MontaRelatorio(D("300.00"), copias);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("resumo.pdf"));
    rel.gerarPdf(pdf);
    QProcess p;
    // Needs the pdftotext program on the machine; without it the wait fails and so does the test.
    // The last "-" sends the text to standard output.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString texto = QString::fromUtf8(p.readAllStandardOutput());
    // Amounts are searched as printed, with a decimal comma. 114,08 is the money not in cash:
    // 45.50 + 10.25 + 33.33 + 25.00.
    for (const char *t : {"RESUMO DE CAIXA DETALHADO", "MERCADO BOM PRECO", "449,08", "340,00", "300,00", "5,00", "114,08",
                          "PRODUTO 2", "Página 1 de 1"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(t))) << t << "\n" << texto.toStdString();
}

TEST_F(ResumoCaixa, OCaixaSoFechaDepoisDeFinalizar)
{
    lote();
    venda->VendaExiste();
    const int aberta = venda->Venda;
    ASSERT_GT(aberta, 0);
    // A movement tied to the sale still open on the screen. Closing the till must remove it, which
    // is checked at the end.
    mov(QStringLiteral("VENDA ABERTA"), "7.00", "0", aberta);
    // A held sale: state 'G', this till in FK_CAIXA and the "ESPERA VUK:" mark in its notes. Its
    // code, 90, must be listed in the warning.
    inserirMinimo(c(), QStringLiteral("VENDAS_MASTER"),
                  {{QStringLiteral("CODIGO"), 90}, {QStringLiteral("SITUACAO"), QStringLiteral("G")}, {QStringLiteral("FKEMPRESA"), 1},
                   {QStringLiteral("FK_CAIXA"), 1}, {QStringLiteral("OBSERVACOES"), QStringLiteral("ESPERA VUK: MESA 2")}});
    c().commit();
    vuk::TFechamentoCaixaVuk f(*dados, *venda);
    int resumos = 0;
    // Stands in for the summary window. Its return value tells Fechar whether the summary was
    // finalized; here it loads the lines and leaves.
    f.MostrarResumo = [&](TResumoCaixa &r) {
        ++resumos;
        r.ExecutaSql();
        return false;
    };
    // Held sales are told first; "Não" ends there.
    dialogos->confirmar = false;
    EXPECT_FALSE(f.Fechar());
    EXPECT_TRUE(dialogos->ultimo().startsWith(QStringLiteral("Vendas em Espera Pendentes|Existem 1 venda(s) em ESPERA neste caixa:\n90\n\n")));
    EXPECT_EQ(resumos, 0);
    // Leaving the summary without "Finalizar" keeps the till open.
    dialogos->confirmar = true;
    EXPECT_FALSE(f.Fechar());
    EXPECT_EQ(resumos, 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM CONTAS WHERE CODIGO = 1")).toString(), QStringLiteral("A"));

    f.MostrarResumo = [&](TResumoCaixa &r) {
        r.ExecutaSql();
        return r.Finalizar(D("295.00"));
    };
    EXPECT_TRUE(f.Fechar());
    // A closed till has state 'F' and gives up its batch and user. COALESCE lets the user be
    // either 0 or NULL.
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO || '/' || LOTE || '/' || COALESCE(ID_USUARIO, 0) FROM CONTAS WHERE CODIGO = 1")).toString(),
              QStringLiteral("F/0/0"));
    EXPECT_EQ(contar(QStringLiteral("CONTAS_MOVIMENTO"), QStringLiteral("FKVENDA = %1").arg(aberta)), 0);
    EXPECT_EQ(dados->idCaixa, 0);
    EXPECT_EQ(fechamentos().size(), 3);
}

TEST_F(ResumoCaixa, FalhaAoFecharDeixaOCaixaAbertoEAVendaComoEstava)
{
    lote();
    venda->VendaExiste();
    const int aberta = venda->Venda;
    mov(QStringLiteral("VENDA ABERTA"), "7.00", "0", aberta);
    // Two held sales, so that the count and the comma-separated list of codes in the warning are
    // covered as well.
    for (int codigo : {90, 91})
        inserirMinimo(c(), QStringLiteral("VENDAS_MASTER"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QStringLiteral("G")}, {QStringLiteral("FKEMPRESA"), 1},
                       {QStringLiteral("FK_CAIXA"), 1}, {QStringLiteral("OBSERVACOES"), QStringLiteral("ESPERA VUK: X%1").arg(codigo)}});
    c().commit();
    const int movimentos = contar(QStringLiteral("CONTAS_MOVIMENTO"));
    vuk::TFechamentoCaixaVuk f(*dados, *venda);
    f.MostrarResumo = [&](TResumoCaixa &r) {
        r.ExecutaSql();
        return r.Finalizar(D("295.00"));
    };
    // Simulates a crash at the point just before the closing is written, when the summary has
    // already been finalized.
    f.AntesDeGravar = [](db::Transaction &) { throw std::runtime_error("queda"); };
    dialogos->confirmar = true;
    EXPECT_THROW(f.Fechar(), std::runtime_error);
    EXPECT_TRUE(dialogos->textos.first().contains(QStringLiteral("Existem 2 venda(s) em ESPERA neste caixa:\n90, 91\n\n")));
    // The account must still be open with its batch, so the user can go on selling or close again.
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO || '/' || LOTE FROM CONTAS WHERE CODIGO = 1")).toString(), QStringLiteral("A/%1").arg(dados->Lote));
    // The movement of the open sale, which a successful closing deletes, has to survive the
    // failure.
    EXPECT_EQ(contar(QStringLiteral("CONTAS_MOVIMENTO"), QStringLiteral("FKVENDA = %1").arg(aberta)), 1);
    EXPECT_GE(contar(QStringLiteral("CONTAS_MOVIMENTO")), movimentos);
    // The till id held in memory must also stay, or the program would act as if the till were
    // closed while the database has it open.
    EXPECT_GT(dados->idCaixa, 0);
}
