// The small registers on a migrated database: salespeople of the company only, codes over all
// companies, deletion under a supervisor and committed; tables generated all or nothing; card
// machines with their brands in one transaction; delivery people; the windows' rights.
#include "registers/auxiliares/CadastrosAuxiliares.h"
#include "registers/auxiliares/ui/FrmCadastrosAuxiliares.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "tests/core/data/ApoioCodigos.h"

#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace cadastros;

namespace {

// Checks the small registers on a migrated database as company 1 without supervisor rights:
// salespeople, tables, card machines, delivery people, and their windows and printed lists. No
// dialog opens, because a responder records each one in pedidos and takes its answer from
// respostas. Tests script a run of dialogs by filling respostas before the call, and the last
// entry of pedidos then tells which message came out. The dialog responder and the supervisor's
// authoriser are installed for the whole program, so TearDown removes both.
class Auxiliares : public ::testing::Test {
protected:
    void SetUp() override
    {
        m = std::make_unique<apoio::Modulo>(QStringLiteral("auxiliares"));
        m->d().idEmpresa = 1;
        m->d().eSupervisor = false;
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            pedidos << p.Titulo + QStringLiteral(" / ") + p.Texto;
            // Answers are used in order, one per dialog. Once the queue is empty button 1 is
            // pressed, so a test only scripts what differs from that.
            return respostas.isEmpty() ? TRespostaDialogo::Botao(1) : respostas.takeFirst();
        });
    }
    void TearDown() override
    {
        TDialogo::RemoverRespondedor();
        TAutorizacaoSupervisor::Instalar({});
    }
    std::unique_ptr<apoio::Modulo> m;
    QStringList pedidos;
    QList<TRespostaDialogo> respostas;
};

} // namespace

TEST_F(Auxiliares, VendedoresDaEmpresaCodigosEExclusao)
{
    m->sql(QStringLiteral("INSERT INTO VENDEDORES (CODIGO, NOME, ATIVO, EMPRESA) VALUES (40, 'DE OUTRA', 'S', 2)"));
    TVendedor v = NovoVendedor(m->d());
    // The highest code, 40, belongs to company 2, so the next one is 41 even for company 1.
    EXPECT_EQ(v.Codigo, 41);   // over every company
    v.Nome = QStringLiteral("  ");
    // A name made only of spaces counts as empty.
    EXPECT_FALSE(GravarVendedor(m->d(), v, true));
    EXPECT_EQ(pedidos.last(), QStringLiteral("Falta preencher / Digite o Nome!"));
    v.Nome = QStringLiteral("ANA");
    v.CMA = db::Decimal::fromString(QStringLiteral("2.50"));
    ASSERT_TRUE(GravarVendedor(m->d(), v, true));
    EXPECT_EQ(v.Codigo, 41);

    TBusca codigo;
    codigo.Texto = QStringLiteral("40");
    EXPECT_TRUE(ListarVendedores(m->d(), codigo).isEmpty());   // another company's, by code
    EXPECT_EQ(ListarVendedores(m->d(), TBusca{}).size(), 1);
    codigo.Texto = QStringLiteral("4x");
    // Text that is not a number finds nothing by code; it is neither an error nor a match on its
    // leading 4.
    EXPECT_TRUE(ListarVendedores(m->d(), codigo).isEmpty());
    TBusca nome;
    nome.PorCodigo = false;
    nome.Texto = QStringLiteral("AN");
    ASSERT_EQ(ListarVendedores(m->d(), nome).size(), 1);
    EXPECT_EQ(ListarVendedores(m->d(), nome)[0].CMA.toString(), QStringLiteral("2.50"));
    // Another company's salesperson is never written from here.
    TVendedor outro{40, QStringLiteral("X"), true, {}, {}, 2};
    // The record carries company 2 while the session is company 1. This throws, whereas a missing
    // name gives a message and returns false.
    EXPECT_THROW(GravarVendedor(m->d(), outro, false), std::runtime_error);

    // Deletion: "Cancelar" asks no supervisor; without a supervisor nothing goes; with one it is
    // committed at once (another connection sees it).
    bool perguntouSupervisor = false;
    TAutorizacaoSupervisor::Instalar([&](const QString &) { perguntouSupervisor = true; return false; });
    // Serves only the first deletion, where button 0 cancels. The second finds the queue empty,
    // gets button 1 and so reaches the supervisor, who refuses.
    respostas = {TRespostaDialogo::Botao(0)};
    EXPECT_FALSE(ExcluirVendedor(m->d(), 41));
    EXPECT_FALSE(perguntouSupervisor);
    EXPECT_FALSE(ExcluirVendedor(m->d(), 41));
    EXPECT_TRUE(perguntouSupervisor);
    // Approves this exact reason and no other, so a change of its wording makes the deletion below
    // fail.
    TAutorizacaoSupervisor::Instalar([](const QString &motivo) { return motivo == u"Excluir um cadastro de vendedor."; });
    EXPECT_TRUE(ExcluirVendedor(m->d(), 41));
    auto outra = m->banco.conectar();
    EXPECT_EQ(outra->scalar(QStringLiteral("SELECT COUNT(*) FROM VENDEDORES WHERE CODIGO = 41")).toInt(), 0);
    // One of another company is refused with its message.
    EXPECT_FALSE(ExcluirVendedor(m->d(), 40));
    // The approving supervisor is still installed, so the refusal comes from the company and not
    // from missing authorisation.
    EXPECT_TRUE(pedidos.last().startsWith(QStringLiteral("Erro / Não foi possível excluir o vendedor!")));
    EXPECT_EQ(outra->scalar(QStringLiteral("SELECT COUNT(*) FROM VENDEDORES WHERE CODIGO = 40")).toInt(), 1);
}

TEST_F(Auxiliares, MesasGeradasTodasOuNenhuma)
{
    m->sql(QStringLiteral("INSERT INTO MESAS (CODIGO, SITUACAO, TOTAL, FK_EMPRESA, DESCRICAO) VALUES (7, 'L', 0, 1, 'COMANDA BALCAO')"));
    // Numbering goes on from the highest code: after 7 come 8, 9 and 10, which makes four tables
    // in the list.
    EXPECT_EQ(GerarMesas(m->d(), 3), 3);
    const QVector<TMesa> l = ListarMesas(m->d(), TBusca{});
    ASSERT_EQ(l.size(), 4);
    EXPECT_EQ(l[0].Nome, QStringLiteral("COMANDA 007"));
    EXPECT_EQ(l[1].Descricao, QStringLiteral("MESA 8"));
    EXPECT_EQ(l[3].Descricao, QStringLiteral("MESA 10"));
    // Nome pads the code to three digits and Descricao does not: code 10 gives MESA 010 and MESA
    // 10.
    EXPECT_EQ(l[3].Nome, QStringLiteral("MESA 010"));
    // Above 999: refused; the questions: empty or cancelled makes none.
    EXPECT_THROW(GerarMesas(m->d(), 1000), std::invalid_argument);
    // The first answer confirms, the second types the quantity. Typed in the dialog, 1000 gives 0
    // tables; passed as an argument it throws.
    respostas = {TRespostaDialogo::Botao(1), TRespostaDialogo::Digitar(QStringLiteral("1000"))};
    EXPECT_EQ(GerarMesas(m->d()), 0);
    respostas = {TRespostaDialogo::Botao(1), TRespostaDialogo::Digitar(QString())};
    EXPECT_EQ(GerarMesas(m->d()), 0);
    respostas = {TRespostaDialogo::Botao(0)};
    EXPECT_EQ(GerarMesas(m->d()), 0);
    // A failure in the middle of the batch (the fourth table refused) leaves no table of it.
    m->sql(QStringLiteral("CREATE EXCEPTION E_TESTE_MESA 'falha no meio'"));
    // The highest code is now 10, so a batch of 5 runs from 11 to 15 and is refused at 13, when 11
    // and 12 are already inserted.
    m->sql(QStringLiteral("CREATE TRIGGER T_TESTE_MESA FOR MESAS BEFORE INSERT AS BEGIN IF (NEW.CODIGO = 13) THEN EXCEPTION E_TESTE_MESA; END"));
    EXPECT_ANY_THROW(GerarMesas(m->d(), 5));
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COUNT(*) FROM MESAS")).toInt(), 4);
}

TEST_F(Auxiliares, MaquinaEBandeirasNumaTransacao)
{
    TMaquinaCartao mq = NovaMaquina(m->d());
    EXPECT_EQ(mq.Codigo, 1);
    EXPECT_FALSE(GravarMaquina(m->d(), mq, true, {}));
    EXPECT_EQ(pedidos.last(), QStringLiteral("Falta preencher / Digite o Nome da maquina!"));
    mq.Nome = QStringLiteral("stone balcao");
    mq.CnpjAdquirente = QStringLiteral("16501555000157");
    mq.IdTerminal = QStringLiteral("t-01");
    ASSERT_TRUE(GravarMaquina(m->d(), mq, true, {QStringLiteral("01"), QStringLiteral("99")}));
    EXPECT_EQ(BandeirasDaMaquina(m->d(), mq.Codigo), (QStringList{QStringLiteral("01"), QStringLiteral("99")}));   // "Outros" as 99
    // The name typed in lower case is stored in capitals.
    EXPECT_EQ(m->valor(QStringLiteral("SELECT NOME FROM CARTAO_MAQUINA")).toString(), QStringLiteral("STONE BALCAO"));
    // Saved without brands: they are removed.
    ASSERT_TRUE(GravarMaquina(m->d(), mq, false, {}));
    EXPECT_TRUE(BandeirasDaMaquina(m->d(), mq.Codigo).isEmpty());
    EXPECT_EQ(Bandeiras().size(), 11);
    // The third entry has code 06, so a brand's position in the list is not its code.
    EXPECT_STREQ(Bandeiras()[2].Codigo, "06");
}

TEST_F(Auxiliares, EntregadoresEDireitosDasTelas)
{
    TEntregador e;
    EXPECT_FALSE(GravarEntregador(m->d(), e, true));
    EXPECT_EQ(pedidos.last(), QStringLiteral("Falta preencher / Digite o Nome!"));
    e.Nome = QStringLiteral("joao");
    ASSERT_TRUE(GravarEntregador(m->d(), e, true));
    EXPECT_EQ(ListarEntregadores(m->d(), TBusca{}).value(0).Nome, QStringLiteral("JOAO"));

    // Without INCLUIR and EDITAR rights F2 and F3 do nothing.
    m->sql(QStringLiteral("INSERT INTO VENDEDORES (CODIGO, NOME, ATIVO, EMPRESA) VALUES (1, 'ANA', 'S', 1)"));
    TfrmVendedor f(m->d());
    f.show();
    EXPECT_FALSE(f.btnNovo->isVisible());
    QTest::keyClick(&f, Qt::Key_F3);
    // Still on the list: F3 did not open the record for editing.
    EXPECT_TRUE(f.NaLista());
    EXPECT_EQ(f.grade->rowCount(), 1);
    // Ctrl+Delete deletes nothing.
    QTest::keyClick(&f, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COUNT(*) FROM VENDEDORES")).toInt(), 1);
}

// F4 prints the list as filtered now, through the template of the Relatorio folder, with the
// company's row beside it; an empty list says so and shows no preview.
TEST_F(Auxiliares, ListasImpressasDeVendedoresEEntregadores)
{
    m->d().eSupervisor = true;
    const QString pasta = QDir(TLog::PastaPrograma()).filePath(QStringLiteral("Relatorio"));
    QDir().mkpath(pasta);
    for (const char *modelo : {"RelVendedores.xml", "RelEntregador.xml"})
        QFile::copy(QStringLiteral(VAREJO_RELATORIOS) + QLatin1Char('/') + QLatin1String(modelo), pasta + QLatin1Char('/') + QLatin1String(modelo));
    // BRUNO is inactive and BIA belongs to company 2. Both match B, but only BRUNO may be printed:
    // the company limits the list, ATIVO does not.
    for (const char *v : {"1, 'ANA', 'S', 1", "2, 'BRUNO', 'N', 1", "3, 'BIA DE OUTRA', 'S', 2"})
        m->sql(QStringLiteral("INSERT INTO VENDEDORES (CODIGO, NOME, ATIVO, EMPRESA) VALUES (%1)").arg(QLatin1String(v)));
    QStringList vistos;
    int paginas = 0;
    // Takes the place of the preview and collects the names that would be printed. It holds
    // references to this test's locals, so it is reset once the printing is done.
    relatorio::TRelatorio::Visualizar = [&](const relatorio::TRelatorio &r, QWidget *, const QString &) {
        paginas = r.paginas();
        // One hook serves both registers; dados gives null for a dataset the report does not have.
        for (const char *conjunto : {"frxDBVendedor", "frxDBEntregador"})
            if (const relatorio::TTabela *t = r.dados(QString::fromLatin1(conjunto)))
                for (int i = 0; i < t->linhas(); ++i)
                    vistos << t->valor(i, QStringLiteral("NOME")).toString();
        EXPECT_NE(r.dados(QStringLiteral("frxDBEmpresa")), nullptr);
    };
    TfrmVendedor v(m->d());
    v.show();
    v.OrdenarPor(1);
    // With the list ordered by column 1 the letter is looked up in the names; by code it would
    // find nothing.
    v.edtLocalizar->setText(QStringLiteral("B"));
    QTest::keyClick(&v, Qt::Key_F4);
    EXPECT_EQ(vistos, QStringList{QStringLiteral("BRUNO")});
    EXPECT_EQ(paginas, 1);
    v.edtLocalizar->setText(QStringLiteral("Z"));
    // Emptied first, so that a name found afterwards could only come from the second F4.
    vistos.clear();
    QTest::keyClick(&v, Qt::Key_F4);
    EXPECT_TRUE(vistos.isEmpty());
    EXPECT_EQ(pedidos.last(), QStringLiteral("Nada encontrado / Informações não encontradas!"));
    EXPECT_TRUE(v.btnImprimir->isEnabled());

    TEntregador e;
    e.Nome = QStringLiteral("CARLOS");
    ASSERT_TRUE(GravarEntregador(m->d(), e, true));
    TfrmEntregador f(m->d());
    f.show();
    QTest::keyClick(&f, Qt::Key_F4);
    EXPECT_EQ(vistos, QStringList{QStringLiteral("CARLOS")});
    relatorio::TRelatorio::Visualizar = nullptr;

    // The tables register prints nothing.
    TfrmMesas mesas(m->d());
    // The window is never shown, so isVisible would be false in any case. isVisibleTo tells
    // whether the button itself is hidden.
    EXPECT_FALSE(mesas.btnImprimir->isVisibleTo(&mesas));
}
