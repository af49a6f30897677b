// The back office's SAT coupons on a year of them: sat_bench [fraction] [folder]
// A company issuing through the SAT, a terminal on the emulator, 300,000 coupons of 3 items over
// the year; the 10,000 of November 2026 issued through the emulator (one in a hundred cancelled
// through it right after its issue, the rows dated back into November afterwards) and 50 coupons
// of October still saved (G).
//   lista_p95_ms   the screen's first 50 rows after each change of filter (tab, period, series
//                  prefix, Total from 10,50, title click); goal at most 50
//   envio_p50_ms   a saved coupon rebuilt, sent to the emulator and recorded; goal at most 50
//   exportacao_ms  November's XML files, "Lista SAT.pdf" and the zip; goal at most 15,000 at
//                  fraction 1, in proportion below it
// With a folder, the export runs with it as the program folder and the package stays there for
// bench/conferir_sat.py.
#include "bench/Carga.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "fiscal/taxfiles/sat/AcoesSat.h"
#include "fiscal/taxfiles/sat/ListaSat.h"
#include "fiscal/taxfiles/sat/ui/FrmSat.h"
#include "payment/sat/CupomSat.h"
#include "fiscal/taxfiles/sat/DMSat.h"
#include "platform/sat/DispositivoSat.h"
#include "tests/support/BancoTeste.h"
#include "tests/support/CupomSatLista.h"

#include <QApplication>
#include <QAbstractItemModel>
#include <QLineEdit>
#include <QTabBar>
#include <QTableView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

using carga::insercao;
using carga::laco;
using carga::percentil;
using carga::v;
using namespace satlista;

namespace {
// Nanoseconds divided by 1e6 keep the fraction of a millisecond that elapsed() would drop. Reading
// does not restart the timer, so two reads of the same one are cumulative.
double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }
} // namespace

// The stages depend on each other: hooks and folders first, then the load, the November issues,
// their dating back, the list and last the export, which works on the coupons the emulator issued.
int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that. A value already in the environment is kept, which lets the bench run with a
    // real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atof gives 0 for text that is not a number, which the clamp turns into 0.0001; anything
    // above 1 runs as 1.
    const double fracao = argc > 1 ? std::clamp(atof(argv[1]), 0.0001, 1.0) : 1.0;
    // Created even when a folder is given. It must live until the end of main, because its
    // destructor deletes the directory that programa may point to.
    QTemporaryDir temporaria;
    const QString programa = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporaria.path();
    QDir().mkpath(programa + QStringLiteral("/Relatorio"));
    // QFile::copy refuses to overwrite, so without this removal a second run in the same folder
    // would stop with code 2.
    QFile::remove(programa + QStringLiteral("/Relatorio/RelSat.xml"));
    if (!QFile::copy(QStringLiteral(VAREJO_RELATORIO_SAT), programa + QStringLiteral("/Relatorio/RelSat.xml"))) {
        std::fprintf(stderr, "modelo RelSat.xml nao copiado\n");
        return 2;
    }
    TLog::DefinirPastaPrograma(programa);
    cripto::definirPastaSegredos(programa);
    // Picks the button "Sim" wherever it stands among the options. Without one indexOf gives -1,
    // which max turns into 0, the first button.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) {
        return TRespostaDialogo::Botao(std::max<int>(0, int(p.Opcoes.indexOf(QStringLiteral("Sim")))));
    });
    sat::EmuladorSat::esquecerSessoes();
    // Has to be in place before the module is configured and sends coupons. The hook is static, so
    // it holds for the whole process until it is reset at the end.
    sat::TDMSat::OnCriarDispositivo = [](const sat::TConfiguracaoSat &) { return std::make_unique<sat::EmuladorSat>(); };
    sat::TCupomSat::OnImprimirExtrato = [](const QString &) {};
    const teste::CupomSatNaLista cupomSat;

    // The floors keep all three groups populated. At fraction 0.0001 the year is 200 coupons and
    // November 100, which leaves 200 - 100 - 50 = 50 older ones.
    const int ano = std::max(200, int(300000 * fracao));
    // At least 100, so that the cancellation of every hundredth coupon comes up at least once.
    const int novembro = std::max(100, int(10000 * fracao));
    const int outubroG = 50;
    // The groups are consecutive ranges of CODIGO: 1 to demais, then November, then October's 50.
    // At fraction 1 they are 1 to 289,950, 289,951 to 299,950 and 299,951 to 300,000. Later
    // statements tell the groups apart by these limits alone.
    const int demais = ano - novembro - outubroG;

    teste::Banco banco = carga::bancoDoBench(QStringLiteral("sat_bench"));
    TDados dados;
    // The back office's page cache of the embedded engine (apps/orvalen/main.cpp).
    db::ConnectionParams parametros = banco.params();
    // An empty host means the embedded engine here. The setting is appended on a line of its own
    // and has to be there before the connection opens.
    if (parametros.host.isEmpty())
        parametros.embeddedConfig += QStringLiteral("\nDefaultDbCachePages = 4096");
    dados.Conexao.open(parametros);
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    // The same number goes into FK_CAIXA of the loaded coupons and into FkCaixa of the rows sent
    // below.
    dados.idCaixa = 2;
    dados.Lote = 1;
    dados.eSupervisor = true;
    dados.Sispath = programa;
    db::Connection &c = dados.Conexao;

    // This variable has the name of the namespace, yet carga:: still works below: the lookup of a
    // name before :: ignores variables.
    QElapsedTimer carga;
    carga.start();
    c.execute(QStringLiteral("DELETE FROM EMPRESA"));
    c.execute(insercao(c, QStringLiteral("EMPRESA"),
                       {v("CODIGO", "1"), v("RAZAO", "'MERCADO BOA VISTA LTDA'"), v("FANTASIA", "'BOA VISTA'"),
                        v("CNPJ", "'11.222.333/0001-81'"), v("IE", "'111111111119'"), v("UF", "'SP'"), v("CRT", "'1'"),
                        v("CIDADE", "'SAO PAULO'"), v("ID_CIDADE", "3550308"), v("ENDERECO", "'RUA DAS FLORES'"), v("NUMERO", "'100'"),
                        v("BAIRRO", "'CENTRO'"), v("CEP", "'01001000'")}));
    // MATCHING (EMPRESA) updates the row of company 1 if there is one and inserts it otherwise.
    // The activation code is stored protected, which is why the secrets folder is set earlier.
    c.execute(QStringLiteral("UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA, TIPO_APLICATIVO, CFE_VERSAO, CODIGO_ATIVACAO, "
                             "CODIGO_VINCULACAO, CLIENTE_PADRAO, AMBIENTE) VALUES (1, 'S', '0,08', :A, "
                             "'SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT', 1, 1) MATCHING (EMPRESA)"),
              {{QStringLiteral("A"), cripto::protegerSegredo(QStringLiteral("12345678"))}});
    c.execute(insercao(c, QStringLiteral("VENDAS_TERMINAIS"),
                       {v("NOME", "'CAIXA01'"), v("TIPO_SAT_DLL", "'satDinamico_cdecl'"), v("MODELO_SAT_DLL", "'S'")}));
    // A CONFIG row the database already has is left as it is; one is inserted only into an empty
    // table.
    if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM CONFIG")).toInt() == 0)
        c.execute(insercao(c, QStringLiteral("CONFIG"), {v("CNPJ", "'99.888.777/0001-66'"), v("EMPRESA", "'SOFTWARE HOUSE'")}));
    // Deleting first makes code 1 have exactly the content below, whether or not the database came
    // with such a row. The same is done for PESSOA.
    c.execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO WHERE CODIGO = 1"));
    c.execute(insercao(c, QStringLiteral("FORMA_PAGAMENTO"), {v("CODIGO", "1"), v("DESCRICAO", "'DINHEIRO'"), v("TIPO", "'D'"), v("ATIVO", "'S'")}));
    c.execute(QStringLiteral("DELETE FROM PESSOA WHERE CODIGO = 1"));
    c.execute(insercao(c, QStringLiteral("PESSOA"), {v("CODIGO", "1"), v("RAZAO", "'CONSUMIDOR FINAL'"), v("CLI", "'S'")}));
    // Codes 1 to 3 are the ID_PRODUTO of the three items each coupon gets, and the price is the
    // items' 4.10.
    for (int p = 1; p <= 3; ++p)
        c.execute(insercao(c, QStringLiteral("PRODUTO"),
                           {v("CODIGO", QString::number(p)), v("EMPRESA", "1"), v("DESCRICAO", QStringLiteral("'PRODUTO %1'").arg(p)),
                            v("UNIDADE", "'UN'"), v("NCM", "'19059090'"), v("ATIVO", "'S'"), v("PR_VENDA", "4.10")}));
    c.commit();

    // Coupon I's date: the year from 01/12/2025 without November 2026 for the older ones, then
    // November (issued and dated back below), then the 50 saved coupons of October.
    const QString data = QStringLiteral("IIF(:I <= %1, DATEADD(MOD(:I, 335) DAY TO DATE '2025-12-01'), "
                                        "IIF(:I <= %2, DATE '2026-11-01' + MOD(:I, 30), DATE '2026-10-15'))")
                             .arg(demais)
                             .arg(demais + novembro);
    // The older ones are issued (T) with a stored XML of their own; November's are saved (G) and
    // go through the emulator; October's last 50 stay saved.
    const QString situacao = QStringLiteral("IIF(:I <= %1, 'T', 'G')").arg(demais);
    laco(c, 1, ano,
         insercao(c, QStringLiteral("VENDAS_MASTER"),
                  {v("CODIGO", ":I"), v("SITUACAO", "'F'"), v("FKEMPRESA", "1"), v("NOME", "'CONSUMIDOR'"), v("ID_CLIENTE", "1"),
                   v("FK_USUARIO", "1"), v("SUBTOTAL", "12.30"), v("DESCONTO", "0"), v("ACRESCIMO", "0"), v("TOTAL", "12.30"),
                   v("DINHEIRO", "12.30"), v("TROCO", "0"), v("DATA_EMISSAO", data)}) +
             QStringLiteral(";\n") +
             insercao(c, QStringLiteral("VENDAS_FPG"),
                      {v("CODIGO", ":I"), v("VENDAS_MASTER", ":I"), v("ID_FORMA", "1"), v("TIPO", "'D'"), v("VALOR", "12.30"), v("FEZ_TEF", "'N'")}) +
             QStringLiteral(";\n") +
             insercao(c, QStringLiteral("NFCE_MASTER"),
                      {v("CODIGO", ":I"), v("FK_VENDA", ":I"), v("NUMERO", ":I"), v("SERIE", "MOD(:I, 3) + 1"), v("MODELO", "'59'"),
                       v("SITUACAO", situacao), v("FKEMPRESA", "1"), v("ID_CLIENTE", "1"), v("FK_CAIXA", "2"), v("FK_USUARIO", "1"),
                       v("DATA_EMISSAO", data), v("TOTAL", "12.30 + MOD(:I, 7)"), v("DESCONTO", "0"), v("TRIB_FED", "0"),
                       v("TRIB_EST", "0"), v("TRIB_MUN", "0"), v("TRIB_IMP", "0"),
                       v("SAT_NUMERO_CFE", "IIF(:I <= " + QString::number(demais) + ", :I, NULL)"),
                       v("CHAVE", "IIF(:I <= " + QString::number(demais) + ", '3525121122233300018159900000401' || LPAD(:I, 13, '0'), NULL)"),
                       v("XML", "IIF(:I <= " + QString::number(demais) + ", '<CFe/>', NULL)")}) +
             QStringLiteral(";\n") +
             insercao(c, QStringLiteral("NFCE_DETALHE"),
                      {v("CODIGO", ":I * 3"), v("FKVENDA", ":I"), v("ITEM", "1"), v("ID_PRODUTO", "1"), v("CFOP", "'5102'"), v("UNIDADE", "'UN'"),
                       v("NCM", "'19059090'"), v("CST", "'000'"), v("CSOSN", "'102'"), v("CST_PIS", "'49'"), v("CST_COFINS", "'49'"),
                       v("QTD", "1"), v("PRECO", "4.10"), v("VALOR_ITEM", "4.10"), v("VDESCONTO", "0"), v("OUTROS", "0"), v("TOTAL", "4.10")}) +
             QStringLiteral(";\n") +
             insercao(c, QStringLiteral("NFCE_DETALHE"),
                      {v("CODIGO", ":I * 3 + 1"), v("FKVENDA", ":I"), v("ITEM", "2"), v("ID_PRODUTO", "2"), v("CFOP", "'5102'"), v("UNIDADE", "'UN'"),
                       v("NCM", "'19059090'"), v("CST", "'000'"), v("CSOSN", "'102'"), v("CST_PIS", "'49'"), v("CST_COFINS", "'49'"),
                       v("QTD", "1"), v("PRECO", "4.10"), v("VALOR_ITEM", "4.10"), v("VDESCONTO", "0"), v("OUTROS", "0"), v("TOTAL", "4.10")}) +
             QStringLiteral(";\n") +
             insercao(c, QStringLiteral("NFCE_DETALHE"),
                      {v("CODIGO", ":I * 3 + 2"), v("FKVENDA", ":I"), v("ITEM", "3"), v("ID_PRODUTO", "3"), v("CFOP", "'5102'"), v("UNIDADE", "'UN'"),
                       v("NCM", "'19059090'"), v("CST", "'000'"), v("CSOSN", "'102'"), v("CST_PIS", "'49'"), v("CST_COFINS", "'49'"),
                       v("QTD", "1"), v("PRECO", "4.10"), v("VALOR_ITEM", "4.10"), v("VDESCONTO", "0"), v("OUTROS", "0"), v("TOTAL", "4.10")}));
    // The sale is 3 x 4.10: the coupon's total the same.
    c.execute(QStringLiteral("UPDATE NFCE_MASTER SET TOTAL = 12.30 WHERE CODIGO > :D"), {{QStringLiteral("D"), demais}});
    c.commit();
    carga::estatisticas(c, {QStringLiteral("NFCE_MASTER"), QStringLiteral("NFCE_DETALHE"), QStringLiteral("VENDAS_MASTER"),
                            QStringLiteral("VENDAS_FPG")});
    std::printf("carga: %d cupons (%d de novembro, %d gravados de outubro) em %.1f s\n", ano, novembro, outubroG, carga.elapsed() / 1000.0);

    // November through the emulator: each saved coupon rebuilt, sent and recorded; one in a
    // hundred cancelled right after its issue.
    sat::TDMSat modulo(dados);
    // The name of the terminal inserted above, which carries the SAT settings. One configured
    // module then serves all the issues and cancellations.
    modulo.ConfiguraSAT(QStringLiteral("CAIXA01"));
    std::vector<double> envios;
    carga::Contador trabalho;
    int cancelados = 0, falhas = 0;
    // Walks November's range of CODIGO. The row is filled by hand with what the load wrote, in
    // place of one picked in the list; FkVenda equals Codigo because the load gave both the value
    // I.
    for (int i = demais + 1; i <= demais + novembro; ++i) {
        TLinhaSat l;
        l.Codigo = i;
        l.FkVenda = i;
        l.FkCaixa = 2;
        l.Situacao = QStringLiteral("G");
        QElapsedTimer t;
        t.start();
        // Counters and processor time are read before the send and again after it, and only the
        // differences are kept.
        const auto antes = c.counters();
        const double cpu = carga::cpuMs();
        try {
            EnviarCupom(dados, modulo, l);
        } catch (const std::exception &e) {
            // Each failure counts towards the exit code, but only the first three are printed. The
            // count is shared with the cancellations. A failed issue adds no sample and is not
            // cancelled.
            if (++falhas <= 3)
                std::fprintf(stderr, "envio %d: %s\n", i, e.what());
            continue;
        }
        // Taken before the cancellation branch, so a cancellation never enters the send figure.
        envios.push_back(ms(t));
        trabalho.cpu.push_back(carga::cpuMs() - cpu);
        trabalho.somar(antes, c.counters());
        // Counted from the start of November's range, so coupons 100, 200 and so on are cancelled:
        // 100 of them at fraction 1.
        if ((i - demais) % 100 == 0) {
            l.Situacao = QStringLiteral("T");
            // The load left CHAVE null for these coupons, so the key is read back from the
            // database once the issue has recorded it.
            l.Chave = c.scalar(QStringLiteral("SELECT CHAVE FROM NFCE_MASTER WHERE CODIGO = :K"), {{QStringLiteral("K"), i}}).toString().trimmed();
            c.commit();
            try {
                // A non-empty result counts as a cancellation. An empty one adds neither to the
                // cancelled nor to the failures; only an exception is a failure.
                if (!CancelarCupom(dados, modulo, l, {}).isEmpty())
                    ++cancelados;
            } catch (const std::exception &e) {
                if (++falhas <= 3)
                    std::fprintf(stderr, "cancelamento %d: %s\n", i, e.what());
            }
        }
    }
    // MOD 30 gives 0 to 29, hence 1 to 30 November: coupon 289,951 leaves 1 and gets 02/11/2026.
    // The upper limit keeps October's saved coupons out. It has to run before the list and the
    // export, which both ask for November.
    c.execute(QStringLiteral("UPDATE NFCE_MASTER SET DATA_EMISSAO = DATE '2026-11-01' + MOD(CODIGO, 30) WHERE CODIGO > :D AND CODIGO <= :N"),
              {{QStringLiteral("D"), demais}, {QStringLiteral("N"), demais + novembro}});
    c.commit();

    // The list: the screen's first 50 rows after each change of filter (the rows around its
    // current one, as the grid shows them).
    std::vector<double> listas;
    size_t linhasVistas = 0;
    {
        // The inner block destroys the screen before the export starts.
        TfrmSat tela(dados);
        tela.resize(1280, 760);
        // Times one change of filter together with the reading of the cells. The screen is never
        // shown here, so the model is asked directly for what a grid would draw: ten columns of up
        // to 50 rows.
        auto medir = [&](const std::function<void()> &mudar) {
            QElapsedTimer t;
            t.start();
            mudar();
            const QAbstractItemModel *m = tela.grade->model();
            // Starts at the current row, or at the first when there is none. With row 30 current
            // in a list of 60, rows 30 to 59 are read, 30 in all.
            const int atual = tela.grade->currentIndex().isValid() ? tela.grade->currentIndex().row() : 0;
            for (int r = atual; r < atual + 50 && r < m->rowCount(); ++r) {
                for (int col = 0; col < 10; ++col)
                    m->data(m->index(r, col));
                ++linhasVistas;
            }
            listas.push_back(ms(t));
            if (qEnvironmentVariableIsSet("BENCH_DETALHE"))
                std::printf("  filtro: %d linhas em %.1f ms\n", m->rowCount(), listas.back());
        };
        // Splits the cost of a filter into first page, summary and full list. The timer is never
        // restarted, so each part is a difference of two readings; three rounds show the first run
        // beside repeated ones.
        if (qEnvironmentVariableIsSet("BENCH_DETALHE")) {
            TFiltroSat f;
            f.Empresa = 1;
            f.De = QDate(2026, 11, 1);
            f.Ate = QDate(2026, 11, 30);
            for (int k = 0; k < 3; ++k) {
                QElapsedTimer t;
                t.start();
                CarregarPaginaSat(c, f, 0, 50);
                const double a = ms(t);
                ResumirListaSat(c, f);
                const double b = ms(t);
                CarregarListaSat(c, f);
                std::printf("  primeira %.1f resumo %.1f tudo %.1f ms\n", a, b - a, ms(t) - b);
            }
        }
        // The period is set outside medir, so the first timed filter already finds November's
        // dates.
        tela.edInicio->setText(QStringLiteral("01/11/2026"));
        tela.edFim->setText(QStringLiteral("30/11/2026"));
        // A new tab filters by itself (the screen's signal); the tab already shown is filtered again.
        for (int aba : {0, 1, 2, 3, 0})
            medir([&] {
                // QTabBar signals only a real change of index, so setting the tab already shown
                // would filter nothing and time an empty step.
                if (tela.abas->currentIndex() != aba)
                    tela.abas->setCurrentIndex(aba);
                else
                    tela.Filtrar();
            });
        // The last period is the whole of November again, and the prefix, Total and title
        // measurements below run on it.
        for (const auto &[de, ate] : {std::pair{"01/10/2026", "31/10/2026"}, std::pair{"01/11/2026", "15/11/2026"},
                                      std::pair{"01/11/2026", "30/11/2026"}})
            medir([&] {
                tela.edInicio->setText(QString::fromLatin1(de));
                tela.edFim->setText(QString::fromLatin1(ate));
                tela.Filtrar();
            });
        // Chooses the column outside medir; only the changes of the search text that follow are
        // timed. The coupons have series 1 to 3, so "1" and "2" find rows, and the empty text
        // lifts the filter.
        tela.ColunaClicada(csSerie);
        for (const char *p : {"1", "2", ""})
            medir([&] { tela.edPesquisa->setText(QString::fromLatin1(p)); });
        tela.ColunaClicada(csTotal);
        // The loaded totals start at 12.30, so a limit of 10,50 excludes none of them and the list
        // stays at full size.
        medir([&] { tela.edPesquisa->setText(QStringLiteral("10,50")); });
        medir([&] { tela.edPesquisa->clear(); });
        for (int coluna = 0; coluna < 10; ++coluna)
            medir([&] { tela.ColunaClicada(coluna); });
        c.commit();
    }

    // The month's package: refusal checks, the XML files, the list's PDF and the zip.
    const QString cnpj = QStringLiteral("11.222.333/0001-81");
    const QDate inicio(2026, 11, 1), fim(2026, 11, 30);
    const QString pastaMes = PastaDoMes(programa, cnpj, inicio);
    // Files left by an earlier run in the same folder would otherwise go into the new zip.
    QDir(pastaMes).removeRecursively();
    QDir().mkpath(pastaMes);
    QElapsedTimer exportacao;
    // Started after the folder is emptied, so the cleaning is not part of the figure.
    exportacao.start();
    QStringList arquivos;
    try {
        const bool detalhe = qEnvironmentVariableIsSet("BENCH_DETALHE");
        // The checks come before anything is written. The XML files and the PDF must both be in
        // the month's folder before it is zipped. An exception at one step skips the rest and
        // counts as one failure.
        ConferirExportacao(c, 1, inicio, fim);
        arquivos = GravarXmlsDoMes(c, 1, inicio, fim, pastaMes);
        if (detalhe)
            std::printf("  xml %.1f ms\n", ms(exportacao));
        GerarListaPdf(c, 1, inicio, fim, programa, pastaMes);
        // Cumulative: this time includes the checks and the XML files.
        if (detalhe)
            std::printf("  pdf %.1f ms\n", ms(exportacao));
        CompactarMes(pastaMes, ArquivoZip(programa, cnpj, inicio));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "exportacao: %s\n", e.what());
        ++falhas;
    }
    // Read before the commit, which stays out of the figure.
    const double tempoExportacao = ms(exportacao);
    c.commit();

    // Only the export's goal scales, since its work grows with the month: 0.02 gives 300 ms. The
    // list and the send are timed per operation and keep their 50.
    const double metaExportacao = 15000.0 * fracao;
    const double p95 = percentil(listas, 0.95), p50 = percentil(envios, 0.5);
    std::printf("fracao %g\n", fracao);
    std::printf("cupons_exportados %lld\n", static_cast<long long>(arquivos.size()));
    std::printf("cupons_cancelados %d\n", cancelados);
    std::printf("lista_p95_ms %.1f (meta 50; %zu filtros, %zu linhas vistas)\n", p95, listas.size(), linhasVistas);
    std::printf("envio_p50_ms %.1f (meta 50; %zu envios)\n", p50, envios.size());
    std::printf("por envio: %s, CPU p50 %.1f ms\n", qPrintable(trabalho.porOperacao()), percentil(trabalho.cpu, 0.5));
    std::printf("exportacao_ms %.1f (meta %.0f)\n", tempoExportacao, metaExportacao);
    // Printed only for a given folder; the temporary one is deleted when main returns, and the
    // path with it.
    if (argc > 2)
        std::printf("zip %s\n", qPrintable(ArquivoZip(programa, cnpj, inicio)));
    // These hooks are static and would stay installed after the bench is done with them.
    sat::TDMSat::OnCriarDispositivo = nullptr;
    sat::TCupomSat::OnImprimirExtrato = nullptr;
    TDialogo::RemoverRespondedor();
    // A copy of the database for a look at the statements' plans.
    if (!qEnvironmentVariableIsEmpty("SAT_BENCH_COPIA")) {
        // The connection is closed first, so the engine is no longer writing to the file while it
        // is copied. QFile::copy does not overwrite, so the path has to be a new one.
        c.close();
        QFile::copy(banco.arquivo(), qEnvironmentVariable("SAT_BENCH_COPIA"));
    }
    // Failed issues, cancellations or export give 1. A missed goal is only visible in the printed
    // figures and does not change the code.
    return falhas == 0 ? 0 : 1;
}
