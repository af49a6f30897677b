// The tables and the delivery customer without the screen: two terminals occupying the same
// free table (embedded and on the server), the tables' counter and pill, the customer card,
// the phone checks and the phone search's pause on a fake clock.
#include "tests/checkout/Apoio.h"

#include "checkout/DeliveryVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"

#include <QFile>

#include <atomic>
#include <thread>

using namespace vuk_teste;
using vuk::TDeliveryVuk;
using vuk::TMesasVuk;
using vuk::TModoVuk;

namespace {

// An unreadable or missing log comes back as an empty string, so the callers' contains() checks
// fail as ordinary expectations instead of stopping the test.
QString lerLog(const QString &categoria)
{
    QFile f(TLog::Caminho(categoria));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A terminal of the restaurant: its data module, stock, sale and tables.
struct Terminal {
    // Each object is built from the ones before it: the stock needs the data module, the sale
    // needs both, and the tables need the sale. Modo and FTIpoVuk are both set to the restaurant
    // before TMesasVuk is created.
    Terminal(std::unique_ptr<TDados> d) : dados(std::move(d))
    {
        dados->idCaixa = 1;
        dados->Lote = 7;
        estoque = std::make_unique<TDMEstoque>(*dados);
        venda = std::make_unique<vuk::TVendaVuk>(*dados, *estoque);
        venda->Modo = TModoVuk::Restaurante;
        dados->FTIpoVuk = QStringLiteral("RESTAURANTE");
        mesas = std::make_unique<TMesasVuk>(*venda, *dados);
    }
    // Occupies table `mesa` as a double click on its tile does; true when this terminal took it.
    bool ocupar(int mesa)
    {
        // Reading the tables first makes the tile current, so this path does not exercise a stale
        // tile. Tests that need one call AtualizarMesas early and then Posicionar and
        // imgLivreDblClick themselves. A table that cannot be selected gives false, the same
        // answer as a table lost to the other terminal.
        mesas->AtualizarMesas();
        if (!mesas->Posicionar(mesa))
            return false;
        return mesas->imgLivreDblClick();
    }
    // The declaration order matters because members are destroyed in reverse: mesas goes first,
    // then venda and estoque, and dados, which all of them were built from, goes last.
    std::unique_ptr<TDados> dados;
    std::unique_ptr<TDMEstoque> estoque;
    std::unique_ptr<vuk::TVendaVuk> venda;
    std::unique_ptr<TMesasVuk> mesas;
};

class Mesas : public BaseVuk {
protected:
    // A fatal failure or a skip inside BaseVuk::SetUp only returns from that function, so it has
    // to be tested here before tillAberto works on a fixture that is not ready.
    void SetUp() override
    {
        BaseVuk::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        tillAberto();
    }
    // Inserts tables 1 to n, the first `ocupadas` of them as 'O' and the others as 'L'. With
    // mesas(10, 3), tables 1 to 3 are occupied and 4 to 10 are free. Occupied tables get no sale
    // here. The commit is needed because the terminals read through their own connections.
    void mesas(int n, int ocupadas = 0)
    {
        for (int m = 1; m <= n; ++m)
            inserirMinimo(c(), QStringLiteral("MESAS"),
                          {{QStringLiteral("CODIGO"), m}, {QStringLiteral("DESCRICAO"), QStringLiteral("MESA %1").arg(m)},
                           {QStringLiteral("SITUACAO"), m <= ocupadas ? QStringLiteral("O") : QStringLiteral("L")}});
        c().commit();
    }
    // Each terminal gets its own data module on the same database parameters, so two of them
    // compete through the database and share no objects in memory.
    std::unique_ptr<Terminal> terminal(int usuario)
    {
        return std::make_unique<Terminal>(outroTerminal(banco->params(), usuario));
    }
    // Each table has one open sale, stored in its FK_VENDA, and both terminals are on it.
    void umaVendaPorMesa(int mesa, const Terminal &a, const Terminal &b)
    {
        SCOPED_TRACE(QStringLiteral("mesa %1").arg(mesa).toStdString());
        // The count covers only sales in situation 'X', while the MAX below looks at the table's
        // sales in any situation. Together they catch both a second open sale and a newer sale
        // that the table does not point to.
        EXPECT_EQ(contar(QStringLiteral("VENDAS_MASTER"), QStringLiteral("FK_MESA = %1 AND SITUACAO = 'X'").arg(mesa)), 1);
        const int daMesa = valor(QStringLiteral("SELECT FK_VENDA FROM MESAS WHERE CODIGO = %1").arg(mesa)).toInt();
        EXPECT_GT(daMesa, 0);
        EXPECT_EQ(valor(QStringLiteral("SELECT MAX(CODIGO) FROM VENDAS_MASTER WHERE FK_MESA = %1").arg(mesa)).toInt(), daMesa);
        // Compares the sale number each terminal holds in memory with the one stored in the
        // table's row, so a terminal left on a sale of its own is noticed.
        EXPECT_EQ(a.venda->Venda, daMesa);
        EXPECT_EQ(b.venda->Venda, daMesa);
        EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM MESAS WHERE CODIGO = %1").arg(mesa)).toString(), QStringLiteral("O"));
    }

    // Two terminals double-click the same free tables at the same moment.
    void corrida()
    {
        const int n = 8;
        mesas(n);
        auto a = terminal(1), b = terminal(2);
        // One inner vector per thread: std::vector<bool> packs its elements into shared words, so
        // two threads writing neighbouring elements of a single vector would race.
        std::vector<std::vector<bool>> tomou(2, std::vector<bool>(n + 1));
        std::vector<QString> falhas(2);
        // The sale number is copied after each click because venda->Venda moves on to another sale
        // in the next round. Each thread writes only its own half of the pair, first for terminal
        // 1 and second for terminal 2.
        std::vector<std::pair<int, int>> vendas(n + 1);
        {
            // one table per round: both threads meet at each table
            std::atomic<int> prontos{0};
            // The threads are joined before this block ends, so prontos and term, which they use
            // by reference, outlive them, and the checks below read the results without any
            // locking.
            std::vector<std::thread> ts;
            Terminal *term[2] = {a.get(), b.get()};
            for (int i = 0; i < 2; ++i)
                ts.emplace_back([&, i] {
                    // An exception leaving a thread function would end the whole process, so each
                    // thread stores its message in its own slot of falhas and the main thread
                    // reports it after the join.
                    try {
                        // The counter only grows and works as a meeting point for each round. Each
                        // thread adds 1 per table and spins until the count reaches 2 * m. At
                        // table 3 the limit is 6: a thread that arrives first brings the count to
                        // 5 and waits for the other's sixth. The increment of 2 * n after the
                        // catch blocks lifts the count past the last limit, 16 for 8 tables, so
                        // the remaining thread never waits for one that has stopped.
                        for (int m = 1; m <= n; ++m) {
                            ++prontos;
                            while (prontos.load() < 2 * m) {
                            }
                            tomou[i][m] = term[i]->ocupar(m);
                            (i == 0 ? vendas[m].first : vendas[m].second) = term[i]->venda->Venda;
                        }
                    } catch (const db::Error &e) {
                        falhas[i] = e.message();
                    } catch (const std::exception &e) {
                        falhas[i] = QString::fromUtf8(e.what());
                    }
                    // a failed terminal still lets the other one go on
                    prontos += 2 * n;
                });
            for (auto &t : ts)
                t.join();
        }
        // Checked before the tables, since a terminal that stopped early leaves false and 0 for
        // the rounds it did not play, and those would show up as misleading differences.
        ASSERT_TRUE(falhas[0].isEmpty()) << falhas[0].toStdString();
        ASSERT_TRUE(falhas[1].isEmpty()) << falhas[1].toStdString();
        for (int m = 1; m <= n; ++m) {
            SCOPED_TRACE(QStringLiteral("mesa %1").arg(m).toStdString());
            // Both values are bool, so being different means one true and one false: it fails when
            // both terminals took the table and also when neither did.
            EXPECT_NE(tomou[0][m], tomou[1][m]) << "exactly one terminal occupies the table";
            EXPECT_EQ(contar(QStringLiteral("VENDAS_MASTER"), QStringLiteral("FK_MESA = %1 AND SITUACAO = 'X'").arg(m)), 1);
            const int daMesa = valor(QStringLiteral("SELECT FK_VENDA FROM MESAS WHERE CODIGO = %1").arg(m)).toInt();
            EXPECT_GT(daMesa, 0);
            EXPECT_EQ(vendas[m].first, daMesa);
            EXPECT_EQ(vendas[m].second, daMesa) << "the second terminal serves the first one's sale";
        }
    }

    // The first terminal holds the table row (its occupation not committed yet) while the
    // second double-clicks it: the second waits, then opens the first one's sale.
    void esperaPeloPrimeiro()
    {
        mesas(3);
        auto a = terminal(1), b = terminal(2);
        // The second terminal reads its tiles before the first one touches the row, so table 3 is
        // still free on its screen when it is double-clicked.
        b->mesas->AtualizarMesas();
        ASSERT_TRUE(b->mesas->Posicionar(3));
        // No commit follows, so this connection's transaction keeps the row locked. The result of
        // 1 proves that the row really changed from free to occupied, without which there would be
        // nothing to wait for.
        ASSERT_EQ(a->dados->Conexao.execute(QStringLiteral("UPDATE MESAS SET SITUACAO = 'O' WHERE CODIGO = 3 AND SITUACAO IS DISTINCT FROM 'O'")), 1);
        // Starts as true so that the false expected at the end can only come from the double
        // click's own answer.
        bool tomou = true;
        QString falha;
        std::thread t([&] {
            try {
                tomou = b->mesas->imgLivreDblClick();
            } catch (const std::exception &e) {
                falha = QString::fromUtf8(e.what());
            }
        });
        // Gives the second thread time to reach the locked row before the first terminal goes on.
        // The expected results are the same if it gets there later: it then finds the table
        // already occupied.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        a->venda->MesaAtual = 3;
        const int daPrimeira = a->venda->inserevenda(); // stores FK_VENDA and commits the occupation
        // tomou, falha and the second terminal's objects belong to the thread until this join, and
        // they are read only after it.
        t.join();
        ASSERT_TRUE(falha.isEmpty()) << falha.toStdString();
        EXPECT_FALSE(tomou);
        EXPECT_EQ(b->venda->Venda, daPrimeira);
        // Atual() is tested for null first because the next line dereferences it.
        ASSERT_TRUE(b->mesas->Atual());
        EXPECT_TRUE(b->mesas->Atual()->Ocupada()) << "the tables were read again";
        umaVendaPorMesa(3, *a, *b);
    }
};

// Runs the same scenarios against a Firebird server. The static SetUpTestSuite hides the inherited
// one, and googletest calls the one it finds through this fixture, so only the database changes.
class MesasServidor : public Mesas {
protected:
    static void SetUpTestSuite() { SetUpTestSuiteNoServidor(QStringLiteral("m25_mesas")); }
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once, so Mesas::SetUp never runs without a database.
        if (!banco)
            GTEST_SKIP() << "no Firebird server (VAREJO_FB_HOST)";
        Mesas::SetUp();
    }
};

} // namespace

TEST_F(Mesas, AStaleTileOfATableAnotherTerminalOccupiedOpensThatTablesSale)
{
    mesas(4);
    auto a = terminal(1), b = terminal(2);
    b->mesas->AtualizarMesas(); // b still shows table 2 free
    // ocupar refreshes only the first terminal's tiles, which leaves the second one's list as it
    // was read before. The ASSERT_FALSE below confirms that the tile is still out of date;
    // otherwise the test would follow the ordinary path of an occupied table.
    ASSERT_TRUE(a->ocupar(2));
    ASSERT_TRUE(b->mesas->Posicionar(2));
    ASSERT_FALSE(b->mesas->Atual()->Ocupada());
    // False means that this terminal did not take the table, yet it still ends on the table's
    // sale, as umaVendaPorMesa then verifies.
    EXPECT_FALSE(b->mesas->imgLivreDblClick());
    umaVendaPorMesa(2, *a, *b);
    EXPECT_TRUE(b->mesas->AjustarPainelMesa()) << "the second terminal launches on the table";
    EXPECT_TRUE(lerLog(QStringLiteral("VUK")).contains(QStringLiteral("mesa ocupada por outro terminal")));
}

// The scenario bodies live in the Mesas fixture, so the embedded tests and the server tests run
// exactly the same steps.
TEST_F(Mesas, TheSecondTerminalWaitsForTheFirstAndTakesItsSaleEmbedded) { esperaPeloPrimeiro(); }
TEST_F(Mesas, TwoTerminalsDoubleClickingTheSameFreeTablesEmbedded) { corrida(); }
TEST_F(MesasServidor, TheSecondTerminalWaitsForTheFirstAndTakesItsSaleOnTheServer) { esperaPeloPrimeiro(); }
TEST_F(MesasServidor, TwoTerminalsDoubleClickingTheSameFreeTablesOnTheServer) { corrida(); }

TEST_F(Mesas, AnOccupiedTableWithoutASaleGetsOneWhenClicked)
{
    // Table 1 is inserted as occupied but without a sale, a state that ocupar would not leave
    // behind, so the click has to create the sale and store it in the table's row.
    mesas(2, 1);
    venda->Modo = TModoVuk::Restaurante;
    TMesasVuk m(*venda, *dados);
    m.AtualizarMesas();
    ASSERT_TRUE(m.Posicionar(1));
    m.ImgOcupadoClick();
    ASSERT_GT(venda->Venda, 0);
    // Spaces are removed before the comparison, so padding in the text columns does not matter.
    EXPECT_EQ(valor(QStringLiteral("SELECT FK_MESA || '|' || TELA || '|' || SITUACAO FROM VENDAS_MASTER WHERE CODIGO = %1").arg(venda->Venda))
                  .toString()
                  .remove(QLatin1Char(' ')),
              QStringLiteral("1|RESTAURANTE|X"));
    EXPECT_EQ(valor(QStringLiteral("SELECT FK_VENDA FROM MESAS WHERE CODIGO = 1")).toInt(), venda->Venda);
    const int primeira = venda->Venda;
    m.ImgOcupadoClick();
    // Taking the sale up again depends on the FK_VENDA stored by the first click. The count of 1
    // below shows that no further sale was inserted for the table.
    EXPECT_EQ(venda->Venda, primeira) << "the next click takes the same sale up";
    EXPECT_EQ(contar(QStringLiteral("VENDAS_MASTER")), 1);
}

TEST_F(Mesas, CounterAndPill)
{
    venda->Modo = TModoVuk::Restaurante;
    TMesasVuk m(*venda, *dados);
    m.AtualizarMesas();
    EXPECT_EQ(m.Resumo(), QStringLiteral("0 livres · 0 ocupadas"));
    auto p = m.Pilula();
    // With no tables the pill is hidden, but its hint is still filled in and explains why.
    EXPECT_FALSE(p.Visivel);
    EXPECT_EQ(p.Dica, QStringLiteral("Nenhuma mesa cadastrada neste sistema."));

    mesas(10, 3);
    // The object has already read an empty list, so it must read again before Posicionar can find
    // the new tables. Table 2 is one of the three occupied ones and table 9 is free.
    m.AtualizarMesas();
    EXPECT_EQ(m.Resumo(), QStringLiteral("7 livres · 3 ocupadas"));
    m.Posicionar(2);
    p = m.Pilula();
    EXPECT_TRUE(p.Visivel);
    EXPECT_EQ(p.Texto, QStringLiteral("OCUPADA"));
    EXPECT_EQ(p.Dica, QStringLiteral("Lançando nesta mesa  ·  F7 fecha a conta  ·  Ctrl+B transfere"));
    m.Posicionar(9);
    p = m.Pilula();
    EXPECT_EQ(p.Texto, QStringLiteral("LIVRE"));
    EXPECT_EQ(p.Dica, QStringLiteral("Duplo clique na mesa para abrir  ·  Ctrl+N abre pelo número"));

    // a database failure while counting is logged and the counter shows zeros
    TDados semBanco;
    vuk::TVendaVuk outra(semBanco, *estoque);
    TMesasVuk falha(outra, semBanco);
    EXPECT_EQ(falha.Resumo(), QStringLiteral("0 livres · 0 ocupadas"));
    // The zeros alone look the same as a restaurant without tables, so the log entry is what tells
    // the failure apart.
    EXPECT_TRUE(lerLog(QStringLiteral("VUK")).contains(QStringLiteral("contador de mesas")));
}

// ---------------------------------------------------------------- delivery customer

namespace {

// The stored phones differ on purpose in format and column. People 10 and 11 share the local
// number 987654321 under different area codes, one of them with a country code. People 12 and 13
// share 911112222, one in CELULAR1 and the other in CELULAR2. Searches are therefore expected to
// return pairs.
class ClienteDelivery : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        tillAberto();
        // Removes whoever is already registered, so the searches can expect exact lists of codes.
        sql(QStringLiteral("DELETE FROM PESSOA"));
        pessoa(1, "CONSUMIDOR FINAL", {});
        pessoa(10, "ANA ENTREGA", {{"CELULAR1", "+5519987654321"}, {"ENDERECO", "RUA DAS FLORES"}, {"BAIRRO", "CENTRO"}});
        pessoa(11, "BETO", {{"CELULAR1", "(11)98765-4321"}});
        pessoa(12, "CAIO", {{"CELULAR1", "11 91111-2222"}, {"ENDERECO", "AV. BRASIL"}, {"NUMERO", "10"}, {"COMPLEMENTO", "AP 3"}});
        pessoa(13, "DORA", {{"CELULAR2", "(21)91111-2222"}});
        venda->Modo = TModoVuk::Delivery;
        dados->FTIpoVuk = QStringLiteral("DELIVERY");
        delivery = std::make_unique<TDeliveryVuk>(*venda, *dados);
        // The pause is measured on agora, which the tests move forward by hand, so nothing really
        // sleeps. The lambda reads the fixture's field at each call, so a change takes effect at
        // once.
        delivery->Relogio = [this] { return agora; };
    }
    void pessoa(int codigo, const char *nome, const QList<std::pair<const char *, const char *>> &colunas)
    {
        QVariantHash v{{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("RAZAO"), QString::fromUtf8(nome)},
                       {QStringLiteral("FANTASIA"), QString::fromUtf8(nome)}, {QStringLiteral("CLI"), QStringLiteral("S")}};
        // The address columns are filled as blank first, and the given columns come afterwards
        // because insert replaces the value of an existing key. A person therefore has only the
        // address parts the test names.
        for (const char *vazia : {"ENDERECO", "NUMERO", "BAIRRO", "COMPLEMENTO"})
            v.insert(QString::fromLatin1(vazia), QString());
        for (const auto &[col, val] : colunas)
            v.insert(QString::fromLatin1(col), QString::fromUtf8(val));
        inserirMinimo(c(), QStringLiteral("PESSOA"), v);
        c().commit();
    }
    // Sorted by code, so the callers compare who was found and not the order of the list, which
    // TheListHasTheFirst50 checks.
    QList<int> codigos() const
    {
        QList<int> r;
        for (const auto &cl : delivery->Clientes)
            r << cl.Codigo;
        std::sort(r.begin(), r.end());
        return r;
    }
    std::unique_ptr<TDeliveryVuk> delivery;
    qint64 agora = 1000;
};

} // namespace

TEST(CartaoDelivery, TheAddressLineSkipsBlankPartsWithTheirSeparators)
{
    // Parts are trimmed and blank ones dropped together with their separator. The number follows
    // the street after a comma and the other parts after a dot. In the third case street and
    // district are blank, so the number opens the line: "10  ·  FUNDOS".
    struct {
        const char *endereco, *numero, *bairro, *complemento, *linha;
    } casos[] = {
        {"RUA A", "10", "CENTRO", "AP 2", "RUA A, 10  ·  CENTRO  ·  AP 2"},
        {" RUA A ", "", "CENTRO", "", "RUA A  ·  CENTRO"},
        {"", "10", " ", "FUNDOS", "10  ·  FUNDOS"},
        {"", "", "", "CASA 2", "CASA 2"},
        {" ", " ", "", "  ", ""},
    };
    for (const auto &k : casos)
        EXPECT_EQ(TDeliveryVuk::LinhaEndereco(QString::fromUtf8(k.endereco), QString::fromUtf8(k.numero), QString::fromUtf8(k.bairro),
                                              QString::fromUtf8(k.complemento)),
                  QString::fromUtf8(k.linha))
            << k.linha;
}

TEST(CartaoDelivery, PhoneChecksAndTheListsPhone)
{
    // Only digits count: "(19) 3234-5678" has 10 and passes as a landline, and the other has 11.
    for (const char *ok : {"(19) 3234-5678", "19987654321"})
        EXPECT_NO_THROW(TDeliveryVuk::ValidarCelularDelivery(QString::fromUtf8(ok))) << ok;
    for (const auto &[fone, n] : {std::pair{"987654321", 9}, std::pair{"5519987654321", 13}, std::pair{"", 0}}) {
        try {
            TDeliveryVuk::ValidarCelularDelivery(QString::fromUtf8(fone));
            // Without this line a phone that was wrongly accepted would pass unnoticed, because
            // the expectation on the message sits in the catch block and runs only after a throw.
            ADD_FAILURE() << fone << " passed";
        } catch (const vuk::TErroVuk &e) {
            EXPECT_EQ(e.Texto, QStringLiteral("Informe o celular com DDD: 11 dígitos (ou 10, se for telefone fixo). Foram digitados %1.").arg(n));
        }
    }
    // The country code and the separators are dropped, so 13 digits become the 11 that
    // ValidarCelularDelivery accepts. A phone without the country code loses only its separators,
    // and an empty one stays empty.
    EXPECT_EQ(TDeliveryVuk::CelularDaLista(QStringLiteral("+55 (19) 98765-4321")), QStringLiteral("19987654321"));
    EXPECT_EQ(TDeliveryVuk::CelularDaLista(QStringLiteral("(19) 98765-4321")), QStringLiteral("19987654321"));
    EXPECT_EQ(TDeliveryVuk::CelularDaLista(QString()), QString());
}

TEST_F(ClienteDelivery, TheCardOfTheSalesCustomer)
{
    // Customer 1, the final consumer, and 0, no customer, give the same card that asks for a
    // phone. Customer 11 is known but has no address, so the name stays and the address line
    // carries the warning.
    struct {
        int cliente;
        const char *nome, *endereco;
    } casos[] = {
        {1, "Cliente não identificado", "Digite o celular ao lado para buscar o cadastro"},
        {0, "Cliente não identificado", "Digite o celular ao lado para buscar o cadastro"},
        {10, "ANA ENTREGA", "RUA DAS FLORES  ·  CENTRO"},
        {12, "CAIO", "AV. BRASIL, 10  ·  AP 3"},
        {11, "BETO", "Sem endereço cadastrado — a entrega vai precisar dele"},
    };
    for (const auto &k : casos) {
        const auto c = delivery->CartaoDoCliente(k.cliente);
        EXPECT_EQ(c.Nome, QString::fromUtf8(k.nome)) << k.cliente;
        EXPECT_EQ(c.Endereco, QString::fromUtf8(k.endereco)) << k.cliente;
    }
    // the sale's header tells the customer
    venda->ClienteDelivery = 12;
    venda->inserevenda();
    EXPECT_EQ(delivery->CartaoDaVenda().Nome, QStringLiteral("CAIO"));
}

TEST_F(ClienteDelivery, TheSearchRunsOnce300MsAfterTheLastChange)
{
    // The clock reads 1000 here and 1200 at the second change. At 1499 only 299 ms have passed
    // since that change and the search still waits, although a pause counted from the first change
    // would have ended at 1300. At 1500 it runs.
    delivery->edtFoneChange(QStringLiteral("1998"), false);
    agora += 200;
    delivery->edtFoneChange(QStringLiteral("19987654321"), false); // area code dropped: 987654321
    agora += 299;
    EXPECT_EQ(delivery->AoTimerFone(), TDeliveryVuk::TPausaFone::Esperando);
    EXPECT_TRUE(delivery->Clientes.isEmpty()) << "nothing searched before the pause";
    agora += 1;
    EXPECT_EQ(delivery->AoTimerFone(), TDeliveryVuk::TPausaFone::Mostrar);
    EXPECT_EQ(codigos(), (QList<int>{10, 11})) << "the area code is not searched: both 987654321 are listed";
    EXPECT_EQ(delivery->AoTimerFone(), TDeliveryVuk::TPausaFone::Esperando) << "one search per pause";

    // 3 digits or fewer (after the area code is dropped) search nothing and hide the list
    for (const char *curto : {"987", "(1)"}) {
        // Emptied by hand so that the list found empty below shows that the short phone added
        // nobody to it.
        delivery->Clientes.clear();
        delivery->edtFoneChange(QString::fromUtf8(curto), false);
        agora += 300;
        EXPECT_EQ(delivery->AoTimerFone(), TDeliveryVuk::TPausaFone::Esconder) << curto;
        EXPECT_TRUE(delivery->Clientes.isEmpty()) << curto;
    }
    // a phone typed with separators and a quote is searched by its digits only
    delivery->edtFoneChange(QStringLiteral("91111'-2222"), false);
    agora += 300;
    EXPECT_EQ(delivery->AoTimerFone(), TDeliveryVuk::TPausaFone::Mostrar);
    // The digits left are 911112222, which match CELULAR1 of person 12 and CELULAR2 of person 13,
    // so both columns are searched.
    EXPECT_EQ(codigos(), (QList<int>{12, 13}));
}

TEST_F(ClienteDelivery, TheListHasTheFirst50)
{
    // The number is padded to two digits so that order by name equals order of creation: "CLIENTE
    // 00" to "CLIENTE 54". All 55 share one phone, so only the limit can reduce the result to 50.
    for (int i = 0; i < 55; ++i)
        pessoa(100 + i, QStringLiteral("CLIENTE %1").arg(i, 2, 10, QLatin1Char('0')).toUtf8().constData(), {{"CELULAR1", "11944445555"}});
    delivery->BuscarClientePorFone(QStringLiteral("944445555"));
    ASSERT_EQ(delivery->Clientes.size(), 50);
    EXPECT_EQ(delivery->Clientes.first().Fantasia, QStringLiteral("CLIENTE 00")) << "by name";
}

TEST_F(ClienteDelivery, APickFromTheListStartsNoSecondSearch)
{
    delivery->edtFoneChange(QStringLiteral("91111"), false);
    agora += 300;
    ASSERT_EQ(delivery->AoTimerFone(), TDeliveryVuk::TPausaFone::Mostrar);
    ASSERT_EQ(delivery->Clientes.size(), 2);
    // typed again, and the customer is picked before the pause is over
    delivery->edtFoneChange(QStringLiteral("911112"), false);
    delivery->Cursor = 1;
    // The code is read before the pick, because picking shrinks the list to one entry and index 1
    // would no longer exist.
    const int escolhido = delivery->Clientes.at(1).Codigo;
    delivery->EscolherClienteDaLista();
    delivery->edtFoneChange(QStringLiteral("11911112222"), true); // the list's phone written into the field
    // Far more than the 300 ms pause, so a search still pending from "911112" or started by the
    // written phone would certainly show up in the next call.
    agora += 1000;
    EXPECT_EQ(delivery->AoTimerFone(), TDeliveryVuk::TPausaFone::Esperando) << "neither the typing nor the written phone searches";
    EXPECT_EQ(delivery->Clientes.size(), 1);
    EXPECT_EQ(delivery->edtFoneExit(QStringLiteral("11911112222")), TDeliveryVuk::TAcao::Nada) << "leaving the field does not search either";
    EXPECT_EQ(delivery->Clientes.size(), 1);
    EXPECT_EQ(venda->ClienteDelivery, escolhido);
    // The choice must reach the sale's row in the database as well as the field in memory.
    EXPECT_EQ(valor(QStringLiteral("SELECT ID_CLIENTE FROM VENDAS_MASTER WHERE CODIGO = %1").arg(venda->Venda)).toInt(), escolhido);
}

TEST_F(ClienteDelivery, CtrlCNeedsMoreThan8DigitsAndTheQuickRegisterNeeds10Or11)
{
    QStringList abertos;
    // The hook is global and captures abertos by reference, so it is cleared at the end of the
    // test; a later call would otherwise use a variable that no longer exists.
    vuk::CadastroRapidoCliente = [&](int codigo, const QString &cel) { abertos << QStringLiteral("%1|%2").arg(codigo).arg(cel); };
    // Three kinds of answer: -1 when the phone has too few digits to go on, 0 when nobody has it,
    // and otherwise the person's code.
    EXPECT_EQ(delivery->ClienteParaCadastro(QStringLiteral("9876-5432")), -1);
    EXPECT_EQ(delivery->ClienteParaCadastro(QStringLiteral("(1) 987-6543")), -1) << "8 characters once the separators are gone";
    // 9 digits: Ctrl+C goes on and finds the customer, the quick register refuses the phone
    EXPECT_EQ(delivery->ClienteParaCadastro(QStringLiteral("911112222")), 12);
    EXPECT_THROW(delivery->CadastrarCliente(12, QStringLiteral("911112222")), vuk::TErroVuk);
    EXPECT_TRUE(abertos.isEmpty());
    EXPECT_EQ(delivery->ClienteParaCadastro(QStringLiteral("(11) 91111-2222")), 12);
    EXPECT_EQ(delivery->ClienteParaCadastro(QStringLiteral("(11) 95555-0000")), 0) << "unknown: a new person";
    delivery->CadastrarCliente(0, QStringLiteral("(11) 95555-0000"));
    // The hook receives the phone as bare digits, and code 0 stands for a person not registered
    // yet.
    EXPECT_EQ(abertos, QStringList{QStringLiteral("0|11955550000")});
    vuk::CadastroRapidoCliente = nullptr;
}
