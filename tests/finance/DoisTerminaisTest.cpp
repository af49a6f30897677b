// Two terminals on the server entering receivables and slips and settling them at the same
// time: codes and slip numbers come from generators and are never shared.
#include "Apoio.h"

#include "finance/Receber.h"

#include <atomic>
#include <set>
#include <thread>

using namespace fin_teste;

// Both threads meet at the start of each round, then save a title in two instalments, turn the
// last one into a slip and settle the first in part. Nothing is asserted inside the threads; the
// row counts read after both have ended show whether a code or slip number was lost or repeated.
TEST(DoisTerminais, ReceberEBoletosAoMesmoTempoNuncaRepetemCodigoOuNumero)
{
    if (!teste::ServidorDisponivel())
        GTEST_SKIP() << "no Firebird server (VAREJO_FB_HOST)";
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("financeiro_servidor")));
    teste::Banco banco = teste::BancoServidor(QStringLiteral("financeiro_dois"), true);
    {
        auto c = banco.conectar();
        prepararBase(*c);
        // Seeds the slip counter at 1000, which the MIN(NBOLETO) check at the end relies on.
        inserir(*c, QStringLiteral("CBR_CONFIG"), {{"ID_EMPRESA", 1}, {"NUMERO_BOLETO", 1000}});
        c->commit();
    }
    const int rodadas = 12;
    std::vector<std::unique_ptr<TDados>> terminais;
    for (int i = 0; i < 2; ++i) {
        // One TDados per terminal, each with its own connection, opened here before the threads
        // start so that they share no session.
        auto d = std::make_unique<TDados>();
        d->Conexao.open(banco.params());
        d->idEmpresa = 1;
        d->idUsuario = 7 + i;
        terminais.push_back(std::move(d));
    }
    std::atomic<int> prontos{0};
    std::vector<QString> falhas(2);
    std::vector<std::thread> ts;
    for (int i = 0; i < 2; ++i)
        ts.emplace_back([&, i] {
            TDados &d = *terminais[i];
            try {
                for (int r = 1; r <= rodadas; ++r) {
                    // Round r opens once 2 * r arrivals have been counted, so the counter is never
                    // reset: round 3 waits for 6.
                    ++prontos;
                    while (prontos.load() < 2 * r)
                        std::this_thread::yield();
                    financeiro::TituloReceber t = financeiro::TReceber(d).Novo();
                    // In a given round the two terminals use different types, and each alternates:
                    // in round 1 terminal 0 takes B and terminal 1 takes T.
                    t.tipo = (r + i) % 2 ? QStringLiteral("B") : QStringLiteral("T");
                    t.doc = QStringLiteral("T%1R%2").arg(i).arg(r);
                    t.fkCliente = 50;
                    t.vencimento = QDate::currentDate().addDays(-3);
                    t.valor = D("10.00");
                    const auto codigos = financeiro::TReceber(d).Gravar(t, 2);
                    // A slip of the list or the instalment form, drawn from the same counter.
                    d.UpdateTipoBoleto(codigos.back());
                    auto rec = financeiro::TBaixaReceber(d).Novo(codigos.front(), QDate::currentDate());
                    rec->fkPlano = 155;
                    rec->valorRecebido = D("5.00");
                    financeiro::TBaixaReceber(d).Gravar(*rec);
                }
            } catch (const std::exception &e) {
                // An exception leaving a std::thread would end the whole program. Each thread
                // writes only its own slot, which is read after the join, so no lock is needed.
                falhas[i] = QString::fromUtf8(e.what());
            }
        });
    for (auto &t : ts)
        t.join();
    EXPECT_TRUE(falhas[0].isEmpty()) << falhas[0].toStdString();
    EXPECT_TRUE(falhas[1].isEmpty()) << falhas[1].toStdString();
    auto c = banco.conectar();
    // 2 terminals x 12 rounds x 2 instalments = 48 titles.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM CRECEBER")).toInt(), 2 * rodadas * 2);
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM CRRECEBIMENTO")).toInt(), 2 * rodadas);
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM CAIXA")).toInt(), 2 * rodadas);
    // COUNT(NBOLETO) skips NULL, so titles without a slip do not disturb the result; a repeated
    // number would make the difference negative.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(DISTINCT NBOLETO) - COUNT(NBOLETO) FROM CRECEBER")).toInt(), 0)
        << "no slip number twice";
    EXPECT_GE(c->scalar(QStringLiteral("SELECT MIN(NBOLETO) FROM CRECEBER")).toInt(), 1000);
    // One title per round and terminal was settled, 24 in all; the other instalment of each pair
    // must not carry P.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE SITUACAO = 'P'")).toInt(), 2 * rodadas);
}
