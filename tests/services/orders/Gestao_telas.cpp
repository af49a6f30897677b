// The types register, contracts and agenda screens as a person uses them.
#include "Apoio.h"

#include "services/orders/ui/FrmAgendaOS.h"
#include "services/orders/ui/FrmCadTipoOS.h"
#include "services/orders/ui/FrmRecorrenciaOS.h"
#include "services/orders/ui/ModeloLinhasOS.h"
#include "ui/CampoData.h"

#include <QApplication>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

using namespace apoio_os;
using namespace os;

namespace {

// Drives the type register, contract and agenda screens from code and checks the outcome in their
// widgets and in the database. SetUp installs a responder, so dialogs are answered at once: it
// adds the dialog's text to pedidos and answers with the button index held in resposta. A test
// sets resposta before the action that will ask, then compares pedidos with the wording it
// expects. Screens are built on the fixture's dados.
class Telas : public FixtureOS {
protected:
    void SetUp() override
    {
        FixtureOS::SetUp();
        // The lambda holds this, so resposta is read when a dialog opens, and a test may change
        // the answer between two actions.
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            pedidos << p.Texto;
            return TRespostaDialogo::Botao(resposta);
        });
    }
    QStringList pedidos;
    int resposta = 0;
};

TEST_F(Telas, TipoNovoGravadoMostraSeusStatus)
{
    TfrmCadTipoOS f(*dados);
    f.show();
    // Counted first, so the check below holds however many types the fixture starts with.
    const int antes = f.Modelo(TListaTipoOS::Tipo)->rowCount();
    f.NovoTipo();
    EXPECT_TRUE(f.Pendente());
    QTest::keyClicks(f.edtDescricao, QStringLiteral("assistencia de relogios"));
    f.GravarTudo();
    EXPECT_FALSE(f.Pendente());
    EXPECT_EQ(f.Modelo(TListaTipoOS::Tipo)->rowCount(), antes + 1);
    EXPECT_EQ(texto(QStringLiteral("SELECT DESCRICAO FROM OS_TIPO WHERE CODIGO = :T"), {{"T", f.TipoAtual()}}), QStringLiteral("ASSISTENCIA DE RELOGIOS"));
    EXPECT_EQ(f.Modelo(TListaTipoOS::Status)->rowCount(), 5);
    EXPECT_EQ(f.Modelo(TListaTipoOS::Transicao)->rowCount(), 7);
    // A custom field typed in its grid: the label column takes "lista de opções".
    f.NovaLinha(TListaTipoOS::Campo);
    auto *m = f.Modelo(TListaTipoOS::Campo);
    ASSERT_EQ(m->rowCount(), 1);
    // Columns are found by field name, so reordering the grid does not break the test.
    m->setData(m->index(0, m->ColunaDoCampo(QStringLiteral("NOME"))), QStringLiteral("modelo do aparelho"), Qt::EditRole);
    m->setData(m->index(0, m->ColunaDoCampo(QStringLiteral("TIPO_DADO"))), QString::fromUtf8("lista de opções"), Qt::EditRole);
    f.GravarTudo(false);
    // Name and letter joined: "modelo do aparelho" becomes MODELO_DO_APARELHO, and the typed label
    // is stored as L.
    EXPECT_EQ(texto(QStringLiteral("SELECT NOME || TIPO_DADO FROM OS_TIPO_CAMPO WHERE FK_OS_TIPO = :T"), {{"T", f.TipoAtual()}}),
              QStringLiteral("MODELO_DO_APARELHOL"));
    EXPECT_EQ(m->data(m->index(0, m->ColunaDoCampo(QStringLiteral("TIPO_DADO"))), Qt::DisplayRole).toString(), QString::fromUtf8("Lista de opções"));
}

TEST_F(Telas, FecharComAlteracoesPergunta)
{
    TfrmCadTipoOS f(*dados);
    f.show();
    f.NovoTipo();
    QTest::keyClicks(f.edtDescricao, QStringLiteral("RASCUNHO"));
    resposta = 0; // "Continuar aqui"
    // close() returns false when the screen refuses, and the same window is then closed again with
    // the other answer.
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(pedidos.contains(QString::fromUtf8("Há alterações nesta tela que ainda não foram gravadas.")));
    resposta = 1; // "Sair sem gravar"
    EXPECT_TRUE(f.close());
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_TIPO WHERE DESCRICAO = 'RASCUNHO'")), 0);
}

TEST_F(Telas, ContratoNovoEGeracaoSemVencidos)
{
    // Order 10 is the only model that exists here, so 99 is not found.
    ordem(10, "A", "150");
    TfrmRecorrenciaOS f(*dados);
    f.show();
    f.Gravar(); // nothing being edited: no message
    EXPECT_TRUE(pedidos.isEmpty());
    f.Novo();
    EXPECT_EQ(f.spnPeriodo->value(), 30);
    EXPECT_EQ(f.dtProxima->Data(), QDate::currentDate().addDays(30));
    QTest::keyClicks(f.edtDescricao, QStringLiteral("visita"));
    QTest::keyClicks(f.edtModelo, QStringLiteral("99"));
    EXPECT_EQ(f.TextoModelo(), QString::fromUtf8("OS modelo não encontrada!"));
    // keyClicks adds to the text already there; without the clear the field would read 9910.
    f.edtModelo->clear();
    QTest::keyClicks(f.edtModelo, QStringLiteral("10"));
    f.Gravar();
    EXPECT_EQ(pedidos.value(0), QStringLiteral("Contrato gravado!"));
    EXPECT_EQ(f.Linhas(), 1);
    // Emptied so that the exact comparison below sees only what Gerar says. The new contract falls
    // due in 30 days, so none is overdue.
    pedidos.clear();
    f.Gerar();
    EXPECT_EQ(pedidos, QStringList{QStringLiteral("Nenhum contrato vencido para gerar.")});
}

TEST_F(Telas, AgendaPeriodoInvertidoEImpressaoVazia)
{
    TfrmAgendaOS f(*dados);
    f.show();
    // The start moves to ten days ahead, and Carregar must bring the end date to the same day.
    f.dtDe->SetData(QDate::currentDate().addDays(10));
    f.Carregar();
    EXPECT_EQ(f.dtAte->Data(), QDate::currentDate().addDays(10));
    f.Imprimir();
    EXPECT_EQ(pedidos.value(0), QStringLiteral("Nenhuma OS agendada no periodo informado."));
}

} // namespace
