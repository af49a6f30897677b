// The audit screen offscreen, answered by the dialog service and a stand-in supervisor: tabs
// loaded on their first visit, the summary, the captions, the suggestions, the number reading,
// the EDITAR right and the supervisor of the bulk fixes.
#include "reports/dashboards/ui/FrmAuditoriaDRE.h"
#include "tests/reports/dashboards/Apoio.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/dialogo/Relatorios.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "platform/db/QueryModel.h"
#include "ui/shell/GradeBS.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace apoio_paineis;
using paineis::TfrmAuditoriaDRE;

namespace {

// A test seeds rows, opens the real form on dados and drives it by clicks or keys. Dialogs take
// their answers from a queue set beforehand, and what they said is read afterwards with textos().
// Requests for a supervisor end in motivos and are answered by liberar.
class TelaAuditoria : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("auditoria_dre_tela")));
        TDialogo::ResponderEmOrdem({});
        TDialogo::LimparPedidos();
        TAutorizacaoSupervisor::Instalar([this](const QString &motivo) {
            motivos << motivo;
            return liberar;
        });
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco.params());
        dados->idEmpresa = 1;
        // The user and the screen code 9001 inserted below must match the row written by
        // direito(), or the form would not find the right under test.
        dados->idUsuario = 7;
        auto &c = dados->Conexao;
        inserir(c, QStringLiteral("EMPRESA"), {{"CODIGO", 1}, {"RAZAO", "LOJA"}});
        inserir(c, QStringLiteral("TELAS"), {{"CODIGO", 9001}, {"TELA", "MnAuditoriaDRE"}, {"GRUPO", "TfrmAuditoriaDRE"}});
        c.commit();
    }
    void TearDown() override
    {
        TAutorizacaoSupervisor::Instalar(nullptr);
        TRelatorios::Instalar(nullptr);
        // Closes the connection while the test database, a member of the fixture, still exists.
        dados.reset();
        TDialogo::RemoverRespondedor();
    }
    // The other rights are fixed at S, so a hidden button or an ignored key can be due to EDITAR
    // alone. The commit also saves whatever the test inserted before.
    void direito(const char *editar)
    {
        inserir(dados->Conexao, QStringLiteral("PEMISSOES"), {{"FKUSUARIO", 7}, {"FKTELA", 9001}, {"VISUALIZAR", "S"}, {"INCLUIR", "S"},
                                                              {"EDITAR", editar}, {"EXCLUIR", "S"}});
        dados->Conexao.commit();
    }
    void plano(int codigo, const char *desc, const char *grupo, const char *dc = "D")
    {
        inserir(dados->Conexao, QStringLiteral("PLANO"), {{"CODIGO", codigo}, {"DESCRICAO", desc}, {"GRUPO_DRE", grupo}, {"FKEMPRESA", 1}, {"DC", dc}});
    }
    void caixa(int codigo, int plano, const char *saida)
    {
        inserir(dados->Conexao, QStringLiteral("CAIXA"), {{"CODIGO", codigo}, {"EMPRESA", 1}, {"FKPLANO", plano}, {"HISTORICO", "DEVOLUCAO VENDA"},
                                                          {"SAIDA", D(saida)}, {"EMISSAO", QDate::currentDate()}});
    }
    // Total 0 and no item inserted: this is all that makes the sale empty.
    void vendaVazia(int codigo)
    {
        inserir(dados->Conexao, QStringLiteral("VENDAS_MASTER"), {{"CODIGO", codigo}, {"FKEMPRESA", 1}, {"SITUACAO", "F"}, {"TOTAL", D("0")},
                                                                  {"DATA_SAIDA", QDate::currentDate()}});
    }
    void produto(int codigo, const char *custo, const char *venda)
    {
        inserir(dados->Conexao, QStringLiteral("PRODUTO"), {{"CODIGO", codigo}, {"EMPRESA", 1}, {"DESCRICAO", "P"}, {"PR_CUSTO", D(custo)}, {"PR_VENDA", D(venda)}});
    }
    QString texto(const QString &sql) { return dados->Conexao.scalar(sql).toString().trimmed(); }
    // Reading also clears the record, so the next call returns only the dialogs shown since this
    // one.
    QStringList textos()
    {
        QStringList t;
        for (const auto &p : TDialogo::Pedidos())
            t << p.Texto;
        TDialogo::LimparPedidos();
        return t;
    }
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("auditoria_dre_tela"));
    std::unique_ptr<TDados> dados;
    QStringList motivos;
    // Refusal is the default: a test that needs the supervisor's consent has to say so.
    bool liberar = false;
};

TEST_F(TelaAuditoria, OpensOnTheFirstTabAndTheSummaryFollowsEachLoad)
{
    direito("S");
    plano(901, "ALUGUEL", "DOP");
    caixa(1, 901, "1234.5");
    dados->Conexao.commit();
    TfrmAuditoriaDRE f(*dados);
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Auditoria dos dados da DRE"));
    EXPECT_TRUE(f.FCarregada[0]);
    // Tabs load when first visited, so opening the form must run the first query alone.
    for (int i = 1; i < TfrmAuditoriaDRE::ABAS; ++i)
        EXPECT_FALSE(f.FCarregada[i]) << i;
    EXPECT_EQ(f.PageControl1->tabText(0), QStringLiteral("1 · Devoluções (1)"));
    EXPECT_EQ(f.PageControl1->tabText(1), QStringLiteral("2 · Títulos sem conta do plano"));
    // One of seven tabs is loaded, which leaves 6 in the notice; the 1234.5 of the entry appears
    // in the local format.
    EXPECT_EQ(f.lblResumo->text(), QStringLiteral("1.234,50 em devolução lançada como despesa   ·   6 aba(s) ainda não conferida(s) — abra cada uma "
                                                  "para conferir."));
    EXPECT_TRUE(f.cxCorrigirDev->isEnabled());

    // Tab 6 lists an empty sale but never adds to the summary; a tab at 0 adds nothing.
    vendaVazia(1);
    dados->Conexao.execute(QStringLiteral("DELETE FROM CAIXA"));
    dados->Conexao.commit();
    // The refund was deleted just before, yet the first tab is not read again here; the checks
    // below use this to tell a return to the tab from a reload.
    f.PageControl1->setCurrentIndex(5);
    EXPECT_EQ(f.PageControl1->tabText(5), QStringLiteral("6 · Vendas vazias (1)"));
    f.PageControl1->setCurrentIndex(0);
    EXPECT_EQ(f.PageControl1->tabText(0), QStringLiteral("1 · Devoluções (1)")); // not reloaded on return
    // F5 on the grid queries again: the count falls to 0 and the correction button goes grey,
    // having nothing left to correct.
    QTest::keyClick(f.Grade[0], Qt::Key_F5);
    EXPECT_EQ(f.PageControl1->tabText(0), QStringLiteral("1 · Devoluções (0)"));
    EXPECT_FALSE(f.cxCorrigirDev->isEnabled());
    // Two tabs are loaded now, so 5 remain. The empty sale found on tab 6 does not prevent "Nada
    // pendente".
    EXPECT_EQ(f.lblResumo->text(), QStringLiteral("Nada pendente no que foi conferido até agora.   ·   5 aba(s) ainda não conferida(s) — abra cada "
                                                  "uma para conferir."));
    // Once the last tab has been visited the notice about unchecked tabs disappears from the
    // summary.
    for (int i = 1; i < TfrmAuditoriaDRE::ABAS; ++i)
        f.PageControl1->setCurrentIndex(i);
    EXPECT_EQ(f.lblResumo->text(), QStringLiteral("Nada pendente no que foi conferido até agora."));
}

TEST_F(TelaAuditoria, RefundsAskASupervisorAndNothingChangesWhenRefused)
{
    direito("S");
    plano(901, "ALUGUEL", "DOP");
    caixa(1, 901, "10");
    caixa(2, 901, "20");
    dados->Conexao.commit();
    TfrmAuditoriaDRE f(*dados);
    f.show();
    // Without a refund account: the auditor's message.
    liberar = true;
    // Answers are used in order: button 1 confirms the question, button 0 closes the message that
    // follows.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    QTest::keyClick(f.Grade[0], Qt::Key_F2);
    QStringList t = textos();
    ASSERT_EQ(t.size(), 2);
    EXPECT_TRUE(t[0].startsWith(QStringLiteral("Reclassificar 2 lançamento(s) de devolução para a conta de DEVOLUÇÃO DE MERCADORIA?\r\n\r\n")));
    // The text thrown by the auditor reaches the user whole, after a fixed opening.
    EXPECT_EQ(t[1], QStringLiteral("Não foi possível corrigir:\r\n\r\nNão existe conta de DEVOLUÇÃO no plano de contas. Cadastre uma antes de corrigir."));

    // The account has an empty group, as one in DED or DOP would not be accepted as the
    // destination.
    plano(950, "DEVOLUCAO DE MERCADORIA", "");
    dados->Conexao.commit();
    // Refused by the supervisor: nothing changes.
    liberar = false;
    motivos.clear();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    f.cxCorrigirDevClick();
    // The supervisor is told which correction is requested, and the count below proves that a
    // refusal stops it before anything is written.
    EXPECT_EQ(motivos, QStringList{QStringLiteral("Corrigir dados da DRE: reclassificar devoluções")});
    EXPECT_EQ(texto(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FKPLANO = 901")), QStringLiteral("2"));
    // Released: the rows leave the list.
    liberar = true;
    // Called to discard the dialogs of the refused attempt.
    textos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    f.cxCorrigirDevClick();
    EXPECT_EQ(textos().last(), QStringLiteral("2 lançamento(s) reclassificado(s)."));
    // The list is loaded again after the correction, so the moved entries are gone without an F5.
    EXPECT_EQ(f.Lista[0]->rowCount(), 0);
    EXPECT_EQ(texto(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FKPLANO = 950")), QStringLiteral("2"));
    // A supervisor is not asked.
    caixa(3, 901, "5");
    dados->Conexao.commit();
    // Entry 3 was inserted after the last load, and the screen has to read it before it can offer
    // the correction again.
    f.cxAtualizarClick();
    motivos.clear();
    dados->eSupervisor = true;
    liberar = false;
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    f.cxCorrigirDevClick();
    EXPECT_TRUE(motivos.isEmpty());
    EXPECT_EQ(texto(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FKPLANO = 950")), QStringLiteral("3"));
}

TEST_F(TelaAuditoria, WithoutTheEditRightTheFixesAreHiddenAndTheirKeysIgnored)
{
    direito("N");
    plano(901, "ALUGUEL", "DOP");
    plano(950, "DEVOLUCAO DE MERCADORIA", "");
    caixa(1, 901, "10");
    vendaVazia(1);
    dados->Conexao.commit();
    // Consent and answers are made ready on purpose: if a key got through, the correction would
    // run and the data would change. The lacking right is thus the only obstacle.
    liberar = true;
    TfrmAuditoriaDRE f(*dados);
    f.show();
    // isHidden() is used because isVisible() is also false for a button on a tab that is not in
    // front.
    EXPECT_TRUE(f.cxCorrigirDev->isHidden());
    EXPECT_TRUE(f.cxAplicaSug->isHidden());
    EXPECT_TRUE(f.cxCancelaVendas->isHidden());
    // Printing the receipts changes no data, so it does not depend on the right to edit.
    EXPECT_FALSE(f.cxImprimeNfce->isHidden());
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(1)});
    QTest::keyClick(f.Grade[0], Qt::Key_F2);
    f.PageControl1->setCurrentIndex(2);
    QTest::keyClick(f.Grade[2], Qt::Key_F3);
    f.PageControl1->setCurrentIndex(5);
    QTest::keyClick(f.Grade[5], Qt::Key_F2);
    // The keys are dropped before the confirmation: no dialog appears at all.
    EXPECT_TRUE(textos().isEmpty());
    EXPECT_EQ(texto(QStringLiteral("SELECT FKPLANO FROM CAIXA")), QStringLiteral("901"));
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER")), QStringLiteral("F"));
}

TEST_F(TelaAuditoria, EmptySalesThreeOfFiveAndTheReceiptsList)
{
    direito("S");
    for (int v = 1; v <= 5; ++v)
        vendaVazia(v);
    // A payment row holds back sale 4 and a receivable holds back sale 5, so 3 of the 5 listed can
    // be cancelled.
    inserir(dados->Conexao, QStringLiteral("VENDAS_FPG"), {{"CODIGO", 1}, {"VENDAS_MASTER", 4}});
    inserir(dados->Conexao, QStringLiteral("CRECEBER"), {{"CODIGO", 1}, {"FK_VENDA", 5}});
    inserir(dados->Conexao, QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 9}, {"FKEMPRESA", 1}, {"SITUACAO", "C"}, {"TOTAL", D("40")},
                                                              {"DATA_SAIDA", QDate(2026, 3, 1)}, {"DATA_CANCELAMENTO", QDate(2026, 3, 2)}});
    inserir(dados->Conexao, QStringLiteral("NFCE_MASTER"), {{"CODIGO", 1}, {"FKEMPRESA", 1}, {"SITUACAO", "T"}, {"NUMERO", 321}, {"SERIE", "1"},
                                                            {"FK_VENDA", 9}, {"TOTAL", D("40")}, {"DATA_EMISSAO", QDate(2026, 3, 1)}, {"CHAVE", "3526"}});
    dados->Conexao.commit();
    liberar = true;
    TfrmAuditoriaDRE f(*dados);
    f.show();
    f.PageControl1->setCurrentIndex(5);
    // The caption shows both numbers when some rows are blocked; with none blocked it shows a
    // single one, as in "(1)" of the first test.
    EXPECT_EQ(f.PageControl1->tabText(5), QStringLiteral("6 · Vendas vazias (3 de 5)"));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    QTest::keyClick(f.Grade[5], Qt::Key_F2);
    const QStringList t = textos();
    ASSERT_EQ(t.size(), 2);
    EXPECT_TRUE(t[0].startsWith(QStringLiteral("Marcar como CANCELADAS as 3 venda(s) finalizadas sem item nenhum?")));
    EXPECT_EQ(t[1], QStringLiteral("3 venda(s) marcada(s) como cancelada(s)."));
    EXPECT_EQ(motivos, QStringList{QStringLiteral("Corrigir dados da DRE: cancelar vendas vazias")});
    // Sale 9, cancelled from the start, is kept out of the text by the limit on the code.
    EXPECT_EQ(texto(QStringLiteral("SELECT LIST(SITUACAO, '') FROM (SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO <= 5 ORDER BY CODIGO)")),
              QStringLiteral("CCCFF"));
    // The two blocked sales stay in the list, so the caption becomes "0 de 2" instead of an empty
    // tab.
    EXPECT_EQ(f.PageControl1->tabText(5), QStringLiteral("6 · Vendas vazias (0 de 2)"));

    // Tab 7: F2 opens the printed list.
    QString arquivo, titulo;
    TRelatorios::Instalar([&](const QString &a, const QString &tt) { arquivo = a; titulo = tt; });
    f.PageControl1->setCurrentIndex(6);
    EXPECT_EQ(f.PageControl1->tabText(6), QStringLiteral("7 · NFC-e (1)"));
    QTest::keyClick(f.Grade[6], Qt::Key_F2);
    EXPECT_EQ(titulo, QStringLiteral("NFC-e autorizadas de vendas canceladas"));
    QFile html(arquivo);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString pagina = QString::fromUtf8(html.readAll());
    EXPECT_TRUE(pagina.contains(QStringLiteral("Levantamento da auditoria da DRE")));
    EXPECT_TRUE(pagina.contains(QStringLiteral("leve esta lista ao contador")));
    EXPECT_TRUE(pagina.contains(QStringLiteral("321")));
    // The cancellation falls one day after the sale and the issue of the receipt, so finding this
    // date proves that the cancellation has its own place on the page.
    EXPECT_TRUE(pagina.contains(QStringLiteral("02/03/2026")));
}

TEST_F(TelaAuditoria, SuggestionsAndTheCostsOfTabsThreeAndFive)
{
    direito("S");
    plano(905, "NOVA DESPESA", "", "D");
    plano(906, "NOVA RECEITA", "", "C");
    produto(1, "1500", "1.5");   // ratio 1000
    produto(2, "0", "10");
    inserir(dados->Conexao, QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 1}, {"FKEMPRESA", 1}, {"SITUACAO", "F"}, {"TOTAL", D("10")},
                                                              {"DATA_SAIDA", QDate::currentDate()}});
    // A finished sale whose item has no cost is what brings product 2 to tab 3; cost 0 in the
    // register would not be enough.
    inserir(dados->Conexao, QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", 1}, {"FKVENDA", 1}, {"ID_PRODUTO", 2}, {"QTD", D("1")}, {"TOTAL", D("10")},
                                                               {"PR_CUSTO", D("0")}, {"SITUACAO", "F"}});
    dados->Conexao.commit();
    TfrmAuditoriaDRE f(*dados);
    f.show();

    // Tab 4: the account's nature suggests the group; "Fora da DRE" writes NAO with an empty subgroup.
    f.PageControl1->setCurrentIndex(3);
    ASSERT_EQ(f.Lista[3]->rowCount(), 2);
    f.Grade[3]->selectRow(0);
    // The order of the two accounts is not assumed: the first description decides which suggestion
    // each row must show.
    const QString primeira = f.Lista[3]->value(0, QStringLiteral("DESCRICAO")).toString();
    // A debit account (D) gets the administrative expense and a credit one (C) the sales revenue.
    EXPECT_EQ(f.cbGrupo->currentText(), primeira == QLatin1String("NOVA DESPESA") ? QStringLiteral("Despesa administrativa") : QStringLiteral("Receita de venda"));
    f.Grade[3]->selectRow(1);
    EXPECT_EQ(f.cbGrupo->currentText(), primeira == QLatin1String("NOVA DESPESA") ? QStringLiteral("Receita de venda") : QStringLiteral("Despesa administrativa"));
    // The code is read before F2, because the classified account leaves the list and the row
    // number would then point elsewhere.
    const int conta = f.Lista[3]->value(1, QStringLiteral("CODIGO")).toInt();
    f.cbGrupo->setCurrentIndex(f.cbGrupo->findText(QStringLiteral("Fora da DRE (patrimonial, transferência)")));
    QTest::keyClick(f.Grade[3], Qt::Key_F2);
    EXPECT_EQ(texto(QStringLiteral("SELECT GRUPO_DRE || '/' || SUBGRUPO_DRE FROM PLANO WHERE CODIGO = %1").arg(conta)), QStringLiteral("NAO/"));
    EXPECT_EQ(f.Lista[3]->rowCount(), 1);
    // The first entry of the box is no group at all, so the click must end in a message.
    f.cbGrupo->setCurrentIndex(0);
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    f.cxAplicaContaClick();
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Escolha o grupo antes de classificar.")});

    // Tab 3: unreadable costs refused; a cost above the price asks first.
    f.PageControl1->setCurrentIndex(2);
    ASSERT_EQ(f.Lista[2]->rowCount(), 1);
    // A dot makes the number unreadable even in 1.500,00, since it could be taken for either
    // separator. Unreadable text, 0 and an empty field get the same message and nothing is
    // written.
    for (const char *t : {"1.500,00", "1.5", "abc", "0", ""}) {
        f.edCusto->setText(QString::fromUtf8(t));
        TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
        f.cxGravaCustoClick();
        EXPECT_EQ(textos(), QStringList{QStringLiteral("Digite o custo unitário do produto.")}) << t;
    }
    // 12.50 exceeds the selling price of 10.00, which leads to a question instead of a refusal, as
    // such a cost may be true.
    f.edCusto->setText(QStringLiteral("12,5"));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)}); // "Não"
    f.cxGravaCustoClick();
    EXPECT_EQ(textos(), QStringList{QStringLiteral("O custo digitado (12,50) é MAIOR que o preço de venda (10,00).\r\n\r\nGravar assim mesmo?")});
    EXPECT_EQ(texto(QStringLiteral("SELECT PR_CUSTO FROM PRODUTO WHERE CODIGO = 2")), QStringLiteral("0.00"));
    f.edCusto->setText(QStringLiteral("4,25"));
    // 4.25 is below the price, so no question is expected and no answer was queued.
    f.cxGravaCustoClick();
    EXPECT_EQ(texto(QStringLiteral("SELECT PR_CUSTO FROM PRODUTO WHERE CODIGO = 2")), QStringLiteral("4.25"));
    // The field goes back to zero, so the cost just saved cannot be applied to another product by
    // a second click.
    EXPECT_EQ(f.edCusto->text(), QStringLiteral("0,00"));
    EXPECT_EQ(f.Lista[2]->rowCount(), 0);

    // Tab 5: the cause proposes the factor; 1500.00 / 1000 writes 1.50 and keeps 1500.00.
    f.PageControl1->setCurrentIndex(4);
    ASSERT_EQ(f.Lista[4]->rowCount(), 1);
    EXPECT_EQ(f.Lista[4]->value(0, QStringLiteral("CAUSA")).toString(), QStringLiteral("Casa decimal (dividir por 1000)"));
    EXPECT_EQ(f.edFator->text(), QStringLiteral("1000"));
    // Dividing by 1 would leave the cost as it is, so the factor must be greater than 1.
    f.edFator->setText(QStringLiteral("1"));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    f.cxDivideFatorClick();
    // value(0) yields an empty text if no dialog was shown, so the check fails instead of reading
    // past the end.
    EXPECT_TRUE(textos().value(0).startsWith(QStringLiteral("O fator precisa ser maior que 1.")));
    f.edFator->setText(QStringLiteral("1000"));
    QTest::keyClick(f.Grade[4], Qt::Key_F3);
    EXPECT_EQ(texto(QStringLiteral("SELECT PR_CUSTO || ' ' || PR_CUSTO_ANTERIOR FROM PRODUTO WHERE CODIGO = 1")), QStringLiteral("1.50 1500.00"));
    // At 1.50 the cost equals the selling price, no longer unreal, so the product leaves the list.
    EXPECT_EQ(f.PageControl1->tabText(4), QStringLiteral("5 · Custo irreal (0)"));
}

// 0 stands for text that cannot be read, so callers refuse it together with a typed 0. A negative
// number is read as it is (-2,10 gives -2.1), and rejecting it is left to the caller.
TEST(LerNumeroAuditoria, TheCommaMarksTheDecimals)
{
    const QList<QPair<const char *, const char *>> casos = {{"12,5", "12.5"}, {" 3 ", "3"}, {"1.500,00", "0"}, {"1.5", "0"},
                                                            {"abc", "0"}, {"", "0"}, {"-2,10", "-2.1"}};
    for (const auto &[t, v] : casos)
        EXPECT_EQ(TfrmAuditoriaDRE::LerNumero(QString::fromUtf8(t)).normalized().toString(), QString::fromLatin1(v)) << t;
}

} // namespace
