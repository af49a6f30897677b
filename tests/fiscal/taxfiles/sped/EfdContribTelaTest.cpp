// The EFD Contribuições screen: its opening, the period and the file name, the substitute
// without a receipt, and a run through the progress panel and the findings dialog.

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "fiscal/taxfiles/sped/DadosSped.h"
#include "fiscal/taxfiles/ui/FrmSpedSP.h"
#include "fiscal/taxfiles/ui/PainelProgressoSped.h"
#include "tests/support/BancoTeste.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Drives the real screen without a user: each test sets fields, calls the exit or click handlers
// directly and then reads the widgets, the database and the files written. The fixture seeds one
// company with a single November 2026 sale, and a responder answers every dialog while recording
// its title and text in pedidos. The findings dialog gets the answer held in respostaPendencias,
// so a test chooses the course of a run before it clicks. Data, screen and program folder are set
// up again for each test.
db::Decimal D(const char *s) { return db::Decimal::fromString(QString::fromLatin1(s)); }

// The migrated database is shared by the suite, while TDados, TDadosSped and the screen are
// rebuilt for each test, so no field or log text carries over.
class TelaSpedSP : public ::testing::Test {
protected:
    static void SetUpTestSuite() { banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("efd_contrib_tela"))); }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        pasta = teste::PastaPrograma(QStringLiteral("efd_contrib_tela"));
        // Set before the data and the screen are created, so that whatever they log already goes
        // to the test's folder.
        TLog::DefinirPastaPrograma(pasta);
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco->params());
        dados->idEmpresa = 1;
        dados->idUsuario = 1;
        for (const char *t : {"SPED_PRODUTOS", "SPED_PARTICIPANTES", "SPED_UNIDADE", "SPED_C190", "SPED_C170", "SPED_C100", "SPED", "SPED_CONFIG",
                              "CONTADOR", "NFCE_DETALHE", "NFCE_MASTER", "PRODUTO", "UNIDADE", "EMPRESA", "CFOP"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        c().commit();
        // The CNPJ is stored with its punctuation on purpose: the file name must carry the digits
        // alone, 11222333000181.
        inserir("EMPRESA", {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("MERCADO MODELO LTDA")},
                            {QStringLiteral("FANTASIA"), QStringLiteral("MERCADO MODELO")}, {QStringLiteral("CNPJ"), QStringLiteral("11.222.333/0001-81")},
                            {QStringLiteral("CRT"), 3}, {QStringLiteral("UF"), QStringLiteral("SP")}, {QStringLiteral("ID_CIDADE"), 3550308}});
        sql(QStringLiteral("INSERT INTO SPED_CONFIG (FK_EMPRESA, COD_REGIME_TRIBUTARIO, COD_INC_TRIB, IND_ATIV) VALUES (1, 'R', '1', 'C')"));
        // No CPF: one finding of the pre-validation.
        sql(QStringLiteral("INSERT INTO CONTADOR (CODIGO, NOME, CPF, FK_EMPRESA) VALUES (1, 'ANA CONTADORA', '', 1)"));
        sql(QStringLiteral("INSERT INTO CFOP (CODIGO, TIPO) VALUES ('5102', 'S')"));
        inserir("UNIDADE", {{QStringLiteral("CODIGO"), QStringLiteral("UN")}, {QStringLiteral("DESCRICAO"), QStringLiteral("UNIDADE")}});
        inserir("PRODUTO", {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("DESCRICAO"), QStringLiteral("REFRIGERANTE")}, {QStringLiteral("UNIDADE"), QStringLiteral("UN")},
                            {QStringLiteral("NCM"), QStringLiteral("22021000")}, {QStringLiteral("CODBARRA"), QStringLiteral("7891000100103")}});
        // The sale is dated 20 November 2026, inside the period that novembro() selects, so the
        // run has a document to report.
        inserir("NFCE_MASTER", {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("NUMERO"), 1}, {QStringLiteral("SERIE"), QStringLiteral("1")},
                                {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("SITUACAO"), QStringLiteral("T")}, {QStringLiteral("MODELO"), QStringLiteral("65")},
                                {QStringLiteral("DATA_EMISSAO"), QDate(2026, 11, 20)}, {QStringLiteral("TOTAL"), QVariant::fromValue(D("100"))},
                                {QStringLiteral("SUBTOTAL"), QVariant::fromValue(D("100"))}});
        inserir("NFCE_DETALHE", {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKVENDA"), 1}, {QStringLiteral("ITEM"), 1}, {QStringLiteral("ID_PRODUTO"), 1},
                                 {QStringLiteral("QTD"), QVariant::fromValue(D("1"))}, {QStringLiteral("TOTAL"), QVariant::fromValue(D("100"))},
                                 {QStringLiteral("CST"), QStringLiteral("000")}, {QStringLiteral("CFOP"), QStringLiteral("5102")},
                                 {QStringLiteral("CST_PIS"), QStringLiteral("01")}, {QStringLiteral("UNIDADE"), QStringLiteral("UN")}});
        // Installed before the screen exists, so a dialog opened during its construction would be
        // answered too. The lambda captures this and uses tela only for the findings dialog, which
        // comes up from a click, when tela is already set.
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            pedidos << p.Titulo + QStringLiteral(" / ") + p.Texto;
            if (p.Titulo.startsWith(QStringLiteral("Pre-validacao SPED Contribuições - "))) {
                // Sampled while the question is open, because by the end of the run the panel is
                // hidden and the buttons are enabled again.
                painelDuranteAPergunta = !tela->pnlProgresso->isHidden() && !tela->cxGerar->isEnabled() && !tela->cxSair->isEnabled();
                return TRespostaDialogo::Botao(respostaPendencias);
            }
            // Other dialogs get "Sim" when they offer it. When they do not, indexOf gives -1 and
            // max turns that into 0, the first button.
            return TRespostaDialogo::Botao(std::max(0, int(p.Opcoes.indexOf(QStringLiteral("Sim")))));
        });
        sp = std::make_unique<sped::TDadosSped>(*dados);
        tela = std::make_unique<TFrmSpedSP>(*dados, sp.get());
    }
    void TearDown() override
    {
        // The responder goes first because it refers to this fixture and its screen. The screen
        // then goes before sp and dados, which it was built on.
        TDialogo::RemoverRespondedor();
        tela.reset();
        sp.reset();
        dados.reset();
    }
    db::Connection &c() { return dados->Conexao; }
    void sql(const QString &s)
    {
        c().execute(s);
        c().commit();
    }
    void inserir(const char *tabela, const QVariantHash &v)
    {
        teste::InserirMinimo(c(), QString::fromLatin1(tabela), v, QStringLiteral("N"));
        c().commit();
    }
    // Setting the date in code does not move the focus, so the exit handler is called by hand; it
    // is what completes the period and the file name.
    void novembro()
    {
        tela->dtIni->setDate(QDate(2026, 11, 1));
        tela->dtIniExit();
    }
    // The file expected for November 2026; tests that use it must have called novembro() first.
    QString arquivo() const { return pasta + QStringLiteral("/Sped/11222333000181_SPC_112026.txt"); }
    static teste::Banco *banco;
    QString pasta;
    std::unique_ptr<TDados> dados;
    std::unique_ptr<sped::TDadosSped> sp;
    std::unique_ptr<TFrmSpedSP> tela;
    QStringList pedidos;
    int respostaPendencias = 2;   // "Gerar mesmo assim"
    // Stays false if the findings dialog never opens, so a test that expects true also proves that
    // the question was asked.
    bool painelDuranteAPergunta = false;
};
teste::Banco *TelaSpedSP::banco = nullptr;

TEST_F(TelaSpedSP, AberturaPeriodoENomeDoArquivo)
{
    EXPECT_EQ(tela->windowTitle(), QStringLiteral("SPED Contribuições"));
    EXPECT_EQ(tela->cxGerar->text(), QStringLiteral("F2 | Gerar"));
    EXPECT_EQ(tela->cxSair->text(), QStringLiteral("ESC | Sair"));
    const QDate hoje = QDate::currentDate();
    EXPECT_EQ(tela->dtIni->date(), QDate(hoje.year(), hoje.month(), 1));
    EXPECT_EQ(tela->dtFim->date(), QDate(hoje.year(), hoje.month(), hoje.daysInMonth()));
    EXPECT_EQ(tela->cbEmpresa->currentText(), QStringLiteral("MERCADO MODELO"));
    EXPECT_EQ(tela->cbContador->currentText(), QStringLiteral("ANA CONTADORA"));
    EXPECT_EQ(tela->CbTipo->currentText(), QStringLiteral("ORIGINAL"));
    EXPECT_FALSE(tela->ckSemMovimento->isChecked());
    // isHidden() reads the panel's own state. isVisible() would be false for any child of a window
    // that has not been shown, and would prove nothing here.
    EXPECT_TRUE(tela->pnlProgresso->isHidden());
    // Leaving the start date moves the end to the last day of that month, the 29th in the leap
    // year 2024. The month in the name has no leading zero: February gives 22024.
    tela->dtIni->setDate(QDate(2024, 2, 15));
    tela->dtIniExit();
    EXPECT_EQ(tela->dtFim->date(), QDate(2024, 2, 29));
    EXPECT_EQ(tela->edArq->text(), QStringLiteral("11222333000181_SPC_22024.txt"));
    // The same works from the other end: leaving 17 November as the end date pulls the start back
    // to the 1st and renames the file.
    tela->dtFim->setDate(QDate(2026, 11, 17));
    tela->dtFimExit();
    EXPECT_EQ(tela->dtIni->date(), QDate(2026, 11, 1));
    EXPECT_EQ(tela->edArq->text(), QStringLiteral("11222333000181_SPC_112026.txt"));
}

TEST_F(TelaSpedSP, SubstitutoSemRecibo)
{
    novembro();
    tela->CbTipo->setCurrentText(QStringLiteral("SUBSTITUTO"));
    // A receipt made only of blanks is refused just like an empty one. The refusal comes before
    // the findings question, as the single recorded dialog shows, and leaves the button ready for
    // another try.
    for (const char *recibo : {"", "   "}) {
        pedidos.clear();
        tela->Edit1->setText(QString::fromLatin1(recibo));
        EXPECT_FALSE(tela->cxGerarClick());
        EXPECT_EQ(pedidos, QStringList{QStringLiteral("Falta preencher / Digite o número do recibo do sped declarado anteriormente!")});
        EXPECT_TRUE(tela->cxGerar->isEnabled());
    }
    // The refused attempts must leave no run header behind.
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT COUNT(*) FROM SPED WHERE CODIGO > 0")).toInt(), 0);
    c().commit();
    // With the receipt the substitute goes on and keeps it in the header.
    pedidos.clear();
    tela->Edit1->setText(QStringLiteral("1234567890"));
    EXPECT_TRUE(tela->cxGerarClick()) << qPrintable(pedidos.join(QLatin1Char('\n')));
    // Joining the columns checks both at once: S for the substitute, then the receipt. A NULL
    // receipt would make the whole text NULL and fail the comparison.
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT REMESSA || RECIBO FROM SPED WHERE FK_EMPRESA = 1")).toString(), QStringLiteral("S1234567890"));
    c().commit();
}

TEST_F(TelaSpedSP, GeracaoComPendencias)
{
    novembro();
    tela->Edit1->setText(QStringLiteral("IGNORADO"));   // an original file ignores the receipt
    // The findings get the default answer, to generate anyway. If the run fails, the recorded
    // dialogs are printed, since they tell where it stopped.
    ASSERT_TRUE(tela->cxGerarClick()) << qPrintable(pedidos.join(QLatin1Char('\n')));
    EXPECT_TRUE(painelDuranteAPergunta) << qPrintable(pedidos.join(QLatin1Char(10)));
    // Must stop the test when it fails, because the next check indexes the list.
    ASSERT_GE(pedidos.size(), 2);
    // Only the start of the text is compared, so anything listed after the introduction may vary.
    EXPECT_TRUE(pedidos[0].startsWith(QStringLiteral("Pre-validacao SPED Contribuições - 2 pendencia(s) / Foram detectadas inconsistencias nos dados "
                                                     "que podem causar erros no PVA.\nO sistema corrige o que e seguro, mas o ideal e ajustar o "
                                                     "cadastro. Voce pode gerar o SPED mesmo assim.")));
    EXPECT_EQ(pedidos.last(), QStringLiteral("Pronto / Sped Contribuições Gerado com sucesso"));
    EXPECT_TRUE(QFile::exists(arquivo()));
    // The panel keeps its log and last step after it is hidden, so both can still be read once the
    // run is over.
    const QString log = tela->pnlProgresso->TextoLog();
    EXPECT_TRUE(log.contains(QStringLiteral("  Regime detectado: Lucro Real\n"))) << qPrintable(log);
    EXPECT_TRUE(log.endsWith(QStringLiteral("  SPED Contribuições finalizado com sucesso!"))) << qPrintable(log);
    EXPECT_EQ(tela->pnlProgresso->LbPasso()->text(), QStringLiteral("Concluído."));
    EXPECT_TRUE(tela->pnlProgresso->isHidden());
    EXPECT_TRUE(tela->cxGerar->isEnabled());
    EXPECT_TRUE(tela->cxSair->isEnabled());
    // The progress lines also go to a file beside the generated one, read here as UTF-8 because of
    // the accents.
    QFile diag(pasta + QStringLiteral("/Sped/sped_contrib_diag.log"));
    ASSERT_TRUE(diag.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(diag.readAll()).contains(QStringLiteral("  Gerando Bloco M (apuração PIS/COFINS)...\n")));
    // Original file, with movement, no receipt: O, F and the dash. COALESCE is needed because a
    // NULL receipt would swallow the other two values, and the dash proves that "IGNORADO" was not
    // stored.
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT REMESSA || SEMMOVIMENTO || COALESCE(RECIBO, '-') FROM SPED WHERE FK_EMPRESA = 1")).toString(),
              QStringLiteral("OF-"));
    c().commit();
}

TEST_F(TelaSpedSP, PendenciasRecusadas)
{
    novembro();
    // Both refusals run on the same screen, so the second pass also shows that a cancelled run
    // leaves it usable.
    for (const int resposta : {-1, 1}) {   // Esc or the close icon; "Cancelar - vou corrigir"
        respostaPendencias = resposta;
        pedidos.clear();
        EXPECT_FALSE(tela->cxGerarClick());
        // The comparison counts as 1 for -1: closing the dialog leaves just the question, 2 - 1 =
        // 1, while the cancel button brings one more message, 2 - 0 = 2.
        EXPECT_EQ(pedidos.size(), 2 - (resposta == -1)) << qPrintable(pedidos.join(QLatin1Char('\n')));
        EXPECT_FALSE(pedidos.join(QLatin1Char('\n')).contains(QStringLiteral("Pronto")));
        EXPECT_TRUE(tela->pnlProgresso->TextoLog().endsWith(QStringLiteral("  Geração cancelada pelo usuário (pre-validação).")));
        // Depends on the folder not holding the file of the same name that a completed run writes.
        EXPECT_FALSE(QFile::exists(arquivo()));
        EXPECT_TRUE(tela->cxGerar->isEnabled());
    }
}

} // namespace
