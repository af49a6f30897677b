// Hand tool: stages a month of a company the way the EFD screens do and prints every staging
// table. Holds the one-run-at-a-time lock while it works (with --segurar until Enter), so a
// second copy, or a generation on another computer, started meanwhile is refused.
//
// With --validar it prints, instead of the tables, the pre-validation findings of the staged
// month as the EFD screens' findings dialog shows them.
//
// uso: sped_vitrine PASTA [--empresa N] [--mes MM/AAAA] [--tela F|P] [--inventario DD/MM/AAAA] [--segurar] [--validar]

#include "core/data/BancoIni.h"
#include "core/data/Dados.h"
#include "fiscal/taxfiles/sped/DadosSped.h"
#include "fiscal/taxfiles/sped/SpedApuracao.h"
#include "fiscal/taxfiles/sped/SpedPreValidator.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Reads the options, settles the company and the month, and takes the run lock before touching any
// staging data. It then clears the staging, finds or creates the month's SPED row, and runs the
// imports, whose rows are later selected by that row's code. After that it either prints the
// pre-validation findings or sends one query per table through imprimir and ends with the E110 and
// E210 totals. The exit code is 2 for bad arguments, 1 when the connection, the lock or the
// staging fails, and 0 at the end of a run.
void imprimir(db::Connection &c, const QString &titulo, const QString &sql, int sped)
{
    // Reads in a transaction of its own, separate from the one main commits on the connection.
    auto tx = c.newTransaction(db::TxOptions::readOnlyCommitted());
    tx->start();
    db::Query q(c, tx.get());
    // The code is bound as :S, so each query passed in has to use that parameter name.
    q.exec(sql, {{QStringLiteral("S"), sped}});
    std::printf("\n== %s\n", qPrintable(titulo));
    QStringList nomes;
    // The heading comes from the query's own columns, so an empty table still prints its column
    // names and "(0 linhas)".
    for (int i = 0; i < q.fieldCount(); ++i)
        nomes << q.fieldName(i);
    std::printf("%s\n", qPrintable(nomes.join(QLatin1Char('|'))));
    int n = 0;
    while (q.next()) {
        QStringList v;
        for (int i = 0; i < q.fieldCount(); ++i)
            v << q.field(i).asString();
        std::printf("%s\n", qPrintable(v.join(QLatin1Char('|'))));
        ++n;
    }
    std::printf("(%d linhas)\n", n);
    tx->commit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments().mid(1);
    // The folder must come first; a leading "-" means it was left out and an option stands in its
    // place.
    if (a.isEmpty() || a[0].startsWith(QLatin1Char('-'))) {
        std::fputs("uso: sped_vitrine PASTA [--empresa N] [--mes MM/AAAA] [--tela F|P] [--inventario DD/MM/AAAA] [--segurar] [--validar]\n", stderr);
        return 2;
    }
    const QString pasta = a[0];
    int empresa = 0;
    QDate ini = QDate::currentDate();
    // Without --mes the run covers the current month, counted from day 1.
    ini = QDate(ini.year(), ini.month(), 1);
    QString tela = QStringLiteral("F");
    bool segurar = false, validar = false;
    QDate inventario;
    for (int i = 1; i < a.size(); ++i) {
        // An option that takes a value matches only if another argument follows, and ++i consumes
        // that value. "--mes" as the last argument therefore falls through to the unknown-option
        // branch. A company that is not a number becomes 0 and is looked up later. For the month,
        // "02/2024" is read as 01/02/2024.
        if (a[i] == u"--empresa" && i + 1 < a.size())
            empresa = a[++i].toInt();
        else if (a[i] == u"--mes" && i + 1 < a.size())
            ini = QDate::fromString(QStringLiteral("01/") + a[++i], QStringLiteral("dd/MM/yyyy"));
        else if (a[i] == u"--tela" && i + 1 < a.size())
            tela = a[++i].toUpper();
        else if (a[i] == u"--inventario" && i + 1 < a.size())
            inventario = QDate::fromString(a[++i], QStringLiteral("dd/MM/yyyy"));
        else if (a[i] == u"--segurar")
            segurar = true;
        else if (a[i] == u"--validar")
            validar = true;
        else {
            std::fprintf(stderr, "opção desconhecida: %s\n", qPrintable(a[i]));
            return 2;
        }
    }
    // QDate::fromString returns an invalid date for text that does not fit the format; it is
    // stopped here, before the end of the month is derived from it.
    if (!ini.isValid()) {
        std::fputs("mês inválido (MM/AAAA)\n", stderr);
        return 2;
    }
    // Last day of the month for any month length: 01/02/2024 goes to 01/03/2024 and back one day
    // to 29/02/2024.
    const QDate fim = ini.addMonths(1).addDays(-1);

    TDados dados;
    try {
        dados.Conexao.open(LerBancoIni(pasta));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "banco: %s\n", e.what());
        return 1;
    }
    db::Connection &c = dados.Conexao;
    // The active company: this computer's terminal row, else the first company.
    if (empresa <= 0)
        empresa = c.scalar(QStringLiteral("SELECT FIRST 1 COALESCE(EMPRESA_ATIVA, EMPRESA) FROM VENDAS_TERMINAIS WHERE UPPER(NOME) = UPPER(:N)"),
                           {{QStringLiteral("N"), TDados::Getcomputer()}})
                      .toInt();
    // No row for this computer leaves 0 here, and the lowest company code is used instead.
    if (empresa <= 0)
        empresa = c.scalar(QStringLiteral("SELECT MIN(CODIGO) FROM EMPRESA")).toInt();
    // Ends the transaction of the lookups above before the work starts.
    c.commit();
    // Company and user are set before qryEmpresa is opened and before sp is built over dados.
    dados.idEmpresa = empresa;
    dados.idUsuario = 1;
    dados.qryEmpresa.Abrir();

    sped::TDadosSped sp(dados);
    sp.DefinirEmpresa(empresa);
    // Must come before ApagaRegistro: a copy that cannot get the lock has to leave without
    // clearing what the other run is staging.
    if (!sp.TomarTrava()) {
        std::printf("%s\n", qPrintable(sped::MensagemSpedOcupado()));
        return 1;
    }
    // Both callbacks are set before the first staging call, so its messages and document counts
    // reach the console.
    sp.AoLog = [](const QString &l) { std::printf("log: %s\n", qPrintable(l)); };
    sp.AoProgresso = [](const QString &etapa, int n) { std::printf("%s: %d documentos\n", qPrintable(etapa), n); };
    try {
        // Clears the earlier staging first; the imports below then fill the tables for this run.
        sp.ApagaRegistro();
        // The run's header row, as the generation screens write it (under the lock).
        QVariant cod = c.scalar(QStringLiteral("SELECT CODIGO FROM SPED WHERE FK_EMPRESA = :E AND DATA_INI = :I AND DATA_FIM = :F"),
                                {{QStringLiteral("E"), empresa}, {QStringLiteral("I"), ini}, {QStringLiteral("F"), fim}});
        // A month staged before keeps its SPED code; only a new combination of company, start and
        // end gets a row.
        if (cod.isNull()) {
            // COALESCE makes the first code 1 when the table is empty; otherwise it is the highest
            // code plus one.
            const int novo = c.scalar(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM SPED")).toInt();
            c.execute(QStringLiteral("INSERT INTO SPED (CODIGO, DATA_INI, DATA_FIM, DTEMISSAO, REMESSA, SEMMOVIMENTO, FK_EMPRESA, FK_USUARIO) "
                                     "VALUES (:C, :I, :F, CURRENT_DATE, 'O', 'T', :E, 1)"),
                      {{QStringLiteral("C"), novo}, {QStringLiteral("I"), ini}, {QStringLiteral("F"), fim}, {QStringLiteral("E"), empresa}});
            cod = novo;
        }
        c.commit();
        // Set before the imports, and used again by the validator, the table queries and the
        // totals to select this run's rows.
        sp.CodSped = cod.toInt();
        std::printf("empresa %d, período %s a %s, SPED %d\n", empresa, qPrintable(ini.toString(QStringLiteral("dd/MM/yyyy"))),
                    qPrintable(fim.toString(QStringLiteral("dd/MM/yyyy"))), sp.CodSped);
        // Participants, units and products are staged before the documents, whose rows carry
        // FK_PARTICIPANTES, FK_PRODUTO and FK_UNIDADE.
        sp.ImportaParticipante(ini, fim, empresa);
        sp.ImportaUNidade(ini, fim, empresa);
        sp.ImportaProduto(ini, fim, empresa, tela);
        sp.ImportaEntradaCompra(ini, fim, empresa);
        sp.ImportaEntradaNFe(ini, fim, empresa);
        sp.ImportaSaidaNCFe(ini, fim, empresa);
        sp.ImportaSaidaNFe(ini, fim, empresa);
        // Runs after the four document imports, since each SPED_C190 row belongs to a SPED_C100
        // document.
        sp.REGC190(ini, fim, empresa);
        // Without --inventario the date is null, so isValid is false and the inventory step is
        // skipped.
        if (inventario.isValid())
            sp.ImportaInventario(inventario, empresa);
        const sped::TLinhaConfigSped cfg = sped::TLinhaConfigSped::DaEmpresa(c, empresa);
        c.commit();
        // Blanks and letter case are ignored, so " s " also turns the 1601 step on; an empty
        // setting leaves it out.
        if (cfg.Texto(QStringLiteral("IND_CART")).trimmed().toUpper() == QLatin1String("S"))
            sp.Importa1601(ini, fim, cfg.Texto(QStringLiteral("CONFIG_1601")));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "falha: %s\n", e.what());
        return 1;
    }
    if (validar) {
        sped::TSpedPreValidator v(c, sp.CodSped, empresa);
        // l is bound by reference, so v stays in scope until the findings are printed.
        const QVector<sped::TInconsistencia> &l = v.Validar();
        c.commit();
        // The findings are already in memory, so the lock can go before the printing. This branch
        // returns without reaching the --segurar wait.
        sp.LiberarTrava();
        std::printf("Pre-validacao: %d pendencia(s) detectada(s).\n\n%s\n", int(l.size()), qPrintable(sped::TextoPendencias(l)));
        return 0;
    }
    imprimir(c, QStringLiteral("SPED_PARTICIPANTES"), QStringLiteral("SELECT COD_PART, NOME, CNPJ, CPF, IE, COD_MUN, ENDERECO, NUMERO, BAIRRO FROM SPED_PARTICIPANTES WHERE FK_SPED = :S ORDER BY COD_PART"), sp.CodSped);
    imprimir(c, QStringLiteral("SPED_UNIDADE"), QStringLiteral("SELECT CODIGO, UNIDADE, DESCRICAO FROM SPED_UNIDADE WHERE FK_SPED = :S ORDER BY CODIGO"), sp.CodSped);
    imprimir(c, QStringLiteral("SPED_PRODUTOS"), QStringLiteral("SELECT FK_PRODUTO, DESCRICAO, COD_BARRA, TIPO_ITEM, COD_NCM, FK_UNIDADE FROM SPED_PRODUTOS WHERE FK_SPED = :S ORDER BY FK_PRODUTO"), sp.CodSped);
    imprimir(c, QStringLiteral("SPED_C100"), QStringLiteral("SELECT CODIGO, IND_OPER, IND_EMIT, COD_MOD, COD_SIT, SER, NUM_DOC, DT_DOC, VL_DOC, VL_MERC, IND_FRT, VL_BC_ICMS, VL_ICMS, VL_PIS, VL_COFINS, FK_PARTICIPANTES, CHV_NFE FROM SPED_C100 WHERE FK_SPED = :S ORDER BY CODIGO"), sp.CodSped);
    // Items are tied to the run only through their document, so the filter is on the joined
    // SPED_C100 row.
    imprimir(c, QStringLiteral("SPED_C170"), QStringLiteral("SELECT I.CODIGO, I.FK_C100, I.FK_PRODUTO, I.FK_UNIDADE, I.QTD, I.VL_ITEM, I.VL_DESC, I.CFOP, I.CST_ICMS, I.ALIQ_ICM, I.VL_ICMS, I.CST_IPI, I.CST_PIS, I.CST_COFINS, I.VL_OPR FROM SPED_C170 I JOIN SPED_C100 C ON C.CODIGO = I.FK_C100 WHERE C.FK_SPED = :S ORDER BY I.CODIGO"), sp.CodSped);
    imprimir(c, QStringLiteral("SPED_C190"), QStringLiteral("SELECT G.CODIGO, G.FK_C100, G.CST_ICMS, G.CFOP, G.ALIQ_ICMS, G.VL_OPR, G.VL_BC_ICMS, G.VL_ICMS, G.VL_BC_ICMS_ST, G.VL_ICMS_ST, G.VL_IPI FROM SPED_C190 G JOIN SPED_C100 C ON C.CODIGO = G.FK_C100 WHERE C.FK_SPED = :S ORDER BY G.CODIGO"), sp.CodSped);
    imprimir(c, QStringLiteral("SPED_H005"), QStringLiteral("SELECT CODIGO, DT_INVE, VL_INV FROM SPED_H005 WHERE FK_SPED = :S ORDER BY CODIGO"), sp.CodSped);
    // Same approach for the inventory items: FK_SPED is on the SPED_H005 header they point to.
    imprimir(c, QStringLiteral("SPED_H010"), QStringLiteral("SELECT H.FK_PRODUTO, H.FK_UNIDADE, H.QTD, H.VL_UNIT, H.VL_ITEM, H.CST_ICMS, H.BC_ICMS, H.VL_ICMS FROM SPED_H010 H JOIN SPED_H005 I ON I.CODIGO = H.FK_H005 WHERE I.FK_SPED = :S ORDER BY H.CODIGO"), sp.CodSped);
    imprimir(c, QStringLiteral("SPED_1601"), QStringLiteral("SELECT CODIGO, COD_PART_IP, TOT_VS, FK_EMPRESA FROM SPED_1601 WHERE FK_SPED = :S ORDER BY CODIGO"), sp.CodSped);
    {
        sped::TE110Totais t = sped::TSpedApuracao::ObterTotaisICMS(c, sp.CodSped);
        // The balance brought forward is not part of the staged totals; it is fetched by company
        // and start date and has to be filled in before CalcularE110 works out the result.
        t.SaldoCredorAnt = sped::TSpedApuracao::ObterSaldoCredorAnterior(c, empresa, ini);
        const sped::TE110Saldos e = sped::TSpedApuracao::CalcularE110(t);
        std::printf("\n== E110\nVL_TOT_DEBITOS %s VL_TOT_CREDITOS %s VL_SLD_CREDOR_ANT %s VL_SLD_APURADO %s VL_ICMS_RECOLHER %s VL_SLD_CREDOR_TRANSPORTAR %s\n",
                    qPrintable(e.VlTotDebitos.toString(2)), qPrintable(e.VlTotCreditos.toString(2)), qPrintable(e.VlSldCredorAnt.toString(2)),
                    qPrintable(e.VlSldApurado.toString(2)), qPrintable(e.VlIcmsRecolher.toString(2)), qPrintable(e.VlSldCredorTransportar.toString(2)));
        // The company's own state is passed to the per-state ST totals, which give one line for
        // each entry returned.
        const QString uf = c.scalar(QStringLiteral("SELECT UF FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}}).toString();
        c.commit();
        std::printf("== E210\n");
        for (const sped::TE210TotaisUF &u : sped::TSpedApuracao::ObterTotaisIcmsST_PorUF(c, sp.CodSped, uf))
            std::printf("%s VL_RETENCAO_ST %s VL_OUT_CRED_ST %s VL_BC_ICMS_ST %s\n", qPrintable(u.UF), qPrintable(u.Totais.VlRetencaoST.toString(2)),
                        qPrintable(u.Totais.VlOutCredST.toString(2)), qPrintable(u.Totais.VlBcIcmsSt.toString(2)));
    }
    if (segurar) {
        std::printf("\nTrava mantida; Enter a libera.\n");
        // stdout may be buffered, above all when redirected; without the flush the notice could
        // stay unseen while the program waits.
        std::fflush(stdout);
        std::string linha;
        // Returns on Enter and also at end of input, so with a closed stdin the lock is not held.
        std::getline(std::cin, linha);
    }
    // The lock is kept through all the printing, so no other run can restage the tables while they
    // are being read.
    sp.LiberarTrava();
    return 0;
}
