// The running-account and receipt screens: deleting asks the supervisor and takes the cash
// row along, Delete works only in the grid, a new debit starts without a customer, the footer
// balance turns red, and the receipt dialog refuses a value not above zero.
#include "Apoio.h"

#include "base/dialogo/Autorizacao.h"
#include "finance/FichaCliente.h"
#include "finance/ui/TelaFormas.h"
#include "finance/ui/TelasFicha.h"
#include "finance/ui/TelasRecibo.h"
#include "ui/CartoesStatus.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

using namespace fin_teste;
using namespace financeiro;

namespace {

// The fixture gives user 7 full rights on three screens but leaves the session without supervisor
// rank, so a guarded action has to go through the handler each test installs.
class FichaTelas : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        for (const auto &[menu, tela] : {std::pair{"MnFichadeCliente", "TfrmFichaCliente"}, std::pair{"MnRecibo", "TfrmRecibo"},
                                         std::pair{"MnFormadePagamento", "TfrmFPG"}}) {
            // The next code is read again in each pass, after the row of the pass before has
            // raised the maximum. Reading it once before the loop would give three screens the
            // same code.
            const int codigo = 1 + conta(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) FROM TELAS"));
            inserir(c(), QStringLiteral("TELAS"), {{"CODIGO", codigo}, {"TELA", menu}, {"GRUPO", tela}});
            // FKTELA repeats the code just inserted in TELAS, which ties these rights to that
            // screen.
            inserir(c(), QStringLiteral("PEMISSOES"), {{"FKUSUARIO", 7}, {"FKTELA", codigo}, {"VISUALIZAR", "S"}, {"INCLUIR", "S"},
                                                       {"EDITAR", "S"}, {"EXCLUIR", "S"}});
        }
        inserir(c(), QStringLiteral("PLANO"), {{"CODIGO", 10}, {"DESCRICAO", "RECEBIMENTO FICHA"}, {"DC", "C"}});
        c().commit();
        // Set after Base::SetUp so that it is the value the forms see. With a supervisor session
        // the delete test would not exercise the request for authorisation.
        dados->eSupervisor = false;
    }
    void TearDown() override
    {
        // Instalar is static, so a handler would outlive its test. One of them captures a local
        // string by reference, and calling it after the test has returned would touch a dead
        // variable.
        TAutorizacaoSupervisor::Instalar(nullptr);
        Base::TearDown();
    }
};

TEST_F(FichaTelas, ExcluirPedeSupervisorELevaOCaixaJunto)
{
    TFichaCliente ficha(*dados);
    LancamentoFicha d = NovoLancamentoFicha(*dados);
    d.pessoa = 50;
    d.historico = QStringLiteral("DEBITO");
    // A debit goes in saida and a payment in entrada. The balance is entrada minus saida: 30,00 -
    // 100,00 = -70,00, the text expected in the footer below.
    d.saida = D("100.00");
    ficha.GravarDebito(d);
    LancamentoFicha r = NovoLancamentoFicha(*dados);
    r.pessoa = 50;
    r.plano = 10;
    r.conta = 1;
    r.forma = 1;
    r.historico = QStringLiteral("PAGOU");
    r.entrada = D("30.00");
    // The returned code serves twice: to select the receipt in the grid and, after the deletion,
    // to look for the cash row that points to it through FK_FICHA_CLI.
    const int recebido = ficha.GravarRecebimento(r);

    TfrmFichaCliente tela(*dados);
    tela.show();
    EXPECT_EQ(tela.FLbSaldo->text(), QStringLiteral("-70,00"));
    EXPECT_TRUE(tela.FLbSaldo->styleSheet().contains(QStringLiteral("#DC3545")));
    // A row is selected before the key goes to the search box, so the silence there is not just
    // the lack of something to delete.
    tela.SelecionarCodigo(recebido);

    // Delete in the search box erases a character and asks nothing.
    TDialogo::LimparPedidos();
    tela.edtLoc->setFocus();
    QTest::keyClick(tela.edtLoc, Qt::Key_Delete);
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());

    QString motivo;
    // The handler keeps the reason it was given and refuses. The recorded text proves that the
    // deletion reached the supervisor step instead of stopping earlier.
    TAutorizacaoSupervisor::Instalar([&](const QString &m) {
        motivo = m;
        return false;
    });
    tela.grade->setFocus();
    QTest::keyClick(tela.grade, Qt::Key_Delete);
    EXPECT_EQ(motivo, QStringLiteral("Excluir um lançamento da ficha de clientes."));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PESSOA_CONTA")), 2) << "refused: untouched";

    TAutorizacaoSupervisor::Instalar([](const QString &) { return true; });
    // Answers are queued before the call because the dialog is answered inside Excluir. The number
    // is the button's position: 0 declines and 1 confirms, so an approved supervisor still does
    // not skip the user's own confirmation.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});  // "Não"
    tela.Excluir();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PESSOA_CONTA")), 2);
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});  // "Sim"
    // The receipt is selected again so that the deletion does not depend on which row is current
    // after the declined attempt.
    tela.SelecionarCodigo(recebido);
    tela.Excluir();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PESSOA_CONTA")), 1);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FK_FICHA_CLI = :F"), {{"F", recebido}}), 0);
    // Without the receipt of 30,00 only the debit counts, so the footer goes from -70,00 to
    // -100,00 with no reload asked for by the test.
    EXPECT_EQ(tela.FLbSaldo->text(), QStringLiteral("-100,00"));
}

TEST_F(FichaTelas, GradeLeUmaPaginaPorVezEF5MantemALinha)
{
    // 450 debits of 1,00: more than two of the grid's pages.
    c().execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 450) DO BEGIN "
                               "INSERT INTO PESSOA_CONTA (CODIGO, FKPESSOA, FKEMPRESA, DATA_EMISSAO, HISTORICO, ENTRADA, SAIDA) "
                               "VALUES (:I, 50, %1, CURRENT_DATE, 'DEBITO', 0, 1); I = I + 1; END END").arg(dados->idEmpresa));
    c().commit();
    TfrmFichaCliente tela(*dados);
    tela.resize(900, 500);
    tela.show();
    // The page size is not written here: the first count is kept and later compared with the count
    // after scrolling, so a different page size does not break the test while it stays below 450.
    const int primeira = tela.grade->rowCount();
    EXPECT_GT(primeira, 0);
    EXPECT_LT(primeira, 450) << "the grid reads its first page only";
    EXPECT_EQ(tela.Cartoes->TextoNumero(0), QStringLiteral("450")) << "the cards count every entry";
    // The balance covers entries not yet in the grid: 450 x -1,00. Summing the loaded rows would
    // give a smaller debt.
    EXPECT_EQ(tela.FLbSaldo->text(), QStringLiteral("-450,00"));

    tela.grade->verticalScrollBar()->setValue(tela.grade->verticalScrollBar()->maximum());
    EXPECT_GT(tela.grade->rowCount(), primeira) << "scrolling to the end reads the next page";

    // F5 on an entry past the pages read after the reload finds it again.
    tela.SelecionarCodigo(440);
    // Checked before the reload too, so that a failure below points to Atualizar and not to the
    // selection.
    EXPECT_EQ(tela.CodigoAtual(), 440);
    tela.Atualizar();
    EXPECT_EQ(tela.CodigoAtual(), 440);
}

TEST_F(FichaTelas, NovoDebitoSemClienteERecusado)
{
    TfrmCadFichaCliente f(*dados, NovoLancamentoFicha(*dados));
    // -1 is QComboBox's index for no selection. A combo left on its first item would charge a
    // debit to a customer nobody picked.
    EXPECT_EQ(f.cbCliente->currentIndex(), -1) << "no customer until one is chosen";
    f.edtHistorico->setText(QStringLiteral("X"));
    // Description and value are filled in so that the missing customer is what stops Salvar.
    f.edtValor->setText(QStringLiteral("10,00"));
    TDialogo::LimparPedidos();
    EXPECT_FALSE(f.Salvar());
    // An ASSERT, because first() on an empty list is not allowed. The exact size also shows that
    // one refusal produces one message.
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos().first().Texto, QStringLiteral("Selecione o Cliente!"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PESSOA_CONTA")), 0);
}

TEST_F(FichaTelas, ReciboComValorNegativoRecusado)
{
    Recibo r;
    r.emissao = QDate::currentDate();
    TfrmCadRecibo f(*dados, r);
    f.edtNominal->setText(QStringLiteral("ANA"));
    f.edtReferente1->setText(QStringLiteral("SERVICO"));
    f.edtValor->setText(QStringLiteral("-5,00"));
    TDialogo::LimparPedidos();
    EXPECT_FALSE(f.Gravar());
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos().first().Texto, QStringLiteral("O valor do recibo deve ser maior que zero."));
    // The refused form is used again. Changing the value is enough to rewrite the amount in words,
    // which is checked before Gravar is called.
    f.edtValor->setText(QStringLiteral("1.234,56"));
    EXPECT_EQ(f.edtExtenso->text(), QStringLiteral("UM MIL, DUZENTOS E TRINTA E QUATRO REAIS E CINQUENTA E SEIS CENTAVOS"));
    EXPECT_TRUE(f.Gravar());
    // One row after two attempts: the refused one wrote nothing.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM RECIBO")), 1);
}

TEST_F(FichaTelas, FormaUsadaOfereceInativar)
{
    // A single sale paid with form 2 makes that form used, and gives the "1 venda(s)" expected in
    // the dialog's details.
    inserir(c(), QStringLiteral("VENDAS_FPG"), {{"CODIGO", 1}, {"VENDAS_MASTER", 1}, {"ID_FORMA", 2}});
    c().commit();
    TfrmFPG f(*dados);
    f.show();
    // The row is found by the code in column 0, since the grid's order is not assumed. Excluir
    // then works on the current row.
    for (int i = 0; i < f.DBGrid1->rowCount(); ++i)
        if (f.DBGrid1->item(i, 0)->text() == u"2")
            f.DBGrid1->setCurrentCell(i, 0);
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});  // "Inativar", then the success message
    f.Excluir();
    // At least one, not exactly one, because the success message may be recorded after the
    // question. The question is the first request.
    ASSERT_GE(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos().first().Titulo, QStringLiteral("Esta forma já foi usada"));
    EXPECT_EQ(TDialogo::Pedidos().first().Detalhes, QStringList{QStringLiteral("1 venda(s)")});
    // The form stays in the table with ATIVO = 'N', so the sale that points to it keeps a valid
    // reference.
    EXPECT_EQ(um(QStringLiteral("SELECT ATIVO FROM FORMA_PAGAMENTO WHERE CODIGO = 2")).toString(), QStringLiteral("N"));
    EXPECT_EQ(f.Cartoes->TextoNumero(2), QStringLiteral("1"));
}

} // namespace
