// The back office's NFC-e screen on a loaded company.
//   nfce_tela_bench [fraction]
// Needs the Firebird server of the test run (VAREJO_FB_HOST, VAREJO_FB_PORT, VAREJO_FB_PASSWORD).
// A company with 300,000 receipts (30,000 of them in the month listed), times the list and its
// counters together for each filter change (the eight cards and a few searches; goal: under 300 ms
// each), then closes a month of 3,000 authorised receipts (PDF and XML of each, the list PDF, the zip;
// goal: under 2 minutes on 2 cores). A fraction scales every count (0.01 runs in seconds).

#include "bench/Carga.h"
#include "bench/Monitor.h"
#include "fiscal/nfce/FechamentoNFCe.h"
#include "fiscal/nfce/ListaNFCe.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "dfe/Assinador.h"
#include "dfe/GeradorNFe.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/CertificadosTeste.h"
#include "tests/support/BancoTeste.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;

// Runs two measurements one after the other on a single connection and a fresh test database. It
// fills company 1 with generated receipts, then calls medir once per filter, which gathers times
// and record counts for the medians and worst cases printed later. Next it signs real receipts for
// company 2, commits them and times the month close over them. The order matters: both halves read
// what the load before them committed, and company 2's codes start after company 1's last one.
int main(int argc, char **argv)
{
    // Has to run before QGuiApplication is built, because Qt picks its platform plugin there. A
    // value already set in the environment is kept; otherwise no display is needed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    // Text that is not a number gives 0 from atof and is raised to 0.0001.
    const double fracao = argc > 1 ? std::max(0.0001, atof(argv[1])) : 1.0;
    // The floors keep the small runs meaningful and the later divisions away from zero: a fraction
    // of 0.01 gives 3000, 300 and 30, while 0.0001 would give 30, 3 and 0 and is raised to 100, 10
    // and 10.
    const int total = std::max(100, int(300000 * fracao));
    const int doMes = std::max(10, int(30000 * fracao));
    const int fechamento = std::max(10, int(3000 * fracao));
    if (!teste::ServidorDisponivel()) {
        std::fprintf(stderr, "sem servidor Firebird (VAREJO_FB_HOST, VAREJO_FB_PORT, VAREJO_FB_PASSWORD)\n");
        return 2;
    }
    const QString pasta = teste::PastaPrograma(QStringLiteral("nfce_tela_bench"));
    TLog::DefinirPastaPrograma(pasta);
    teste::Banco banco = teste::BancoServidor(QStringLiteral("nfce_tela_bench"), true);
    TDados dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    // An alias of the connection inside dados, so the load, the list and the month close all work
    // through the same attachment.
    db::Connection &c = dados.Conexao;
    QElapsedTimer relogio;
    relogio.start();

    // The company, its registers, and its receipts: the month listed is December 2026; the other
    // receipts are spread over the nine months before it. Situations: mostly T, then C, R, O, G...
    const auto &t = fakes::certificadosTeste();
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")},
                                                      {QStringLiteral("CNPJ"), QStringLiteral("'%1'").arg(t.cnpj)}}));
    c.execute(QStringLiteral("INSERT INTO VENDAS_PARAMETROS (EMPRESA, PATHPDF, PATHNFE) VALUES (1, :PDF, :XML)"),
              {{QStringLiteral("PDF"), pasta + QStringLiteral("/PDF")}, {QStringLiteral("XML"), pasta + QStringLiteral("/XML")}});
    c.commit();
    // Codes 1 to 20 here, and in the two registers below, match the MOD(:I, 20) + 1 used for the
    // receipts' foreign keys, so a receipt finds its cash account, user and seller.
    laco(c, 1, 20, insercao(c, QStringLiteral("CONTAS"), {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                                                          {QStringLiteral("DESCRICAO"), QStringLiteral("'CAIXA ' || :I")}}));
    laco(c, 1, 20, insercao(c, QStringLiteral("USUARIOS"), {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                                                            {QStringLiteral("LOGIN"), QStringLiteral("'USUARIO' || :I")}}));
    laco(c, 1, 20, insercao(c, QStringLiteral("VENDEDORES"), {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                                                              {QStringLiteral("NOME"), QStringLiteral("'VENDEDOR ' || :I")}}));
    // The position runs from 1 to 25, so the repeated letters set the mix: 25 gives position 1, a
    // T, and 24 gives position 25, the X.
    const QString situacao = QStringLiteral("SUBSTRING('TTTTTTTTTTTTTTTTCCRROGDIX' FROM MOD(:I, 25) + 1 FOR 1)");
    // Receipts up to doMes fall on 1 to 31 December; later ones go back 1 to 270 days from 1
    // December. At full size, 30001 leaves 31 in MOD 270 and lands 32 days earlier, on 30 October.
    // The key is a fixed 25-digit prefix plus the number padded to 19, giving 44 digits, and the
    // searches further down depend on that layout.
    laco(c, 1, total,
         insercao(c, QStringLiteral("NFCE_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("NUMERO"), QStringLiteral(":I")},
                   {QStringLiteral("SERIE"), QStringLiteral("MOD(:I, 3) + 1")}, {QStringLiteral("MODELO"), QStringLiteral("'65'")},
                   {QStringLiteral("FKEMPRESA"), QStringLiteral("1")}, {QStringLiteral("SITUACAO"), situacao},
                   {QStringLiteral("DATA_EMISSAO"),
                    QStringLiteral("IIF(:I <= %1, DATEADD(MOD(:I, 31) DAY TO DATE '2026-12-01'), DATEADD(-(MOD(:I, 270) + 1) DAY TO DATE '2026-12-01'))")
                        .arg(doMes)},
                   {QStringLiteral("CHAVE"), QStringLiteral("'3526121122233300018165001' || LPAD(:I, 19, '0')")},
                   {QStringLiteral("PROTOCOLO"), QStringLiteral("'135' || LPAD(:I, 12, '0')")},
                   {QStringLiteral("TOTAL"), QStringLiteral("MOD(:I, 997) + 0.90")},
                   {QStringLiteral("FK_CAIXA"), QStringLiteral("MOD(:I, 20) + 1")}, {QStringLiteral("FK_USUARIO"), QStringLiteral("MOD(:I, 20) + 1")},
                   {QStringLiteral("FK_VENDEDOR"), QStringLiteral("MOD(:I, 20) + 1")}, {QStringLiteral("FK_VENDA"), QStringLiteral(":I")}}));
    // Firebird does not refresh an index's selectivity as rows are inserted. Recomputing it after
    // the bulk load lets the optimizer plan the list for the table's real size.
    c.execute(QStringLiteral("SET STATISTICS INDEX IDX_NFCE_MASTER_LISTA"));
    c.commit();
    std::printf("carga: %d notas (%d no mês) em %.1f s\n", total, doMes, relogio.elapsed() / 1000.0);

    // The list and its counters per filter change.
    nfce::TFiltroListaNFCe f;
    f.Empresa = 1;
    f.De = QDate(2026, 12, 1);
    f.Ate = QDate(2026, 12, 31);
    f.Idx = nfce::clSerie;
    f.Ordem = QStringLiteral(" DESC");
    std::vector<double> tempos;
    int maiorLista = 0;
    const int kPagina = 100; // the screen's first page
    // What the screen runs per filter change: the list's first page and the counters with the total;
    // the whole list (fetched only for a batch action) is timed apart.
    std::vector<double> todos;
    // Load-independent: the records the server read and its page fetches for the filter change.
    carga::Monitor monitor(banco.params(), c.attachmentId());
    std::vector<double> registros;
    // Times one filter change with the current f. The counters are read before the clock starts
    // and again once ms is taken, so reading them costs no measured time, and they cover only
    // Abrir and the first page. The clock then restarts for the remaining rows, and ms is added
    // back to give the whole list's time. Everything is captured by reference, so callers change f
    // and call again.
    auto medir = [&](const char *nome) {
        const carga::Contagens antes = monitor.ler();
        QElapsedTimer r;
        r.start();
        nfce::TCursorListaNFCe cursor;
        std::vector<nfce::TLinhaNFCe> pagina;
        cursor.Abrir(c, f);
        const double msPassada = r.nsecsElapsed() / 1e6;
        cursor.Buscar(pagina, kPagina);
        const double ms = r.nsecsElapsed() / 1e6;
        const carga::Contagens lidos = monitor.ler() - antes;
        registros.push_back(double(lidos.registros()));
        tempos.push_back(ms);
        r.restart();
        // Kept now because the next Buscar makes pagina grow to the whole list.
        const std::size_t primeira = pagina.size();
        cursor.Buscar(pagina, -1);
        const double msTudo = r.nsecsElapsed() / 1e6 + ms;
        todos.push_back(msTudo);
        maiorLista = std::max(maiorLista, int(pagina.size()));
        std::printf("  %-24s %6zu/%6zu linhas  %7.1f ms (contadores e ordem %.1f, página %.1f; lista inteira %.1f)  total %s T=%d"
                    "  [%lld registros lidos, %lld páginas, %zu linhas recebidas]\n",
                    nome, primeira, pagina.size(), ms, msPassada, ms - msPassada, msTudo, qPrintable(cursor.Total().toString(2)),
                    cursor.Contadores()[0], static_cast<long long>(lidos.registros()), static_cast<long long>(lidos.paginas),
                    std::size_t(cursor.Quantidade()) + 1 + primeira);
    };
    // The second round repeats the cards with the database caches already warm; both rounds enter
    // the medians and worst cases.
    for (int rodada = 0; rodada < 2; ++rodada)
        for (const auto &s : nfce::SituacoesNFCe()) {
            f.Situacao = s.Letra;
            medir(qPrintable(QStringLiteral("cartão ") + s.Rotulo));
        }
    // The loop leaves the last card's letter in the filter, so it is put back to T, the most
    // common situation, before the searches.
    f.Situacao = QLatin1Char('T');
    f.Idx = nfce::clChave;
    // The generated keys of company 1 all begin with these 14 digits, so this prefix removes no
    // rows and measures the search at its widest.
    f.Pesquisa = QStringLiteral("35261211222333");
    medir("chave (início)");
    f.PesquisaPorParte = true;
    // Found in keys whose number begins with 123. At full size that is 123, 1230 to 1239 and 12300
    // to 12399 among December's receipts, 111 before the situation filter.
    f.Pesquisa = QStringLiteral("0000123");
    medir("chave (parte)");
    f.Idx = nfce::clTotal;
    // Totals run from 0.90 to 996.90, so about half the receipts reach this value.
    f.Pesquisa = QStringLiteral("500,00");
    medir("total >= 500");
    f.Idx = nfce::clNumero;
    f.Pesquisa = QStringLiteral("12");
    medir("número começa com 12");
    // Without search text, the last case measures the ordering by issue date alone.
    f.Pesquisa.clear();
    f.Idx = nfce::clEmissao;
    medir("ordem por emissão");
    std::printf("lista (primeira página) + contadores: mediana %.1f ms, p99 %.1f ms, pior %.1f ms (meta: abaixo de 300 ms)\n",
                percentil(tempos, 0.5), percentil(tempos, 0.99), percentil(tempos, 1.0));
    std::printf("registros lidos por troca de filtro: mediana %.0f, pior %.0f (independe da carga da máquina)\n", percentil(registros, 0.5),
                percentil(registros, 1.0));
    std::printf("lista inteira (ações em lote): mediana %.1f ms, pior %.1f ms, maior lista %d\n", percentil(todos, 0.5),
                percentil(todos, 1.0), maiorLista);

    // The month close of company 2: `fechamento` authorised receipts with their nfeProc.
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("2")},
                                                      {QStringLiteral("CNPJ"), QStringLiteral("'%1'").arg(t.cnpj)}}));
    c.execute(QStringLiteral("INSERT INTO VENDAS_PARAMETROS (EMPRESA, PATHPDF, PATHNFE) VALUES (2, :PDF, :XML)"),
              {{QStringLiteral("PDF"), pasta + QStringLiteral("/PDF")}, {QStringLiteral("XML"), pasta + QStringLiteral("/XML")}});
    c.commit();
    const dfe::Certificado cert = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
    dfe::Assinador assinador(cert);
    const dfe::Csc csc{1, QStringLiteral("123456789012345678901234567890123456")};
    relogio.restart();
    {
        // One explicit transaction holds the whole load, and the statement is prepared once and
        // only rebound for each receipt. The commit must come before the close, since other
        // transactions cannot see uncommitted rows.
        auto tx = c.newTransaction();
        tx->start();
        db::Query q(c, tx.get());
        q.prepare(QStringLiteral("INSERT INTO NFCE_MASTER (CODIGO, NUMERO, SERIE, MODELO, FKEMPRESA, SITUACAO, DATA_EMISSAO, CHAVE, TOTAL, XML) "
                                 "VALUES (:C, :N, '1', '65', 2, 'T', :D, :K, :T, :X)"));
        for (int i = 1; i <= fechamento; ++i) {
            dfe::Documento d = fakes::amostraNFCe(5, i);
            // Set before geraNFe, so that the signed receipt carries the same CNPJ as company 2
            // and the certificate.
            d.emitente.CNPJ = t.cnpj;
            const dfe::NFeGerada g = dfe::geraNFe(d, assinador, csc);
            // The signed XML is joined in as bytes, not parsed and rewritten, which keeps the
            // signed content unchanged. The protocol is 135 plus twelve digits: receipt 1 gets
            // 135100000000001.
            const QByteArray proc = "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + g.xml
                                    + "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP</verAplic><chNFe>" + g.chave.toUtf8()
                                    + "</chNFe><dhRecbto>2026-12-10T10:00:00-03:00</dhRecbto><nProt>135" + QByteArray::number(100000000000LL + i)
                                    + "</nProt><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>";
            // Adding total keeps CODIGO clear of company 1's receipts, which use 1 to total. Days
            // run from 1 to 28, with receipt 28 back on 1 December, so the whole load falls inside
            // the period closed below.
            q.bind(QStringLiteral("C"), total + i).bind(QStringLiteral("N"), i).bind(QStringLiteral("D"), QDate(2026, 12, 1 + i % 28));
            q.bind(QStringLiteral("K"), g.chave).bind(QStringLiteral("T"), QVariant::fromValue(d.total.icms.vNF)).bind(QStringLiteral("X"), QString::fromUtf8(proc));
            q.exec();
        }
        tx->commit();
    }
    std::printf("carga do fechamento: %d notas assinadas em %.1f s\n", fechamento, relogio.elapsed() / 1000.0);
    // Switched before the close object is created and reads its configuration, so that it works
    // for company 2.
    dados.idEmpresa = 2;
    nfce::TFechamentoMesNFCe fm(dados);
    fm.LerConfiguracao();
    // The period is assigned after LerConfiguracao, so these dates are the ones in force when
    // Gerar runs.
    fm.De = QDate(2026, 12, 1);
    fm.Ate = QDate(2026, 12, 31);
    // Restarted here so that only Gerar is timed, without the signing, the load or the
    // configuration.
    relogio.restart();
    const QStringList zipados = fm.Gerar();
    const double segundos = relogio.elapsed() / 1000.0;
    std::printf("fechamento do mês: %d notas, %lld arquivos no zip, %.1f s (%.1f ms por nota; meta: abaixo de 120 s)\n", fechamento,
                static_cast<long long>(zipados.size()), segundos, segundos * 1000.0 / fechamento);
    // Zero means the run finished; the goals are only printed beside the figures and do not affect
    // the exit code.
    return 0;
}
