// The Sintegra screen: the defaults, the three period refusals, the file named by the start
// month and its purpose character, ISENTO for a blank IE, and a failing query that writes
// nothing.
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "fiscal/taxfiles/sintegra/GeraSintegra.h"
#include "fiscal/taxfiles/sintegra/ui/FrmSintegra.h"
#include "tests/fiscal/taxfiles/sintegra/ApoioSintegra.h"
#include "tests/support/BancoTeste.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Drives the real screen over a migrated database and compares the dialogs it raises and the file
// it writes. Each test starts from one company, one participant, one product and one receipt; the
// database is shared by the suite.
class TelaSintegra : public ::testing::Test {
protected:
    static void SetUpTestSuite() { banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("sintegra_tela"))); }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        pasta = teste::PastaPrograma(QStringLiteral("sintegra_tela"));
        TLog::DefinirPastaPrograma(pasta);
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco->params());
        dados->idEmpresa = 1;
        apoio_sintegra::TMovimento m(dados->Conexao);
        m.Limpar();
        // An IE of two spaces counts as blank, which is what makes the screen and record 10 show
        // ISENTO.
        m.Empresa(1, QStringLiteral("  "));
        m.Pessoa(1, QStringLiteral("98765432000110"), QStringLiteral("123"));
        m.Produto(1, QStringLiteral("ARROZ"), "2");
        // Dated in November 2026, the month before the "today" the tests set, so the default
        // period takes it in.
        m.Cupom(1, 1, QDate(2026, 11, 3), 10, 1, "2", "20");
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            pedidos << p.Titulo + QStringLiteral(" / ") + p.Texto;
            return TRespostaDialogo::Botao(0);
        });
    }
    void TearDown() override
    {
        TDialogo::DefinirRespondedor(nullptr);
        // The hook is static; clearing it here keeps a throwing one from reaching the next test
        // even when an ASSERT ended the test early.
        sintegra::TGeradorSintegra::AntesDaConsulta = nullptr;
        dados.reset();
    }
    QString arquivo(const QString &nome) const { return pasta + QStringLiteral("/Sintegra/") + nome; }
    // Gives the lines without their CR LF, or an empty list when the file cannot be opened.
    static QStringList linhas(const QString &arquivo)
    {
        QFile f(arquivo);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // Latin-1 maps each byte to one character, so positions in the string are columns of the
        // file. The last line ends in CR LF too, which leaves one empty piece after the split for
        // removeLast to drop: "a\r\nb\r\n" gives a and b.
        QStringList r = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
        r.removeLast();
        return r;
    }
    static inline teste::Banco *banco = nullptr;
    std::unique_ptr<TDados> dados;
    QString pasta;
    QStringList pedidos;
};

} // namespace

TEST_F(TelaSintegra, DefaultsAndThePeriodRefusals)
{
    TfrmSintegra f(*dados);
    // Today has to be set before Preparar, which works out the default dates from it.
    f.DefinirHoje(QDate(2026, 12, 19));
    f.Preparar();
    EXPECT_EQ(f.windowTitle(),
              QStringLiteral("Sintegra (Sistema Integrado de Informações sobre Operações Interestaduais com Mercadorias e Serviços)"));
    EXPECT_GE(f.width(), 545);
    EXPECT_GE(f.height(), 400);
    EXPECT_EQ(f.Edit2->text(), QStringLiteral("MERCADO SÃO JOÃO LTDA"));
    EXPECT_EQ(f.Edit3->text(), QStringLiteral("ISENTO"));
    // From 19/12/2026 the period falls back to the whole previous month, and the inventory date to
    // the last day of the previous year.
    EXPECT_EQ(f.MaskEdit1->text(), QStringLiteral("01/11/2026"));
    EXPECT_EQ(f.MaskEdit2->text(), QStringLiteral("30/11/2026"));
    EXPECT_EQ(f.MaskEdit3->text(), QStringLiteral("31/12/2025"));
    EXPECT_FALSE(f.ComboBox1->isEnabled());
    EXPECT_EQ(f.ComboBox1->currentIndex(), 2);
    EXPECT_EQ(f.ComboBox2->currentIndex(), 2);
    EXPECT_EQ(f.ComboBox3->currentText(), QStringLiteral("1 - Normal"));
    EXPECT_FALSE(f.CheckBox1->isChecked());

    // Against a today of 19/12/2026: an end before its start, an end one day ahead, and a start
    // left blank.
    struct Caso {
        const char *inicial, *final_, *esperado;
    } casos[] = {
        {"01/07/2026", "30/06/2026", "Erro / Data Final não pode ser menor que a inicial"},
        {"01/12/2026", "20/12/2026", "Erro / Data Final não pode ser maior que a data atual"},
        {"", "30/11/2026", "Intervalo inválido / A data inicial e a data final não formam um intervalo válido."},
    };
    for (const Caso &c : casos) {
        // Emptied in each round so that the comparison sees the message of that round alone.
        pedidos.clear();
        f.MaskEdit1->setText(QString::fromUtf8(c.inicial));
        f.MaskEdit2->setText(QString::fromUtf8(c.final_));
        EXPECT_TRUE(f.Gerar().isEmpty());
        EXPECT_EQ(pedidos, QStringList{QString::fromUtf8(c.esperado)});
    }
    // Holds when the folder was never made and also when it exists but is empty.
    EXPECT_FALSE(QDir(pasta + QStringLiteral("/Sintegra")).exists() && !QDir(pasta + QStringLiteral("/Sintegra")).isEmpty());
}

TEST_F(TelaSintegra, WritesTheFileOfTheStartMonthAndReplacesIt)
{
    TfrmSintegra f(*dados);
    f.DefinirHoje(QDate(2026, 12, 19));
    f.Preparar();
    // The purpose is written as a character of its own and not as the index: entry 2 ends record
    // 10 with "5", and entry 0 below ends it with "1".
    f.ComboBox3->setCurrentIndex(2);
    // Ticking the box asks for the inventory at the date in MaskEdit3, here the last day of the
    // period.
    f.CheckBox1->setChecked(true);
    f.MaskEdit3->setText(QStringLiteral("30/11/2026"));
    const QString a = f.Gerar();
    EXPECT_EQ(a, arquivo(QStringLiteral("112026.txt")));
    EXPECT_EQ(pedidos, QStringList{QStringLiteral("Informação / Geração concluída")});
    QStringList l = linhas(a);
    ASSERT_EQ(l.size(), 7) << "10, 11, 61, 61R, 75 and two 90 (no balance: nothing in, 2 out)";
    EXPECT_EQ(l[0].right(1), QStringLiteral("5"));
    EXPECT_EQ(l[0].mid(16, 14), QStringLiteral("ISENTO        "));
    // The memo shows what was written, line by line; toPlainText separates its lines by a bare LF.
    EXPECT_EQ(f.Memo1->toPlainText().split(QLatin1Char('\n')), l);

    // A second "Gerar" reads fresh data and replaces the file.
    apoio_sintegra::TMovimento(dados->Conexao).Cupom(2, 1, QDate(2026, 11, 4), 11, 1, "1", "10");
    // Entry 0 changes the purpose, so a file that was not replaced would still end its first line
    // in "5".
    f.ComboBox3->setCurrentIndex(0);
    f.Gerar();
    l = linhas(a);
    EXPECT_EQ(l[0].right(1), QStringLiteral("1"));
    // Record 61 gains a line for 04/11, while 61R stays at one because product, month and rate are
    // the same.
    EXPECT_EQ(l.size(), 8) << "a second day of 61";
}

TEST_F(TelaSintegra, AFailureWritesNothingAndKeepsTheOlderFile)
{
    TfrmSintegra f(*dados);
    f.DefinirHoje(QDate(2026, 12, 19));
    f.Preparar();
    const QString a = f.Gerar();
    ASSERT_FALSE(a.isEmpty());
    // Kept for comparison; the receipt added next would change the file if it were written again.
    const QStringList antes = linhas(a);

    apoio_sintegra::TMovimento(dados->Conexao).Cupom(2, 1, QDate(2026, 11, 4), 11, 1, "1", "10");
    // Called with the name of each query before it runs; throwing at qry61 alone lets the queries
    // ahead of it succeed, so the failure comes with part of the work done.
    sintegra::TGeradorSintegra::AntesDaConsulta = [](const QString &nome) {
        if (nome == QLatin1String("qry61"))
            throw db::Error(db::ErrorKind::Other, QStringLiteral("consulta recusada"));
    };
    pedidos.clear();
    EXPECT_TRUE(f.Gerar().isEmpty());
    EXPECT_EQ(pedidos, QStringList{QStringLiteral("Erro / Erro ao gerar arquivo do sintegra!\rErro: consulta recusada")});
    // The older content survives even though the database now holds one receipt more.
    EXPECT_EQ(linhas(a), antes);

    // A negative value stops the file before anything is written.
    sintegra::TGeradorSintegra::AntesDaConsulta = nullptr;
    // Receipt 2 is alone on its day, so the -5 is not offset by the 20 of receipt 1 and reaches
    // record 61 as a negative total.
    dados->Conexao.execute(QStringLiteral("UPDATE NFCE_DETALHE SET TOTAL = -5 WHERE CODIGO = 2"));
    dados->Conexao.commit();
    pedidos.clear();
    EXPECT_TRUE(f.Gerar().isEmpty());
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_TRUE(pedidos[0].startsWith(QStringLiteral("Erro / Erro ao gerar arquivo do sintegra!\rErro: Valor negativo no registro 61, campo Valor Total: ")))
        << qPrintable(pedidos[0]);
    EXPECT_EQ(linhas(a), antes);
    // Also shows that neither failure left a temporary file beside the good one.
    EXPECT_EQ(QDir(pasta + QStringLiteral("/Sintegra")).entryList(QDir::Files), QStringList{QStringLiteral("112026.txt")});
}
