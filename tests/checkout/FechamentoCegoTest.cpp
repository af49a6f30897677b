// Closing the till through the summary form as the operator does it, by its keys: blind (the
// expected cash never shown, "F2 | Recibo" then "F10 | Finalizar") and with the totals shown,
// for each closing type of the terminal, with the summary templates beside the program.
#include "tests/checkout/Apoio.h"

#include "checkout/ui/FrmResumoCaixa.h"
#include "core/data/Dados.h"
#include "ui/Botoes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

using namespace vuk_teste;

namespace {

// One call of the form's print hook: the rendered text, the copies asked for, and whether the
// report carried a "vendas" data set, which tells the detailed template from the plain one.
struct Impresso {
    QString texto;
    int copias = 0;
    bool vendas = false;
};

// Prepares lot 7 with an opening and one cash sale, so that a closing has known figures. A test
// chooses the mode with exibe and the closing type with terminal, then builds the form with form
// and drives it through tecla.
class FechamentoCego : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        // Both tables are emptied because the tests expect exact row counts in RESUMO_CAIXA and a
        // single row for the terminal.
        for (const char *t : {"RESUMO_CAIXA", "VENDAS_TERMINAIS"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        c().commit();
        // The lot number 7 is repeated in the rows below and in the form's constructor; all of
        // them must agree or the form would summarise another lot.
        tillAberto(7);
        dados->nometerminal = QStringLiteral("CAIXA01");
        sql(QStringLiteral("UPDATE FORMA_PAGAMENTO SET GERACR = 'X', FKCONTADESTINO = 100 WHERE CODIGO = 1"));
        // the chart item the closing's general-cash rows are posted to
        sql(QStringLiteral("UPDATE OR INSERT INTO PLANO (CODIGO, DESCRICAO, DC) VALUES (2, 'VENDAS', 'C') MATCHING (CODIGO)"));
        // The company is pointed at chart item 2 only after that item has been stored.
        sql(QStringLiteral("UPDATE EMPRESA SET ID_PLANO_VENDA = 2"));
        // Opening 50 and one sale of 30 in cash: 80 expected in the drawer.
        produto(1, "30.00");
        // The opening belongs to no sale, hence FKVENDA 0.
        inserirMinimo(c(), QStringLiteral("CONTAS_MOVIMENTO"),
                      {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("ID_USUARIO"), 1}, {QStringLiteral("LOTE"), 7},
                       {QStringLiteral("ID_CONTA_CAIXA"), 1}, {QStringLiteral("HISTORICO"), QStringLiteral("ABERTURA DE CAIXA ")},
                       {QStringLiteral("FKVENDA"), 0}, {QStringLiteral("ENTRADA"), V("50.00")}, {QStringLiteral("SAIDA"), V("0")}});
        // The 30,00 of this sale is repeated in the header, the item, the payment and the cash
        // movement. Whoever changes it must change all four, as well as the 80,00 and the 30.00
        // that the tests look for.
        inserirMinimo(c(), QStringLiteral("VENDAS_MASTER"),
                      {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("SITUACAO"), QStringLiteral("F")}, {QStringLiteral("FKEMPRESA"), 1},
                       {QStringLiteral("LOTE"), 7}, {QStringLiteral("FK_USUARIO"), 1}, {QStringLiteral("TOTAL"), V("30.00")},
                       {QStringLiteral("NOME"), QStringLiteral("CONSUMIDOR")}});
        inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"),
                      {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKVENDA"), 1}, {QStringLiteral("ID_PRODUTO"), 1},
                       {QStringLiteral("QTD"), V("1")}, {QStringLiteral("TOTAL"), V("30.00")}});
        inserirMinimo(c(), QStringLiteral("VENDAS_FPG"),
                      {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("VENDAS_MASTER"), 1}, {QStringLiteral("ID_FORMA"), 1},
                       {QStringLiteral("VALOR"), V("30.00")}, {QStringLiteral("TROCO"), V("0")}, {QStringLiteral("TOTAL"), V("30.00")},
                       {QStringLiteral("SITUACAO"), QStringLiteral("F")}});
        // This movement carries the sale's number in FKVENDA, unlike the opening; the two entries,
        // 50,00 and 30,00, make up the expected 80,00.
        inserirMinimo(c(), QStringLiteral("CONTAS_MOVIMENTO"),
                      {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("ID_USUARIO"), 1}, {QStringLiteral("LOTE"), 7},
                       {QStringLiteral("ID_CONTA_CAIXA"), 1}, {QStringLiteral("HISTORICO"), QStringLiteral("VENDA 1")},
                       {QStringLiteral("FKVENDA"), 1}, {QStringLiteral("ENTRADA"), V("30.00")}, {QStringLiteral("SAIDA"), V("0")}});
        c().commit();
        const QString pasta = QDir(dados->PastaPrograma()).filePath(QStringLiteral("Relatorio"));
        QDir().mkpath(pasta);
        for (const QString &f : QDir(QStringLiteral(VAREJO_RELATORIOS)).entryList({QStringLiteral("*.xml")})) {
            // QFile::copy refuses to overwrite, so without this removal a template left by an
            // earlier run would stay in use.
            QFile::remove(QDir(pasta).filePath(f));
            QFile::copy(QDir(QStringLiteral(VAREJO_RELATORIOS)).filePath(f), QDir(pasta).filePath(f));
        }
    }
    // Replaces the terminal's settings instead of adding to them, so a test can call it in a loop
    // and still have one row. The name must equal the nometerminal set in SetUp.
    void terminal(const char *tipo, const char *meia)
    {
        sql(QStringLiteral("DELETE FROM VENDAS_TERMINAIS"));
        inserirMinimo(c(), QStringLiteral("VENDAS_TERMINAIS"),
                      {{QStringLiteral("NOME"), QStringLiteral("CAIXA01")}, {QStringLiteral("TIPOFECHAMENTO"), QString::fromLatin1(tipo)},
                       {QStringLiteral("MEIAFOLHA"), QString::fromLatin1(meia)}});
        c().commit();
    }
    void exibe(bool s) { sql(QStringLiteral("UPDATE EMPRESA SET EXIBE_RESUMO_CAIXA = '%1'").arg(s ? 'S' : 'N')); }
    // sendEvent delivers the key at once, so everything it triggers has finished when this
    // returns. It does not take ownership, so the event can live on the stack. A key the edit box
    // ignores goes on to its parents, which lets a function key sent to the box reach the form.
    static void tecla(QWidget *w, Qt::Key k)
    {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    // The form in closing mode, its prints taken.
    std::unique_ptr<TfrmResumoCaixa> form(QList<Impresso> &impressos)
    {
        auto f = std::make_unique<TfrmResumoCaixa>(*dados, 7, 1, 1, false);
        // The hook keeps a reference to the caller's list, so the list must outlive the form. The
        // tests declare it first, and it is therefore destroyed last.
        f->Resumo().Mostrar = [&impressos](relatorio::TRelatorio &rel, int copias) {
            impressos << Impresso{rel.textoBobina(42), copias, rel.dados(QStringLiteral("vendas")) != nullptr};
        };
        f->Preparar();
        return f;
    }
};

} // namespace

TEST_F(FechamentoCego, ReciboSemOEsperadoDepoisFinalizarComOModeloDoTerminal)
{
    exibe(false);
    terminal("3", "N");
    QList<Impresso> impressos;
    auto f = form(impressos);
    // isVisibleTo tells whether the button would show if the form did. The form has not been shown
    // here, so isVisible would be false for both buttons.
    ASSERT_TRUE(f->btnRecibo->isVisibleTo(f.get()));
    ASSERT_FALSE(f->btnImprimir->isVisibleTo(f.get()));
    EXPECT_TRUE(f->grdResumo->isColumnHidden(1)) << "the operator does not see the amounts";

    // Counted 78,50: the receipt shows the count and nothing of the 80,00 expected.
    f->edtContado->setText(QStringLiteral("78,50"));
    // Screenshots are taken only when the environment variable names a folder; an ordinary run
    // skips this block.
    if (const QString pasta = qEnvironmentVariable("VAREJO_CAPTURAS"); !pasta.isEmpty()) {
        f->setWindowTitle(QStringLiteral("Resumo Caixa - Usuário:ANA"));
        f->show();
        f->grab().save(QDir(pasta).filePath(QStringLiteral("resumo_cego.png")));
        exibe(true);
        // The second form prints into its own list, so it cannot disturb the counts checked on the
        // first one.
        QList<Impresso> outros;
        auto g = form(outros);
        g->setWindowTitle(QStringLiteral("Resumo Caixa - Usuário:ANA"));
        g->show();
        g->grab().save(QDir(pasta).filePath(QStringLiteral("resumo_com_totais.png")));
        // Back to blind mode, because the keys below go on with the first form.
        exibe(false);
    }
    // The count is 1,50 short of the expected cash on purpose: with an equal count, the search for
    // 80,00 in the receipt could not tell the two amounts apart.
    tecla(f->edtContado, Qt::Key_F2);
    ASSERT_EQ(impressos.size(), 1) << dialogos->ultimo().toStdString();
    EXPECT_TRUE(impressos[0].texto.contains(QStringLiteral("RECIBO DE FECHAMENTO DE CAIXA")));
    EXPECT_TRUE(impressos[0].texto.contains(QStringLiteral("78,50")));
    EXPECT_FALSE(impressos[0].texto.contains(QStringLiteral("80,00"))) << impressos[0].texto.toStdString();
    // The receipt already stores the count, as a row with FLAG 'B' and the counted amount in
    // SAIDA.
    EXPECT_EQ(contar(QStringLiteral("RESUMO_CAIXA"), QStringLiteral("FLAG = 'B' AND SAIDA = 78.50")), 1);
    EXPECT_FALSE(f->PodeFecharCaixa()) << "the receipt does not close the till";

    tecla(f->edtContado, Qt::Key_F10);
    EXPECT_TRUE(f->PodeFecharCaixa());
    ASSERT_EQ(impressos.size(), 2);
    EXPECT_TRUE(impressos[1].texto.contains(QStringLiteral("RESUMO DE CAIXA")));
    // Finishing after the receipt must not store the count a second time.
    EXPECT_EQ(contar(QStringLiteral("RESUMO_CAIXA"), QStringLiteral("FLAG = 'B'")), 1);
    // The closing posts the 30,00 sold, neither the 80,00 expected in the drawer nor the 78,50
    // counted.
    EXPECT_EQ(contar(QStringLiteral("CAIXA"), QStringLiteral("RESUMO_CAIXA = 'S' AND ENTRADA = 30.00")), 1);
}

TEST_F(FechamentoCego, CadaTipoDeFechamentoImprimeSeuModeloPeloFormulario)
{
    // The expected results of one closing. Half-sheet 'S' doubles the copies for type 0 but not
    // for type 2, and types 1 and 2 are the ones that bring the sales and the detailed title.
    struct Caso { bool exibe; const char *tipo, *meia; int copias; bool vendas; const char *titulo; };
    const Caso casos[] = {
        {true, "0", "N", 1, false, "RESUMO DE CAIXA"},           {true, "0", "S", 2, false, "RESUMO DE CAIXA"},
        {true, "1", "N", 1, true, "RESUMO DE CAIXA DETALHADO"},   {false, "2", "S", 1, true, "RESUMO DE CAIXA DETALHADO"},
        {false, "3", "N", 1, false, "RESUMO DE CAIXA"},
    };
    // The same lot is closed again in every round without being reset, so the row counts at the
    // end also prove that a new closing does not pile up rows from the previous one.
    for (const Caso &k : casos) {
        exibe(k.exibe);
        terminal(k.tipo, k.meia);
        QList<Impresso> impressos;
        auto f = form(impressos);
        f->edtContado->setText(QStringLiteral("80,00"));
        if (k.exibe) {
            // "F2 | Imprimir" with the totals shown stores the count and prints, without closing.
            tecla(f->edtContado, Qt::Key_F2);
            ASSERT_EQ(impressos.size(), 1) << k.tipo << k.meia;
            EXPECT_FALSE(f->PodeFecharCaixa());
            // Cleared so that the print made by F10 is the only one left to examine.
            impressos.clear();
        }
        tecla(f->edtContado, Qt::Key_F10);
        // Names the round in failure messages, for example "0S exibe" or "2S cego".
        const std::string qual = std::string(k.tipo) + k.meia + (k.exibe ? " exibe" : " cego");
        EXPECT_TRUE(f->PodeFecharCaixa()) << qual << dialogos->ultimo().toStdString();
        ASSERT_EQ(impressos.size(), 1) << qual;
        EXPECT_EQ(impressos[0].copias, k.copias) << qual;
        EXPECT_EQ(impressos[0].vendas, k.vendas) << qual;
        EXPECT_TRUE(impressos[0].texto.contains(QString::fromLatin1(k.titulo))) << qual;
        EXPECT_EQ(contar(QStringLiteral("RESUMO_CAIXA"), QStringLiteral("FLAG = 'B'")), 1) << qual;
        EXPECT_EQ(contar(QStringLiteral("CAIXA"), QStringLiteral("RESUMO_CAIXA = 'S'")), 1) << qual;
    }
}
