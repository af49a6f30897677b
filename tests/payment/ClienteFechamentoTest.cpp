// The customer card of the closing window, offscreen on a migrated database: the search by
// name or document, the card's height, the customer taken on leaving, the credit notice and
// the CPF that binds its registered person.
#include "Apoio.h"

#include "checkout/ui/TemaVuk.h"
#include "payment/ui/ClienteFechamento.h"
#include "payment/ui/FechaVenda.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

using namespace apoio_fpg;
using fechamento::TClienteFechamento;

namespace {

// Opens real closing windows on sale 1, with the customer card attached through the window's
// static hooks. The tests drive it by keys and focus, then read the sale's row to see what was
// stored.
class ClienteFechamento : public FixtureFechamento {
protected:
    void SetUp() override
    {
        FixtureFechamento::SetUp();
        forma(10, "DINHEIRO", "D", "D");
        inserir(c(), QStringLiteral("VENDAS_PARAMETROS"), {{"EMPRESA", 1}, {"CLIENTE_PADRAO", 1}});
        pessoa(1, "CONSUMIDOR FINAL", "");
        pessoa(50, "MARIA DA SILVA", "529.982.247-25", "JOINVILLE");
        pessoa(51, "MARCOS PEREIRA", "11144477735");
        pessoa(52, "ANA MARIA SOUZA", "");
        pessoa(53, "MARTA INATIVA", "", "", "N");  // CCF: not a customer of the search
        c().commit();
        venda(1, "80.00");
        // venda leaves ID_CLIENTE unset, so the default customer is put on the sale here.
        c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = 1, NOME = 'CONSUMIDOR FINAL' WHERE CODIGO = 1"));
        c().commit();
        // Must come before abrir, since a window opened earlier would find no hooks to call.
        fechamento::InstalarClienteNoFechamento(*dados);
    }
    void TearDown() override
    {
        // Cleared before the base TearDown, which destroys the TDados that the hooks were
        // installed with.
        TfrmFechaVenda::OnCliente = nullptr;
        TfrmFechaVenda::OnAberto = nullptr;
        FixtureFechamento::TearDown();
    }
    // Does not commit, so the caller has to before a window searches for the person. CCF is filled
    // as the opposite of CLI.
    void pessoa(int codigo, const char *razao, const char *cnpj, const char *cidade = "", const char *cli = "S")
    {
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", codigo}, {"RAZAO", razao}, {"CNPJ", cnpj}, {"MUNICIPIO", cidade},
                                                {"CLI", cli}, {"CCF", QString::fromLatin1(cli) == "S" ? "N" : "S"}, {"ATIVO", "S"}});
    }
    std::unique_ptr<TfrmFechaVenda> abrir()
    {
        auto f = std::make_unique<TfrmFechaVenda>(*dados, 1);
        f->vPessoa = QStringLiteral("CONSUMIDOR FINAL");
        f->show();
        // The window has to be active for its fields to gain and lose focus, which is what stores
        // the customer in these tests.
        QApplication::setActiveWindow(f.get());
        return f;
    }
    TClienteFechamento &cartao(TfrmFechaVenda &f) { return TClienteFechamento::Do(*dados, f); }
    // Selecting the old text first makes the keys replace it, and typing through key events runs
    // the search as it would for a user.
    void digitar(TClienteFechamento &k, const QString &texto)
    {
        k.edtNome->setFocus();
        k.edtNome->selectAll();
        QTest::keyClicks(k.edtNome, texto);
    }
};

} // namespace

TEST_F(ClienteFechamento, BuscaAlturaDoCartaoEClienteTomadoAoSair)
{
    auto f = abrir();
    auto &k = cartao(*f);
    EXPECT_FALSE(k.Aberta()) << "collapsed when the window opens";
    QTest::keyClick(f->campoValor->Campo(), Qt::Key_F2);
    ASSERT_TRUE(k.Aberta());
    // The height of the card without its list; it returns to this when the list folds.
    EXPECT_EQ(k.pnlClienteFPG->height(), 58);
    EXPECT_EQ(k.edtNome->selectedText(), k.edtNome->text()) << "the name comes selected, typing replaces it";

    // Starts-with unless the company searches by part.
    digitar(k, QStringLiteral("MARIA"));
    EXPECT_FALSE(k.grdClientes->isHidden());
    ASSERT_EQ(k.grdClientes->rowCount(), 1);
    EXPECT_EQ(k.grdClientes->item(0, 0)->text(), "MARIA DA SILVA");
    EXPECT_EQ(k.grdClientes->item(0, 2)->text(), "JOINVILLE");
    // 24 for each row on top of 96: one row gives 120 and two give 144. With no rows the card is
    // 82 high, with room for the "nothing found" label.
    EXPECT_EQ(k.pnlClienteFPG->height(), 1 * 24 + 96);
    // The setting is read again for each search, so the card already open follows the change.
    c().execute(QStringLiteral("UPDATE EMPRESA SET PESQUISA_POR_PARTE = 'S' WHERE CODIGO = 1"));
    c().commit();
    digitar(k, QStringLiteral("MARIA"));
    EXPECT_EQ(k.grdClientes->rowCount(), 2) << "ANA MARIA SOUZA too";
    EXPECT_EQ(k.pnlClienteFPG->height(), 2 * 24 + 96);
    digitar(k, QStringLiteral("ZZZ"));
    EXPECT_EQ(k.grdClientes->rowCount(), 0);
    EXPECT_EQ(k.pnlClienteFPG->height(), 82);
    EXPECT_FALSE(k.lblNenhum->isHidden());
    // By the document's first digits.
    digitar(k, QStringLiteral("111444"));
    ASSERT_EQ(k.grdClientes->rowCount(), 1);
    EXPECT_EQ(k.grdClientes->item(0, 0)->text(), "MARCOS PEREIRA");

    // Down and Up move the row (ANA MARIA, MARCOS, MARIA), Enter copies its name and folds
    // the list, leaving the card takes it.
    digitar(k, QStringLiteral("MAR"));
    // Search by part is still on, so ANA MARIA SOUZA matches too. MARTA INATIVA also contains the
    // text but stays out because her CLI is 'N'.
    ASSERT_EQ(k.grdClientes->rowCount(), 3);
    for (auto t : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Down})
        QTest::keyClick(k.edtNome, t);
    // The keys above end on the third row: Up and the final Down cancel out, and a Down on the
    // last row must stay there instead of wrapping.
    QTest::keyClick(k.edtNome, Qt::Key_Return);
    EXPECT_EQ(k.edtNome->text(), "MARIA DA SILVA");
    EXPECT_TRUE(k.grdClientes->isHidden());
    EXPECT_EQ(k.pnlClienteFPG->height(), 58);
    // Moving the focus out of the card is what writes the choice to the sale; Enter merely filled
    // in the name.
    f->campoValor->Campo()->setFocus();
    EXPECT_FALSE(k.Aberta());
    EXPECT_EQ(conta(QStringLiteral("SELECT ID_CLIENTE FROM VENDAS_MASTER WHERE CODIGO = 1")), 50);
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT NOME FROM VENDAS_MASTER WHERE CODIGO = 1")).toString().trimmed(), "MARIA DA SILVA");
    EXPECT_TRUE(f->lblSubtitulo->text().contains(QStringLiteral("MARIA DA SILVA")));

    // A name with nothing found stays on the sale; the customer does not change.
    QTest::keyClick(f->campoValor->Campo(), Qt::Key_F2);
    digitar(k, QStringLiteral("JOAO BALCAO"));
    f->campoValor->Campo()->setFocus();
    // Customer 50 stays on the sale although its name now reads JOAO BALCAO, so the number and the
    // name can differ.
    EXPECT_EQ(conta(QStringLiteral("SELECT ID_CLIENTE FROM VENDAS_MASTER WHERE CODIGO = 1")), 50);
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT NOME FROM VENDAS_MASTER WHERE CODIGO = 1")).toString().trimmed(), "JOAO BALCAO");
}

TEST_F(ClienteFechamento, AvisoDeCredito)
{
    // Less than one cent, so it must not raise the notice.
    inserir(c(), QStringLiteral("CLIENTE_CREDITO"), {{"CODIGO", 1}, {"FK_CLIENTE", 50}, {"TIPO", "G"}, {"VALOR", D("0.004")}});
    inserir(c(), QStringLiteral("CLIENTE_CREDITO"), {{"CODIGO", 2}, {"FK_CLIENTE", 51}, {"TIPO", "G"}, {"VALOR", D("1250.50")}});
    // The default customer has credit here and still gets the plain label, since the notice is for
    // an identified customer.
    inserir(c(), QStringLiteral("CLIENTE_CREDITO"), {{"CODIGO", 3}, {"FK_CLIENTE", 1}, {"TIPO", "G"}, {"VALOR", D("9.00")}});
    c().commit();
    struct Caso { int cliente; QString rotulo; };
    for (const Caso &caso : {Caso{1, "F2 · Cliente"}, Caso{50, "F2 · Cliente"},
                             Caso{51, "Cliente possui CRÉDITO de R$1.250,50 — use a forma CRÉDITO CLIENTE"}}) {
        // Changed before abrir, so each new window builds its label from this customer.
        c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = :C WHERE CODIGO = 1"), {{"C", caso.cliente}});
        c().commit();
        auto f = abrir();
        EXPECT_EQ(cartao(*f).lblCliente->text(), caso.rotulo) << "customer " << caso.cliente;
    }
}

// The cases are a CPF carried by two people, the binding turned off, a number one digit short, and
// one that matches a single person. The first three leave customer 1 on the sale.
TEST_F(ClienteFechamento, CpfVinculaAPessoaUnicaDoCadastro)
{
    pessoa(60, "GEMEO UM", "222.333.444-05");
    pessoa(61, "GEMEO DOIS", "22233344405");
    c().commit();
    struct Caso { const char *cpf, *vincula; int esperado; };
    for (const Caso &caso : {Caso{"22233344405", "S", 1}, Caso{"52998224725", "N", 1}, Caso{"5299822472", "S", 1},
                             Caso{"52998224725", "S", 50}}) {
        // Puts the default customer back each time, because a sale that already has a customer is
        // not bound again.
        c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = 1, NOME = 'CONSUMIDOR FINAL' WHERE CODIGO = 1"));
        c().execute(QStringLiteral("UPDATE VENDAS_PARAMETROS SET VINCULA_CLIENTE_CPF = :F WHERE EMPRESA = 1"), {{"F", caso.vincula}});
        c().commit();
        auto f = abrir();
        // The field must have the focus first, so that moving to the value field counts as leaving
        // it; setText alone does not move the focus.
        f->edtCPF->setFocus();
        f->edtCPF->setText(QString::fromLatin1(caso.cpf));
        f->campoValor->Campo()->setFocus();
        EXPECT_EQ(conta(QStringLiteral("SELECT ID_CLIENTE FROM VENDAS_MASTER WHERE CODIGO = 1")), caso.esperado) << caso.cpf;
    }
    // Reads what the last case left behind, so the case that binds has to stay at the end of the
    // list.
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT NOME FROM VENDAS_MASTER WHERE CODIGO = 1")).toString().trimmed(), "MARIA DA SILVA");
}

TEST_F(ClienteFechamento, CadastroDoClientePeloGanchoDoCadastro)
{
    auto f = abrir();
    auto &k = cartao(*f);
    // Changed after the window opened on customer 1, so the 50 the hook receives below shows that
    // the sale is read at the time of the call.
    c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = 50 WHERE CODIGO = 1"));
    c().commit();
    // Drops earlier requests, so the message checked next comes from this call.
    TDialogo::LimparPedidos();
    k.AbrirCadastroCliente();
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("O cadastro de pessoas não está instalado neste programa."));

    int aberta = 0;
    // Plays the part of the registration screen: it notes which person was asked for and renames
    // her, so the window has something new to show.
    TClienteFechamento::OnAbrirCadastroPessoa = [&](TDados &, int pessoa) {
        aberta = pessoa;
        c().execute(QStringLiteral("UPDATE PESSOA SET RAZAO = 'MARIA DA SILVA SANTOS' WHERE CODIGO = 50"));
        c().commit();
    };
    k.AbrirCadastroCliente();
    EXPECT_EQ(aberta, 50);
    EXPECT_TRUE(f->lblSubtitulo->text().contains(QStringLiteral("MARIA DA SILVA SANTOS"))) << "the sale is read again";

    // An exception from the hook must not escape the method; its text ends up in a dialog.
    TClienteFechamento::OnAbrirCadastroPessoa = [](TDados &, int) { throw std::runtime_error("tela quebrada"); };
    k.AbrirCadastroCliente();
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Erro ao abrir o cadastro do cliente: tela quebrada"));
    // The fixture does not clear this hook, and the next test would inherit it.
    TClienteFechamento::OnAbrirCadastroPessoa = nullptr;
}
