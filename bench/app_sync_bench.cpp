// The sales app's database: push of customers and products to a MariaDB server, the same push
// again with nothing changed, and the download of orders as quotations.
//   app_sync_bench [fraction]     (20,000 customers, 100,000 products, 1,000 orders of 10 items
//                                  at fraction 1, the default)
// The MariaDB server is the one VAREJO_MYSQL_HOST / VAREJO_MYSQL_PORTA name, or one of its own; the
// local database an embedded migrated file. Prints envio_s (goal under 30), reenvio_s (goal under
// 10), reenvio_linhas (rows the second push wrote on either side, goal 0) and download_s (goal
// under 30), a point as decimal mark.

#include "base/log/Log.h"
#include "bench/Carga.h"
#include "core/data/Dados.h"
#include "fakes/ServidorMariaDB.h"
#include "fakes/TabelasApp.h"
#include "registers/appsync/SincronizacaoApp.h"
#include "registers/config/ConexaoApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using carga::insercao;
using carga::laco;

// Seeds the local database, then runs two pushes and a download through one TSincronizacaoApp,
// timing each on its own. The order matters: the second push is measured against what the first
// one left on the server, and the orders are inserted after both because they point at customers
// and products already pushed. A missing server, a failed connection or an exception ends the run
// with code 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;
    // A fraction of 0.5 gives 10,000 customers, 50,000 products and 500 orders; 0.001 gives the
    // floors of 200, 1,000 and 10.
    const int clientes = std::max(200, int(20000 * fracao)), produtos = std::max(1000, int(100000 * fracao)),
              pedidos = std::max(10, int(1000 * fracao));

    // Declared first so that it is destroyed last, after the connection and the synchroniser that
    // use it.
    fakes::ServidorMariaDB servidor;
    QString erro;
    // The tables are created only when the server answers, so erro stays empty if the server
    // itself is the problem; that is why both texts are printed.
    if (!servidor.Disponivel() || !fakes::CriarTabelasApp(servidor, &erro)) {
        std::fprintf(stderr, "MariaDB: %s%s\n", qPrintable(servidor.Erro()), qPrintable(erro));
        return 1;
    }
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("app_sync_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    // Has to match the EMPRESA value of the rows loaded below.
    dados.idEmpresa = 1;
    db::Connection &c = dados.Conexao;
    // Frees the codes from 1 upwards, which the two loads assign themselves.
    c.execute(QStringLiteral("DELETE FROM PESSOA"));
    c.execute(QStringLiteral("DELETE FROM PRODUTO"));
    c.commit();
    laco(c, 1, clientes,
         insercao(c, QStringLiteral("PESSOA"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("RAZAO"), QStringLiteral("'CLIENTE ' || :I")},
                   {QStringLiteral("FANTASIA"), QStringLiteral("'CLIENTE ' || :I")},
                   {QStringLiteral("CNPJ"), QStringLiteral("IIF(MOD(:I, 10) = 0, '', LPAD(:I, 3, '0') || '.456.789-' || LPAD(MOD(:I, 100), 2, '0'))")},
                   {QStringLiteral("IE"), QStringLiteral("''")},
                   {QStringLiteral("ENDERECO"), QStringLiteral("'RUA ' || MOD(:I, 500)")},
                   {QStringLiteral("MUNICIPIO"), QStringLiteral("'CAMPINAS'")},
                   {QStringLiteral("UF"), QStringLiteral("'SP'")},
                   {QStringLiteral("CLI"), QStringLiteral("'S'")},
                   {QStringLiteral("ATIVO"), QStringLiteral("'S'")}}));
    // The values derive from the code, so every run loads the same data. Product 42 gets barcode
    // '7890000000042' (13 digits), cost 4.2 and a stock of 42.5; each thousandth product has cost
    // and price zero.
    laco(c, 1, produtos,
         insercao(c, QStringLiteral("PRODUTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("'PRODUTO ' || :I")},
                   {QStringLiteral("CODBARRA"), QStringLiteral("'789' || LPAD(:I, 10, '0')")},
                   {QStringLiteral("UNIDADE"), QStringLiteral("'UN'")},
                   {QStringLiteral("ATIVO"), QStringLiteral("'S'")},
                   {QStringLiteral("PR_CUSTO"), QStringLiteral("MOD(:I, 1000) / 10.0")},
                   {QStringLiteral("PR_VENDA"), QStringLiteral("MOD(:I, 1000) / 7.0")},
                   {QStringLiteral("QTD_ATUAL"), QStringLiteral("MOD(:I, 77) + 0.5")}}));
    // Ends the load before any timer starts, so its commit is not counted in the push.
    c.commit();

    config::TConexaoApp conexao;
    if (!conexao.Abrir(fakes::ParametrosApp(servidor))) {
        std::fprintf(stderr, "conexão: %s\n", qPrintable(conexao.Erro()));
        return 1;
    }
    appsync::TSincronizacaoApp s(dados, conexao.Banco());
    // The flags are positional: first and third stages on, second and fourth off. Both pushes
    // share this object, so the second repeats the first exactly.
    const appsync::TEtapasEnvio etapas{true, false, true, false};
    QElapsedTimer t;
    try {
        t.start();
        s.Enviar(etapas);
        const double envio = t.nsecsElapsed() / 1e9;
        // start() on a running timer sets it back to zero, so this figure leaves out the first
        // push.
        t.start();
        const appsync::TLinhas de_novo = s.Enviar(etapas);
        const double reenvio = t.nsecsElapsed() / 1e9;

        // Orders made in the app by the customers pushed, each of ten products.
        servidor.Executar(QStringLiteral("INSERT INTO orcamento (codigo, data, fk_cliente, forma_pagamento, situacao, total, subtotal, desconto, "
                                         "fk_vendedor) SELECT seq, '2026-12-01', 1 + MOD(seq * 7, %1), 'PIX', 'A', 100.00, 100.50, 0.50, 1 "
                                         "FROM seq_1_to_%2")
                              .arg(clientes)
                              .arg(pedidos));
        // Joining the two sequences gives ten rows per order, and fk_orcamento relies on the
        // orders having been numbered from 1. Order 3 takes products 32 to 41. Ten items of 10.05
        // make the 100.50 subtotal of the order, less 0.50 the total of 100.00.
        servidor.Executar(QStringLiteral("INSERT INTO orcamento_item (fk_orcamento, fk_produto, qtd, preco, total) "
                                         "SELECT o.seq, 1 + MOD(o.seq * 10 + i.seq, %1), 1.000, 10.05, 10.05 FROM seq_1_to_%2 o, seq_1_to_10 i")
                              .arg(produtos)
                              .arg(pedidos));
        // Started after both inserts, so making the orders is not part of the download time.
        t.start();
        s.Baixar();
        const double download = t.nsecsElapsed() / 1e9;
        const int importados = c.scalar(QStringLiteral("SELECT COUNT(*) FROM ORCAMENTO_ITEM")).toInt();
        c.commit();
        // A difference is reported on stderr beside the figures, but the exit code stays 0.
        if (importados != pedidos * 10)
            std::fprintf(stderr, "itens importados: %d de %d\n", importados, pedidos * 10);
        std::printf("envio_s %.2f\nreenvio_s %.2f\nreenvio_linhas %d\ndownload_s %.2f\n", envio, reenvio, de_novo.App + de_novo.Local, download);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "falha: %s\n", e.what());
        return 1;
    }
    return 0;
}
