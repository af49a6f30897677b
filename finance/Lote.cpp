/*
 * Settles several marked titles of one person in a single operation, for receivables or payables,
 * and undoes individual receipts and payments. Preparar loads the marked titles and fills a Lote;
 * the free Lote functions keep its percentages, amounts and totals in step while it is edited.
 * Gravar validates it, reads and locks the titles again, lets Ratear split the payment, and writes
 * the batch, receipts, titles and cash rows in one transaction. A reversal deletes one receipt
 * with its cash rows and works the title out again from what remains.
 */
#include "finance/Lote.h"

#include "core/cash/TravaFormaPagamento.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "core/data/UnidadeTrabalho.h"
#include "finance/Receber.h"

#include <QTime>
#include <stdexcept>

namespace financeiro {

namespace {

// Keeps the Decimal type inside the QVariant, so an amount is not turned into a floating-point
// number on its way to the statement.
QVariant decLote(const Decimal &v) { return QVariant::fromValue(v); }
Decimal cem() { return Decimal::fromInt(100); }
// Drops the extra places without rounding: 1.2349 becomes 1.234.
Decimal corta3(const Decimal &v) { return TDados::Truncar(v, 3); }
Decimal corta2(const Decimal &v) { return TDados::Truncar(v, 2); }
// A value cut to three places as a two-decimal column stores it.
Decimal guarda3(const Decimal &v) { return corta3(v).rounded(2); }
Decimal r2(const Decimal &v) { return v.rounded(2); }
Decimal maxZero(const Decimal &v) { return v.isNegative() ? Decimal() : v; }

using dados::novaTransacao;

using dados::emTransacao;

// Reads inside the caller's transaction. An unknown person gives an empty name, which does not
// stop the batch.
QString nomePessoa(TDados &d, db::Transaction &tx, int codigo)
{
    db::Query q(d.Conexao, &tx);
    q.exec(QStringLiteral("SELECT RAZAO FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    const QString r = q.next() ? q.field(0).asString().trimmed() : QString();
    q.close();
    return r;
}

// Inserts one CAIXA row with the next code.
void inserirCaixa(TDados &d, db::Transaction &tx, QVariantHash campos)
{
    // The hash is passed by value, so the code and times added here do not reach the caller's
    // copy. Gravar relies on this when it reuses one hash for the receipt row and the fee row.
    campos.insert(QStringLiteral("CODIGO"),
                  d.ProximoCodigoGerador(QStringLiteral("CAIXA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CAIXA"), &tx));
    campos.insert(QStringLiteral("DT_CADASTRO"), QDate::currentDate());
    campos.insert(QStringLiteral("HORA_EMISSAO"), QTime::currentTime());
    // Each key is used both as a column name and as a parameter name, so a caller may pass only
    // real CAIXA columns. Sorting makes the statement text the same for the same set of fields, as
    // QHash gives no fixed order.
    QStringList nomes = campos.keys();
    nomes.sort();
    QStringList marcas;
    for (const QString &n : nomes)
        marcas << u':' + n;
    db::Query q(d.Conexao, &tx);
    q.exec(QStringLiteral("INSERT INTO CAIXA (%1) VALUES (%2)").arg(nomes.join(u','), marcas.join(u',')), campos);
}

void pontoDe(const std::function<void(const QString &)> &f, const QString &passo)
{
    if (f)
        f(passo);
}

} // namespace

// --- arithmetic ---

std::vector<ParteLote> Ratear(Lado lado, const std::vector<TituloLote> &titulos, const Lote &lote)
{
    std::vector<ParteLote> r;
    // The principal is used up title by title, in the order given: earlier titles are covered in
    // full, one may be covered in part, and the rest get nothing. The order of the vector
    // therefore decides who is paid first.
    const Decimal L = lote.Principal();
    Decimal S, A;
    // Receivables are cut to three places before rounding to two; payables are rounded directly.
    // Interest, discount and net value of each part go through the same rule.
    auto ajusta = [lado](const Decimal &v) { return lado == Lado::Receber ? guarda3(v) : r2(v); };
    for (const TituloLote &t : titulos) {
        // S includes the current title, while A holds only the balances before it.
        S += t.restante;
        // With a principal of 150 and three titles of 100, the first gets 100 because 150 covers S
        // = 100. The second gets 150 - 100 = 50, since S is now 200. The third comes to 150 - 200
        // = -50 and is skipped below.
        Decimal p = L >= S ? t.restante : L - A;
        if (p > t.restante) {
            TLog::Aviso(QStringLiteral("Financeiro"), QStringLiteral("baixa em lote: parcela acima do titulo"),
                        QStringLiteral("titulo %1 | parcela %2 limitada ao saldo %3")
                            .arg(t.codigo)
                            .arg(p.toString(2), t.restante.toString(2)));
            p = t.restante;
        }
        if (!(p > Decimal()))
            continue;
        ParteLote x;
        x.titulo = t.codigo;
        x.parcela = r2(p);
        // The title's share of the principal, kept to twelve places so that rounding happens only
        // on the final amounts. With interest of 9.00 over parts of 100 and 50, the shares come to
        // 6.00 and 3.00.
        const Decimal w = L > Decimal() ? p.divided(L, 12) : Decimal();
        x.juros = ajusta(lote.jurosValor * w);
        // The percentage is measured on this title's part, not on the batch: 6.00 on a part of 100
        // is 6.00. Negative interest is recorded as zero percent.
        x.percJuros = maxZero(x.juros * cem()).divided(p, 2);
        x.desconto = ajusta(lote.descontoValor * w);
        x.percDesconto = lote.descontoPerc.divided(cem(), 2);
        x.valor = ajusta(p + x.juros - x.desconto);
        r.push_back(x);
        // Adds the full balance, not the part paid. After a partly covered title this puts A above
        // the principal, so each later title comes out negative and is skipped.
        A += t.restante;
    }
    return r;
}

void LoteTotais(Lote &l)
{
    // The order matters, as the final total starts from the total with interest. Each function
    // that changes interest or discount ends here, so the totals never lag behind.
    l.totalCJuros = r2(l.saldo + l.jurosValor);
    l.totalFinal = r2(l.totalCJuros - l.descontoValor);
}

void LoteJurosPeloPercentual(Lado lado, Lote &l)
{
    // Ten places are kept until the side's own rounding: 2.5 percent of 1234.50 is 30.8625, stored
    // as 30.86.
    const Decimal v = (l.jurosPerc * l.saldo).divided(cem(), 10);
    l.jurosValor = lado == Lado::Receber ? guarda3(v) : r2(v);
    LoteTotais(l);
}

void LotePercentualPelosJuros(Lado lado, Lote &l)
{
    // A zero balance has no percentage and would mean dividing by zero.
    if (l.saldo.isZero()) {
        l.jurosPerc = Decimal();
    } else if (lado == Lado::Receber) {
        // Interest of 30.86 on 1234.50 is 2.499797 percent; cut to 2.499 and then rounded, it
        // shows as 2.50.
        l.jurosPerc = maxZero(guarda3((l.jurosValor * cem()).divided(l.saldo, 6)));
    } else {
        l.jurosPerc = maxZero((r2(l.jurosValor) * cem()).divided(r2(l.saldo), 2));
    }
    LoteTotais(l);
}

void LoteDescontoPeloPercentual(Lado lado, Lote &l)
{
    // Remembers that the percentage was the last thing entered, so LoteTotalPago later derives the
    // amount from it and not the other way round.
    l.descontoPeloValor = false;
    // The sides differ by up to a cent: 1.5 percent of 333.33 is 4.99995, which a receivable cuts
    // to 4.999 and rounds to 5.00, while a payable cuts straight to 4.99.
    if (lado == Lado::Receber)
        l.descontoValor = guarda3((l.descontoPerc * l.saldo).divided(cem(), 10));
    else
        l.descontoValor = corta2((corta2(l.saldo) * corta2(l.descontoPerc)).divided(cem(), 10));
    LoteTotais(l);
}

void LotePercentualPeloDesconto(Lado lado, Lote &l)
{
    // From here on the discount amount is the fixed figure and its percentage the derived one,
    // until a percentage is entered again.
    l.descontoPeloValor = true;
    if (l.saldo.isZero())
        l.descontoPerc = Decimal();
    else if (lado == Lado::Receber)
        l.descontoPerc = (l.descontoValor * cem()).divided(l.saldo, 2);
    else
        l.descontoPerc = (r2(l.descontoValor) * cem()).divided(r2(l.saldo), 2);
    LoteTotais(l);
}

void LoteTotalPago(Lado lado, Lote &l, const Decimal &totalPago)
{
    // The paid total is stored first, then the discount is worked out again from whichever of its
    // two figures was entered last. Both branches end in LoteTotais, so the totals are refreshed
    // as well.
    l.totalPago = r2(totalPago);
    if (l.descontoPeloValor)
        LotePercentualPeloDesconto(lado, l);
    else
        LoteDescontoPeloPercentual(lado, l);
}

// --- the batch ---

std::function<void(const QString &)> TBaixaLote::OnPontoDeGravacao;

TBaixaLote::TBaixaLote(TDados &dados, Lado lado) : d_(dados), lado_(lado) {}

// Reads the titles that the current user marked for this person and that still have a balance.
// Marks of other users do not count. Nothing is locked here, so Gravar reads the same selection
// again before writing.
std::vector<TituloLote> TBaixaLote::Marcados(int pessoa, const QDate &hoje)
{
    const bool receber = lado_ == Lado::Receber;
    EmpresaFinanceiro emp;
    // The company's interest settings matter only to receivables; for payables they are not read
    // and the interest stays at zero.
    if (receber)
        emp = TBaixaReceber(d_).LerEmpresa(&d_.Conexao.reading());
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("SELECT CODIGO, %1, FKEMPRESA, DATA, DOC, VL_RESTANTE, DTVENCIMENTO FROM %2 "
                          "WHERE FLAG = 'S' AND FK_USUARIO = :U AND %1 = :P AND VL_RESTANTE > 0 ORDER BY CODIGO")
               .arg(receber ? QStringLiteral("FKCLIENTE") : QStringLiteral("FKFORNECE"),
                    receber ? QStringLiteral("CRECEBER") : QStringLiteral("CPAGAR")),
           {{QStringLiteral("U"), d_.idUsuario}, {QStringLiteral("P"), pessoa}});
    std::vector<TituloLote> r;
    while (q.next()) {
        TituloLote t;
        t.codigo = int(q.field(0).asInt());
        t.pessoa = int(q.field(1).asInt());
        t.empresa = int(q.field(2).asInt());
        t.data = q.field(3).asDate();
        t.doc = q.field(4).asString().trimmed();
        t.restante = q.field(5).asDecimal();
        t.vencimento = q.field(6).asDate();
        if (receber) {
            // A title without a valid due date is never late, so it carries no interest.
            t.diasAtraso = t.vencimento.isValid() ? TDados::DiasAtraso(t.vencimento, hoje, emp.carenciaJuros) : 0;
            // The daily rate is a percentage of the open balance. At 0.1 a day, 10 days late on
            // 250.00 gives 0.1 * 10 * 250 / 100 = 2.50.
            t.juros = corta3((emp.jurosDia * Decimal::fromInt(t.diasAtraso) * t.restante).divided(cem(), 10));
        }
        t.saldoComJuros = corta3(t.restante + t.juros);
        r.push_back(t);
    }
    q.close();
    return r;
}

// On a refusal the titles found are already in titulos but lote is untouched, so the caller must
// check the result before using the batch.
std::optional<Recusa> TBaixaLote::Preparar(int pessoa, const QDate &hoje, Lote &lote, std::vector<TituloLote> &titulos)
{
    titulos = Marcados(pessoa, hoje);
    if (titulos.size() < 2)
        return Recusa{QStringLiteral("Atenção"),
                      QStringLiteral("Não é possivel fazer baixa em lote para apenas um registro!\r\nFaça a baixa individual!"), QString()};
    // Starts from a fresh batch so that amounts from an earlier preparation cannot carry over.
    lote = Lote();
    lote.data = hoje;
    Decimal saldo, juros, comJuros;
    for (const TituloLote &t : titulos) {
        saldo += t.restante;
        juros += t.juros;
        comJuros += t.saldoComJuros;
    }
    // The sums are added up first and rounded once, instead of rounding title by title.
    lote.saldo = r2(saldo);
    lote.jurosValor = lado_ == Lado::Receber ? r2(juros) : Decimal();
    lote.totalCJuros = lado_ == Lado::Receber ? r2(comJuros) : lote.saldo;
    if (lado_ == Lado::Receber && lote.saldo > Decimal() && lote.totalCJuros > Decimal())
        lote.jurosPerc = maxZero(cem() - (lote.saldo * cem()).divided(lote.totalCJuros, 6)).rounded(2);
    lote.totalFinal = r2(lote.totalCJuros - lote.descontoValor);
    // The company's general cash account is proposed as the default. The plan of accounts is not
    // filled in, and Validar refuses the batch until it is.
    lote.fkConta = TBaixaReceber(d_).LerEmpresa(&d_.Conexao.reading()).idCaixaGeral;
    lote.fkFpg = 1;
    return std::nullopt;
}

bool TBaixaLote::JurosEditaveis()
{
    // Payables accept typed interest at all times. Receivables accept it only while the company
    // has no daily rate, because with a rate the interest is computed from the days late.
    if (lado_ == Lado::Pagar)
        return true;
    return !(TBaixaReceber(d_).LerEmpresa(&d_.Conexao.reading()).jurosDia > Decimal());
}

// Reports the first problem found, so the order of the tests decides which message the user sees.
// It looks only at the batch passed in and reads nothing from the database.
std::optional<Recusa> TBaixaLote::Validar(const Lote &l) const
{
    const QString falta = QStringLiteral("Falta preencher");
    const bool rec = lado_ == Lado::Receber;
    if (l.fkPlano <= 0)
        return Recusa{falta, QStringLiteral("Preencha Plano de Contas"), QStringLiteral("Plano")};
    if (l.fkConta <= 0)
        return Recusa{falta, QStringLiteral("Preencha Contas"), QStringLiteral("Conta")};
    if (l.fkFpg <= 0)
        return Recusa{falta, QStringLiteral("Preencha Forma de Pagamento"), QStringLiteral("Forma")};
    // Paying less than the total is allowed, and Ratear then covers only some of the titles.
    // Paying exactly the total passes.
    if (l.totalFinal < l.totalPago)
        return Recusa{QStringLiteral("Atenção"),
                      rec ? QStringLiteral("Valor Recebido não pode ser maior que Valor à Receber!")
                          : QStringLiteral("Valor Pago não pode ser maior que Valor à Pagar!"),
                      QStringLiteral("Total")};
    // The payment has to cover at least the interest, otherwise no principal would be left to
    // spread over the titles. Equality passes this test.
    if (l.jurosValor > l.totalPago)
        return Recusa{QStringLiteral("Atenção"),
                      rec ? QStringLiteral("Valor Recebido não pode ser menor que o Juros!")
                          : QStringLiteral("Valor Pago não pode ser menor que o Juros!"),
                      QStringLiteral("Total")};
    // Catches the case the interest test lets through: no interest and nothing paid.
    if (!(l.totalPago > Decimal()))
        return Recusa{falta, rec ? QStringLiteral("Informe o valor Pago!") : QStringLiteral("Informe o Valor Pago!"), QStringLiteral("Total")};
    return std::nullopt;
}

int TBaixaLote::Gravar(Lote &l, int pessoa)
{
    // Validation runs again because a caller may arrive without having called Validar. It stands
    // outside the try, so its message goes out unchanged, without the prefix added by the handlers
    // below.
    if (const auto r = Validar(l))
        throw std::runtime_error(r->mensagem.toStdString());
    const bool rec = lado_ == Lado::Receber;
    const QDate hoje = QDate::currentDate();
    // With no user logged in the column receives NULL instead of 0.
    const QVariant usuario = d_.idUsuario > 0 ? QVariant(d_.idUsuario) : QVariant();
    const bool doCaixa = rec && d_.vLancamentoCaixa;
    // The sub-cash number is kept only for receivables taken on a cash terminal that has one.
    // PodeEstornarRecebimento later compares it to decide whether a terminal may reverse the
    // receipt.
    const QVariant subcaixa = doCaixa && d_.vidLote > 0 ? QVariant(d_.vidLote) : QVariant();
    auto ponto = [](const QString &p) { pontoDe(OnPontoDeGravacao, p); };

    try {
        // Everything up to the cleared marks happens in this one transaction. A failure at any
        // step leaves through an exception, so steps must signal errors by throwing and not by
        // returning.
        const int codigo = emTransacao(d_, [&](db::Transaction &tx) {
            db::Query q(d_.Conexao, &tx);
            const EmpresaFinanceiro emp = TBaixaReceber(d_).LerEmpresa(&tx);
            // The marked titles, locked: a second user settling one of them waits for this batch.
            std::vector<TituloLote> titulos;
            // The same selection as in Marcados, read again because time may have passed since the
            // batch was prepared. Reading in code order also makes competing batches take their
            // locks in the same order.
            q.exec(QStringLiteral("SELECT CODIGO, VL_RESTANTE, FKEMPRESA, VALOR FROM %1 WHERE FLAG = 'S' AND FK_USUARIO = :U "
                                  "AND %2 = :P AND VL_RESTANTE > 0 ORDER BY CODIGO WITH LOCK")
                       .arg(rec ? QStringLiteral("CRECEBER") : QStringLiteral("CPAGAR"),
                            rec ? QStringLiteral("FKCLIENTE") : QStringLiteral("FKFORNECE")),
                   {{QStringLiteral("U"), d_.idUsuario}, {QStringLiteral("P"), pessoa}});
            std::map<int, std::pair<int, Decimal>> dados;  // code -> company, face value
            while (q.next()) {
                // Only the fields needed here are filled; Ratear uses just the code and the
                // balance.
                TituloLote t;
                t.codigo = int(q.field(0).asInt());
                t.restante = q.field(1).asDecimal();
                t.empresa = int(q.field(2).asInt());
                // A title without a company is booked to the company from the settings.
                dados[t.codigo] = {t.empresa > 0 ? t.empresa : emp.codigo, q.field(3).asDecimal()};
                titulos.push_back(t);
            }
            q.close();
            // Marks may have been removed, or titles settled, since the preparation, so the
            // minimum of two is tested again.
            if (titulos.size() < 2)
                throw std::runtime_error("Os títulos marcados mudaram: filtre a lista e marque de novo.");
            // What the batch was prepared from must still be owed: a title settled elsewhere
            // meanwhile changes the sum.
            Decimal saldoAtual;
            for (const TituloLote &t : titulos)
                saldoAtual += t.restante;
            // Prepared from three titles of 100.00 the balance is 300.00; if one has been settled
            // meanwhile, the sum is 200.00 and the batch stops. Both sides are rounded to two
            // places so that stray decimals do not count as a change.
            if (r2(saldoAtual) != r2(l.saldo)) {
                TLog::Aviso(QStringLiteral("Financeiro"), rec ? QStringLiteral("baixa em lote recusada") : QStringLiteral("pagamento em lote recusado"),
                            QStringLiteral("pessoa %1: saldo lido %2, saldo agora %3").arg(pessoa).arg(r2(l.saldo).toBrazilian(2), r2(saldoAtual).toBrazilian(2)));
                throw TituloAlterado();
            }

            TravarFormaPagamento(d_.Conexao, &tx, l.fkFpg);
            const int lote = rec ? d_.ProximoCodigoGerador(QStringLiteral("CRRECEBIMENTO_LOTE"), QStringLiteral("CODIGO"),
                                                           QStringLiteral("GEN_CRRECEBIMENTO_LOTE"), &tx)
                                 : d_.ProximoCodigoGerador(QStringLiteral("CPPAGAMENTO_LOTE"), QStringLiteral("CODIGO"),
                                                           QStringLiteral("GEN_CPPAGAMENTO_LOTE"), &tx);
            // Table and paid-total column depend on the side; the remaining columns have the same
            // names in both tables. Amounts are rounded to two places on the way in.
            q.exec(QStringLiteral("INSERT INTO %1 (CODIGO, FK_USUARIO, DATA, FK_PLANO, FK_CONTA, FK_FPG, SALDO, JUROS_PERC, "
                                  "JUROS_VALOR, TOTAL_C_JUROS, DESCONTO_PERC, DESCONTO_VALOR, TOTAL_FINAL, %2, FK_EMPRESA) VALUES "
                                  "(:COD, :U, :DATA, :PLANO, :CONTA, :FPG, :SALDO, :JP, :JV, :TCJ, :DP, :DV, :TF, :TP, :EMP)")
                       .arg(rec ? QStringLiteral("CRRECEBIMENTO_LOTE") : QStringLiteral("CPPAGAMENTO_LOTE"),
                            rec ? QStringLiteral("TOTAL_RECEBIDO") : QStringLiteral("TOTAL_PAGO")),
                   {{QStringLiteral("COD"), lote}, {QStringLiteral("U"), usuario}, {QStringLiteral("DATA"), l.data},
                    {QStringLiteral("PLANO"), l.fkPlano}, {QStringLiteral("CONTA"), l.fkConta}, {QStringLiteral("FPG"), l.fkFpg},
                    {QStringLiteral("SALDO"), decLote(r2(l.saldo))}, {QStringLiteral("JP"), decLote(r2(l.jurosPerc))},
                    {QStringLiteral("JV"), decLote(r2(l.jurosValor))}, {QStringLiteral("TCJ"), decLote(r2(l.totalCJuros))},
                    {QStringLiteral("DP"), decLote(r2(l.descontoPerc))}, {QStringLiteral("DV"), decLote(r2(l.descontoValor))},
                    {QStringLiteral("TF"), decLote(r2(l.totalFinal))}, {QStringLiteral("TP"), decLote(r2(l.totalPago))},
                    {QStringLiteral("EMP"), d_.idEmpresa}});
            TLog::Passo(QStringLiteral("Financeiro"), rec ? QStringLiteral("baixa em lote") : QStringLiteral("pagamento em lote"),
                        QStringLiteral("lote %1 pessoa %2 | saldo %3 juros %4 desconto %5 pago %6 | principal coberto %7")
                            .arg(lote)
                            .arg(pessoa)
                            .arg(l.saldo.toString(2), l.jurosValor.toString(2), l.descontoValor.toString(2), l.totalPago.toString(2),
                                 l.Principal().toString(2)));

            const QString nome = nomePessoa(d_, tx, pessoa);
            // The fee rate stays at zero when the payment method is not found, and then no fee row
            // is written.
            Decimal taxaFpg;
            q.exec(QStringLiteral("SELECT COALESCE(TAXA, 0) FROM FORMA_PAGAMENTO WHERE CODIGO = :F"), {{QStringLiteral("F"), l.fkFpg}});
            if (q.next())
                taxaFpg = q.field(0).asDecimal();
            q.close();

            // The split uses the titles just locked, not those shown to the user, so it works on
            // current balances. Titles the payment does not reach are absent from the result and
            // keep their state.
            for (const ParteLote &p : Ratear(lado_, titulos, l)) {
                // The entry always exists, because dados and titulos were filled from the same
                // rows.
                const auto [empresaTitulo, valorTitulo] = dados[p.titulo];
                const int pag = rec ? d_.ProximoCodigoGerador(QStringLiteral("CRRECEBIMENTO"), QStringLiteral("CODIGO"),
                                                              QStringLiteral("GEN_CRRECEBIMENTO"), &tx)
                                    : d_.ProximoCodigoGerador(QStringLiteral("CPPAGAMENTO"), QStringLiteral("CODIGO"),
                                                              QStringLiteral("GEN_CPPAGAMENTO"), &tx);
                // Parameters common to both INSERT statements. Only the receivable one names SUB,
                // so that value is added to a copy.
                QVariantHash valores{{QStringLiteral("COD"), pag},
                                           {QStringLiteral("PESSOA"), pessoa},
                                           {QStringLiteral("LOTE"), lote},
                                           {QStringLiteral("TIT"), p.titulo},
                                           {QStringLiteral("DATA"), l.data},
                                           {QStringLiteral("PLANO"), l.fkPlano},
                                           {QStringLiteral("CONTA"), l.fkConta},
                                           {QStringLiteral("FPG"), l.fkFpg},
                                           {QStringLiteral("U"), usuario},
                                           {QStringLiteral("EMP"), d_.idEmpresa},
                                           {QStringLiteral("PARC"), decLote(p.parcela)},
                                           {QStringLiteral("PJ"), decLote(p.percJuros)},
                                           {QStringLiteral("J"), decLote(p.juros)},
                                           {QStringLiteral("PD"), decLote(p.percDesconto)},
                                           {QStringLiteral("D"), decLote(p.desconto)},
                                           {QStringLiteral("V"), decLote(p.valor)},
                                           };
                if (rec)
                    q.exec(QStringLiteral("INSERT INTO CRRECEBIMENTO (CODIGO, FKCLIENTE, FKLOTE, FKRECEBER, DATA, FKPLANO, FKCONTA, "
                                          "FK_FORMA_PGTO, FKUSUARIO, FKKEMPRESA, VALOR_PARCELA, PERC_JUROS, JUROS, PERC_DESCONTO, "
                                          "DESCONTO, VALOR_RECEBIDO, ID_SUBCAIXA) VALUES (:COD, :PESSOA, :LOTE, :TIT, :DATA, :PLANO, "
                                          ":CONTA, :FPG, :U, :EMP, :PARC, :PJ, :J, :PD, :D, :V, :SUB)"),
                           [&] { auto v = valores; v.insert(QStringLiteral("SUB"), subcaixa); return v; }());
                else
                    q.exec(QStringLiteral("INSERT INTO CPPAGAMENTO (CODIGO, FKFORNECEDOR, FK_LOTE, FKPAGAR, DATA, FKPLANO, FKCONTA, "
                                          "FK_FORMA_PGTO, FKUSUARIO, FKKEMPRESA, VALOR_PARCELA, PERC_JUROS, JUROS, PERC_DESCONTO, "
                                          "DESCONTO, VALOR_RECEBIDO) VALUES (:COD, :PESSOA, :LOTE, :TIT, :DATA, :PLANO, :CONTA, :FPG, "
                                          ":U, :EMP, :PARC, :PJ, :J, :PD, :D, :V)"),
                           valores);

                // The title from all its receipts or payments.
                q.exec(QStringLiteral("SELECT COALESCE(SUM(JUROS), 0), COALESCE(SUM(DESCONTO), 0), COALESCE(SUM(VALOR_RECEBIDO), 0) "
                                      "FROM %1 WHERE %2 = :C")
                           .arg(rec ? QStringLiteral("CRRECEBIMENTO") : QStringLiteral("CPPAGAMENTO"),
                                rec ? QStringLiteral("FKRECEBER") : QStringLiteral("FKPAGAR")),
                       {{QStringLiteral("C"), p.titulo}});
                // An aggregate without GROUP BY returns one row even with nothing to sum, so the
                // result needs no test.
                q.next();
                const Decimal juros = q.field(0).asDecimal(), desconto = q.field(1).asDecimal(), soma = q.field(2).asDecimal();
                q.close();
                // Worked out from the face value and all receipts so far, not by subtracting from
                // the previous balance, so earlier part payments are taken into account.
                const Decimal restante = SaldoRestante(valorTitulo, soma, juros, desconto);
                // A remainder up to the small tolerance counts as settled, so a rounding
                // difference does not keep the title open. Anything above it marks a part payment.
                const QString situacao = corta3(restante) <= Decimal(1, 2) ? QStringLiteral("T") : QStringLiteral("P");
                // The totals are overwritten and not added to; the sums above already include the
                // receipt just inserted.
                q.exec(QStringLiteral("UPDATE %1 SET %2 = :DATA, DESCONTO = :D, JUROS = :J, %3 = :V, VL_RESTANTE = :R, SITUACAO = :S "
                                      "WHERE CODIGO = :C")
                           .arg(rec ? QStringLiteral("CRECEBER") : QStringLiteral("CPAGAR"),
                                rec ? QStringLiteral("DATA_RECEBIMENTO") : QStringLiteral("DATA_PAGAMENTO"),
                                rec ? QStringLiteral("VRECEBIDO") : QStringLiteral("VLPAGO")),
                       {{QStringLiteral("DATA"), l.data}, {QStringLiteral("D"), decLote(desconto)}, {QStringLiteral("J"), decLote(juros)},
                        {QStringLiteral("V"), decLote(soma)}, {QStringLiteral("R"), decLote(restante)}, {QStringLiteral("S"), situacao},
                        {QStringLiteral("C"), p.titulo}});

                // Its cash rows.
                const Decimal v = r2(p.valor);
                if (v > Decimal()) {
                    if (rec) {
                        const QString doc = QStringLiteral("REC.%1/%2").arg(p.titulo).arg(pag).left(20);
                        // FKRECEBER holds the number of the receipt, not of the title. The
                        // reversal deletes cash rows by that number, so the two must stay in
                        // agreement.
                        QVariantHash linha{{QStringLiteral("EMISSAO"), l.data},
                                           {QStringLiteral("DOC"), doc},
                                           {QStringLiteral("HISTORICO"), nome.left(50)},
                                           {QStringLiteral("ENTRADA"), decLote(v)},
                                           {QStringLiteral("SAIDA"), decLote(Decimal())},
                                           {QStringLiteral("TIPO_MOVIMENTO"), QStringLiteral("RE")},
                                           {QStringLiteral("FKPLANO"), l.fkPlano},
                                           {QStringLiteral("FKCONTA"), l.fkConta},
                                           {QStringLiteral("FPG"), l.fkFpg},
                                           {QStringLiteral("FKRECEBER"), pag},
                                           {QStringLiteral("EMPRESA"), empresaTitulo},
                                           {QStringLiteral("ID_USUARIO"), doCaixa ? usuario : QVariant()},
                                           {QStringLiteral("ID_SUBCAIXA"), subcaixa}};
                        inserirCaixa(d_, tx, linha);
                        // The fee is a percentage of the amount received: 200.00 at 2.5 gives
                        // 5.00. A zero result writes no row.
                        const Decimal f = r2((v * taxaFpg).divided(cem(), 10));
                        if (f > Decimal()) {
                            // The second row starts from the first and replaces only what differs:
                            // the amount moves from money in to money out. DOC and FKRECEBER stay
                            // the same, which is how a reversal finds and removes both rows.
                            linha.insert(QStringLiteral("HISTORICO"), (QStringLiteral("TX CARTÃO-") + nome).left(50));
                            linha.insert(QStringLiteral("ENTRADA"), decLote(Decimal()));
                            linha.insert(QStringLiteral("SAIDA"), decLote(f));
                            linha.insert(QStringLiteral("TIPO_MOVIMENTO"), QStringLiteral("TC"));
                            linha.insert(QStringLiteral("FKPLANO"), emp.idPlanoTaxaCartao > 0 ? QVariant(emp.idPlanoTaxaCartao) : QVariant());
                            linha.insert(QStringLiteral("EMPRESA"), emp.codigo);
                            linha.insert(QStringLiteral("ID_USUARIO"), usuario);
                            linha.insert(QStringLiteral("ECARTAO"), QStringLiteral("C"));
                            linha.insert(QStringLiteral("TRANSFERENCIA"), 0);
                            inserirCaixa(d_, tx, linha);
                        }
                    } else {
                        // A payment writes a single row of money out and no fee. FKPAGAR carries
                        // the payment number, again the key used by the reversal.
                        inserirCaixa(d_, tx,
                                     {{QStringLiteral("EMISSAO"), hoje},
                                      {QStringLiteral("DOC"), QStringLiteral("PAG.%1/%2").arg(p.titulo).arg(pag).left(20)},
                                      {QStringLiteral("HISTORICO"), nome.left(50)},
                                      {QStringLiteral("ENTRADA"), decLote(Decimal())},
                                      {QStringLiteral("SAIDA"), decLote(v)},
                                      {QStringLiteral("TIPO_MOVIMENTO"), QStringLiteral("PA")},
                                      {QStringLiteral("FKPLANO"), l.fkPlano},
                                      {QStringLiteral("FKCONTA"), l.fkConta},
                                      {QStringLiteral("FPG"), l.fkFpg},
                                      {QStringLiteral("FKPAGAR"), pag},
                                      {QStringLiteral("EMPRESA"), empresaTitulo},
                                      {QStringLiteral("ID_USUARIO"), usuario}});
                    }
                }
                ponto(QStringLiteral("titulo"));
            }
            // The marks are cleared in the same transaction, so a batch that fails keeps them and
            // the user can try again.
            TMarcas::LimparNaTransacao(d_.Conexao, tx, lado_, d_.idUsuario, pessoa);
            ponto(QStringLiteral("marcas"));
            return lote;
        });
        // Set only after the transaction has ended well, so a failed batch never carries a number.
        l.codigo = codigo;
        TLog::Info(QStringLiteral("Financeiro"), rec ? QStringLiteral("baixa em lote aplicada") : QStringLiteral("pagamento em lote aplicado"),
                   QStringLiteral("lote %1 | pessoa %2 | pago %3").arg(codigo).arg(pessoa).arg(l.totalPago.toString(2)));
        return codigo;
    } catch (const TituloAlterado &) {
        // Passed on unchanged so the caller can tell a changed balance from other failures. This
        // handler must stay ahead of the general one, which would turn it into a plain text error.
        throw;
    } catch (const db::Error &e) {
        TLog::Erro(QStringLiteral("Financeiro"), rec ? QStringLiteral("baixa em lote") : QStringLiteral("pagamento em lote"), e.message());
        // Someone else holding a title gets its own message. For other database errors the user is
        // only pointed to the log, where the details have just been written.
        const bool conflito = e.kind() == db::ErrorKind::LockConflict || e.kind() == db::ErrorKind::UpdateConflict;
        throw std::runtime_error((QStringLiteral("A baixa em lote não foi feita; nada foi gravado.\r")
                                  + (conflito ? TextoTituloEmUso() : QStringLiteral("O motivo está no registro de operações.")))
                                     .toStdString());
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Financeiro"), rec ? QStringLiteral("baixa em lote") : QStringLiteral("pagamento em lote"),
                   QString::fromUtf8(e.what()));
        throw std::runtime_error((QStringLiteral("A baixa em lote não foi feita; nada foi gravado.\r") + QString::fromUtf8(e.what()))
                                     .toStdString());
    }
}

// --- reversal ---

std::optional<Recusa> PodeEstornarRecebimento(TDados &dados, int recebimento)
{
    // The restriction applies only on a cash terminal; elsewhere any receipt may be reversed.
    if (!dados.vLancamentoCaixa)
        return std::nullopt;
    db::Query q(dados.Conexao, &dados.Conexao.reading());
    q.exec(QStringLiteral("SELECT ID_SUBCAIXA FROM CRRECEBIMENTO WHERE CODIGO = :C"), {{QStringLiteral("C"), recebimento}});
    // A receipt that is not found, like one without a sub-cash number, counts as 0 and is refused
    // when the terminal has another number.
    const int sub = q.next() ? int(q.field(0).asInt()) : 0;
    q.close();
    if (sub != dados.vidLote)
        return Recusa{QStringLiteral("Atenção"), QStringLiteral("Recebimento não foi feita por este caixa!"), QString()};
    return std::nullopt;
}

namespace {

// Both sides follow the same steps and differ only in the table and column names chosen at the
// top. The title is found through the receipt, so the caller passes just the receipt or payment
// number.
void estornar(TDados &d, Lado lado, int codigo)
{
    const bool rec = lado == Lado::Receber;
    const QString pagamentos = rec ? QStringLiteral("CRRECEBIMENTO") : QStringLiteral("CPPAGAMENTO");
    const QString chave = rec ? QStringLiteral("FKRECEBER") : QStringLiteral("FKPAGAR");
    const QString titulos = rec ? QStringLiteral("CRECEBER") : QStringLiteral("CPAGAR");
    const QString pago = rec ? QStringLiteral("VRECEBIDO") : QStringLiteral("VLPAGO");
    const QString data = rec ? QStringLiteral("DATA_RECEBIMENTO") : QStringLiteral("DATA_PAGAMENTO");
    const int titulo = emTransacao(d, [&](db::Transaction &tx) {
        db::Query q(d.Conexao, &tx);
        q.exec(QStringLiteral("SELECT %1 FROM %2 WHERE CODIGO = :C").arg(chave, pagamentos), {{QStringLiteral("C"), codigo}});
        if (!q.next())
            throw std::runtime_error(rec ? "Recebimento não encontrado." : "Pagamento não encontrado.");
        const int t = int(q.field(0).asInt());
        q.close();
        // The title is locked before anything is deleted, so another user cannot settle it while
        // its totals are being worked out again.
        q.exec(QStringLiteral("SELECT VALOR, SITUACAO FROM %1 WHERE CODIGO = :C WITH LOCK").arg(titulos), {{QStringLiteral("C"), t}});
        if (!q.next())
            throw std::runtime_error("Título não encontrado.");
        const Decimal valor = q.field(0).asDecimal();
        const QString situacaoAntes = q.field(1).asString().trimmed();
        q.close();
        // The cash rows of the receipt (money in and the method's fee) or of the payment.
        q.exec(QStringLiteral("DELETE FROM CAIXA WHERE %1 = :C").arg(chave), {{QStringLiteral("C"), codigo}});
        q.exec(QStringLiteral("DELETE FROM %1 WHERE CODIGO = :C").arg(pagamentos), {{QStringLiteral("C"), codigo}});
        // Runs after the delete, so the sums and the latest date cover only what remains.
        q.exec(QStringLiteral("SELECT COALESCE(SUM(JUROS), 0), COALESCE(SUM(DESCONTO), 0), COALESCE(SUM(VALOR_RECEBIDO), 0), MAX(DATA) "
                              "FROM %1 WHERE %2 = :T")
                   .arg(pagamentos, chave),
               {{QStringLiteral("T"), t}});
        q.next();
        const Decimal juros = q.field(0).asDecimal(), desconto = q.field(1).asDecimal(), soma = q.field(2).asDecimal();
        const QVariant ultima = q.field(3).isNull() ? QVariant() : QVariant(q.field(3).asDate());
        q.close();
        const Decimal restante = SaldoRestante(valor, soma, juros, desconto);
        // For a title of 300 with receipts of 100 and 50, and no interest or discount, reversing
        // the 50 leaves 100 paid and the state 'P'. Reversing the 100 as well leaves nothing paid,
        // the state 'A' and a null date. If something is still paid but no balance is open, the
        // earlier state is kept.
        QString situacao = situacaoAntes;
        if (soma.isZero())
            situacao = QStringLiteral("A");
        else if (restante > Decimal() && soma > Decimal())
            situacao = QStringLiteral("P");
        q.exec(QStringLiteral("UPDATE %1 SET %2 = :DATA, DESCONTO = :D, JUROS = :J, %3 = :V, VL_RESTANTE = :R, SITUACAO = :S "
                              "WHERE CODIGO = :C")
                   .arg(titulos, data, pago),
               {{QStringLiteral("DATA"), ultima}, {QStringLiteral("D"), decLote(desconto)}, {QStringLiteral("J"), decLote(juros)},
                {QStringLiteral("V"), decLote(soma)}, {QStringLiteral("R"), decLote(restante)}, {QStringLiteral("S"), situacao},
                {QStringLiteral("C"), t}});
        return t;
    });
    TLog::Info(QStringLiteral("Financeiro"), rec ? QStringLiteral("estorno de recebimento") : QStringLiteral("estorno de pagamento"),
               QStringLiteral("titulo %1, %2 %3").arg(titulo).arg(rec ? QStringLiteral("recebimento") : QStringLiteral("pagamento")).arg(codigo));
}

} // namespace

// Does not ask PodeEstornarRecebimento; a caller on a cash terminal has to do that first.
void EstornarRecebimento(TDados &dados, int recebimento) { estornar(dados, Lado::Receber, recebimento); }
void EstornarPagamento(TDados &dados, int pagamento) { estornar(dados, Lado::Pagar, pagamento); }

} // namespace financeiro
