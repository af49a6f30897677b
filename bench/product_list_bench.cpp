// The back office's product list on 100,000 products of one company and 20,000 of another
// (times the fraction given), embedded: each search to the first rows the grid shows, through
// the list's paged model.
//   product_list_bench [fraction]
// Prints abrir_ms, prefixo_ms, parte_ms, barras_ms, preco_ms, ordem_preco_ms (goals under 150),
// contagem_ms and fim_ms (goals under 300), memoria_mb (goal under 150), and ultimo_confere sim|nao
// (the row Ctrl+End shows is the last product of that search's order).

#include "base/log/Log.h"
#include "bench/Carga.h"
#include "catalogue/ListaProdutos.h"
#include "catalogue/ModeloListaProdutos.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

using namespace lista_produtos;
using carga::insercao;
using carga::laco;

namespace {

// Rows a grid of the back office shows at once.
constexpr int LinhasNaTela = 30;

double pico()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:"))
            return l.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void primeiras(TModeloListaProdutos &m)
{
    for (int r = 0; r < std::min(LinhasNaTela, m.rowCount()); ++r)
        for (int c = 0; c < m.columnCount(); ++c)
            (void)m.data(m.index(r, c));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;
    const int produtos = std::max(1000, int(100000 * fracao));
    const int outros = std::max(200, int(20000 * fracao));
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("product_list_bench")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("product_list_bench"));
    auto conexao = banco.conectar();
    db::Connection &c = *conexao;

    QElapsedTimer carga;
    carga.start();
    for (int e : {1, 2})
        c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QString::number(e)}}));
    c.execute(QStringLiteral("DELETE FROM MARCA"));
    laco(c, 1, 200, insercao(c, QStringLiteral("MARCA"), {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                                                          {QStringLiteral("DESCRICAO"), QStringLiteral("'MARCA ' || :I")}}));
    auto produtosDa = [&](int empresa, int de, int ate) {
        laco(c, de, ate,
             insercao(c, QStringLiteral("PRODUTO"),
                      {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                       {QStringLiteral("EMPRESA"), QString::number(empresa)},
                       {QStringLiteral("DESCRICAO"), QStringLiteral("DECODE(MOD(:I, 8), 0, 'ARROZ', 1, 'FEIJAO', 2, 'CAFE', 3, 'LEITE', "
                                                                    "4, 'SABAO', 5, 'SUCO', 6, 'AGUA', 'BISCOITO') || ' TIPO ' || MOD(:I, 97) || "
                                                                    "' ' || (100 + MOD(:I, 900)) || 'G ' || :I")},
                       {QStringLiteral("REFERENCIA"), QStringLiteral("'R' || LPAD(:I, 7, '0')")},
                       {QStringLiteral("FK_MARCA"), QStringLiteral("1 + MOD(:I, 200)")},
                       {QStringLiteral("ATIVO"), QStringLiteral("IIF(MOD(:I, 50) = 0, 'N', 'S')")},
                       {QStringLiteral("CODBARRA"), QStringLiteral("'789' || LPAD(:I, 10, '0')")},
                       {QStringLiteral("PR_VENDA"), QStringLiteral("1 + MOD(:I * 7, 200) + MOD(:I, 100) / 100.0")},
                       {QStringLiteral("QTD_ATUAL"), QStringLiteral("MOD(:I, 7)")}}));
    };
    produtosDa(1, 1, produtos);
    produtosDa(2, produtos + 1, produtos + outros);
    c.commit();
    std::printf("carga: %d + %d produtos em %.1f s\n", produtos, outros, carga.elapsed() / 1000.0);

    TModeloListaProdutos modelo(c);
    auto tempo = [&](const char *nome, TFiltroLista f) {
        f.Empresa = 1;
        QElapsedTimer t;
        t.start();
        modelo.Definir(MontarLista(f), f);
        primeiras(modelo);
        const double ms = t.nsecsElapsed() / 1e6;
        std::printf("%s %.1f\n", nome, ms);
        return ms;
    };
    // A first open warms the engine's cache as the program's start-up would.
    TFiltroLista aberto;
    modelo.Definir(MontarLista(aberto), aberto);
    tempo("abrir_ms", aberto);
    TFiltroLista prefixo;
    prefixo.Busca = QStringLiteral("CAFE TIPO 1");
    tempo("prefixo_ms", prefixo);
    TFiltroLista parte = prefixo;
    parte.Busca = QStringLiteral("TIPO 42 5");
    parte.PorParte = true;
    {
        // The in-memory copy is loaded once per program, before the first search by part.
        TFiltroLista f = parte;
        f.Empresa = 1;
        f.Busca = QStringLiteral("ZZZ");
        modelo.Definir(MontarLista(f), f);
    }
    tempo("parte_ms", parte);
    TFiltroLista barras;
    barras.CampoOrdem = QStringLiteral("CODBARRA");
    barras.Busca = QStringLiteral("78900000123");
    tempo("barras_ms", barras);
    TFiltroLista preco;
    preco.CampoOrdem = QStringLiteral("PR_VENDA");
    preco.Busca = QStringLiteral("10,00");
    tempo("preco_ms", preco);
    preco.Decrescente = true;
    tempo("ordem_preco_ms", preco);

    {
        TFiltroLista f;
        f.Empresa = 1;
        QElapsedTimer t;
        t.start();
        const TContagem n = Contar(c, MontarLista(f));
        std::printf("contagem_ms %.1f\n", t.nsecsElapsed() / 1e6);
        std::printf("# %s\n", qPrintable(TextoContagem(n.Ativos, 0, true)));
    }

    // Ctrl+End on a search that holds every product: the grid asks for its last rows.
    TFiltroLista todos;
    todos.Empresa = 1;
    todos.CampoOrdem = QStringLiteral("PR_VENDA");
    todos.Busca = QStringLiteral("0,00");
    const TComandoLista cmd = MontarLista(todos);
    modelo.Definir(cmd, todos);
    primeiras(modelo);
    QElapsedTimer t;
    t.start();
    // The count the screen runs after the first rows, then the last rows on screen.
    modelo.Contar();
    const int n = modelo.rowCount();
    for (int r = std::max(0, n - LinhasNaTela); r < n; ++r)
        for (int col = 0; col < modelo.columnCount(); ++col)
            (void)modelo.data(modelo.index(r, col));
    std::printf("fim_ms %.1f\n", t.nsecsElapsed() / 1e6);
    // The true last product of that order.
    int ultimo = 0;
    {
        db::Query q(c);
        QVariantHash p = cmd.Parametros;
        q.exec(QStringLiteral("select pro.CODIGO from Produto PRO where 1 = 1") + cmd.filtro + cmd.filtro1 + cmd.filtro2 + cmd.ordemInversa
                   + QStringLiteral(" ROWS 1"),
               p);
        if (q.next())
            ultimo = int(q.field(0).asInt());
        q.close();
        c.commit();
    }
    std::printf("memoria_mb %.1f\n", pico());
    std::printf("ultimo_confere %s\n", n > 0 && modelo.Valor(n - 1, QStringLiteral("CODIGO")).toInt() == ultimo ? "sim" : "nao");
    return 0;
}
