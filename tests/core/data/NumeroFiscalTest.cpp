// Fiscal-number counter: seeding from the documents, forced restarts, give-backs from the top
// only, the repair of a non-positive row, and two programs asking at once.

#include "ApoioCodigos.h"

#include <QSet>

#include <algorithm>
#include <atomic>
#include <thread>

using apoio::Modulo;

namespace {

const QString M55 = QStringLiteral("55"), M65 = QStringLiteral("65"), RPS = QStringLiteral("RPS"), S1 = QStringLiteral("1");

int contador(Modulo &m, const QString &modelo, int empresa, const QString &serie, QVariant *inicial = nullptr)
{
    const QVariantHash k{{QStringLiteral("E"), empresa}, {QStringLiteral("M"), modelo}, {QStringLiteral("S"), serie}};
    if (inicial)
        *inicial = m.valor(QStringLiteral("SELECT NUMERO_INICIAL FROM CONTADOR_FISCAL WHERE FKEMPRESA = :E AND MODELO = :M AND SERIE = :S"), k);
    return m.valor(QStringLiteral("SELECT ULTIMO_NUMERO FROM CONTADOR_FISCAL WHERE FKEMPRESA = :E AND MODELO = :M AND SERIE = :S"), k).toInt();
}

void nfce(Modulo &m, int codigo, int venda, int numero, const char *protocolo = nullptr, int empresa = 1)
{
    apoio::inserirMinimo(m, QStringLiteral("NFCE_MASTER"),
                         {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FK_VENDA"), venda}, {QStringLiteral("NUMERO"), numero},
                          {QStringLiteral("SERIE"), QStringLiteral("1")}, {QStringLiteral("FKEMPRESA"), empresa},
                          {QStringLiteral("SITUACAO"), QStringLiteral("O")},
                          {QStringLiteral("PROTOCOLO"), protocolo ? QVariant(QString::fromLatin1(protocolo)) : QVariant()}});
}

void itemNfce(Modulo &m, int codigo, int receipt)
{
    apoio::inserirMinimo(m, QStringLiteral("NFCE_DETALHE"),
                         {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKVENDA"), receipt}, {QStringLiteral("ITEM"), 1}});
}

// An NF-e header with the columns the counter reads.
void nfe(Modulo &m, int codigo, int numero, const char *serie, int empresa, const char *situacao)
{
    apoio::inserirMinimo(m, QStringLiteral("NFE_MASTER"),
                         {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("NUMERO"), numero}, {QStringLiteral("SERIE"), QString::fromLatin1(serie)},
                          {QStringLiteral("FKEMPRESA"), empresa}, {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)}});
}

TEST(ProximoNumeroFiscal, SeedsFromTheDocumentsThenCounts)
{
    Modulo m(QStringLiteral("nf_semente"));
    for (int n : {118, 120, 119})
        nfe(m, n, n, "1", 3, "T");
    nfe(m, 500, 500, "2", 3, "T");
    nfe(m, 900, 900, "1", 4, "T");

    EXPECT_EQ(m.d().ProximoNumeroFiscal(M55, 3, S1, 0, false), 121);
    QVariant inicial;
    EXPECT_EQ(contador(m, M55, 3, S1, &inicial), 121);
    EXPECT_TRUE(inicial.isNull());
    EXPECT_EQ(m.d().ProximoNumeroFiscal(M55, 3, S1, 0, false), 122);

    // No service invoices yet: the first RPS is 1; a row seeded with 0 also gives 1.
    EXPECT_EQ(m.d().ProximoNumeroFiscal(RPS, 3, S1, 0, false), 1);
    m.sql(QStringLiteral("INSERT INTO CONTADOR_FISCAL (FKEMPRESA, MODELO, SERIE, ULTIMO_NUMERO) VALUES (7, 'RPS', '1', 0)"));
    EXPECT_EQ(m.d().ProximoNumeroFiscal(RPS, 7, S1, 0, false), 1);
}

TEST(ProximoNumeroFiscal, ForcedRestartAndModels)
{
    Modulo m(QStringLiteral("nf_reinicio"));
    EXPECT_EQ(m.d().ProximoNumeroFiscal(M65, 1, S1, 0, true), 1);
    QVariant inicial;
    EXPECT_EQ(contador(m, M65, 1, S1, &inicial), 1);
    EXPECT_EQ(inicial.toInt(), 1);
    EXPECT_EQ(m.d().ProximoNumeroFiscal(M65, 1, S1, 0, false), 2);
    EXPECT_EQ(m.d().ProximoNumeroFiscal(M65, 1, S1, 500, true), 500);
    EXPECT_EQ(m.d().ProximoNumeroFiscal(M65, 1, S1, 40, true), 40); // also backwards
    EXPECT_EQ(m.d().ProximoNumeroFiscal(M65, 1, S1, 0, false), 41);

    try {
        m.d().ProximoNumeroFiscal(QStringLiteral("59"), 1, S1, 0, false);
        ADD_FAILURE() << "model 59 without a row must fail";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "ProximoNumeroFiscal: modelo 59 nao suportado (apenas 55, 65 e RPS).");
    }
    EXPECT_EQ(m.valor(QStringLiteral("SELECT COUNT(*) FROM CONTADOR_FISCAL WHERE MODELO = '59'")).toInt(), 0);
    m.sql(QStringLiteral("INSERT INTO CONTADOR_FISCAL (FKEMPRESA, MODELO, SERIE, ULTIMO_NUMERO) VALUES (1, '59', '1', 7)"));
    EXPECT_EQ(m.d().ProximoNumeroFiscal(QStringLiteral("59"), 1, S1, 0, false), 8);
}

TEST(ProximoNumeroFiscal, NonPositiveRowIsRepairedInsteadOfFailingForever)
{
    Modulo m(QStringLiteral("nf_reparo"));
    nfce(m, 1, 10, 33);
    m.sql(QStringLiteral("INSERT INTO CONTADOR_FISCAL (FKEMPRESA, MODELO, SERIE, ULTIMO_NUMERO) VALUES (1, '65', '1', -5)"));
    EXPECT_EQ(m.d().ProximoNumeroFiscal(M65, 1, S1, 0, false), 34);
    EXPECT_EQ(contador(m, M65, 1, S1), 34);
    EXPECT_EQ(m.d().ProximoNumeroFiscal(M65, 1, S1, 0, false), 35);
    EXPECT_TRUE(apoio::lerLog(QStringLiteral("Fiscal")).contains(QStringLiteral("contador fiscal reparado")));

    // An unsupported model with a broken row still cannot be seeded.
    m.sql(QStringLiteral("INSERT INTO CONTADOR_FISCAL (FKEMPRESA, MODELO, SERIE, ULTIMO_NUMERO) VALUES (1, '59', '1', -1)"));
    EXPECT_THROW(m.d().ProximoNumeroFiscal(QStringLiteral("59"), 1, S1, 0, false), std::runtime_error);
    EXPECT_EQ(contador(m, QStringLiteral("59"), 1, S1), -1);
}

TEST(DevolverNumeroFiscal, OnlyTheTopOfANeverAuthorisedDocument)
{
    Modulo m(QStringLiteral("nf_devolve"));
    m.d().ProximoNumeroFiscal(M65, 1, S1, 58, true);
    nfce(m, 5, 100, 57);
    itemNfce(m, 1, 5);
    EXPECT_FALSE(m.d().DevolverNumeroFiscal(M65, 1, S1, 57, 5)) << "57 is not the top (58)";
    EXPECT_EQ(contador(m, M65, 1, S1), 58);
    EXPECT_EQ(m.valor(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER WHERE CODIGO = 5")).toInt(), 1);
    EXPECT_EQ(m.valor(QStringLiteral("SELECT COUNT(*) FROM NFCE_DETALHE WHERE FKVENDA = 5")).toInt(), 1);

    nfce(m, 6, 101, 58, "135200000000001");
    EXPECT_FALSE(m.d().DevolverNumeroFiscal(M65, 1, S1, 58, 6)) << "authorised";
    nfce(m, 7, 102, 58);
    EXPECT_FALSE(m.d().DevolverNumeroFiscal(M65, 1, S1, 58, 7)) << "another document holds 58";
    EXPECT_EQ(contador(m, M65, 1, S1), 58);

    EXPECT_THROW(m.d().DevolverNumeroFiscal(RPS, 1, S1, 1, 1), std::invalid_argument);

    // NF-e: the document and its detail rows go, the counter steps back.
    m.d().ProximoNumeroFiscal(M55, 1, S1, 10, true);
    nfe(m, 20, 10, "1", 1, "1");
    // sent and never answered, or no longer open: the number stays with the note
    m.sql(QStringLiteral("UPDATE NFE_MASTER SET ENVIO_SEM_RESPOSTA = CURRENT_TIMESTAMP WHERE CODIGO = 20"));
    EXPECT_FALSE(m.d().DevolverNumeroFiscal(M55, 1, S1, 10, 20)) << "the authority may hold it authorised";
    m.sql(QStringLiteral("UPDATE NFE_MASTER SET ENVIO_SEM_RESPOSTA = NULL, SITUACAO = '4' WHERE CODIGO = 20"));
    EXPECT_FALSE(m.d().DevolverNumeroFiscal(M55, 1, S1, 10, 20)) << "a duplicate is not open";
    m.sql(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '1' WHERE CODIGO = 20"));
    EXPECT_EQ(contador(m, M55, 1, S1), 10);
    apoio::inserirMinimo(m, QStringLiteral("NFE_DETALHE"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKNFE"), 20}, {QStringLiteral("ITEM"), 1}});
    apoio::inserirMinimo(m, QStringLiteral("NFE_DETALHE"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("FKNFE"), 21}, {QStringLiteral("ITEM"), 1}});
    apoio::inserirMinimo(m, QStringLiteral("NFE_FATURA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKNFE"), 20}});
    apoio::inserirMinimo(m, QStringLiteral("NFE_REFERENCIA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FK_NFE"), 20}});
    EXPECT_TRUE(m.d().DevolverNumeroFiscal(M55, 1, S1, 10, 20));
    EXPECT_EQ(contador(m, M55, 1, S1), 9);
    EXPECT_EQ(m.valor(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER WHERE CODIGO = 20")).toInt(), 0);
    EXPECT_EQ(m.valor(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE")).toInt(), 1);
    EXPECT_EQ(m.valor(QStringLiteral("SELECT COUNT(*) FROM NFE_FATURA")).toInt(), 0);
    EXPECT_EQ(m.valor(QStringLiteral("SELECT COUNT(*) FROM NFE_REFERENCIA")).toInt(), 0);
}

TEST(DevolverNumeroFiscalSemNota, NumberNoDocumentHolds)
{
    Modulo m(QStringLiteral("nf_sem_nota"));
    m.d().ProximoNumeroFiscal(M65, 1, S1, 30, true);
    EXPECT_FALSE(m.d().DevolverNumeroFiscalSemNota(M65, 1, S1, 0));
    EXPECT_FALSE(m.d().DevolverNumeroFiscalSemNota(RPS, 1, S1, 30));
    EXPECT_FALSE(m.d().DevolverNumeroFiscalSemNota(M65, 1, S1, 29)) << "not the top";
    nfce(m, 1, 1, 30);
    EXPECT_FALSE(m.d().DevolverNumeroFiscalSemNota(M65, 1, S1, 30)) << "a document holds it";
    m.sql(QStringLiteral("DELETE FROM NFCE_MASTER"));
    EXPECT_TRUE(m.d().DevolverNumeroFiscalSemNota(M65, 1, S1, 30));
    EXPECT_EQ(contador(m, M65, 1, S1), 29);
    EXPECT_EQ(m.d().ProximoNumeroFiscal(M65, 1, S1, 0, false), 30);
}

TEST(DevolverNumeroNFCeDaVenda, CancelledSaleGivesBackItsReceiptsAndOnlyTheirItems)
{
    Modulo m(QStringLiteral("nf_venda"));
    const int venda = 9;
    m.d().ProximoNumeroFiscal(M65, 1, S1, 42, true);
    nfce(m, 3, venda, 41);
    nfce(m, 4, venda, 42);
    nfce(m, 1, venda, 39, "135200000000009"); // authorised: stays
    nfce(m, venda, 77, 38, "135200000000010"); // another sale's receipt whose CODIGO equals the sale code
    itemNfce(m, 1, 3);
    itemNfce(m, 2, 4);
    itemNfce(m, 3, 4);
    itemNfce(m, 4, venda);
    itemNfce(m, 5, 1);

    EXPECT_TRUE(m.d().DevolverNumeroNFCeDaVenda(venda));
    EXPECT_EQ(contador(m, M65, 1, S1), 40);
    EXPECT_EQ(m.valor(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER WHERE CODIGO IN (3, 4)")).toInt(), 0);
    EXPECT_EQ(m.valor(QStringLiteral("SELECT LIST(CODIGO, ',') FROM (SELECT CODIGO FROM NFCE_DETALHE ORDER BY CODIGO)")).toString(),
              QStringLiteral("4,5"));
    const QString log = apoio::lerLog(QStringLiteral("Fiscal"));
    EXPECT_TRUE(log.contains(QStringLiteral("venda 9 numero 42 serie 1 (nunca autorizada)")));
    EXPECT_TRUE(log.contains(QStringLiteral("venda 9 numero 41 serie 1 (nunca autorizada)")));

    // A receipt that is no longer the top stays, with a warning.
    m.d().ProximoNumeroFiscal(M65, 1, S1, 0, false); // 41 taken by someone else
    nfce(m, 20, 11, 35);
    EXPECT_FALSE(m.d().DevolverNumeroNFCeDaVenda(11));
    EXPECT_EQ(m.valor(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER WHERE CODIGO = 20")).toInt(), 1);
    EXPECT_TRUE(apoio::lerLog(QStringLiteral("Fiscal")).contains(
        QStringLiteral("venda 11 numero 35 situacao O: nao e o topo da serie - inutilize pela tela de NFC-e")));
}

TEST(DevolverNumeroNFCeDaVenda, DatabaseFailureIsSaidAsSuch)
{
    Modulo m(QStringLiteral("nf_venda_falha"));
    m.d().ProximoNumeroFiscal(M65, 1, S1, 50, true);
    nfce(m, 3, 12, 50);
    itemNfce(m, 1, 3);
    m.sql(QStringLiteral("CREATE EXCEPTION EX_TESTE_DEVOLUCAO 'falha injetada'"));
    m.sql(QStringLiteral("CREATE TRIGGER TESTE_FALHA_DEVOLUCAO FOR NFCE_DETALHE BEFORE DELETE AS BEGIN EXCEPTION EX_TESTE_DEVOLUCAO; END"));

    QString erro;
    EXPECT_FALSE(m.d().DevolverNumeroFiscal(M65, 1, S1, 50, 3, &erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("falha injetada"))) << erro.toStdString();
    EXPECT_FALSE(m.d().DevolverNumeroNFCeDaVenda(12));
    EXPECT_EQ(contador(m, M65, 1, S1), 50) << "nothing given back";
    const QString log = apoio::lerLog(QStringLiteral("Fiscal"));
    EXPECT_TRUE(log.contains(QStringLiteral("venda 12 numero 50 serie 1: falha no banco ao devolver o numero")));
    EXPECT_FALSE(log.contains(QStringLiteral("nao e o topo da serie")));

    // not the top of the series: no database message
    m.sql(QStringLiteral("DROP TRIGGER TESTE_FALHA_DEVOLUCAO"));
    EXPECT_FALSE(m.d().DevolverNumeroFiscal(M65, 1, S1, 49, 3, &erro));
    EXPECT_TRUE(erro.isEmpty());
}

// Two programs (two connections) take numbers of the same series at the same time.
void corrida(const teste::Banco &banco, int porPrograma)
{
    std::vector<std::unique_ptr<TDados>> programas;
    for (int i = 0; i < 2; ++i) {
        programas.push_back(std::make_unique<TDados>());
        programas.back()->Conexao.open(banco.params());
    }
    std::vector<std::vector<int>> numeros(2);
    std::vector<QString> falhas(2);
    std::atomic<int> prontos{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i]() {
            ++prontos;
            while (prontos.load() < 2) {
            }
            try {
                for (int k = 0; k < porPrograma; ++k)
                    numeros[i].push_back(programas[i]->ProximoNumeroFiscal(QStringLiteral("65"), 1, QStringLiteral("1"), 0, false));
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
    std::vector<int> todos = numeros[0];
    todos.insert(todos.end(), numeros[1].begin(), numeros[1].end());
    std::sort(todos.begin(), todos.end());
    ASSERT_EQ(int(todos.size()), 2 * porPrograma);
    for (int k = 0; k < int(todos.size()); ++k)
        ASSERT_EQ(todos[k], k + 1) << "each number exactly once";
    db::Connection c;
    c.open(banco.params());
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT ULTIMO_NUMERO FROM CONTADOR_FISCAL WHERE FKEMPRESA = 1 AND MODELO = '65' AND SERIE = '1'")).toInt(),
              2 * porPrograma);
}

TEST(ProximoNumeroFiscal, TwoProgramsAtOnceNeverGetTheSameNumberEmbedded)
{
    Modulo m(QStringLiteral("nf_corrida"));
    corrida(m.banco, 60);
}

TEST(ProximoNumeroFiscal, TwoProgramsAtOnceNeverGetTheSameNumberOnTheServer)
{
    if (!teste::ServidorDisponivel())
        GTEST_SKIP() << "no Firebird server (VAREJO_FB_HOST)";
    Modulo m(QStringLiteral("nf_corrida_srv"), true);
    corrida(m.banco, 60);
}

int reservas(Modulo &m, const char *situacao)
{
    return m.valor(QStringLiteral("SELECT COUNT(*) FROM NUMERO_FISCAL_RESERVA WHERE SITUACAO = :S"), {{QStringLiteral("S"), QString::fromLatin1(situacao)}})
        .toInt();
}

// A number taken for a sale is reserved for it until its receipt row clears the reservation;
// a start settles what a dead program left: kept for a sale still open, given back from the
// top, otherwise listed to void (and gone from the list once voided).
TEST(ReservaNumeroFiscal, TakenReservedClearedAndSettledAtTheStart)
{
    Modulo m(QStringLiteral("nf_reserva"));
    auto venda = [&](int codigo, const char *situacao) {
        apoio::inserirMinimo(m, QStringLiteral("VENDAS_MASTER"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)}});
    };
    venda(1, "F");
    venda(2, "X");
    venda(3, "C");
    venda(4, "C");
    const QString T = QStringLiteral("CAIXA1");

    // 1: written with its receipt, the reservation leaves with it.
    EXPECT_EQ(m.d().NumeroFiscalDaVenda(M65, 1, S1, 1, false, 1, T), 1);
    EXPECT_EQ(reservas(m, "R"), 1);
    nfce(m, 1, 1, 1);
    m.d().LiberarReservaFiscal(M65, 1, S1, 1);
    m.c().commit();
    EXPECT_EQ(reservas(m, "R"), 0);
    EXPECT_THROW(m.d().LiberarReservaFiscal(M65, 1, S1, 1), std::runtime_error); // no longer reserved
    m.c().rollback();

    // 2 (open sale), 3 (cancelled), 4 (another sale's receipt), 5 (cancelled, the top): the
    // program dies with 2, 3 and 5 only reserved.
    venda(5, "F");
    EXPECT_EQ(m.d().NumeroFiscalDaVenda(M65, 1, S1, 1, false, 2, T), 2);
    EXPECT_EQ(m.d().NumeroFiscalDaVenda(M65, 1, S1, 1, false, 3, T), 3);
    EXPECT_EQ(m.d().NumeroFiscalDaVenda(M65, 1, S1, 1, false, 5, T), 4);
    nfce(m, 4, 5, 4);
    m.d().LiberarReservaFiscal(M65, 1, S1, 4);
    m.c().commit();
    EXPECT_EQ(m.d().NumeroFiscalDaVenda(M65, 1, S1, 1, false, 4, T), 5);
    EXPECT_EQ(m.d().AcertarReservasFiscais(QStringLiteral("OUTRO")).Devolvidas, 0); // another terminal's start
    const TDados::TAcertoReservas r = m.d().AcertarReservasFiscais(T);
    EXPECT_EQ(r.Mantidas, 1);
    EXPECT_EQ(r.Devolvidas, 1);
    EXPECT_EQ(r.AInutilizar, 1);
    EXPECT_EQ(contador(m, M65, 1, S1), 4);
    // the open sale gets its number again, not a new one
    EXPECT_EQ(m.d().NumeroFiscalDaVenda(M65, 1, S1, 1, false, 2, T), 2);
    EXPECT_EQ(contador(m, M65, 1, S1), 4);
    using Lista = std::vector<std::pair<QString, int>>;
    EXPECT_EQ(m.d().NumerosFiscaisAInutilizar(M65, 1), (Lista{{S1, 3}}));

    // The open sale is cancelled: its number is no longer the top, so it is listed to void.
    m.sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'C' WHERE CODIGO = 2"));
    EXPECT_FALSE(m.d().DevolverNumeroNFCeDaVenda(2));
    EXPECT_EQ(reservas(m, "R"), 0);
    EXPECT_EQ(m.d().NumerosFiscaisAInutilizar(M65, 1), (Lista{{S1, 2}, {S1, 3}}));
    m.d().RetirarReservasFiscais(M65, 1, S1, 2, 3);
    m.c().commit();
    EXPECT_TRUE(m.d().NumerosFiscaisAInutilizar(M65, 1).empty());
}

// Every NF-e number is reserved by the terminal that takes it, sale or not. A program killed
// between the counter and the note leaves the reservation; its next start gives the number back
// while it is the top, otherwise sets it aside, and the next NF-e of the series takes it: no
// number is ever lost. A note written takes its reservation away in its own transaction.
TEST(ProximoNumeroFiscal, AnNFeNumberLeftByAKillGoesToTheNextNote)
{
    Modulo m(QStringLiteral("nf_reserva_nfe"));
    m.d().nometerminal = QStringLiteral("RETAGUARDA");
    auto reservadas = [&](const char *situacao) {
        return m.valor(QStringLiteral("SELECT COUNT(*) FROM NUMERO_FISCAL_RESERVA WHERE MODELO = '55' AND SITUACAO = :S "
                                      "AND TERMINAL = 'RETAGUARDA'"),
                       {{QStringLiteral("S"), QString::fromLatin1(situacao)}})
            .toInt();
    };
    auto escreveNota = [&](int codigo, int numero) {
        nfe(m, codigo, numero, "1", 1, "1");
        EXPECT_TRUE(m.d().ConsumirReservaFiscal(M55, 1, S1, numero));
        m.c().commit();
    };

    // 1: the program dies before the note; 2 is written by the next one.
    EXPECT_EQ(m.d().ProximoNumeroFiscal(M55, 1, S1, 0, false), 1);
    EXPECT_EQ(reservadas("R"), 1);
    EXPECT_EQ(m.d().ProximoNumeroFiscal(M55, 1, S1, 0, false), 2);
    escreveNota(102, 2);
    EXPECT_EQ(reservadas("R"), 1) << "only the abandoned number stays reserved";

    // the next start: 1 is no longer the top, so it is set aside, and the next NF-e takes it
    const TDados::TAcertoReservas r = m.d().AcertarReservasFiscais(QStringLiteral("RETAGUARDA"));
    EXPECT_EQ(r.AInutilizar, 1);
    EXPECT_EQ(reservadas("I"), 1);
    EXPECT_EQ(m.d().ProximoNumeroFiscal(M55, 1, S1, 0, false), 1);
    EXPECT_EQ(reservadas("I"), 0);
    escreveNota(101, 1);
    EXPECT_EQ(m.d().ProximoNumeroFiscal(M55, 1, S1, 0, false), 3) << "then the series goes on";

    // 3 abandoned as the top: given back at the start, and taken again
    EXPECT_EQ(m.d().AcertarReservasFiscais(QStringLiteral("RETAGUARDA")).Devolvidas, 1);
    EXPECT_EQ(contador(m, M55, 1, S1), 2);
    EXPECT_EQ(m.d().ProximoNumeroFiscal(M55, 1, S1, 0, false), 3);
    // a number given back to the counter takes its reservation with it
    EXPECT_TRUE(m.d().DevolverNumeroFiscalSemNota(M55, 1, S1, 3));
    EXPECT_EQ(reservadas("R") + reservadas("I"), 0);
}

} // namespace
