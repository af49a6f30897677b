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

#include "platform/dfe/Chave.h"
#include "purchases/ParcelasCompra.h"
#include "purchases/ui/FrmCadCompra.h"
#include "ui/shell/GradeBS.h"

#include <QCoreApplication>

#include <QCheckBox>
#include <QLineEdit>

namespace {

class Formulario : public Telas {
protected:
    // A new item typed in the form: the code (its lookup runs queued), quantity, cost, price.
    int item(TfrmCadCompra &f, const char *qtd, const char *preco, const char *produto = "1")
    {
        const int l = f.NovoItem();
        f.Digitar(l, TfrmCadCompra::cCodigo, QString::fromLatin1(produto));
        QCoreApplication::processEvents();
        f.Digitar(l, TfrmCadCompra::cQtd, QString::fromLatin1(qtd));
        f.Digitar(l, TfrmCadCompra::cPreco, QString::fromLatin1(preco));
        f.Digitar(l, TfrmCadCompra::cPrVenda, QStringLiteral("9,90"));
        return l;
    }
    // A new purchase typed in the form: supplier 80, one item of product 1.
    void digitar(TfrmCadCompra &f, const char *qtd, const char *preco)
    {
        ASSERT_TRUE(f.DefinirFornecedor(80));
        item(f, qtd, preco);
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
    // 43 digits, and 44 with a wrong check digit.
    QString base = QStringLiteral("4227011234567800019055001000004521112345678");
    const QString valida = base + QString::number(dfe::digitoVerificador(base));
    QString errada = valida;
    errada[43] = QChar('0' + (valida[43].digitValue() + 1) % 10);
    for (const QString &chave : {valida.left(43), errada}) {
        TfrmCadCompra f(*dados, *estoque, 0, true);
        digitar(f, "1", "5");
        f.edtChave->setText(chave);
        TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
        TDialogo::LimparPedidos();
        EXPECT_FALSE(f.Finalizar());
        ASSERT_EQ(TDialogo::Pedidos().size(), 1);
        EXPECT_EQ(TDialogo::Pedidos()[0].Texto, QStringLiteral("Chave da NFe é Inválida"));
        EXPECT_EQ(f.Compra(), 0);
    }
    // A valid key fills model, series and number.
    TfrmCadCompra f(*dados, *estoque, 0, true);
    f.edtChave->setText(valida);
    emit f.edtChave->editingFinished();
    EXPECT_EQ(f.edtModelo->text(), QStringLiteral("55"));
    EXPECT_EQ(f.edtSerie->text(), QStringLiteral("001"));
    EXPECT_EQ(f.edtNota->text(), QStringLiteral("4521"));
}

TEST_F(Formulario, ItensGravadosUmAUmMovemEstoqueSoComGeraEstoque)
{
    // "Gera Estoque" off: the purchase is stored with its first item and no stock moves.
    {
        TfrmCadCompra f(*dados, *estoque, 0, true);
        f.DefinirFornecedor(80);
        f.chkGeraES->setChecked(false);
        item(f, "4", "5");
        ASSERT_TRUE(f.GravarItemPendente());
        ASSERT_GT(f.Compra(), 0);
        EXPECT_FALSE(f.chkGeraES->isEnabled());
        EXPECT_EQ(saldo(), QStringLiteral("13"));
    }
    // On: each post moves stock; 10 → 7 writes 'S' 3 with its reason; the cost alone no row.
    TfrmCadCompra f(*dados, *estoque, 0, true);
    f.DefinirFornecedor(80);
    f.edtNota->setText(QStringLiteral("8812"));
    const int l = item(f, "10", "5");
    ASSERT_TRUE(f.GravarItemPendente());
    EXPECT_EQ(saldo(), QStringLiteral("23"));
    f.Digitar(l, TfrmCadCompra::cQtd, QStringLiteral("7"));
    QCoreApplication::processEvents();
    EXPECT_EQ(saldo(), QStringLiteral("20"));
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE WHERE E_S = 'S' AND QTD_A = 3 AND MOTIVO = 'Ajuste de quantidade na nota 8812'")), 1);
    const int antes = n(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE"));
    f.Digitar(l, TfrmCadCompra::cPreco, QStringLiteral("6,00"));
    QCoreApplication::processEvents();
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM ACERTA_ESTOQUE")), antes);
    EXPECT_EQ(n(QStringLiteral("SELECT CAST(TOTAL AS INTEGER) FROM COMPRA WHERE ID = %1").arg(f.Compra())), 42);
    // A second item is numbered 2; a refused quantity leaves the row as it was.
    const int l2 = item(f, "2", "1");
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    f.Digitar(l2, TfrmCadCompra::cQtd, QStringLiteral("10000"));
    EXPECT_EQ(f.Texto(l2, TfrmCadCompra::cQtd), QStringLiteral("1"));
    ASSERT_TRUE(f.GravarItemPendente());
    EXPECT_EQ(n(QStringLiteral("SELECT MAX(ITEM) FROM COMPRA_ITENS WHERE FK_COMPRA = %1").arg(f.Compra())), 2);
}

// Typed at the keyboard: the code's lookup runs as its editor closes and Enter moves one column.
TEST_F(Formulario, EnterNaGradeAvancaUmaColuna)
{
    TfrmCadCompra f(*dados, *estoque, 0, true);
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.DefinirFornecedor(80);
    const int l = f.NovoItem();
    auto digitarNaCelula = [&](const char *texto) {
        f.grade->setFocus();
        static_cast<QAbstractItemView *>(f.grade)->edit(f.grade->currentIndex());
        QTest::qWait(20);
        QWidget *editor = QApplication::focusWidget();
        ASSERT_NE(editor, f.grade);
        QTest::keyClicks(editor, QString::fromLatin1(texto));
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::qWait(50);
    };
    ASSERT_EQ(f.grade->currentIndex().column(), int(TfrmCadCompra::cCodigo));
    digitarNaCelula("1");
    EXPECT_EQ(f.Texto(l, TfrmCadCompra::cProduto), QStringLiteral("ARROZ"));
    EXPECT_EQ(f.grade->currentIndex().column(), int(TfrmCadCompra::cQtd));
    digitarNaCelula("4");
    EXPECT_EQ(f.Texto(l, TfrmCadCompra::cQtd), QStringLiteral("4"));
    EXPECT_EQ(f.grade->currentIndex().column(), int(TfrmCadCompra::cPreco));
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
    QTimer espera;
    QObject::connect(&espera, &QTimer::timeout, [] {
        if (auto *p = qobject_cast<TfrmCPParcela *>(QApplication::activeModalWidget()))
            QTest::keyClick(p, Qt::Key_F4);
    });
    espera.start(20);
    EXPECT_FALSE(f.Finalizar());
    espera.stop();
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE CODIGO = 700")), 1);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE CODIGO = 701")), 1);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA WHERE ID = %1 AND STATUS = 'A'").arg(id)), 1);
}

} // namespace
