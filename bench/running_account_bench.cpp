// The customer running account, the amount in words and the payment-method usage check.
//   running_account_bench [fraction]
// 200,000 running-account rows of 2,000 customers, one of whom has 50,000 of them, and
// 1,000,000 sale payments (VENDAS_FPG) and cash-book rows (CAIXA) spread over eight methods; the
// fraction (default 1; 0.01 gives a run of seconds) scales every count. Figures, over 20 runs:
// that customer's account with its balance as the screen opens it (the person the name finds,
// the list's first page of 200 rows, the counters and the footer), target p95 under 100 ms; ValorPorExtenso of 100,000
// amounts, target under 300 ms; the usage check of one method, target under 300 ms (after the
// fold of the uses' summary that the back office runs at its start).

#include "bench/Carga.h"
#include "core/data/Dados.h"
#include "core/util/Extenso.h"
#include "finance/CadastroFormas.h"
#include "finance/FichaCliente.h"
#include "finance/Resumos.h"
#include "platform/db/QueryModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.0001, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("running_account_bench"));
    // RUNNING_ACCOUNT_BENCH_COPIA names a copy of the loaded database (embedded only): made
    // after the load when the file does not exist, loaded in place of the rows when it does.
    const QString copia = qEnvironmentVariable("RUNNING_ACCOUNT_BENCH_COPIA");
    const bool reusar = !copia.isEmpty() && banco.params().host.isEmpty() && QFile::exists(copia);
    if (reusar) {
        QFile::remove(banco.arquivo());
        QFile::copy(copia, banco.arquivo());
    }
    TDados dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    db::Connection &c = dados.Conexao;
    const int contas = std::max(100, int(200000 * fracao));
    const int doCliente = std::max(25, int(50000 * fracao));
    const int pagamentos = std::max(100, int(1000000 * fracao));
    QElapsedTimer t;
    t.start();
    if (!reusar) try {
        laco(c, 1, 1,
             insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("RAZAO"), QStringLiteral("'LOJA'")},
                                                    {QStringLiteral("FANTASIA"), QStringLiteral("'LOJA'")},
                                                    {QStringLiteral("PESQUISA_POR_PARTE"), QStringLiteral("'N'")}}));
        c.execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO"));
        c.commit();
        laco(c, 1, 8,
             insercao(c, QStringLiteral("FORMA_PAGAMENTO"), {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                                                            {QStringLiteral("DESCRICAO"), QStringLiteral("'FORMA ' || :I")},
                                                            {QStringLiteral("TIPO"), QStringLiteral("'D'")}}));
        // Customer 1 is "CLIENTE DA BENCH"; the others have names that do not begin with it.
        laco(c, 1, 2000,
             insercao(c, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                                                   {QStringLiteral("RAZAO"), QStringLiteral("IIF(:I = 1, 'CLIENTE DA BENCH', 'PESSOA ' || :I)")},
                                                   {QStringLiteral("CLI"), QStringLiteral("'S'")}}));
        laco(c, 1, contas,
             insercao(c, QStringLiteral("PESSOA_CONTA"),
                      {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                       {QStringLiteral("FKPESSOA"), QStringLiteral("IIF(:I <= %1, 1, 2 + MOD(:I, 1999))").arg(doCliente)},
                       {QStringLiteral("FKEMPRESA"), QStringLiteral("1")},
                       {QStringLiteral("DATA_EMISSAO"), QStringLiteral("CURRENT_DATE - MOD(:I, 700)")},
                       {QStringLiteral("HISTORICO"), QStringLiteral("'LANCAMENTO ' || :I")},
                       {QStringLiteral("ENTRADA"), QStringLiteral("IIF(MOD(:I, 3) = 0, 10 + MOD(:I, 50), 0)")},
                       {QStringLiteral("SAIDA"), QStringLiteral("IIF(MOD(:I, 3) = 0, 0, 5 + MOD(:I, 40))")},
                       {QStringLiteral("FK_FPG"), QStringLiteral("1 + MOD(:I, 8)")}}));
        laco(c, 1, pagamentos,
             insercao(c, QStringLiteral("VENDAS_FPG"), {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                                                       {QStringLiteral("VENDAS_MASTER"), QStringLiteral(":I")},
                                                       {QStringLiteral("ID_FORMA"), QStringLiteral("1 + MOD(:I, 8)")},
                                                       {QStringLiteral("VALOR"), QStringLiteral("10")}})
                 + QStringLiteral(";")
                 + insercao(c, QStringLiteral("CAIXA"), {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                                                        {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                                                        {QStringLiteral("FKCONTA"), QStringLiteral("1")},
                                                        {QStringLiteral("EMISSAO"), QStringLiteral("CURRENT_DATE - MOD(:I, 700)")},
                                                        {QStringLiteral("FPG"), QStringLiteral("1 + MOD(:I, 8)")},
                                                        {QStringLiteral("ENTRADA"), QStringLiteral("10")}}));
        c.execute(QStringLiteral("SET STATISTICS INDEX IDX_PESSOA_CONTA_PESSOA"));
        c.commit();
    } catch (const db::Error &e) {
        std::printf("carga: %s\n", qPrintable(e.message()));
        return 1;
    }
    if (!reusar && !copia.isEmpty() && banco.params().host.isEmpty()) {
        c.close();
        QFile::copy(banco.arquivo(), copia);
        c.open(banco.params());
    }
    // The index statistics of a database in use (the migrations made the indexes on empty tables).
    carga::estatisticas(c, {QStringLiteral("PESSOA_CONTA"), QStringLiteral("PESSOA"), QStringLiteral("VENDAS_FPG"), QStringLiteral("CAIXA")});
    std::printf("carga: %d lancamentos da ficha (%d do cliente), %d pagamentos e linhas de caixa em %.1f s\n", contas, doCliente, pagamentos,
                t.elapsed() / 1000.0);

    // The screen opened on the customer's name: list (first rows), counters, balance.
    std::vector<double> ficha;
    qint64 linhas = 0;
    financeiro::TotaisFicha totais;
    // The grid's first page, read as the screen reads it.
    db::QueryModel pagina(c);
    pagina.setPageSize(200);
    for (int i = 0; i < 20; ++i) {
        financeiro::FiltroFicha f;
        f.empresa = 1;
        f.coluna = financeiro::cfCliente;
        f.texto = QStringLiteral("CLIENTE DA BENCH");
        t.restart();
        f.pessoa = financeiro::PessoaDaBuscaFicha(c, f);
        const financeiro::ConsultaLista cl = financeiro::ConsultaFicha(f);
        pagina.setQuery(cl.sql, cl.params);
        linhas = pagina.rowCount();
        totais = financeiro::LerContadoresFicha(c, f);
        ficha.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("ficha do cliente: %lld linhas na grade, %lld lancamentos, saldo %s\n", linhas, totais.contagens[0],
                qPrintable(totais.Saldo().toBrazilian(2)));
    const double p95 = percentil(ficha, 0.95);
    std::printf("ficha_p95_ms %.1f\n", p95);

    t.restart();
    qint64 tamanho = 0;
    for (int i = 0; i < 100000; ++i)
        tamanho += ValorPorExtenso(db::Decimal(qint64(i) * 7919 % 100000000000LL, 2)).size();
    const double extenso = t.nsecsElapsed() / 1e6;
    std::printf("extenso_100k_ms %.1f\n", extenso);

    // The back office folds the summary of the methods' uses at its start once it has piled up;
    // the rows loaded above are its differences since then.
    t.restart();
    financeiro::CompactarResumoUsoFormasSeCresceu(c);
    std::printf("resumo dos usos das formas compactado em %.1f ms\n", t.nsecsElapsed() / 1e6);
    std::vector<double> uso;
    financeiro::Usos u;
    for (int i = 0; i < 5; ++i) {
        t.restart();
        u = financeiro::ContarUsos(c, 3);
        uso.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("usos da forma 3: %s\n", qPrintable(u.linhas.join(QStringLiteral("; "))));
    const double usoMs = percentil(uso, 0.5);
    std::printf("uso_forma_ms %.1f\n", usoMs);
    std::printf("alvos: ficha p95 < 100 ms %s, extenso < 300 ms %s, uso < 300 ms %s (%lld caracteres)\n", p95 < 100 ? "ok" : "ACIMA",
                extenso < 300 ? "ok" : "ACIMA", usoMs < 300 ? "ok" : "ACIMA", tamanho);
    return 0;
}
