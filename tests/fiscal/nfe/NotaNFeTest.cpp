// The NF-e note on a migrated database: numbering, totals, item stock, item taxes and spreading.
#include "fiscal/nfe/NotaNFe.h"

#include "dfe/LeitorNFe.h"

#include "catalogue/DMEstoque.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "tests/platform/dfe/Externo.h"
#include "tests/support/BancoTeste.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using db::Decimal;
using nfe::TNotaNFe;

namespace db {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// Decimal. With it a failed comparison shows the number as text, such as 18 against 1.80, and not
// the bytes of the object.
inline void PrintTo(const Decimal &d, std::ostream *os) { *os << d.toString().toStdString(); }
} // namespace db

namespace {

// Decimals are built from text so that an expected 0.70 or 20.5 is exact; a double literal could
// bring binary rounding into the comparison.
Decimal D(const char *s) { return Decimal::fromString(QString::fromLatin1(s)); }
// The same exact decimal wrapped as a QVariant, the form the column hashes and the datasets'
// definir take.
QVariant V(const char *s) { return QVariant::fromValue(D(s)); }

struct Prod {
    int codigo;
    QVariantHash extra; // PRODUTO columns beyond the defaults
};

// The base fixture: one migrated database for the whole suite, and for each test emptied tables, a
// new TDados and a company with its parameters and client 1. A test that walks through cases calls
// SetUp and TearDown itself inside its loop, so both must stay callable several times within one
// test.
class NotaNFe : public ::testing::Test {
protected:
    // GoogleTest runs this once for each suite, and the fixtures derived from this one inherit it.
    // The static pointer is therefore filled again for every derived suite, which works because
    // TearDownTestSuite deletes the database and clears the pointer first.
    static void SetUpTestSuite()
    {
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("nfe_nota")));
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("nfe_nota")));
    }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    // The steps depend on each other: the day's log folder goes first so that log checks see this
    // run's lines, the connection opens before the tables are emptied, and the EMPRESA row exists
    // before idEmpresa is set and qryEmpresa is opened on it.
    void SetUp() override
    {
        QDir(TLog::PastaDoDia()).removeRecursively();
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco->params());
        // Items, references and instalments are deleted before NFE_MASTER, whose rows they belong
        // to, and EMPRESA goes last. Tables outside this list (TRANSPORTADORA, CFOP, ESTOQUE_LOTE
        // and others) keep their rows from one test to the next, so a test that fills or changes
        // them clears or restores them itself.
        for (const char *t : {"NFE_DETALHE", "NFE_REFERENCIA", "NFE_FATURA", "NFE_MASTER", "CONTADOR_FISCAL", "PRODUTO",
                              "PRODUTO_COMPOSICAO", "PESSOA", "IBPT", "VENDAS_PARAMETROS", "EMPRESA"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // TABELA_ICMS comes filled by the migration and is not emptied, so the two rates the tests
        // calculate with are written back here: 18 within SP and 20.5 within BA. The interstate
        // difference of 20.5 - 7 = 13.5 % depends on them.
        c().execute(QStringLiteral("UPDATE TABELA_ICMS SET SP = 18 WHERE ORIGEM = 'SP'"));
        c().execute(QStringLiteral("UPDATE TABELA_ICMS SET BA = 20.5 WHERE ORIGEM = 'BA'"));
        c().commit();
        teste::InserirMinimo(c(), QStringLiteral("EMPRESA"),
                             {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FANTASIA"), QStringLiteral("LOJA")},
                              {QStringLiteral("UF"), QStringLiteral("SP")}, {QStringLiteral("CRT"), 3},
                              {QStringLiteral("NFE_SERIE"), 1}, {QStringLiteral("N_INICIAL_NFE"), 1},
                              {QStringLiteral("USAR_NUMERO_INICIAL"), QStringLiteral("N")},
                              {QStringLiteral("PUXA_CFOP_PRODUTO"), QStringLiteral("N")},
                              {QStringLiteral("RECOLHE_FCP"), QStringLiteral("S")}},
                             QStringLiteral("N"));
        teste::InserirMinimo(c(), QStringLiteral("VENDAS_PARAMETROS"),
                             {{QStringLiteral("EMPRESA"), 1}, {QStringLiteral("GERA_FI_ES"), QStringLiteral("N")}},
                             QStringLiteral("N"));
        pessoa(1, "SP", "0");
        c().commit();
        dados->idEmpresa = 1;
        dados->qryEmpresa.Abrir();
        TDialogo::LimparPedidos();
        // Every dialog gets button 0, which for the question about sending is "Não". A test that
        // needs another answer installs its own responder after SetUp; the next SetUp puts this
        // one back.
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    }
    void TearDown() override
    {
        // The note is destroyed before the TDados it was built on, since TNotaNFe is constructed
        // from a reference to it. Both resets accept an empty pointer, so this may run after a
        // case that left no note.
        TDialogo::RemoverRespondedor();
        nota.reset();
        dados.reset();
    }

    // The note's own connection: rows a helper writes and commits here are seen by the note
    // through the same connection.
    db::Connection &c() { return dados->Conexao; }
    void sql(const QString &s, const QVariantHash &p = {})
    {
        c().execute(s, p);
        c().commit();
    }
    // Reads one value and commits straight away, so that a check leaves no transaction open on the
    // connection the note goes on working with. A NULL comes back as a null QVariant, which cab
    // and it turn into zero.
    QVariant valor(const QString &s, const QVariantHash &p = {})
    {
        const QVariant v = c().scalar(s, p);
        c().commit();
        return v;
    }
    // The last argument is the ISENTO code: the tax tests use "0" for a contributor and "2" for a
    // non-contributor. Only the state and this code are set, so a document test that needs an
    // address or a CNPJ has to fill in those columns itself.
    void pessoa(int codigo, const char *uf, const char *isento)
    {
        teste::InserirMinimo(c(), QStringLiteral("PESSOA"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("EMPRESA"), 1},
                              {QStringLiteral("RAZAO"), QStringLiteral("CLIENTE %1").arg(codigo)},
                              {QStringLiteral("UF"), QString::fromLatin1(uf)}, {QStringLiteral("ISENTO"), QString::fromLatin1(isento)}},
                             QStringLiteral("N"));
        c().commit();
    }
    // The column name goes into the SQL text because a name cannot be a bound parameter; the value
    // is bound. There is no WHERE, as SetUp leaves a single company. Where a setting changes after
    // the note exists, the transmission tests for stock and mail call RecarregarConfiguracao for
    // the note to see it.
    void empresa(const char *coluna, const QVariant &v)
    {
        sql(QStringLiteral("UPDATE EMPRESA SET %1 = :V").arg(QLatin1String(coluna)), {{QStringLiteral("V"), v}});
    }
    // The defaults make the arithmetic easy to follow: price 10, stock 100, CST 000 and 18 % ICMS,
    // so one unit sold to a client in SP has a base of 10 and an ICMS of 1.80. A test passes in
    // `extra` just the columns it cares about.
    void produto(int codigo, QVariantHash extra = {})
    {
        QVariantHash v{{QStringLiteral("CODIGO"), codigo},
                       {QStringLiteral("EMPRESA"), 1},
                       {QStringLiteral("DESCRICAO"), QStringLiteral("PRODUTO %1").arg(codigo)},
                       {QStringLiteral("ATIVO"), QStringLiteral("S")},
                       {QStringLiteral("QTD_ATUAL"), V("100")},
                       {QStringLiteral("PR_VENDA"), V("10")},
                       {QStringLiteral("SERVICO"), QStringLiteral("N")},
                       {QStringLiteral("COMPOSICAO"), QStringLiteral("N")},
                       {QStringLiteral("CSTICMS"), QStringLiteral("000")},
                       {QStringLiteral("CST_EXTERNO"), QStringLiteral("000")},
                       {QStringLiteral("CSOSN"), QStringLiteral("102")},
                       {QStringLiteral("CSOSN_EXTERNO"), QStringLiteral("102")},
                       {QStringLiteral("ALIQ_ICMS_EXTERNO"), V("12")},
                       {QStringLiteral("ALIQ_ICM"), V("18")},
                       {QStringLiteral("NCM"), QStringLiteral("22030000")},
                       {QStringLiteral("CFOP"), QStringLiteral("5102")}};
        // QHash::insert replaces the value of a key already present, which is how a column in
        // `extra` wins over the default above.
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            v.insert(it.key(), it.value());
        teste::InserirMinimo(c(), QStringLiteral("PRODUTO"), v, QStringLiteral("N"));
        c().commit();
    }
    // The rates are given as text because the column holds text: one test stores "abc" to get a
    // rate that cannot be read. With the defaults an item of 10.00 yields 1 federal (10 %), 0.55
    // state (5.5 %) and 0 municipal.
    void ibpt(const char *ncm, const char *nacional = "10.00")
    {
        teste::InserirMinimo(c(), QStringLiteral("IBPT"),
                             {{QStringLiteral("CODIGO"), QString::fromLatin1(ncm)},
                              {QStringLiteral("NACIONALFEDERAL"), QString::fromLatin1(nacional)},
                              {QStringLiteral("IMPORTADOSFEDERAL"), QStringLiteral("20.00")},
                              {QStringLiteral("ESTADUAL"), QStringLiteral("5.50")},
                              {QStringLiteral("MUNICIPAL"), QStringLiteral("0")}},
                             QStringLiteral("N"));
        c().commit();
    }
    // A new note for recipient `cliente`, saved (numbered).
    void novaNota(int cliente = 1, QVariantHash cabecalho = {})
    {
        nota = std::make_unique<TNotaNFe>(*dados);
        // A failed ASSERT_TRUE inside a helper returns from the helper alone. The test is marked
        // as failed but carries on, so the first failure reported is the one to read.
        ASSERT_TRUE(nota->NovaNota());
        // Client and CFOP are set first and the caller's header columns after them, so a
        // `cabecalho` that names one of the two replaces it. All of it comes before GravarNota,
        // which gives the note its number.
        nota->qryVenda->definir(QStringLiteral("ID_CLIENTE"), cliente);
        nota->qryVenda->definir(QStringLiteral("CFOP"), 5102);
        for (auto it = cabecalho.constBegin(); it != cabecalho.constEnd(); ++it)
            nota->qryVenda->definir(it.key(), it.value());
        ASSERT_TRUE(nota->GravarNota());
    }
    void item(int produto, const char *qtd = "1", const char *preco = nullptr, QVariantHash extra = {})
    {
        // Product, quantity, price and extras are set in this order, so what the test passes is
        // written last. With no price given the item takes the product's PR_VENDA, which is why a
        // plain item(1) adds 10 to the note.
        ASSERT_TRUE(nota->NovoItem());
        nota->qryItem->definir(QStringLiteral("ID_PRODUTO"), produto);
        nota->qryItem->definir(QStringLiteral("QTD"), V(qtd));
        if (preco)
            nota->qryItem->definir(QStringLiteral("PRECO"), V(preco));
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            nota->qryItem->definir(it.key(), it.value());
        ASSERT_TRUE(nota->GravarItem());
    }
    Decimal cab(const char *coluna)
    {
        // Header amounts are read from NFE_MASTER and not from the open dataset, so a test proves
        // what was stored. The first query just finds out whether the value is null or empty,
        // which counts as 0; the second one fetches it.
        return Decimal::fromString(valor(QStringLiteral("SELECT %1 FROM NFE_MASTER WHERE CODIGO = :C").arg(QLatin1String(coluna)),
                                         {{QStringLiteral("C"), nota->qryVenda->valor(QStringLiteral("CODIGO"))}})
                                       .toString()
                                       .isEmpty()
                                       ? QStringLiteral("0")
                                       : valor(QStringLiteral("SELECT %1 FROM NFE_MASTER WHERE CODIGO = :C").arg(QLatin1String(coluna)),
                                               {{QStringLiteral("C"), nota->qryVenda->valor(QStringLiteral("CODIGO"))}})
                                             .toString());
    }
    // Reads a stored amount by the item's position in the current note, not by its own code, so
    // after a deletion item 2 is whichever row was renumbered to 2. A NULL gives zero, and a check
    // against 0 therefore also accepts a column that was not filled.
    Decimal it(int item, const char *coluna)
    {
        const QVariant v = valor(QStringLiteral("SELECT %1 FROM NFE_DETALHE WHERE FKNFE = :C AND ITEM = :I").arg(QLatin1String(coluna)),
                                 {{QStringLiteral("C"), nota->qryVenda->valor(QStringLiteral("CODIGO"))}, {QStringLiteral("I"), item}});
        return v.isNull() ? Decimal() : Decimal::fromString(v.toString());
    }
    // The text counterpart of it(), for codes such as CFOP, CST and ORIGEM. Trimming drops the
    // padding of fixed-width columns, and a NULL reads as an empty text.
    QString itTexto(int item, const char *coluna)
    {
        return valor(QStringLiteral("SELECT %1 FROM NFE_DETALHE WHERE FKNFE = :C AND ITEM = :I").arg(QLatin1String(coluna)),
                     {{QStringLiteral("C"), nota->qryVenda->valor(QStringLiteral("CODIGO"))}, {QStringLiteral("I"), item}})
            .toString()
            .trimmed();
    }
    Decimal saldo(int produto)
    {
        return Decimal::fromString(
            valor(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = :P"), {{QStringLiteral("P"), produto}}).toString());
    }
    // Returns the day's log of one category, or an empty text when nothing was logged and the file
    // does not exist. SetUp removes the day's folder, so counts of log lines belong to the current
    // test or the current case.
    static QString log(const char *categoria)
    {
        QFile f(TLog::Caminho(QLatin1String(categoria)));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Inserts a note straight into the table, with its number in series 1 taken but
    // CONTADOR_FISCAL untouched. This is how a test gets a counter that lags behind the numbers
    // already used.
    void notaExistente(int codigo, int numero)
    {
        teste::InserirMinimo(c(), QStringLiteral("NFE_MASTER"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("NUMERO"), numero},
                              {QStringLiteral("SERIE"), QStringLiteral("1")}, {QStringLiteral("FKEMPRESA"), 1},
                              {QStringLiteral("MODELO"), QStringLiteral("55")}, {QStringLiteral("SITUACAO"), QStringLiteral("2")}},
                             QStringLiteral("N"));
        c().commit();
    }

    static teste::Banco *banco;
    // Declared before `nota`, so even without TearDown the members would be destroyed in the right
    // order: the note first, then the data it refers to.
    std::unique_ptr<TDados> dados;
    std::unique_ptr<TNotaNFe> nota;
};

teste::Banco *NotaNFe::banco = nullptr;

// ---------------------------------------------------------------------------------------------
// Numbering

TEST_F(NotaNFe, ACounterBehindTheSeriesAdvancesAtMostTenTimes)
{
    // The counter stands at 100, so 101 is tried first. With 101 to 110 taken, ten advances reach
    // 111, which is free. With 101 to 111 taken, the ten advances end on 111, also occupied, and
    // the save is given up. Both cases therefore log exactly ten advances, and the second is the
    // first value past the limit.
    const struct {
        int ocupados; // notes 101 .. 100 + ocupados already hold their numbers
        bool grava;
        int numero;
    } casos[] = {{10, true, 111}, {11, false, 0}};
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.ocupados);
        // GoogleTest has already run SetUp once; this call starts the case on emptied tables and
        // an empty log. The TearDown at the end of the pass and the SetUp after the loop leave the
        // fixture in the state the framework's own TearDown expects.
        SetUp();
        teste::InserirMinimo(c(), QStringLiteral("CONTADOR_FISCAL"),
                             {{QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("MODELO"), QStringLiteral("55")},
                              {QStringLiteral("SERIE"), QStringLiteral("1")}, {QStringLiteral("ULTIMO_NUMERO"), 100}},
                             QStringLiteral("N"));
        c().commit();
        for (int k = 1; k <= caso.ocupados; ++k)
            notaExistente(1000 + k, 100 + k);
        // The note is built here and not with novaNota, because that helper asserts that the save
        // succeeds and one of the cases expects it to be refused.
        nota = std::make_unique<TNotaNFe>(*dados);
        ASSERT_TRUE(nota->NovaNota());
        nota->qryVenda->definir(QStringLiteral("ID_CLIENTE"), 1);
        EXPECT_EQ(nota->GravarNota(), caso.grava);
        const QString fiscal = log("Fiscal");
        EXPECT_EQ(fiscal.count(QStringLiteral("contador atras da serie, avancando")), 10);
        EXPECT_TRUE(fiscal.contains(QStringLiteral("avancando (10/10)")));
        if (caso.grava) {
            EXPECT_EQ(valor(QStringLiteral("SELECT NUMERO FROM NFE_MASTER WHERE CODIGO = :C"),
                            {{QStringLiteral("C"), nota->qryVenda->valor(QStringLiteral("CODIGO"))}})
                          .toInt(),
                      caso.numero);
            // Zero means that no number is pending: the one allocated became a note. After a
            // failed insert the field keeps the number, as the test about the burnt number shows.
            EXPECT_EQ(nota->FNumeroAlocado, 0);
        } else {
            // The eleven rows are the ones inserted above. The message lists the eleven numbers
            // found occupied, 101 to 111, so the user can compare them with the series.
            EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER")).toInt(), 11) << "nothing saved";
            const auto pedidos = TDialogo::Pedidos();
            ASSERT_FALSE(pedidos.isEmpty());
            EXPECT_EQ(pedidos.last().Titulo, QStringLiteral("Numeração da série atrasada"));
            EXPECT_TRUE(pedidos.last().Texto.contains(
                QStringLiteral("os 11 números seguintes da série 1 (101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111)")))
                << pedidos.last().Texto.toStdString();
            EXPECT_TRUE(fiscal.contains(QStringLiteral("11 numeros seguidos ja ocupados (101, 102, 103, 104, 105, 106, 107, 108, "
                                                       "109, 110, 111); gravacao abortada")));
            EXPECT_TRUE(nota->qryVenda->inserindo()) << "the row stays in edit";
        }
        TearDown();
    }
    SetUp();
}

TEST_F(NotaNFe, RestartingTheSeriesAtTheInitialNumber)
{
    // With USAR_NUMERO_INICIAL on, the next note takes N_INICIAL_NFE, here 500, instead of the
    // counter's number. If 500 is taken the save is refused and the flag stays "S", so the restart
    // is still pending; if it is free the note is saved as 500 and the flag goes to "N", so the
    // restart happens once.
    for (const bool usado : {true, false}) {
        SCOPED_TRACE(usado);
        SetUp();
        empresa("USAR_NUMERO_INICIAL", QStringLiteral("S"));
        empresa("N_INICIAL_NFE", 500);
        if (usado)
            notaExistente(900, 500);
        nota = std::make_unique<TNotaNFe>(*dados);
        ASSERT_TRUE(nota->NovaNota());
        EXPECT_EQ(nota->qryVenda->inteiro(QStringLiteral("NUMERO")), 500) << "previewed";
        EXPECT_EQ(nota->GravarNota(), !usado);
        EXPECT_EQ(valor(QStringLiteral("SELECT USAR_NUMERO_INICIAL FROM EMPRESA")).toString(),
                  usado ? QStringLiteral("S") : QStringLiteral("N"));
        // One row in both cases: the note that already held 500, or the new one.
        EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER")).toInt(), 1);
        if (usado)
            EXPECT_TRUE(TDialogo::Pedidos().last().Texto.contains(QStringLiteral("O Numero Inicial da NFe (500) ja existe na serie 1")));
        else
            EXPECT_EQ(valor(QStringLiteral("SELECT NUMERO FROM NFE_MASTER")).toInt(), 500);
        TearDown();
    }
    SetUp();
}

TEST_F(NotaNFe, ASecondPostAfterAFailedOneLogsTheBurntNumber)
{
    nota = std::make_unique<TNotaNFe>(*dados);
    ASSERT_TRUE(nota->NovaNota());
    nota->qryVenda->definir(QStringLiteral("CONSUMIDOR_FINAL"), QStringLiteral("X")); // refused by the database
    // The number is allocated before the insert that the database refuses, so it is already used
    // up when the exception leaves GravarNota. It remains in FNumeroAlocado, and nothing is logged
    // until a later save finds it there.
    EXPECT_ANY_THROW(nota->GravarNota());
    const int primeiro = nota->FNumeroAlocado;
    ASSERT_GT(primeiro, 0);
    EXPECT_FALSE(log("Fiscal").contains(QStringLiteral("consumido sem virar nota")));
    nota->qryVenda->definir(QStringLiteral("CONSUMIDOR_FINAL"), QStringLiteral("N"));
    ASSERT_TRUE(nota->GravarNota());
    // The second save does not reuse the pending number: it logs it with its series and company
    // and takes the next one. If the first attempt got 1, the note is saved as 2 and the log
    // accounts for the gap.
    EXPECT_TRUE(log("Fiscal").contains(QStringLiteral("numero %1 serie 1 empresa 1 - a gravacao anterior falhou").arg(primeiro)));
    EXPECT_EQ(nota->qryVenda->inteiro(QStringLiteral("NUMERO")), primeiro + 1);
    EXPECT_EQ(nota->qryVenda->texto(QStringLiteral("VIRTUAL_SITUACAO")), QStringLiteral("ABERTA"));
}

// Runs two savers at the same time, each with its own TDados, connection and note as two programs
// would have, and then checks the numbers through a third connection. It takes the database as a
// parameter so that the same race runs on the suite's database or on a server.
void duasCorridas(const teste::Banco &banco)
{
    constexpr int porPrograma = 100;
    // Each thread writes to its own slot, so no lock is needed, and the main thread reads them
    // after the joins. An empty text means that the thread finished all its notes.
    std::vector<QString> falhas(2);
    std::atomic<int> prontos{0};
    std::vector<std::thread> threads;
    // `i` is captured by value because the loop changes it while the thread may still be starting;
    // the rest is captured by reference and outlives the threads, which are joined before the
    // function returns. An exception must not leave a std::thread, or the whole process ends, so
    // both kinds are caught and kept as text.
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i]() {
            try {
                TDados d;
                d.Conexao.open(banco.params());
                d.idEmpresa = 1;
                ++prontos;
                while (prontos.load() < 2) {
                }
                TNotaNFe n(d);
                for (int k = 0; k < porPrograma; ++k) {
                    if (!n.NovaNota())
                        throw std::runtime_error("nova nota recusada");
                    n.qryVenda->definir(QStringLiteral("ID_CLIENTE"), 1);
                    if (!n.GravarNota())
                        throw std::runtime_error("gravacao abandonada");
                }
            } catch (const db::Error &e) {
                falhas[i] = e.message();
            } catch (const std::exception &e) {
                falhas[i] = QString::fromUtf8(e.what());
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_TRUE(falhas[0].isEmpty()) << falhas[0].toStdString();
    EXPECT_TRUE(falhas[1].isEmpty()) << falhas[1].toStdString();
    db::Connection c;
    c.open(banco.params());
    // The two checks work together: 200 distinct numbers rule out a repeated one, and a span of
    // 200 rules out a hole. Numbers 1 to 200 give 200 - 1 + 1 = 200, while a skipped number would
    // make the span 201.
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(DISTINCT NUMERO) FROM NFE_MASTER")).toInt(), 2 * porPrograma);
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT MAX(NUMERO) - MIN(NUMERO) + 1 FROM NFE_MASTER")).toInt(), 2 * porPrograma)
        << "no gap";
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(DISTINCT CODIGO) FROM NFE_MASTER")).toInt(), 2 * porPrograma);
}

TEST_F(NotaNFe, TwoProgramsSavingNotesGetDistinctNumbersWithoutGaps)
{
    // Without a database server the race runs on the suite's own database, where SetUp has already
    // made the company. With a server a separate database is created, and since SetUp never
    // touched it, it needs an EMPRESA row of its own.
    if (!teste::ServidorDisponivel()) {
        duasCorridas(*banco);
        return;
    }
    teste::Banco servidor = teste::BancoServidor(QStringLiteral("nfe_corrida"), true);
    {
        auto cs = servidor.conectar();
        teste::InserirMinimo(*cs, QStringLiteral("EMPRESA"),
                             {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("UF"), QStringLiteral("SP")},
                              {QStringLiteral("NFE_SERIE"), 1}, {QStringLiteral("USAR_NUMERO_INICIAL"), QStringLiteral("N")}},
                             QStringLiteral("N"));
        cs->commit();
    }
    duasCorridas(servidor);
}

// ---------------------------------------------------------------------------------------------
// Totals

TEST_F(NotaNFe, OwnAndSTTotalsCountOnlyTheirCodes)
{
    // The company's regime chooses the column that decides. Under CRT 3 it is the CST: 000 and 010
    // count, 040 and 060 do not, and ".60" is read as 60. Under CRT 1 and 4 it is the CSOSN: 102
    // counts its ST but not its own ICMS, 900 counts both and 500 neither, even when the CST
    // beside it says 000.
    const struct {
        int crt;
        const char *cst, *csosn;
        bool proprio, st;
    } casos[] = {
        {3, "000", "", true, true},   {3, "010", "", true, true},   {3, "060", "", false, false},
        {3, ".60", "", false, false}, {3, "040", "500", false, false}, {1, "000", "102", false, true},
        {1, "000", "900", true, true}, {1, "060", "500", false, false}, {4, "", "900", true, true},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(std::string(caso.cst) + "/" + caso.csosn + " crt " + std::to_string(caso.crt));
        SetUp();
        empresa("CRT", caso.crt);
        produto(1);
        novaNota();
        item(1);
        // The amounts are written straight into the row, so AtualizaTotais is tested apart from
        // the item tax calculation and every case starts from the same 100, 18, 50 and 5.
        sql(QStringLiteral("UPDATE NFE_DETALHE SET CST = :CST, CSOSN = :CSOSN, BASE_ICMS = 100, VALOR_ICMS = 18, "
                           "BASE_ICMS_ST = 50, VALOR_ICMS_ST = 5"),
            {{QStringLiteral("CST"), QString::fromLatin1(caso.cst)}, {QStringLiteral("CSOSN"), QString::fromLatin1(caso.csosn)}});
        nota->AtualizaTotais();
        EXPECT_EQ(cab("BASEICMS"), caso.proprio ? D("100") : D("0"));
        EXPECT_EQ(cab("TOTALICMS"), caso.proprio ? D("18") : D("0"));
        EXPECT_EQ(cab("BASE_ICMS_ST"), caso.st ? D("50") : D("0"));
        EXPECT_EQ(cab("VALOR_ICMS_ST"), caso.st ? D("5") : D("0"));
        // The item is worth 10, and the ST of 5 is charged on top when it counts: 15 with it, 10
        // without. The own ICMS is part of the price and does not change the total.
        EXPECT_EQ(cab("TOTAL"), caso.st ? D("15") : D("10"));
        TearDown();
    }
    SetUp();
}

TEST_F(NotaNFe, DiscountPercentDeletionAndRenumbering)
{
    produto(1);
    novaNota();
    item(1, "1", "10");
    item(1, "1", "20");
    item(1, "1", "30");
    EXPECT_EQ(cab("SUBTOTAL"), D("60"));
    // The percentage is held to at most 100, so 150 takes the whole subtotal of 60. The text may
    // use a decimal comma: "12,5" comes back as "12.5" and gives 60 x 12.5 % = 7.50, from which
    // PercentualDoDesconto works back to 12.5.
    EXPECT_EQ(nota->AplicaDescontoPercentual(QStringLiteral("150")), QStringLiteral("100"));
    EXPECT_EQ(cab("DESCONTO"), D("60"));
    EXPECT_EQ(nota->AplicaDescontoPercentual(QStringLiteral("12,5")), QStringLiteral("12.5"));
    EXPECT_EQ(cab("DESCONTO"), D("7.50"));
    EXPECT_EQ(nota->PercentualDoDesconto(), QStringLiteral("12.5"));

    // irPara counts from zero, so 1 is the second item, the one priced at 20. After it is deleted
    // the rest are renumbered without a hole: 10 stays item 1, 30 moves from 3 to 2, and the
    // subtotal is 40.
    nota->qryItem->irPara(1); // the middle item
    nota->ExcluirItem();
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(ITEM || '=' || CAST(PRECO AS INTEGER), ',') FROM "
                                   "(SELECT ITEM, PRECO FROM NFE_DETALHE ORDER BY ITEM)"))
                  .toString(),
              QStringLiteral("1=10,2=30"));
    EXPECT_EQ(cab("SUBTOTAL"), D("40"));
    nota->qryItem->primeiro();
    nota->ExcluirItem();
    nota->qryItem->primeiro();
    nota->ExcluirItem();
    EXPECT_EQ(cab("DESCONTO"), D("0")) << "a note without items has no discount";
    EXPECT_EQ(cab("TOTAL"), D("0"));
}

// ---------------------------------------------------------------------------------------------
// Item stock with GERA_FI_ES 'S'

TEST_F(NotaNFe, ItemStockMovesAsItemsArePosted)
{
    // The parameter is changed before the note is created, so that the note works under it from
    // the start. With it on, posting an item moves stock at once, with no need to save the note.
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET GERA_FI_ES = 'S'"));
    produto(1);
    produto(2);
    novaNota();
    item(1, "5");
    EXPECT_EQ(saldo(1), D("95"));
    // GERA_ES on the item records that its stock was taken, and with it that there is something to
    // give back when the item is changed or deleted.
    EXPECT_EQ(itTexto(1, "GERA_ES"), QStringLiteral("S"));
    nota->qryItem->primeiro();
    nota->qryItem->editar();
    // Going from 5 to 3 moves the difference: 95 becomes 97, not 92. Deleting the item then gives
    // back the 3 that are still out, and the product is at 100 again.
    nota->qryItem->definir(QStringLiteral("QTD"), V("3"));
    ASSERT_TRUE(nota->GravarItem());
    EXPECT_EQ(saldo(1), D("97"));
    nota->ExcluirItem();
    EXPECT_EQ(saldo(1), D("100"));
    // With EVENDA "S" neither the posting nor the deletion moves anything. The two must agree,
    // since giving back stock that was never taken would leave the balance at 104.
    item(2, "4", nullptr, {{QStringLiteral("EVENDA"), QStringLiteral("S")}});
    EXPECT_EQ(saldo(2), D("100")) << "an item of a document whose stock already moved";
    nota->ExcluirItem();
    EXPECT_EQ(saldo(2), D("100"));

    // A post the database refuses moves nothing.
    produto(3, {{QStringLiteral("CSOSN"), QStringLiteral("1020")}});
    // The product's own CSOSN of four characters is what the database refuses on the item. The
    // balance still at 100 and the empty table show that the movement and the item row succeed or
    // fail together.
    ASSERT_TRUE(nota->NovoItem());
    nota->qryItem->definir(QStringLiteral("ID_PRODUTO"), 3);
    nota->qryItem->definir(QStringLiteral("QTD"), V("2"));
    EXPECT_ANY_THROW(nota->GravarItem());
    EXPECT_EQ(saldo(3), D("100"));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE")).toInt(), 0);
}

TEST_F(NotaNFe, AKitThatFailsHalfWayRollsTheWholeReplacementBack)
{
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET GERA_FI_ES = 'S'"));
    // Kit 1 is made of one unit of product 2 and one of product 3. Replacing it means giving back
    // the kit's stock, removing its item and posting the components, and product 3 makes the last
    // of these fail after the others have been done.
    produto(1, {{QStringLiteral("COMPOSICAO"), QStringLiteral("S")}, {QStringLiteral("EXPLODIR_NF"), QStringLiteral("S")},
                {QStringLiteral("FABRICADO"), QStringLiteral("S")}});
    produto(2);
    produto(3, {{QStringLiteral("CSOSN"), QStringLiteral("1020")}}); // the database refuses its item
    for (int comp : {2, 3})
        teste::InserirMinimo(c(), QStringLiteral("PRODUTO_COMPOSICAO"),
                             {{QStringLiteral("FK_PRODUTO"), 1}, {QStringLiteral("ID_PRODUTO"), comp},
                              {QStringLiteral("QUANTIDADE"), V("1")}},
                             QStringLiteral("N"));
    c().commit();
    novaNota();
    item(1, "2");
    EXPECT_EQ(saldo(1), D("98"));
    // After the failure everything must read as before: the kit is the sole item, its 2 units are
    // still out (98), component 2 was not taken (100) and the dataset shows one row.
    // FExplodindoKit must be off again, or the note would still think itself in the middle of a
    // replacement.
    EXPECT_ANY_THROW(nota->ExplodeKitsFiscais());
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(ID_PRODUTO) FROM NFE_DETALHE")).toString(), QStringLiteral("1"));
    EXPECT_EQ(saldo(1), D("98"));
    EXPECT_EQ(saldo(2), D("100"));
    EXPECT_EQ(nota->qryItem->quantidade(), 1);
    EXPECT_FALSE(nota->FExplodindoKit);

    // With the component accepted, the same call on the same note succeeds, which proves that the
    // failed attempt left nothing behind. The kit goes back to 100, and 2 kits of 1 unit each take
    // 2 of both components, leaving 98.
    sql(QStringLiteral("UPDATE PRODUTO SET CSOSN = '102' WHERE CODIGO = 3"));
    nota->ExplodeKitsFiscais();
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(ID_PRODUTO || ':' || ITEM) FROM (SELECT ID_PRODUTO, ITEM FROM NFE_DETALHE ORDER BY ITEM)"))
                  .toString(),
              QStringLiteral("2:1,3:2"));
    EXPECT_EQ(saldo(1), D("100"));
    EXPECT_EQ(saldo(2), D("98"));
    EXPECT_EQ(saldo(3), D("98"));
}

// ---------------------------------------------------------------------------------------------
// Stock of a saved note (BAIXAR_ESTOQUE_NFE)

TEST_F(NotaNFe, SavingMovesTheDifferenceAgainstWhatTheNoteMoved)
{
    // Under this setting stock moves when the whole note is saved, by the difference between what
    // its items ask for and what the note has already moved. The item posts that GERA_FI_ES would
    // move stay without effect here.
    empresa("BAIXAR_ESTOQUE_NFE", QStringLiteral("S"));
    // The products' NCM must have its IBPT row, because Gravar recalculates the items and a
    // missing NCM raises a warning dialog.
    ibpt("22030000");
    produto(1);
    produto(2);
    novaNota();
    const int codigo = int(nota->qryVenda->inteiro(QStringLiteral("CODIGO")));
    item(1, "5");
    item(2, "2");
    EXPECT_EQ(saldo(1), D("100")) << "posting items moves nothing under this setting";
    ASSERT_TRUE(nota->Gravar());
    EXPECT_EQ(saldo(1), D("95"));
    EXPECT_EQ(saldo(2), D("98"));
    // The first save took 5 and 2; the second finds the same quantities already moved, so the
    // difference is zero.
    ASSERT_TRUE(nota->Gravar());
    EXPECT_EQ(saldo(1), D("95")) << "saving twice moves nothing";

    nota->qryItem->primeiro();
    nota->qryItem->editar();
    // The two changes act at different moments. Lowering 5 to 3 waits for the save, which gives
    // back 2 and leaves product 1 at 97. Deleting the second item returns its 2 units immediately,
    // since after the deletion there would be no row left to compare with at the save.
    nota->qryItem->definir(QStringLiteral("QTD"), V("3"));
    ASSERT_TRUE(nota->GravarItem());
    nota->qryItem->irPara(1);
    nota->ExcluirItem();
    EXPECT_EQ(saldo(2), D("100")) << "a removed item moves back";
    ASSERT_TRUE(nota->Gravar());
    EXPECT_EQ(saldo(1), D("97"));

    // Items posted and left without a save: reopened and saved, they move once.
    item(2, "4");
    nota.reset();
    // A new TNotaNFe on the same code stands for closing and reopening the editor, so what has
    // been moved must be known from the database and not from the memory of the first object. The
    // two saves take the 4 units once, 100 to 96.
    nota = std::make_unique<TNotaNFe>(*dados);
    nota->Abrir(codigo);
    EXPECT_EQ(saldo(2), D("100"));
    ASSERT_TRUE(nota->Gravar());
    ASSERT_TRUE(nota->Gravar());
    EXPECT_EQ(saldo(2), D("96"));

    // Deleting the note gives back what it moved; an item never saved gives nothing.
    item(1, "10");
    TDMEstoque estoque(*dados);
    // The items are read first and their stock given back from that list. Product 1 has 3 units
    // moved by the save plus an item of 10 that was only posted: giving back 3 leads to 100,
    // whereas giving back the 10 as well would lead to 110. Product 2 gets its 4 back.
    estoque.EstornarItensNFe(estoque.ItensNFeParaEstorno(codigo), QStringLiteral("S"), 0);
    EXPECT_EQ(saldo(1), D("100"));
    EXPECT_EQ(saldo(2), D("100"));
}

TEST_F(NotaNFe, ANoteOfASaleNeverMovesStockAtSave)
{
    empresa("BAIXAR_ESTOQUE_NFE", QStringLiteral("S"));
    ibpt("22030000");
    produto(1);
    // A filled FKVENDA marks the note as issued from a sale, and that alone keeps the save and the
    // deletion from moving stock, even with the company's setting on. No sale numbered 77 is
    // created for this test.
    novaNota(1, {{QStringLiteral("FKVENDA"), 77}});
    item(1, "5");
    ASSERT_TRUE(nota->Gravar());
    EXPECT_EQ(saldo(1), D("100"));
    nota->ExcluirItem();
    EXPECT_EQ(saldo(1), D("100"));
}

TEST_F(NotaNFe, TheNoteOfAServiceOrderNeverMovesStock)
{
    // The order's conclusion already took the parts out of stock.
    empresa("BAIXAR_ESTOQUE_NFE", QStringLiteral("S"));
    ibpt("22030000");
    produto(1);
    novaNota();
    const int codigo = int(nota->qryVenda->inteiro(QStringLiteral("CODIGO")));
    // The service order points to the note through FK_NFE, so it can be inserted only once the
    // note has its code. The link is what sets this case apart from the earlier test, where the
    // same setting moved the stock.
    dados->Conexao.execute(QStringLiteral("INSERT INTO OS_MASTER (CODIGO, SITUACAO, FK_NFE) VALUES (900, 'F', :N)"), {{QStringLiteral("N"), codigo}});
    dados->Conexao.commit();
    item(1, "5");
    ASSERT_TRUE(nota->Gravar());
    EXPECT_EQ(saldo(1), D("100"));
    nota->qryItem->primeiro();
    nota->qryItem->editar();
    nota->qryItem->definir(QStringLiteral("QTD"), V("3"));
    ASSERT_TRUE(nota->GravarItem());
    ASSERT_TRUE(nota->Gravar());
    EXPECT_EQ(saldo(1), D("100")) << "a changed quantity moves nothing";
    nota->ExcluirItem();
    EXPECT_EQ(saldo(1), D("100"));
}

// ---------------------------------------------------------------------------------------------
// Item taxes

TEST_F(NotaNFe, ItemTaxesByCode)
{
    // One case of the table: the recipient, the columns laid over the default product, header and
    // company, and the item columns to check with their expected values. `recalcular` also runs
    // RecalculaItens, needed where the columns checked are filled by the recompute, as in the
    // interstate difference and the approximate taxes.
    struct Caso {
        const char *nome;
        int cliente;
        QVariantHash produto;
        QVariantHash cabecalho;
        QVariantHash empresa;
        std::vector<std::pair<const char *, const char *>> esperado;
        bool recalcular = false;
        const char *qtd = "1";
    };
    // Worked on an item of 10: IPI of 10 % enters a final consumer's base, 11 x 18 % = 1.98. A
    // reduction of 33.333 % leaves 6.67, and 18 % of it is 1.20. An MVA of 40 % makes an ST base
    // of 14, and 2.52 less the own 1.80 is 0.72. The retained values are per unit: 3 x 1.25 = 3.75
    // and 3 x 7 = 21. A deferral above 100 % is held to 100, so the whole 1.80 is deferred and not
    // more.
    const Caso casos[] = {
        {"cst 060 sem CFOP", 1,
         {{QStringLiteral("CSTICMS"), QStringLiteral("060")}, {QStringLiteral("CFOP"), QString()}},
         {},
         {{QStringLiteral("PUXA_CFOP_PRODUTO"), QStringLiteral("S")}},
         {{"CFOP", "5405"}}},
        {"csosn 102 sem CFOP", 1,
         {{QStringLiteral("CSTICMS"), QStringLiteral("040")}, {QStringLiteral("CFOP"), QString()}},
         {},
         {{QStringLiteral("PUXA_CFOP_PRODUTO"), QStringLiteral("S")}},
         {{"CFOP", "5102"}}},
        {"interestadual", 2, {}, {}, {}, {{"ALIQ_ICMS", "7"}, {"BASE_ICMS", "10"}, {"VALOR_ICMS", "0.70"}}},
        {"diferimento 100", 1,
         {{QStringLiteral("CSTICMS"), QStringLiteral("051")}, {QStringLiteral("ICMS_DIFERIDO"), V("100")}},
         {},
         {},
         {{"VALOR_ICMS", "0"}, {"VICMSDEFERIDO", "1.80"}, {"PICMSDEFERIDO", "100"}}},
        {"diferimento 150", 1,
         {{QStringLiteral("CSTICMS"), QStringLiteral("051")}, {QStringLiteral("ICMS_DIFERIDO"), V("150")}},
         {},
         {},
         {{"VALOR_ICMS", "0"}, {"VICMSDEFERIDO", "1.80"}, {"PICMSDEFERIDO", "100"}}},
        {"IPI do consumidor final", 1,
         {{QStringLiteral("ALIQ_IPI"), V("10")}},
         {{QStringLiteral("CONSUMIDOR_FINAL"), QStringLiteral("S")}},
         {},
         {{"VALOR_IPI", "1"}, {"BASE_ICMS", "11"}, {"VALOR_ICMS", "1.98"}}},
        {"crt 1 csosn 101", 1,
         {{QStringLiteral("CSOSN"), QStringLiteral("101")}},
         {},
         {{QStringLiteral("CRT"), 1}},
         {{"ALIQ_ICMS", "18"}, {"BASE_ICMS", "0"}, {"VALOR_ICMS", "0"}}},
        {"crt 1 csosn 900 reduzida", 1,
         {{QStringLiteral("CSOSN"), QStringLiteral("900")}, {QStringLiteral("REDUCAO_BASE"), V("33.333")}},
         {},
         {{QStringLiteral("CRT"), 1}},
         {{"BASE_ICMS", "6.67"}, {"VALOR_ICMS", "1.20"}}},
        {"cst 60 retida", 1,
         {{QStringLiteral("CSTICMS"), QStringLiteral("060")}, {QStringLiteral("VICMSSTRET"), V("1.25")},
          {QStringLiteral("VBCSTRET"), V("7")}},
         {},
         {},
         {{"VALOR_ICMS_ST", "3.75"}, {"BASE_ICMS_ST", "21"}},
         false,
         "3"},
        {"st com mva", 1,
         {{QStringLiteral("CSTICMS"), QStringLiteral("010")}, {QStringLiteral("MVA"), V("40")}},
         {},
         {},
         {{"BASE_ICMS_ST", "14"}, {"VALOR_ICMS_ST", "0.72"}}},
        {"difal", 3,
         {},
         {{QStringLiteral("CONSUMIDOR_FINAL"), QStringLiteral("S")}},
         {{QStringLiteral("DIFAL_DESTINO"), V("100")}, {QStringLiteral("DIFAL_ORIGEM"), V("0")}},
         {{"PICMSINTER", "7"}, {"PICMSUFDEST", "20.5"}, {"VBCUFDEST", "10"}, {"VICMSUFDEST", "1.35"}, {"VICMSUFREMET", "0"}},
         true},
        {"fcp proprio", 1, {{QStringLiteral("FCP"), V("2")}}, {}, {}, {{"P_FCP", "2"}, {"VALOR_FCP", "0.20"}}},
        {"fcp sem recolher", 1,
         {{QStringLiteral("FCP"), V("2")}},
         {},
         {{QStringLiteral("RECOLHE_FCP"), QStringLiteral("N")}},
         {{"P_FCP", "0"}, {"VALOR_FCP", "0"}}},
        {"tributos aproximados", 1, {}, {}, {}, {{"TRIB_FED", "1"}, {"TRIB_EST", "0.55"}, {"TRIB_MUN", "0"}}, true},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nome);
        SetUp();
        pessoa(2, "BA", "0"); // contributor in another state
        pessoa(3, "BA", "2"); // non-contributor in another state
        ibpt("22030000");
        // The company's columns change before the note is created, so the note reads them as they
        // are for the case. The column names come from the table above and go into the SQL text;
        // the values are bound.
        for (auto e = caso.empresa.constBegin(); e != caso.empresa.constEnd(); ++e)
            sql(QStringLiteral("UPDATE EMPRESA SET %1 = :V").arg(e.key()), {{QStringLiteral("V"), e.value()}});
        produto(1, caso.produto);
        novaNota(caso.cliente, caso.cabecalho);
        item(1, caso.qtd);
        if (caso.recalcular)
            nota->RecalculaItens();
        for (const auto &[coluna, esperado] : caso.esperado) {
            // An expected value of exactly four digits is a CFOP and is compared as text; anything
            // else is compared as a decimal, so that 1.8 equals 1.80. An amount of four digits
            // without a decimal point added to the table would end up in the text comparison.
            if (QString::fromLatin1(esperado).contains(QRegularExpression(QStringLiteral("^[0-9]{4}$"))))
                EXPECT_EQ(itTexto(1, coluna), QString::fromLatin1(esperado)) << coluna;
            else
                EXPECT_EQ(it(1, coluna), D(esperado)) << coluna;
        }
        // The item shows the ST retained earlier (3.75), but the header does not charge it again:
        // CST 060 is among the codes left out of the ST totals.
        if (QLatin1String(caso.nome) == QLatin1String("cst 60 retida"))
            EXPECT_EQ(cab("VALOR_ICMS_ST"), D("0")) << "outside the note's ST total";
        // Exactly one line: the ignored FCP is reported for the item, not once for each step of
        // the calculation.
        if (QLatin1String(caso.nome) == QLatin1String("fcp sem recolher"))
            EXPECT_EQ(log("Fiscal").count(QStringLiteral("FCP do produto ignorado")), 1);
        TearDown();
    }
    SetUp();
}

// IPI comes before the own ICMS of every post, and the interstate difference after it in the
// recompute: neither reads a value left by the previous computation.
TEST_F(NotaNFe, EachTaxReadsTheValuesOfTheSameComputation)
{
    pessoa(3, "BA", "2");
    ibpt("22030000");
    // All of the interstate difference goes to the destination state and none to the origin, so
    // the whole amount can be read in VICMSUFDEST.
    empresa("DIFAL_DESTINO", V("100"));
    empresa("DIFAL_ORIGEM", V("0"));
    produto(1, {{QStringLiteral("ALIQ_IPI"), V("10")}});
    produto(2);
    novaNota(1, {{QStringLiteral("CONSUMIDOR_FINAL"), QStringLiteral("S")}});
    item(1);
    // A new quantity: the base takes the IPI of the new total (30 + 3), not the old 1.
    nota->qryItem->editar();
    nota->qryItem->definir(QStringLiteral("QTD"), V("3"));
    ASSERT_TRUE(nota->GravarItem());
    EXPECT_EQ(it(1, "VALOR_IPI"), D("3"));
    EXPECT_EQ(it(1, "BASE_ICMS"), D("33"));

    // The recipient's difference is worked out on the base after the header discount's share.
    novaNota(3, {{QStringLiteral("CONSUMIDOR_FINAL"), QStringLiteral("S")}});
    item(2);
    item(2);
    nota->qryVenda->editar();
    // The discount of 2 is entered on the header and becomes 1 on each item of 10 when the
    // recompute spreads it, which lowers both bases to 9. The recompute must therefore spread
    // first and calculate the taxes afterwards.
    nota->qryVenda->definir(QStringLiteral("DESCONTO"), V("2"));
    ASSERT_TRUE(nota->GravarNota());
    nota->RecalculaItens();
    for (int k : {1, 2}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(it(k, "BASE_ICMS"), D("9"));
        EXPECT_EQ(it(k, "VBCUFDEST"), D("9"));
        EXPECT_EQ(it(k, "VICMSUFDEST"), D("1.22")); // 9 x (20.5 - 7) %
    }
    // The note's total is the sum of the rounded items: 9 x 13.5 % = 1.215, stored as 1.22, twice.
    // Calculated once on the whole base, 18 x 13.5 % would give 2.43 and would not match the
    // items.
    EXPECT_EQ(cab("VICMSUFDEST"), D("2.44"));
}

// An item needs the note's CFOP active; one switched on meanwhile is accepted at the next try.
TEST_F(NotaNFe, AnItemNeedsAnActiveCfop)
{
    ibpt("22030000");
    produto(1);
    // CFOP is not among the tables that SetUp empties, so the row switched off here has to be
    // switched on again below, for this test and for those that come after it.
    sql(QStringLiteral("UPDATE CFOP SET ATIVO = 'N' WHERE CODIGO = '5102'"));
    novaNota();
    try {
        nota->NovoItem();
        ADD_FAILURE() << "an inactive CFOP must stop the item";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "CFOP não encontrado!");
    }
    // NovoItem may stop with the new row still in edit. Cancelling it lets the next item start
    // from a clean dataset.
    if (nota->qryItem->emEdicao())
        nota->qryItem->cancelar();
    sql(QStringLiteral("UPDATE CFOP SET ATIVO = 'S' WHERE CODIGO = '5102'"));
    item(1);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE")).toInt(), 1);
}

// A product changed while the editor is open is read again by the next item and by the recompute.
TEST_F(NotaNFe, AProductChangedMeanwhileIsReadAgain)
{
    ibpt("22030000");
    produto(1);
    novaNota();
    item(1);
    // The product changes behind the open note. The first item keeps the rate it was posted with,
    // 18, and the second is posted with the new 12 and an FCP of 2 % on 10, that is 0.20.
    sql(QStringLiteral("UPDATE PRODUTO SET ALIQ_ICM = 12, FCP = 2 WHERE CODIGO = 1"));
    item(1);
    EXPECT_EQ(it(1, "ALIQ_ICMS"), D("18"));
    EXPECT_EQ(it(2, "ALIQ_ICMS"), D("12"));
    EXPECT_EQ(it(2, "VALOR_FCP"), D("0.20"));
    EXPECT_EQ(it(1, "VALOR_FCP"), D("0"));
    // The recompute reads the product again for the items already in the note, so the first one
    // gains the FCP that the product did not have when the item was posted.
    nota->RecalculaItens();
    EXPECT_EQ(it(1, "VALOR_FCP"), D("0.20"));
}

// ---------------------------------------------------------------------------------------------
// Spreading and the recompute as one unit

TEST_F(NotaNFe, HeaderAmountsSpreadWithTheRemainderOnTheHighestCode)
{
    ibpt("22030000");
    produto(1);
    novaNota();
    // The prices add up to 100, so a discount of 10 gives shares of 3.333, 3.333 and 3.334.
    // Rounded to 3.33 for the first two they leave 3.34 for the last item, so the shares add up to
    // exactly 10 and no cent is lost.
    for (const char *preco : {"33.33", "33.33", "33.34"})
        item(1, "1", preco);
    nota->qryVenda->editar();
    nota->qryVenda->definir(QStringLiteral("DESCONTO"), V("10"));
    nota->qryVenda->definir(QStringLiteral("FRETE"), V("1"));
    ASSERT_TRUE(nota->GravarNota());
    nota->RecalculaItens();
    EXPECT_EQ(it(1, "DESCONTO"), D("3.33"));
    EXPECT_EQ(it(2, "DESCONTO"), D("3.33"));
    EXPECT_EQ(it(3, "DESCONTO"), D("3.34"));
    EXPECT_EQ(it(1, "FRETE") + it(2, "FRETE") + it(3, "FRETE"), D("1"));
    // 100 of products less the discount of 10 plus the freight of 1. The ICMS base comes to the
    // same 91, since both shares reach the items' bases before the taxes are added up.
    EXPECT_EQ(cab("TOTAL"), D("91"));
    // The own ICMS base follows the shares: the totals are the sums of the stored items.
    EXPECT_EQ(cab("BASEICMS"), it(1, "BASE_ICMS") + it(2, "BASE_ICMS") + it(3, "BASE_ICMS"));
    EXPECT_EQ(cab("BASEICMS"), D("91"));
}

TEST_F(NotaNFe, AFailureInTheRecomputeLeavesTheNoteAsItWas)
{
    ibpt("22030000");
    // The federal rate of this NCM is no number, so the recompute cannot get past an item that
    // uses it.
    ibpt("99999999", "abc");
    produto(1);
    produto(2, {{QStringLiteral("NCM"), QStringLiteral("99999999")}});
    novaNota();
    // The items go straight into the table with their taxes still empty, and the last of the 300
    // has the product that fails. By the time the error comes 299 items have been calculated, so
    // anything kept from a half-finished recompute would show in the sums below.
    for (int k = 1; k <= 300; ++k) {
        teste::InserirMinimo(c(), QStringLiteral("NFE_DETALHE"),
                             {{QStringLiteral("CODIGO"), k}, {QStringLiteral("FKNFE"), nota->qryVenda->valor(QStringLiteral("CODIGO"))},
                              {QStringLiteral("ITEM"), k}, {QStringLiteral("ID_PRODUTO"), k == 300 ? 2 : 1},
                              {QStringLiteral("QTD"), V("1")}, {QStringLiteral("PRECO"), V("10")},
                              {QStringLiteral("TOTAL"), V("10")}, {QStringLiteral("CST"), QStringLiteral("000")},
                              {QStringLiteral("ALIQ_ICMS"), V("18")}, {QStringLiteral("DESCONTO"), V("0")}},
                             QStringLiteral("N"));
    }
    c().commit();
    // The rows were inserted without the note's knowledge: Abrir loads them into its dataset, and
    // AtualizaTotais brings the header in line with them before the discount is entered.
    nota->Abrir(int(nota->qryVenda->inteiro(QStringLiteral("CODIGO"))));
    nota->AtualizaTotais();
    nota->qryVenda->editar();
    nota->qryVenda->definir(QStringLiteral("DESCONTO"), V("30"));
    ASSERT_TRUE(nota->GravarNota());
    // Taken after the header with the discount is saved, so the comparison at the end is with the
    // state just before the recompute.
    const Decimal total = cab("TOTAL");
    try {
        nota->RecalculaItens();
        ADD_FAILURE() << "the rate that does not read must stop the recompute";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Item 300:"))) << e.what();
    }
    // Spread over 300 equal items, the discount of 30 would put 0.10 on each, so a sum of 0.00
    // means that none of the shares stayed. The open dataset is checked as well as the table: it
    // must not go on showing values that were rolled back.
    EXPECT_EQ(valor(QStringLiteral("SELECT SUM(DESCONTO) FROM NFE_DETALHE")).toString(), QStringLiteral("0.00"));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE WHERE BASE_ICMS > 0")).toInt(), 0);
    EXPECT_EQ(cab("TOTAL"), total);
    EXPECT_EQ(nota->qryItem->quantidade(), 300);
    EXPECT_EQ(nota->qryItem->decimal(QStringLiteral("DESCONTO")), D("0"));
}

TEST_F(NotaNFe, AnNcmMissingFromIbptWarnsAndTheItemIsKept)
{
    // No ibpt() row exists in this test, so the lookup finds nothing. The missing rate costs the
    // item its approximate taxes but does not refuse it: 2 x 10 still makes a subtotal of 20, and
    // the user gets a message naming the NCM and the product.
    produto(1, {{QStringLiteral("NCM"), QStringLiteral("12345678")}});
    novaNota();
    item(1, "2");
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE")).toInt(), 1);
    EXPECT_EQ(cab("SUBTOTAL"), D("20"));
    const auto pedidos = TDialogo::Pedidos();
    ASSERT_FALSE(pedidos.isEmpty());
    EXPECT_TRUE(pedidos.last().Texto.contains(QStringLiteral("O NCM \"12345678\" do produto 1 - \"PRODUTO 1\" não está na tabela IBPT")))
        << pedidos.last().Texto.toStdString();
    EXPECT_TRUE(log("NFe").contains(QStringLiteral("NCM do item fora da tabela IBPT")));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Assembly of the document

#include "dfe/GeradorNFe.h"
#include "dfe/Serializador.h"
#include "fiscal/nfe/CodigosNFe.h"
#include "tests/fakes/CertificadosTeste.h"

namespace {

TEST(CodigosNFe, StoredOrdinalsBecomeTheLayoutsCodes)
{
    // The stored value is a position in a list, and the code is not simply the position plus one:
    // 3 gives "04", but 5 gives "10" and 12 gives "17". Positions outside the list, such as -1 and
    // 18, fall to "99".
    const std::pair<int, const char *> pagamentos[] = {{0, "01"}, {2, "03"}, {3, "04"}, {5, "10"}, {12, "17"},
                                                       {14, "19"}, {15, "90"}, {17, "99"}, {18, "99"}, {-1, "99"}};
    for (const auto &[ordinal, codigo] : pagamentos)
        EXPECT_EQ(nfe::TPagDoTPPAG(ordinal), QLatin1String(codigo)) << ordinal;
    // Freight types that the layout does not share with the screen ("5"), an empty one and an
    // unknown one all become 9, no freight.
    const std::pair<const char *, int> fretes[] = {{"0", 0}, {"1", 1}, {"4", 4}, {"5", 9}, {"", 9}, {"X", 9}};
    for (const auto &[tipo, mod] : fretes)
        EXPECT_EQ(nfe::ModFreteDoTipoFrete(QLatin1String(tipo)), mod) << tipo;
    // The card brands follow the position plus one up to 8, which gives "09"; from 10 to 27 the
    // position is itself the code. Position 9 and whatever lies outside the list give "99".
    const std::pair<int, const char *> bandeiras[] = {{0, "01"}, {8, "09"}, {9, "99"}, {10, "10"}, {27, "27"}, {28, "99"}, {-1, "99"}};
    for (const auto &[ordinal, codigo] : bandeiras)
        EXPECT_EQ(nfe::TBandDoTPBANDEIRA(ordinal), QLatin1String(codigo)) << ordinal;
    EXPECT_EQ(nfe::IndPagDoINDPAG(1), 1);
    // A payment term with no counterpart gives no value at all, so the caller can leave the field
    // out of the document instead of writing a wrong one.
    EXPECT_FALSE(nfe::IndPagDoINDPAG(2).has_value());
    // The stored purpose "3" is a return, which is 4 in the document. The return tests below set
    // FINALIDADE to "3" and expect finNFe to be 4.
    EXPECT_EQ(nfe::FinNFeDaFinalidade(QStringLiteral("3")), 4);
    // A CEP kept without its leading zero has seven digits and gets the zero back: 1310-100
    // becomes 01310100. An empty one stays empty and is not padded to eight zeros.
    EXPECT_EQ(nfe::CEPOitoDigitos(QStringLiteral("1310-100")), QStringLiteral("01310100"));
    EXPECT_EQ(nfe::CEPOitoDigitos(QStringLiteral("01310-100")), QStringLiteral("01310100"));
    EXPECT_EQ(nfe::CEPOitoDigitos(QString()), QString());
}

// Adds to the base fixture what a complete document needs: the schemas' folder, the issuer's and
// the recipient's registration, and a product with PIS and COFINS. The tests can then assemble a
// saved note, sign it and check the result with outside tools.
class MontagemNFe : public NotaNFe {
protected:
    void SetUp() override
    {
        NotaNFe::SetUp();
        dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
        // The issuer takes the CNPJ of the test certificate that signs the documents. The CEP is
        // stored without its leading zero on purpose, so the assembled XML shows whether the zero
        // is put back.
        sql(QStringLiteral("UPDATE EMPRESA SET CNPJ = :CNPJ, IE = '111111111111', RAZAO = 'EMPRESA TESTE LTDA', "
                           "ENDERECO = 'AV PAULISTA', NUMERO = '1000', BAIRRO = 'BELA VISTA', CIDADE = 'SAO PAULO', "
                           "ID_CIDADE = 3550308, ID_UF = 35, CEP = '1310-100', FONE = '1133334444'"),
            {{QStringLiteral("CNPJ"), fakes::certificadosTeste().cnpj}});
        // This updates every PESSOA row, and at this point there is one, client 1. Clients added
        // later by a test do not get this address or CNPJ.
        sql(QStringLiteral("UPDATE PESSOA SET CNPJ = '12.345.678/0001-95', IE = '', ISENTO = '0', ENDERECO = 'RUA A', "
                           "NUMERO = '1', BAIRRO = 'CENTRO', CODMUN = 3550308, MUNICIPIO = 'SAO PAULO', CEP = '01001000'"));
        sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET AMBIENTE = 1"));
        ibpt("22030000");
        produto(1, {{QStringLiteral("CSTS"), QStringLiteral("01")}, {QStringLiteral("ALIQ_PIS"), V("1.65")},
                    {QStringLiteral("ALIQ_COF"), V("7.6")}});
    }
    // Signs and checks the document against the schema (what the transmission does).
    QByteArray gerar(dfe::Documento &d)
    {
        // Three steps: sign the document with the test certificate, validate the XML against the
        // layout's schema with xmllint, and verify the signature over infNFe with xmlsec1. The
        // checks are EXPECT, so the XML is returned even after a failure and the caller's own
        // checks still run.
        const auto &t = fakes::certificadosTeste();
        dfe::Assinador assinador(dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx));
        const QByteArray xml = dfe::geraNFe(d, assinador, dfe::Csc{}).xml;
        const SaidaExterna lint = xmllint(xml, QStringLiteral("nfe_v4.00.xsd"));
        EXPECT_EQ(lint.codigo, 0) << lint.texto.toStdString();
        const SaidaExterna sec = xmlsec1Verifica(xml, t.clientePem, QStringLiteral("infNFe"));
        EXPECT_EQ(sec.codigo, 0) << sec.texto.toStdString();
        return xml;
    }
};

TEST_F(MontagemNFe, TheSavedNoteBecomesAValidDocument)
{
    // TPPAG 15 is the position for no payment and becomes tPag 90 with a value of 0.00; freight
    // type "5" becomes modFrete 9.
    novaNota(1, {{QStringLiteral("TPPAG"), 15}, {QStringLiteral("TIPO_FRETE"), QStringLiteral("5")},
                 {QStringLiteral("OBSFISCO"), QStringLiteral("INFORMACAO AO FISCO")}});
    produto(2, {{QStringLiteral("CSTICMS"), QStringLiteral("040")}, {QStringLiteral("CSTS"), QStringLiteral("01")}});
    item(2, "2", "10");
    item(1, "1", "5.55");
    // An exempt item with relieved ICMS: the item and the total carry it, vNF stays the note's TOTAL.
    nota->qryItem->primeiro();
    nota->qryItem->editar();
    nota->qryItem->definir(QStringLiteral("BASE_DESONERACAO"), V("20"));
    nota->qryItem->definir(QStringLiteral("ALIQ_DESONERACAO"), V("10"));
    nota->qryItem->definir(QStringLiteral("MOTDESICMS"), 9);
    ASSERT_TRUE(nota->GravarItem());
    ASSERT_TRUE(nota->Gravar());
    // 20 x 10 % = 2 of relieved ICMS. The products make 2 x 10 + 5.55 = 25.55, and the relief
    // comes off the note's total: 23.55, the same figure vNF must show.
    EXPECT_EQ(cab("TOTAL_DESONERACAO"), D("2"));
    EXPECT_EQ(cab("TOTAL"), D("23.55"));

    dfe::Documento d = nota->MontaNFe(nota->qryVenda->texto(QStringLiteral("NUMERO")));
    const QString xml = QString::fromUtf8(gerar(d));
    EXPECT_TRUE(xml.contains(QStringLiteral("<mod>55</mod>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<CEP>01310100</CEP>"))) << "the leading zero of the issuer's CEP";
    // The client is registered as a contributor (ISENTO "0") but has no IE. The document declares
    // it as a non-contributor, and the log records the change with the end of its CNPJ.
    EXPECT_TRUE(xml.contains(QStringLiteral("<indIEDest>9</indIEDest>"))) << "a contributor without IE";
    EXPECT_TRUE(log("NFe").contains(QStringLiteral("destinatario sem IE tratado como nao contribuinte")));
    EXPECT_TRUE(log("NFe").contains(QStringLiteral("doc ...0195")));
    EXPECT_FALSE(log("NFe").contains(QStringLiteral("12345678000195"))) << "only the last four digits";
    EXPECT_TRUE(xml.contains(QStringLiteral("<tPag>90</tPag><vPag>0.00</vPag>"))) << "SEM PAGAMENTO";
    EXPECT_TRUE(xml.contains(QStringLiteral("<vICMSDeson>2.00</vICMSDeson><motDesICMS>9</motDesICMS>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<vNF>23.55</vNF>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<modFrete>9</modFrete>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<infAdFisco>INFORMACAO AO FISCO</infAdFisco>")));
    EXPECT_EQ(xml.count(QStringLiteral("<vICMSDeson>2.00</vICMSDeson>")), 2) << "the item's and the total's";
}

// The note's items read in set queries (products, grades, lots, rates) give the same document,
// byte for byte before signing, as each item reading its own rows: a sale with a referenced key, a
// kit replaced by its components, a lot, a grade, measures, ST, FCP, IPI, relieved ICMS and
// PIS/COFINS; and a return referenced per item.
TEST_F(MontagemNFe, TheSetReadsOfTheItemsGiveTheSameDocumentAsTheItemByItemReads)
{
    // The key that the sale references once in its header and the return references item by item.
    const QString chave = QStringLiteral("35260111222333000181550010000000011000000010");
    // A sale and a return with the kit replaced by the item-by-item reads, and a sale whose kit the
    // set reads find and replace (reading the items again after it).
    const std::pair<bool, bool> casos[] = {{false, false}, {true, false}, {false, true}};
    for (const auto &[devolucao, conjuntoPrimeiro] : casos) {
    SCOPED_TRACE(devolucao);
    SCOPED_TRACE(conjuntoPrimeiro);
    // SetUp does not empty these two tables, and the passes insert the same codes again, so they
    // are cleared at the start of each pass.
    for (const char *t : {"ESTOQUE_LOTE", "PRODUTO_GRADE"})
        sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    // Product 2 is a kit that the assembly replaces by its components, products 3 and 4. Each of
    // the products that follow brings one group of the document, so a column forgotten by the set
    // reads would change the bytes.
    produto(2, {{QStringLiteral("COMPOSICAO"), QStringLiteral("S")}, {QStringLiteral("EXPLODIR_NF"), QStringLiteral("S")}});
    produto(3, {{QStringLiteral("ALIQ_IPI"), V("10")}, {QStringLiteral("MEDIDAS"), QStringLiteral("10 X 20 CM")}});
    produto(4, {{QStringLiteral("CSTICMS"), QStringLiteral("010")}, {QStringLiteral("MVA"), V("40")}});
    produto(5, {{QStringLiteral("FCP"), V("2")}});
    produto(6, {{QStringLiteral("CSTICMS"), QStringLiteral("040")}, {QStringLiteral("CSTS"), QStringLiteral("01")},
                {QStringLiteral("ALIQ_PIS"), V("1.65")}, {QStringLiteral("ALIQ_COF"), V("7.6")}});
    // Fuels: their own columns (ANP code, mixture, ad rem rate, taxable unit, deferral) are read
    // for them alone.
    produto(7, {{QStringLiteral("COMBUSTIVEL"), QStringLiteral("S")}, {QStringLiteral("ANP"), QStringLiteral("210203001")},
                {QStringLiteral("CSTICMS"), QStringLiteral("060")}, {QStringLiteral("GLP"), V("100")}, {QStringLiteral("PESO_LIQ"), V("13")},
                {QStringLiteral("PBIO"), V("2.5")}});
    produto(8, {{QStringLiteral("COMBUSTIVEL"), QStringLiteral("S")}, {QStringLiteral("ANP"), QStringLiteral("820101034")},
                {QStringLiteral("CSTICMS"), QStringLiteral("053")}, {QStringLiteral("ADREMICMSRET"), V("1.12")},
                {QStringLiteral("PERC_DIF_MONO"), V("40")}, {QStringLiteral("FATOR_CONV_TRIBUTAVEL"), V("2")},
                {QStringLiteral("UNIDADE_TRIBUTAVEL"), QStringLiteral("LT")}});
    // IBS/CBS classes: one whose official rows expired, in force since two dates and still to come
    // differ (the reductions and the CST of the latest in force), the same class under a CST of the product's
    // own, and one without an official row (its CST from its first digits).
    sql(QStringLiteral("DELETE FROM CCLASSTRIB_OFICIAL WHERE CCLASSTRIB IN ('200034', '410999')"));
    // Of the four periods of class 200034 one has expired, one has not begun and two are in force.
    // The later of the two must win: a reduction of 60 and CST 200, not 40 and 000. The order of
    // insertion does not help, since the future row is the last.
    const std::tuple<QDate, QDate, const char *, const char *> vigencias[] = {
        {QDate(2020, 1, 1), QDate(2021, 12, 31), "10", "000"}, {QDate(2025, 1, 1), QDate(), "40", "000"},
        {QDate(2026, 1, 1), QDate(), "60", "200"}, {QDate(2099, 1, 1), QDate(), "30", "000"}};
    for (const auto &[inicio, fim, reducao, cst] : vigencias)
        teste::InserirMinimo(c(), QStringLiteral("CCLASSTRIB_OFICIAL"),
                             {{QStringLiteral("CCLASSTRIB"), QStringLiteral("200034")}, {QStringLiteral("DINIVIG"), inicio},
                              {QStringLiteral("DFIMVIG"), fim}, {QStringLiteral("PREDIBS"), V(reducao)}, {QStringLiteral("PREDCBS"), V(reducao)},
                              {QStringLiteral("CST_IBSCBS"), QLatin1String(cst)}, {QStringLiteral("IND_GTRIB_REGULAR"), 0}},
                             QStringLiteral("N"));
    // Product 3 takes its CST from the official row (200), product 4 has the same class but its
    // own CST (000), and product 5 has a class without an official row, so its CST is the first
    // three digits of 410999.
    sql(QStringLiteral("UPDATE PRODUTO SET CCLASSTRIB = '200034' WHERE CODIGO IN (3, 4)"));
    sql(QStringLiteral("UPDATE PRODUTO SET CST_IBS_CBS = '000' WHERE CODIGO = 4"));
    sql(QStringLiteral("UPDATE PRODUTO SET CCLASSTRIB = '410999' WHERE CODIGO = 5"));
    for (int comp : {3, 4})
        teste::InserirMinimo(c(), QStringLiteral("PRODUTO_COMPOSICAO"),
                             {{QStringLiteral("FK_PRODUTO"), 2}, {QStringLiteral("ID_PRODUTO"), comp}, {QStringLiteral("QUANTIDADE"), V("1")}},
                             QStringLiteral("N"));
    teste::InserirMinimo(c(), QStringLiteral("PRODUTO_GRADE"),
                         {{QStringLiteral("CODIGO"), 7}, {QStringLiteral("FK_PRODUTO"), 5}, {QStringLiteral("TAMANHO"), QStringLiteral("M")},
                          {QStringLiteral("COR"), QStringLiteral("AZUL")}, {QStringLiteral("QTD"), V("50")}},
                         QStringLiteral("N"));
    teste::InserirMinimo(c(), QStringLiteral("ESTOQUE_LOTE"),
                         {{QStringLiteral("CODIGO"), 9}, {QStringLiteral("FK_PRODUTO"), 6}, {QStringLiteral("NUMERO_LOTE"), QStringLiteral("L-2026-01")},
                          {QStringLiteral("DT_FABRICACAO"), QDate(2026, 1, 5)}, {QStringLiteral("DT_VALIDADE"), QDate(2027, 1, 5)},
                          {QStringLiteral("QTD"), V("30")}},
                         QStringLiteral("N"));
    // A lot of another product: the item's trace group stays out, in both reads.
    teste::InserirMinimo(c(), QStringLiteral("ESTOQUE_LOTE"),
                         {{QStringLiteral("CODIGO"), 10}, {QStringLiteral("FK_PRODUTO"), 1}, {QStringLiteral("NUMERO_LOTE"), QStringLiteral("OUTRO")},
                          {QStringLiteral("QTD"), V("30")}},
                         QStringLiteral("N"));
    c().commit();
    {
        QVariantHash cabecalho{{QStringLiteral("TPPAG"), 15}, {QStringLiteral("TIPO_FRETE"), QStringLiteral("9")},
                               {QStringLiteral("HORA_EMISSAO"), QTime(10, 20, 30)}};
        if (devolucao)
            cabecalho.insert(QStringLiteral("FINALIDADE"), QStringLiteral("3"));
        novaNota(1, cabecalho);
        // For a return it gives the item number and key of the referenced note, for a sale
        // nothing, so the same item calls serve both documents.
        auto ref = [&](int k) {
            return devolucao ? QVariantHash{{QStringLiteral("ITEM_REF"), k}, {QStringLiteral("CHAVE_REF"), chave}} : QVariantHash{};
        };
        item(1, "2", "10", ref(1));
        // The return goes without the kit, so each of its items can name exactly one item of the
        // referenced note. That is why it ends with 8 items and the sale with 10: nine posted,
        // less the kit, plus its two components.
        if (!devolucao)
            item(2, "1", "30");
        item(3, "1", "12.50", ref(2));
        item(4, "3", "7", ref(3));
        // The hash from ref() is copied and extended, so in a return the item carries both its
        // reference and its grade or lot.
        QVariantHash grade = ref(4);
        grade.insert(QStringLiteral("FK_GRADE"), 7);
        item(5, "1", "20", grade);
        QVariantHash lote = ref(5);
        lote.insert(QStringLiteral("FK_LOTE"), 9);
        item(6, "4", "5", lote);
        QVariantHash alheio = ref(6);
        alheio.insert(QStringLiteral("FK_LOTE"), 10);
        item(6, "1", "5", alheio);
        item(7, "2", "110", ref(7));
        QVariantHash diferido = ref(8);
        diferido.insert(QStringLiteral("CST"), QStringLiteral("051"));   // the product's 053 is the fuel's group
        item(8, "10", "6", diferido);
        // Positions count from zero, so this is the last item. It gets 20 x 10 % = 2.00 of
        // relieved ICMS.
        nota->qryItem->irPara(nota->qryItem->quantidade() - 1);
        nota->qryItem->editar();
        nota->qryItem->definir(QStringLiteral("BASE_DESONERACAO"), V("20"));
        nota->qryItem->definir(QStringLiteral("ALIQ_DESONERACAO"), V("10"));
        nota->qryItem->definir(QStringLiteral("MOTDESICMS"), 9);
        ASSERT_TRUE(nota->GravarItem());
        ASSERT_TRUE(nota->qryReferencia->inserir());
        nota->qryReferencia->definir(QStringLiteral("REFERENCIA"), chave);
        nota->qryReferencia->gravar();
        ASSERT_TRUE(nota->Gravar());
        const QString numero = nota->qryVenda->texto(QStringLiteral("NUMERO"));

        // The assembly that comes first replaces the kit and stores the components; the next one
        // finds them already there. In the item-by-item order the document is therefore assembled
        // twice and the second result kept, so that both documents come from the same stored
        // items. In the other order the set reads do the replacement themselves.
        dfe::Documento porItem, emConjunto;
        if (conjuntoPrimeiro) {
            nota->LeituraDosItensEmConjunto = true;
            emConjunto = nota->MontaNFe(numero);   // the kit is replaced here, once
            nota->LeituraDosItensEmConjunto = false;
            porItem = nota->MontaNFe(numero);
        } else {
            nota->LeituraDosItensEmConjunto = false;
            porItem = nota->MontaNFe(numero);   // the kit is replaced here, once
            porItem = nota->MontaNFe(numero);
            nota->LeituraDosItensEmConjunto = true;
            emConjunto = nota->MontaNFe(numero);
        }
        // the exit time is the clock's at each assembly: the two may fall in different seconds
        emConjunto.ide.dhSaiEnt = porItem.ide.dhSaiEnt;
        const QByteArray esperado = dfe::serializaNFe(porItem);
        // An ASSERT, because the content checks that follow look at one of the two documents and
        // hold for both only if they are equal.
        ASSERT_EQ(dfe::serializaNFe(emConjunto), esperado);

        const QString xml = QString::fromUtf8(esperado);
        EXPECT_EQ(xml.count(QStringLiteral("<det ")), devolucao ? 8 : 10) << xml.toStdString();
        EXPECT_EQ(xml.count(QStringLiteral("<comb>")), 2);
        EXPECT_TRUE(xml.contains(QStringLiteral("<cProdANP>210203001</cProdANP><descANP>GLP</descANP><pGLP>100.00</pGLP>")));
        EXPECT_TRUE(xml.contains(QStringLiteral("<vPart>13.00</vPart><UFCons>SP</UFCons><pBio>2.5</pBio>")));
        // The fuel is taxed in its own unit: 10 sold x a factor of 2 = 20 LT. The single-phase
        // ICMS is worked out on that quantity: 20 x 1.12 = 22.40, of which 40 % is deferred, 8.96.
        EXPECT_TRUE(xml.contains(QStringLiteral("<uTrib>LT</uTrib><qTrib>20</qTrib>"))) << "the fuel's unit and factor";
        EXPECT_TRUE(xml.contains(QStringLiteral("<adRemICMS>1.12</adRemICMS><vICMSMonoOp>22.40</vICMSMonoOp><vICMSMonoDif>8.96</vICMSMonoDif>")));
        EXPECT_TRUE(xml.contains(QStringLiteral("<nLote>L-2026-01</nLote>")));
        EXPECT_EQ(xml.count(QStringLiteral("<rastro>")), 1) << "not the lot of another product";
        EXPECT_TRUE(xml.contains(QStringLiteral("<xProd>PRODUTO 5 - M AZUL</xProd>")));
        EXPECT_TRUE(xml.contains(QStringLiteral("<xProd>PRODUTO 3 - 10 X 20 CM</xProd>")));
        EXPECT_TRUE(xml.contains(QStringLiteral("<ICMS10>")));
        EXPECT_TRUE(xml.contains(QStringLiteral("<pICMSST>18"))) << "the rate of the state, read once";
        EXPECT_TRUE(xml.contains(QStringLiteral("<ICMS40>")));
        EXPECT_TRUE(xml.contains(QStringLiteral("<vIPI>")));
        EXPECT_TRUE(xml.contains(QStringLiteral("<vFCP>")));
        EXPECT_TRUE(xml.contains(QStringLiteral("<vICMSDeson>2.00</vICMSDeson>")));
        EXPECT_TRUE(xml.contains(QStringLiteral("<PISAliq>")));
        EXPECT_TRUE(xml.contains(QStringLiteral("<IBSCBS>"))) << "the classification of each product";
        EXPECT_TRUE(xml.contains(QStringLiteral("<CST>200</CST><cClassTrib>200034</cClassTrib>"))) << "the official row in force";
        EXPECT_TRUE(xml.contains(QStringLiteral("<pRedAliq>60.00</pRedAliq>")));
        EXPECT_TRUE(xml.contains(QStringLiteral("<CST>000</CST><cClassTrib>200034</cClassTrib>"))) << "the product's own CST";
        EXPECT_TRUE(xml.contains(QStringLiteral("<CST>410</CST><cClassTrib>410999</cClassTrib>"))) << "the class's first digits";
        // The two ways of referencing exclude each other: the return has one reference for each of
        // its 8 items and no refNFe in the header, the sale has the one refNFe and no item
        // references.
        EXPECT_EQ(xml.count(QStringLiteral("<DFeReferenciado>")), devolucao ? 8 : 0);
        EXPECT_EQ(xml.count(QStringLiteral("<refNFe>")), devolucao ? 0 : 1);
        // The bytes were compared before signing; here the document of the set reads also has to
        // pass the schema and the signature check.
        gerar(emConjunto);
    }
    TearDown();
    SetUp();
    }
}

// The items' products read by their codes' ranges (one, or several split at the widest gaps,
// skipping the products between them that no item has) or, for codes too far apart, through the
// note's items: the same document as each item reading its own product; with every item naming
// itself, or one without a description of its own (the product's stands in).
TEST_F(MontagemNFe, TheItemsProductsReadByRangesOrThroughTheItemsGiveTheSameDocument)
{
    // The first list spans product 2, which no item has. The second has its widest gap between 3
    // and 500, with the foreign product 499 inside it. In the third the codes are 400 or more
    // apart, the case read through the note's items.
    const std::vector<int> casos[] = {{1, 3}, {1, 3, 500, 501}, {1, 500, 900, 1300, 1700, 2100}};
    for (const bool semDescricao : {false, true})
    for (const auto &codigos : casos) {
        SCOPED_TRACE(semDescricao);
        SCOPED_TRACE(codigos.size());
        // Without a SetUp in the loop the products of the previous pass must go, or their codes
        // would be inserted twice; the items that use them are deleted first. Product 1 comes from
        // the fixture and stays.
        sql(QStringLiteral("DELETE FROM NFE_DETALHE"));
        sql(QStringLiteral("DELETE FROM PRODUTO WHERE CODIGO > 1"));
        // products between the items' that no item has
        for (int codigo : {2, 499})
            produto(codigo, {{QStringLiteral("DESCRICAO"), QStringLiteral("FORA DA NOTA")}, {QStringLiteral("CSTICMS"), QStringLiteral("040")}});
        // Odd codes are taxed with CST 000 and even ones exempt with 040, so a product handed to
        // the wrong item would change the tax group. The last product is a service without NCM.
        for (int codigo : codigos)
            if (codigo > 1)
                produto(codigo, {{QStringLiteral("MEDIDAS"), QStringLiteral("%1 CM").arg(codigo)},
                                 {QStringLiteral("CSTICMS"), codigo % 2 ? QStringLiteral("000") : QStringLiteral("040")},
                                 // the last a service without NCM: its mark read with the others
                                 {QStringLiteral("SERVICO"), codigo == codigos.back() ? QStringLiteral("S") : QStringLiteral("N")},
                                 {QStringLiteral("NCM"), codigo == codigos.back() ? QString() : QStringLiteral("22030000")}});
        novaNota(1, {{QStringLiteral("TPPAG"), 15}, {QStringLiteral("TIPO_FRETE"), QStringLiteral("9")}});
        for (int codigo : codigos)
            item(codigo, "1", "10");
        item(codigos.back(), "2", "10");   // a product of two items
        if (semDescricao) {
            // The second item, the one of codigos[1], is saved with a blank description. The check
            // after Gravar makes sure that the recompute did not fill it in, otherwise the
            // assembly would have nothing to fall back on.
            nota->qryItem->primeiro();
            nota->qryItem->proximo();
            nota->qryItem->editar();
            nota->qryItem->definir(QStringLiteral("DESCRICAO"), QStringLiteral("  "));
            ASSERT_TRUE(nota->GravarItem());
        }
        ASSERT_TRUE(nota->Gravar());
        if (semDescricao) {
            nota->qryItem->primeiro();
            nota->qryItem->proximo();
            ASSERT_EQ(nota->qryItem->texto(QStringLiteral("DESCRICAO")).trimmed(), QString());
        }
        const QString numero = nota->qryVenda->texto(QStringLiteral("NUMERO"));
        nota->LeituraDosItensEmConjunto = false;
        dfe::Documento porItem = nota->MontaNFe(numero);
        nota->LeituraDosItensEmConjunto = true;
        const auto antes = c().counters();
        // The statement counter is read just before and after this call. Three statements whatever
        // the number of items prove that no item went back to the database for its own product.
        dfe::Documento emConjunto = nota->MontaNFe(numero);
        // every product in the set read: no item reads its own
        EXPECT_EQ(c().counters().statements - antes.statements, 3) << "the note's rows, its products, its references";
        emConjunto.ide.dhSaiEnt = porItem.ide.dhSaiEnt;
        const QByteArray esperado = dfe::serializaNFe(porItem);
        EXPECT_EQ(dfe::serializaNFe(emConjunto), esperado);
        // One item for each code plus the second item of the last product. That product is the
        // service, which is why NCM 00 appears exactly twice.
        EXPECT_EQ(esperado.count("<det "), qsizetype(codigos.size() + 1));
        EXPECT_FALSE(esperado.contains("FORA DA NOTA"));
        if (semDescricao)
            EXPECT_TRUE(esperado.contains(QStringLiteral("<xProd>PRODUTO %1 - %1 CM</xProd>").arg(codigos[1]).toUtf8()))
                << esperado.toStdString();
        EXPECT_EQ(esperado.count("<NCM>00</NCM>"), 2) << "the service's two items";
    }
}

// Read in sets, the company, its parameters, the client, the carrier, the CFOP's description and
// the ICMS rate of the ST item's state come in one statement, the instalments with the references
// in another: the same document, byte for byte, as each table read on its own, with every one of
// those rows missing or partial, the client's state in small letters, the carrier the default one
// or another, and a technical responsible named (in any case) or not.
TEST_F(MontagemNFe, TheNotesOneRowReadsInOneStatementGiveTheSameDocumentAsOneReadPerTable)
{
    sql(QStringLiteral("DELETE FROM TRANSPORTADORA"));
    sql(QStringLiteral("DELETE FROM RESPONSAVEL_TECNICO"));
    // The two carriers are alike but for their code and name, so that one can be the default and
    // the other not. The state in small letters and the padded " isento " are there to be
    // normalised, which the first case checks as <IE>ISENTO</IE>.
    for (int codigo : {7, 8})
        teste::InserirMinimo(c(), QStringLiteral("TRANSPORTADORA"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("PESSOA"), QStringLiteral("JURÍDICA")},
                              {QStringLiteral("CNPJ"), QStringLiteral("98.765.432/0001-98")}, {QStringLiteral("IE"), QStringLiteral(" isento ")},
                              {QStringLiteral("NOME"), QStringLiteral("TRANSPORTES %1").arg(codigo)}, {QStringLiteral("UF"), QStringLiteral("sp")}},
                             QStringLiteral("N"));
    // a carrier with only its key
    teste::InserirMinimo(c(), QStringLiteral("TRANSPORTADORA"), {{QStringLiteral("CODIGO"), 9}}, QStringLiteral("N"));
    sql(QStringLiteral("INSERT INTO RESPONSAVEL_TECNICO (CODIGO, CNPJ, NOME, EMAIL, TELEFONE, IDCSRT) VALUES "
                       "(1, '11.222.333/0001-81', 'SUPORTE', 'suporte@exemplo.com.br', '(11) 4000-1000', '01')"));
    pessoa(2, "MG", "1");
    pessoa(4, "rj", "1");
    // a client with only its key and company
    teste::InserirMinimo(c(), QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 3}, {QStringLiteral("EMPRESA"), 1}},
                         QStringLiteral("N"));
    c().commit();
    // paid in terms, with instalments, and referencing two keys: read with the note's other rows
    novaNota(1, {{QStringLiteral("TPPAG"), 15}, {QStringLiteral("TIPO_FRETE"), QStringLiteral("0")}, {QStringLiteral("INDPAG"), 1}});
    item(1, "2", "10");
    // an item with ST: the rate of the client's state (else the company's)
    produto(2, {{QStringLiteral("CSTICMS"), QStringLiteral("010")}, {QStringLiteral("MVA"), V("40")}});
    item(2, "1", "10");
    // The instalments are entered from 3 down to 1 and with spaces around their numbers, so their
    // order in the document and the trimming of nDup can be told apart from a lucky match.
    for (int k = 3; k >= 1; --k) {
        ASSERT_TRUE(nota->QryFatura->inserir());
        nota->QryFatura->definir(QStringLiteral("NUMERO"), QStringLiteral(" %1 ").arg(k, 3, 10, QChar(u'0')));
        nota->QryFatura->definir(QStringLiteral("DATA_VENCIMENTO"), QDate(2027, k, 10));
        nota->QryFatura->definir(QStringLiteral("VALOR"), V(k == 1 ? "6.66" : "6.67"));
        nota->QryFatura->gravar();
    }
    // The higher key is entered first: the document must keep the order of entry and not sort the
    // keys.
    for (const char *chave : {"35260111222333000181550010000000021000000020", "35260111222333000181550010000000011000000010"}) {
        ASSERT_TRUE(nota->qryReferencia->inserir());
        nota->qryReferencia->definir(QStringLiteral("REFERENCIA"), QLatin1String(chave));
        nota->qryReferencia->gravar();
    }
    ASSERT_TRUE(nota->Gravar());
    const QString numero = nota->qryVenda->texto(QStringLiteral("NUMERO"));

    // The cases run in order on the same note, and what `depois` changes stays in force for those
    // after it. The first makes carrier 8 the default, which the second needs, and the sales
    // parameters deleted near the end are missing from the last two cases as well.
    const struct {
        const char *nome;
        QVariant cliente, transportador, cfop, empresa;
        const char *responsavel;
        const char *depois;   // run on the database before the case
    } casos[] = {
        {"all rows", 1, 7, 5102, 1, "S", "UPDATE VENDAS_PARAMETROS SET TRANSPORTADOR_PADRAO = 8"},
        {"the default carrier", 1, 8, 5102, 1, "s", nullptr},
        {"a carrier of no row, a CFOP of none", 1, 99, 5000, 1, "N", nullptr},
        {"a partial carrier, another client", 2, 9, 6102, 1, nullptr, nullptr},
        {"a client of a state in small letters", 4, 9, 6102, 1, "N", nullptr},
        {"a partial client, no carrier", 3, QVariant(), 5102, 1, "S", nullptr},
        {"a client of no row", 99, 7, 5102, 1, "S", nullptr},
        {"no client, no CFOP", QVariant(), 7, QVariant(), 1, "S", nullptr},
        {"no sales parameters", 1, 8, 5102, 1, "S", "DELETE FROM VENDAS_PARAMETROS"},
        {"no company", 1, 7, 5102, QVariant(), "S", nullptr},
        {"a company of no row", 1, 7, 5102, 99, "S", nullptr},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.nome);
        if (caso.depois)
            sql(QLatin1String(caso.depois));
        // No text in the table means a NULL in the column, which is not the same case as an "N".
        empresa("RESPONSAVEL_TECNICO", caso.responsavel ? QVariant(QString::fromLatin1(caso.responsavel)) : QVariant());
        // as the note holds them when it is assembled
        nota->qryVenda->definir(QStringLiteral("ID_CLIENTE"), caso.cliente);
        nota->qryVenda->definir(QStringLiteral("ID_TRANSPORTADOR"), caso.transportador);
        nota->qryVenda->definir(QStringLiteral("CFOP"), caso.cfop);
        nota->qryVenda->definir(QStringLiteral("FKEMPRESA"), caso.empresa);
        // A refusal becomes a text with its message, so both ways of reading must also refuse the
        // same cases for the same reason. The exit time comes from the clock and is cleared, or
        // two assemblies could differ by a second.
        auto montar = [&](bool emConjunto) {
            nota->LeituraDosItensEmConjunto = emConjunto;
            try {
                dfe::Documento d = nota->MontaNFe(numero);
                d.ide.dhSaiEnt = QDateTime();   // the clock's at each assembly
                return dfe::serializaNFe(d);
            } catch (const std::exception &e) {
                return QByteArray("recusada: ") + e.what();
            }
        };
        const QByteArray porTabela = montar(false);
        const auto antes = c().counters();
        EXPECT_EQ(montar(true), porTabela);
        // The count is checked for the cases whose flag is "N" and whose document was built. Both
        // the company's reads and the instalments have to fit into these three statements.
        if (caso.responsavel && QLatin1String(caso.responsavel) == QLatin1String("N") && !porTabela.startsWith("recusada"))
            EXPECT_EQ(c().counters().statements - antes.statements, 3) << "the note's rows, its products, its references";
        if (!porTabela.startsWith("recusada"))
            EXPECT_TRUE(porTabela.contains("<pICMSST>")) << porTabela.toStdString();
        if (QLatin1String(caso.nome) == QLatin1String("all rows")) {
            EXPECT_TRUE(porTabela.contains("<transporta><CNPJ>98765432000198</CNPJ><xNome>TRANSPORTES 7</xNome><IE>ISENTO</IE>"))
                << porTabela.toStdString();
            EXPECT_TRUE(porTabela.contains("<natOp>Venda de mercadoria"));
            EXPECT_TRUE(porTabela.contains("<infRespTec><CNPJ>11222333000181</CNPJ>"));
            // indexOf gives -1 for a reference that is absent, so `primeira > 0` is also the check
            // that the first one is there.
            const qsizetype primeira = porTabela.indexOf("<refNFe>35260111222333000181550010000000021000000020</refNFe>");
            EXPECT_TRUE(primeira > 0 && primeira < porTabela.indexOf("<refNFe>35260111222333000181550010000000011000000010</refNFe>"))
                << "the references in their order";
            EXPECT_TRUE(porTabela.contains("<dup><nDup>003</nDup><dVenc>2027-03-10</dVenc><vDup>6.67</vDup></dup>"))
                << "the instalments in their order";
        }
        if (QLatin1String(caso.nome) == QLatin1String("the default carrier")) {
            EXPECT_FALSE(porTabela.contains("<transporta>"));
            EXPECT_TRUE(porTabela.contains("<infRespTec>")) << "the flag in any case";
        }
        if (QLatin1String(caso.nome) == QLatin1String("a carrier of no row, a CFOP of none")) {
            EXPECT_FALSE(porTabela.contains("<transporta>"));
            EXPECT_TRUE(porTabela.contains("<natOp>VENDA</natOp>"));
            EXPECT_FALSE(porTabela.contains("<infRespTec>"));
        }
    }
}

// A recipient of another state with an item still on an internal CFOP: the note is refused before
// it is signed, naming the item; with the CFOP of the destination it is built.
TEST_F(MontagemNFe, ACfopOfAnotherDestinationIsRefusedNamingTheItem)
{
    novaNota(1, {{QStringLiteral("TPPAG"), 15}, {QStringLiteral("TIPO_FRETE"), QStringLiteral("5")}});
    item(1, "1", "10");
    ASSERT_TRUE(nota->Gravar());
    // The client moves to another state after the note was saved, so the item keeps the internal
    // CFOP 5102. EsquecerDestinatario makes the note drop the recipient it holds; without it the
    // assembly could go on with the old state.
    sql(QStringLiteral("UPDATE PESSOA SET UF = 'MG', CODMUN = 3106200, MUNICIPIO = 'BELO HORIZONTE' WHERE CODIGO = 1"));
    nota->EsquecerDestinatario();
    try {
        nota->MontaNFe(nota->qryVenda->texto(QStringLiteral("NUMERO")));
        ADD_FAILURE() << "an internal CFOP to another state";
    } catch (const std::exception &e) {
        const QString m = QString::fromUtf8(e.what());
        EXPECT_TRUE(m.startsWith(QStringLiteral("O item 1 (")) && m.contains(QStringLiteral("CFOP 5102"))) << e.what();
    }
    // The correction is made in the table, and Abrir reads it into the note before it is assembled
    // again. CFOP 6102 agrees with a recipient in another state, for which idDest is 2.
    sql(QStringLiteral("UPDATE NFE_DETALHE SET CFOP = '6102' WHERE FKNFE = :N"), {{QStringLiteral("N"), nota->qryVenda->valor(QStringLiteral("CODIGO"))}});
    nota->Abrir(int(nota->qryVenda->inteiro(QStringLiteral("CODIGO"))));
    dfe::Documento d = nota->MontaNFe(nota->qryVenda->texto(QStringLiteral("NUMERO")));
    EXPECT_EQ(d.ide.idDest, 2);
}

// A product whose ICMS code carries the origin before a CSOSN ("0102") launches under the
// simplified regime: the origin goes to the item's ORIGEM, the CSOSN to its column, and the origin
// changed on the item is what the document declares.
TEST_F(MontagemNFe, AFourCharacterIcmsCodeSplitsIntoOriginAndCsosn)
{
    empresa("CRT", 1);
    // The code carries origin 2 and CSOSN 102, while the product's ORIGEM says 0 and its CSOSN
    // column is empty. The origin in the code wins, and the CST column stays empty because the
    // three last characters are a CSOSN.
    produto(2, {{QStringLiteral("CSTICMS"), QStringLiteral("2102")}, {QStringLiteral("CSOSN"), QString()},
                {QStringLiteral("ORIGEM"), 0}, {QStringLiteral("CSTS"), QStringLiteral("49")}});
    novaNota(1, {{QStringLiteral("TPPAG"), 15}, {QStringLiteral("TIPO_FRETE"), QStringLiteral("5")}});
    item(2, "2", "10");
    EXPECT_EQ(itTexto(1, "ORIGEM"), QStringLiteral("2"));
    EXPECT_EQ(itTexto(1, "CSOSN"), QStringLiteral("102"));
    EXPECT_EQ(itTexto(1, "CST"), QString());

    nota->qryItem->primeiro();
    nota->qryItem->editar();
    // From here on the item's own value rules: neither the recompute in Gravar nor the assembly
    // may go back to the 2 of the product's code.
    nota->qryItem->definir(QStringLiteral("ORIGEM"), 1);
    ASSERT_TRUE(nota->GravarItem());
    ASSERT_TRUE(nota->Gravar());
    EXPECT_EQ(itTexto(1, "ORIGEM"), QStringLiteral("1")) << "the save's recompute keeps the origin typed on the item";
    dfe::Documento d = nota->MontaNFe(nota->qryVenda->texto(QStringLiteral("NUMERO")));
    const QString xml = QString::fromUtf8(gerar(d));
    EXPECT_TRUE(xml.contains(QStringLiteral("<orig>1</orig><CSOSN>102</CSOSN>"))) << xml.toStdString();
}

TEST(CodigoIcmsItem, TheOriginLeadsCodesOfThreeCharactersOrMore)
{
    // The first four fields are the input, the product's code, its CSOSN column, its origin and
    // the company's regime; the last three are the expected split.
    struct Caso {
        const char *codigo, *csosnProduto;
        int origemProduto, crt;
        int origem;
        const char *cst, *csosn;
    };
    // The regime settles what four characters mean: "0102" under CRT 1 is origin 0 and CSOSN 102,
    // while "0000" under CRT 3 is origin 0 and CST 00. With fewer than three characters there is
    // no origin in the code: "60" with origin 3 becomes 360, and "9" is filled up to 009.
    const Caso casos[] = {
        {"0102", "", 0, 1, 0, "", "102"},     // origin + CSOSN, simplified regime
        {"0102", "101", 0, 4, 0, "", "101"},  // the product's own CSOSN column first
        {"2102", "102", 0, 1, 2, "", "102"},  // origin from the code, not PRODUTO.ORIGEM
        {"041", "102", 5, 1, 0, "041", "102"}, // origin + CST beside a CSOSN is kept
        {"60", "500", 3, 1, 3, "360", "500"}, // two digits: the product's origin
        {"0.60", "", 0, 3, 0, "060", ""},     // dots tolerated
        {"100", "", 0, 3, 1, "100", ""},      // origin 1, CST 00
        {"0000", "", 0, 3, 0, "000", ""},     // four characters under the normal regime: the last two
        {"", "102", 4, 3, 4, "", "102"},      // no code at all
        {"9", "", 0, 3, 0, "009", ""},        // one digit: a CST of one digit, origin unchanged
    };
    for (const Caso &c : casos) {
        const nfe::TCodigoIcmsItem r =
            nfe::DividirCodigoIcms(QString::fromLatin1(c.codigo), QString::fromLatin1(c.csosnProduto), c.origemProduto, c.crt);
        EXPECT_EQ(r.origem, c.origem) << c.codigo << " crt " << c.crt;
        EXPECT_EQ(r.cst, QString::fromLatin1(c.cst)) << c.codigo << " crt " << c.crt;
        EXPECT_EQ(r.csosn, QString::fromLatin1(c.csosn)) << c.codigo << " crt " << c.crt;
    }
}

TEST_F(MontagemNFe, ItemsThatDoNotAddUpToTheSubtotal)
{
    novaNota();
    item(1, "1", "10");
    item(1, "1", "10");
    item(1, "1", "10.01");
    ASSERT_TRUE(nota->Gravar());
    // The items add up to 30.01. A subtotal of 30.02 is 0.01 away, a rounding difference that the
    // last item absorbs: 10.01 becomes 10.02. At 30.51 the gap is 0.50, too much for rounding over
    // three items, and the assembly stops.
    const struct {
        const char *subtotal;
        bool aceita;
        const char *ultimo;
    } casos[] = {{"30.02", true, "10.02"}, {"30.51", false, ""}};
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.subtotal);
        // The subtotal is changed in the table, behind the note, and Abrir loads it. Saving
        // through the note would recalculate it and the difference would be gone.
        sql(QStringLiteral("UPDATE NFE_MASTER SET SUBTOTAL = :S"), {{QStringLiteral("S"), V(caso.subtotal)}});
        nota->Abrir(int(nota->qryVenda->inteiro(QStringLiteral("CODIGO"))));
        if (caso.aceita) {
            dfe::Documento d = nota->MontaNFe(nota->qryVenda->texto(QStringLiteral("NUMERO")));
            EXPECT_EQ(d.det.back().prod.vProd, D(caso.ultimo));
            // The unit price follows the adjusted value, because quantity x unit price must still
            // give the item's value.
            EXPECT_EQ(d.det.back().prod.vUnCom, D("10.02"));
        } else {
            try {
                nota->MontaNFe(nota->qryVenda->texto(QStringLiteral("NUMERO")));
                ADD_FAILURE() << "a difference of 0.50 over three items is refused";
            } catch (const std::runtime_error &e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("somam R$ 30,01, mas o subtotal da nota é R$ 30,51")))
                    << e.what();
            }
        }
    }
}

TEST_F(MontagemNFe, AReturnIsReferencedPerItemOnlyWhenEveryItemNamesItsItem)
{
    const QString chave = QStringLiteral("35260111222333000181550010000000011000000010");
    for (const bool todos : {true, false}) {
        SCOPED_TRACE(todos);
        SetUp();
        novaNota(1, {{QStringLiteral("FINALIDADE"), QStringLiteral("3")}});
        // In the second case the third item has no ITEM_REF. That one gap is enough to drop the
        // references of all three items and go back to the header's refNFe, so the document does
        // not mix the two ways. FDevolSemRefItem tells the transmission about it.
        for (int k = 1; k <= 3; ++k)
            item(1, "1", "10", {{QStringLiteral("ITEM_REF"), todos || k < 3 ? QVariant(k) : QVariant()}});
        ASSERT_TRUE(nota->qryReferencia->inserir());
        nota->qryReferencia->definir(QStringLiteral("REFERENCIA"), chave);
        nota->qryReferencia->gravar();
        dfe::Documento d = nota->MontaNFe(nota->qryVenda->texto(QStringLiteral("NUMERO")));
        EXPECT_EQ(nota->FDevolSemRefItem, !todos);
        EXPECT_EQ(d.ide.refNFe, todos ? QStringList() : QStringList{chave}) << "NFref only without per-item references";
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(d.det[k].dfeReferenciado.has_value(), todos);
            if (todos) {
                EXPECT_EQ(d.det[k].dfeReferenciado->chaveAcesso, chave);
                EXPECT_EQ(d.det[k].dfeReferenciado->nItem, k + 1);
            }
        }
        EXPECT_EQ(d.ide.finNFe, 4);
        EXPECT_EQ(d.pag.front().tPag, QStringLiteral("90"));
        const QString xml = QString::fromUtf8(gerar(d));
        EXPECT_EQ(xml.count(QStringLiteral("<DFeReferenciado>")), todos ? 3 : 0);
        // The XML is read back with the documents layer's reader, so the choice between header and
        // item references is checked in what was written and not just in the structure in memory.
        const auto lida = dfe::leNFe(xml.toUtf8());
        ASSERT_TRUE(lida);
        EXPECT_EQ(lida->documento.ide.refNFe, d.ide.refNFe);
        EXPECT_EQ(lida->documento.det[2].dfeReferenciado.has_value(), todos);
        EXPECT_EQ(lida->documento.ide.finNFe, 4);
        TearDown();
    }
    SetUp();
}

TEST_F(MontagemNFe, CarrierVolumesBillingAndTechnicalResponsible)
{
    // SetUp leaves these two tables alone, so rows from another test with the same codes are
    // removed first.
    sql(QStringLiteral("DELETE FROM TRANSPORTADORA"));
    sql(QStringLiteral("DELETE FROM RESPONSAVEL_TECNICO"));
    for (const auto &[codigo, pessoa, doc] : {std::tuple{7, "JURÍDICA", "98.765.432/0001-98"}, std::tuple{8, "FÍSICA", "123.456.789-09"}})
        teste::InserirMinimo(c(), QStringLiteral("TRANSPORTADORA"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("PESSOA"), QString::fromUtf8(pessoa)},
                              {QStringLiteral("CNPJ"), QString::fromLatin1(doc)}, {QStringLiteral("IE"), QStringLiteral("110.042.490.114")},
                              {QStringLiteral("NOME"), QStringLiteral("TRANSPORTES %1").arg(codigo)},
                              {QStringLiteral("ENDERECO"), QStringLiteral("RUA DO PORTO")}, {QStringLiteral("CIDADE"), QStringLiteral("SANTOS")},
                              {QStringLiteral("UF"), QStringLiteral("SP")}},
                             QStringLiteral("N"));
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET TRANSPORTADOR_PADRAO = 8"));
    sql(QStringLiteral("INSERT INTO RESPONSAVEL_TECNICO (CODIGO, CNPJ, NOME, EMAIL, TELEFONE, IDCSRT, CSRT) VALUES "
                       "(1, '11.222.333/0001-81', 'SUPORTE', 'suporte@exemplo.com.br', '(11) 4000-1000', '01', 'G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO')"));
    empresa("RESPONSAVEL_TECNICO", QStringLiteral("S"));

    // Carrier 7 is written to the document. Carrier 8 is the default one of the sales parameters,
    // and a note that has it goes out without the carrier's data.
    const struct {
        int transportador;
        bool transporta;
        const char *documento;
    } casos[] = {{7, true, "<CNPJ>98765432000198</CNPJ>"}, {8, false, ""}};
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.transportador);
        novaNota(1, {{QStringLiteral("ID_TRANSPORTADOR"), caso.transportador}, {QStringLiteral("TIPO_FRETE"), QStringLiteral("0")},
                     {QStringLiteral("QVOL"), 3}, {QStringLiteral("ESPECIE"), QStringLiteral("CAIXA")},
                     {QStringLiteral("PESOL"), V("12.5")}, {QStringLiteral("PESOB"), V("13.25")}, {QStringLiteral("INDPAG"), 1}});
        item(1, "3", "10");
        // Three instalments of 10 cover the note's total of 3 x 10 = 30, the amount vOrig and vLiq
        // must show.
        for (int k = 1; k <= 3; ++k) {
            ASSERT_TRUE(nota->QryFatura->inserir());
            nota->QryFatura->definir(QStringLiteral("NUMERO"), QStringLiteral("%1").arg(k, 3, 10, QChar(u'0')));
            nota->QryFatura->definir(QStringLiteral("DATA_VENCIMENTO"), QDate(2027, k, 10));
            nota->QryFatura->definir(QStringLiteral("VALOR"), V("10"));
            nota->QryFatura->gravar();
        }
        ASSERT_TRUE(nota->Gravar());
        dfe::Documento d = nota->MontaNFe(nota->qryVenda->texto(QStringLiteral("NUMERO")));
        const QString xml = QString::fromUtf8(gerar(d));
        EXPECT_EQ(xml.contains(QStringLiteral("<transporta>")), caso.transporta) << "the default carrier is not written";
        if (caso.transporta) {
            EXPECT_TRUE(xml.contains(QStringLiteral("<transporta>") + QLatin1String(caso.documento) +
                                     QStringLiteral("<xNome>TRANSPORTES 7</xNome><IE>110042490114</IE>")))
                << "digits only";
        }
        EXPECT_TRUE(xml.contains(QStringLiteral("<vol><qVol>3</qVol><esp>CAIXA</esp><pesoL>12.500</pesoL><pesoB>13.250</pesoB></vol>")));
        EXPECT_TRUE(xml.contains(QStringLiteral("<cobr><fat><nFat>%1</nFat><vOrig>30.00</vOrig><vLiq>30.00</vLiq></fat>"
                                                "<dup><nDup>001</nDup><dVenc>2027-01-10</dVenc><vDup>10.00</vDup></dup>")
                                     .arg(nota->qryVenda->texto(QStringLiteral("NUMERO")).trimmed())));
        EXPECT_EQ(xml.count(QStringLiteral("<dup>")), 3);
        EXPECT_TRUE(xml.contains(QStringLiteral("<infRespTec><CNPJ>11222333000181</CNPJ><xContato>SUPORTE</xContato>"
                                                "<email>suporte@exemplo.com.br</email><fone>1140001000</fone><idCSRT>01</idCSRT><hashCSRT>")));
        // The CSRT itself stays out of the document; what goes in is its identifier and a hash.
        EXPECT_FALSE(xml.contains(QStringLiteral("G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO"))) << "only the CSRT's hash";
        // Read back by the documents layer's reader.
        const auto lida = dfe::leNFe(xml.toUtf8());
        ASSERT_TRUE(lida);
        const dfe::Documento &l = lida->documento;
        EXPECT_EQ(l.modFrete, 0);
        EXPECT_EQ(l.transporta.has_value(), caso.transporta);
        ASSERT_EQ(l.vol.size(), 1u);
        EXPECT_EQ(l.vol[0].qVol, 3);
        EXPECT_EQ(l.vol[0].pesoB, D("13.25"));
        ASSERT_TRUE(l.cobr);
        ASSERT_EQ(l.cobr->dup.size(), 3u);
        EXPECT_EQ(l.cobr->dup[2].dVenc, QDate(2027, 3, 10));
        EXPECT_EQ(l.cobr->vLiq, D("30"));
        ASSERT_TRUE(l.infRespTec);
        // The identifier is stored as text with a leading zero and read back as a number, hence 1.
        EXPECT_EQ(l.infRespTec->idCSRT, 1);
        ASSERT_TRUE(l.dest && l.dest->ender);
        EXPECT_EQ(l.dest->ender->CEP, QStringLiteral("01001000"));
    }
    // A physical-person carrier: CPF, no IE.
    novaNota(1, {{QStringLiteral("ID_TRANSPORTADOR"), 8}});
    // With the default carrier removed, number 8 is a carrier like any other and is written. In
    // the check <xEnder> comes right after <xNome>, so an IE between them would make it fail.
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET TRANSPORTADOR_PADRAO = NULL"));
    item(1, "1", "10");
    ASSERT_TRUE(nota->Gravar());
    dfe::Documento d = nota->MontaNFe(nota->qryVenda->texto(QStringLiteral("NUMERO")));
    EXPECT_TRUE(QString::fromUtf8(gerar(d)).contains(QStringLiteral("<transporta><CPF>12345678909</CPF><xNome>TRANSPORTES 8</xNome><xEnder>")));
}

// The volumes tab left untouched: the column titles older open notes kept as species and brand,
// and empty ones, never reach the document; a typed brand does.
TEST_F(MontagemNFe, PlaceholderOrEmptySpeciesAndBrandStayOutOfTheXml)
{
    // The comparison is with the whole <vol> element, so an <esp> or <marca> that slipped in would
    // break it. The column titles are recognised in any case and with the accent, as the third
    // line shows.
    const struct {
        const char *especie, *marca, *vol;
    } casos[] = {{"ESPECIE", "MARCA", "<vol><qVol>1</qVol></vol>"},
                 {"", "", "<vol><qVol>1</qVol></vol>"},
                 {"Espécie", "marca", "<vol><qVol>1</qVol></vol>"},
                 {"FARDO", "ACME", "<vol><qVol>1</qVol><esp>FARDO</esp><marca>ACME</marca></vol>"}};
    for (const auto &k : casos) {
        SCOPED_TRACE(k.especie);
        novaNota(1, {{QStringLiteral("QVOL"), 1}, {QStringLiteral("ESPECIE"), QString::fromUtf8(k.especie)},
                     {QStringLiteral("MARCA"), QString::fromUtf8(k.marca)}});
        item(1, "1", "10");
        ASSERT_TRUE(nota->Gravar());
        dfe::Documento d = nota->MontaNFe(nota->qryVenda->texto(QStringLiteral("NUMERO")));
        const QString xml = QString::fromUtf8(gerar(d));
        EXPECT_TRUE(xml.contains(QString::fromUtf8(k.vol))) << xml.mid(xml.indexOf(QStringLiteral("<transp>")), 200).toStdString();
    }
}

TEST_F(MontagemNFe, BahiaSendsACopyToTheAccountantOrTheStateAuthority)
{
    // Outside Bahia no copy is added. In Bahia the accountant receives it if the registered CNPJ
    // has 14 digits; with none registered, or one of 13 digits, it goes to the state authority,
    // and the faulty number is logged.
    const struct {
        const char *uf;
        const char *contador;   // nullptr: none
        const char *autXML;     // nullptr: no autXML
        const char *registro;
    } casos[] = {{"SP", "33444555000181", nullptr, ""},
                 {"BA", nullptr, "13937073000156", "autXML incluido"},
                 {"BA", "1234567800019", "13937073000156", "CNPJ do contador nao tem 14 digitos (1234567800019)"},
                 {"BA", "33444555000181", "33444555000181", "autXML incluido"}};
    for (const auto &caso : casos) {
        SCOPED_TRACE(std::string(caso.uf) + " " + (caso.contador ? caso.contador : "-"));
        // The cases share one SetUp, so the log is cleared for each of them. Otherwise the "autXML
        // incluido" of one case would satisfy the check of a later one.
        QDir(TLog::PastaDoDia()).removeRecursively();
        sql(QStringLiteral("DELETE FROM CONTADOR"));
        if (caso.contador)
            sql(QStringLiteral("INSERT INTO CONTADOR (CODIGO, FK_EMPRESA, CNPJ) VALUES (1, 1, :C)"), {{QStringLiteral("C"), QString::fromLatin1(caso.contador)}});
        empresa("UF", QString::fromLatin1(caso.uf));
        empresa("ID_UF", QString::fromLatin1(caso.uf) == QLatin1String("BA") ? 29 : 35);
        // The client moves to the company's state, so the sale stays internal and the note's CFOP
        // 5102 is accepted.
        sql(QStringLiteral("UPDATE PESSOA SET UF = :U"), {{QStringLiteral("U"), QString::fromLatin1(caso.uf)}});
        novaNota();
        item(1, "1", "10");
        ASSERT_TRUE(nota->Gravar());
        dfe::Documento d = nota->MontaNFe(nota->qryVenda->texto(QStringLiteral("NUMERO")));
        EXPECT_EQ(d.autXML, caso.autXML ? QStringList{QLatin1String(caso.autXML)} : QStringList());
        EXPECT_TRUE(log("NFe").contains(QLatin1String(caso.registro)));
        if (caso.autXML)
            EXPECT_TRUE(QString::fromUtf8(gerar(d)).contains(QStringLiteral("<autXML><CNPJ>%1</CNPJ></autXML>").arg(QLatin1String(caso.autXML))));
    }
    // The issuer's own CNPJ, an invalid one and one already present are not added.
    dfe::Documento d;
    d.emitente.CNPJ = QStringLiteral("11111111000191");
    TNotaNFe::IncluiAutXML(d, QStringLiteral("11.111.111/0001-91"));
    TNotaNFe::IncluiAutXML(d, QStringLiteral("123"));
    TNotaNFe::IncluiAutXML(d, QStringLiteral("13937073000156"));
    TNotaNFe::IncluiAutXML(d, QStringLiteral("13937073000156"));
    EXPECT_EQ(d.autXML, QStringList{QStringLiteral("13937073000156")});
    EXPECT_TRUE(log("NFe").contains(QStringLiteral("autXML dispensado")));
    EXPECT_TRUE(log("NFe").contains(QStringLiteral("CNPJ invalido: 123")));
    EXPECT_TRUE(log("NFe").contains(QStringLiteral("autXML ja presente")));
}

TEST_F(MontagemNFe, AGovernmentRecipientWithTheReformOn)
{
    empresa("ATIVAR_REFORMA", true);
    sql(QStringLiteral("UPDATE PESSOA SET GOVERNAMENTAL = 'S', TIPO_ENTE_GOV = NULL"));
    novaNota();
    item(1, "1", "10");
    ASSERT_TRUE(nota->Gravar());
    // 2026: no reducer, so no group; the missing entity type is only logged.
    nota->DataDeHoje = [] { return QDate(2026, 12, 18); };
    dfe::Documento d = nota->MontaNFe(nota->qryVenda->texto(QStringLiteral("NUMERO")));
    EXPECT_FALSE(d.ide.gCompraGov);
    EXPECT_FALSE(QString::fromUtf8(gerar(d)).contains(QStringLiteral("gCompraGov")));
    EXPECT_TRUE(log("Fiscal").contains(QStringLiteral("cliente Governamental sem o tipo de ente no cadastro")));
    // A year whose reducer the system does not know stops the assembly.
    nota->DataDeHoje = [] { return QDate(2027, 1, 4); };
    try {
        nota->MontaNFe(nota->qryVenda->texto(QStringLiteral("NUMERO")));
        ADD_FAILURE() << "refused";
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("O redutor de compra governamental de 2027"))) << e.what();
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Transmission against the fake authority on 127.0.0.1

#include "fiscal/nfce/DmNFe.h"
#include "tests/fakes/FakeSefaz.h"

namespace {

// Adds to the document fixture a fake authority, a client that talks to it and one saved note, so
// each test starts from a note ready to be sent: 2 x 10, still open and without a key.
class TransmissaoNFe : public MontagemNFe {
protected:
    void SetUp() override
    {
        MontagemNFe::SetUp();
        const auto &t = fakes::certificadosTeste();
        cert = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
        assinador = std::make_unique<dfe::Assinador>(cert);
        fake = std::make_unique<fakes::FakeSefaz>();
        fake->atende(QStringLiteral("SP"), dfe::Modelo::NFe, dfe::Ambiente::Homologacao);
        dfe::ConfigSefaz cfg;
        cfg.uf = QStringLiteral("SP");
        cfg.modelo = dfe::Modelo::NFe;
        cfg.certificado = cert;
        cfg.caBundle = t.caPem;
        // The client gives up after 3 seconds, and the tests of a lost answer make the authority
        // stall for 4. The two values belong together: a longer limit here would let those answers
        // arrive. The waits between attempts are zero to keep the tests quick.
        cfg.tempoLimiteMs = 3000;
        cfg.aguardarMs = 0;
        cfg.intervaloMs = 0;
        cliente = std::make_unique<dfe::ClienteSefaz>(cfg);
        // "Sim" to sending; the first option to anything else.
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) {
            // The question is recognised by its exact text, and its "Sim" is button 1. If the text
            // changes in the program, the note is declined and nothing is sent.
            return TRespostaDialogo::Botao(p.Texto == QLatin1String("Deseja Enviar a NFe ?") ? 1 : 0);
        });
        novaNota();
        item(1, "2", "10");
        ASSERT_TRUE(nota->Gravar());
    }
    void TearDown() override
    {
        // The client and the authority go before the base fixture drops the note and the data.
        cliente.reset();
        fake.reset();
        MontagemNFe::TearDown();
    }
    // Reads the stored column and not the dataset, so the tests see what the transmission wrote to
    // NFE_MASTER.
    QString campo(const char *c)
    {
        return valor(QStringLiteral("SELECT %1 FROM NFE_MASTER WHERE CODIGO = :C").arg(QLatin1String(c)),
                     {{QStringLiteral("C"), nota->qryVenda->valor(QStringLiteral("CODIGO"))}})
            .toString();
    }
    QString transmitir() { return nota->Transmitir(*cliente, *assinador); }

    dfe::Certificado cert;
    std::unique_ptr<dfe::Assinador> assinador;
    std::unique_ptr<fakes::FakeSefaz> fake;
    std::unique_ptr<dfe::ClienteSefaz> cliente;
};

TEST_F(TransmissaoNFe, TheAnswerDecidesTheSituation)
{
    // The stored situations: "2" authorised (100, 150), "6" denied (110, 301), "4" duplicate (204,
    // 539, 613), "3" cancelled (101) and "5" for 563. Any other answer, here 999, leaves the note
    // open as "1" and marks it as refused, the mark that later allows the deletion to be offered.
    const struct {
        int cStat;
        const char *situacao;
        bool recusada;
    } casos[] = {{100, "2", false}, {150, "2", false}, {110, "6", false}, {301, "6", false}, {204, "4", false},
                 {539, "4", false}, {613, "4", false}, {101, "3", false}, {563, "5", false}, {999, "1", true}};
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.cStat);
        // In this fixture the case begins with TearDown, because the framework's SetUp has already
        // started an authority and saved a note. The last pass leaves a live fixture for the
        // framework to take down.
        TearDown();
        SetUp();
        fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, caso.cStat, QStringLiteral("Motivo %1").arg(caso.cStat));
        EXPECT_EQ(transmitir(), QLatin1String(caso.situacao));
        EXPECT_EQ(campo("SITUACAO").trimmed(), QLatin1String(caso.situacao));
        EXPECT_EQ(nota->FTransmissaoRecusada, caso.recusada);
        // The key is there after every answer, even a refusal: it is stored before the request
        // leaves, so a lost answer can still be looked up by key.
        EXPECT_EQ(campo("CHAVE").size(), 44) << "the key is stored before sending";
        if (caso.cStat == 100 || caso.cStat == 150) {
            EXPECT_FALSE(campo("PROTOCOLO").isEmpty());
            EXPECT_TRUE(campo("XML").contains(QStringLiteral("<nfeProc"))) << "the stored XML is the nfeProc";
            EXPECT_EQ(campo("FLAG"), QStringLiteral("N"));
        }
    }
}

// The fiscal settings' state is not the company's: nothing is sent and the note stays open.
TEST_F(TransmissaoNFe, AFiscalStateOtherThanTheCompanysRefusesBeforeSending)
{
    TdmNFe dm(*dados);
    EXPECT_TRUE(TdmNFe::DivergenciaUF(dados->Conexao, 1).isEmpty()) << "no state in the settings: the company's";
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET UF = 'SP'"));
    EXPECT_TRUE(TdmNFe::DivergenciaUF(dados->Conexao, 1).isEmpty());
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET UF = 'PA'"));
    const QString aviso = TdmNFe::DivergenciaUF(dados->Conexao, 1);
    EXPECT_EQ(aviso, QStringLiteral("O estado das configurações fiscais (UF PA) não é o da empresa (SP). Corrija a UF em Config. Fiscais: "
                                    "nenhum documento fiscal é transmitido enquanto os dois forem diferentes."));
    try {
        nota->Transmitir(dm);
        ADD_FAILURE() << "sent with the state of another authority";
    } catch (const std::exception &e) {
        // The exception carries the same text that DivergenciaUF returns, so the user reads one
        // and the same message wherever the difference is noticed.
        EXPECT_EQ(QString::fromUtf8(e.what()), aviso);
    }
    EXPECT_EQ(campo("SITUACAO").trimmed(), QStringLiteral("1"));
}

TEST_F(TransmissaoNFe, ANumberAlreadyAuthorisedWithThisKeyIsRecovered)
{
    EXPECT_EQ(transmitir(), QStringLiteral("2"));
    const QString chave = campo("CHAVE");
    // The note is sent again as if the answer had been lost: the authority answers 204 and the
    // query finds this very key authorised.
    sql(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '1', PROTOCOLO = NULL"));
    nota->Abrir(int(nota->qryVenda->inteiro(QStringLiteral("CODIGO"))));
    TDialogo::LimparPedidos();
    EXPECT_EQ(transmitir(), QStringLiteral("2"));
    EXPECT_EQ(campo("CHAVE"), chave);
    EXPECT_FALSE(campo("PROTOCOLO").isEmpty());
    int sucessos = 0;
    for (const auto &p : TDialogo::Pedidos())
        sucessos += p.Tipo == tdSucesso;
    EXPECT_EQ(sucessos, 1) << "one success message";
    EXPECT_EQ(fake->autorizadas(), 1);
}

TEST_F(TransmissaoNFe, ADeniedNoteKeepsItsProtocolFromTheAnswerOrTheQuery)
{
    for (const bool naResposta : {true, false}) {
        SCOPED_TRACE(naResposta);
        TearDown();
        SetUp();
        // The last argument says whether the denial's protocol comes with the answer. When it does
        // not, the transmission asks for it by the key and logs that it did, which the check on
        // the log tells apart.
        fake->denegaDestinatario(QStringLiteral("12345678000195"), 302, naResposta);
        EXPECT_EQ(transmitir(), QStringLiteral("6"));
        EXPECT_FALSE(campo("PROTOCOLO").isEmpty()) << "the denial's protocol";
        EXPECT_EQ(campo("FLAG"), QStringLiteral("N"));
        EXPECT_EQ(fake->autorizadas(), 0);
        EXPECT_EQ(log("NFe").contains(QStringLiteral("consultando o protocolo da denegacao")), !naResposta);
    }
}

TEST_F(TransmissaoNFe, ADuplicateNumberIsRecoveredByQueryingTheStoredNote)
{
    EXPECT_EQ(transmitir(), QStringLiteral("2"));
    const QString protocolo = campo("PROTOCOLO");
    // 613 on a note the authority already holds under this key: recovered, not left as a duplicate.
    sql(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '1', PROTOCOLO = NULL"));
    nota->Abrir(int(nota->qryVenda->inteiro(QStringLiteral("CODIGO"))));
    // The authority is made to answer 613, although it has this very key authorised. The
    // transmission must query before it settles on "duplicate", and the protocol found has to be
    // the first one.
    fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 613, QStringLiteral("Rejeição: Duplicidade de NF-e"));
    EXPECT_EQ(transmitir(), QStringLiteral("2"));
    EXPECT_EQ(campo("PROTOCOLO"), protocolo);

    // Straight from a duplicate row: the stored note's key is queried.
    sql(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '4', PROTOCOLO = NULL"));
    nota->Abrir(int(nota->qryVenda->inteiro(QStringLiteral("CODIGO"))));
    // RecuperaNFe takes the other way in: no new send, just a query by the key stored in the row
    // marked as duplicate.
    EXPECT_TRUE(nota->RecuperaNFe(*cliente));
    EXPECT_EQ(campo("SITUACAO"), QStringLiteral("2"));
    EXPECT_EQ(campo("PROTOCOLO"), protocolo);

    // The authority away: the failure is logged and shown.
    sql(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '4', PROTOCOLO = NULL"));
    nota->Abrir(int(nota->qryVenda->inteiro(QStringLiteral("CODIGO"))));
    // Destroying the fake closes its port, so the query cannot connect. The row must stay a
    // duplicate, with one error dialog and a log line, so that the recovery can be tried again
    // later.
    fake.reset();
    TDialogo::LimparPedidos();
    EXPECT_FALSE(nota->RecuperaNFe(*cliente));
    EXPECT_EQ(campo("SITUACAO"), QStringLiteral("4"));
    ASSERT_EQ(TDialogo::Pedidos().size(), 1u);
    EXPECT_EQ(TDialogo::Pedidos().front().Tipo, tdErro);
    EXPECT_TRUE(log("NFe").contains(QStringLiteral("recuperar NF-e pela consulta")));
}

TEST_F(TransmissaoNFe, AReturnWithoutItemReferencesIsBlockedFromOctoberFifth)
{
    // The two days on either side of the limit. On both the user first sees "Falta preencher" and
    // the log gets its line; on the 4th the note goes out all the same, on the 5th nothing reaches
    // the authority and it stays open.
    for (const auto &[dia, enviada] : {std::pair{QDate(2026, 10, 4), true}, std::pair{QDate(2026, 10, 5), false}}) {
        SCOPED_TRACE(dia.toString(Qt::ISODate).toStdString());
        TearDown();
        SetUp();
        novaNota(1, {{QStringLiteral("FINALIDADE"), QStringLiteral("3")}});
        item(1, "1", "10");
        ASSERT_TRUE(nota->qryReferencia->inserir());
        nota->qryReferencia->definir(QStringLiteral("REFERENCIA"), QStringLiteral("35260111222333000181550010000000011000000010"));
        nota->qryReferencia->gravar();
        ASSERT_TRUE(nota->Gravar());
        // The date is copied into the lambda: `dia` is a name of the loop's structured binding,
        // which the pass leaves behind, while the note keeps the function.
        nota->DataDeHoje = [d = dia] { return d; };
        TDialogo::LimparPedidos();
        EXPECT_EQ(transmitir(), enviada ? QStringLiteral("2") : QStringLiteral("1"));
        EXPECT_EQ(fake->autorizadas(), enviada ? 1 : 0);
        EXPECT_EQ(TDialogo::Pedidos().front().Titulo, QStringLiteral("Falta preencher"));
        EXPECT_TRUE(log("NFe").contains(QStringLiteral("devolucao sem item de origem")));
    }
}

TEST_F(TransmissaoNFe, ATimeOutAfterTheAuthorityRecordedGivesOneAuthorisedDocument)
{
    // The authority records the note and then stalls for 4 seconds, one more than the client
    // waits. The transmission finds out by the key that the note was authorised, and the count of
    // 1 shows that it was not sent again.
    fake->defineDemoraMs(4000);
    fake->proximaFalha(fakes::FakeSefaz::Falha::DemoraDepoisDeGravar);
    EXPECT_EQ(transmitir(), QStringLiteral("2"));
    EXPECT_EQ(fake->autorizadas(), 1);
    EXPECT_TRUE(fake->autorizada(campo("CHAVE")));
    EXPECT_FALSE(campo("PROTOCOLO").isEmpty());
}

TEST_F(TransmissaoNFe, DecliningToSendStillStoresTheKeyAndTheUnsignedXml)
{
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); }); // "Não"
    EXPECT_EQ(transmitir(), QStringLiteral("1"));
    // The key and the XML are stored before the question, so a declined note already has both. The
    // XML has no signature yet, and the authority's request count of zero shows that no query went
    // out either.
    EXPECT_EQ(campo("CHAVE").size(), 44);
    EXPECT_TRUE(campo("XML").startsWith(QStringLiteral("<NFe")));
    EXPECT_FALSE(campo("XML").contains(QStringLiteral("<Signature")));
    EXPECT_EQ(fake->requisicoes(), 0);
}

TEST_F(TransmissaoNFe, InContingencyTheNoteGoesToTheContingencyService)
{
    // A second authority plays the contingency service beside the state's own, so the two counters
    // show which of them got the note.
    fakes::FakeSefaz svc;
    svc.atende(QStringLiteral("SVC-AN"), dfe::Modelo::NFe, dfe::Ambiente::Homologacao);
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET FORMAEMISSAO = 1"));
    // The reason "curto" is too short to be used, so the program asks for another one in a text
    // dialog. The answer is stored in the note and goes to xJust.
    sql(QStringLiteral("UPDATE NFE_MASTER SET MOTIVO_CONTIGENCIA = 'curto'"));
    nota->Abrir(int(nota->qryVenda->inteiro(QStringLiteral("CODIGO"))));
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) {
        if (p.Especie == TPedidoDialogo::peTexto)
            return TRespostaDialogo::Digitar(QStringLiteral("Sefaz do estado fora do ar desde cedo"));
        return TRespostaDialogo::Botao(p.Texto == QLatin1String("Deseja Enviar a NFe ?") ? 1 : 0);
    });
    EXPECT_EQ(transmitir(), QStringLiteral("2")) << "authorised in contingency it is issued like any note";
    EXPECT_EQ(svc.autorizadas(), 1);
    EXPECT_EQ(fake->requisicoes(), 0) << "nothing went to the state's own service";
    EXPECT_EQ(campo("MOTIVO_CONTIGENCIA"), QStringLiteral("Sefaz do estado fora do ar desde cedo"));
    const QString xml = campo("XML");
    EXPECT_TRUE(xml.contains(QStringLiteral("<tpEmis>6</tpEmis>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<xJust>Sefaz do estado fora do ar desde cedo</xJust>")));
    // Position 34, counting from zero, is the emission type in the key, after the state, month,
    // CNPJ, model, series and number. It must agree with tpEmis in the XML.
    EXPECT_EQ(campo("CHAVE").mid(34, 1), QStringLiteral("6"));
}

TEST_F(TransmissaoNFe, ANoteLeftSignedInContingencyIsRebuiltAndSentNormally)
{
    // The stored key has 6 in the emission type and is unknown to the authority. The note is
    // assembled again as a normal one, so the key changes and has 1 in that place.
    sql(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '7', CHAVE = '35260111222333000181550010000000016000000016'"));
    nota->Abrir(int(nota->qryVenda->inteiro(QStringLiteral("CODIGO"))));
    EXPECT_EQ(transmitir(), QStringLiteral("2"));
    EXPECT_EQ(campo("CHAVE").mid(34, 1), QStringLiteral("1")) << "the unknown stored key was replaced";
    EXPECT_EQ(fake->autorizadas(), 1);
}

TEST_F(TransmissaoNFe, ARefusedNoteIsOfferedForDeletionOnClose)
{
    for (const bool exclui : {false, true}) {
        SCOPED_TRACE(exclui);
        TearDown();
        SetUp();
        empresa("BAIXAR_ESTOQUE_NFE", QStringLiteral("S"));
        // The note was created before the stock setting was turned on and has to read it again.
        // The save that follows then takes the 2 units, 100 to 98, and there is something to give
        // back.
        nota->RecarregarConfiguracao();
        ASSERT_TRUE(nota->Gravar());
        EXPECT_EQ(saldo(1), D("98"));
        fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 999, QStringLiteral("Rejeicao: qualquer"));
        EXPECT_EQ(transmitir(), QStringLiteral("1"));
        ASSERT_TRUE(nota->FTransmissaoRecusada);
        TDialogo::DefinirRespondedor([exclui](const TPedidoDialogo &p) {
            // Button 1 is given to the refusal's dialog alone, and just in the pass that deletes.
            // The question about sending was answered earlier by the fixture's responder, before
            // this one replaced it.
            return TRespostaDialogo::Botao(p.Titulo == QStringLiteral("NF-e não aceita") && exclui ? 1 : 0);
        });
        TdmNFe fiscal(*dados);
        EXPECT_EQ(nota->OfereceExclusaoRecusada(fiscal), exclui);
        EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER")).toInt(), exclui ? 0 : 1);
        EXPECT_EQ(saldo(1), exclui ? D("100") : D("98")) << "the stock the note moved goes back";
    }
}

// A send whose answer never comes (the authority records and stalls, and the key's query stalls
// too) is no refusal: the note stays SEM RESPOSTA with its signed XML and key, is never offered for
// deletion nor its number given back, and the next attempt (a transmission or the key's query)
// asks the authority about the key first and finds it authorised, without a second send.
TEST_F(TransmissaoNFe, ASendWithoutAnswerIsNeverDeletedAndIsAuthorisedAtTheNextQuery)
{
    for (const bool porTransmissao : {false, true}) {
        SCOPED_TRACE(porTransmissao);
        TearDown();
        SetUp();
        fake->defineDemoraMs(4000);
        // Two stalls, one for the send and one for the query that follows it. With a single one
        // the query would get its answer and the note would be authorised here.
        fake->proximasFalhas(fakes::FakeSefaz::Falha::DemoraDepoisDeGravar, 2);   // the send and the query
        TDialogo::LimparPedidos();
        EXPECT_EQ(transmitir(), QStringLiteral("1"));
        EXPECT_FALSE(nota->FTransmissaoRecusada);
        EXPECT_TRUE(nota->FSemResposta);
        EXPECT_TRUE(nota->EnvioSemResposta());
        const QString chave = campo("CHAVE");
        EXPECT_TRUE(fake->autorizada(chave)) << "the authority did authorise it";
        EXPECT_TRUE(campo("XML").contains(QStringLiteral("<Signature"))) << "the signed XML is kept";
        EXPECT_FALSE(campo("ENVIO_SEM_RESPOSTA").isEmpty());
        ASSERT_FALSE(TDialogo::Pedidos().empty());
        const TPedidoDialogo aviso = TDialogo::Pedidos().back();
        EXPECT_EQ(aviso.Titulo, QStringLiteral("Sem resposta da SEFAZ"));
        EXPECT_FALSE(aviso.Texto.contains(QStringLiteral("recusou"))) << aviso.Texto.toStdString();

        // Closing the editor offers nothing; the list's deletion and the give-back refuse it.
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(1); });
        // The mark is forced on to show that it is not enough: with a send still waiting for its
        // answer the deletion is not offered, although the responder would say yes to any
        // question.
        nota->FTransmissaoRecusada = true;   // even as an older run would have left it
        TdmNFe fiscal(*dados);
        EXPECT_FALSE(nota->OfereceExclusaoRecusada(fiscal));
        nota->FTransmissaoRecusada = false;
        const int codigo = int(nota->qryVenda->inteiro(QStringLiteral("CODIGO")));
        const int numero = int(nota->qryVenda->inteiro(QStringLiteral("NUMERO")));
        const QString serie = nota->qryVenda->texto(QStringLiteral("SERIE")).trimmed();
        // ExcluirNotaAberta may ask the authority about the key before deleting, so the stalls are
        // armed again. With no answer it keeps the note open. DevolverNumeroFiscal must refuse
        // too, or the number of a note the authority has authorised would be given to another.
        fake->proximasFalhas(fakes::FakeSefaz::Falha::DemoraDepoisDeGravar, 5);
        EXPECT_EQ(fiscal.ExcluirNotaAberta(codigo, 1, serie, numero, QDate::currentDate()), TExclusaoNotaAberta::enMantidaAberta);
        EXPECT_FALSE(dados->DevolverNumeroFiscal(QStringLiteral("55"), 1, serie, numero, codigo));
        EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER")).toInt(), 1);
        // Clears the stalls that are left, so the authority answers the next request.
        fake->proximaFalha(fakes::FakeSefaz::Falha::Nenhuma);

        // The authority answers again.
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) {
            return TRespostaDialogo::Botao(p.Texto == QLatin1String("Deseja Enviar a NFe ?") ? 1 : 0);
        });
        // Reopened from the database, the note must know from ENVIO_SEM_RESPOSTA alone that a send
        // is pending. Both ways out, a new transmission and the query, end with the same key, the
        // protocol, the nfeProc and that column empty.
        nota->Abrir(codigo);
        if (porTransmissao)
            EXPECT_EQ(transmitir(), QStringLiteral("2"));
        else
            EXPECT_TRUE(nota->ConsultaEnvioSemResposta(*cliente, true));
        EXPECT_EQ(campo("SITUACAO"), QStringLiteral("2"));
        EXPECT_EQ(campo("CHAVE"), chave);
        EXPECT_FALSE(campo("PROTOCOLO").isEmpty());
        EXPECT_TRUE(campo("XML").contains(QStringLiteral("<nfeProc")));
        EXPECT_TRUE(campo("ENVIO_SEM_RESPOSTA").isEmpty());
        EXPECT_EQ(fake->autorizadas(), 1) << "never sent twice";
    }
}

// The authority the send cannot reach (or that drops the connection) is "Sem resposta da SEFAZ",
// never a refusal: the note stays open to be sent again and is not offered for deletion. When the
// request never left, nothing of it waits for an answer; a connection dropped after the handshake
// may have carried it, so its key waits for the query. A real refusal keeps its wording.
TEST_F(TransmissaoNFe, NoAnswerIsNotARefusal)
{
    // `aguardaConsulta` is what sets the two apart: if no connection was made the note can simply
    // be sent again, while after a completed handshake the request may have arrived and its key
    // must be queried first.
    const struct {
        const char *nome;
        bool desligada;
        bool aguardaConsulta;
    } casos[] = {{"authority unreachable", true, false}, {"reset after the handshake", false, true}};
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.nome);
        TearDown();
        SetUp();
        if (caso.desligada)
            fake.reset();
        else
            fake->proximasFalhas(fakes::FakeSefaz::Falha::ResetAposHandshake, 10);
        TDialogo::LimparPedidos();
        EXPECT_EQ(transmitir(), QStringLiteral("1"));
        EXPECT_FALSE(nota->FTransmissaoRecusada);
        EXPECT_EQ(nota->EnvioSemResposta(), caso.aguardaConsulta);
        ASSERT_FALSE(TDialogo::Pedidos().empty());
        const TPedidoDialogo aviso = TDialogo::Pedidos().back();
        EXPECT_EQ(aviso.Titulo, QStringLiteral("Sem resposta da SEFAZ"));
        EXPECT_FALSE(aviso.Texto.contains(QStringLiteral("recusou"))) << aviso.Texto.toStdString();
        // The details and the footnote of the dialog are searched too, as the word of a refusal
        // could hide outside the main text.
        for (const QString &t : aviso.Detalhes + QStringList{aviso.Texto, aviso.Nota})
            EXPECT_FALSE(t.startsWith(QStringLiteral("A SEFAZ recusou"))) << t.toStdString();
        TdmNFe fiscal(*dados);
        EXPECT_FALSE(nota->OfereceExclusaoRecusada(fiscal));
    }
    // a real refusal is still told as one
    TearDown();
    SetUp();
    fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 999, QStringLiteral("Rejeicao: qualquer"));
    EXPECT_EQ(transmitir(), QStringLiteral("1"));
    EXPECT_TRUE(nota->FTransmissaoRecusada);
    EXPECT_FALSE(nota->EnvioSemResposta()) << "the authority answered: nothing waits";
}

} // namespace

// The authorised note's XML file and mail
#include "platform/crypt/Segredo.h"
#include "dfe/Chave.h"
#include "platform/mail/EnvioSMTP.h"
#include "tests/fakes/FakeSmtp.h"
#include <QTemporaryDir>

namespace {

TEST_F(TransmissaoNFe, TheAuthorisedNoteLeavesItsFileAndAMailFailureDoesNotUndoIt)
{
    for (const bool falhaEmail : {false, true}) {
        SCOPED_TRACE(falhaEmail);
        TearDown();
        SetUp();
        QTemporaryDir pasta;
        // A fake mail server with TLS from the first byte, which matches EMAILSSL "S" and EMAILTLS
        // "N" in the settings below. It refuses the login in the second pass, and that is the
        // failure under test.
        fakes::FakeSmtp smtp(fakes::FakeSmtp::Modo::TlsImplicito);
        smtp.recusaLogin(falhaEmail);
        // The mail client is told to accept the test authority's certificate chain; the fake
        // server's certificate would not be verified with the system's.
        TEnvioSMTP::DefinirCadeiaCertificados(fakes::certificadosTeste().caPem);
        // The password is stored protected, as the program expects to find it, and not in plain
        // text. The port is the one the fake server got at start, different in each pass.
        sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET PATHENVIADA_NFE = :D, EMAILHOST = '127.0.0.1', EMAILPORTA = :P, "
                           "EMAILUSER = 'loja@exemplo.com.br', EMAILSENHA = :S, EMAILSSL = 'S', EMAILTLS = 'N'"),
            {{QStringLiteral("D"), pasta.path()},
             {QStringLiteral("P"), QString::number(smtp.porta())},
             {QStringLiteral("S"), cripto::protegerSegredo(QStringLiteral("abcdefghijklmnop"))}});
        sql(QStringLiteral("UPDATE EMPRESA SET ENVIAR_EMAIL_NFE = 'S', EMAIL = 'loja@exemplo.com.br'"));
        sql(QStringLiteral("UPDATE PESSOA SET EMAIL1 = 'Cliente@Exemplo.com.br'"));
        // The paths and the mail settings were changed after the note was opened, so it has to
        // read them again before the transmission.
        nota->RecarregarConfiguracao();

        EXPECT_EQ(transmitir(), QStringLiteral("2"));
        EXPECT_EQ(campo("SITUACAO").trimmed(), QStringLiteral("2")) << "the mail never undoes the authorisation";
        const QString chave = campo("CHAVE");
        const QDate emissao = valor(QStringLiteral("SELECT DATA_EMISSAO FROM NFE_MASTER")).toDate();
        QString cnpj = fakes::certificadosTeste().cnpj;
        cnpj.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        // The file's place is built here independently: the folder of the settings, the CNPJ's
        // digits, year and month of the issue date, and the key with "-nfe.xml".
        QFile f(pasta.filePath(cnpj + QLatin1Char('/') + emissao.toString(QStringLiteral("yyyyMM")) + QLatin1Char('/') + chave +
                               QStringLiteral("-nfe.xml")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        const QByteArray conteudo = f.readAll();
        // The file and the column must hold the same bytes, whether the mail goes out or not. The
        // file therefore does not depend on the mail's success.
        EXPECT_EQ(conteudo, campo("XML").toUtf8()) << "the file holds the stored nfeProc";
        EXPECT_TRUE(conteudo.contains("<nfeProc"));

        bool avisoEmail = false, sucesso = false;
        for (const auto &p : TDialogo::Pedidos()) {
            avisoEmail |= p.Titulo == QStringLiteral("E-mail não enviado");
            sucesso |= p.Tipo == tdSucesso;
        }
        EXPECT_TRUE(sucesso);
        EXPECT_EQ(avisoEmail, falhaEmail) << "a mail failure is told";
        const auto msgs = smtp.mensagens();
        ASSERT_EQ(msgs.size(), falhaEmail ? 0u : 1u);
        if (!falhaEmail) {
            // The address was registered with capitals and reaches the server in small letters.
            EXPECT_TRUE(msgs[0].para.contains(QStringLiteral("cliente@exemplo.com.br")));
            EXPECT_TRUE(msgs[0].dados.contains((chave + QStringLiteral("-nfe.xml\"")).toUtf8())) << "the XML goes attached";
            EXPECT_FALSE(msgs[0].dados.contains(".PDF\"")) << "no DANFE of the NF-e yet";
        }
    }
}

// The file name comes from the key alone and the company folder from the CNPJ's digits: neither
// leads out of the configured folder.
TEST(XmlAutorizadoNFe, OnlyAValidKeyNamesTheFileInsideTheFolder)
{
    QTemporaryDir raiz;
    const QString pasta = raiz.filePath(QStringLiteral("xml"));
    const QString valida = QStringLiteral("35261212345678000195550010000000011123456780");
    // The last digit of a key is calculated from the 43 before it. Recomputing it here makes the
    // key valid whatever digit the constant above ends with.
    const QString chave = valida.left(43) + QString::number(dfe::digitoVerificador(valida.left(43)));
    // Four keys that must be refused: one of 44 characters that starts with a path, one with a
    // slash in place of its last digit, one whose check digit is off by one, and an empty one. The
    // first two have the right length, so a check on the length alone would let them through.
    for (const QString &ruim : {QStringLiteral("../../") + chave.mid(6), chave.left(43) + QLatin1Char('/'),
                                chave.left(43) + QString::number((dfe::digitoVerificador(chave.left(43)) + 1) % 10), QString()}) {
        SCOPED_TRACE(ruim.toStdString());
        EXPECT_THROW(TdmNFe::GravaXmlAutorizado(pasta, QStringLiteral("12.345.678/0001-95"), QDate(2026, 12, 1), ruim, "<x/>"),
                     std::runtime_error);
    }
    // The key is checked before any folder is created, so after four refusals not even the root
    // folder exists.
    EXPECT_FALSE(QDir(pasta).exists()) << "nothing was written for a bad key";
    const QString arquivo =
        TdmNFe::GravaXmlAutorizado(pasta, QStringLiteral("../../12.345.678/0001-95"), QDate(2026, 12, 1), chave, "<x/>");
    EXPECT_EQ(arquivo, QDir(pasta).filePath(QStringLiteral("12345678000195/202612/") + chave + QStringLiteral("-nfe.xml")));
    EXPECT_TRUE(QFile::exists(arquivo));
    EXPECT_EQ(TdmNFe::GravaXmlAutorizado(QString(), QString(), QDate(2026, 12, 1), chave, "<x/>"), QString())
        << "no folder configured: nothing to write";
}

} // namespace
