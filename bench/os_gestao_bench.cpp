// The service-order management reports and the technicians' agenda on a loaded database.
//   os_gestao_bench [fraction]
// The database holds 60,000 orders over five years with 400,000 items, 100,000 hours rows and
// 20,000 commission payables, and 2,000 orders scheduled in the current month (times the
// fraction, default 1). Figures, each beside its goal:
//   relatorio_max_ms  the slowest of the six reports over one year, page written (viewer not
//                     shown); goal 800 ms;
//   agenda_ms         the month's agenda listed with its summary; goal 100 ms.

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "bench/Carga.h"
#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"
#include "services/orders/OSAgenda.h"
#include "services/orders/OSRelatorios.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::v;
using os::TOSController;

namespace {

QString n(int i) { return QString::number(i); }

void figura(const char *nome, double valor, double meta)
{
    // The comparison is strict, so reaching the goal exactly still prints the mark. It changes
    // nothing but the text; the exit code stays 0.
    std::printf("%s %.2f (meta < %.0f)%s\n", nome, valor, meta, valor < meta ? "" : "  ACIMA DA META");
}

// Reads nanoseconds and divides, because elapsed() gives whole milliseconds and would lose the
// fraction. It does not stop the clock, so two calls on one timer give two different readings.
double ms(const QElapsedTimer &r) { return r.nsecsElapsed() / 1e6; }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    const int ordens = std::max(600, int(60000 * fracao));
    const int itens = std::max(4000, int(400000 * fracao));
    const int horas = std::max(1000, int(100000 * fracao));
    const int titulos = std::max(200, int(20000 * fracao));
    // The floor and the share are both below those of the orders, so the scheduled orders, which
    // are the first codes of the table, always fit inside it.
    const int agendadas = std::max(20, int(2000 * fracao));
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    const QString pasta = teste::PastaPrograma(QStringLiteral("os_gestao_bench"));
    TLog::DefinirPastaPrograma(pasta);
    cripto::definirPastaSegredos(pasta);
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("os_gestao_bench"));
    auto c = banco.conectar();

    QElapsedTimer relogio;
    relogio.start();
    for (const char *t : {"VENDAS_PARAMETROS", "EMPRESA", "PESSOA"})
        c->execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    laco(*c, 1, 1, insercao(*c, QStringLiteral("EMPRESA"), {v("CODIGO", ":I"), v("UF", "'SC'"), v("CRT", "3"), v("RAZAO", "'OFICINA ' || :I || ' LTDA'"),
                                                          v("CNPJ", "'1234567800019' || :I"), v("ID_CAIXA_GERAL", "1"), v("ID_PLANO_VENDA", "1"),
                                                          v("COD_FPG_DINHEIRO", "1")}));
    // People 1 to 100 serve as customers and 101 to 150 as technicians. The expressions MOD(:I,
    // 100) + 1 and MOD(:I, 50) + 101 in the later inserts depend on this split.
    laco(*c, 1, 150, insercao(*c, QStringLiteral("PESSOA"), {v("CODIGO", ":I"), v("RAZAO", "'PESSOA ' || :I"), v("FANTASIA", "'TEC ' || :I"), v("UF", "'SC'"),
                                                           v("TECNICO", "IIF(:I > 100, 'S', 'N')")}));
    // Remainders 5 and 6 both fall to the default, so about two orders in seven are A and the
    // other values get one in seven each.
    const QString letra = QStringLiteral("DECODE(MOD(:I, 7), 0, 'F', 1, 'C', 2, 'I', 3, 'O', 4, '', 'A')");
    // Spreads the orders evenly over 1825 days, five times 365, from today back to 1824 days ago.
    // A one-year report therefore reads about a fifth of them.
    const QString emissao = QStringLiteral("CURRENT_DATE - MOD(:I, 1825)");
    // Adds 0 to 27 days to the first of the current month. The date cannot leave the month, even
    // in February, so the month's agenda covers all the scheduled orders.
    const QString mes = QStringLiteral("DATEADD(DAY, MOD(:I, 28), CAST(EXTRACT(YEAR FROM CURRENT_DATE) || '-' || EXTRACT(MONTH FROM CURRENT_DATE) || '-01' AS DATE))");
    // Order 7 shows the pattern: situation F, issued 7 days ago and finished today, scheduled for
    // the 8th of the month at 09:10 with technician 108. Only F orders get an end date. The hours
    // go in steps of 600 seconds from 08:00 to 13:50, and each tenth order has no technician, so
    // the agenda also meets a null there.
    laco(*c, 1, ordens,
         insercao(*c, QStringLiteral("OS_MASTER"),
                  {v("CODIGO", ":I"), v("SITUACAO", letra), v("FK_OS_TIPO", "MOD(:I, 6) + 1"), v("FK_EMPRESA", "1"), v("FK_CLIENTE", "MOD(:I, 100) + 1"),
                   v("NOME", "'CLIENTE ' || :I"), v("DESCRICAO", "'NOTEBOOK'"), v("MARCA", "'MARCA'"), v("MODELO", "'M' || MOD(:I, 50)"),
                   v("TOTAL_GERAL", "MOD(:I, 900) + 0.5"), v("TOTAL_SERVICOS", "MOD(:I, 300)"), v("TOTAL_PRODUTOS", "MOD(:I, 200)"),
                   v("DATA_EMISSAO", emissao), v("DATA_INICIO", emissao), v("DATA_TERMINO", "IIF(MOD(:I, 7) = 0, " + emissao + " + MOD(:I, 9), NULL)"),
                   v("PREVISAO_ENTREGA", emissao + " + 5"),
                   v("DATA_AGENDADA", "IIF(:I <= " + n(agendadas) + ", " + mes + ", NULL)"),
                   v("HORA_AGENDADA", "IIF(:I <= " + n(agendadas) + ", CAST('08:00' AS TIME) + MOD(:I, 36) * 600, NULL)"),
                   v("FK_TECNICO_AGENDA", "IIF(MOD(:I, 10) = 0, NULL, MOD(:I, 50) + 101)")}));
    // Deals the items round the orders, six or seven to each at the default size. Services are the
    // multiples of 3, so their MOD(:I, 300) takes 100 different values and a grouping by
    // description yields 100 services.
    laco(*c, 1, itens, insercao(*c, QStringLiteral("OS_DETALHE"),
                                {v("CODIGO", ":I"), v("FK_OS_MASTER", "MOD(:I, " + n(ordens) + ") + 1"), v("TIPO", "DECODE(MOD(:I, 3), 0, 'S', 1, 'P', 'M')"),
                                 v("QTD", "1"), v("PRECO", "10"), v("TOTAL", "10"), v("DISCRIMINACAO", "'SERVICO ' || MOD(:I, 300)"),
                                 v("FK_FUNCIONARIO", "IIF(MOD(:I, 3) = 0, MOD(:I, 50) + 101, NULL)")}));
    // Steps seven orders at a time: row 1 goes to order 8 and row 2 to order 15. As 7 and 60,000
    // share no factor, the first 60,000 rows reach each order once and the rest give some a second
    // row.
    laco(*c, 1, horas, insercao(*c, QStringLiteral("OS_TECNICO"), {v("CODIGO", ":I"), v("FK_OS", "MOD(:I * 7, " + n(ordens) + ") + 1"),
                                                                 v("FK_PESSOA", "MOD(:I, 50) + 101"), v("HORAS", "1.5")}));
    // At the default size the step of 3 gives each payable its own order, 4, 7, 10 and so on. Even
    // rows are paid in full and odd ones not at all, so the commission report meets both cases.
    laco(*c, 1, titulos, insercao(*c, QStringLiteral("CPAGAR"), {v("CODIGO", ":I"), v("FKEMPRESA", "1"), v("FKFORNECE", "MOD(:I, 50) + 101"),
                                                               v("FK_OS", "MOD(:I * 3, " + n(ordens) + ") + 1"), v("DOC", "'OSCOM' || :I"),
                                                               v("DATA", "CURRENT_DATE - MOD(:I, 1825)"), v("VALOR", "12.5"), v("VLPAGO", "IIF(MOD(:I, 2) = 0, 12.5, 0)")}));
    c->commit();
    carga::estatisticas(*c, {QStringLiteral("OS_MASTER"), QStringLiteral("OS_DETALHE"), QStringLiteral("OS_TECNICO"), QStringLiteral("CPAGAR")});
    std::printf("carga %.1f s (%d ordens, %d itens, %d apontamentos, %d titulos, %d agendadas)\n", relogio.elapsed() / 1000.0, ordens, itens, horas,
                titulos, agendadas);

    TDados dados;
    Dados = &dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    // Has to be a named variable: an unnamed temporary would be destroyed at the end of the line,
    // before the reports and the agenda run.
    TOSController::TUsarDados usar(dados);
    const QDate hoje = QDate::currentDate();

    double pior = 0;
    for (auto rel : {os::TRelatorioOS::Periodo, os::TRelatorioOS::Tecnico, os::TRelatorioOS::Tipo, os::TRelatorioOS::Servicos, os::TRelatorioOS::Aging,
                     os::TRelatorioOS::Comissao}) {
        // Keeps the best of three rounds for each report, so a cold first read does not count;
        // pior then takes the slowest of these. The large start value makes the first round always
        // replace it.
        double melhor = 1e12;
        for (int rodada = 0; rodada < 3; ++rodada) {
            os::TPedidoRelatorioOS p;
            p.Relatorio = rel;
            p.Empresa = 1;
            p.Razao = QStringLiteral("OFICINA 1 LTDA");
            p.Ini = hoje.addYears(-1);
            p.Fim = hoje;
            QElapsedTimer r;
            r.start();
            // The report object and its titles are built inside the timed span and anew in each
            // round, so no round appends to the rows of the one before.
            TRelatorioHtml h(os::TituloRelatorioOS(rel), os::SubtituloRelatorioOS(p));
            os::CarregarRelatorioOS(p, dados.Conexao, h);
            const double consulta = ms(r);
            const QString arq = h.GerarArquivo();
            // Splits the first round into loading and page writing by subtracting the earlier
            // reading. The clock is still running here, so this print counts in the first round's
            // time; the other two rounds print nothing before their reading.
            if (rodada == 0)
                std::printf("    consulta %.1f ms, pagina %.1f ms\n", consulta, ms(r) - consulta);
            melhor = std::min(melhor, ms(r));
            // The page is removed after the time is taken, so the runs leave no files behind and
            // the removal is not measured.
            QFile::remove(arq);
            if (rodada == 0)
                std::printf("  %s: %d linhas\n", qPrintable(os::TituloRelatorioOS(rel)), h.QtdLinhas());
        }
        std::printf("  %s: %.1f ms\n", qPrintable(os::TituloRelatorioOS(rel)), melhor);
        pior = std::max(pior, melhor);
    }

    double agenda = 1e12;
    for (int rodada = 0; rodada < 5; ++rodada) {
        os::TFiltroAgenda f;
        f.Empresa = 1;
        // Fills both ends of the filter through its last two arguments, before the clock starts,
        // so only the listing and the summary are timed.
        os::PeriodoAgenda(os::TPeriodoAgenda::Mes, hoje, f.De, f.Ate);
        QElapsedTimer r;
        r.start();
        const auto linhas = os::CarregarAgenda(f);
        const auto resumo = os::ResumirAgenda(linhas, hoje);
        // The best of five is kept, as with the reports, so the figure leaves out the cost of the
        // first read.
        agenda = std::min(agenda, ms(r));
        if (rodada == 0)
            std::printf("  agenda: %s\n", qPrintable(resumo.Texto()));
    }
    figura("relatorio_max_ms", pior, 800);
    figura("agenda_ms", agenda, 100);
    return 0;
}
