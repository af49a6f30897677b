// The product form on a loaded catalogue.
//   product_form_bench [fraction]
// 100,000 products (a tenth kits, a tenth with variants, a tenth with lots), 5,000 suppliers and
// an IBPT table of 30,000 rows, times the fraction (default 1). Times opening an existing product
// to the shown form, F5 on it (validator, barcode checks, the post and the commit) and a keystroke
// of the product search to its rows. Prints one line per figure (goal of each under 100):
//   abrir_p95_ms X
//   gravar_p95_ms X
//   busca_p95_ms X
// Embedded by default; on the Firebird server of VAREJO_FB_HOST/PORT/PASSWORD when set.
#include "bench/Carga.h"
#include "catalogue/DMEstoque.h"
#include "catalogue/IndiceDescricoesVuk.h"
#include "core/data/Dados.h"
#include "products/PesquisaProduto.h"
#include "products/ui/FrmCadProduto.h"
#include "tests/support/BancoTeste.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <random>

using carga::insercao;
using carga::laco;
using carga::percentil;

// Loads one company and its catalogue, then takes the samples on that same connection in two
// passes: products drawn at random are opened and at once saved through the form, and after that a
// description is typed letter by letter against the index held in memory. The percentiles are
// printed only at the end, so a save that is refused or a search that wrongly finds nothing leaves
// no figures, just exit code 1.
int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin while it is constructed. A
    // platform set by the caller is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Placed after QApplication because on Unix its constructor takes the locale from the
    // environment; under a comma locale printf would write 12,5 instead of 12.5.
    std::setlocale(LC_NUMERIC, "C");
    // Text that is not a number converts to 0 and is raised to 0.001.
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;
    const int produtos = std::max(200, int(100000 * fracao));
    const int fornecedores = std::max(50, int(5000 * fracao));
    // The floor of 300 is needed by the products below, whose NCM points at one of the first 300
    // rows of this table.
    const int ibpt = std::max(300, int(30000 * fracao));
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("product_form_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    db::Connection &c = dados.Conexao;
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")}}));
    c.execute(QStringLiteral("UPDATE EMPRESA SET CRT = 3, ATIVAR_REFORMA = FALSE, CFOP = '5102', CST_ICMS = '000', CST_SAIDA = '01'"));
    // UPDATE OR INSERT without MATCHING goes by the primary key, so this row and the next two may
    // already exist. The products refer to all three by code.
    c.execute(QStringLiteral("UPDATE OR INSERT INTO GRUPO (CODIGO, EMPRESA, DESCRICAO, ATIVO) VALUES (1, 1, 'MERCEARIA', 'S')"));
    c.execute(QStringLiteral("UPDATE OR INSERT INTO MARCA (CODIGO, DESCRICAO, ATIVO) VALUES (1, 'CASA', 'S')"));
    c.execute(QStringLiteral("UPDATE OR INSERT INTO UNIDADE (CODIGO, DESCRICAO) VALUES ('UN', 'UNIDADE')"));
    c.commit();
    dados.idEmpresa = 1;
    dados.qryEmpresa.Abrir();
    laco(c, 1, ibpt,
         insercao(c, QStringLiteral("IBPT"),
                  {{QStringLiteral("CODIGO"), QStringLiteral("LPAD(10000000 + :I * 3, 8, '0')")},
                   {QStringLiteral("EX"), QStringLiteral("'0'")},
                   {QStringLiteral("TIPO"), QStringLiteral("'0'")},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("'NCM ' || :I")}}));
    laco(c, 1, fornecedores,
         insercao(c, QStringLiteral("PESSOA"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("RAZAO"), QStringLiteral("'FORNECEDOR ' || :I")}}));
    // The last digit of the code decides the kind: 0 is a kit, 1 has variants, 2 has lots. The NCM
    // repeats the IBPT formula: product 1 gives 10000000 + (1 + 1) * 3 = 10000006, the second row,
    // and product 300 wraps to 10000003, the first.
    laco(c, 1, produtos,
         insercao(c, QStringLiteral("PRODUTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("'PRODUTO ' || :I")},
                   {QStringLiteral("REFERENCIA"), QStringLiteral("'' || :I")},
                   {QStringLiteral("CODBARRA"), QStringLiteral("'789' || LPAD(:I, 10, '0')")},
                   {QStringLiteral("ATIVO"), QStringLiteral("'S'")},
                   {QStringLiteral("EFISCAL"), QStringLiteral("'S'")},
                   {QStringLiteral("SERVICO"), QStringLiteral("'N'")},
                   {QStringLiteral("GRUPO"), QStringLiteral("1")},
                   {QStringLiteral("FK_MARCA"), QStringLiteral("1")},
                   {QStringLiteral("UNIDADE"), QStringLiteral("'UN'")},
                   {QStringLiteral("NCM"), QStringLiteral("LPAD(10000000 + (MOD(:I, 300) + 1) * 3, 8, '0')")},
                   {QStringLiteral("CSTICMS"), QStringLiteral("'000'")},
                   {QStringLiteral("CSTS"), QStringLiteral("'01'")},
                   {QStringLiteral("CFOP"), QStringLiteral("'5102'")},
                   {QStringLiteral("PR_VENDA"), QStringLiteral("10")},
                   {QStringLiteral("PR_CUSTO"), QStringLiteral("5")},
                   {QStringLiteral("QTD_ATUAL"), QStringLiteral("0")},
                   {QStringLiteral("COMPOSICAO"), QStringLiteral("IIF(MOD(:I, 10) = 0, 'S', 'N')")},
                   {QStringLiteral("GRADE"), QStringLiteral("IIF(MOD(:I, 10) = 1, 'S', 'N')")},
                   {QStringLiteral("CONTROLA_LOTE"), QStringLiteral("IIF(MOD(:I, 10) = 2, 'S', 'N')")}}));
    // Kit 10 gets products 7 and 6, kit 20 gets 17 and 16. Codes ending in 7 or 6 are never kits
    // themselves, so kits do not nest.
    laco(c, 1, produtos / 10,
         QStringLiteral("INSERT INTO PRODUTO_COMPOSICAO (FK_PRODUTO, ID_PRODUTO, QUANTIDADE, PRECO, CUSTO, TOTAL) VALUES (:I * 10, :I * 10 - 3, 2, 10, 5, 20);"
                        "INSERT INTO PRODUTO_COMPOSICAO (FK_PRODUTO, ID_PRODUTO, QUANTIDADE, PRECO, CUSTO, TOTAL) VALUES (:I * 10, :I * 10 - 4, 1, 10, 5, 10)"));
    // Counting from 0 lands on the codes ending in 1 and keeps the keys unique: product 1 takes
    // variants 1 to 3, product 11 takes 4 to 6.
    laco(c, 0, produtos / 10 - 1,
         QStringLiteral("INSERT INTO PRODUTO_GRADE (CODIGO, FK_PRODUTO, DESCRICAO, QTD, PRECO, PRECO_ATACADO) VALUES (:I * 3 + 1, :I * 10 + 1, 'P', 1, 10, 0);"
                        "INSERT INTO PRODUTO_GRADE (CODIGO, FK_PRODUTO, DESCRICAO, QTD, PRECO, PRECO_ATACADO) VALUES (:I * 3 + 2, :I * 10 + 1, 'M', 1, 10, 0);"
                        "INSERT INTO PRODUTO_GRADE (CODIGO, FK_PRODUTO, DESCRICAO, QTD, PRECO, PRECO_ATACADO) VALUES (:I * 3 + 3, :I * 10 + 1, 'G', 1, 10, 0)"));
    // Product 2 takes lots 1 and 2, product 12 takes 3 and 4. The expiry dates count from the day
    // of the load, so both lots are still valid when the form opens them.
    laco(c, 0, produtos / 10 - 1,
         QStringLiteral("INSERT INTO ESTOQUE_LOTE (CODIGO, FK_PRODUTO, NUMERO_LOTE, QTD, ATIVO, DT_VALIDADE) VALUES (:I * 2 + 1, :I * 10 + 2, 'L1', 1, 'S', CURRENT_DATE + 30);"
                        "INSERT INTO ESTOQUE_LOTE (CODIGO, FK_PRODUTO, NUMERO_LOTE, QTD, ATIVO, DT_VALIDADE) VALUES (:I * 2 + 2, :I * 10 + 2, 'L2', 1, 'S', CURRENT_DATE + 60)"));
    c.commit();

    TDMEstoque estoque(dados);
    TFrmCadProduto form(dados, estoque);
    // The fixed seed makes repeated runs of the same size draw the same products, so their figures
    // can be compared.
    std::mt19937 sorteio(42);
    std::uniform_int_distribution<int> qual(1, produtos);
    std::vector<double> abrir, gravar, busca;
    form.AbrirProduto(qual(sorteio)); // the first opening reads the lists
    for (int i = 0; i < 60; ++i) {
        const int p = qual(sorteio);
        QElapsedTimer t;
        t.start();
        form.AbrirProduto(p);
        // Handles the events that opening has posted while the clock still runs, so their work
        // counts as part of the opening.
        app.processEvents();
        abrir.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        // The product is saved just as it was opened. Only a result of Gravado becomes a sample,
        // as a refused save could be quicker and would flatter the figure.
        if (form.Cadastro().Gravar() != produtos::TResultadoGravacao::Gravado) {
            std::fprintf(stderr, "produto %d não gravou\n", p);
            return 1;
        }
        gravar.push_back(t.nsecsElapsed() / 1e6);
    }
    // The search dialog keeps the descriptions in memory while it is open (loaded when it opens).
    auto indice = vuk::TIndiceDescricoesVuk::Da(c);
    // Done before any clock starts, so no keystroke pays for filling the index.
    indice->Atualizar();
    const QString texto = QStringLiteral("PRODUTO 4521");
    for (int rep = 0; rep < 5; ++rep)
        for (int n = 1; n <= texto.size(); ++n) {
            QElapsedTimer t;
            t.start();
            const auto r = produtos::PesquisarProdutos(c, produtos::cpDescricao, texto.left(n), indice.get(), 1);
            busca.push_back(t.nsecsElapsed() / 1e6);
            // The first 8 letters, "PRODUTO " with its space, match every product, so an empty
            // result there means the search failed. From the first digit on it may be empty: with
            // 200 products nothing matches "PRODUTO 452".
            if (r.Linhas.isEmpty() && n < 9)
                return 1;
        }
    std::printf("abrir_p95_ms %.1f\ngravar_p95_ms %.1f\nbusca_p95_ms %.1f\n", percentil(abrir, 0.95), percentil(gravar, 0.95), percentil(busca, 0.95));
    return 0;
}
