// The terminal devices screen: the row of this computer, the half-page option, the speed
// required to save, Esc storing the row, the margins, the card terminal kind -1, F4 in the
// default-operation list, and the port list.
#include "core/data/Dados.h"
#include "fiscal/taxfiles/ui/FrmTerminais.h"
#include "core/data/ServicosVizinhos.h"
#include "fakes/terminal/SimuladorTerminal.h"
#include "payment/tef/Tef.h"
#include "tests/support/BancoTeste.h"
#include "ui/Dialogo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Fixture for the terminal devices screen. The database is created once for the suite, while each
// test gets its own TDados connection and a refilled VENDAS_TERMINAIS. The dialog responder stands
// in for the user: it notes each message in pedidos and presses the button named in resposta, so
// tests check the texts without a window waiting for an answer.
class Terminais : public ::testing::Test {
protected:
    static void SetUpTestSuite() { banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("terminais"))); }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco->params());
        dados->idEmpresa = 1;
        db::Connection &c = dados->Conexao;
        // The database outlives each test, so rows changed or deleted by an earlier one must go
        // before the three known rows are inserted.
        c.execute(QStringLiteral("DELETE FROM VENDAS_TERMINAIS"));
        // This computer's row as the first start leaves it, and two others around it.
        for (const QString &nome : {QStringLiteral("AAA-CAIXA"), TDados::Getcomputer(), QStringLiteral("ZZZ-CAIXA")})
            c.execute(QStringLiteral("INSERT INTO VENDAS_TERMINAIS (NOME, FLAG, TIPOIMPRESSORA, TIPOFECHAMENTO, MEIAFOLHA, VELOCIDADE, "
                                     "TEF_GERENCIADOR) VALUES (:N, 'P', '1', '1', 'S', 115200, -1)"),
                      {{QStringLiteral("N"), nome}});
        c.commit();
        // The button is found by its caption; a dialog that does not offer the text in resposta
        // gets index -1.
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            pedidos << p.Titulo + QStringLiteral(" / ") + p.Texto;
            return TRespostaDialogo::Botao(int(p.Opcoes.indexOf(resposta)));
        });
    }
    void TearDown() override
    {
        // The responder holds a pointer to this fixture, so it must be removed before the fixture
        // is destroyed.
        TDialogo::DefinirRespondedor(nullptr);
        dados.reset();
    }
    // A column name cannot be a bound parameter, so it is placed in the SQL text and must be a
    // literal from the tests; the terminal's name is bound. A deleted row reads as a null value,
    // which the F4 test relies on. The commit ends the read, so the next call starts a new
    // transaction.
    QVariant valor(const QString &coluna, const QString &nome = TDados::Getcomputer())
    {
        const QVariant v = dados->Conexao.scalar(QStringLiteral("SELECT %1 FROM VENDAS_TERMINAIS WHERE NOME = :N").arg(coluna),
                                                 {{QStringLiteral("N"), nome}});
        dados->Conexao.commit();
        return v;
    }
    int terminais()
    {
        const int n = dados->Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_TERMINAIS")).toInt();
        dados->Conexao.commit();
        return n;
    }
    static inline teste::Banco *banco = nullptr;
    std::unique_ptr<TDados> dados;
    QStringList pedidos;
    // A test changes this before the step that needs another answer; "Sim" is restored for the
    // next test because the fixture is built anew.
    QString resposta = QStringLiteral("Sim");
};

} // namespace

TEST_F(Terminais, OpensOnThisComputersRowOrTheFirst)
{
    {
        TfrmTerminais f(*dados);
        EXPECT_EQ(f.lista->count(), 3);
        EXPECT_EQ(f.lista->currentItem()->text(), TDados::Getcomputer());
    }
    // The first window is already destroyed by the end of its block, so the second one is built on
    // the two remaining rows.
    dados->Conexao.execute(QStringLiteral("DELETE FROM VENDAS_TERMINAIS WHERE NOME = :N"), {{QStringLiteral("N"), TDados::Getcomputer()}});
    dados->Conexao.commit();
    TfrmTerminais f(*dados);
    EXPECT_EQ(f.lista->currentRow(), 0) << "no row of this computer: the first";
}

TEST_F(Terminais, HalfPageOptionFollowsTheClosingTypeAndIsClearedOnSave)
{
    TfrmTerminais f(*dados);
    // isVisible() is false for any child of a window that is not shown, so without this the hidden
    // checks would prove nothing and the visible one would fail.
    f.show();
    EXPECT_FALSE(f.ckMeiaFolha->isVisible()) << "closing type 1 hides it";
    // The entry is found by its stored code, not its position, so reordering the list does not
    // break the test.
    f.cbFechamento->setCurrentIndex(f.cbFechamento->findData(QStringLiteral("0")));
    EXPECT_TRUE(f.ckMeiaFolha->isVisible()) << "\"A4 - Padrão\" shows it";
    f.cbFechamento->setCurrentIndex(f.cbFechamento->findData(QStringLiteral("3")));
    EXPECT_FALSE(f.ckMeiaFolha->isVisible());
    // SetUp stored MEIAFOLHA as 'S' and hiding the box does not untick it, so the 'N' read below
    // can only come from the save with closing type 3.
    f.Salvar();
    EXPECT_EQ(valor(QStringLiteral("TIPOFECHAMENTO")).toString(), QStringLiteral("3"));
    EXPECT_EQ(valor(QStringLiteral("MEIAFOLHA")).toString(), QStringLiteral("N")) << "ticked, but not a full-page closing";
    EXPECT_TRUE(pedidos.contains(
        QStringLiteral("Pronto / Dados gravados com sucesso! Reinicie o sistema para aplicar as configurações.")));
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
}

TEST_F(Terminais, SaveNeedsThePrinterSpeedButEscStoresTheRow)
{
    TfrmTerminais f(*dados);
    f.show();
    // The row still holds speed 115200 and FLAG 'P'. Changing the operation to 'N' as well lets
    // FLAG show whether each key stored the row.
    f.cbVelocidade->setCurrentText(QString());
    f.cbOperacao->setCurrentIndex(f.cbOperacao->findData(QStringLiteral("N")));
    QTest::keyClick(f.cbOperacao, Qt::Key_F10);
    // value(0) gives an empty text when no dialog came up, so the check fails instead of reading
    // past the end of the list.
    EXPECT_EQ(pedidos.value(0), QStringLiteral("Falta preencher / Selecione o campo velocidade de impressão!"));
    EXPECT_TRUE(f.isVisible()) << "the screen stays open";
    EXPECT_EQ(valor(QStringLiteral("FLAG")).toString(), QStringLiteral("P")) << "nothing stored";
    QTest::keyClick(f.cbOperacao, Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(valor(QStringLiteral("FLAG")).toString(), QStringLiteral("N")) << "Esc stores the row";
    EXPECT_EQ(valor(QStringLiteral("VELOCIDADE")).toInt(), 115200) << "an empty speed keeps the stored one";
    // Still the one message from F10: Esc neither repeats the speed warning nor announces a save.
    EXPECT_EQ(pedidos.size(), 1);
}

TEST_F(Terminais, MarginsGoToTheirOwnColumns)
{
    TfrmTerminais f(*dados);
    f.show();
    // The fields are cleared first because typing adds to the text they already show. The two
    // margins differ, so swapped columns would be noticed.
    f.edtMargemInferior->clear();
    QTest::keyClicks(f.edtMargemInferior, QStringLiteral("1,25"));
    f.edtMargemSuperior->clear();
    QTest::keyClicks(f.edtMargemSuperior, QStringLiteral("0,5"));
    f.Salvar();
    // The typed comma is the decimal separator: "1,25" is stored as 1.25. Comparing as Decimal
    // avoids binary rounding.
    EXPECT_EQ(valor(QStringLiteral("MARGEM_INFERIOR")).value<db::Decimal>(), db::Decimal::fromString(QStringLiteral("1.25")));
    EXPECT_EQ(valor(QStringLiteral("MARGEM_SUPERIOR")).value<db::Decimal>(), db::Decimal::fromString(QStringLiteral("0.50")));
}

TEST_F(Terminais, CardTerminalKindMinusOneShowsNoneAndTheIdentityIsStored)
{
    dados->Conexao.execute(QStringLiteral("DELETE FROM EMPRESA WHERE CODIGO = 1"));
    teste::InserirMinimo(dados->Conexao, QStringLiteral("EMPRESA"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("LOJA TESTE LTDA")}}, QStringLiteral("X"));
    dados->Conexao.commit();
    // The company query is opened before the window, because its RAZAO is the text expected in
    // TEF_SOFT_HOUSE.
    dados->qryEmpresa.DefinirSQL(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = 1"));
    dados->qryEmpresa.Abrir();
    TfrmTerminais f(*dados);
    f.show();
    EXPECT_EQ(f.cbTef->currentText(), QStringLiteral("tefApiNenhum"));
    // Leaving through Sair stores the row without the save button, which is how the identity and
    // log path reach the table.
    f.Sair();
    EXPECT_EQ(valor(QStringLiteral("TEF_SOFT_HOUSE")).toString().trimmed(), QStringLiteral("LOJA TESTE LTDA"));
    EXPECT_TRUE(valor(QStringLiteral("TEF_LOG")).toString().endsWith(QStringLiteral("TEF/Tef.log")));
    EXPECT_EQ(valor(QStringLiteral("TEF_GERENCIADOR")).toInt(), -1) << "shown as the first entry, not changed";
}

TEST_F(Terminais, F4InTheDefaultOperationListAsksOnceAndDeletesOneRow)
{
    TfrmTerminais f(*dados);
    f.show();
    // Qt's combo box uses F4 to open its own list, so the screen has to take the key before the
    // combo does.
    QTest::keyClick(f.cbOperacao, Qt::Key_F4);
    // Comparing the whole list proves a single question, and the count falling from 3 to 2 proves
    // a single deletion.
    EXPECT_EQ(pedidos, QStringList{QStringLiteral("Confirmação / Deseja realmente excluir terminal?")});
    EXPECT_EQ(terminais(), 2);
    EXPECT_TRUE(valor(QStringLiteral("NOME")).isNull());
    EXPECT_EQ(f.lista->count(), 2);
    resposta = QStringLiteral("Não");
    QTest::keyClick(f.cbOperacao, Qt::Key_F4);
    EXPECT_EQ(terminais(), 2) << "\"Não\" deletes nothing";
}

TEST_F(Terminais, PortListOffersDevicesQueuesNetworkAndFile)
{
    // A temporary folder plays the device directory. The files are ordinary and empty, so only
    // their names decide what is listed: "null" must be left out.
    QTemporaryDir dev;
    for (const char *n : {"ttyS0", "ttyS1", "ttyUSB0", "ttyS10", "null"}) {
        QFile arq(QDir(dev.path()).filePath(QString::fromLatin1(n)));
        ASSERT_TRUE(arq.open(QIODevice::WriteOnly));
    }
    // Opening a file for writing does not create its folder, so usb must exist before lp0.
    QDir(dev.path()).mkpath(QStringLiteral("usb"));
    QFile lp(QDir(dev.path()).filePath(QStringLiteral("usb/lp0")));
    ASSERT_TRUE(lp.open(QIODevice::WriteOnly));
    const QStringList portas = terminais::PortasImpressora(dev.path(), {QStringLiteral("TERMICA")});
    const QString d = dev.path() + QLatin1Char('/');
    // The order matters: serial, USB serial and USB printer devices, then the queue with its RAW:
    // prefix, then the fixed network and file examples.
    EXPECT_EQ(portas, (QStringList{d + QStringLiteral("ttyS0"), d + QStringLiteral("ttyS1"), d + QStringLiteral("ttyS10"),
                                   d + QStringLiteral("ttyUSB0"), d + QStringLiteral("usb/lp0"), QStringLiteral("RAW:TERMICA"),
                                   QStringLiteral("tcp:192.168.0.100:9100"), QStringLiteral("file:cupom.prn")}));
}

// "Testar TEF" starts the card terminal layer with what the screen shows (not the settings of
// the program's start, and also when the layer was already up) and shows the terminal's
// administrative menu, or the terminal's refusal.
TEST_F(Terminais, TestarTefUsesTheScreensSettingsAndShowsTheTerminalsRefusal)
{
    fakes::SimuladorTerminal sim;
    // The simulator's address goes into this computer's row before the window is built, so the
    // screen shows it and the test button connects there.
    dados->Conexao.execute(QStringLiteral("UPDATE VENDAS_TERMINAIS SET TEF_SERVIDOR_PROD = :S, TEF_LOG = :L WHERE NOME = :N"),
                           {{QStringLiteral("S"), sim.servidor()},
                            {QStringLiteral("L"), teste::PastaPrograma(QStringLiteral("terminais_tef")) + QStringLiteral("/Tef.log")},
                            {QStringLiteral("N"), TDados::Getcomputer()}});
    dados->Conexao.commit();
    tef::InstalarTef(*dados);
    // An empty print hook keeps the terminal's receipts from going anywhere during the test.
    tef::TTef::OnImprimir = [](const QString &) {};
    int menus = 0;
    TfrmTerminais::OnAdministrativoTef = [&]() -> QString {
        ++menus;
        // as the back office installs it: the terminal's window tells its own refusal
        auto *t = dynamic_cast<tef::TTef *>(servicos::Tef());
        // The cast gives null both when no service exists and when it is of another type; the text
        // returned then makes the cause visible in pedidos.
        if (!t)
            return QStringLiteral("sem TEF");
        t->Administrativo();
        return QString();
    };
    {
        TfrmTerminais f(*dados);
        f.show();
        f.cbTef->setCurrentIndex(2);  // a terminal kind chosen on the screen, not saved
        pedidos.clear();
        f.btnTestarTef->click();
        EXPECT_EQ(menus, 1);
        EXPECT_TRUE(pedidos.isEmpty()) << pedidos.join(QLatin1Char('|')).toStdString();
        // The layer must be up before the second click, which covers testing again with a running
        // layer.
        ASSERT_TRUE(servicos::Tef() && servicos::Tef()->GetIniciado());
        // Only the second click meets a refusal, so its text must be the sole entry in pedidos,
        // told once by the terminal's side and not repeated by the screen.
        sim.roteiro({QStringLiteral("recusa")});
        f.btnTestarTef->click();
        EXPECT_EQ(menus, 2);
        EXPECT_EQ(pedidos, QStringList{QStringLiteral("Falha / Operação TEF falhou: SEM COMUNICACAO COM A REDE")});
        f.Sair();
    }
    // These hooks are static and outlive the test, and the menu one refers to the local counter,
    // so they are cleared before the function returns. The service is released before its factory
    // is removed.
    TfrmTerminais::OnAdministrativoTef = nullptr;
    tef::TTef::OnImprimir = nullptr;
    servicos::LiberarTef();
    servicos::DefinirFabricaTef(nullptr);
}
