// One EFD ICMS/IPI run as the screen starts it: the step totals and texts, the month's header,
// the MEI notice, "Sem Movimento", regenerating, the findings answered, the regime notice, the
// SAT coupons, the run lock, the E116 warning at the end and the 1601 rows typed by hand.

#include "core/data/Dados.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "fiscal/taxfiles/sped/DadosSped.h"
#include "fiscal/taxfiles/sped/GeraSped.h"
#include "tests/support/BancoTeste.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sped;

namespace {

// Builds an exact decimal from literal text, so that amounts such as 1.80 reach the database and
// the comparisons without a binary rounding error.
db::Decimal D(const char *s) { return db::Decimal::fromString(QString::fromLatin1(s)); }

// TDialogo::Confirmar's answers; the findings' options are 0 copy, 1 cancel, 2 generate.
const TRespostaDialogo NAO = TRespostaDialogo::Botao(0), SIM = TRespostaDialogo::Botao(1), OK = TRespostaDialogo::Botao(0);
// Every question answered with its default (Enter): "Sim", "Gerar mesmo assim", "OK".
void ResponderPadrao()
{
    // Padrao is the index of the button the dialogue itself marks as its default, so this suits
    // runs where the number of questions does not matter. It stays in force until TearDown removes
    // it.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) { return TRespostaDialogo::Botao(p.Padrao); });
}

// Fixture for the whole run. The migrated database is shared by the suite, while the connection,
// the rows, the output folder and the TGeraSpedFiscal under test are made again for each test. A
// test changes rows, queues the answers to the dialogues, calls Gerar and then checks the return
// value, Fim, Passos, the recorded dialogues, the SPED tables and the text file.
class Run : public ::testing::Test {
protected:
    // The database is prepared once for the suite, so its rows survive from one test to the next;
    // SetUp has to clear whatever the previous test left.
    static void SetUpTestSuite()
    {
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("efd_icms_run")));
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("efd_icms_run")));
    }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    // The order matters: the connection opens before any SQL, the rows exist before the company
    // query is opened, and sp and g are built last because they work on dados.
    void SetUp() override
    {
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco->params());
        // Rows that point at others go first, for example NFCE_DETALHE before NFCE_MASTER,
        // PEMISSOES before TELAS and PRODUTO before UNIDADE, so that a foreign key between them
        // cannot stop the delete.
        for (const char *t : {"SPED_PRODUTOS", "SPED_PARTICIPANTES", "SPED_UNIDADE", "SPED_C190", "SPED_C170", "SPED_C100", "SPED_H010", "SPED_H005",
                              "SPED_1601", "SPED_AJUSTES", "SPED_CONFIG", "CONTADOR", "PEMISSOES", "TELAS", "NFCE_DETALHE", "NFCE_MASTER", "PRODUTO", "UNIDADE",
                              "PESSOA", "EMPRESA", "CFOP"})
            sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // Rows with a code of zero or less are left alone, which is why the tests count and read
        // SPED with the same CODIGO > 0 filter.
        sql(QStringLiteral("DELETE FROM SPED WHERE CODIGO > 0"));
        inserir("EMPRESA", {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("MERCADO SAO JOAO LTDA")},
                            {QStringLiteral("FANTASIA"), QStringLiteral("MERCADO")}, {QStringLiteral("CNPJ"), QStringLiteral("11.222.333/0001-81")},
                            {QStringLiteral("CRT"), 3}, {QStringLiteral("UF"), QStringLiteral("SP")}, {QStringLiteral("ID_CIDADE"), 3550308},
                            {QStringLiteral("IE"), QStringLiteral("110042490114")}});
        // With CRT 3 in EMPRESA this configuration is reported as "Lucro Real". Other tests change
        // one side at a time: the CRT to contradict it, or COD_REC_DEB_ICMS to NULL to provoke the
        // warning at the end.
        sql(QStringLiteral("INSERT INTO SPED_CONFIG (FK_EMPRESA, IND_PERFIL, IND_ATIV, COD_REGIME_TRIBUTARIO, COD_INC_TRIB, COD_REC_DEB_ICMS, COD_TIPO_CONT, IND_REG_CUM) "
                           "VALUES (1, 'B', 'C', '2', '1', '046-2', '1', '2')"));
        // Code 1 is the accountant that novembro() asks for; PendenciasDaPreValidacao deletes this
        // row to cause a finding.
        sql(QStringLiteral("INSERT INTO CONTADOR (CODIGO, NOME, CPF, CRC, CEP, COD_MUN, FK_EMPRESA, EMAIL) "
                           "VALUES (1, 'ANA CONTADORA', '52998224725', '1SP123', '01310100', 3550308, 1, 'ana@contab.com.br')"));
        // The CFOP, the unit and product 1 below are the ones that cupom() puts on its item, so a
        // default receipt refers to registers that exist.
        sql(QStringLiteral("INSERT INTO CFOP (CODIGO, TIPO) VALUES ('5102', 'S')"));
        sql(QStringLiteral("INSERT INTO UNIDADE (CODIGO, DESCRICAO) VALUES ('UN', 'UNIDADE')"));
        inserir("PRODUTO", {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("DESCRICAO"), QStringLiteral("REFRIGERANTE")},
                            {QStringLiteral("UNIDADE"), QStringLiteral("UN")}, {QStringLiteral("TIPO"), QStringLiteral("00-MERCADORIA PARA REVENDA")},
                            {QStringLiteral("NCM"), QStringLiteral("22021000")}, {QStringLiteral("CODBARRA"), QStringLiteral("7891234567895")}});
        // Both codes end up in the SPED header, and user 1 is also the one whose right to clear
        // the 1601 rows is tested.
        dados->idEmpresa = 1;
        dados->idUsuario = 1;
        // Opened while the CRT is still 3. Tests that update EMPRESA afterwards expect Gerar to
        // work with the new value, not with what was read here.
        dados->qryEmpresa.Abrir();
        sp = std::make_unique<TDadosSped>(*dados);
        pasta = std::make_unique<QTemporaryDir>();
        // Keeps the diagnostics in this test's temporary folder, so the log read later holds no
        // lines from another test.
        sp->ArquivoDiagnostico = QDir(pasta->path()).filePath(QStringLiteral("sped_diag.log"));
        g = std::make_unique<TGeraSpedFiscal>(*dados, *sp);
        g->PastaSped = pasta->path();
        // Each run adds its announced number of steps, and the list is not emptied between runs of
        // the same test; after a second run the value to look at is totais.last().
        g->AoIniciarProgresso = [this](int t) { totais << t; };
        g->AoConcluirProgresso = [this] { ++concluidos; };
        // The recorded dialogues belong to TDialogo and not to the fixture, so those of an earlier
        // test would otherwise show up in titulos().
        TDialogo::LimparPedidos();
    }
    // Destroys in the reverse order of construction, since g was given sp and dados, and sp was
    // given dados. The temporary folder goes later, with the fixture itself.
    void TearDown() override
    {
        TDialogo::RemoverRespondedor();
        g.reset();
        sp.reset();
        dados.reset();
    }
    // Commits at once, so that the run does not start inside a transaction opened here and a
    // second connection can see the rows.
    void sql(const QString &s, const QVariantHash &p = {})
    {
        dados->Conexao.execute(s, p);
        dados->Conexao.commit();
    }
    // The commit after a plain read ends its transaction, so the next check starts a new one and
    // does not keep an old view of the data.
    QVariant valor(const QString &s)
    {
        const QVariant v = dados->Conexao.scalar(s);
        dados->Conexao.commit();
        return v;
    }
    // The caller names just the columns that matter to the test; the helper receives these values
    // together with a default text.
    void inserir(const char *tabela, const QVariantHash &v)
    {
        teste::InserirMinimo(dados->Conexao, QString::fromLatin1(tabela), v, QStringLiteral("N"));
        dados->Conexao.commit();
    }
    // An authorised receipt of 10.00 (model 65, or 59 for a SAT coupon) with one item.
    void cupom(int cod, const char *modelo, const char *cst = "000")
    {
        // The same number serves as code and receipt number, so each call in a test needs a
        // different cod. The date lies inside the period of novembro(), otherwise the run would
        // have nothing to import.
        inserir("NFCE_MASTER", {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("NUMERO"), cod}, {QStringLiteral("SERIE"), QStringLiteral("1")},
                                {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("SITUACAO"), QStringLiteral("T")},
                                {QStringLiteral("MODELO"), QString::fromLatin1(modelo)}, {QStringLiteral("DATA_EMISSAO"), QDate(2026, 11, 20)},
                                {QStringLiteral("TOTAL"), QVariant::fromValue(D("10"))}, {QStringLiteral("SUBTOTAL"), QVariant::fromValue(D("10"))},
                                {QStringLiteral("CHAVE"), QStringLiteral("3526111122233300018165001000000%1123456789").arg(cod, 3, 10, QLatin1Char('0'))}});
        // FKVENDA ties the item to the receipt above. The amounts agree with each other: a base of
        // 10.00 at 18% gives 1.80 of ICMS. The cst argument changes the code alone, so a refused
        // CST still comes with consistent values.
        inserir("NFCE_DETALHE", {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("FKVENDA"), cod}, {QStringLiteral("ITEM"), 1},
                                 {QStringLiteral("ID_PRODUTO"), 1}, {QStringLiteral("QTD"), QVariant::fromValue(D("1"))},
                                 {QStringLiteral("TOTAL"), QVariant::fromValue(D("10"))}, {QStringLiteral("CST"), QString::fromLatin1(cst)},
                                 {QStringLiteral("CFOP"), QStringLiteral("5102")}, {QStringLiteral("CST_PIS"), QStringLiteral("01")},
                                 {QStringLiteral("CST_COFINS"), QStringLiteral("01")}, {QStringLiteral("UNIDADE"), QStringLiteral("UN")},
                                 {QStringLiteral("ALIQ_ICMS"), QVariant::fromValue(D("18"))}, {QStringLiteral("VALOR_ICMS"), QVariant::fromValue(D("1.80"))},
                                 {QStringLiteral("BASE_ICMS"), QVariant::fromValue(D("10"))}});
    }
    // The plain request for the month. Substituto, SemMovimento and Inventario keep their
    // defaults, which the first test sees as REMESSA "O", SEMMOVIMENTO "F" and no inventory step.
    static TPedidoSpedFiscal novembro()
    {
        TPedidoSpedFiscal p;
        p.Empresa = 1;
        p.Contador = 1;
        p.Inicio = QDate(2026, 11, 1);
        p.Fim = QDate(2026, 11, 30);
        return p;
    }
    // The name is written out here instead of calling NomeCaminho, so a change in the naming rule
    // makes these tests fail too.
    QString arquivo() const { return QDir(pasta->path()).filePath(QStringLiteral("11222333000181_SPF_112026.txt")); }
    // Gives the dialogues in the order they were asked, as "title / text". Comparing the whole
    // list also proves that no other dialogue appeared; Detalhes is not part of it and is checked
    // apart.
    QStringList titulos()
    {
        QStringList r;
        for (const TPedidoDialogo &p : TDialogo::Pedidos())
            r << p.Titulo + QStringLiteral(" / ") + p.Texto;
        return r;
    }
    // Returns the first line of the register and ignores later ones. A missing file and a missing
    // register both give an empty string, so a comparison with the expected line fails in either
    // case.
    QString linhaDoArquivo(const QString &reg)
    {
        QFile f(arquivo());
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        // Every line begins with a bar, so the search includes the bars on both sides: "0001"
        // matches "|0001|" at the start and not the same digits in another field.
        for (const QString &l : QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n")))
            if (l.startsWith(QLatin1Char('|') + reg + QLatin1Char('|')))
                return l;
        return QString();
    }

    static teste::Banco *banco;
    std::unique_ptr<TDados> dados;
    std::unique_ptr<TDadosSped> sp;
    std::unique_ptr<TGeraSpedFiscal> g;
    std::unique_ptr<QTemporaryDir> pasta;
    // Filled by the progress handlers set in SetUp: one entry per announced total here, and one
    // count per finished progress in concluidos.
    QList<int> totais;
    int concluidos = 0;
};
teste::Banco *Run::banco = nullptr;

// Everything but the digits leaves the CNPJ, the day plays no part and the month has no leading
// zero: February 2024 gives 22024 and November 2026 gives 112026.
TEST(NomeCaminho, MesSemZeroEAno)
{
    EXPECT_EQ(TGeraSpedFiscal::NomeCaminho(QStringLiteral("11.222.333/0001-81"), QDate(2024, 2, 15)), QStringLiteral("11222333000181_SPF_22024.txt"));
    EXPECT_EQ(TGeraSpedFiscal::NomeCaminho(QStringLiteral(" 11 222 333 (0001) 81"), QDate(2026, 11, 1)), QStringLiteral("11222333000181_SPF_112026.txt"));
}

// A month with one receipt: the steps in order, the header written, the file, the success.
TEST_F(Run, MesComDocumentoGeraArquivoECabecalho)
{
    cupom(1, "65");
    // A single answer is enough because a clean first run asks nothing and shows just the success
    // message.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    ASSERT_TRUE(g->Gerar(novembro())) << qPrintable(g->MemoErro) << qPrintable(g->Passos.join(QLatin1Char(10)));
    EXPECT_EQ(totais, QList<int>{21});
    // The end of the progress must be signalled once per run, here on success and in other tests
    // when the run stops early.
    EXPECT_EQ(concluidos, 1);
    EXPECT_EQ(g->Passos.first(), QStringLiteral("Consultando dados..."));
    EXPECT_EQ(g->Passos[1], QStringLiteral("Regime detectado: Lucro Real"));
    for (const char *t : {"Renovando registros anteriores...", "Inserindo cabeçalho do SPED...", "Importando participantes...",
                          "Consolidando registros C190 (totais por CST/CFOP)...", "Gerando Bloco 0 (cadastros)...", "Gerando Bloco H (inventário)...",
                          "Salvando arquivo TXT..."})
        EXPECT_TRUE(g->Passos.contains(QString::fromUtf8(t))) << t;
    EXPECT_FALSE(g->Passos.contains(QStringLiteral("Importando inventário (Bloco H)...")));
    EXPECT_EQ(g->Passos.last(), QStringLiteral("SPED Fiscal finalizado com sucesso!"));
    // The announced total is an upper limit for the steps written, so the progress cannot run past
    // its end.
    EXPECT_LE(g->Passos.size(), 21);
    EXPECT_TRUE(QFile::exists(arquivo()));
    EXPECT_EQ(g->Caminho, arquivo());
    EXPECT_EQ(titulos(), QStringList{QStringLiteral("Pronto / Sped Fiscal Gerado com sucesso")});
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED WHERE CODIGO > 0")).toInt(), 1);
    // One string checks five columns: "O" for REMESSA, "F" for SEMMOVIMENTO, then accountant, user
    // and company, each 1. A NULL in any of them makes the whole concatenation NULL and fails the
    // check.
    EXPECT_EQ(valor(QStringLiteral("SELECT REMESSA || SEMMOVIMENTO || FK_CONTADOR || FK_USUARIO || FK_EMPRESA FROM SPED WHERE CODIGO > 0")).toString(),
              QStringLiteral("OF111"));
    EXPECT_EQ(valor(QStringLiteral("SELECT DTEMISSAO FROM SPED WHERE CODIGO > 0")).toDate(), QDate::currentDate());
    // The line starts with a bar, so section 0 is empty, section 1 is "C100" and section 5 holds
    // the document model.
    EXPECT_EQ(linhaDoArquivo(QStringLiteral("C100")).section(QLatin1Char('|'), 5, 5), QStringLiteral("65"));
    // Every step is in the diagnostics file, the lock is released.
    QFile diag(g->ArquivoDiagnostico());
    ASSERT_TRUE(diag.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(diag.readAll());
    // The two spaces and the line break are part of the match, so the step must stand as a line's
    // ending with nothing after it.
    EXPECT_TRUE(log.contains(QStringLiteral("  Inserindo cabeçalho do SPED...\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("  SPED Fiscal finalizado com sucesso!\n")));
    EXPECT_FALSE(sp->TemTrava());

    // Again: "O SPED Fiscal deste mês já foi gerado!" answered "Não" writes nothing, but the
    // staging tables are already empty.
    QFile::remove(arquivo());
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({NAO});
    EXPECT_FALSE(g->Gerar(novembro()));
    EXPECT_EQ(g->Fim, TFimSpedFiscal::NaoRegerar);
    EXPECT_EQ(titulos(), QStringList{QStringLiteral("Sped Fiscal / O SPED Fiscal deste mês já foi gerado!\nDeseja gerar o SPED Fiscal novamente?")});
    EXPECT_FALSE(QFile::exists(arquivo()));
    // The staging tables are emptied before the question is asked, so a refusal does not bring the
    // old rows back; the header row survives.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED_C100")).toInt(), 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED WHERE CODIGO > 0")).toInt(), 1);

    // "Sim": the same header row, updated (SUBSTITUTO), and the file again.
    TDialogo::ResponderEmOrdem({SIM, OK});
    TPedidoSpedFiscal p = novembro();
    p.Substituto = true;
    EXPECT_TRUE(g->Gerar(p)) << qPrintable(g->MemoErro);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED WHERE CODIGO > 0")).toInt(), 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT REMESSA FROM SPED WHERE CODIGO > 0")).toString(), QStringLiteral("S"));
    // The 1 in the third field is the file's side of Substituto, as REMESSA "S" is the header's
    // side.
    EXPECT_TRUE(linhaDoArquivo(QStringLiteral("0000")).startsWith(QStringLiteral("|0000|020|1|")));
}

// The notice comes before the header is written, so a refused MEI company leaves no row in SPED
// that would later make the month look generated. The progress is still closed.
TEST_F(Run, MeiSemCabecalhoNemArquivo)
{
    sql(QStringLiteral("UPDATE EMPRESA SET CRT = 4"));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    EXPECT_FALSE(g->Gerar(novembro()));
    EXPECT_EQ(g->Fim, TFimSpedFiscal::Mei);
    EXPECT_EQ(titulos(), QStringList{QStringLiteral("MEI dispensado / Empresa cadastrada como MEI (EMPRESA.CRT=4).\n\n"
                                                    "O MEI e DISPENSADO da entrega da EFD ICMS/IPI (SPED Fiscal).")});
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED WHERE CODIGO > 0")).toInt(), 0);
    EXPECT_FALSE(QFile::exists(arquivo()));
    EXPECT_EQ(concluidos, 1);
}

// "Sem Movimento": 11 steps (12 with the inventory), no import and no pre-validation, "T".
TEST_F(Run, SemMovimento)
{
    // A receipt does exist in the month, which shows that the option itself keeps block C empty
    // and not a lack of documents.
    cupom(1, "65");
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    TPedidoSpedFiscal p = novembro();
    p.SemMovimento = true;
    p.Inventario = {true, QDate(2026, 11, 30), 1};
    ASSERT_TRUE(g->Gerar(p)) << qPrintable(g->MemoErro);
    EXPECT_EQ(totais, QList<int>{12});
    EXPECT_FALSE(g->Passos.contains(QStringLiteral("Importando participantes...")));
    EXPECT_EQ(valor(QStringLiteral("SELECT SEMMOVIMENTO FROM SPED WHERE CODIGO > 0")).toString(), QStringLiteral("T"));
    EXPECT_EQ(linhaDoArquivo(QStringLiteral("C001")), QStringLiteral("|C001|1|"));
    EXPECT_EQ(linhaDoArquivo(QStringLiteral("0001")), QStringLiteral("|0001|0|"));
    p.Inventario = {};
    // The first run left a header for November, so the second one begins with the question about
    // generating again.
    TDialogo::ResponderEmOrdem({SIM, OK});
    ASSERT_TRUE(g->Gerar(p));
    EXPECT_EQ(totais.last(), 11);
    // Passos holds the steps of the latest run alone: 11 after this run, although the one before
    // it had announced 12. Here every announced step is really taken.
    EXPECT_EQ(g->Passos.size(), 11) << qPrintable(g->Passos.join(QLatin1Char('\n')));
}

// The findings: closed with Esc, "Cancelar - vou corrigir", or "Gerar mesmo assim" after copying.
TEST_F(Run, PendenciasDaPreValidacao)
{
    cupom(1, "65", "065");   // a CST_ICMS the validator refuses
    sql(QStringLiteral("DELETE FROM CONTADOR"));   // and no accountant
    // The answers are those given from the findings onwards; gera is both the expected result of
    // Gerar and whether the file must exist.
    struct Caso { QList<TRespostaDialogo> respostas; bool gera; };
    const Caso casos[] = {
        {{TRespostaDialogo::Sair()}, false},
        {{TRespostaDialogo::Botao(1)}, false},
        {{TRespostaDialogo::Botao(0), TRespostaDialogo::Botao(0), TRespostaDialogo::Botao(2), TRespostaDialogo::Botao(0)}, true},
    };
    bool primeira = true;
    for (const Caso &c : casos) {
        QFile::remove(arquivo());
        TDialogo::LimparPedidos();
        QList<TRespostaDialogo> r = c.respostas;
        // A cancelled run keeps its header, so from the second case on the question about
        // generating again comes before the findings.
        if (!primeira)
            r.prepend(SIM);   // to generating the month again
        primeira = false;
        TDialogo::ResponderEmOrdem(r);
        // The accountant is 0 because its row was deleted above; the dates are the same as in
        // novembro().
        EXPECT_EQ(g->Gerar({1, 0, QDate(2026, 11, 1), QDate(2026, 11, 30)}), c.gera);
        EXPECT_EQ(QFile::exists(arquivo()), c.gera);
        const QList<TPedidoDialogo> pedidos = TDialogo::Pedidos();
        // The title goes on after this prefix, so only its start is compared. In the last case the
        // findings appear twice and the first showing is the one examined.
        const auto achados = std::find_if(pedidos.begin(), pedidos.end(), [](const TPedidoDialogo &p) { return p.Titulo.startsWith(QStringLiteral("Pre-validacao SPED - ")); });
        ASSERT_NE(achados, pedidos.end());
        EXPECT_EQ(achados->Opcoes, (QStringList{QStringLiteral("Copiar pendencias"), QStringLiteral("Cancelar - vou corrigir"), QStringLiteral("Gerar mesmo assim")}));
        EXPECT_TRUE(achados->Detalhes.contains(QStringLiteral("Registros afetados:")));
        // Exactly one such step per run, even when the findings are shown again after copying.
        EXPECT_TRUE(g->Passos.filter(QStringLiteral("pendencia(s) detectada(s).")).size() == 1);
        if (!c.gera) {
            EXPECT_EQ(g->Passos.last(), QStringLiteral("Geração cancelada pelo usuário (pre-validação)."));
            EXPECT_EQ(g->Fim, TFimSpedFiscal::Cancelado);
            // The header and the staging rows stay.
            EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED_C100")).toInt(), 1);
        } else {
            EXPECT_TRUE(titulos().contains(QStringLiteral("Atenção / Pendencias copiadas para a area de transferencia.")));
        }
    }
}

// SPED_CONFIG says "Lucro Real", EMPRESA.CRT 1: the company's register wins and the notice names both.
TEST_F(Run, RegimeDoCrtPrevalece)
{
    sql(QStringLiteral("UPDATE EMPRESA SET CRT = 1"));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    TPedidoSpedFiscal p = novembro();
    // Without movement there is no import and no pre-validation, so the regime lines can be
    // checked without any receipt.
    p.SemMovimento = true;
    ASSERT_TRUE(g->Gerar(p)) << qPrintable(g->MemoErro);
    EXPECT_EQ(g->Passos[1], QStringLiteral("Regime detectado: Simples Nacional"));
    // The notice directly follows the regime it explains, at index 2; when both sources agree, the
    // run goes on without it.
    EXPECT_EQ(g->Passos[2], QStringLiteral("AVISO: SPED_CONFIG diz \"Lucro Real\" - cadastro desatualizado. EMPRESA.CRT prevaleceu."));
}

TEST_F(Run, CuponsSatInterrompem)
{
    // One receipt of each model, so the count of 1 in the message proves that model 65 is not
    // counted as a SAT coupon.
    cupom(1, "65");
    cupom(2, "59");
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    EXPECT_FALSE(g->Gerar(novembro()));
    EXPECT_EQ(g->Fim, TFimSpedFiscal::CuponsSat);
    EXPECT_EQ(g->Passos.last(), QStringLiteral("Geração interrompida: o período tem cupons fiscais SAT (modelo 59)."));
    const QList<TPedidoDialogo> p = TDialogo::Pedidos();
    ASSERT_EQ(p.size(), 1);
    EXPECT_EQ(p[0].Titulo, QStringLiteral("Sped Fiscal"));
    EXPECT_EQ(p[0].Texto, QStringLiteral("O período tem 1 cupom(ns) fiscal(is) SAT (modelo 59)."));
    EXPECT_EQ(p[0].Detalhes, QStringList{QStringLiteral("Os registros dos cupons SAT (C800 a C890) ainda não são gerados; nenhum arquivo foi gerado.")});
    EXPECT_FALSE(QFile::exists(arquivo()));
    // Unlike the MEI notice, this check comes after the header is written, so the row stays
    // although no file is produced.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED WHERE CODIGO > 0")).toInt(), 1);
    EXPECT_EQ(concluidos, 1);
}

// Another computer's run holds the lock: the message and nothing changed.
TEST_F(Run, OutroComputadorGerando)
{
    // A leftover staging row acts as a marker. A run that got the lock would empty SPED_C100, so
    // finding it still there proves that the lock is taken before the cleanup.
    sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, FK_SPED, NUM_DOC) VALUES (99, 99, 1)"));
    // A second TDados with its own connection plays the other computer, because the lock has to be
    // held outside the connection of the run under test.
    TDados outro;
    outro.Conexao.open(banco->params());
    TDadosSped outroSped(outro);
    ASSERT_TRUE(outroSped.TomarTrava());
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    EXPECT_FALSE(g->Gerar(novembro()));
    EXPECT_EQ(g->Fim, TFimSpedFiscal::Ocupado);
    EXPECT_EQ(titulos(), QStringList{QStringLiteral("Sped Fiscal / ") + MensagemSpedOcupado()});
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED_C100")).toInt(), 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPED WHERE CODIGO > 0")).toInt(), 0);
    // The database is shared by the suite, so the lock is given back here and cannot make a later
    // run find it busy.
    outroSped.LiberarTrava();
}

// ICMS due without a revenue code: the file is written, the end says so; a failure asks to see it.
TEST_F(Run, AvisoNoFimEFalha)
{
    cupom(1, "65");
    // The receipt of cupom() leaves 1.80 of ICMS due, so the missing code matters. It gives a
    // warning and does not stop the file.
    sql(QStringLiteral("UPDATE SPED_CONFIG SET COD_REC_DEB_ICMS = NULL"));
    ResponderPadrao();
    ASSERT_TRUE(g->Gerar(novembro())) << qPrintable(g->MemoErro) << qPrintable(g->Passos.join(QLatin1Char(10)));
    const TPedidoDialogo p = TDialogo::Pedidos().last();
    EXPECT_EQ(p.Titulo + QStringLiteral(" / ") + p.Texto, QStringLiteral("Pronto / Sped Fiscal gerado com avisos"));
    ASSERT_EQ(p.Detalhes.size(), 1);
    EXPECT_TRUE(p.Detalhes[0].startsWith(QStringLiteral("AVISO IMPORTANTE")));
    // The warning is shown twice over, in the final dialogue and as a step, with the same text.
    EXPECT_TRUE(g->Passos.contains(p.Detalhes[0]));
    EXPECT_TRUE(QFile::exists(arquivo()));

    // A 1601 row whose administrator is no code fails the run: "Sped está com erro!" and its text.
    sql(QStringLiteral("UPDATE SPED_CONFIG SET IND_CART = 'S', CONFIG_1601 = 'M'"));
    sql(QStringLiteral("INSERT INTO SPED_1601 (CODIGO, COD_PART_IP, TOT_VS, TOT_ISS, TOT_OUTROS, FK_EMPRESA) VALUES (1, 'X', 1, 0, 0, 1)"));
    TDialogo::LimparPedidos();
    // ResponderPadrao is still in force: its defaults accept generating the month again and then
    // ask to see the error.
    EXPECT_FALSE(g->Gerar(novembro()));
    EXPECT_EQ(g->Fim, TFimSpedFiscal::Falhou);
    EXPECT_TRUE(g->MemoErro.startsWith(QStringLiteral("Falha ao gerar SPED: "))) << qPrintable(g->MemoErro);
    const QStringList t = titulos();
    ASSERT_GE(t.size(), 2);
    // Counted from the end, because the question about generating again comes before these two
    // dialogues.
    EXPECT_EQ(t[t.size() - 2], QStringLiteral("Sped Fiscal / Sped está com erro!\nDeseja visualizar erro?"));
    EXPECT_EQ(t.last(), QStringLiteral("Atenção / ") + g->MemoErro);
    // The file of the first run may still be there, so the check is on the temporary one: a failed
    // run must not leave it behind, nor keep the lock.
    EXPECT_FALSE(QFile::exists(arquivo() + QStringLiteral(".tmp")));
    EXPECT_FALSE(sp->TemTrava());
}

// The hand-typed 1601 rows: the pick list, the save of the code alone, the refusals, the right to
// clear, and another company's rows never shown, cleared or written.
TEST_F(Run, Registro1601Digitado)
{
    sql(QStringLiteral("UPDATE SPED_CONFIG SET IND_CART = 'S', CONFIG_1601 = 'M'"));
    inserir("EMPRESA", {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("RAZAO"), QStringLiteral("OUTRA")}, {QStringLiteral("CNPJ"), QStringLiteral("22333444000181")}});
    inserir("PESSOA", {{QStringLiteral("CODIGO"), 7}, {QStringLiteral("RAZAO"), QStringLiteral("REDE CARTOES SA")}, {QStringLiteral("ADM"), QStringLiteral("S")},
                       {QStringLiteral("CNPJ"), QStringLiteral("01027058000191")}, {QStringLiteral("EMPRESA"), 1}});
    inserir("PESSOA", {{QStringLiteral("CODIGO"), 8}, {QStringLiteral("RAZAO"), QStringLiteral("CLIENTE")}, {QStringLiteral("ADM"), QStringLiteral("N")},
                       {QStringLiteral("EMPRESA"), 1}});
    // The other company's row has the same administrator on purpose, so a query that forgets the
    // company would pick it up and fail the checks below.
    sql(QStringLiteral("INSERT INTO SPED_1601 (CODIGO, COD_PART_IP, TOT_VS, TOT_ISS, TOT_OUTROS, FK_EMPRESA) VALUES (5, '37', 9, 0, 0, 2)"));
    EXPECT_TRUE(Carregar1601(dados->Conexao, 1).Habilitado());
    // Company 2 has no row in SPED_CONFIG, and that counts as not enabled.
    EXPECT_FALSE(Carregar1601(dados->Conexao, 2).Habilitado());
    // The code is a 3 followed by the person's code, so person 7 becomes 37. Person 8 is left out
    // because ADM is "N".
    EXPECT_EQ(Administradoras1601(dados->Conexao), QStringList{QStringLiteral("37 - REDE CARTOES SA")});

    TDialogo::ResponderEmOrdem({});
    // Near misses besides the blanks: 38 is a person who is no administrator, 3 has no person
    // after it, 7 lacks the leading 3, and 37A has a letter after a valid code.
    for (const char *ruim : {"", "  ", "X", "38", "3", "7", "37A"}) {
        TDialogo::LimparPedidos();
        TLinha1601 l;
        l.CodPartIp = QString::fromLatin1(ruim);
        EXPECT_FALSE(Gravar1601(*dados, 1, l)) << ruim;
        EXPECT_EQ(titulos(), QStringList{QStringLiteral("Atenção / Escolha em \"Adm. Pagamentos\" uma administradora de cartão da lista.")}) << ruim;
    }
    TLinha1601 l;
    // The text as it stands in the pick list is accepted, but just the part before the dash is
    // stored, as lista[0] shows.
    l.CodPartIp = QStringLiteral("37 - REDE CARTOES SA");
    l.TotVs = D("150.25");
    ASSERT_TRUE(Gravar1601(*dados, 1, l));
    // Gravar1601 writes the new code back into the row passed to it. The other company's row has
    // code 5 and this one gets 6, so the numbering runs across companies.
    EXPECT_EQ(l.Codigo, 6);
    const QVector<TLinha1601> lista = Listar1601(dados->Conexao, 1);
    ASSERT_EQ(lista.size(), 1);
    EXPECT_EQ(lista[0].CodPartIp, QStringLiteral("37"));
    EXPECT_EQ(lista[0].TotVs, D("150.25"));
    EXPECT_EQ(lista[0].TotIss, D("0"));

    // The run writes the company's row and not the other company's.
    cupom(1, "65");
    ResponderPadrao();
    ASSERT_TRUE(g->Gerar(novembro())) << qPrintable(g->MemoErro);
    // Amounts are written with a decimal comma and two places, and totals that were not typed come
    // out as 0,00. Company 2's value of 9 must not appear.
    EXPECT_EQ(linhaDoArquivo(QStringLiteral("1601")), QStringLiteral("|1601|37||150,25|0,00|0,00|"));
    // Section 8 is the seventh flag after the register name and follows IND_CART, so the 1010 line
    // agrees with the presence of a 1601 line.
    EXPECT_EQ(linhaDoArquivo(QStringLiteral("1010")).section(QLatin1Char('|'), 8, 8), QStringLiteral("S"));

    // "Limpar Dados" without EXCLUIR is refused; with it, "Não" keeps and "Sim" clears the company's rows.
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({OK});
    // The right is tested before the confirmation, so the refusal is the single dialogue shown.
    EXPECT_FALSE(Limpar1601(*dados, 1));
    EXPECT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos()[0].Titulo, QStringLiteral("Permissão negada"));
    // The right is a PEMISSOES row joining the user to the screen named MnSpedFiscal. It takes
    // effect on the next call, with no need to build dados again.
    inserir("TELAS", {{QStringLiteral("CODIGO"), 900}, {QStringLiteral("TELA"), QStringLiteral("MnSpedFiscal")}});
    inserir("PEMISSOES", {{QStringLiteral("FKTELA"), 900}, {QStringLiteral("FKUSUARIO"), 1},
                          {QStringLiteral("VISUALIZAR"), QStringLiteral("S")}, {QStringLiteral("EXCLUIR"), QStringLiteral("S")}});
    TDialogo::ResponderEmOrdem({NAO});
    EXPECT_FALSE(Limpar1601(*dados, 1));
    EXPECT_EQ(Listar1601(dados->Conexao, 1).size(), 1);
    TDialogo::ResponderEmOrdem({SIM});
    EXPECT_TRUE(Limpar1601(*dados, 1));
    EXPECT_EQ(Listar1601(dados->Conexao, 1).size(), 0);
    EXPECT_EQ(Listar1601(dados->Conexao, 2).size(), 1);
}

} // namespace
