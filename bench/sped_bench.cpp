// The SPED staging copy of a month on a loaded database.
//   sped_bench [fraction] [folder]     (default 1; 0.02 gives a run of a few seconds)
// The month of CargaSped (50,000 receipts, 2,000 exit NF-e, 1,000 purchases and 100 entry NF-e
// of the company at fraction 1). Measures the clearing and the seven imports in the EFD ICMS/IPI
// order ("F"), C190, the inventory, register 1601, the apportionment and the pre-validation of
// the staged month, and prints the staged counts beside those the month implies. Each step's wall
// and CPU time and the engine's counters go to stderr. SPED_BENCH_DESPEJO=<file> writes every
// staged row there, table by table in code order, to compare what two builds stage on the same month.
// Then the EFD Contribuições file of the staged month (efd_contrib_ms: the recomputation, its blocks
// and the save) and the whole EFD Contribuições run (efd_contrib_total_ms), written to the folder
// given as 11222333000181_SPC_112026.txt. SPED_BENCH_ATE=antes_contrib leaves (with a folder) the
// database as the contributions' part finds it; SPED_BENCH_DESDE=contrib on a copy of it goes
// straight there.

#include "base/log/Log.h"
#include "bench/Carga.h"
#include "bench/CargaSped.h"
#include "core/data/Dados.h"
#include "fiscal/taxfiles/sped/DadosSped.h"
#include "fiscal/taxfiles/sped/SpedApuracao.h"
#include "fiscal/taxfiles/sped/SpedPreValidator.h"
#include "fiscal/taxfiles/sped/EfdIcmsIpi.h"
#include "fiscal/taxfiles/sped/GeraSped.h"
#include "fiscal/taxfiles/sped/SpedContribuicoes.h"
#include "base/dialogo/Dialogo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;

    teste::Banco banco = carga::bancoDoBench(QStringLiteral("sped_bench"));
    // SPED_BENCH_BANCO=<the bench.fdb an earlier run of the same fraction left>: a copy of it in
    // place of loading the month again; SPED_BENCH_ATE=icms, total or contrib (efd_contrib_ms) stops
    // after that figure.
    const QString reuso = qEnvironmentVariable("SPED_BENCH_BANCO");
    const QByteArray ate = qgetenv("SPED_BENCH_ATE");
    if (!reuso.isEmpty() && banco.params().host.isEmpty()) {
        QFile::remove(banco.arquivo());
        QFile::copy(reuso, banco.arquivo());
    }
    TDados dados;
    // The back office's cache of the embedded engine (its main connection's 4096 pages).
    db::ConnectionParams p = banco.params();
    if (p.host.isEmpty())
        p.embeddedConfig += QStringLiteral("\nDefaultDbCachePages = 4096");
    dados.Conexao.open(p);
    db::Connection &c = dados.Conexao;
    QElapsedTimer relogio;
    relogio.start();
    auto vezes = [&](int n) { return std::max(1, int(n * fracao + 0.5)); };
    carga::TMesSped m = reuso.isEmpty() ? carga::CarregarMesSped(c, fracao)
                                        : carga::TMesSped{vezes(50000), vezes(500), vezes(2000), vezes(20), vezes(1000), vezes(10), vezes(100),
                                                          vezes(20000), std::max(10, vezes(5000))};
    std::fprintf(stderr, "sped_bench: month loaded in %.1f s\n", relogio.elapsed() / 1000.0);
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    dados.qryEmpresa.Abrir();

    std::printf("fracao %g\n", fracao);
    std::printf("nfce %d\nnfce_canceladas %d\nnfe_saida %d\nnfe_saida_canceladas %d\ncompras %d\ncompras_canceladas %d\nnfe_entrada %d\n",
                m.nfce, m.nfceCanceladas, m.nfeSaida, m.nfeSaidaCanceladas, m.compras, m.comprasCanceladas, m.nfeEntrada);

    sped::TDadosSped sp(dados);
    sp.DefinirEmpresa(1);
    sp.CodSped = m.codSped;
    if (!sp.TomarTrava()) {
        std::printf("%s\n", qPrintable(sped::MensagemSpedOcupado()));
        return 1;
    }
    relogio.restart();
    QElapsedTimer etapa;
    // Each step's wall and CPU time and the engine's own figures (the machine may be loaded).
    auto medir = [&](const char *nome, const std::function<void()> &f) {
        const db::Connection::Counters a = c.counters();
        const double cpu = carga::cpuMs();
        etapa.restart();
        f();
        const qint64 ms = etapa.elapsed();
        const double cpuEtapa = carga::cpuMs() - cpu;
        const db::Connection::Counters d = c.counters();
        std::fprintf(stderr, "  %s: %lld ms (cpu %.0f ms; %lld fetches, %lld leituras, %lld escritas de pagina; %lld lidas seq, %lld por indice, "
                             "%lld gravadas, %lld comandos)\n",
                     nome, ms, cpuEtapa, d.pageFetches - a.pageFetches, d.pageReads - a.pageReads, d.pageWrites - a.pageWrites,
                     d.sequentialReads - a.sequentialReads, d.indexedReads - a.indexedReads,
                     d.inserts - a.inserts + d.updates - a.updates + d.deletes - a.deletes, d.statements - a.statements);
        return ms;
    };
    // SPED_BENCH_DESDE=efd (with SPED_BENCH_BANCO of a run stopped by SPED_BENCH_ATE=icms, whose
    // staging is the EFD ICMS/IPI month): straight to the file's blocks, the steps before skipped.
    const bool soArquivo = !reuso.isEmpty() && (qgetenv("SPED_BENCH_DESDE") == "efd" || qgetenv("SPED_BENCH_DESDE") == "contrib");
    qint64 importacao = 0, c190ms = 0;
    const double meta = 12000 * std::min(1.0, fracao);
    const double metaC190 = 3000 * std::min(1.0, fracao);
    auto figura = [&](const char *nome, double meta, const std::function<void()> &f) {
        const qint64 ms = medir(nome, f);
        std::printf("%s %lld (meta %.0f)\n", nome, ms, meta * std::min(1.0, fracao));
        return ms <= meta * std::min(1.0, fracao);
    };
    bool dentro = true;
    QVector<sped::TInconsistencia> pendencias;
    bool pendenciaEsperada = true;
    if (!soArquivo) {
        medir("ApagaRegistro", [&] { sp.ApagaRegistro(); });
        medir("ImportaParticipante", [&] { sp.ImportaParticipante(m.inicio, m.fim, 1); });
        medir("ImportaUNidade", [&] { sp.ImportaUNidade(m.inicio, m.fim, 1); });
        medir("ImportaProduto", [&] { sp.ImportaProduto(m.inicio, m.fim, 1, QStringLiteral("F")); });
        medir("ImportaEntradaCompra", [&] { sp.ImportaEntradaCompra(m.inicio, m.fim, 1); });
        medir("ImportaEntradaNFe", [&] { sp.ImportaEntradaNFe(m.inicio, m.fim, 1); });
        medir("ImportaSaidaNCFe", [&] { sp.ImportaSaidaNCFe(m.inicio, m.fim, 1); });
        medir("ImportaSaidaNFe", [&] { sp.ImportaSaidaNFe(m.inicio, m.fim, 1); });
        importacao = relogio.elapsed();
        std::printf("importacao_ms %lld (meta %.0f)\n", importacao, meta);
        c190ms = medir("REGC190", [&] { sp.REGC190(m.inicio, m.fim, 1); });
        std::printf("c190_ms %lld (meta %.0f)\n", c190ms, metaC190);
        dentro = figura("inventario_ms", 3000, [&] { sp.ImportaInventario(QDate(2026, 11, 30), 1); });
        dentro = figura("r1601_ms", 1000, [&] { sp.Importa1601(m.inicio, m.fim, QStringLiteral("A")); }) && dentro;
        dentro = figura("apuracao_ms", 300, [&] {
            sped::TE110Totais t = sped::TSpedApuracao::ObterTotaisICMS(c, m.codSped);
            t.SaldoCredorAnt = sped::TSpedApuracao::ObterSaldoCredorAnterior(c, 1, m.inicio);
            sped::TSpedApuracao::CalcularE110(t);
            sped::TSpedApuracao::ObterTotaisIcmsST_PorUF(c, m.codSped, QStringLiteral("SP"));
        }) && dentro;
        if (const QString despejo = qEnvironmentVariable("SPED_BENCH_DESPEJO"); !despejo.isEmpty()) {
            QFile f(despejo);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                for (const char *t : {"SPED_PARTICIPANTES", "SPED_UNIDADE", "SPED_PRODUTOS", "SPED_C100", "SPED_C170", "SPED_C190", "SPED_H005",
                                      "SPED_H010", "SPED_1601"}) {
                    db::Query q(c);
                    q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY CODIGO").arg(QLatin1String(t)));
                    f.write(QByteArray(t) + '\n');
                    while (q.next()) {
                        QStringList campos;
                        for (int i = 0; i < q.fieldCount(); ++i)
                            campos << (q.field(i).isNull() ? QStringLiteral("<null>") : q.field(i).asString());
                        f.write(campos.join(QLatin1Char('|')).toUtf8() + '\n');
                    }
                }
            }
            c.commit();
        }
        // The pre-validation of the month as the EFD ICMS/IPI run stages it: the fixture is clean but
        // for its 60 receipts whose item 3 has CST 065.
        dentro = figura("prevalidacao_ms", 5000, [&] {
            sped::TSpedPreValidator v(c, m.codSped, 1);
            pendencias = v.Validar();
        }) && dentro;
        c.commit();
        std::printf("pendencias %d (esperado 1)\n", int(pendencias.size()));
        for (const sped::TInconsistencia &i : pendencias)
            std::printf("  [%s] %s\n", qPrintable(sped::TSpedPreValidator::SeveridadeStr(i.Severidade)), qPrintable(i.Titulo));
        pendenciaEsperada = pendencias.size() == 1 && pendencias[0].Titulo == u"60 item(ns) com CST_ICMS invalido"
            && pendencias[0].Detalhes.count(QStringLiteral("\r\n")) == 51 && pendencias[0].Detalhes.endsWith(QStringLiteral("  ... e mais 10 item(ns)\r\n"));
    }
    // The EFD ICMS/IPI file from the staged month (blocks 0, C, E, 1, 1601, H and the save), in the
    // folder given or a temporary one.
    QTemporaryDir temporaria;
    const QString pasta = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporaria.path();
    QDir().mkpath(pasta);
    sped::TResultadoEfdIcms efd;
    auto copiarBanco = [&] {
        if (argc > 2 && banco.params().host.isEmpty()) {
            // A copy of the database for the engine's plans.
            sp.LiberarTrava();
            dados.Conexao.close();
            QFile::remove(QDir(pasta).filePath(QStringLiteral("bench.fdb")));
            QFile::copy(banco.arquivo(), QDir(pasta).filePath(QStringLiteral("bench.fdb")));
        }
    };
    // SPED_BENCH_DESDE=contrib (with SPED_BENCH_BANCO of a run stopped by SPED_BENCH_ATE=antes_contrib):
    // straight to the EFD Contribuições file of the month's last staging.
    const bool soContrib = !reuso.isEmpty() && qgetenv("SPED_BENCH_DESDE") == "contrib";
    if (soContrib) {
        sp.LiberarTrava();
        m.codSped = c.scalar(QStringLiteral("SELECT MAX(CODIGO) FROM SPED WHERE FK_EMPRESA = 1")).toInt();
        c.commit();
        sp.CodSped = m.codSped;
        if (!sp.TomarTrava())
            return 1;
    }
    bool gerado = false;
    int r1601 = 0, c100 = 0, c170 = 0, c190 = 0;
    if (!soContrib) {
        dentro = figura("efd_icms_ms", 4000, [&] {
            // Each block's time to stderr.
            QElapsedTimer bloco;
            QString anterior;
            db::Connection::Counters antes = c.counters();
            auto passo = [&](const QString &texto) {
                const db::Connection::Counters agora = c.counters();
                if (!anterior.isEmpty())
                    std::fprintf(stderr, "    %s %lld ms (%lld fetches, %lld lidas seq, %lld por indice)\n", qPrintable(anterior), bloco.elapsed(),
                                 agora.pageFetches - antes.pageFetches, agora.sequentialReads - antes.sequentialReads,
                                 agora.indexedReads - antes.indexedReads);
                antes = agora;
                anterior = texto;
                bloco.restart();
            };
            bloco.start();
            efd = sped::GerarEfdIcms(c, m.inicio, m.fim, {m.codSped, 1, 1, false, {true, QDate(2026, 11, 30), 1}, pasta, passo});
            passo(QStringLiteral("fim"));
        }) && dentro;
        if (ate == "icms") {
            copiarBanco();
            return dentro ? 0 : 1;
        }
        // The whole run as the screen starts it (lock, clearing, header, imports, C190, inventory,
        // 1601, pre-validation, blocks, save), every question answered with its default: "Sim" to
        // generating the month again, "Gerar mesmo assim" to the findings.
        sp.LiberarTrava();
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) { return TRespostaDialogo::Botao(p.Padrao); });
        sped::TGeraSpedFiscal corrida(dados, sp);
        corrida.PastaSped = pasta;
        sped::TPedidoSpedFiscal pedido;
        pedido.Empresa = 1;
        pedido.Contador = 1;
        pedido.Inicio = m.inicio;
        pedido.Fim = m.fim;
        pedido.Inventario = {true, QDate(2026, 11, 30), 1};
        {
            // Each step's time and engine figures to stderr, printed when the next one starts.
            QElapsedTimer relogioPasso;
            QString passoAnterior;
            db::Connection::Counters antes{};
            auto fecharPasso = [&] {
                const db::Connection::Counters agora = c.counters();
                if (!passoAnterior.isEmpty())
                    std::fprintf(stderr, "    %6lld ms  %s (%lld fetches, %lld escritas de pagina, %lld lidas seq, %lld por indice, %lld gravadas)\n",
                                 relogioPasso.elapsed(), qPrintable(passoAnterior), agora.pageFetches - antes.pageFetches,
                                 agora.pageWrites - antes.pageWrites, agora.sequentialReads - antes.sequentialReads,
                                 agora.indexedReads - antes.indexedReads,
                                 agora.inserts - antes.inserts + agora.updates - antes.updates + agora.deletes - antes.deletes);
                antes = agora;
                relogioPasso.restart();
            };
            corrida.AoRegistrarPasso = [&](const QString &t) {
                fecharPasso();
                passoAnterior = t;
            };
            relogioPasso.start();
            antes = c.counters();
            dentro = figura("efd_icms_total_ms", 30000, [&] { gerado = corrida.Gerar(pedido); }) && dentro;
            fecharPasso();
            corrida.AoRegistrarPasso = nullptr;
        }
        TDialogo::RemoverRespondedor();
        if (ate == "total")
            return dentro && gerado ? 0 : 1;
        if (!gerado)
            std::printf("efd_icms_total: nenhum arquivo (%s)\n", qPrintable(corrida.MemoErro));
        sp.CodSped = corrida.CodSped();
        m.codSped = corrida.CodSped();
        if (!sp.TomarTrava())
            return 1;
        {
            QFile f(efd.Caminho);
            int linhas = 0;
            if (f.open(QIODevice::ReadOnly))
                linhas = int(f.readAll().count("\r\n"));
            std::printf("arquivo %s (%d linhas)\n", qPrintable(QDir(efd.Caminho).dirName()), linhas);
        }
        c100 = c.scalar(QStringLiteral("SELECT COUNT(*) FROM SPED_C100 WHERE FK_SPED = :S"), {{QStringLiteral("S"), m.codSped}}).toInt();
        c170 = c.scalar(QStringLiteral("SELECT COUNT(*) FROM SPED_C170 I JOIN SPED_C100 D ON D.CODIGO = I.FK_C100 WHERE D.FK_SPED = :S"),
                                  {{QStringLiteral("S"), m.codSped}})
                             .toInt();
        c190 = c.scalar(QStringLiteral("SELECT COUNT(*) FROM SPED_C190 G JOIN SPED_C100 D ON D.CODIGO = G.FK_C100 WHERE D.FK_SPED = :S"),
                                  {{QStringLiteral("S"), m.codSped}})
                             .toInt();
        r1601 = c.scalar(QStringLiteral("SELECT COUNT(*) FROM SPED_1601 WHERE FK_SPED = :S"), {{QStringLiteral("S"), m.codSped}}).toInt();
        c.commit();
        std::printf("r1601 %d (esperado 3)\n", r1601);
        std::printf("c100 %d (esperado %d)\nc170 %d (esperado %d)\nc190 %d (esperado %d)\n", c100, m.c100(), c170, m.c170(), c190, m.c190());
        // The file's own counts: C170 only for the purchases and the entry NF-e.
        std::printf("conferir: bench/conferir_efd_icms.py %s %d %d %d\n", qPrintable(QDir::toNativeSeparators(efd.Caminho)), m.c100(),
                    (m.compras - m.comprasCanceladas) * 10 + m.nfeEntrada * 2, m.c190());
        // The EFD Contribuições file from the same staged month (its documents tagged with the one
        // establishment, as the run's import does; the items take it in the recomputation): the
        // recomputation, blocks 0, C, F, M, 1, 0900 and the save; then the whole run, the findings
        // answered "Gerar mesmo assim".
        c.execute(QStringLiteral("UPDATE SPED_C100 SET FK_EMPRESA = 1 WHERE FK_SPED = :S AND FK_EMPRESA IS NULL"), {{QStringLiteral("S"), m.codSped}});
        c.commit();
    }
    if (ate == "antes_contrib") {
        copiarBanco();
        return dentro ? 0 : 1;
    }
    sped::TSpedContribuicoes spc(dados, sp);
    spc.Empresa = 1;
    spc.Contador = 1;
    spc.DtIni = m.inicio;
    spc.DtFim = m.fim;
    spc.CodSped = m.codSped;
    spc.PastaDestino = pasta;
    spc.ArquivoDiagnostico = QDir(temporaria.path()).filePath(QStringLiteral("sped_contrib_diag.log"));
    spc.NomeCaminho();
    {
        // Its parts to stderr, the whole to the figure.
        QElapsedTimer total;
        total.start();
        medir("  RecalcularPisCofins", [&] { spc.RecalcularPisCofins(); });
        medir("  GeraBloco0", [&] { spc.GeraBloco0(); });
        medir("  GeraBlocoC", [&] { spc.GeraBlocoC(); });
        medir("  GeraBlocoF", [&] { spc.GeraBlocoF(); });
        medir("  GeraBlocoM", [&] { spc.GeraBlocoM(); });
        medir("  GeraBloco1", [&] { spc.GeraBloco1(); });
        medir("  GeraBloco0900", [&] { spc.GeraBloco0900(); });
        c.commit();
        medir("  SaveFileTXT", [&] { spc.Escritor.SaveFileTXT(); });
        const qint64 ms = total.elapsed();
        const double meta = 5000 * std::min(1.0, fracao);
        std::printf("efd_contrib_ms %lld (meta %.0f)\n", ms, meta);
        dentro = ms <= meta && dentro;
    }
    const QString arquivoSpc = QDir(pasta).filePath(spc.Escritor.Arquivo);
    auto contarLinhas = [](const QString &caminho) {
        QFile f(caminho);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("\r\n")) : 0;
    };
    std::printf("arquivo %s (%d linhas)\n", qPrintable(QDir(arquivoSpc).dirName()), contarLinhas(arquivoSpc));
    if (ate == "contrib") {
        copiarBanco();
        return dentro ? 0 : 1;
    }
    sp.LiberarTrava();
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) {
        for (const char *op : {"Gerar mesmo assim", "Sim"})
            if (p.Opcoes.contains(QString::fromUtf8(op)))
                return TRespostaDialogo::Botao(int(p.Opcoes.indexOf(QString::fromUtf8(op))));
        return TRespostaDialogo::Botao(0);
    });
    bool geradoSpc = false;
    QElapsedTimer passo;
    passo.start();
    if (qEnvironmentVariableIsSet("SPED_BENCH_LIMPEZA")) {
        sp.TomarTrava();
        medir("  LimparDadosAnteriores", [&] { spc.LimparDadosAnteriores(); });
        sp.LiberarTrava();
    }
    spc.AoPasso = [&](const QString &texto, const QString &, int, int) {
        std::fprintf(stderr, "    %6lld ms  %s\n", passo.restart(), qPrintable(texto));
    };
    dentro = figura("efd_contrib_total_ms", 30000, [&] { geradoSpc = spc.GeraSped(); }) && dentro;
    TDialogo::RemoverRespondedor();
    std::printf("arquivo %s (%d linhas)%s\n", qPrintable(QDir(arquivoSpc).dirName()), contarLinhas(arquivoSpc), geradoSpc ? "" : " NAO GERADO");
    dentro = geradoSpc && dentro;
    copiarBanco();
    const bool ok = dentro && gerado && pendenciaEsperada && r1601 == 3 && importacao <= meta && c190ms <= metaC190 && c100 == m.c100() && c170 == m.c170() && c190 == m.c190();
    return ok ? 0 : 1;
}
