// The settings windows offscreen: no edit holds a stored secret, the save with F2, the scale
// identifier, the software house's refusals focusing their field.
#include "registers/config/ui/FrmBackup.h"
#include "registers/config/ui/FrmConfig.h"
#include "registers/config/ui/FrmRespTecnico.h"

#include "base/dialogo/Dialogo.h"
#include "platform/crypt/Segredo.h"
#include "platform/db/DataSet.h"
#include "tests/core/data/ApoioCodigos.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Every test here starts from its own module with company 1 in Goiás, a supervisor as the user,
// and a dialog responder that answers in place of a person. The windows are built on the same data
// the test later reads back with SQL.
class Telas : public ::testing::Test {
protected:
    void SetUp() override
    {
        m = std::make_unique<apoio::Modulo>(QStringLiteral("config_telas"));
        m->d().idEmpresa = 1;
        m->d().eSupervisor = true;
        apoio::inserirMinimo(*m, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FANTASIA"), QStringLiteral("LOJA")},
                                                            {QStringLiteral("UF"), QStringLiteral("GO")}});
        // The responder stores the title and text of a dialog in pedidos, so a test can check what
        // was asked, and then picks button 1. SairPerguntaEIdentificadorDeEtiqueta swaps it for
        // one that picks button 0.
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            pedidos << p.Titulo + QStringLiteral(" / ") + p.Texto;
            return TRespostaDialogo::Botao(1);
        });
    }
    // The responder captures this fixture, so it must be gone before the fixture is destroyed; a
    // dialog raised later would otherwise write into a dead pedidos.
    void TearDown() override { TDialogo::RemoverRespondedor(); }
    std::unique_ptr<apoio::Modulo> m;
    QStringList pedidos;
};

} // namespace

TEST_F(Telas, ConfigSemSegredoNaTelaEGravaComF2)
{
    // MATCHING (EMPRESA) updates the row of company 1 or creates it, so the test does not depend
    // on which was there. The token and the e-mail password go in already protected, as the window
    // expects to find them.
    m->sql(QStringLiteral("UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA, TOKEN, EMAILSENHA, PATHSCHEMAS) VALUES (1, :T, :E, :S) MATCHING (EMPRESA)"),
           {{QStringLiteral("T"), cripto::protegerSegredo(QStringLiteral("CSC-GUARDADO-0123456789"))},
            {QStringLiteral("E"), cripto::protegerSegredo(QStringLiteral("senha-guardada"))},
            {QStringLiteral("S"), QStringLiteral(VAREJO_SCHEMAS_NFE)}});
    {
        // The window lives in this inner block so that it is closed and destroyed before the
        // stored values are read below.
        TfrmConfig f(m->d());
        f.show();
        for (const QString &c : {QStringLiteral("TOKEN"), QStringLiteral("EMAILSENHA")}) {
            QLineEdit *e = f.EdicaoSegredo(c);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->text(), config::MarcadorSegredo());
            EXPECT_EQ(e->echoMode(), QLineEdit::Password);
        }
        // The statement above gives this column no value, and its edit is empty: the marker stands
        // for a secret that is stored, not for the field itself.
        EXPECT_TRUE(f.EdicaoSegredo(QStringLiteral("SENHACERTIFICADO"))->text().isEmpty());
        // "Mostrar?" never shows the stored password (the edit holds only the marker).
        f.ckMostrarSenha->setChecked(true);
        EXPECT_EQ(f.EdicaoSegredo(QStringLiteral("EMAILSENHA"))->echoMode(), QLineEdit::Password);
        // A company in "GO": the 36 revenue codes.
        EXPECT_EQ(f.cbCodigoReceita->count(), 36);
        EXPECT_TRUE(f.cbCodigoReceita->itemText(0).startsWith(QStringLiteral("041 - ")));
        // Both e-mail columns empty: STARTTLS.
        EXPECT_EQ(f.cbSegurancaEmail->currentIndex(), 2);
        // A typed IdToken with a letter: refused, the certificate tab shown.
        auto *id = qobject_cast<QLineEdit *>(f.Edicao(QStringLiteral("IDTOKEN")));
        ASSERT_NE(id, nullptr);
        // Typed keys pass through the edit's filter, which drops the letter: "12a" leaves "12".
        // setText goes round that filter, so the "1A" set afterwards reaches the check made by the
        // save.
        QTest::keyClicks(id, QStringLiteral("12a"));
        EXPECT_EQ(id->text(), QStringLiteral("12"));
        id->setText(QStringLiteral("1A"));
        // The refused save must leave the window open and bring forward the tab that holds the
        // field, so the user sees what to correct.
        QTest::keyClick(&f, Qt::Key_F2);
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.abas->tabText(f.abas->currentIndex()), QStringLiteral("Certificado"));
        id->setText(QStringLiteral("2"));
        f.EdicaoSegredo(QStringLiteral("EMAILSENHA"))->setText(QStringLiteral("nova-senha"));
        QTest::keyClick(&f, Qt::Key_F2);
        // On failure the recorded dialogs are printed, since a refusal by the save explains itself
        // there.
        EXPECT_EQ(f.result(), QDialog::Accepted) << pedidos.join(QLatin1Char('\n')).toStdString();
    }
    const QString token = m->valor(QStringLiteral("SELECT TOKEN FROM VENDAS_PARAMETROS")).toString();
    // The token's edit still held the marker when F2 saved, so the old secret must survive; a
    // marker written as text would show up here. The password was typed anew, and must have been
    // replaced.
    EXPECT_EQ(cripto::revelarSegredo(token), QStringLiteral("CSC-GUARDADO-0123456789"));
    EXPECT_EQ(cripto::revelarSegredo(m->valor(QStringLiteral("SELECT EMAILSENHA FROM VENDAS_PARAMETROS")).toString()), QStringLiteral("nova-senha"));
    EXPECT_EQ(m->valor(QStringLiteral("SELECT IDTOKEN FROM VENDAS_PARAMETROS")).toString(), QStringLiteral("2"));
}

TEST_F(Telas, SairPerguntaEIdentificadorDeEtiqueta)
{
    TfrmConfig f(m->d());
    f.show();
    pedidos.clear();
    // The new responder replaces the one from SetUp and says no, so Escape must leave the window
    // open. Clearing pedidos just before drops whatever the opening may have asked, and the
    // comparison with a one-item list also fails if the question comes twice.
    TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
        pedidos << p.Titulo;
        return TRespostaDialogo::Botao(0);   // "Não"
    });
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(pedidos, QStringList{QStringLiteral("Confirmação")});

    TFormSimuladorEtiqueta s;
    // Digits 8 to 12 of this label, 01234, agree with the typed 12,34 counted in cents.
    s.edtCodigo->setText(QStringLiteral("2000123012345"));
    s.edtValor->setText(QStringLiteral("12,34"));
    s.edtPeso->setText(QStringLiteral("0,999"));
    s.Identificar();
    EXPECT_TRUE(s.memo->toPlainText().startsWith(QStringLiteral("IDENTIFICADO"))) << s.memo->toPlainText().toStdString();
    EXPECT_TRUE(s.btnAplicar->isEnabled());
    // The same label without its last digit has 12 digits instead of 13. It must be refused, and
    // the button that applies the result must be disabled again after having been enabled.
    s.edtCodigo->setText(QStringLiteral("200012301234"));
    s.Identificar();
    EXPECT_TRUE(s.memo->toPlainText().startsWith(QStringLiteral("NAO IDENTIFICADO")));
    EXPECT_FALSE(s.btnAplicar->isEnabled());
    // Blanks go, the inner one too, and the decimal comma becomes a point: " 1 234,5 " reads as
    // 1234.5.
    EXPECT_EQ(TFormSimuladorEtiqueta::LerNumero(QStringLiteral(" 1 234,5 ")).toString(), QStringLiteral("1234.5"));
}

TEST_F(Telas, RespTecnicoFocaOCampoRecusado)
{
    TfrmRespTecnico f(m->d());
    f.show();
    f.Edicao(QStringLiteral("Título do Sistema"))->setText(QStringLiteral("LOJA"));
    f.Edicao(QStringLiteral("SubTitulo Sistema"))->setText(QStringLiteral("VAREJO"));
    f.Edicao(QStringLiteral("Razão Social"))->setText(QStringLiteral("SOFT"));
    QLineEdit *cnpj = f.Edicao(QStringLiteral("CNPJ"));
    cnpj->setFocus();
    // Fifteen digits are typed and one is erased. The edit has to hold the extra digit until then:
    // cut at fourteen, it would be left with thirteen after the backspace.
    QTest::keyClicks(cnpj, QStringLiteral("112223330001819"));
    QTest::keyClick(cnpj, Qt::Key_Backspace);
    EXPECT_EQ(cnpj->text(), QStringLiteral("11222333000181"));
    f.Edicao(QStringLiteral("Fone1"))->setText(QStringLiteral("1133334444"));
    f.Edicao(QStringLiteral("Contato"))->setText(QStringLiteral("ANA"));
    // The e-mail is still empty at this point, so the save stops and names it. Once that field is
    // filled, the same window saves without being opened again.
    EXPECT_FALSE(f.Gravar());
    EXPECT_TRUE(pedidos.last().endsWith(QStringLiteral("Informe o Email da SoftHouse!")));
    // Offscreen there may be no active window and hence no focus widget at all; the second half of
    // the condition accepts that case.
    EXPECT_TRUE(f.Edicao(QStringLiteral("Email Contato"))->hasFocus() || !QApplication::focusWidget());
    f.Edicao(QStringLiteral("Email Contato"))->setText(QStringLiteral("a@b.c"));
    EXPECT_TRUE(f.Gravar());
    EXPECT_EQ(m->valor(QStringLiteral("SELECT TITULO_SISTEMA FROM CONFIG")).toString(), QStringLiteral("LOJA"));
}

TEST_F(Telas, BackupNaTelaDizSucessoSoDepoisDaConferencia)
{
    TfrmBackup f(m->d());
    f.show();
    // The source is filled in from the database the module is connected to.
    EXPECT_EQ(f.edtOrigem->text(), m->banco.params().database);
    f.edtDestino->setText(QDir(teste::PastaPrograma(QStringLiteral("config_telas_bk"))).filePath(QStringLiteral("backup")));
    // The spy is attached before the key is sent, so the end of the backup cannot slip by unseen.
    QSignalSpy fim(&f, &TfrmBackup::terminou);
    QTest::keyClick(&f, Qt::Key_F10);
    // The wait runs the event loop for up to 120000 ms, two minutes. If it times out the test ends
    // here, before reading a result that is not there yet.
    ASSERT_TRUE(fim.wait(120000));
    EXPECT_TRUE(f.Ultimo.Ok) << f.Ultimo.Erro.toStdString();
    // endsWith demands that success be the last thing written in the memo, with nothing reported
    // after it.
    EXPECT_TRUE(f.memo->toPlainText().endsWith(QStringLiteral("Backup concluído com sucesso!")));
    EXPECT_TRUE(f.btnExecutar->isEnabled());
}
