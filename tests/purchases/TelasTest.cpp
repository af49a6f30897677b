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
#include "ui/shell/ContextoShell.h"
#include "ui/shell/GradeBS.h"

#include <QCoreApplication>

#include <QCheckBox>
#include <QLineEdit>
#include <QStandardItemModel>
#include <ostream>

namespace db {
inline void PrintTo(const Decimal &d, std::ostream *os) { *os << d.toString().toStdString(); }
} // namespace db
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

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
    db::Decimal dec(const QString &sql)
    {
        const db::Decimal r = c().scalar(sql).value<db::Decimal>();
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


// The header totals of a manual purchase: typed ones stored through the controller, TOTAL worked
// out again when the freight (or the other amounts it adds) changes, and every total taken from
// the items again after an item is posted or deleted.
TEST_F(Formulario, TotaisDigitadosGravadosERecalculadosPelosItens)
{
    c().execute(QStringLiteral("UPDATE COMPRA SET STATUS = 'A'"));
    c().commit();
    TfrmCadCompra f(*dados, *estoque, id, true);
    for (QLineEdit *e : {f.edtSubTotal, f.edtBasePIS, f.edtValorPIS})
        EXPECT_TRUE(e->isReadOnly()) << e->objectName().toStdString();
    auto digitar = [&](QLineEdit *e, const char *texto) {
        ASSERT_FALSE(e->isReadOnly()) << e->objectName().toStdString();
        e->setText(QString::fromUtf8(texto));
        emit e->editingFinished();
    };
    auto coluna = [&](const char *campo) {
        return dec(QStringLiteral("SELECT %1 FROM COMPRA WHERE ID = %2").arg(QString::fromLatin1(campo)).arg(id));
    };
    // Each typed total lands in its column, in the Brazilian format either way it was typed.
    struct Caso {
        QLineEdit *campo;
        const char *texto, *coluna, *valor, *mostrado;
    } casos[] = {{f.edtBaseICMS, "1.234,56", "BASE_ICM", "1234.56", "1.234,56"}, {f.edtValorICMS, "222.22", "TOTAL_ICM", "222.22", "222,22"},
                 {f.edtBaseIPI, "15", "BASE_IPI", "15", "15,00"},             {f.edtBaseCofins, "15,00", "BASE_COF", "15", "15,00"},
                 {f.edtValorCofins, "1,14", "TOTAL_COF", "1.14", "1,14"},     {f.edtBaseST, "20", "BASE_ST", "20", "20,00"},
                 {f.edtValorST, "2,10", "TOTAL_ST", "2.10", "2,10"},          {f.edtTotal, "99,99", "TOTAL", "99.99", "99,99"}};
    for (const Caso &k : casos) {
        digitar(k.campo, k.texto);
        EXPECT_EQ(coluna(k.coluna), D(k.valor)) << k.coluna;
        EXPECT_EQ(k.campo->text(), QString::fromLatin1(k.mostrado)) << k.coluna;
    }
    // Freight, expenses, insurance, discount and IPI: TOTAL = 15 + IPI + frete + outras + seguro - desconto.
    struct Formula {
        QLineEdit *campo;
        const char *texto, *coluna, *total;
    } formula[] = {{f.edtFrete, "2,50", "FRETE", "17.50"},
                   {f.edtOutras, "1", "DESPESAS", "18.50"},
                   {f.edtSeguro, "0,40", "SEGURO", "18.90"},
                   {f.edtDesconto, "0,90", "DESCONTO", "18.00"},
                   {f.edtValorIPI, "1,05", "TOTAL_IPI", "19.05"}};
    for (const Formula &k : formula) {
        digitar(k.campo, k.texto);
        EXPECT_EQ(coluna(k.coluna), D(k.texto).rounded(2)) << k.coluna;
        EXPECT_EQ(coluna("TOTAL"), D(k.total)) << k.coluna;
        EXPECT_EQ(f.edtTotal->text(), D(k.total).toBrazilian(2)) << k.coluna;
    }
    EXPECT_EQ(coluna("BASE_ICM"), D("1234.56")); // typed bases stay until an item is posted

    // An item posted: the totals come from the items again (the typed base goes), TOTAL by the formula.
    item(f, "2", "1,50");
    ASSERT_TRUE(f.GravarItemPendente());
    EXPECT_EQ(coluna("SUBTOTAL"), D("18"));
    EXPECT_EQ(coluna("BASE_ICM"), D("18"));
    EXPECT_EQ(coluna("TOTAL_IPI"), D("0"));
    EXPECT_EQ(coluna("TOTAL"), D("21")); // 18 + 2,50 + 1 + 0,40 - 0,90
    EXPECT_EQ(f.edtBaseICMS->text(), QStringLiteral("18,00"));
    EXPECT_EQ(f.edtTotal->text(), QStringLiteral("21,00"));
    // Deleted again: the same.
    digitar(f.edtBaseICMS, "500");
    f.grade->setCurrentIndex(f.modelo->index(1, TfrmCadCompra::cItem));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    f.ExcluirItemAtual();
    EXPECT_EQ(coluna("BASE_ICM"), D("15"));
    EXPECT_EQ(coluna("TOTAL"), D("18"));
}

// An XML purchase keeps the note's values: no total takes typing, only "Pr.Venda" in the grid.
TEST_F(Formulario, CompraDoXmlTotaisSoLeitura)
{
    c().execute(QStringLiteral("UPDATE COMPRA SET STATUS = 'A', LEUXML = 'S', TOTAL = 15"));
    c().commit();
    TfrmCadCompra f(*dados, *estoque, id, true);
    for (QLineEdit *e : {f.edtSubTotal, f.edtBaseICMS, f.edtValorICMS, f.edtBaseIPI, f.edtValorIPI, f.edtBasePIS, f.edtValorPIS, f.edtFrete,
                         f.edtSeguro, f.edtOutras, f.edtBaseCofins, f.edtDesconto, f.edtValorCofins, f.edtTotal, f.edtValorST, f.edtBaseST})
        EXPECT_TRUE(e->isReadOnly()) << e->objectName().toStdString();
    f.edtFrete->setText(QStringLiteral("9,00"));
    emit f.edtFrete->editingFinished();
    EXPECT_EQ(dec(QStringLiteral("SELECT TOTAL + FRETE FROM COMPRA WHERE ID = %1").arg(id)), D("15"));
    ASSERT_EQ(f.modelo->rowCount(), 1);
    for (int c = 0; c < TfrmCadCompra::NColunas; ++c)
        EXPECT_EQ(f.modelo->item(0, c)->isEditable(), c == TfrmCadCompra::cPrVenda) << c;
}

// The items' tax columns: hidden until the column settings show them, typed on a manual
// purchase and stored with the item (the row being typed with its post, a stored one at once).
TEST_F(Formulario, ColunasDeImpostosDoItem)
{
    c().execute(QStringLiteral("UPDATE COMPRA SET STATUS = 'A'"));
    c().commit();
    using F = TfrmCadCompra;
    const int ocultas[] = {F::cCfop, F::cCst, F::cBaseIcms, F::cAliqIcms, F::cVlIcms, F::cBaseSt, F::cVlSt, F::cAliqIpi};
    {
        TfrmCadCompra f(*dados, *estoque, id, true);
        for (int c : ocultas)
            EXPECT_TRUE(f.grade->isColumnHidden(c)) << c;
        EXPECT_FALSE(f.grade->isColumnHidden(F::cPrVenda));
    }
    // Shown by the company's column settings.
    ContextoShell.Conexao = [this] { return &c(); };
    ContextoShell.Empresa = [] { return 1; };
    inserir(c(), QStringLiteral("GRID_COLUNA_CONFIG"), {{"FK_EMPRESA", 1}, {"GRID", "COMPRA_ITENS"}, {"CAMPO", "CFOP"}, {"VISIVEL", "S"}});
    c().commit();
    TfrmCadCompra f(*dados, *estoque, id, true);
    ContextoShell = {};
    EXPECT_FALSE(f.grade->isColumnHidden(F::cCfop));
    EXPECT_TRUE(f.grade->isColumnHidden(F::cCst));

    // Typed on a new row: the ICMS value follows base and rate; IPI at its rate on the item's value.
    const int l = item(f, "4", "10");
    struct Caso {
        int coluna;
        const char *texto, *mostrado;
    } casos[] = {{F::cCfop, "1.102", "1102"},      {F::cCst, "000", "000"},       {F::cAliqIcms, "18", "18,00"},
                 {F::cBaseSt, "50", "50,00"},      {F::cVlSt, "4,5", "4,50"},     {F::cAliqIpi, "10", "10,00"},
                 {F::cBaseIcms, "x", "0,00"}};
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)}); // "Valor Inválido!" for the "x"
    for (const Caso &k : casos) {
        f.Digitar(l, k.coluna, QString::fromLatin1(k.texto));
        EXPECT_EQ(f.Texto(l, k.coluna), QString::fromLatin1(k.mostrado)) << k.coluna;
    }
    EXPECT_EQ(f.Texto(l, F::cVlIcms), QStringLiteral("0,00")); // base 0 × 18 %
    f.Digitar(l, F::cBaseIcms, QStringLiteral("40,00"));
    EXPECT_EQ(f.Texto(l, F::cVlIcms), QStringLiteral("7,20"));
    ASSERT_TRUE(f.GravarItemPendente());
    auto campos = [&](const QString &sql) {
        db::Query q(c());
        q.exec(sql);
        QStringList r;
        if (q.next())
            for (int i = 0; i < q.fieldCount(); ++i)
                r << q.field(i).asString().trimmed();
        q.close();
        c().commit();
        return r.join(QLatin1Char(' '));
    };
    const QString linha = QStringLiteral("SELECT CFOP, CST_ICM, CAST(BASE_ICMS AS NUMERIC(9,2)), ALIQ_ICMS, CAST(VL_ICMS AS NUMERIC(9,2)), "
                                         "CAST(BASE_ST AS NUMERIC(9,2)), CAST(VL_ST AS NUMERIC(9,2)), ALIQ_IPI, CAST(BASE_IPI AS NUMERIC(9,2)), "
                                         "CAST(VL_IPI AS NUMERIC(9,2)) FROM COMPRA_ITENS WHERE FK_COMPRA = %1 AND ITEM = 2")
                              .arg(id);
    EXPECT_EQ(campos(linha), QStringLiteral("1102 000 40.00 18.00 7.20 50.00 4.50 10.00 40.00 4.00"));
    EXPECT_EQ(campos(QStringLiteral("SELECT CAST(TOTAL_IPI AS NUMERIC(9,2)), CAST(TOTAL_ST AS NUMERIC(9,2)), CAST(TOTAL AS NUMERIC(9,2)) "
                                    "FROM COMPRA WHERE ID = %1").arg(id)),
              QStringLiteral("4.00 4.50 59.00")); // 15 + 40 + IPI 4

    // A stored row: a quantity change takes the ICMS base and value with it, saved at once.
    const int r = f.modelo->rowCount() - 1;
    f.Digitar(r, F::cQtd, QStringLiteral("5"));
    QCoreApplication::processEvents();
    EXPECT_EQ(campos(linha), QStringLiteral("1102 000 50.00 18.00 9.00 50.00 4.50 10.00 50.00 5.00"));
    f.Digitar(f.modelo->rowCount() - 1, F::cCfop, QStringLiteral("2102"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(campos(linha).startsWith(QStringLiteral("2102 000")));
    // ST typed without its base: the base is the item's value.
    f.Digitar(f.modelo->rowCount() - 1, F::cBaseSt, QStringLiteral("0"));
    QCoreApplication::processEvents();
    EXPECT_EQ(campos(linha), QStringLiteral("2102 000 50.00 18.00 9.00 50.00 4.50 10.00 50.00 5.00"));

    // A stored quantity of a thousand or more (shown "1.000") keeps it when the cost is edited.
    c().execute(QStringLiteral("UPDATE COMPRA_ITENS SET QTD = 1000, VL_ITEM = 5000 WHERE FK_COMPRA = %1 AND ITEM = 1").arg(id));
    c().commit();
    const QString antes = saldo();
    TfrmCadCompra g(*dados, *estoque, id, true);
    ASSERT_EQ(g.Texto(0, F::cQtd), QStringLiteral("1.000"));
    g.Digitar(0, F::cPreco, QStringLiteral("6,00"));
    QCoreApplication::processEvents();
    EXPECT_EQ(campos(QStringLiteral("SELECT CAST(QTD AS INTEGER), CAST(VL_ITEM AS INTEGER) FROM COMPRA_ITENS WHERE FK_COMPRA = %1 AND ITEM = 1").arg(id)),
              QStringLiteral("1000 6000"));
    EXPECT_EQ(saldo(), antes);
}

} // namespace
