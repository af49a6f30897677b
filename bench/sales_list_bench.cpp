// The sales list, its cancel, an item written into an open sale and the NF-e draft of a sale,
// on a loaded database.
//   sales_list_bench [fraction]
// SALES_LIST_BENCH_COPIA=file keeps a copy of the loaded database there, or loads that copy (of
// the same fraction) in place of the rows when the file exists.
// The database holds 500,000 sales over the last year with 3,000,000 items and 1,000,000
// payment rows, a third with an authorised NFC-e and one in fifty with an NF-e (times the
// fraction, default 1). Figures:
//   list_p95_ms    the list's first page after opening, after each state card and after
//                  "Sem nota" and "Com nota" (95th percentile of 20 rounds of the eight);
//                  target under 150 ms. The screen reads the counters after the first page
//                  is shown, on opening and on each document tab (a state card counts alike
//                  and keeps them): `contagens_p95_ms` prints them apart and
//                  `lista_e_contagens_p95_ms` the page with them where they are read;
//   cancel_p50_ms  cancelling a 20-item sale with three instalments, a serial number and a
//                  slip, the bank's write-off answered by an in-process fake bank (median of
//                  20); target under 200 ms;
//   item_p95_ms    one item entered into an open sale order by barcode as the screen enters
//                  it (look-up, checks, insert, stock, wholesale re-pricing, totals, the item
//                  list read again)
//                  (95th percentile of 200); target under 25 ms;
//   nfe_ms         the NF-e draft (header and 50 items, one transaction) of a 50-item sale
//                  (median of 10); target under 300 ms.

#include "bench/Carga.h"
#include "base/log/Log.h"
#include "catalogue/DMEstoque.h"
#include "sales/VendaPedido.h"
#include "core/data/Dados.h"
#include "core/data/ServicosVizinhos.h"
#include "payment/NFeVenda.h"
#include "platform/db/QueryModel.h"
#include "sales/quotes/CancelaVendaLista.h"
#include "sales/quotes/ListaVendas.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

using carga::insercao;
using carga::laco;
using carga::percentil;
using carga::v;

namespace {
double ms(const QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    const int vendas = std::max(5000, int(500000 * fracao));
    const int produtos = 1000;
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("sales_list_bench")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("sales_list_bench"));
    auto c = banco.conectar();
    // SALES_LIST_BENCH_COPIA names a copy of the loaded database: made after the load when the
    // file does not exist (to read the list's plans with isql), loaded instead of the rows when it does.
    const QString copia = qEnvironmentVariable("SALES_LIST_BENCH_COPIA");
    if (!copia.isEmpty() && QFile::exists(copia)) {
        c->close();
        QFile::remove(banco.arquivo());
        QFile::copy(copia, banco.arquivo());
        c = banco.conectar();
        std::printf("carga: copia %s\n", qPrintable(copia));
    } else {
        // The rows are loaded with forced writes off (a lost load is loaded again); the figures
        // are read with them on, as every database runs.
        c->close();
        db::Services(banco.params()).setForcedWrites(banco.arquivo(), false);
        c = banco.conectar();
        QElapsedTimer relogio;
        relogio.start();
        laco(*c, 1, 1, insercao(*c, QStringLiteral("EMPRESA"), {v("CODIGO", "1"), v("UF", "'SC'"), v("NFE_SERIE", "1"), v("N_INICIAL_NFE", "1"),
                                                                 v("USAR_NUMERO_INICIAL", "'N'"), v("CFOP", "'5102'"), v("CFOP_EXTERNO", "'6102'")}));
        laco(*c, 1, 1, insercao(*c, QStringLiteral("VENDAS_PARAMETROS"), {v("EMPRESA", "1"), v("CLIENTE_PADRAO", "1")}));
        laco(*c, 1, 1, insercao(*c, QStringLiteral("USUARIOS"), {v("CODIGO", "1")}));
        laco(*c, 1, 1, insercao(*c, QStringLiteral("CONTAS"), {v("CODIGO", "1"), v("TIPO", "'S'"), v("SITUACAO", "'A'"), v("ID_USUARIO", "1"),
                                                                v("LOTE", "1")}));
        c->execute(QStringLiteral("DELETE FROM PESSOA"));
        laco(*c, 1, 5000, insercao(*c, QStringLiteral("PESSOA"), {v("CODIGO", ":I"), v("RAZAO", "'CLIENTE ' || LPAD(:I, 5, '0')"), v("CLI", "'S'"),
                                                                  v("CNPJ", "'12345678909'"), v("UF", "IIF(MOD(:I, 2) = 0, 'SC', 'PR')"),
                                                                  v("ISENTO", "'1'"), v("ENDERECO", "'RUA A'"), v("NUMERO", "'1'"), v("BAIRRO", "'C'"),
                                                                  v("CEP", "'88500000'"), v("MUNICIPIO", "'LAGES'"), v("CODMUN", "4209300")}));
        laco(*c, 1, 50, insercao(*c, QStringLiteral("VENDEDORES"), {v("CODIGO", ":I"), v("NOME", "'VENDEDOR ' || :I")}));
        laco(*c, 1, produtos, insercao(*c, QStringLiteral("PRODUTO"), {v("CODIGO", ":I"), v("EMPRESA", "1"), v("DESCRICAO", "'PRODUTO ' || :I"),
                                                                       v("ATIVO", "'S'"), v("CODBARRA", "'789' || LPAD(:I, 10, '0')"), v("UNIDADE", "'UN'"),
                                                                       v("PR_VENDA", "10"), v("QTD_ATUAL", "1000000"), v("QTD_FISCAL", "1000000"),
                                                                       v("SERVICO", "'N'"), v("FABRICADO", "'N'"), v("COMPOSICAO", "'N'"),
                                                                       v("GRADE", "'N'"), v("CONTROLA_LOTE", "'N'"), v("CFOP", "'5102'"),
                                                                       v("TIPO", "'00-MERCADORIA'")}));
        laco(*c, 1, vendas, insercao(*c, QStringLiteral("VENDAS_MASTER"),
                                     {v("CODIGO", ":I"), v("FKEMPRESA", "1"), v("ID_CLIENTE", "MOD(:I, 5000) + 1"), v("FK_VENDEDOR", "MOD(:I, 50) + 1"),
                                      v("SITUACAO", "DECODE(MOD(:I, 10), 0, 'C', 1, 'G', 2, 'X', 3, 'A', 'F')"), v("TELA", "'VUK'"), v("FK_CAIXA", "1"),
                                      v("DATA_EMISSAO", "CURRENT_DATE - MOD(:I, 365)"), v("HORA", "CURRENT_TIME"), v("SUBTOTAL", "60"),
                                      v("TOTAL", "60"), v("TIPO", "'V'")}));
        laco(*c, 1, 6 * vendas, insercao(*c, QStringLiteral("VENDAS_DETALHE"),
                                         {v("CODIGO", ":I"), v("FKVENDA", "(:I + 5) / 6"), v("ITEM", "MOD(:I - 1, 6) + 1"),
                                          v("ID_PRODUTO", QStringLiteral("MOD(:I, %1) + 1").arg(produtos)), v("QTD", "1"), v("PRECO", "10"),
                                          v("VALOR_ITEM", "10"), v("TOTAL", "10"), v("SITUACAO", "'F'")}));
        laco(*c, 1, 2 * vendas, insercao(*c, QStringLiteral("VENDAS_FPG"), {v("CODIGO", ":I"), v("VENDAS_MASTER", "(:I + 1) / 2"), v("ID_FORMA", "1"),
                                                                            v("TIPO", "'D'"), v("VALOR", "30")}));
        laco(*c, 1, vendas / 3, insercao(*c, QStringLiteral("NFCE_MASTER"), {v("CODIGO", ":I"), v("FK_VENDA", ":I * 3"), v("SITUACAO", "'T'"),
                                                                             v("FKEMPRESA", "1"), v("NUMERO", ":I"),
                                                                             v("DATA_EMISSAO", "CURRENT_DATE - MOD(:I * 3, 365)")}));
        laco(*c, 1, vendas / 50, insercao(*c, QStringLiteral("NFE_MASTER"), {v("CODIGO", ":I"), v("FKVENDA", ":I * 50 + 1"), v("SITUACAO", "'2'"),
                                                                             v("FKEMPRESA", "1"), v("NUMERO", ":I"), v("SERIE", "'1'"), v("MODELO", "'55'"),
                                                                             v("DATA_EMISSAO", "CURRENT_DATE - MOD(:I * 50 + 1, 365)")}));
        c->execute(QStringLiteral("ALTER SEQUENCE GEN_NFE_MASTER_ID RESTART WITH %1").arg(vendas / 50 + 1));
        c->execute(QStringLiteral("ALTER SEQUENCE GEN_VENDAS_DETALHE_ID RESTART WITH %1").arg(6 * vendas + 100000));
        c->commit();
        std::printf("carga: %d vendas, %d itens, %d pagamentos em %.1f s\n", vendas, 6 * vendas, 2 * vendas, relogio.elapsed() / 1000.0);
        c->close();
        db::Services(banco.params()).setForcedWrites(banco.arquivo(), true);
        if (!copia.isEmpty())
            QFile::copy(banco.arquivo(), copia);
        c = banco.conectar();
    }
    // The index statistics of a database in use (the migrations made the indexes on empty tables).
    carga::estatisticas(*c, {QStringLiteral("VENDAS_MASTER"), QStringLiteral("VENDAS_DETALHE"), QStringLiteral("VENDAS_FPG"),
                             QStringLiteral("NFCE_MASTER"), QStringLiteral("NFE_MASTER"), QStringLiteral("PESSOA"), QStringLiteral("VENDEDORES")});

    TDados dados;
    Dados = &dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    dados.idCaixa = 1;
    dados.Lote = 1;
    dados.TerminalCaixa = true;
    dados.eSupervisor = true;
    dados.qryEmpresa.Abrir();

    // 1. The list as the screen loads it: the first page, then the counters when more than the
    // state card changed since they were last read (opening, "Sem nota", "Com nota").
    const QDate hoje = QDate::currentDate();
    db::QueryModel modelo(dados.Conexao);
    modelo.setPageSize(100);
    std::vector<double> lista, primeiras, contagens;
    std::optional<orcamento::TFiltroVendas> contado;
    for (int r = 0; r < 20; ++r) {
        contado.reset();   // each round opens the screen anew
        for (int passo = 0; passo < 8; ++passo) {
            orcamento::TFiltroVendas f;
            f.Empresa = 1;
            f.De = hoje.addDays(1 - hoje.dayOfWeek()).addDays(-7 * (r % 4));
            f.Ate = hoje;
            f.Descendente = true;
            f.Cartao = passo < 5 ? passo : 0;
            f.Documento = passo < 6 ? 0 : passo - 5;
            QElapsedTimer t;
            t.start();
            const orcamento::TConsultaVendas q = orcamento::ConsultaGradeVendas(f);
            modelo.setQuery(q.Sql, q.Params);
            primeiras.push_back(ms(t));
            if (!contado || !orcamento::MesmasContagensVenda(*contado, f)) {
                QElapsedTimer k;
                k.start();
                orcamento::LerContagensVenda(dados.Conexao, f);
                dados.Conexao.commit();
                contagens.push_back(ms(k));
                contado = f;
            }
            lista.push_back(ms(t));
            if (passo == 0 && modelo.rowCount() == 0)
                return 1;
        }
    }
    std::printf("contagens_p95_ms %.1f\nlista_e_contagens_p95_ms %.1f\n", percentil(contagens, 0.95), percentil(lista, 0.95));
    std::printf("list_p95_ms %.1f\n", percentil(primeiras, 0.95));

    // 2. Cancelling: 20 sales of 20 items, three instalments, a serial and a slip each.
    const int base = vendas + 1000;
    laco(*c, base, base + 19, insercao(*c, QStringLiteral("VENDAS_MASTER"), {v("CODIGO", ":I"), v("FKEMPRESA", "1"), v("ID_CLIENTE", "2"),
                                                                             v("SITUACAO", "'F'"), v("DATA_EMISSAO", "CURRENT_DATE"), v("TOTAL", "200")}));
    laco(*c, base * 20, base * 20 + 399,
         insercao(*c, QStringLiteral("VENDAS_DETALHE"), {v("CODIGO", QStringLiteral(":I + %1").arg(6 * vendas)), v("FKVENDA", ":I / 20"),
                                                         v("ITEM", "MOD(:I, 20) + 1"), v("ID_PRODUTO", "MOD(:I, 20) + 1"), v("QTD", "1"),
                                                         v("PRECO", "10"), v("TOTAL", "10"), v("ID_SERIAL", "IIF(MOD(:I, 20) = 0, :I / 20, NULL)")}));
    laco(*c, base, base + 19, insercao(*c, QStringLiteral("PRODUTO_SERIAL"), {v("CODIGO", ":I"), v("ID_PRODUTO", "1"), v("NUMERO_SERIE", "'SN' || :I"),
                                                                              v("SITUACAO", "'V'"), v("DATA_BAIXA", "CURRENT_DATE")}));
    laco(*c, base * 3, base * 3 + 59, insercao(*c, QStringLiteral("CRECEBER"), {v("CODIGO", ":I"), v("FK_VENDA", ":I / 3"), v("VALOR", "66.66"),
                                                                               v("VRECEBIDO", "0"), v("TIPO", "IIF(MOD(:I, 3) = 0, 'B', 'C')"),
                                                                               v("NBOLETO", "IIF(MOD(:I, 3) = 0, :I, NULL)")}));
    c->commit();
    // The fake bank writes the slip off at once.
    servicos::OnBaixarBoletosVenda = [](int, QString &) { return true; };
    TDMEstoque estoque(dados);
    orcamento::TCancelaVendaLista cancela(dados, estoque);
    std::vector<double> cancelar;
    for (int k = 0; k < 20; ++k) {
        QElapsedTimer t;
        t.start();
        if (!cancela.Recusa(base + k).isEmpty())
            return 2;
        cancela.Cancelar(base + k);
        cancelar.push_back(ms(t));
    }
    std::printf("cancel_p50_ms %.1f\n", percentil(cancelar, 0.5));

    // 3. An item into an open sale order: the product found by barcode and written with its
    // stock movement, wholesale re-pricing and totals (one transaction).
    // The disk of the moment: one page written through to the disk, as the engine writes each
    // page with forced writes (the item's time is mostly ten of these).
    std::vector<double> disco;
    {
        const QByteArray nome = QFile::encodeName(banco.arquivo() + QStringLiteral(".sonda"));
        const int fd = ::open(nome.constData(), O_WRONLY | O_CREAT | O_SYNC, 0600);
        const QByteArray pagina(8192, 'x');
        for (int k = 0; fd >= 0 && k < 50; ++k) {
            QElapsedTimer t;
            t.start();
            if (::pwrite(fd, pagina.constData(), size_t(pagina.size()), off_t(k % 10) * pagina.size()) != pagina.size())
                break;
            disco.push_back(ms(t));
        }
        if (fd >= 0)
            ::close(fd);
        ::unlink(nome.constData());
    }
    std::printf("disco: uma pagina gravada de forma sincrona p50 %.2f ms, p95 %.2f ms\n", percentil(disco, 0.5), percentil(disco, 0.95));
    pedido::TVendaPedido venda(dados, estoque);
    venda.inserevenda();
    std::vector<double> item;
    carga::Contador trabalhoItem;
    for (int i = 0; i < 200; ++i) {
        if (i % 20 == 0 && i > 0) {
            dados.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'F' WHERE CODIGO = :C"), {{QStringLiteral("C"), venda.Venda()}});
            dados.Conexao.commit();
            venda.inserevenda();
        }
        const db::Connection::Counters antes = dados.Conexao.counters();
        const double cpu0 = carga::cpuMs();
        QElapsedTimer t;
        t.start();
        const db::Decimal um(1, 0);
        const QString linha = QStringLiteral("789%1").arg(1 + (i * 37) % produtos, 10, 10, QLatin1Char('0'));
        const auto p = venda.PesquisaCodigo(linha, um);
        if (!p || !venda.LancaItem(&*p, linha, um, p->Preco))
            return 3;
        // The screen then shows the order's items.
        if (venda.Itens().empty())
            return 3;
        dados.Conexao.commit();
        item.push_back(ms(t));
        trabalhoItem.cpu.push_back(carga::cpuMs() - cpu0);
        trabalhoItem.somar(antes, dados.Conexao.counters());
    }
    // The engine's work per item, which the machine's load does not change: each page write is a
    // synchronous disk write (forced writes), so the time follows the disk's latency of the moment.
    std::printf("item: p50 %.1f ms, cpu p50 %.2f ms; %s\n", percentil(item, 0.5), percentil(trabalhoItem.cpu, 0.5),
                qPrintable(trabalhoItem.porOperacao()));
    std::printf("item_p95_ms %.1f\n", percentil(item, 0.95));

    // 4. The NF-e draft of a 50-item sale.
    const int nfeBase = base + 100;
    laco(*c, nfeBase, nfeBase + 9, insercao(*c, QStringLiteral("VENDAS_MASTER"), {v("CODIGO", ":I"), v("FKEMPRESA", "1"), v("ID_CLIENTE", "3"),
                                                                                  v("SITUACAO", "'X'"), v("DATA_EMISSAO", "CURRENT_DATE"),
                                                                                  v("SUBTOTAL", "500"), v("TOTAL", "500")}));
    laco(*c, nfeBase * 50, nfeBase * 50 + 499,
         insercao(*c, QStringLiteral("VENDAS_DETALHE"), {v("CODIGO", QStringLiteral(":I + %1").arg(6 * vendas + 1000)), v("FKVENDA", ":I / 50"),
                                                         v("ITEM", "MOD(:I, 50) + 1"), v("ID_PRODUTO", "MOD(:I, 50) + 1"), v("QTD", "1"),
                                                         v("PRECO", "10"), v("VALOR_ITEM", "10"), v("TOTAL", "10")}));
    laco(*c, nfeBase, nfeBase + 9, insercao(*c, QStringLiteral("VENDAS_FPG"), {v("CODIGO", QStringLiteral(":I + %1").arg(2 * vendas)),
                                                                               v("VENDAS_MASTER", ":I"), v("ID_FORMA", "1"), v("TIPO", "'D'"),
                                                                               v("VALOR", "500")}));
    c->commit();
    std::vector<double> nfe;
    for (int k = 0; k < 10; ++k) {
        fechamento::TNFeVenda n(dados, nfeBase + k);
        QElapsedTimer t;
        t.start();
        n.PrepararNFe();
        nfe.push_back(ms(t));
    }
    std::printf("nfe_ms %.1f\n", percentil(nfe, 0.5));
    servicos::OnBaixarBoletosVenda = nullptr;
    return 0;
}
