// The person list and the customer look-up on a loaded person table: from the search to the
// first rows on screen, through the paged item model.
//   person_list_bench [fraction]     (200,000 people at fraction 1)
// Prints one line per figure, the name and the value in milliseconds (point as decimal mark):
// abrir_p95_ms, nome_p95_ms, codigo_p95_ms, documento_p95_ms, consulta_p95_ms (goals under 100)
// and contagens_ms (goal under 300); then the other sort columns, without a target.

#include "base/log/Log.h"
#include "bench/Carga.h"
#include "core/data/Dados.h"
#include "platform/db/QueryModel.h"
#include "registers/ListaPessoas.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;

// Loads a table of people and times the person list, the customer look-up and the counters. All
// list timings go through one paged model: a query is set and the first rows are read cell by
// cell, as a screen would do. The searches run in twenty rounds, each with a new text, and are
// reported as 95th percentiles. A shorter loop then times the remaining sort orders.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;
    // The floor of 2,000 people applies below fraction 0.01.
    const int pessoas = std::max(2000, int(200000 * fracao));
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("person_list_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    db::Connection &c = dados.Conexao;

    QElapsedTimer relogio;
    relogio.start();
    c.execute(QStringLiteral("DELETE FROM PESSOA"));
    c.execute(QStringLiteral("DELETE FROM EMPRESA"));
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")}}));
    c.commit();
    // Twelve first names in turn, so a prefix search finds a steady share: person 10 is 'MARIA
    // SILVA 10', person 12 'ANA SILVA 12'. Remainder 11 is the default, 'PEDRO'.
    const QString nomes = QStringLiteral("DECODE(MOD(:I, 12), 0, 'ANA', 1, 'BRUNO', 2, 'CARLA', 3, 'DANIEL', 4, 'EDUARDA', 5, 'FABIO', "
                                         "6, 'GABRIELA', 7, 'HUGO', 8, 'IRENE', 9, 'JOAO', 10, 'MARIA', 'PEDRO')");
    // Multiplying by 7919 scatters the documents out of code order and without repeats, since it
    // shares no factor with 1,000,000,000. Person 1 gets '000007919-01'. Each tenth person is a
    // supplier and not a customer.
    laco(c, 1, pessoas,
         insercao(c, QStringLiteral("PESSOA"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("RAZAO"), nomes + QStringLiteral(" || ' SILVA ' || :I")},
                   {QStringLiteral("FANTASIA"), nomes + QStringLiteral(" || ' ' || :I")},
                   {QStringLiteral("CNPJ"), QStringLiteral("LPAD(MOD(:I * 7919, 1000000000), 9, '0') || '-' || LPAD(MOD(:I, 100), 2, '0')")},
                   {QStringLiteral("IE"), QStringLiteral("''")},
                   {QStringLiteral("ENDERECO"), QStringLiteral("'RUA ' || MOD(:I, 500)")},
                   {QStringLiteral("MUNICIPIO"), QStringLiteral("IIF(MOD(:I, 3) = 0, 'CAMPINAS', 'SAO PAULO')")},
                   {QStringLiteral("UF"), QStringLiteral("'SP'")},
                   {QStringLiteral("TIPO_RECEBIMENTO"), QStringLiteral("IIF(MOD(:I, 2) = 0, 'MENSALIDADE', 'ANUIDADE')")},
                   {QStringLiteral("CLI"), QStringLiteral("IIF(MOD(:I, 10) = 0, 'N', 'S')")},
                   {QStringLiteral("FORN"), QStringLiteral("IIF(MOD(:I, 10) = 0, 'S', 'N')")},
                   {QStringLiteral("ATIVO"), QStringLiteral("IIF(MOD(:I, 20) = 0, 'N', 'S')")}}));
    // Index statistics are not refreshed by the inserts themselves, and the optimizer would choose
    // its plans from the old ones.
    for (const char *i : {"IDX_PESSOA_RAZAO", "IDX_PESSOA_CNPJ", "IDX_PESSOA_ATIVO"})
        c.execute(QStringLiteral("SET STATISTICS INDEX %1").arg(QLatin1String(i)));
    c.commit();
    std::printf("carga: %d pessoas em %.1f s\n", pessoas, relogio.elapsed() / 1000.0);

    db::QueryModel modelo(c);
    QStringList colunas;
    for (const auto &col : pessoas::kColunasLista)
        colunas << QLatin1String(col.campo);
    // Times the query and the reading of up to 25 rows. An empty result skips the loop, leaving
    // just the query's time.
    auto primeiras = [&](const QString &sql, const QVariantHash &p) {
        QElapsedTimer t;
        t.start();
        modelo.setQuery(sql, p);
        for (int r = 0; r < std::min(25, modelo.rowCount()); ++r)
            for (int k = 0; k < modelo.columnCount(); ++k)
                (void)modelo.data(modelo.index(r, k));
        return t.nsecsElapsed() / 1e6;
    };
    // The statement is built before primeiras starts its clock, so composing it is not counted.
    auto lista = [&](const pessoas::FiltroLista &f) {
        const pessoas::SelecaoSql s = pessoas::MontarSelecao(f);
        return primeiras(pessoas::SqlLista(s, colunas.join(QStringLiteral(", "))), s.parametros);
    };
    const int voltas = 20;
    std::vector<double> abrir, nome, codigo, documento, consulta, contagens;
    const char *prefixos[] = {"A", "MA", "MAR", "PEDRO S", "J", "GAB", "HUGO SILVA 1"};
    for (int v = 0; v < voltas; ++v) {
        // Changed step by step within the round: empty for opening, then a name, then a code, then
        // a document. The order of these lines decides what each timing searches for.
        pessoas::FiltroLista f;
        abrir.push_back(lista(f));
        f.pesquisa = QString::fromLatin1(prefixos[v % 7]);
        nome.push_back(lista(f));
        f.coluna = 0;
        // Stays between 1 and pessoas, so the code exists: with 200,000 people, round 0 looks for
        // 1 and round 1 for 7,920.
        f.pesquisa = QString::number(1 + (v * 7919) % pessoas);
        codigo.push_back(lista(f));
        f.coluna = 3;
        // Digits from 100 to 803 in steps of 37, so no search repeats.
        f.pesquisa = QString::number(100 + v * 37);
        documento.push_back(lista(f));
        QVariantHash p;
        // primeiras takes p by reference, so it sees what SqlConsultaCliente put there, whichever
        // argument is evaluated first.
        consulta.push_back(primeiras(pessoas::SqlConsultaCliente(0, QString(), p, 1), p));
        QElapsedTimer t;
        t.start();
        pessoas::FiltroLista g;
        // Even rounds count the whole table, odd ones a name search, so the figure covers both.
        // Here building the selection is inside the timing.
        g.pesquisa = v % 2 ? QStringLiteral("MA") : QString();
        (void)pessoas::Contar(dados, pessoas::MontarSelecao(g));
        contagens.push_back(t.nsecsElapsed() / 1e6);
        // Ends the transaction, so the next round starts a new one.
        c.commit();
    }
    std::printf("abrir_p95_ms %.1f\n", percentil(abrir, 0.95));
    std::printf("nome_p95_ms %.1f\n", percentil(nome, 0.95));
    std::printf("codigo_p95_ms %.1f\n", percentil(codigo, 0.95));
    std::printf("documento_p95_ms %.1f\n", percentil(documento, 0.95));
    std::printf("consulta_p95_ms %.1f\n", percentil(consulta, 0.95));
    std::printf("contagens_ms %.1f\n", percentil(contagens, 0.95));
    // Column 3 is skipped because the document search already used it. The bound is fixed, so
    // kColunasLista must keep at least nine entries.
    for (int col = 2; col < 9; ++col) {
        if (col == 3)
            continue;
        std::vector<double> ms;
        for (int v = 0; v < 3; ++v) {
            pessoas::FiltroLista f;
            // Set without a search text, so the time is that of sorting the whole list.
            f.coluna = col;
            ms.push_back(lista(f));
        }
        // The temporary strings live until printf returns, which keeps constData valid here.
        std::printf("ordem_%s_ms %.1f\n", QString::fromLatin1(pessoas::kColunasLista[col].campo).toLower().toLatin1().constData(), percentil(ms, 0.95));
    }
    return 0;
}
