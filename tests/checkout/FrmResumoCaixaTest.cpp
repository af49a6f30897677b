// The cash summary form: what it shows in each mode, closing through it and the audit button.
#include "tests/checkout/Apoio.h"

#include "checkout/ui/ComandosCaixa.h"
#include "checkout/ui/DialogosCaixa.h"
#include "checkout/ui/FrmResumoCaixa.h"
#include "core/data/Dados.h"
#include "ui/Botoes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>
#include <QTableWidget>

using namespace vuk_teste;

namespace {

// Prepares one open till on lot 7 with a single opening movement of 50.00, the cash figure that
// the summaries below start from. The tests build the form for that lot and differ in mode and in
// what is typed as counted.
class FrmResumo : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        // Removes closings and terminals left by the base, so the rows read later are the ones
        // these tests made.
        for (const char *t : {"RESUMO_CAIXA", "VENDAS_TERMINAIS"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        c().commit();
        tillAberto(7);
        dados->nometerminal = QStringLiteral("CAIXA01");
        inserirMinimo(c(), QStringLiteral("VENDAS_TERMINAIS"),
                      {{QStringLiteral("NOME"), QStringLiteral("CAIXA01")}, {QStringLiteral("TIPOFECHAMENTO"), QStringLiteral("3")},
                       {QStringLiteral("MEIAFOLHA"), QStringLiteral("N")}});
        // Carries lot 7, the same as the open till; with another lot the 50.00 would not belong to
        // the summary under test.
        inserirMinimo(c(), QStringLiteral("CONTAS_MOVIMENTO"),
                      {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("ID_USUARIO"), 1}, {QStringLiteral("LOTE"), 7},
                       {QStringLiteral("HISTORICO"), QStringLiteral("ABERTURA DE CAIXA ")}, {QStringLiteral("FKVENDA"), 0},
                       {QStringLiteral("ENTRADA"), V("50.00")}, {QStringLiteral("SAIDA"), V("0")}});
        c().commit();
    }
    // Switches between a closing that shows the totals and a blind one. Call it before Preparar,
    // so that the form is laid out under the new setting.
    void exibe(bool s) { sql(QStringLiteral("UPDATE EMPRESA SET EXIBE_RESUMO_CAIXA = '%1'").arg(s ? 'S' : 'N')); }
};

} // namespace

// Goes through the modes as a table, with one new form per row so that nothing hidden in one case
// carries over to the next.
TEST_F(FrmResumo, OQueCadaModoMostra)
{
    struct Caso { bool exibe; int tag; bool vw; bool totais, contado, finalizar, recibo, imprimir; };
    const Caso casos[] = {
        {true, 1, false, true, true, true, false, true},    // closing with the totals shown
        {false, 1, false, false, true, true, true, false},  // blind closing
        {true, 1, true, true, false, false, false, false},  // the sale screen's summary button
        {false, 2, false, true, false, false, false, true}, // the back office
    };
    for (const Caso &k : casos) {
        exibe(k.exibe);
        TfrmResumoCaixa f(*dados, 7, 1, k.tag, k.vw);
        f.Preparar();
        // Names the failing row in the output, for example "1 cego" for the blind closing.
        const std::string qual = std::to_string(k.tag) + (k.exibe ? " exibe" : " cego") + (k.vw ? " vw" : "");
        // The form is never shown, so isVisible would be false throughout. isVisibleTo tells
        // whether the part would appear once the form does.
        EXPECT_EQ(f.pnlTotais->isVisibleTo(&f), k.totais) << qual;
        // The amounts column goes with the totals panel; left visible in a blind closing, it would
        // give the figures away.
        EXPECT_EQ(!f.grdResumo->isColumnHidden(1), k.totais) << qual;
        EXPECT_EQ(f.pnlContado->isVisibleTo(&f), k.contado) << qual;
        EXPECT_EQ(f.btnFinalizar->isVisibleTo(&f), k.finalizar) << qual;
        EXPECT_EQ(f.btnRecibo->isVisibleTo(&f), k.recibo) << qual;
        EXPECT_EQ(f.btnImprimir->isVisibleTo(&f), k.imprimir) << qual;
        // The cash label is filled in the blind mode too; there only its display is held back.
        EXPECT_EQ(f.lblDinheiro->text(), QStringLiteral("50,00"));
    }
}

// Covers a refused closing and then an accepted one on the same form. PodeFecharCaixa is the
// answer a caller relies on, so it must stay false until the closing is stored.
TEST_F(FrmResumo, FinalizarPeloFormularioLiberaOCaixa)
{
    exibe(true);
    TfrmResumoCaixa f(*dados, 7, 1, 1, false);
    int impressos = 0;
    f.Resumo().Mostrar = [&](const relatorio::TRelatorio &, int) { ++impressos; };
    f.Preparar();
    // A typed zero is treated like a missing count: the message appears and the till stays open.
    f.edtContado->setText(QStringLiteral("0"));
    f.Finalizar();
    EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8("Atenção|Atenção! Informe o total em dinheiro no caixa!!"));
    EXPECT_FALSE(f.PodeFecharCaixa());
    // The dot groups thousands and the comma marks the cents, so this is stored as 1050.00 and not
    // as 1.05.
    f.edtContado->setText(QStringLiteral("1.050,00"));
    f.Finalizar();
    EXPECT_TRUE(f.PodeFecharCaixa());
    EXPECT_EQ(impressos, 0) << "the summary template is not beside the test program";
    // The closing is stored: the failed report is said as such and the form ends with it.
    EXPECT_TRUE(dialogos->ultimo().startsWith(QString::fromUtf8("Caixa fechado sem o relatório|O fechamento do caixa foi gravado")));
    EXPECT_TRUE(dialogos->ultimo().contains(QString::fromUtf8("Relatório não encontrado:")));
    // A missing report does not undo the closing, so the form still ends as accepted.
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    EXPECT_EQ(valor(QStringLiteral("SELECT SAIDA FROM RESUMO_CAIXA WHERE FLAG = 'B'")).value<db::Decimal>(), D("1050.00"));
}

// Makes the first print fail and the second succeed, to show that the report can be repeated after
// the closing is stored.
TEST_F(FrmResumo, RelatorioQueNaoSaiEOferecidoDeNovo)
{
    exibe(true);
    TfrmResumoCaixa f(*dados, 7, 1, 1, false);
    int tentativas = 0;
    f.Resumo().Mostrar = [&](const relatorio::TRelatorio &, int) {
        // The counter rises before the throw, so the failed attempt is included in the 2 expected
        // below.
        if (++tentativas == 1)
            throw vuk::TErroVuk(QStringLiteral("impressora desligada"));
    };
    sql(QStringLiteral("UPDATE VENDAS_TERMINAIS SET TIPOFECHAMENTO = '0', MEIAFOLHA = NULL"));
    const QString pasta = QDir(dados->PastaPrograma()).filePath(QStringLiteral("Relatorio"));
    QDir().mkpath(pasta);
    // QFile::copy does not overwrite, so a template left by a broken run has to go first or the
    // ASSERT would fail.
    QFile::remove(QDir(pasta).filePath(QStringLiteral("RelResumoCaixaPadrao.xml")));
    ASSERT_TRUE(QFile::copy(QDir(QStringLiteral(VAREJO_RELATORIOS)).filePath(QStringLiteral("RelResumoCaixaPadrao.xml")),
                            QDir(pasta).filePath(QStringLiteral("RelResumoCaixaPadrao.xml"))));
    f.Preparar();
    f.edtContado->setText(QStringLiteral("50,00"));
    dialogos->confirmar = true; // "Imprimir de novo"
    f.Finalizar();
    // The folder is shared with the other tests, and two of them expect the template to be absent.
    QFile::remove(QDir(pasta).filePath(QStringLiteral("RelResumoCaixaPadrao.xml")));
    EXPECT_EQ(tentativas, 2);
    EXPECT_TRUE(dialogos->ultimo().contains(QStringLiteral("impressora desligada")));
    EXPECT_TRUE(f.PodeFecharCaixa());
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
}

// Calls Auditoria twice, first refused and then allowed. The lot stays 0 after the refusal, which
// proves that the window is not opened before the permission is given.
TEST_F(FrmResumo, AuditoriaPedeSupervisor)
{
    TfrmResumoCaixa f(*dados, 7, 1, 1, false);
    int aberto = 0;
    // The hook is static, shared by all forms of the class, and captures a local by reference; it
    // is therefore emptied at the end of the test.
    TfrmResumoCaixa::OnAbrirAuditoria = [&](int lote, QWidget *) { aberto = lote; };
    bool libera = false;
    QString motivo;
    // libera is captured by reference, so setting it to true later changes the answer without
    // replacing the function.
    f.Autorizar = [&](const QString &m) { motivo = m; return libera; };
    f.Auditoria();
    EXPECT_EQ(aberto, 0);
    EXPECT_EQ(motivo, QStringLiteral("Abrir a auditoria de cancelamentos deste caixa."));
    libera = true;
    f.Auditoria();
    EXPECT_EQ(aberto, 7);
    TfrmResumoCaixa::OnAbrirAuditoria = nullptr;
}

TEST_F(FrmResumo, FecharCaixaDaTelaLiberaOCaixaDepoisDoFinalizar)
{
    // From the sale screen: confirm, the summary form finalises with the counted cash, and the
    // till is released (before the mend the closing never saw the form's answer).
    exibe(true);
    dialogos->confirmar = true;
    // no summary template beside the test program: the closing goes on without its report
    dialogos->escolhas.insert(QString::fromUtf8("Caixa fechado sem o relatório"), 0);
    bool finalizou = false;
    // Queued before FecharCaixaDaTela, which does not return while its summary form is open. The
    // lambda then plays the operator inside that form's event loop.
    QTimer::singleShot(0, [&] {
        auto *f = qobject_cast<TfrmResumoCaixa *>(QApplication::activeModalWidget());
        // The active modal widget may be some other window or none, so the visible top-level
        // windows are searched as well.
        if (!f) {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *r = qobject_cast<TfrmResumoCaixa *>(w); r && r->isVisible())
                    f = r;
        }
        ASSERT_NE(f, nullptr);
        f->edtContado->setText(QStringLiteral("50,00"));
        f->Finalizar();
        // Read while the form still exists, for the check after the call.
        finalizou = f->PodeFecharCaixa();
        // A form still open here would keep FecharCaixaDaTela waiting, so it is closed by force.
        if (f->isVisible())
            f->reject();
    });
    EXPECT_TRUE(vuk::FecharCaixaDaTela(*dados, *venda, nullptr));
    EXPECT_TRUE(finalizou);
    // The stored state F shows that the till itself was closed, beyond the true that the call
    // returned.
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM CONTAS WHERE CODIGO = 1")).toString(), QStringLiteral("F"));
}

// The supply's amount follows the typed and pasted money rule: "12.50" pasted is 12,50 (not
// 1.250,00); a text typing could not give is refused with a message and reaches nothing.
TEST_F(FrmResumo, SuprimentoColadoComPontoSaoCentavos)
{
    // The amount is read before the history is checked. The test uses this order to look at the
    // parsed value while nothing is recorded.
    TFrmSuprimento_Sangria d(*dados, vuk::TTipoMovCaixa::Suprimento);
    d.edtHistorico->clear();  // stops the recording at the history, after the amount was read
    d.edtValor->setText(QStringLiteral("12.50"));
    // Emptied before each Gravar, so that ultimo() can only be a message from that attempt.
    dialogos->textos.clear();
    d.Gravar();
    EXPECT_EQ(d.Regras().Mov.Entrada, D("12.50"));
    EXPECT_TRUE(dialogos->ultimo().startsWith(QStringLiteral("Falta preencher|"))) << dialogos->ultimo().toStdString();
    // The first text has a letter and the second has three decimals.
    for (const char *ruim : {"12a", "33,335"}) {
        d.edtValor->setText(QString::fromLatin1(ruim));
        dialogos->textos.clear();
        d.Gravar();
        EXPECT_TRUE(dialogos->ultimo().startsWith(QStringLiteral("Valor inválido|"))) << ruim;
        // A refused text leaves the amount of the earlier attempt in place; it becomes neither 0
        // nor a rounded 33.34.
        EXPECT_EQ(d.Regras().Mov.Entrada, D("12.50")) << ruim;
    }
    // The one row is the fixture's opening movement, so none of the three attempts was recorded.
    EXPECT_EQ(contar(QStringLiteral("CONTAS_MOVIMENTO")), 1);
}
