// The SAT screen offscreen: its caption, tabs, the guarded buttons, the list of a tab with its
// total, the search box, and the month's package through "Gerar".
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "fiscal/taxfiles/sat/ui/FrmSat.h"
#include "tests/support/BancoTeste.h"
#include "tests/support/CupomSatLista.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QComboBox>
#include <QTableView>
#include <QTableWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

namespace {

// Runs each test on one migrated database, reset to a company with three coupons, and answers
// dialogs in code so that a screen never waits for a user. The screens are built on *dados and are
// locals of the test body, so they are gone before TearDown releases the connection.
class TelaSat : public ::testing::Test {
protected:
    // The migration is done once for the suite, so rows a test leaves in a table that SetUp does
    // not empty are still there for the next test.
    static void SetUpTestSuite() { banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("taxfiles_sat_tela"))); }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        pasta = teste::PastaPrograma(QStringLiteral("taxfiles_sat_tela"));
        TLog::DefinirPastaPrograma(pasta);
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco->params());
        // Company 1 is the EMPRESA row inserted below and the FKEMPRESA of each coupon.
        dados->idEmpresa = 1;
        db::Connection &c = dados->Conexao;
        // Coupons go first, as they name their company in FKEMPRESA.
        c.execute(QStringLiteral("DELETE FROM NFCE_MASTER"));
        c.execute(QStringLiteral("DELETE FROM EMPRESA"));
        // The CNPJ is stored with punctuation, while the package path is expected to hold its
        // digits alone; EMAIL_CONTADOR is the address the package panel should start with.
        teste::InserirMinimo(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), QStringLiteral("11.111.111/1111-11")},
                                                            {QStringLiteral("EMAIL_CONTADOR"), QStringLiteral("contador@example.com")}},
                             QStringLiteral("N"));
        const QDate hoje = QDate::currentDate();
        int n = 0;
        // Coupons 1 and 2 are 'T' with totals 10 and 20, coupon 3 is 'O' with total 30; the row
        // counts and sums expected below come from these. Padding n to two digits keeps the keys
        // distinct and of one length.
        for (const char *s : {"T", "T", "O"}) {
            ++n;
            teste::InserirMinimo(c, QStringLiteral("NFCE_MASTER"),
                                 {{QStringLiteral("CODIGO"), n}, {QStringLiteral("NUMERO"), n}, {QStringLiteral("FKEMPRESA"), 1},
                                  {QStringLiteral("SITUACAO"), QString::fromLatin1(s)}, {QStringLiteral("SERIE"), QStringLiteral("1")},
                                  {QStringLiteral("TOTAL"), QVariant::fromValue(db::Decimal::fromInt(10 * n))},
                                  {QStringLiteral("DATA_EMISSAO"), hoje}, {QStringLiteral("XML"), QStringLiteral("<CFe/>")},
                                  {QStringLiteral("CHAVE"), QStringLiteral("352611111111111111115990000401900000000000%1").arg(n, 2, 10, QLatin1Char('0'))}},
                                 QStringLiteral("N"));
        }
        c.commit();
        // Each dialog is recorded as "title / text" and answered with button 0. The responder is
        // static state that captures this fixture, so it must not outlive it.
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            pedidos << p.Titulo + QStringLiteral(" / ") + p.Texto;
            return TRespostaDialogo::Botao(0);
        });
    }
    void TearDown() override
    {
        // The responder goes first because it points into this fixture; the connection follows,
        // before TearDownTestSuite can delete the database.
        TDialogo::DefinirRespondedor(nullptr);
        dados.reset();
    }
    static inline teste::Banco *banco = nullptr;
    teste::CupomSatNaLista cupomSat;
    std::unique_ptr<TDados> dados;
    QString pasta;
    // Holds the dialogs in the order they came; a test clears it before a step whose messages are
    // compared alone.
    QStringList pedidos;
};

} // namespace

TEST_F(TelaSat, ListTabsAndGuardedButtons)
{
    TfrmSat f(*dados);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("SAT -  Cupom Fiscal Eletrônico"));
    ASSERT_EQ(f.abas->count(), 4);
    EXPECT_EQ(f.abas->tabText(2), QStringLiteral("Contingência"));
    EXPECT_FALSE(f.PodeEditar()) << "no EDITAR right for this user";
    // The form is not shown in this test, so isVisible would be false for each button; isHidden
    // tells whether the button itself was hidden.
    EXPECT_TRUE(f.btCancelar->isHidden());
    EXPECT_TRUE(f.btTodos->isHidden());
    EXPECT_TRUE(f.btEnviar->isHidden());
    EXPECT_FALSE(f.btImprimir->isHidden());
    EXPECT_EQ(f.grade->model()->rowCount(), 2);
    // The label is compared once pending events have run; 10 + 20 of the two 'T' coupons gives
    // 30,00.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.lbTotal->text(), QStringLiteral("TOTAL DE NFC-E  |  30,00")) << "the total follows the first rows";
    f.abas->setCurrentIndex(2);
    EXPECT_EQ(f.grade->model()->rowCount(), 1);
    f.abas->setCurrentIndex(0);
    // Clicking a column chooses what the search box compares: with the total chosen, 15 keeps the
    // coupon of 20 and drops the one of 10.
    f.ColunaClicada(satlista::csTotal);
    f.edPesquisa->setText(QStringLiteral("15"));
    EXPECT_EQ(f.grade->model()->rowCount(), 1) << "Total of at least 15";
    // Called directly, past the hidden button, so the right has to be checked inside the action
    // too.
    f.Enviar();
    EXPECT_TRUE(pedidos.isEmpty()) << "the guarded action does nothing without the right";

    // An item's product: the form only for who may open the product list.
    dados->Conexao.execute(QStringLiteral("INSERT INTO NFCE_DETALHE (CODIGO, FKVENDA, ITEM, ID_PRODUTO, QTD, TOTAL) VALUES (1, %1, 1, 55, 1, 10)")
                               .arg(f.Atual()->Codigo));
    // The search left coupon 2 as the sole row, and the item is tied to the current coupon;
    // Filtrar then reads the list again so that the item grid picks it up.
    dados->Conexao.commit();
    f.Filtrar();
    ASSERT_EQ(f.gradeItens->rowCount(), 1);
    QList<int> abertos;
    // Both hooks are static and shared by all TfrmSat objects; this one stores into a local list.
    TfrmSat::OnAbrirProduto = [&](int produto, QWidget *) { abertos << produto; };
    TfrmSat::PodeProdutos = [](TDados &) { return false; };
    f.AbrirProdutoDoItem(0);
    EXPECT_EQ(pedidos, QStringList{QStringLiteral("Atenção / Usuário não tem permissão para alterar os dados cadastrais do produto!")});
    TfrmSat::PodeProdutos = [](TDados &) { return true; };
    // The argument is the grid row, while the hook has to receive the item's ID_PRODUTO, 55.
    f.AbrirProdutoDoItem(0);
    EXPECT_EQ(abertos, QList<int>{55});
    // Cleared before the test returns, as the lambda holds a reference to abertos.
    TfrmSat::OnAbrirProduto = nullptr;
    TfrmSat::PodeProdutos = nullptr;
}

// The first showing: the warning for a computer without its terminal row (the screen still
// works), the list by the first column descending with the first row current; Up and Down in the
// search box move through the list.
void Tecla(QWidget *w, int tecla)
{
    // sendEvent delivers before it returns, so the event may live on the stack, and the widget
    // needs no focus. The event carries a key code without text.
    QKeyEvent e(QEvent::KeyPress, tecla, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

TEST_F(TelaSat, FirstShowingWarnsOfAMissingTerminalAndArrowsMoveInTheList)
{
    dados->Conexao.execute(QStringLiteral("DELETE FROM VENDAS_TERMINAIS"));
    // Gives the two listed coupons the series 1 and 2, so the descending order has a single
    // possible result.
    dados->Conexao.execute(QStringLiteral("UPDATE NFCE_MASTER SET SERIE = CODIGO"));
    dados->Conexao.commit();
    TfrmSat f(*dados);
    // A known size before the first showing gives the columns a width to share out, which the last
    // check on f compares.
    f.resize(1200, 700);
    f.show();
    EXPECT_EQ(pedidos, QStringList{QStringLiteral("Atenção / Terminal não cadastrado!")});
    ASSERT_EQ(f.grade->model()->rowCount(), 2);
    EXPECT_EQ(f.Atual()->Serie, QStringLiteral("2")) << "descending by series, the first row current";
    Tecla(f.edPesquisa, Qt::Key_Down);
    EXPECT_EQ(f.Atual()->Serie, QStringLiteral("1"));
    Tecla(f.edPesquisa, Qt::Key_Down);
    EXPECT_EQ(f.Atual()->Serie, QStringLiteral("1")) << "stays on the last row";
    Tecla(f.edPesquisa, Qt::Key_Up);
    EXPECT_EQ(f.Atual()->Serie, QStringLiteral("2"));
    EXPECT_TRUE(f.edPesquisa->text().isEmpty()) << "the arrows do not type";
    EXPECT_GT(f.grade->columnWidth(satlista::csChave), 3 * f.grade->columnWidth(satlista::csSerie));

    // The row is named by the same Getcomputer value, so this computer now counts as registered.
    dados->Conexao.execute(QStringLiteral("INSERT INTO VENDAS_TERMINAIS (NOME) VALUES (:N)"), {{QStringLiteral("N"), TDados::Getcomputer()}});
    dados->Conexao.commit();
    pedidos.clear();
    // A second form is needed because f has already had its first showing.
    TfrmSat g(*dados);
    g.show();
    EXPECT_TRUE(pedidos.isEmpty());
}

TEST_F(TelaSat, PackageRefusedWhileACouponIsOfflineThenWritten)
{
    dados->Conexao.execute(QStringLiteral("DELETE FROM CONTADOR"));
    // The address that sorts last gets the lower code, so a list in code order would fail the
    // check of the first entry.
    for (const char *e : {"zeca@contabil.example", "ana@contabil.example"})
        teste::InserirMinimo(dados->Conexao, QStringLiteral("CONTADOR"), {{QStringLiteral("CODIGO"), e[0] == 'z' ? 1 : 2},
                                                                       {QStringLiteral("EMAIL"), QString::fromLatin1(e)}},
                             QStringLiteral("N"));
    dados->Conexao.commit();
    TfrmSat f(*dados);
    f.PrepararExportacao();
    EXPECT_FALSE(f.painel->isHidden());
    // The company's address is the current text but not one of the two entries, which come from
    // CONTADOR alone.
    EXPECT_EQ(f.edEmail->currentText(), QStringLiteral("contador@example.com")) << "the company's address first";
    ASSERT_EQ(f.edEmail->count(), 2);
    EXPECT_EQ(f.edEmail->itemText(0), QStringLiteral("ana@contabil.example")) << "the accountants' addresses in order";
    // The folder is the CNPJ reduced to digits and the file is the current year and month, such as
    // 202611.zip in November 2026.
    EXPECT_TRUE(f.edArquivo->text().endsWith(QStringLiteral("/CFe/Remessa/11111111111111/") + QDate::currentDate().toString(QStringLiteral("yyyyMM")) + QStringLiteral(".zip")));
    // Coupon 3 is still 'O', which stops the package before the report is looked for.
    f.Gerar();
    EXPECT_EQ(pedidos, QStringList{QStringLiteral("Atenção / Existem SATs não enviados!\r\nNão é Possível Continuar!")});
    dados->Conexao.execute(QStringLiteral("UPDATE NFCE_MASTER SET SITUACAO = 'T' WHERE CODIGO = 3"));
    dados->Conexao.commit();
    pedidos.clear();
    // With no 'O' coupon left, the next condition shows: the report layout has to exist under the
    // program folder.
    f.Gerar();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_TRUE(pedidos[0].startsWith(QStringLiteral("Erro / Relatório não encontrado: "))) << qPrintable(pedidos[0]);
    QDir().mkpath(pasta + QStringLiteral("/Relatorio"));
    QFile::copy(QStringLiteral(VAREJO_RELATORIO_SAT), pasta + QStringLiteral("/Relatorio/RelSat.xml"));
    pedidos.clear();
    f.Gerar();
    EXPECT_EQ(pedidos, QStringList{QStringLiteral("Informação / Compactação concluída!")});
    // The file name is appended without a separator, so the text of edRelatorio has to end in one.
    EXPECT_TRUE(QFile::exists(f.edRelatorio->text() + QStringLiteral("Lista SAT.pdf")));
    EXPECT_TRUE(QFile::exists(f.edArquivo->text()));
    EXPECT_TRUE(f.btGerar->isEnabled());
}
