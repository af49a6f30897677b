// The purchases list screen: the origin chooser's keys, rights on F2/F3/F4, cancelling with a
// reason, reopening with the supervisor, and a paid instalment blocking editing.
#include "purchases/Compra.h"
#include "purchases/ui/FrmCompra.h"

#include "base/dialogo/Autorizacao.h"
#include "catalogue/DMEstoque.h"
#include "tests/core/cash/Apoio.h"
#include "ui/CartoesStatus.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QApplication>
#include <QTest>
#include <QTimer>

namespace {

using apoio::D;
using apoio::inserir;

class Telas : public apoio::Fixture {
protected:
    void SetUp() override
    {
        apoio::Fixture::SetUp();
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 80}, {"RAZAO", "DISTRIBUIDORA SUL"}, {"FORN", "S"}});
        inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 1}, {"EMPRESA", 1}, {"DESCRICAO", "ARROZ"}, {"QTD_ATUAL", D("10")},
                                                 {"SERVICO", "N"}, {"COMPOSICAO", "N"}});
        inserir(c(), QStringLiteral("TELAS"), {{"CODIGO", 1}, {"TELA", "MnCompra"}, {"GRUPO", "TfrmCompra"}});
        inserir(c(), QStringLiteral("PEMISSOES"), {{"FKUSUARIO", 7}, {"FKTELA", 1}, {"VISUALIZAR", "S"}, {"INCLUIR", "S"},
                                                   {"EDITAR", "S"}, {"EXCLUIR", "S"}});
        c().commit();
        estoque = std::make_unique<TDMEstoque>(*dados);
        TCompraController ctl(*dados, *estoque);
        TCabecalhoCompra cab;
        cab.Fornecedor = 80;
        TItemCompra i;
        i.Produto = 1;
        i.Qtd = D("3");
        i.VlUnitario = D("5");
        id = ctl.GravarCompra(cab, {i}, 7);
        c().execute(QStringLiteral("UPDATE COMPRA SET STATUS = 'F'"));
        c().commit();
    }
    void TearDown() override
    {
        TfrmCancelaCompra::OnPedir = {};
        TfrmCompra::OnAbrirCompra = {};
        TAutorizacaoSupervisor::Instalar({});
        estoque.reset();
        apoio::Fixture::TearDown();
    }
    QString saldo()
    {
        const QString r = c().scalar(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 1")).value<db::Decimal>().toString(0);
        c().commit();
        return r;
    }
    std::unique_ptr<TDMEstoque> estoque;
    int id = 0;
};

TEST(OrigemEntrada, TeclasEscolhemEEscCancela)
{
    struct Caso {
        Qt::Key tecla;
        TOrigemEntrada origem;
    } casos[] = {{Qt::Key_1, TOrigemEntrada::oeArquivoXml}, {Qt::Key_4, TOrigemEntrada::oeManual}, {Qt::Key_Escape, TOrigemEntrada::oeCancelou}};
    for (const Caso &k : casos) {
        TfrmOrigemEntrada f;
        f.show();
        QTest::keyClick(&f, k.tecla);
        EXPECT_EQ(f.Origem(), k.origem);
        EXPECT_FALSE(f.isVisible());
    }
}

TEST(CancelaCompra, MotivoLimitadoSemQuebras)
{
    TfrmCancelaCompra f;
    EXPECT_FALSE(f.btnConfirmar->isEnabled());
    EXPECT_EQ(f.lblContador->text(), QStringLiteral("0 de 200"));
    f.memMotivo->setPlainText(QStringLiteral("nota\nerrada") + QString(300, QChar('x')));
    EXPECT_EQ(f.memMotivo->toPlainText().size(), 200);
    EXPECT_FALSE(f.memMotivo->toPlainText().contains(QLatin1Char('\n')));
    EXPECT_TRUE(f.btnConfirmar->isEnabled());
}

TEST_F(Telas, ListaCancelaEReabreComSupervisor)
{
    TfrmCompra f(*dados, *estoque);
    f.show();
    ASSERT_EQ(f.Linhas(), 1);
    EXPECT_EQ(f.Texto(0, 1), QStringLiteral("FECHADA"));
    EXPECT_EQ(f.Cartoes->TextoNumero(1), QStringLiteral("1"));

    // Cancelling a finished purchase asks the supervisor, the reason, then confirmation.
    QStringList motivosSupervisor;
    TAutorizacaoSupervisor::Instalar([&](const QString &m) {
        motivosSupervisor << m;
        return true;
    });
    TfrmCancelaCompra::OnPedir = [](QString &m) {
        m = QStringLiteral("nota lançada em dobro");
        return true;
    };
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    TDialogo::LimparPedidos();
    QTest::keyClick(&f, Qt::Key_F4);
    EXPECT_EQ(motivosSupervisor, QStringList{QStringLiteral("Cancelar uma compra já finalizada.")});
    EXPECT_EQ(saldo(), QStringLiteral("10"));
    EXPECT_EQ(f.Texto(0, 1), QStringLiteral("CANCELADA"));
    ASSERT_EQ(TDialogo::Pedidos().size(), 2);
    EXPECT_TRUE(TDialogo::Pedidos()[1].Texto.startsWith(QStringLiteral("Compra %1 cancelada.").arg(id)));

    // F3 on a cancelled one: supervisor, reopened (stock back in) before the form opens.
    int aberta = 0;
    TfrmCompra::OnAbrirCompra = [&](TDados &, TDMEstoque &, int compra, bool editavel, QWidget *) {
        aberta = editavel ? compra : -1;
    };
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    QTest::keyClick(&f, Qt::Key_F3);
    EXPECT_EQ(aberta, id);
    EXPECT_EQ(saldo(), QStringLiteral("13"));
    EXPECT_EQ(f.Texto(0, 1), QStringLiteral("ABERTA"));
    EXPECT_EQ(motivosSupervisor.last(), QStringLiteral("Alterar uma compra já finalizada ou cancelada."));
}

TEST_F(Telas, ParcelaPagaBloqueiaAlterarMesmoAoSupervisor)
{
    dados->eSupervisor = true;
    inserir(c(), QStringLiteral("CPAGAR"), {{"CODIGO", 1}, {"FK_COMPRA", id}, {"VALOR", D("15")}, {"VLPAGO", D("5")}});
    c().commit();
    bool abriu = false;
    TfrmCompra::OnAbrirCompra = [&](TDados &, TDMEstoque &, int, bool, QWidget *) { abriu = true; };
    TfrmCompra f(*dados, *estoque);
    f.show();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    TDialogo::LimparPedidos();
    QTest::keyClick(&f, Qt::Key_F3);
    EXPECT_FALSE(abriu);
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos()[0].Texto, QStringLiteral("Compra não pode ser alterada!\rExistem parcelas baixadas no contas a pagar!"));
}

TEST_F(Telas, SemDireitoAsTeclasNaoFazemNada)
{
    c().execute(QStringLiteral("UPDATE PEMISSOES SET INCLUIR = 'N', EDITAR = 'N', EXCLUIR = 'N'"));
    c().commit();
    TfrmCompra f(*dados, *estoque);
    f.show();
    EXPECT_FALSE(f.btnNovo->isVisible());
    EXPECT_FALSE(f.btnCancelar->isVisible());
    TDialogo::LimparPedidos();
    bool pediu = false;
    TfrmCancelaCompra::OnPedir = [&](QString &) { return pediu = true; };
    QTest::keyClick(&f, Qt::Key_F4);
    EXPECT_FALSE(pediu);
    EXPECT_EQ(saldo(), QStringLiteral("13"));
}

} // namespace

#include "purchases/ParcelasCompra.h"
#include "purchases/ui/FrmCadCompra.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

class Formulario : public Telas {
protected:
    // A new purchase typed in the form: supplier 80, one item of product 1.
    void digitar(TfrmCadCompra &f, const char *qtd, const char *preco)
    {
        f.edtFornecedor->setText(QStringLiteral("80"));
        f.grade->insertRow(0);
        f.grade->setItem(0, 0, new QTableWidgetItem(QStringLiteral("1")));
        f.grade->setItem(0, 2, new QTableWidgetItem(QString::fromLatin1(qtd)));
        f.grade->setItem(0, 3, new QTableWidgetItem(QString::fromLatin1(preco)));
        f.grade->setItem(0, 4, new QTableWidgetItem(QStringLiteral("9,90")));
    }
    int n(const QString &sql)
    {
        const int r = conta(sql);
        c().commit();
        return r;
    }
};

TEST_F(Formulario, TotalZeroFinalizaSemFormularioDeParcelas)
{
    TfrmCadCompra f(*dados, *estoque, 0, true);
    digitar(f, "2", "0");
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    TDialogo::LimparPedidos();
    ASSERT_TRUE(f.Finalizar());
    ASSERT_EQ(TDialogo::Pedidos().size(), 1); // only the confirmation
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA WHERE ID = %1 AND STATUS = 'F'").arg(f.Compra())), 1);
    EXPECT_EQ(saldo(), QStringLiteral("15"));
}

TEST_F(Formulario, ChaveInvalidaRecusada)
{
    TfrmCadCompra f(*dados, *estoque, 0, true);
    digitar(f, "1", "5");
    f.edtChave->setText(QString(43, QChar('4')));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    TDialogo::LimparPedidos();
    EXPECT_FALSE(f.Finalizar());
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos()[0].Texto, QStringLiteral("Chave da NFe é Inválida"));
    EXPECT_EQ(f.Compra(), 0);
}

TEST_F(Formulario, ParcelasCanceladasDeixamAsAntigas)
{
    // The purchase of the fixture, reopened, with an open payable and a down payment.
    c().execute(QStringLiteral("UPDATE COMPRA SET STATUS = 'A'"));
    inserir(c(), QStringLiteral("CPAGAR"), {{"CODIGO", 700}, {"FK_COMPRA", id}, {"VALOR", D("15")}, {"VLPAGO", D("0")}, {"SITUACAO", "A"}});
    inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", 701}, {"EMPRESA", 1}, {"FKCOMPRA", id}, {"SAIDA", D("5")}});
    c().commit();
    TfrmCadCompra f(*dados, *estoque, id, true);
    // "Finalizar assim mesmo" (the item has no sale price), confirmation yes; the payables form
    // is left with F4.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(1)});
    QTimer::singleShot(0, [] {
        if (auto *p = qobject_cast<TfrmCPParcela *>(QApplication::activeModalWidget()))
            QTest::keyClick(p, Qt::Key_F4);
    });
    EXPECT_FALSE(f.Finalizar());
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE CODIGO = 700")), 1);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE CODIGO = 701")), 1);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA WHERE ID = %1 AND STATUS = 'A'").arg(id)), 1);
}

} // namespace
