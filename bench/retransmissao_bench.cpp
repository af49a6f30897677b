// Pending consumer receipts finished by the back office's retransmission queue.
//   retransmissao_bench [receipts] [instances]
// On the Firebird server of the test run (VAREJO_FB_HOST, VAREJO_FB_PORT, VAREJO_FB_PASSWORD) when
// set, else embedded (no network between the queue and the database then). Makes a migrated database with the given number of pending receipts (default 1000:
// a third 'G', a third 'O' with their offline XML, a third 'R'), then runs one sweep per instance
// (default 2, each on its own connection and fiscal client, at the same time) against the fake tax
// authority. Prints receipts per second of the sweep and the split of its time between the database,
// the load of the stored documents and the round trips; the build, signature and schema check of
// the receipts (what the checkout did) is timed apart, per receipt. Goal: at least 20 per second.

#include "fiscal/nfce/FilaTransmissaoNFCe.h"
#include "fiscal/nfce/RetransmissaoDaFila.h"

#include "base/log/Log.h"
#include "dfe/GeradorNFe.h"
#include "dfe/ValidadorSchema.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimeZone>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int total = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int instancias = argc > 2 ? std::max(1, atoi(argv[2])) : 2;
    const bool servidor = teste::ServidorDisponivel();
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("retransmissao_bench")));
    dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    const auto &t = fakes::certificadosTeste();
    const dfe::Certificado cert = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
    dfe::Assinador assinador(cert);
    const dfe::Csc csc{1, QStringLiteral("123456789012345678901234567890123456")};
    fakes::FakeSefaz fake(true);   // keeps its connections, as the authorities do
    fake.defineCsc(csc.id, csc.codigo);
    fake.atende(QStringLiteral("SP"), dfe::Modelo::NFCe, dfe::Ambiente::Homologacao);
    dfe::ConfigSefaz cfg;
    cfg.uf = QStringLiteral("SP");
    cfg.certificado = cert;
    cfg.caBundle = t.caPem;
    cfg.tempoLimiteMs = 10000;

    teste::Banco banco = servidor ? teste::BancoServidor(QStringLiteral("retransmissao_bench"), true)
                                  : teste::BancoMigrado(QStringLiteral("retransmissao_bench"));
    auto con = banco.conectar();
    QElapsedTimer relogio;
    qint64 geracaoNs = 0;
    {
        auto tx = con->newTransaction();
        tx->start();
        db::Query q(*con, tx.get());
        q.prepare(QStringLiteral("INSERT INTO NFCE_MASTER (CODIGO, FK_VENDA, NUMERO, SERIE, FKEMPRESA, SITUACAO, CHAVE, XML, "
                                 "DATA_EMISSAO, ABERTO, FLAG, TENTATIVAS_TRANSMISSAO) VALUES (:C, :C, :C, '1', 1, :S, :K, :X, "
                                 "CURRENT_DATE, 'S', 'S', 0)"));
        for (int i = 1; i <= total; ++i) {
            relogio.start();
            dfe::Documento d = fakes::amostraNFCe(3, i);
            const QString situacao = i % 3 == 0 ? QStringLiteral("O") : i % 3 == 1 ? QStringLiteral("G") : QStringLiteral("R");
            if (situacao == u"O") {
                d.ide.tpEmis = 9;
                d.ide.dhCont = d.ide.dhEmi;
                d.ide.xJust = QStringLiteral("EMISSAO EM CONTINGENCIA OFFLINE");
            }
            const dfe::NFeGerada g = dfe::geraNFe(d, assinador, csc);
            dfe::validaXml(g.xml, QStringLiteral("nfe_v4.00.xsd"));
            geracaoNs += relogio.nsecsElapsed();
            q.clearBindings();
            q.bind(QStringLiteral("C"), i).bind(QStringLiteral("S"), situacao).bind(QStringLiteral("K"), g.chave)
                .bind(QStringLiteral("X"), QString::fromUtf8(g.xml));
            q.exec();
        }
        tx->commit();
    }

    std::atomic<qint64> redeNs{0};
    // The process's CPU time over the sweep (the fake authority's included): what a busy machine
    // does not blur.
    auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    const double cpuInicio = cpu();
    relogio.start();
    std::vector<std::thread> fios;
    for (int k = 0; k < instancias; ++k)
        fios.emplace_back([&] {
            auto c = banco.conectar();
            nfce::TComponenteNFCe comp;
            nfce::TServiceNFCe svc(*c, &comp);
            nfce::TRetransmissaoDaFila cb(&svc, [&](int, nfce::TComponenteNFCe &x) { x.Config = cfg; });
            nfce::TFilaTransmissaoNFCe fila(*c, cb.Callback());
            fila.ProcessarAgora();
            redeNs += comp.TempoRedeNs;
        });
    for (auto &f : fios)
        f.join();
    const double segundos = double(relogio.nsecsElapsed()) / 1e9;
    const double cpuSegundos = cpu() - cpuInicio;
    const int autorizadas = con->scalar(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER WHERE SITUACAO = 'T'")).toInt();
    con->commit();
    // Round trips overlap between instances: their share is of the summed busy time.
    const double redeS = double(redeNs.load()) / 1e9;
    const double ocupadoS = segundos * instancias;
    std::printf("receipts: %d authorised of %d, %d instance(s), %.2f s (%s)\n", autorizadas, total, instancias, segundos,
                servidor ? "server" : "embedded");
    std::printf("receipts per second: %.1f (goal 20)\n", autorizadas / segundos);
    std::printf("round trip: %.0f%% of the busy time (%.1f ms per receipt)\n", 100.0 * redeS / ocupadoS,
                1000.0 * redeS / std::max(1, autorizadas));
    std::printf("database and load of the stored XML: %.0f%% of the busy time\n", 100.0 * (ocupadoS - redeS) / ocupadoS);
    std::printf("CPU of the sweep (this process, fake authority included): %.1f ms per receipt\n",
                1000.0 * cpuSegundos / std::max(1, autorizadas));
    std::printf("build/sign/validate at the checkout: %.1f ms per receipt (not part of the sweep)\n",
                double(geracaoNs) / 1e6 / total);
    return autorizadas == total ? 0 : 1;
}
