// The EFD ICMS/IPI screen offscreen: the period and the file name, the inventory boxes, F2 with
// the findings closed by Esc (the panel and the buttons back), the findings window's texts and
// its copy, and the "Dados 1601" tab refusing a row without a card administrator.

#include "core/data/Dados.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "fiscal/taxfiles/sped/DadosSped.h"
#include "fiscal/taxfiles/ui/DlgAchadosSped.h"
#include "fiscal/taxfiles/ui/FrmSpedSf.h"
#include "fiscal/taxfiles/ui/PainelProgressoSped.h"
#include "tests/support/BancoTeste.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace sped;

namespace {

// Runs the screen, the findings window and the 1601 tab against one migrated database that the
// whole suite shares, so each test first clears the tables it uses and adds one company and one
// card administrator. Dialogs never wait for a person: a responder stores each request in pedidos
// as "title / text" and takes its answer from the front of respostas. A test therefore queues its
// answers, in the order the dialogs will come, before it triggers the action, and afterwards
// checks both the dialogs and the state left in the widgets, the folder or the database.
class TelaSpedSf : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Created once per suite and freed in TearDownTestSuite; each test only opens its own
        // connection to it.
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("efd_icms_tela")));
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("efd_icms_tela")));
    }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco->params());
        // The cleaning is done here and not in TearDown, because the database outlives the test
        // and a failed one may leave rows behind.
        for (const char *t : {"SPED_C100", "SPED_1601", "SPED_CONFIG", "CONTADOR", "PESSOA", "EMPRESA"})
            sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        sql(QStringLiteral("DELETE FROM SPED WHERE CODIGO > 0"));
        // The CNPJ is stored with its punctuation; the file names expected below carry only its
        // digits, 11222333000181.
        teste::InserirMinimo(dados->Conexao, QStringLiteral("EMPRESA"),
                             {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("MERCADO LTDA")},
                              {QStringLiteral("FANTASIA"), QStringLiteral("MERCADO")}, {QStringLiteral("CNPJ"), QStringLiteral("11.222.333/0001-81")},
                              {QStringLiteral("CRT"), 3}, {QStringLiteral("UF"), QStringLiteral("SP")}},
                             QStringLiteral("N"));
        // This person, CODIGO 7 with ADM "S", is the administrator that Aba1601 picks under the
        // participant code 37.
        teste::InserirMinimo(dados->Conexao, QStringLiteral("PESSOA"),
                             {{QStringLiteral("CODIGO"), 7}, {QStringLiteral("RAZAO"), QStringLiteral("REDE CARTOES SA")},
                              {QStringLiteral("ADM"), QStringLiteral("S")}, {QStringLiteral("EMPRESA"), 1}},
                             QStringLiteral("N"));
        dados->Conexao.commit();
        dados->idEmpresa = 1;
        dados->idUsuario = 1;
        // Built over *dados, which is why TearDown releases sp before dados.
        sp = std::make_unique<TDadosSped>(*dados);
        TDialogo::LimparPedidos();
        // The lambda captures this fixture, so TearDown must remove it before the object goes
        // away.
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            pedidos << p.Titulo + QStringLiteral(" / ") + p.Texto;
            // With no answer queued the dialog is closed as by Esc, so an unexpected dialog shows
            // up in pedidos instead of stopping the run.
            return respostas.isEmpty() ? TRespostaDialogo::Sair() : respostas.takeFirst();
        });
    }
    void TearDown() override
    {
        TDialogo::RemoverRespondedor();
        sp.reset();
        dados.reset();
    }
    // Commits at once, so the change is not left pending on the connection that the screen also
    // uses.
    void sql(const QString &s)
    {
        dados->Conexao.execute(s);
        dados->Conexao.commit();
    }
    static teste::Banco *banco;
    std::unique_ptr<TDados> dados;
    std::unique_ptr<TDadosSped> sp;
    // googletest builds a new fixture object for each test, so both lists start empty; within a
    // test they are cleared or refilled by hand.
    QStringList pedidos;
    QList<TRespostaDialogo> respostas;
};
teste::Banco *TelaSpedSf::banco = nullptr;

TEST_F(TelaSpedSf, PeriodoArquivoEInventario)
{
    TFrmSpedSf f(*dados, sp.get());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("SPED Fiscal (EFD ICMS/IPI) – Escrituração Fiscal Digital"));
    EXPECT_EQ(f.cbEmpresa->currentText(), QStringLiteral("MERCADO"));
    EXPECT_EQ(f.CbTipo->currentText(), QStringLiteral("ORIGINAL"));
    EXPECT_FALSE(f.pnlProgresso->isVisible());
    // setDate alone does not move the focus, so the exit handler is called directly. Leaving the
    // start date sets the end to the last day of that month: 15/02/2024 gives 29/02/2024, a leap
    // year.
    f.dtIni->setDate(QDate(2024, 2, 15));
    f.dtIniExit();
    EXPECT_EQ(f.dtFim->date(), QDate(2024, 2, 29));
    // The month goes into the name without a leading zero: February 2024 is "22024", November 2026
    // below is "112026".
    EXPECT_EQ(f.edArq->text(), QStringLiteral("11222333000181_SPF_22024.txt"));
    // The other direction: leaving the end date pulls the start back to day 1 of the same month.
    f.dtFim->setDate(QDate(2026, 11, 17));
    f.dtFimExit();
    EXPECT_EQ(f.dtIni->date(), QDate(2026, 11, 1));
    EXPECT_EQ(f.edArq->text(), QStringLiteral("11222333000181_SPF_112026.txt"));
    EXPECT_FALSE(f.dtInventario->isEnabled());
    EXPECT_FALSE(f.cbMotivo->isEnabled());
    f.ckInventario->setChecked(true);
    EXPECT_TRUE(f.dtInventario->isEnabled());
    EXPECT_TRUE(f.cbMotivo->isEnabled());
    EXPECT_EQ(f.cbMotivo->count(), 5);
    // The reason code is the list index plus one, so index 1 must reach the request as 2.
    f.cbMotivo->setCurrentIndex(1);
    EXPECT_EQ(f.Pedido().Inventario.Motivo, 2);
    f.ckInventario->setChecked(false);
    EXPECT_FALSE(f.dtInventario->isEnabled());
}

// F2 on a month whose company has no SPED settings: the findings, Esc, no file; the panel is gone
// and both buttons work again; the steps stayed in the panel's log.
TEST_F(TelaSpedSf, F2ComPendenciasFechadasComEsc)
{
    QTemporaryDir pasta;
    TFrmSpedSf f(*dados, sp.get());
    // The output goes to a temporary folder, which is removed with its contents at the end of the
    // test.
    f.Gerador().PastaSped = pasta.path();
    // The window has to be shown for the later check on the hidden panel to mean something, since
    // a child of a hidden window is never visible.
    f.show();
    f.dtIni->setDate(QDate(2026, 11, 1));
    f.dtIniExit();
    respostas = {TRespostaDialogo::Sair()};
    // The key is delivered synchronously, and the checks that follow rely on the run being over
    // when this call returns.
    QTest::keyClick(&f, Qt::Key_F2);
    EXPECT_EQ(f.Gerador().Fim, TFimSpedFiscal::Cancelado) << qPrintable(pedidos.join(QLatin1Char('\n')));
    // Guards the pedidos[0] accesses below, which would be out of range on an empty list.
    ASSERT_FALSE(pedidos.isEmpty());
    EXPECT_TRUE(pedidos[0].startsWith(QStringLiteral("Pre-validacao SPED - "))) << qPrintable(pedidos[0]);
    // The " / " in the middle is the separator the responder adds: the caption ends before it and
    // the message begins after it.
    EXPECT_TRUE(pedidos[0].contains(QStringLiteral(" pendencia(s) / Foram detectadas inconsistencias nos dados que podem causar erros no PVA.\nO sistema")));
    EXPECT_FALSE(QFile::exists(QDir(pasta.path()).filePath(QStringLiteral("11222333000181_SPF_112026.txt"))));
    EXPECT_FALSE(f.pnlProgresso->isVisible());
    EXPECT_TRUE(f.cxGerar->isEnabled());
    EXPECT_TRUE(f.cxSair->isEnabled());
    EXPECT_EQ(f.pnlProgresso->LbPasso()->text(), QStringLiteral("Concluído."));
    EXPECT_TRUE(f.pnlProgresso->TextoLog().endsWith(QStringLiteral("  Geração cancelada pelo usuário (pre-validação).")));
    // A cancelled run also leaves the bar full.
    EXPECT_EQ(f.pnlProgresso->Barra()->value(), f.pnlProgresso->Barra()->maximum());
    // "Gerar mesmo assim" this time ("Sim" to generating the month again first).
    pedidos.clear();
    // The third answer closes the final success message, which is the last entry in pedidos.
    respostas = {TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(2), TRespostaDialogo::Botao(0)};
    QTest::keyClick(&f, Qt::Key_F2);
    EXPECT_EQ(f.Gerador().Fim, TFimSpedFiscal::Gerado) << qPrintable(f.Gerador().MemoErro);
    EXPECT_TRUE(QFile::exists(QDir(pasta.path()).filePath(QStringLiteral("11222333000181_SPF_112026.txt"))));
    EXPECT_EQ(pedidos.last(), QStringLiteral("Pronto / Sped Fiscal Gerado com sucesso"));
}

// The findings window itself: the caption with the count, the texts, the buttons; the copy.
TEST_F(TelaSpedSf, JanelaDePendencias)
{
    QVector<TInconsistencia> achados(2);
    achados[0] = {isCritica, QStringLiteral("ITEM"), QStringLiteral("3 item(ns) sem unidade"), QStringLiteral("Corrija."), QStringLiteral("  Item 1\r\n")};
    achados[1] = {isAviso, QStringLiteral("CADASTRO"), QStringLiteral("Contador"), QStringLiteral("Sem CRC."), QString()};
    // The caption is passed only as a prefix; the dialog appends the number of findings, here 2.
    TDlgAchadosSped dlg(nullptr, QStringLiteral("Pre-validacao SPED Contribuições - "), TDlgAchadosSped::AvisoSpedContribuicoes(), achados);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Pre-validacao SPED Contribuições - 2 pendencia(s)"));
    EXPECT_EQ(dlg.size(), QSize(900, 600));
    EXPECT_TRUE(dlg.LbAviso()->text().endsWith(QStringLiteral("ajustar o cadastro. Voce pode gerar o SPED mesmo assim.")));
    // toPlainText returns plain \n breaks, so the texts match only if TextoPendencias returns no
    // \r\n, although the first finding's detail ends in one.
    EXPECT_EQ(dlg.Memo()->toPlainText(), TextoPendencias(achados));
    EXPECT_TRUE(dlg.Memo()->toPlainText().endsWith(QStringLiteral("Total: 2 pendencia(s).")));
    EXPECT_EQ(dlg.BtCopiar()->text(), QStringLiteral("Copiar pendencias"));
    EXPECT_TRUE(dlg.BtGerar()->isDefault());
    // Copying ends in a notice of its own, which needs one answer.
    respostas = {TRespostaDialogo::Botao(0)};
    dlg.BtCopiar()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), dlg.Memo()->toPlainText());
    EXPECT_EQ(pedidos, QStringList{QStringLiteral("Atenção / Pendencias copiadas para a area de transferencia.")});
    EXPECT_FALSE(dlg.isVisible());
}

// "Dados 1601" with CONFIG_1601 "M": a row without an administrator is refused and stays; a
// pick-list item is saved as the participant code; "Limpar Dados" without EXCLUIR is refused.
TEST_F(TelaSpedSf, Aba1601)
{
    // Inserted before the screen is built, because the grid is expected to be enabled right after
    // construction.
    sql(QStringLiteral("INSERT INTO SPED_CONFIG (FK_EMPRESA, IND_CART, CONFIG_1601) VALUES (1, 'S', 'M')"));
    TFrmSpedSf f(*dados, sp.get());
    ASSERT_TRUE(f.DBGrid1->isEnabled());
    EXPECT_TRUE(f.cxApagarDados->isEnabled());
    EXPECT_EQ(f.DBGrid1->horizontalHeaderItem(3)->text(), QStringLiteral("Total Serviço"));
    f.DBGrid1Enter();
    f.NovaLinha1601();
    ASSERT_EQ(f.DBGrid1->rowCount(), 1);
    EXPECT_EQ(f.DBGrid1->item(0, 2)->text(), QStringLiteral("0"));
    // Typed with a decimal comma; the database check below expects the same amount as 12.50.
    f.DBGrid1->item(0, 2)->setText(QStringLiteral("12,50"));
    respostas = {TRespostaDialogo::Botao(0)};
    EXPECT_FALSE(f.Gravar1601(0));
    EXPECT_EQ(pedidos, QStringList{QStringLiteral("Atenção / Escolha em \"Adm. Pagamentos\" uma administradora de cartão da lista.")});
    // The refused row stays selected, so the next lines can correct it and save it again.
    EXPECT_EQ(f.DBGrid1->currentRow(), 0);
    // The whole list item goes into the cell; saving keeps only the code before " - ", so the cell
    // then reads "37".
    f.DBGrid1->item(0, 0)->setText(QStringLiteral("37 - REDE CARTOES SA"));
    EXPECT_TRUE(f.Gravar1601(0));
    EXPECT_EQ(f.DBGrid1->item(0, 0)->text(), QStringLiteral("37"));
    // Joins three columns into one string, so a single comparison covers code, amount and company.
    EXPECT_EQ(dados->Conexao.scalar(QStringLiteral("SELECT COD_PART_IP || '/' || TOT_VS || '/' || FK_EMPRESA FROM SPED_1601")).toString(),
              QStringLiteral("37/12.50/1"));
    dados->Conexao.commit();
    pedidos.clear();
    respostas = {TRespostaDialogo::Botao(0)};
    f.cxApagarDados->click();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_TRUE(pedidos[0].startsWith(QStringLiteral("Permissão negada / ")));
    // The refusal must leave the saved row in the grid.
    EXPECT_EQ(f.DBGrid1->rowCount(), 1);
}

} // namespace
