// The accountant register: the save checks in order with their texts and the field they focus,
// the CPF as typed and the CEP without its mask, the company's rows only, the code and name
// searches, the rights of the window, the printed list and the accountants' addresses.

#include "fiscal/taxfiles/sped/Contador.h"
#include "fiscal/taxfiles/ui/FrmContador.h"

#include "base/dialogo/Dialogo.h"
#include "tests/core/data/ApoioCodigos.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace sped;

namespace {

// Fixture for the accountant register. It inserts fixed codes without deleting first, so it relies
// on each module starting with an empty CONTADOR table. User 5 of company 1 begins without
// supervisor rights; tests that need them set eSupervisor before building the window. Messages are
// collected in pedidos and answered with the first button.
class Contadores : public ::testing::Test {
protected:
    void SetUp() override
    {
        m = std::make_unique<apoio::Modulo>(QStringLiteral("contador"));
        m->d().idEmpresa = 1;
        m->d().idUsuario = 5;
        m->d().eSupervisor = false;
        if (m->valor(QStringLiteral("SELECT COUNT(*) FROM EMPRESA WHERE CODIGO = 1")).toInt() == 0)
            apoio::inserirMinimo(*m, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("EMPRESA 1")},
                                                                {QStringLiteral("FANTASIA"), QStringLiteral("LOJA 1")}});
        // Pins the name search to matching from the start of the name; the search test later
        // switches it to 'S'.
        m->sql(QStringLiteral("UPDATE EMPRESA SET PESQUISA_POR_PARTE = 'N' WHERE CODIGO = 1"));
        // Each row serves a case: code 9 belongs to company 2, JOAO SILVA has the searched word in
        // the middle, and ANA repeats the first address with blanks around it. Code 4 is inserted
        // last, so sorted results cannot come from insertion order.
        for (const char *v : {"3, 'SILVA CONTABIL', '11111111111', 1, 'silva@contab.com'", "7, 'JOAO SILVA', '22222222222', 1, 'JOAO@X.COM'",
                              "9, 'SILVANA DE OUTRA', '33333333333', 2, 'outra@x.com'", "4, 'ANA', '44444444444', 1, ' silva@contab.com '"})
            m->sql(QStringLiteral("INSERT INTO CONTADOR (CODIGO, NOME, CPF, FK_EMPRESA, EMAIL) VALUES (%1)").arg(QLatin1String(v)));
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            pedidos << p.Titulo + QStringLiteral(" / ") + p.Texto;
            return TRespostaDialogo::Botao(0);
        });
    }
    void TearDown() override
    {
        // Both hooks are static and refer to this fixture or to a test's local variables, so
        // neither may stay set after the test.
        TDialogo::RemoverRespondedor();
        relatorio::TRelatorio::Visualizar = nullptr;
    }
    // Keeps the order ListarContadores returns, so comparing the result checks sorting as well as
    // filtering.
    QStringList nomes(const cadastros::TBusca &b)
    {
        QStringList r;
        for (const TContador &c : ListarContadores(m->d(), b))
            r << c.Nome;
        return r;
    }
    std::unique_ptr<apoio::Modulo> m;
    QStringList pedidos;
};

TEST_F(Contadores, ChecagensDaGravacaoEmOrdem)
{
    TContador c = NovoContador(m->d());
    EXPECT_EQ(c.Codigo, 10);   // over every company
    EXPECT_EQ(c.Empresa, 1);
    EXPECT_EQ(c.Usuario, 5);
    struct Caso { const char *nome, *cpf, *mensagem; TCampoContador foco; };
    // The first case has both name and CPF empty and still expects the name message, which fixes
    // the order of the checks. The CPF is counted by digits alone: "123.456.789-0" gives
    // 1234567890, 10 digits, and "1234567890/12" gives 12.
    const Caso casos[] = {
        {"  ", "", "Falta preencher / Digite o Nome!", TCampoContador::Nome},
        {"MARIA", " ", "Falta preencher / Digite o CPF do contador (11 dígitos)!", TCampoContador::Cpf},
        {"MARIA", "123.456.789-0", "Atenção / CPF do contador deve ter 11 dígitos. Digitado: \"1234567890\" (10 dígitos).", TCampoContador::Cpf},
        {"MARIA", "1234567890/12", "Atenção / CPF do contador deve ter 11 dígitos. Digitado: \"123456789012\" (12 dígitos).", TCampoContador::Cpf},
    };
    for (const Caso &k : casos) {
        c.Nome = QString::fromUtf8(k.nome);
        c.Cpf = QString::fromUtf8(k.cpf);
        // Reset in every round, so a focus left by the previous case cannot satisfy the check.
        TCampoContador foco = TCampoContador::Nenhum;
        EXPECT_FALSE(GravarContador(m->d(), c, true, &foco)) << k.cpf;
        EXPECT_EQ(pedidos.value(pedidos.size() - 1), QString::fromUtf8(k.mensagem));
        EXPECT_EQ(foco, k.foco) << k.cpf;
    }
    // Still the four rows of SetUp: none of the refused saves wrote anything.
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COUNT(*) FROM CONTADOR")).toInt(), 4);

    c.Nome = QStringLiteral("MARIA");
    c.Cpf = QStringLiteral("12345678901");
    c.Cep = QStringLiteral("12.345-678");
    c.CodMun = 3550308;
    c.Uf = QStringLiteral("SP");
    ASSERT_TRUE(GravarContador(m->d(), c, true));
    // A second connection sees only committed data, so this proves that the save commits by
    // itself.
    auto outra = m->banco.conectar();   // committed
    // In SQL, joining with || gives null if any part is null, so one comparison also proves that
    // all five columns were filled.
    EXPECT_EQ(outra->scalar(QStringLiteral("SELECT CPF || '|' || CEP || '|' || COD_MUN || '|' || FK_EMPRESA || '|' || FK_USUARIO FROM CONTADOR WHERE CODIGO = 10"))
                  .toString(),
              QStringLiteral("12345678901|12345678|3550308|1|5"));
    // Edited by another user: FK_USUARIO follows; another company's row is never written.
    m->d().idUsuario = 6;
    // Eleven characters but ten digits, so a check on the text's length would wrongly accept it.
    c.Cpf = QStringLiteral("1234567890-");   // 10 digits: refused, nothing written
    EXPECT_FALSE(GravarContador(m->d(), c, false));
    c.Cpf = QStringLiteral("10987654321");
    ASSERT_TRUE(GravarContador(m->d(), c, false));
    EXPECT_EQ(m->valor(QStringLiteral("SELECT CPF || '|' || FK_USUARIO FROM CONTADOR WHERE CODIGO = 10")).toString(), QStringLiteral("10987654321|6"));
    // The copy keeps company 1 but takes code 9, which belongs to company 2. The update finds no
    // row it may write and must throw rather than report success.
    TContador deOutra = c;
    deOutra.Codigo = 9;
    EXPECT_THROW(GravarContador(m->d(), deOutra, false), std::runtime_error);
    EXPECT_EQ(m->valor(QStringLiteral("SELECT NOME FROM CONTADOR WHERE CODIGO = 9")).toString(), QStringLiteral("SILVANA DE OUTRA"));
}

TEST_F(Contadores, BuscaPorCodigoENomeDaEmpresa)
{
    cadastros::TBusca b;
    // A default search has no text and sorts by code ascending: 3, 4, 7. Code 9 is missing because
    // of its company.
    EXPECT_EQ(nomes(b), (QStringList{QStringLiteral("SILVA CONTABIL"), QStringLiteral("ANA"), QStringLiteral("JOAO SILVA")}));
    b.Texto = QStringLiteral("9");   // another company's code
    EXPECT_TRUE(nomes(b).isEmpty());
    b.Texto = QStringLiteral("7");
    EXPECT_EQ(nomes(b), QStringList{QStringLiteral("JOAO SILVA")});
    // The text begins with an existing code but is not a number as a whole, so it must match
    // neither code 7 nor the full list.
    b.Texto = QStringLiteral("7' OR 1=1 --");
    EXPECT_TRUE(nomes(b).isEmpty());
    b.PorCodigo = false;
    b.Texto = QStringLiteral("SILVA");
    // With PESQUISA_POR_PARTE at 'N' the name must begin with the text, so JOAO SILVA is not
    // found.
    EXPECT_EQ(nomes(b), QStringList{QStringLiteral("SILVA CONTABIL")});
    m->sql(QStringLiteral("UPDATE EMPRESA SET PESQUISA_POR_PARTE = 'S' WHERE CODIGO = 1"));
    // Now the text may stand anywhere in the name, which adds JOAO SILVA, and descending order
    // puts S before J.
    b.Decrescente = true;
    EXPECT_EQ(nomes(b), (QStringList{QStringLiteral("SILVA CONTABIL"), QStringLiteral("JOAO SILVA")}));
    // Quotes are part of the text searched for, and no name contains them.
    b.Texto = QStringLiteral("' OR ''='");
    EXPECT_TRUE(nomes(b).isEmpty());

    // ANA's address equals the first one once its blanks are trimmed, so it is listed once. Letter
    // case is kept, and company 2's address stays out.
    EXPECT_EQ(EmailsDosContadores(m->c(), 1), (QStringList{QStringLiteral("silva@contab.com"), QStringLiteral("JOAO@X.COM")}));
    EXPECT_TRUE(EmailsDosContadores(m->c(), 3).isEmpty());
    // Brazil's 26 states plus the Federal District.
    EXPECT_EQ(UfsContador().size(), 27);
    EXPECT_EQ(CepSemMascara(QStringLiteral("12.345-678")), QStringLiteral("12345678"));
}

TEST_F(Contadores, JanelaDireitosTeclasEOrdem)
{
    {
        // No INCLUIR nor EDITAR: no buttons, and their keys do nothing.
        TfrmContador f(m->d());
        f.show();
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Contadores"));
        EXPECT_FALSE(f.btnNovo->isVisible());
        EXPECT_FALSE(f.btnAlterar->isVisible());
        // The keys are tried as well as the buttons, since hiding a button does not by itself
        // disable its shortcut. NaLista() staying true shows that the form did not open.
        QTest::keyClick(&f, Qt::Key_F2);
        EXPECT_TRUE(f.NaLista());
        QTest::keyClick(&f, Qt::Key_F3);
        EXPECT_TRUE(f.NaLista());
        EXPECT_EQ(f.grade->rowCount(), 3);
    }
    // A supervisor gets the buttons without any right being granted. A new window is built after
    // the change so that it opens with the new rights.
    m->d().eSupervisor = true;
    TfrmContador f(m->d());
    f.show();
    EXPECT_TRUE(f.btnNovo->isVisible());
    // The sorted column is marked by ">>" and bold type, and the search label names the same
    // column, because sorting also chooses what the search looks in.
    EXPECT_EQ(f.grade->horizontalHeaderItem(0)->text(), QStringLiteral(">>Código"));
    EXPECT_TRUE(f.grade->horizontalHeaderItem(0)->font().bold());
    EXPECT_EQ(f.lblLocalizar->text(), QStringLiteral("F6 | Localizar <<Código>>"));
    // The code column takes digits only.
    f.edtLocalizar->setFocus();
    // The letters are dropped while typing, and the remaining "7" already filters the grid without
    // Enter.
    QTest::keyClicks(f.edtLocalizar, QStringLiteral("a7x"));
    EXPECT_EQ(f.edtLocalizar->text(), QStringLiteral("7"));
    EXPECT_EQ(f.grade->rowCount(), 1);
    // The name title twice: descending; then the code title: codes ascending.
    f.OrdenarPor(1);
    // Changing the column empties the search, as a code typed earlier would make no sense as a
    // name.
    EXPECT_TRUE(f.edtLocalizar->text().isEmpty());
    EXPECT_EQ(f.lblLocalizar->text(), QStringLiteral("F6 | Localizar <<Nome>>"));
    EXPECT_EQ(f.grade->item(0, 1)->text(), QStringLiteral("ANA"));
    // Choosing the column already sorted reverses it, so the last name moves to the top.
    f.OrdenarPor(1);
    EXPECT_EQ(f.grade->item(0, 1)->text(), QStringLiteral("SILVA CONTABIL"));
    EXPECT_FALSE(f.grade->horizontalHeaderItem(0)->font().bold());
    // Coming back to another column starts ascending again: 3, 4, 7.
    f.OrdenarPor(0);
    EXPECT_EQ(f.grade->item(0, 0)->text(), QStringLiteral("3"));
    EXPECT_EQ(f.grade->item(2, 0)->text(), QStringLiteral("7"));

    // F2: the next code, focus in Nome; a refused CPF puts the focus in CPF; F5 saves.
    QTest::keyClick(&f, Qt::Key_F2);
    ASSERT_FALSE(f.NaLista());
    EXPECT_EQ(f.edtCodigo->text(), QStringLiteral("10"));
    // Lets any events still queued by opening the form run before typing starts.
    QApplication::processEvents();
    QTest::keyClicks(f.edtNome, QStringLiteral("maria"));
    EXPECT_EQ(f.edtNome->text(), QStringLiteral("MARIA"));
    f.edtCpf->setText(QStringLiteral("123456789-0"));
    f.edtCep->setText(QStringLiteral("12345678"));
    // The focus is moved away from the CPF first, so finding it there after F5 can only be the
    // work of the refusal.
    f.edtNome->setFocus();
    QTest::keyClick(&f, Qt::Key_F5);
    EXPECT_EQ(pedidos.last(), QStringLiteral("Atenção / CPF do contador deve ter 11 dígitos. Digitado: \"1234567890\" (10 dígitos)."));
    EXPECT_FALSE(f.NaLista());
    // Without an active window, as on some test displays, no widget has the application's focus,
    // so a null focus widget is accepted too.
    EXPECT_TRUE(f.edtCpf->hasFocus() || QApplication::focusWidget() == nullptr);
    f.edtCpf->setText(QStringLiteral("12345678901"));
    QTest::keyClick(&f, Qt::Key_F5);
    EXPECT_TRUE(f.NaLista());
    EXPECT_EQ(f.grade->rowCount(), 4);
    EXPECT_EQ(m->valor(QStringLiteral("SELECT CEP FROM CONTADOR WHERE CODIGO = 10")).toString(), QStringLiteral("12345678"));
    // Esc on the form leaves without saving.
    f.grade->selectRow(3);
    QTest::keyClick(&f, Qt::Key_F3);
    ASSERT_FALSE(f.NaLista());
    EXPECT_EQ(f.edtNome->text(), QStringLiteral("MARIA"));
    // The column holds 12345678; the mask is put back for display only.
    EXPECT_EQ(f.edtCep->text(), QStringLiteral("12.345-678"));
    f.edtNome->setText(QStringLiteral("OUTRO NOME"));
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_TRUE(f.NaLista());
    EXPECT_EQ(m->valor(QStringLiteral("SELECT NOME FROM CONTADOR WHERE CODIGO = 10")).toString(), QStringLiteral("MARIA"));
}

TEST_F(Contadores, ListaImpressa)
{
    m->d().eSupervisor = true;
    TfrmContador f(m->d());
    f.show();
    // No template beside the program: the layer's message, and the register stays open.
    QTest::keyClick(&f, Qt::Key_F4);
    // Only the start is compared, because the rest of the message depends on where the test runs.
    EXPECT_TRUE(pedidos.last().startsWith(QStringLiteral("Contadores / Relatório não encontrado: "))) << qPrintable(pedidos.last());
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.btnImprimir->isEnabled());

    const QString pasta = QDir(TLog::PastaPrograma()).filePath(QStringLiteral("Relatorio"));
    QDir().mkpath(pasta);
    // QFile::copy never overwrites, so it fails if the template is already there; the assertion
    // stops the test before F4 is pressed again.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VAREJO_RELATORIOS "/RelContador.xml"), pasta + QStringLiteral("/RelContador.xml")));
    QStringList vistos;
    QString emitido;
    int paginas = 0;
    // Takes the place of the preview window and copies what the test needs while the report is
    // still alive, since r is only lent for the call.
    relatorio::TRelatorio::Visualizar = [&](const relatorio::TRelatorio &r, QWidget *, const QString &) {
        paginas = r.paginas();
        emitido = r.variavel(QStringLiteral("EMITIDO")).toString();
        if (const relatorio::TTabela *t = r.dados(QStringLiteral("frxDBContador")))
            for (int i = 0; i < t->linhas(); ++i)
                vistos << t->valor(i, QStringLiteral("CODIGO")).toString() + QLatin1Char(' ') + t->valor(i, QStringLiteral("NOME")).toString();
        EXPECT_NE(r.dados(QStringLiteral("frxDBEmpresa")), nullptr);
    };
    // The printed list must follow the screen: by name, "SILVA" matches from the start and leaves
    // only code 3.
    f.OrdenarPor(1);
    f.edtLocalizar->setText(QStringLiteral("SILVA"));
    QTest::keyClick(&f, Qt::Key_F4);
    EXPECT_EQ(vistos, QStringList{QStringLiteral("3 SILVA CONTABIL")});
    EXPECT_EQ(paginas, 1);
    EXPECT_EQ(emitido.size(), 16);   // dd/MM/yyyy HH:mm
    vistos.clear();
    // vistos was just cleared, so any entry would come from this second F4. With no rows to print,
    // the user gets a message instead.
    f.edtLocalizar->setText(QStringLiteral("ZZZ"));
    QTest::keyClick(&f, Qt::Key_F4);
    EXPECT_TRUE(vistos.isEmpty());
    EXPECT_EQ(pedidos.last(), QStringLiteral("Nada encontrado / Informações não encontradas!"));
}

} // namespace
