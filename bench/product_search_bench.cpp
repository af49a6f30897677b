// The detailed product search of the sale screen: from a changed field to the grid's first rows,
// over 100,000 products (times the fraction given), through the paged item model.
//   product_search_bench [fraction]
// Each description typed letter by letter (and brand, reference, code, barcode) with prefix
// patterns, then the same texts with PESQUISA_POR_PARTE 'S'; also listing with stock only.
// Prints p50 and p95 of each (milliseconds) and the targets: prefix p95 < 150 ms, by part < 400 ms.
// Embedded: the checkout's own database file.

#include "checkout/PesquisaProdutoVuk.h"
#include "base/log/Log.h"
#include "bench/Carga.h"
#include "platform/db/QueryModel.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;

namespace {

// The position in this list is the value of MOD(:I, 40) that selects the item, so it must keep 40
// entries: DECODE gives NULL for a missing one, and that makes the whole description NULL. These
// texts are quoted without escaping, so they cannot hold an apostrophe.
const char *const kItens[] = {"ARROZ", "FEIJAO", "ACUCAR", "CAFE", "LEITE", "OLEO", "MACARRAO", "FARINHA", "BISCOITO",
                              "SABAO", "DETERGENTE", "SHAMPOO", "CERVEJA", "REFRIGERANTE", "SUCO", "AGUA", "IOGURTE",
                              "QUEIJO", "PRESUNTO", "MARGARINA", "MANTEIGA", "SAL", "MOLHO", "EXTRATO", "ATUM",
                              "SARDINHA", "CHOCOLATE", "BALA", "PAPEL", "ESPONJA", "AMACIANTE", "DESINFETANTE",
                              "VINAGRE", "AZEITE", "FUBA", "AVEIA", "GRANOLA", "PIPOCA", "TEMPERO", "CATCHUP"};
// Selected by MOD(:I / 40, 20), so this list must keep 20 entries. D'AGUA is there to carry an
// apostrophe through both the load and the searches.
const char *const kVariantes[] = {"TIPO 1", "INTEGRAL", "PARBOILIZADO", "LIGHT", "ZERO", "TRADICIONAL", "EXTRA FORTE",
                                  "ORIGINAL", "PREMIUM", "ECONOMICO", "D'AGUA", "COM SAL", "SEM LACTOSE", "MORANGO",
                                  "CHOCOLATE", "LIMAO", "LAVANDA", "NEUTRO", "GOURMET", "PICANTE"};

// One group of searches sharing a target. The two counters are running totals while measuring and
// are divided by the number of samples only when printed.
struct Medida {
    const char *nome;
    std::vector<double> ms;
    // Figures that do not depend on the machine's load, per search.
    double linhasLidas = 0, comandos = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;
    // With at least 2000 products each of the 800 pairs of item and variant occurs, so the
    // descriptions typed below find rows even at the smallest fraction, except the one meant to
    // find none.
    const int produtos = std::max(2000, int(100000 * fracao));
    // "-v" after the fraction lists every search slower than its target.
    const bool detalhar = argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("-v");
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("product_search_bench")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("product_search_bench"));
    auto conexao = banco.conectar();
    db::Connection &c = *conexao;

    QElapsedTimer carga;
    carga.start();
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")}}));
    // Brands already in the database could clash with codes 1 to 200 inserted next.
    c.execute(QStringLiteral("DELETE FROM MARCA"));
    laco(c, 1, 200, insercao(c, QStringLiteral("MARCA"), {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                                                          {QStringLiteral("DESCRICAO"), QStringLiteral("'MARCA ' || :I")},
                                                          {QStringLiteral("ATIVO"), QStringLiteral("'S'")}}));
    // Descriptions: item, variant, brand and size, spread over the 40 x 20 combinations.
    QStringList itens, variantes;
    for (const char *i : kItens)
        itens << QStringLiteral("'%1'").arg(QLatin1String(i));
    // Doubles the apostrophe for the SQL literal: D'AGUA becomes 'D''AGUA'.
    for (const char *v : kVariantes)
        variantes << QStringLiteral("'%1'").arg(QString::fromLatin1(v).replace(QLatin1String("'"), QLatin1String("''")));
    // The division is between integers, so the variant changes every 40 codes. Product 123 has
    // item 3 and variant 3 and becomes "CAFE LIGHT 223G 123"; the code at the end keeps each
    // description unique.
    const QString descricao = QStringLiteral("DECODE(MOD(:I, 40), %1) || ' ' || DECODE(MOD(:I / 40, 20), %2) || ' ' || "
                                             "(100 + MOD(:I, 900)) || 'G ' || :I")
                                  .arg([&] { QStringList l; for (int k = 0; k < itens.size(); ++k) l << QString::number(k) << itens[k]; return l.join(','); }(),
                                       [&] { QStringList l; for (int k = 0; k < variantes.size(); ++k) l << QString::number(k) << variantes[k]; return l.join(','); }());
    // Stock runs from -1 to 5, so two products in seven have none to sell and the searches with
    // stock have rows to leave out. Every 50th product is inactive.
    laco(c, 1, produtos,
         insercao(c, QStringLiteral("PRODUTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DESCRICAO"), descricao},
                   {QStringLiteral("REFERENCIA"), QStringLiteral("'R' || LPAD(:I, 7, '0')")},
                   {QStringLiteral("LOCALIZACAO"), QStringLiteral("'CORREDOR ' || MOD(:I, 30)")},
                   {QStringLiteral("FK_MARCA"), QStringLiteral("1 + MOD(:I, 200)")},
                   {QStringLiteral("ATIVO"), QStringLiteral("IIF(MOD(:I, 50) = 0, 'N', 'S')")},
                   {QStringLiteral("CODBARRA"), QStringLiteral("'789' || LPAD(:I, 10, '0')")},
                   {QStringLiteral("PR_VENDA"), QStringLiteral("10 + MOD(:I, 90)")},
                   {QStringLiteral("QTD_ATUAL"), QStringLiteral("MOD(:I, 7) - 1")},
                   {QStringLiteral("QTD_FISCAL"), QStringLiteral("0")}}));
    // Firebird does not refresh an index's selectivity as rows are inserted. Without this the
    // optimizer would plan the searches with figures from before the load.
    c.execute(QStringLiteral("SET STATISTICS INDEX IDX_PRODUTO_DESCRICAO"));
    c.commit();
    std::printf("carga: %d produtos em %.1f s\n", produtos, carga.elapsed() / 1000.0);

    // As the search screen has it: the first page comes, the grid asks for more as it scrolls.
    db::QueryModel modelo(c);
    modelo.setPageSize(vuk::LinhasPorPaginaPesquisa);
    // Times one search from building its SQL to reading the cells of the first 25 rows. The
    // counters belong to connection c, which the model also uses, so the difference between the
    // two readings covers this search alone.
    auto medir = [&](Medida &m, const vuk::TFiltroPesquisa &f, bool porParte, bool estoque) {
        const auto antes = c.counters();
        QElapsedTimer t;
        t.start();
        const auto s = vuk::PesquisaDetalhada(c, f, porParte, estoque);
        modelo.setQuery(s.Sql, s.Parametros);
        // What the grid paints first: the visible rows.
        for (int r = 0; r < std::min(25, modelo.rowCount()); ++r)
            for (int col = 0; col < modelo.columnCount(); ++col)
                (void)modelo.data(modelo.index(r, col));
        // The clock is read before the counters and the listing below, so neither adds to the
        // sample.
        m.ms.push_back(t.nsecsElapsed() / 1e6);
        const auto depois = c.counters();
        // Rows read by table scan and through an index are added together, which shows the cost of
        // a search whichever plan was chosen.
        m.linhasLidas += double(depois.sequentialReads - antes.sequentialReads + depois.indexedReads - antes.indexedReads);
        m.comandos += double(depois.statements - antes.statements);
        if (detalhar && m.ms.back() > (porParte ? 400 : 150))
            std::printf("  %7.1f ms %s [%s|%s|%s|%s|%s|%s] %d linhas, %lld lidas\n", m.ms.back(), m.nome, qPrintable(f.Codigo), qPrintable(f.Descricao),
                        qPrintable(f.Referencia), qPrintable(f.Localizacao), qPrintable(f.Marca), qPrintable(f.CodBarra), modelo.rowCount(),
                        (long long)(depois.sequentialReads - antes.sequentialReads + depois.indexedReads - antes.indexedReads));
    };
    // Typing letter by letter: every prefix of each text is one search.
    auto digitar = [&](Medida &m, const QString &texto, int campo, bool porParte, bool estoque) {
        for (int n = 1; n <= texto.size(); ++n) {
            vuk::TFiltroPesquisa f;
            // campo is an index into this array: 0 code, 1 description, 2 reference, 3 location, 4
            // brand, 5 barcode. The filter is new at each letter, so just one field is ever
            // filled.
            QString *alvo[] = {&f.Codigo, &f.Descricao, &f.Referencia, &f.Localizacao, &f.Marca, &f.CodBarra};
            *alvo[campo] = texto.left(n);
            medir(m, f, porParte, estoque);
        }
    };
    // The last text matches no description, which times a search that comes back empty from its
    // first letter when done by prefix.
    const QStringList descricoes{QStringLiteral("ARROZ TIPO 1"), QStringLiteral("CAFE EXTRA FORTE"), QStringLiteral("SUCO MORANGO"),
                                 QStringLiteral("AGUA D'AGUA"), QStringLiteral("ZZZ NADA")};
    // Texts that occur only inside a description: 250G, for one, belongs to the codes where
    // MOD(:I, 900) is 150. XYZ is in none.
    const QStringList partes{QStringLiteral("INTEGRAL"), QStringLiteral("D'AGUA"), QStringLiteral("LACTOSE"), QStringLiteral("250G"),
                             QStringLiteral("XYZ")};
    Medida prefixo{"prefixo (descricao, referencia, marca, codigo, barras)", {}};
    Medida prefixoEstoque{"prefixo com estoque", {}};
    Medida parte{"por parte (PESQUISA_POR_PARTE 'S')", {}};
    Medida parteEstoque{"por parte com estoque", {}};
    // One round gives 91 samples by prefix, 59 by prefix with stock, 97 by part and 87 by part
    // with stock at the full load, so three rounds give 273, 177, 291 and 261. One round is enough
    // for -v, which would otherwise list the same searches again.
    for (int rodada = 0; rodada < (detalhar ? 1 : 3); ++rodada) {
        for (const auto &d : descricoes) {
            digitar(prefixo, d, 1, false, false);
            digitar(prefixoEstoque, d, 1, false, true);
        }
        // Finds references R0001200 to R0001299, products 1200 to 1299, which exist at every
        // fraction.
        digitar(prefixo, QStringLiteral("R00012"), 2, false, false);
        digitar(prefixo, QStringLiteral("MARCA 17"), 4, false, false);
        digitar(prefixo, QString::number(produtos / 2), 0, false, false);
        // The barcode of product 12345. With a smaller load the longer prefixes find nothing,
        // which still counts as a search.
        digitar(prefixo, QStringLiteral("7890000012345"), 5, false, false);
        for (const auto &d : descricoes + partes) {
            digitar(parte, d, 1, true, false);
            digitar(parteEstoque, d, 1, true, true);
        }
        digitar(parte, QStringLiteral("CORREDOR 2"), 3, true, false);
    }
    // Scrolling fetches further pages.
    {
        modelo.setQuery(vuk::MontarPesquisaDetalhada({}, false, false).Sql);
        // The first page has already been read here, so the clock below covers only the pages that
        // follow it.
        const int primeira = modelo.rowCount();
        QElapsedTimer t;
        t.start();
        // Ends when the rows run out, as with a load of 2000, or at the first page that reaches
        // 5000.
        while (modelo.canFetchMore() && modelo.rowCount() < 5000)
            modelo.fetchMore();
        std::printf("rolagem: %d linhas na primeira pagina, %d apos rolar, %.1f ms\n", primeira, modelo.rowCount(),
                    t.nsecsElapsed() / 1e6);
    }
    bool ok = true;
    for (const Medida *m : {&prefixo, &prefixoEstoque, &parte, &parteEstoque}) {
        const double p95 = percentil(m->ms, 0.95);
        // The target is chosen by the group's address, so the loop must go over pointers to the
        // original groups and not copies.
        const double alvo = (m == &parte || m == &parteEstoque) ? 400 : 150;
        // Every group is still printed after one has missed its target; a p95 equal to the target
        // counts as a miss.
        ok = ok && p95 < alvo;
        std::printf("%-58s n=%4zu p50=%7.1f ms p95=%7.1f ms (alvo < %.0f) | por busca: %.0f linhas lidas, %.1f comandos\n", m->nome,
                    m->ms.size(), percentil(m->ms, 0.5), p95, alvo, m->linhasLidas / double(m->ms.size()),
                    m->comandos / double(m->ms.size()));
    }
    std::printf("%s\n", ok ? "OK" : "ACIMA DO ALVO");
    // The exit code lets a script tell a missed target without reading the text.
    return ok ? 0 : 1;
}
