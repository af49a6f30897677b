// The return screens offscreen, answered by the dialog service: the list's guards and the quick
// return's discard and supervisor.
#include "Apoio.h"

#include "base/dialogo/Autorizacao.h"
#include "sales/returns/ui/TelasDevolucao.h"

#include <QPushButton>
#include <QRadioButton>
#include "platform/db/QueryModel.h"
#include "ui/shell/GradeBS.h"

using namespace apoio_dev;
using namespace devolucao;

namespace {

class TelasDev : public FixtureDevolucao {
protected:
    void SetUp() override
    {
        FixtureDevolucao::SetUp();
        // The lambda reads liberar at the moment of the call, so a test can switch from refusal to
        // release halfway. Each reason is recorded before the answer, so refused requests are
        // counted too.
        TAutorizacaoSupervisor::Instalar([this](const QString &motivo) {
            motivos << motivo;
            return liberar;
        });
        produto(1);
        venda(100, {{1001, 1, "4", "40"}}, "40");
    }
    void TearDown() override
    {
        // The installed lambda captures this, so it has to be removed before the fixture object
        // goes away.
        TAutorizacaoSupervisor::Instalar(nullptr);
        FixtureDevolucao::TearDown();
    }
    // Matches by prefix against every request recorded since the last clearing. An old message
    // still counts, which is why the list test clears them before the cancel steps.
    bool pediu(const QString &texto)
    {
        for (const auto &p : TDialogo::Pedidos())
            if (p.Texto.startsWith(texto))
                return true;
        return false;
    }
    QStringList motivos;
    bool liberar = false;
};

TEST_F(TelasDev, ListaRecusaAlterarFinalizadaOuCanceladaEImprimirAberta)
{
    // One return for each state: finished, cancelled and, with no state given, open (stored as A).
    devolucao(1, 100, 1, {{1001, "1"}}, "F");
    devolucao(2, 100, 1, {{1001, "1"}}, "C");
    devolucao(3, 100, 1, {{1001, "1"}});
    TfrmDevolucao f(*dados);
    f.resize(1200, 700);
    f.show();
    ASSERT_EQ(f.modelo->rowCount(), 3);
    f.btnAlterar->setVisible(true);
    // One answer for each of the three refusal messages below.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0), TRespostaDialogo::Botao(0), TRespostaDialogo::Botao(0)});
    f.grade->selectRow(0);  // code order: return 1, finished
    ASSERT_EQ(f.CodigoAtual(), 1);
    f.Alterar();
    EXPECT_TRUE(pediu(QStringLiteral("Devolução FINALIZADA não pode ser alterada!")));
    f.grade->selectRow(1);
    f.Alterar();
    EXPECT_TRUE(pediu(QStringLiteral("Devolução CANCELADA não pode ser alterada!")));
    f.grade->selectRow(2);
    f.Imprimir(true);
    EXPECT_TRUE(pediu(QStringLiteral("Só é permitido a impressão de Devolução Fechada!")));
    // Cancel asks the confirmation and then the supervisor; refused, nothing changes.
    TDialogo::LimparPedidos();
    // Only the confirmation takes an answer from the queue; the supervisor's refusal comes from
    // the lambda.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    f.grade->selectRow(2);
    f.Estornar();
    EXPECT_TRUE(pediu(QStringLiteral("ESTORNAR / CANCELAR a devolução nº 3?")));
    // Comparing the whole list also proves that the three guards above never reached the
    // supervisor.
    EXPECT_EQ(motivos, QStringList{QStringLiteral("Estornar uma devolução de venda já finalizada.")});
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM DEVOLUCAO_MASTER WHERE CODIGO = 3")), QStringLiteral("A"));
    // Released, the return is cancelled and the list refreshed.
    liberar = true;
    // The second answer closes the success message, which appears only on this released path.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    f.grade->selectRow(2);
    f.Estornar();
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM DEVOLUCAO_MASTER WHERE CODIGO = 3")), QStringLiteral("C"));
    EXPECT_TRUE(pediu(QStringLiteral("Devolução cancelada/estornada com sucesso!")));
}

TEST_F(TelasDev, DevolucaoRapidaFechadaSemFinalizarNaoDeixaNada)
{
    {
        // The inner block destroys the form before the final counts, so they see the database
        // after both reject and the destructor.
        TfrmDevolucaoVuk f(*dados);
        f.CarregarVenda(100);
        ASSERT_GT(f.Devolucao(), 0);
        // Loading the sale already writes the master row, so closing without finishing has to
        // remove it.
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM DEVOLUCAO_MASTER")), 1);
        f.reject();
    }
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM DEVOLUCAO_MASTER")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM DEVOLUCAO_DETALHE")), 0);
}

TEST_F(TelasDev, DinheiroNaDevolucaoRapidaPedeSupervisor)
{
    TfrmDevolucaoVuk f(*dados);
    f.CarregarVenda(100);
    // The sale has one item, so the query yields a single code, and conta can read it as a number.
    const int linha = conta(QStringLiteral("SELECT CODIGO FROM DEVOLUCAO_DETALHE"));
    // Writes a returned quantity of 1 directly through the rules class, without going through the
    // form's grid.
    TDevolucaoRapida(*dados).GravarLinha(linha, D("1"), QString());
    f.rbDinheiro->setChecked(true);
    f.Finalizar();
    EXPECT_EQ(motivos, QStringList{QStringLiteral("Devolver ao cliente em DINHEIRO, pelo caixa.")});
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM DEVOLUCAO_MASTER")), QStringLiteral("A"));
    // Released: confirm, success, no receipt.
    liberar = true;
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0), TRespostaDialogo::Botao(0)});
    f.Finalizar();
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO || '|' || TIPO_DEVOLUCAO FROM DEVOLUCAO_MASTER")), QStringLiteral("F|DEVOLVE DINHEIRO"));
    // 40 for 4 units is 10 each, so returning 1 unit takes 10 out of the cash.
    EXPECT_EQ(dec(QStringLiteral("SELECT SAIDA FROM CAIXA WHERE FK_DEVOLUCAO IS NOT NULL")), D("10"));
}

} // namespace
