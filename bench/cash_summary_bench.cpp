// The cash summary of a busy day among a year of other batches, embedded.
//   cash_summary_bench [fraction]
// The batch measured has 10,000 sales (cash with change, credit and debit cards, PIX, a tenth
// paid by two methods), receipts of receivables, service-order money with its till movements,
// supplies and withdrawals; 364 other batches of 3,000 sales each stand around it. The
// fraction (default 1; 0.02 gives a run of a few seconds) scales both. Times, over 5 runs:
// rebuilding the summary (the six sources, the RESUMO_CAIXA rows, the expected cash), target
// under 1 s, and "Finalizar" with its postings, target under 1.5 s.

#include "checkout/ResumoCaixa.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "bench/Carga.h"
#include "tests/support/BancoTeste.h"

#include <QGuiApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;
using db::Decimal;

namespace {

// Column values are passed to insercao as SQL text, so whole numbers are turned into text here.
QString n(qint64 v)
{
    return QString::number(v);
}

// Sales [de, ate] spread over batches of `porLote` sales from batch `primeiro`: a till movement
// and one payment each (two for every tenth), cash with change for a quarter of them.
void vendas(db::Connection &c, int de, int ate, int porLote, int primeiro)
{
    // The division is between integers and drops the remainder, so each run of porLote sales
    // shares a batch. With de = 1, porLote = 3000 and primeiro = 1, sale 3000 falls in batch 1 and
    // sale 3001 in batch 2.
    const QString lote = QStringLiteral("(%1 + (:I - %2) / %3)").arg(primeiro).arg(de).arg(porLote);
    // One loop body holds all the rows of a sale, tied together by :I. Multiples of 4 are paid in
    // cash with a 100 note: sale 8 totals 18, so VALOR is 100 and TROCO 82. The other sales use
    // forms 2 to 4 without change. Sales ending in 7 get a second payment of 5; being odd, they
    // are not cash sales. Payment codes are :I * 2 and :I * 2 + 1, so the two cannot collide: sale
    // 17 uses 34 and 35.
    laco(c, de, ate,
         insercao(c, QStringLiteral("VENDAS_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("SITUACAO"), QStringLiteral("'F'")},
                   {QStringLiteral("FKEMPRESA"), QStringLiteral("1")}, {QStringLiteral("LOTE"), lote},
                   {QStringLiteral("FK_USUARIO"), QStringLiteral("1")}, {QStringLiteral("TOTAL"), QStringLiteral("10 + MOD(:I, 90)")}})
             + QStringLiteral(";")
             + insercao(c, QStringLiteral("CONTAS_MOVIMENTO"),
                        {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("ID_CONTA_CAIXA"), QStringLiteral("1")},
                         {QStringLiteral("ID_USUARIO"), QStringLiteral("1")}, {QStringLiteral("HISTORICO"), QStringLiteral("'VENDA ' || :I")},
                         {QStringLiteral("DATA"), QStringLiteral("CURRENT_DATE")}, {QStringLiteral("HORA"), QStringLiteral("CURRENT_TIME")},
                         {QStringLiteral("ENTRADA"), QStringLiteral("10 + MOD(:I, 90)")}, {QStringLiteral("SAIDA"), QStringLiteral("0")},
                         {QStringLiteral("FKVENDA"), QStringLiteral(":I")}, {QStringLiteral("LOTE"), lote}})
             + QStringLiteral(";")
             + insercao(c, QStringLiteral("VENDAS_FPG"),
                        {{QStringLiteral("CODIGO"), QStringLiteral(":I * 2")}, {QStringLiteral("VENDAS_MASTER"), QStringLiteral(":I")},
                         {QStringLiteral("ID_FORMA"), QStringLiteral("MOD(:I, 4) + 1")},
                         {QStringLiteral("VALOR"), QStringLiteral("IIF(MOD(:I, 4) = 0, 100, 10 + MOD(:I, 90))")},
                         {QStringLiteral("TROCO"), QStringLiteral("IIF(MOD(:I, 4) = 0, 90 - MOD(:I, 90), 0)")},
                         {QStringLiteral("TOTAL"), QStringLiteral("10 + MOD(:I, 90)")}, {QStringLiteral("SITUACAO"), QStringLiteral("'F'")}})
             + QStringLiteral(";IF (MOD(:I, 10) = 7) THEN ")
             + insercao(c, QStringLiteral("VENDAS_FPG"),
                        {{QStringLiteral("CODIGO"), QStringLiteral(":I * 2 + 1")}, {QStringLiteral("VENDAS_MASTER"), QStringLiteral(":I")},
                         {QStringLiteral("ID_FORMA"), QStringLiteral("2")}, {QStringLiteral("VALOR"), QStringLiteral("5")},
                         {QStringLiteral("TROCO"), QStringLiteral("0")}, {QStringLiteral("TOTAL"), QStringLiteral("5")},
                         {QStringLiteral("SITUACAO"), QStringLiteral("'F'")}}));
}

// Per batch [de, ate]: opening, supplies, withdrawals, service-order money and receipts.
void outros(db::Connection &c, int de, int ate, int porLote, int base)
{
    // Each batch owns a block of 1,000 codes from base + batch * 1000, and its opening takes the
    // first. With base 100,000,000, batch 5 opens with code 100,005,000, far above the sales' own
    // movement codes in the same table.
    laco(c, de, ate,
         insercao(c, QStringLiteral("CONTAS_MOVIMENTO"),
                        {{QStringLiteral("CODIGO"), QStringLiteral("%1 + :I * 1000").arg(base)}, {QStringLiteral("ID_CONTA_CAIXA"), QStringLiteral("1")},
                         {QStringLiteral("ID_USUARIO"), QStringLiteral("1")}, {QStringLiteral("HISTORICO"), QStringLiteral("'ABERTURA DE CAIXA '")},
                         {QStringLiteral("DATA"), QStringLiteral("CURRENT_DATE")}, {QStringLiteral("ENTRADA"), QStringLiteral("100")},
                         {QStringLiteral("SAIDA"), QStringLiteral("0")}, {QStringLiteral("FKVENDA"), QStringLiteral("0")},
                         {QStringLiteral("LOTE"), QStringLiteral(":I")}}));
    // The upper limit of 999 keeps k inside the batch's block of 1,000 codes; a larger k would run
    // into the next batch. The lower limit gives small batches at least one of each: 3,000 sales
    // give 30, and 50 sales give 1.
    const int extras = std::clamp(porLote / 100, 1, 999);   // 100 of each for a batch of 10,000 sales
    for (int k = 1; k <= extras; ++k) {
        // Batch 5 with k = 3 gives 100,005,003. The same code can serve several of the inserts
        // because they go to different tables.
        const QString cod = QStringLiteral("%1 + :I * 1000 + %2").arg(base).arg(k);
        // Each k adds four rows to each batch. An even k is a supply of 20 and an odd k a
        // withdrawal of 15, so 100 of them bring in 1,000 and take out 750. The service-order
        // money appears twice with the same text and the same 30, once in the till and once in
        // CAIXA; its till row adds 100,000,000 to the code because it shares the table with the
        // supply. The receipt of 25 goes to form 1 for an even k and to form 2 for an odd one.
        laco(c, de, ate,
             insercao(c, QStringLiteral("CONTAS_MOVIMENTO"),
                      {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("ID_CONTA_CAIXA"), QStringLiteral("1")},
                       {QStringLiteral("ID_USUARIO"), QStringLiteral("1")},
                       {QStringLiteral("HISTORICO"), QStringLiteral("IIF(MOD(%1, 2) = 0, 'SUPRIMENTO DE CAIXA', 'SANGRIA %1')").arg(k)},
                       {QStringLiteral("DATA"), QStringLiteral("CURRENT_DATE")},
                       {QStringLiteral("ENTRADA"), QStringLiteral("IIF(MOD(%1, 2) = 0, 20, 0)").arg(k)},
                       {QStringLiteral("SAIDA"), QStringLiteral("IIF(MOD(%1, 2) = 0, 0, 15)").arg(k)},
                       {QStringLiteral("FKVENDA"), QStringLiteral("0")}, {QStringLiteral("LOTE"), QStringLiteral(":I")}})
                 + QStringLiteral(";")
                 + insercao(c, QStringLiteral("CONTAS_MOVIMENTO"),
                            {{QStringLiteral("CODIGO"), cod + QStringLiteral(" + 100000000")}, {QStringLiteral("ID_CONTA_CAIXA"), QStringLiteral("1")},
                             {QStringLiteral("ID_USUARIO"), QStringLiteral("1")},
                             {QStringLiteral("HISTORICO"), QStringLiteral("'RECEBIMENTO OS No.%1 - DINHEIRO'").arg(k)},
                             {QStringLiteral("DATA"), QStringLiteral("CURRENT_DATE")}, {QStringLiteral("ENTRADA"), QStringLiteral("30")},
                             {QStringLiteral("SAIDA"), QStringLiteral("0")}, {QStringLiteral("FKVENDA"), QStringLiteral("0")},
                             {QStringLiteral("LOTE"), QStringLiteral(":I")}})
                 + QStringLiteral(";")
                 + insercao(c, QStringLiteral("CAIXA"),
                            {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                             {QStringLiteral("ID_USUARIO"), QStringLiteral("1")}, {QStringLiteral("TIPO_MOVIMENTO"), QStringLiteral("'OS'")},
                             {QStringLiteral("HISTORICO"), QStringLiteral("'RECEBIMENTO OS No.%1 - DINHEIRO'").arg(k)},
                             {QStringLiteral("FPG"), QStringLiteral("1")}, {QStringLiteral("ENTRADA"), QStringLiteral("30")},
                             {QStringLiteral("SAIDA"), QStringLiteral("0")}, {QStringLiteral("ID_SUBCAIXA"), QStringLiteral(":I")}})
                 + QStringLiteral(";")
                 + insercao(c, QStringLiteral("CRRECEBIMENTO"),
                            {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("FKRECEBER"), QStringLiteral("%1").arg(k)},
                             {QStringLiteral("FK_FORMA_PGTO"), QStringLiteral("MOD(%1, 2) + 1").arg(k)},
                             {QStringLiteral("FKUSUARIO"), QStringLiteral("1")}, {QStringLiteral("ID_SUBCAIXA"), QStringLiteral(":I")},
                             {QStringLiteral("VALOR_RECEBIDO"), QStringLiteral("25")}}));
    }
}

} // namespace

// Prepares the registers, loads the year and the day, sets the session to the day's batch and then
// times two operations on the same TResumoCaixa: five rebuilds, followed by five closings with the
// cash the last rebuild expected. A load error or a refused closing returns 1; missing a target
// only changes the word printed.
int main(int argc, char **argv)
{
    // Runs without a display unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Text that is not a number counts as 0 and is raised to 0.001, where the minimum sizes below
    // apply.
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.0;
    const int vendasLote = std::max(200, int(10000 * fracao));
    // The number of batches shrinks more slowly than their size, and stays at 364 from a fraction
    // of 0.2 upwards. At 0.02 there are 36 batches of 60 sales around a day of 200.
    const int lotesAno = std::max(4, int(364 * std::min(1.0, fracao * 5)));
    const int vendasPorLoteAno = std::max(50, int(3000 * fracao));
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("cash_summary_bench")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("cash_summary_bench"));
    TDados dados;
    // Code that reaches the session through this global pointer gets the same object as code that
    // is handed it. The object lives in main, so the pointer holds for the whole run.
    Dados = &dados;
    dados.Conexao.open(banco.params());
    db::Connection &c = dados.Conexao;

    QElapsedTimer relogio;
    relogio.start();
    // ID_PLANO_VENDA points at chart account 1, which is put in place just below.
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")},
                                                     {QStringLiteral("ID_PLANO_VENDA"), QStringLiteral("1")}}));
    // The sales' chart account the company points at (checked when a sale is concluded).
    c.execute(QStringLiteral("DELETE FROM PLANO WHERE CODIGO = 1"));
    // Inserted after the delete above, so code 1 is free whatever the migrated database brought
    // along.
    c.execute(insercao(c, QStringLiteral("PLANO"), {{QStringLiteral("CODIGO"), QStringLiteral("1")}, {QStringLiteral("DESCRICAO"), QStringLiteral("'VENDAS'")},
                                                   {QStringLiteral("DC"), QStringLiteral("'C'")}}));
    c.execute(insercao(c, QStringLiteral("USUARIOS"), {{QStringLiteral("CODIGO"), QStringLiteral("1")}, {QStringLiteral("LOGIN"), QStringLiteral("'ANA'")}}));
    c.execute(insercao(c, QStringLiteral("CONTAS"), {{QStringLiteral("CODIGO"), QStringLiteral("1")}, {QStringLiteral("DESCRICAO"), QStringLiteral("'CAIXA 1'")},
                                                     {QStringLiteral("TIPO"), QStringLiteral("'S'")}, {QStringLiteral("SITUACAO"), QStringLiteral("'A'")}}));
    // Code, description, TIPO and GERACR of each form. The codes have to fit the MOD(:I, 4) + 1
    // used in vendas, where form 1 is the one with change and so must be cash.
    const char *formas[][4] = {{"1", "DINHEIRO", "D", "X"}, {"2", "CARTAO CREDITO", "C", "D"}, {"3", "PIX", "I", "D"}, {"4", "CARTAO DEBITO", "E", "D"}};
    // Removes the forms already there, so codes 1 to 4 can be given out again.
    c.execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO"));
    for (auto &f : formas)
        c.execute(insercao(c, QStringLiteral("FORMA_PAGAMENTO"),
                           {{QStringLiteral("CODIGO"), QString::fromLatin1(f[0])}, {QStringLiteral("DESCRICAO"), QStringLiteral("'%1'").arg(QLatin1String(f[1]))},
                            {QStringLiteral("TIPO"), QStringLiteral("'%1'").arg(QLatin1String(f[2]))},
                            {QStringLiteral("GERACR"), QStringLiteral("'%1'").arg(QLatin1String(f[3]))}, {QStringLiteral("FKCONTADESTINO"), QStringLiteral("100")}}));
    // The terminal's name is the one set in dados.nometerminal before the summary is built.
    c.execute(insercao(c, QStringLiteral("VENDAS_TERMINAIS"), {{QStringLiteral("NOME"), QStringLiteral("'CAIXA01'")},
                                                              {QStringLiteral("TIPOFECHAMENTO"), QStringLiteral("'3'")},
                                                              {QStringLiteral("MEIAFOLHA"), QStringLiteral("'N'")}}));
    // These are the receivables that the receipts in outros point at through k, which reaches 100
    // at fraction 1. The customers cycle through 1 to 7, the people inserted by the next loop:
    // receivable 100 belongs to customer 3.
    for (int k = 1; k <= 100; ++k)
        c.execute(insercao(c, QStringLiteral("CRECEBER"), {{QStringLiteral("CODIGO"), n(k)}, {QStringLiteral("FKCLIENTE"), n(k % 7 + 1)}}));
    for (int k = 1; k <= 7; ++k)
        c.execute(insercao(c, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), n(k)}, {QStringLiteral("RAZAO"), QStringLiteral("'CLIENTE %1'").arg(k)}}));
    // Commits the registers before the large load, which has its own error handling.
    c.commit();

    // A year of other batches (1 .. lotesAno), then the day measured (batch lotesAno + 1).
    const int totalAno = lotesAno * vendasPorLoteAno;
    // The day's batch follows the last one of the year, so its block of codes in outros is free as
    // well.
    const int lote = lotesAno + 1;
    // Changed before each step, so that the error message tells which part of the load failed.
    const char *etapa = "vendas do ano";
    try {
        // Sales are numbered from 1 through the year, and the first batch is 1; at fraction 1 this
        // is 1,092,000 sales.
        vendas(c, 1, totalAno, vendasPorLoteAno, 1);
        etapa = "movimentos do ano";
        outros(c, 1, lotesAno, vendasPorLoteAno, 100000000);
        etapa = "vendas do dia";
        // Numbering goes on where the year stopped, 1,092,001 to 1,102,000 at fraction 1. porLote
        // equals the number of sales, so the division in vendas gives 0 for each of them and they
        // all land in the day's batch.
        vendas(c, totalAno + 1, totalAno + vendasLote, vendasLote, lote);
        etapa = "movimentos do dia";
        // The same base as for the year is fine, since the code also depends on the batch; the
        // range holds just this one.
        outros(c, lote, lote, vendasLote, 100000000);
    } catch (const db::Error &e) {
        std::printf("carga (%s): %s\n", etapa, qPrintable(e.message()));
        return 1;
    }
    // Firebird does not refresh an index's selectivity as rows go in. Recalculating it lets the
    // optimizer judge the batch index by the loaded data, not by the state before the load.
    c.execute(QStringLiteral("SET STATISTICS INDEX IDX_CONTAS_MOVIMENTO_LOTE"));
    c.commit();
    std::printf("carga: %d lotes de %d vendas e um lote de %d vendas em %.1f s\n", lotesAno, vendasPorLoteAno, vendasLote,
                relogio.elapsed() / 1000.0);

    // The session has to describe the rows just loaded: company, user and till 1, the day's batch
    // and the registered terminal.
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    dados.vUsuario = QStringLiteral("ANA");
    dados.idCaixa = 1;
    dados.Lote = lote;
    dados.nometerminal = QStringLiteral("CAIXA01");
    vuk::TResumoCaixa resumo(dados, lote, 1, 1);
    std::vector<double> montar, finalizar;
    // Rebuilds the same batch on the same object, so each run covers the same sales and movements.
    for (int i = 0; i < 5; ++i) {
        relogio.restart();
        resumo.ExecutaSql();
        montar.push_back(relogio.nsecsElapsed() / 1e6);
    }
    // Taken after the last rebuild: the cash declared as counted equals the cash expected, so the
    // closing is measured without a difference in the till.
    const Decimal contado = resumo.SaldoDinheiro;
    for (int i = 0; i < 5; ++i) {
        relogio.restart();
        // The five runs close the same batch with the same amount. A refusal ends the benchmark,
        // because its time would not be that of a full closing.
        if (!resumo.Finalizar(contado)) {
            std::printf("o fechamento foi recusado\n");
            return 1;
        }
        finalizar.push_back(relogio.nsecsElapsed() / 1e6);
    }
    std::printf("linhas do resumo: %zu, dinheiro esperado: %s\n", resumo.Linhas.size(), qPrintable(contado.toBrazilian(2)));
    // The target is judged by the median, so a single slow run shows up in the maximum without
    // changing the verdict.
    const double m = percentil(montar, 0.5), f = percentil(finalizar, 0.5);
    std::printf("montar o resumo: p50 %.1f ms, max %.1f ms (alvo 1000 ms) %s\n", m, *std::max_element(montar.begin(), montar.end()),
                m < 1000 ? "ok" : "ACIMA");
    std::printf("finalizar:       p50 %.1f ms, max %.1f ms (alvo 1500 ms) %s\n", f,
                *std::max_element(finalizar.begin(), finalizar.end()), f < 1500 ? "ok" : "ACIMA");
    return 0;
}
