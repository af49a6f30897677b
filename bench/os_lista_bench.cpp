// The service-order list on a loaded database.
//   os_lista_bench [fraction] [folder]
// The database holds 60,000 orders of the listed company over five years (12,000 of them in the
// last twelve months), 6,000 of two other companies, and 400,000 items (times the fraction,
// default 1). Figures, each beside its goal:
//   tecla_p95_ms    one keystroke in the search box: the list's first page, the counters and the
//                   summary, for every tab and search column; goal 100 ms;
//   quadro_ms       the board rebuilt from the list with 500 cards and laid out; goal 80 ms;
//   impressao_ms    the page of a 100-item order built and written; goal 60 ms.
// With a folder, it also writes there os.html (a budget with services, parts and materials) and
// os_concluida.html (a concluded order with warranty, three discounts, payments, an NF-e, an
// NFS-e and technicians' hours).

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "bench/Carga.h"
#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "platform/db/QueryModel.h"
#include "services/orders/KanbanDiagrama.h"
#include "services/orders/OSImpressao.h"
#include "services/orders/OSLista.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;
using carga::v;
using os::TOSController;

namespace {

QString n(int i) { return QString::number(i); }

// The comparison is strict: a value equal to its goal, such as 100.00 against 100, is already
// marked as above it.
void figura(const char *nome, double valor, double meta)
{
    std::printf("%s %.2f (meta < %.0f)%s\n", nome, valor, meta, valor < meta ? "" : "  ACIMA DA META");
}

// Works from nanoseconds because elapsed() gives whole milliseconds, too coarse for short timings;
// 1,500,000 ns gives 1.5.
double ms(const QElapsedTimer &r) { return r.nsecsElapsed() / 1e6; }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number parses as 0 and is lifted to 0.001, so it runs the smallest load
    // instead of stopping.
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    const QString saida = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // The floors keep a small fraction usable. At 0.01 the load is 600 orders, 120 of them in the
    // last year, 60 for each other company, and 4,000 items.
    const int ordens = std::max(600, int(60000 * fracao));
    const int desteAno = std::max(120, int(12000 * fracao));
    const int outras = std::max(60, int(6000 * fracao));
    const int itens = std::max(4000, int(400000 * fracao));
    // Answers dialog requests with button 0, so that a question raised by a service does not leave
    // the run waiting for a person.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    const QString pasta = teste::PastaPrograma(QStringLiteral("os_lista_bench"));
    TLog::DefinirPastaPrograma(pasta);
    cripto::definirPastaSegredos(pasta);
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("os_lista_bench"));
    auto c = banco.conectar();

    QElapsedTimer relogio;
    relogio.start();
    // The inserts below use fixed codes from 1 up, which would clash with rows already stored
    // under those codes.
    for (const char *t : {"VENDAS_PARAMETROS", "EMPRESA", "PESSOA", "FORMA_PAGAMENTO"})
        c->execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    // Company 1 is the one listed; 2 and 3 own the other orders. The CNPJ is 13 fixed digits plus
    // :I, so it keeps its 14 characters only while the code has one digit.
    laco(*c, 1, 3, insercao(*c, QStringLiteral("EMPRESA"), {v("CODIGO", ":I"), v("UF", "'SC'"), v("CRT", "3"), v("RAZAO", "'OFICINA ' || :I || ' LTDA'"),
                                                          v("CNPJ", "'1234567800019' || :I"), v("PESQUISA_POR_PARTE", "'S'"),
                                                          v("ID_CAIXA_GERAL", "1"), v("ID_PLANO_VENDA", "1"), v("COD_FPG_DINHEIRO", "1")}));
    laco(*c, 1, 1, insercao(*c, QStringLiteral("VENDAS_PARAMETROS"), {v("EMPRESA", "1"), v("CLIENTE_PADRAO", "1")}));
    laco(*c, 1, 2, insercao(*c, QStringLiteral("FORMA_PAGAMENTO"), {v("CODIGO", ":I"), v("DESCRICAO", "IIF(:I = 1, 'DINHEIRO', 'PIX')")}));
    // Two ranges share this table: orders take customers from 1 to 100, and service items take
    // technicians from 101 to 120. Fewer people here would leave orders or items pointing at
    // nobody.
    laco(*c, 1, 120, insercao(*c, QStringLiteral("PESSOA"), {v("CODIGO", ":I"), v("RAZAO", "'PESSOA ' || :I"), v("FANTASIA", "'TEC ' || :I"), v("UF", "'SC'"),
                                                           v("CELULAR1", "'(48)99999-' || LPAD(:I, 4, '0')")}));
    // Remainders 5 and 6 fall to the default 'A', so about two orders in seven are 'A'. Order 4
    // gets an empty status, which the board below has to handle.
    const QString letra = QStringLiteral("DECODE(MOD(:I, 7), 0, 'F', 1, 'C', 2, 'I', 3, 'O', 4, '', 'A')");
    // The first desteAno orders fall 0 to 364 days back, the others 365 to 1,824. At fraction 1,
    // order 12,000 is 320 days old (12,000 mod 365) and order 12,001 is 686 (365 + 321).
    const QString emissao = QStringLiteral("IIF(:I <= ") + n(desteAno) + QStringLiteral(", CURRENT_DATE - MOD(:I, 365), CURRENT_DATE - 365 - MOD(:I, 1460))");
    // Codes up to ordens belong to company 1; later ones alternate between 2 and 3 by parity.
    // DATA_TERMINO is filled just for multiples of 7, the same rows that get status 'F'.
    laco(*c, 1, ordens + 2 * outras,
         insercao(*c, QStringLiteral("OS_MASTER"),
                  {v("CODIGO", ":I"), v("SITUACAO", letra), v("FK_OS_TIPO", "1"),
                   v("FK_EMPRESA", "IIF(:I <= " + n(ordens) + ", 1, 2 + MOD(:I, 2))"), v("FK_CLIENTE", "MOD(:I, 100) + 1"),
                   v("NOME", "DECODE(MOD(:I, 5), 0, 'ANA SILVA ', 1, 'JOSE SOUZA ', 2, 'MARIA SILVA ', 3, 'PEDRO ALVES ', 'CARLA LIMA ') || :I"),
                   v("DESCRICAO", "'NOTEBOOK MODELO ' || MOD(:I, 90)"), v("NUMERO_SERIE", "'SN' || :I"), v("TOTAL_GERAL", "MOD(:I, 900) + 0.5"),
                   v("DATA_EMISSAO", emissao), v("DATA_INICIO", emissao), v("DATA_TERMINO", "IIF(MOD(:I, 7) = 0, " + emissao + ", NULL)")}));
    // Items are dealt round the orders of company 1, six or seven to an order at fraction 1: item
    // 1 goes to order 2, item 60,000 to order 1. Those of type 'S' carry a technician.
    laco(*c, 1, itens, insercao(*c, QStringLiteral("OS_DETALHE"),
                                {v("CODIGO", ":I"), v("FK_OS_MASTER", "MOD(:I, " + n(ordens) + ") + 1"), v("TIPO", "DECODE(MOD(:I, 3), 0, 'S', 1, 'P', 'M')"),
                                 v("QTD", "1"), v("PRECO", "10"), v("TOTAL", "10"), v("DISCRIMINACAO", "'ITEM ' || :I"),
                                 v("FK_FUNCIONARIO", "IIF(MOD(:I, 3) = 0, MOD(:I, 20) + 101, NULL)")}));
    // The printed order: 100 items of its own.
    const int impressa = ordens + 2 * outras + 1;
    // Equal bounds insert a single row. Its code follows the last bulk order, so the round-robin
    // above gave it no items and it has exactly the 100 added next.
    laco(*c, impressa, impressa, insercao(*c, QStringLiteral("OS_MASTER"), {v("CODIGO", ":I"), v("SITUACAO", "'A'"), v("FK_OS_TIPO", "1"), v("FK_EMPRESA", "1"),
                                                                          v("FK_CLIENTE", "1"), v("NOME", "'PESSOA 1'"), v("TOTAL_GERAL", "1000"),
                                                                          v("DATA_EMISSAO", "CURRENT_DATE")}));
    // Codes continue after the bulk items. Even rows are 'S' and odd ones 'P', 50 of each, and 100
    // items of 10 agree with the order's total of 1,000.
    laco(*c, 1, 100, insercao(*c, QStringLiteral("OS_DETALHE"), {v("CODIGO", n(itens) + " + :I"), v("FK_OS_MASTER", n(impressa)), v("TIPO", "IIF(MOD(:I, 2) = 0, 'S', 'P')"),
                                                               v("QTD", "1"), v("PRECO", "10"), v("TOTAL", "10"), v("DISCRIMINACAO", "'PECA ' || :I"),
                                                               v("FK_FUNCIONARIO", "101")}));
    // The rows above brought their own codes, so the generators are moved up to the highest code
    // in their tables.
    for (const char *g : {"OS_DETALHE", "OS_EVENTO", "OS_PAGAMENTO", "OS_TECNICO"}) {
        // COALESCE turns the NULL that MAX gives on an empty table into 0.
        const int m = c->scalar(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) FROM %1").arg(QLatin1String(g))).toInt();
        c->execute(QStringLiteral("ALTER SEQUENCE GEN_%1_ID RESTART WITH %2").arg(QLatin1String(g)).arg(m));
    }
    // The timings run on another connection, which can see these rows only once they are
    // committed.
    c->commit();
    carga::estatisticas(*c, {QStringLiteral("OS_MASTER"), QStringLiteral("OS_DETALHE")});
    std::printf("carga %.1f s (%d ordens, %d de outras empresas, %d itens)\n", relogio.elapsed() / 1000.0, ordens, 2 * outras, itens);

    TDados dados;
    // The counters, summary and printout are called without a connection, so this global has to be
    // set before them and dados has to outlive them.
    Dados = &dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    dados.vUsuario = QStringLiteral("ADMIN");
    // A named local, so it stays alive until main returns and covers the sample pages too.
    TOSController::TUsarDados usar(dados);

    // --- one keystroke: list page, counters and summary, per tab and search column ---
    const QDate hoje = QDate::currentDate();
    // Indexed by search column, so the order must follow the list's columns. A column added
    // without a text here would hold a null pointer, which fromLatin1 turns into a null string.
    const char *textos[os::QTD_COLUNAS_LISTA_OS] = {"1234", "", "SN12", "", "", "SILVA", "NOTE", "150,5"};
    std::vector<double> teclas;
    db::QueryModel modelo(dados.Conexao);
    modelo.setPageSize(200);
    for (int rodada = 0; rodada < 3; ++rodada)
        for (int aba = 0; aba < 6; ++aba)
            for (int col = 0; col < os::QTD_COLUNAS_LISTA_OS; ++col) {
                os::TFiltroListaOS f;
                f.Empresa = 1;
                // The period grows through the month: a run on the 1st covers one day, a run on
                // the 31st covers 31.
                f.De = QDate(hoje.year(), hoje.month(), 1);
                f.Ate = hoje;
                f.Coluna = col;
                f.Texto = QString::fromLatin1(textos[col]);
                f.Aba = aba;
                f.PorParte = os::PesquisaPorParte(1);
                // Started after the filter is filled, so the PesquisaPorParte call is not part of
                // the keystroke's time.
                QElapsedTimer r;
                r.start();
                const auto s = os::MontarSentencaListaOS(f);
                modelo.setQuery(s.Sql(), s.Parametros);
                (void)modelo.rowCount();
                (void)os::AtualizarContadores(1, f.De, f.Ate);
                (void)os::AtualizarResumo(f);
                // Round 0 warms the caches. With 8 columns the other two rounds leave 2 x 6 x 8 =
                // 96 samples.
                if (rodada > 0)
                    teclas.push_back(ms(r));
            }

    // --- the board: 500 cards of the list ---
    std::vector<double> quadros;
    for (int rodada = 0; rodada < 6; ++rodada) {
        os::TFiltroListaOS f;
        f.Empresa = 1;
        // 200 days back rather than the current month, to reach 500 cards at the full load.
        f.De = hoje.addDays(-200);
        f.Ate = hoje;
        QElapsedTimer r;
        r.start();
        const auto s = os::MontarSentencaListaOS(f);
        db::Query q(dados.Conexao);
        // Cuts the first seven characters by position and puts the limited SELECT in their place.
        // The list's statement must therefore go on starting with "select ", without leading
        // blanks.
        q.exec(QStringLiteral("SELECT FIRST 500 ") + s.Sql().mid(QStringLiteral("select ").size()), s.Parametros);
        os::TDiagramaKanban quadro;
        // The fixed columns are added before any card, so they exist even when no order falls in
        // them.
        for (const auto &col : os::ColunasDoQuadroOS())
            quadro.AddColuna(col.Chave, col.Titulo, col.Cor);
        int cartoes = 0;
        while (q.next()) {
            // Fields are read by position, here and for the card below, so a change in the list's
            // column order must be followed here.
            QString l = q.field(1).asString().trimmed().toUpper();
            // Orders with an empty status go under 'A'; in this load they are those whose code
            // leaves 4 when divided by 7.
            if (l.isEmpty())
                l = QStringLiteral("A");
            // A status outside the fixed columns gets its own column first, so that the card has
            // one to go into.
            if (!quadro.TemColuna(l))
                quadro.AddColuna(l, os::RotuloDaSituacao(l), os::CorDaSituacao(l));
            quadro.AddCartao(l, int(q.field(0).asInt()), QStringLiteral("OS ") + q.field(0).asString(), q.field(5).asString().trimmed(),
                             QStringLiteral("R$ ") + q.field(7).asDecimal().rounded(2).toBrazilian(2));
            ++cartoes;
        }
        // Layout in a 1200 by 600 area is the last timed step; nothing is painted.
        quadro.Diagramar(1200, 600);
        if (rodada > 0)
            quadros.push_back(ms(r));
        // At fraction 0.01 the last year has just 120 orders, so the board cannot reach 500 cards
        // and its time is not comparable with the goal.
        if (rodada == 0 && cartoes < 500)
            std::printf("quadro com %d cartoes (a carga reduzida tem menos O.S no periodo)\n", cartoes);
    }

    // --- the printout of a 100-item order ---
    std::vector<double> impressoes;
    for (int rodada = 0; rodada < 6; ++rodada) {
        QElapsedTimer r;
        r.start();
        QString msg;
        const QString arq = os::TImpressaoOS::Gerar(impressa, msg);
        if (rodada > 0)
            impressoes.push_back(ms(r));
        // Removed after the clock is read, so deleting the page is not counted.
        QFile::remove(arq);
    }
    figura("tecla_p95_ms", percentil(teclas, 0.95), 100);
    // The median of five samples, so one slow round does not decide the figure.
    figura("quadro_ms", percentil(quadros, 0.5), 80);
    figura("impressao_ms", percentil(impressoes, 0.5), 60);

    if (!saida.isEmpty()) {
        QDir().mkpath(saida);
        db::Connection &d = dados.Conexao;
        auto ins = [&](const QString &t, const QVariantHash &vals) { teste::InserirMinimo(d, t, vals, QStringLiteral("X")); };
        // The next two codes after the printed order: 72,002 and 72,003 at fraction 1.
        const int orc = impressa + 1, conc = impressa + 2;
        // The totals are typed in, not summed from the items: 120 + 80 + 10 = 210. Decimals are
        // built from text, which avoids binary rounding.
        ins(QStringLiteral("OS_MASTER"), {{"CODIGO", orc}, {"SITUACAO", "O"}, {"FK_OS_TIPO", 1}, {"FK_EMPRESA", 1}, {"FK_CLIENTE", 1}, {"NOME", "PESSOA 1"},
                                          {"DESCRICAO", "NOTEBOOK X"}, {"MARCA", "MARCA"}, {"PROBLEMA", "Nao liga.\nTela piscando."},
                                          {"TOTAL_SERVICOS", QVariant::fromValue(db::Decimal::fromString("120"))},
                                          {"TOTAL_PRODUTOS", QVariant::fromValue(db::Decimal::fromString("80"))},
                                          {"TOTAL_MATERIAIS", QVariant::fromValue(db::Decimal::fromString("10"))},
                                          {"TOTAL_GERAL", QVariant::fromValue(db::Decimal::fromString("210"))}, {"DATA_EMISSAO", hoje}});
        // The budget's amounts less the discounts: 120 - 5 = 115, 80 - 3 = 77 and 10 - 1 = 9,
        // which add up to 201.
        ins(QStringLiteral("OS_MASTER"), {{"CODIGO", conc}, {"SITUACAO", "F"}, {"FK_OS_TIPO", 1}, {"FK_EMPRESA", 1}, {"FK_CLIENTE", 1}, {"NOME", "PESSOA 1"},
                                           {"GARANTIA_DIAS", 90}, {"GARANTIA_FIM", hoje.addDays(90)}, {"DATA_TERMINO", hoje},
                                           {"VL_DESC_SERVICOS", QVariant::fromValue(db::Decimal::fromString("5"))},
                                           {"VL_DESC_PECAS", QVariant::fromValue(db::Decimal::fromString("3"))},
                                           {"VL_DESC_MATERIAIS", QVariant::fromValue(db::Decimal::fromString("1"))},
                                           {"TOTAL_SERVICOS", QVariant::fromValue(db::Decimal::fromString("115"))},
                                           {"TOTAL_PRODUTOS", QVariant::fromValue(db::Decimal::fromString("77"))},
                                           {"TOTAL_MATERIAIS", QVariant::fromValue(db::Decimal::fromString("9"))},
                                           {"TOTAL_GERAL", QVariant::fromValue(db::Decimal::fromString("201"))}, {"DATA_EMISSAO", hoje},
                                           {"OBSERVACOES", "Cliente retira na sexta."}});
        // Starts beyond the printed order's items, which end at itens + 100. The increment comes
        // first, so the six rows get itens + 1001 to itens + 1006.
        int item = itens + 1000;
        for (int os : {orc, conc})
            for (const char *t : {"M", "P", "S"})
                ins(QStringLiteral("OS_DETALHE"), {{"CODIGO", ++item}, {"FK_OS_MASTER", os}, {"TIPO", t}, {"QTD", QVariant::fromValue(db::Decimal::fromString("1"))},
                                                   {"PRECO", QVariant::fromValue(db::Decimal::fromString("10"))},
                                                   {"TOTAL", QVariant::fromValue(db::Decimal::fromString("10"))},
                                                   {"DISCRIMINACAO", QStringLiteral("ITEM %1").arg(QLatin1String(t))}, {"FK_FUNCIONARIO", 101},
                                                   {"GARANTIA_DIAS", 90}});
        ins(QStringLiteral("OS_PAGAMENTO"), {{"CODIGO", 900001}, {"FK_OS", conc}, {"DATA", hoje}, {"TIPO", "S"}, {"FK_FORMA", 2}, {"SITUACAO", "A"},
                                             {"VALOR", QVariant::fromValue(db::Decimal::fromString("50"))}});
        ins(QStringLiteral("OS_PAGAMENTO"), {{"CODIGO", 900002}, {"FK_OS", conc}, {"DATA", hoje}, {"TIPO", "R"}, {"SITUACAO", "A"},
                                             {"VALOR", QVariant::fromValue(db::Decimal::fromString("100"))}});
        ins(QStringLiteral("NFE_MASTER"), {{"CODIGO", 900001}, {"NUMERO", 55}, {"SERIE", "1"}, {"SITUACAO", "2"}, {"CHAVE", "42270112345678000190550010000000551000000550"}});
        // The order points at its NF-e, so that row is inserted first; the NFS-e below links the
        // other way, through its own FK_OS.
        d.execute(QStringLiteral("UPDATE OS_MASTER SET FK_NFE = 900001 WHERE CODIGO = :C"), {{"C", conc}});
        ins(QStringLiteral("NFSE_MASTER"), {{"CODIGO", 900001}, {"FK_OS", conc}, {"NUMERO_NFSE", "123"}, {"DATA_EMISSAO", hoje}, {"SITUACAO", "2"},
                                            {"CODIGO_VERIFICACAO", "AB12CD"}});
        // Quarter and half hours, to show fractions on the page: 1.5 and 0.25 make 1.75 hours.
        ins(QStringLiteral("OS_TECNICO"), {{"CODIGO", 900001}, {"FK_OS", conc}, {"FK_PESSOA", 101}, {"HORAS", QVariant::fromValue(db::Decimal::fromString("1.5"))}});
        ins(QStringLiteral("OS_TECNICO"), {{"CODIGO", 900002}, {"FK_OS", conc}, {"FK_PESSOA", 102}, {"HORAS", QVariant::fromValue(db::Decimal::fromString("0.25"))}});
        d.commit();
        // The variable os hides the namespace for plain uses, but a name before :: is looked up
        // without regard to variables, so os::TImpressaoOS still resolves.
        for (const auto &[os, nome] : {std::pair{orc, "os.html"}, std::pair{conc, "os_concluida.html"}}) {
            QString msg;
            const QString arq = os::TImpressaoOS::Gerar(os, msg);
            const QString destino = QDir(saida).filePath(QString::fromLatin1(nome));
            // QFile::rename does not overwrite, so a page left by an earlier run has to go first.
            QFile::remove(destino);
            // An empty path means that no page was generated; the test comes first so that rename
            // is not tried on it.
            if (arq.isEmpty() || !QFile::rename(arq, destino))
                std::printf("falha ao gravar %s: %s\n", nome, qPrintable(msg));
            else
                std::printf("gravado %s\n", qPrintable(destino));
        }
    }
    // A figure above its goal does not change the exit code, so a script has to read the printed
    // lines.
    return 0;
}
