/*
 * Enters receivables (CRECEBER) and settles them, keeping each title's balance equal to its amount
 * less its receipts. An entry becomes one or more monthly titles, each with its own code, all in
 * one transaction. A settlement starts from the figures read by Novo; Gravar checks them, then in
 * one transaction locks the title, compares it with what was read, inserts the receipt and the
 * cash rows and recalculates the title from all its receipts. Lock conflicts restart that whole
 * transaction. Entry, change and settlement all end with ConferirSaldo, which throws and so undoes
 * the transaction when the stored balance does not add up.
 */
#include "finance/Receber.h"

#include "core/cash/TravaFormaPagamento.h"
#include "core/data/Dados.h"
#include "core/data/UnidadeTrabalho.h"
#include "platform/db/Database.h"
#include "base/log/Log.h"

#include <QTime>
#include <stdexcept>

namespace financeiro {

namespace {

QVariant dec(const Decimal &v) { return QVariant::fromValue(v); }
// Turns zero and negative numbers into NULL, so an absent user, slip or cheque number is not
// stored as 0.
QVariant inteiroOuNulo(int v) { return v > 0 ? QVariant(v) : QVariant(); }

using dados::novaTransacao;

// Runs `trabalho` in its own transaction: committed when it returns, rolled back (and the
// failure passed on) when it throws.
using dados::emTransacao;

// The code is asked for on the caller's transaction, so the entry does not need a second one.
int proximoReceber(TDados &d, db::Transaction &tx)
{
    return d.ProximoCodigoGerador(QStringLiteral("CRECEBER"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CRECEBER"), &tx);
}

} // namespace

// Runs `trabalho` again for as long as ConflictRetry allows it. The work must therefore be
// complete in itself and open its own transaction, because a second run starts from the beginning.
// Exceptions other than db::Error pass straight through.
int ComRepeticaoEmConflito(const QString &operacao, const std::function<int()> &trabalho)
{
    db::ConflictRetry conflito;
    for (;;) {
        try {
            return trabalho();
        } catch (const db::Error &e) {
            if (conflito.again(e))
                continue;
            TLog::Erro(QStringLiteral("Financeiro"), operacao, e.message());
            // Reached only when no further attempt is allowed. The user then gets a text for the
            // kind of failure, while the database's own message goes to the log.
            if (e.kind() == db::ErrorKind::LockConflict || e.kind() == db::ErrorKind::UpdateConflict)
                throw std::runtime_error(TextoTituloEmUso().toStdString());
            if (e.kind() == db::ErrorKind::ConnectionLost)
                throw std::runtime_error("Erro ao Baixar parcela!\rA conexão com o banco de dados caiu: nada foi gravado.");
            throw std::runtime_error("Erro ao Baixar parcela!\rO banco de dados recusou a gravação: nada foi gravado. "
                                     "O motivo está no registro de operações.");
        }
    }
}

// --- arithmetic ---

Decimal Arredonda2(const Decimal &v) { return v.rounded(2); }

// Interest raises what is owed and a discount lowers it. A title of 100.00 with 60.00 received, of
// which 5.00 is interest, and a discount of 10.00 leaves 100 - (60 - 5 + 10) = 35.00.
Decimal SaldoRestante(const Decimal &valor, const Decimal &recebido, const Decimal &juros, const Decimal &desconto)
{
    return Arredonda2(valor - (recebido - juros + desconto));
}

// Compares with a small tolerance instead of zero, so a tiny remainder still closes the title as
// T. Anything above it gives P, partly paid.
QString SituacaoPeloRestante(const Decimal &restante)
{
    return Arredonda2(restante) <= Decimal(1, 2) ? QStringLiteral("T") : QStringLiteral("P");
}

// Reads the row back on the same transaction, so it sees the write just made. It must run before
// the commit: its exception is what makes emTransacao roll the write back.
void ConferirSaldo(TDados &dados, db::Transaction &tx, int codigo)
{
    db::Query q(dados.Conexao, &tx);
    q.exec(QStringLiteral("SELECT VALOR, VRECEBIDO, JUROS, DESCONTO, VL_RESTANTE FROM CRECEBER WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    if (!q.next())
        throw std::runtime_error(QStringLiteral("Conta a receber %1 não encontrada.").arg(codigo).toStdString());
    const Decimal esperado = SaldoRestante(q.field(0).asDecimal(), q.field(1).asDecimal(), q.field(2).asDecimal(),
                                           q.field(3).asDecimal());
    const Decimal gravado = q.field(4).asDecimal();
    q.close();
    // Compares the exact stored number with the recalculated one, with no tolerance. Code that
    // changes VALOR, VRECEBIDO, JUROS or DESCONTO has to update VL_RESTANTE in the same
    // transaction.
    if (esperado != gravado)
        throw std::runtime_error(QStringLiteral("Saldo da conta a receber %1 não confere: %2 gravado, %3 esperado.")
                                     .arg(codigo)
                                     .arg(gravado.toBrazilian(2), esperado.toBrazilian(2))
                                     .toStdString());
    // Catches a balance that adds up but is below zero, such as a title lowered to 50.00 after
    // 60.00 was received, which would leave -10.00.
    if (Arredonda2(gravado).isNegative())
        throw std::runtime_error(QStringLiteral("Saldo da conta a receber %1 ficaria negativo: %2.")
                                     .arg(codigo)
                                     .arg(gravado.toBrazilian(2))
                                     .toStdString());
}

// An invalid date or a count below 1 gives an empty list; otherwise the first date comes back
// unchanged and one date per following month is added.
std::vector<QDate> DatasDasRepeticoes(const QDate &primeiro, int vezes)
{
    std::vector<QDate> r;
    if (!primeiro.isValid() || vezes < 1)
        return r;
    r.push_back(primeiro);
    // The day is kept from the first date and not from the previous one, so a short month does not
    // shorten the later ones. Four dates from 31 January give 31 January, 28 February, 31 March
    // and 30 April.
    const int dia = primeiro.day();
    QDate base = QDate(primeiro.year(), primeiro.month(), 1).addMonths(1);
    for (int i = 1; i < vezes; ++i) {
        // February is limited to day 28 in leap years too, so 30 January 2024 is followed by 28
        // February and not by the 29th.
        const int limite = base.month() == 2 ? 28 : base.daysInMonth();
        const QDate venc(base.year(), base.month(), std::min(dia, limite));
        r.push_back(venc);
        // Going to day 1 before adding a month keeps the month step independent of the day, so no
        // month is skipped or shortened by the date arithmetic.
        base = QDate(venc.year(), venc.month(), 1).addMonths(1);
    }
    return r;
}

// Two of these codes matter in TReceber::Gravar: T is the type given to a title entered without
// one, and B makes the title carry a slip number.
const TipoTitulo kTiposTitulo[4] = {{"T", "CARTEIRA"}, {"C", "CHEQUE"}, {"R", "CARTÃO"}, {"B", "BOLETO"}};

// --- entry ---

std::function<void(const QString &)> TReceber::OnPontoDeGravacao;

TReceber::TReceber(TDados &dados) : d_(dados) {}

// Only fills in defaults for the entry form; no code is reserved and nothing is written until
// Gravar.
TituloReceber TReceber::Novo() const
{
    TituloReceber t;
    t.data = QDate::currentDate();
    t.fkEmpresa = d_.idEmpresa;
    return t;
}

std::optional<TituloReceber> TReceber::Ler(int codigo)
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, DATA, TIPO, DOC, FKCLIENTE, DTVENCIMENTO, HISTORICO, VALOR, NBOLETO, FK_VENDA, "
                          "FK_NFE, FKEMPRESA, SITUACAO, VRECEBIDO, JUROS, DESCONTO, VL_RESTANTE FROM CRECEBER WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    if (!q.next())
        return std::nullopt;
    TituloReceber t;
    // Fields are read by position and must follow the SELECT list. The type is put in upper case
    // here, as Gravar stores it.
    t.codigo = int(q.field(0).asInt());
    t.data = q.field(1).asDate();
    t.tipo = q.field(2).asString().trimmed().toUpper();
    t.doc = q.field(3).asString().trimmed();
    t.fkCliente = int(q.field(4).asInt());
    t.vencimento = q.field(5).asDate();
    t.historico = q.field(6).asString().trimmed();
    t.valor = q.field(7).asDecimal();
    t.nboleto = int(q.field(8).asInt());
    t.fkVenda = int(q.field(9).asInt());
    t.fkNfe = int(q.field(10).asInt());
    t.fkEmpresa = int(q.field(11).asInt());
    t.situacao = q.field(12).asString().trimmed();
    t.recebido = q.field(13).asDecimal();
    t.juros = q.field(14).asDecimal();
    t.desconto = q.field(15).asDecimal();
    t.restante = q.field(16).asDecimal();
    q.close();
    d_.Conexao.commit();
    return t;
}

// Refusals come one at a time in this order: customer, document, due date, amount. The third text
// of each names the field it concerns.
std::optional<Recusa> TReceber::Validar(const TituloReceber &t)
{
    const QString falta = QStringLiteral("Falta preencher");
    if (t.fkCliente <= 0)
        return Recusa{falta, QStringLiteral("Digite o Cliente!"), QStringLiteral("Cliente")};
    if (t.doc.trimmed().isEmpty())
        return Recusa{falta, QStringLiteral("Digite o Documento!"), QStringLiteral("Documento")};
    if (!t.vencimento.isValid())
        return Recusa{falta, QStringLiteral("Digite a data de vencimento!"), QStringLiteral("Vencimento")};
    if (!(t.valor > Decimal()))
        return Recusa{falta, QStringLiteral("Digite o Valor!"), QStringLiteral("Valor")};
    return std::nullopt;
}

// Returns the codes of the stored titles, in due date order for a new entry and a single one for a
// change.
std::vector<int> TReceber::Gravar(const TituloReceber &entrada, int repetir)
{
    if (const auto r = Validar(entrada))
        throw std::runtime_error(r->mensagem.toStdString());
    TituloReceber t = entrada;
    t.tipo = t.tipo.trimmed().toUpper();
    if (t.tipo.isEmpty())
        t.tipo = QStringLiteral("T");
    t.doc = t.doc.trimmed().toUpper().left(15);
    t.historico = t.historico.trimmed().toUpper().left(50);
    t.valor = Arredonda2(t.valor);
    if (t.fkEmpresa <= 0)
        t.fkEmpresa = d_.idEmpresa;
    // Repetition applies only to new titles and is held between 1 and 1000, so 0 still stores one
    // title. A change ignores `repetir`.
    const bool novo = t.codigo <= 0;
    const int vezes = novo ? std::max(1, std::min(repetir, 1000)) : 1;

    // The hook is called inside the open transaction, after the write it names. An exception
    // thrown from it rolls back everything done so far, repetitions included.
    auto ponto = [](const QString &passo) {
        if (OnPontoDeGravacao)
            OnPontoDeGravacao(passo);
    };

    // All repetitions share this transaction, so either every title of the series is stored or
    // none is. The lambda works on `t` by reference, and an amount restored below is therefore
    // also the one logged at the end.
    const std::vector<int> codigos = emTransacao(d_, [&](db::Transaction &tx) {
        std::vector<int> feitos;
        db::Query q(d_.Conexao, &tx);
        const bool boleto = t.tipo == QLatin1String("B");
        if (novo) {
            const std::vector<QDate> datas = DatasDasRepeticoes(t.vencimento, vezes);
            for (std::size_t i = 0; i < datas.size(); ++i) {
                const int codigo = proximoReceber(d_, tx);
                // The entered row keeps a slip number typed or stored; every other slip gets its own.
                const int nboleto = boleto ? (i == 0 && t.nboleto > 0 ? t.nboleto : d_.RetornoNumeroBoleto(&tx)) : 0;
                // A new title starts open, with situation A, nothing received and the balance
                // equal to the amount. Only the first row takes the typed date and company; the
                // repetitions get today's date and the current company, and differ in due date and
                // code.
                q.exec(QStringLiteral(
                           "INSERT INTO CRECEBER (CODIGO, DATA, TIPO, DOC, FKCLIENTE, DTVENCIMENTO, HISTORICO, VALOR, NBOLETO, "
                           "FKEMPRESA, REMESSA, REMESSA_REENVIAR, DESCONTO, JUROS, VRECEBIDO, VL_RESTANTE, SITUACAO, FK_USUARIO, "
                           "FLAG) VALUES (:COD, :DATA, :TIPO, :DOC, :CLI, :VENC, :HIST, :VALOR, :NB, :EMP, 'N', 'S', 0, 0, 0, "
                           ":VALOR, 'A', :U, 'N')"),
                       {{QStringLiteral("COD"), codigo},
                        {QStringLiteral("DATA"), i == 0 && t.data.isValid() ? t.data : QDate::currentDate()},
                        {QStringLiteral("TIPO"), t.tipo},
                        {QStringLiteral("DOC"), t.doc},
                        {QStringLiteral("CLI"), t.fkCliente},
                        {QStringLiteral("VENC"), datas[i]},
                        {QStringLiteral("HIST"), t.historico},
                        {QStringLiteral("VALOR"), dec(t.valor)},
                        {QStringLiteral("NB"), inteiroOuNulo(nboleto)},
                        {QStringLiteral("EMP"), i == 0 ? t.fkEmpresa : d_.idEmpresa},
                        {QStringLiteral("U"), inteiroOuNulo(d_.idUsuario)}});
                ConferirSaldo(d_, tx, codigo);
                feitos.push_back(codigo);
                ponto(i == 0 ? QStringLiteral("titulo") : QStringLiteral("repeticao"));
            }
        } else {
            // A receivable of a sale or an invoice keeps its stored amount and customer.
            q.exec(QStringLiteral("SELECT VALOR, FKCLIENTE, FK_VENDA, FK_NFE, NBOLETO FROM CRECEBER WHERE CODIGO = :C WITH LOCK"),
                   {{QStringLiteral("C"), t.codigo}});
            if (!q.next())
                throw std::runtime_error(QStringLiteral("Conta a receber %1 não encontrada.").arg(t.codigo).toStdString());
            // The row was read WITH LOCK, so the sale and invoice links, the amount and the slip
            // number cannot be changed by another transaction before the UPDATE below.
            const bool travado = q.field(2).asInt() >= 1 || q.field(3).asInt() >= 1;
            if (travado) {
                t.valor = q.field(0).asDecimal();
                t.fkCliente = int(q.field(1).asInt());
            }
            const int nboletoGravado = int(q.field(4).asInt());
            q.close();
            // A slip number already stored wins over a typed one, and a new number is drawn only
            // when neither exists. When the type is no longer B, the stored number stays on the
            // title.
            const int nboleto = boleto ? (nboletoGravado > 0 ? nboletoGravado : (t.nboleto > 0 ? t.nboleto : d_.RetornoNumeroBoleto(&tx)))
                                       : nboletoGravado;
            // The balance is recalculated from the receipts held in the row, so a partly paid
            // title can be changed. With 30.00 received and no interest or discount, an amount
            // changed to 100.00 leaves 70.00. COALESCE is needed because one NULL column would
            // make the whole balance NULL.
            QString sql = QStringLiteral(
                "UPDATE CRECEBER SET DATA = :DATA, TIPO = :TIPO, DOC = :DOC, FKCLIENTE = :CLI, DTVENCIMENTO = :VENC, "
                "HISTORICO = :HIST, VALOR = :VALOR, NBOLETO = :NB, FK_USUARIO = :U, "
                "VL_RESTANTE = :VALOR - (COALESCE(VRECEBIDO, 0) - COALESCE(JUROS, 0) + COALESCE(DESCONTO, 0))");
            // A new or changed slip goes into the next remittance.
            if (boleto)
                sql += QStringLiteral(", ID_CBR_REMESSA_UUID = NULL, REMESSA_REENVIAR = 'S', REMESSA = 'N'");
            sql += QStringLiteral(" WHERE CODIGO = :COD");
            q.exec(sql, {{QStringLiteral("COD"), t.codigo},
                         {QStringLiteral("DATA"), t.data.isValid() ? t.data : QDate::currentDate()},
                         {QStringLiteral("TIPO"), t.tipo},
                         {QStringLiteral("DOC"), t.doc},
                         {QStringLiteral("CLI"), t.fkCliente},
                         {QStringLiteral("VENC"), t.vencimento},
                         {QStringLiteral("HIST"), t.historico},
                         {QStringLiteral("VALOR"), dec(t.valor)},
                         {QStringLiteral("NB"), inteiroOuNulo(nboleto)},
                         {QStringLiteral("U"), inteiroOuNulo(d_.idUsuario)}});
            ConferirSaldo(d_, tx, t.codigo);
            feitos.push_back(t.codigo);
            ponto(QStringLiteral("titulo"));
        }
        return feitos;
    });
    // Taking the first code is valid because Validar has required a valid due date and the count
    // is at least 1, so the list has an element.
    TLog::Info(QStringLiteral("Financeiro"), novo ? QStringLiteral("conta a receber lançada") : QStringLiteral("conta a receber alterada"),
               QStringLiteral("codigo %1, %2 parcela(s), valor %3").arg(codigos.front()).arg(codigos.size()).arg(t.valor.toBrazilian(2)));
    return codigos;
}

// --- settlement ---

void JurosPeloPercentual(Recebimento &r) { r.juros = (r.percJuros * r.valorParcela).divided(Decimal::fromInt(100), 2); }

void PercentualPelosJuros(Recebimento &r)
{
    if (r.valorParcela.isZero())
        throw std::runtime_error("Saldo zero: não há percentual de juros.");
    r.percJuros = (r.juros * Decimal::fromInt(100)).divided(r.valorParcela, 2);
}

void DescontoPeloPercentual(Recebimento &r) { r.desconto = (r.percDesconto * r.valorParcela).divided(Decimal::fromInt(100), 2); }

void PercentualPeloDesconto(Recebimento &r)
{
    const Decimal base = r.SaldoComJuros();
    if (base.isZero())
        throw std::runtime_error("Saldo zero: não há percentual de desconto.");
    r.percDesconto = (r.desconto * Decimal::fromInt(100)).divided(base, 2);
}

// The fee is a percentage of the amount received, to two decimals: 2.5 percent of 200.00 is 5.00.
Decimal TaxaDoCartao(const Decimal &valor, const Decimal &taxa) { return (valor * taxa).divided(Decimal::fromInt(100), 2); }

std::function<void(const QString &)> TBaixaReceber::OnPontoDeGravacao;

TBaixaReceber::TBaixaReceber(TDados &dados) : d_(dados) {}

// With a transaction it reads inside it, as the settlement needs. Without a company row only the
// code is filled in and the other fields keep their defaults.
EmpresaFinanceiro TBaixaReceber::LerEmpresa(db::Transaction *tx)
{
    EmpresaFinanceiro e;
    e.codigo = d_.idEmpresa;
    db::Query q(d_.Conexao, tx);
    q.exec(QStringLiteral("SELECT CODIGO, ID_CAIXA_GERAL, ID_PLANO_TAXA_CARTAO, CARENCIA_JUROS, JUROS_DIA FROM EMPRESA WHERE CODIGO = :E"),
           {{QStringLiteral("E"), d_.idEmpresa}});
    if (q.next()) {
        e.idCaixaGeral = int(q.field(1).asInt());
        e.idPlanoTaxaCartao = int(q.field(2).asInt());
        e.carenciaJuros = int(q.field(3).asInt());
        e.jurosDia = q.field(4).asDecimal();
    }
    q.close();
    return e;
}

// Prepares a settlement without storing anything. Returns nothing both for an unknown title and
// for one already settled.
std::optional<Recebimento> TBaixaReceber::Novo(int receber, const QDate &hoje)
{
    const EmpresaFinanceiro emp = LerEmpresa();
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT R.CODIGO, R.DTVENCIMENTO, R.VL_RESTANTE, R.SITUACAO, R.FKEMPRESA, P.RAZAO FROM CRECEBER R "
                          "LEFT JOIN PESSOA P ON P.CODIGO = R.FKCLIENTE WHERE R.CODIGO = :C"),
           {{QStringLiteral("C"), receber}});
    if (!q.next())
        return std::nullopt;
    Recebimento r;
    r.fkReceber = receber;
    r.vencimento = q.field(1).asDate();
    r.valorParcela = q.field(2).asDecimal().rescaled(2);
    const QString situacao = q.field(3).asString().trimmed();
    // The situation and the balance read here are the snapshot that GravarNaTransacao compares
    // with the locked row. They must travel unchanged to Gravar, or the settlement is refused as
    // altered.
    r.situacaoLida = situacao;
    r.fkEmpresaTitulo = int(q.field(4).asInt());
    r.razao = q.field(5).asString().trimmed();
    q.close();
    d_.Conexao.commit();
    if (situacao == QLatin1String("T"))
        return std::nullopt;
    r.data = hoje;
    r.fkConta = emp.idCaixaGeral;
    r.fkForma = 1;
    r.diasAtraso = r.vencimento.isValid() ? TDados::DiasAtraso(r.vencimento, hoje, emp.carenciaJuros) : 0;
    // Simple interest per day on what is still owed, counted from the due date.
    r.percJuros = (Decimal::fromInt(r.diasAtraso) * emp.jurosDia).rounded(2);
    // Uses the percentage set just above, so it must come after it. Ten days at 0.033 a day give
    // 0.33 percent, and on 200.00 that is 0.66 of interest.
    JurosPeloPercentual(r);
    return r;
}

std::optional<Recusa> TBaixaReceber::Validar(const Recebimento &r)
{
    const QString falta = QStringLiteral("Falta preencher");
    if (r.fkPlano <= 0)
        return Recusa{falta, QStringLiteral("Digite PLANO DE CONTAS!"), QStringLiteral("Plano")};
    // The account comes from the company's ID_CAIXA_GERAL and not from typing, so the message
    // sends the user to the company register.
    if (r.fkConta <= 0)
        return Recusa{QStringLiteral("Atenção"), QStringLiteral("Configure a conta caixa no cadastro de empresa!"), QStringLiteral("Forma")};
    if (!r.data.isValid())
        return Recusa{falta, QStringLiteral("Digite DATA DE  PAGAMENTO!"), QStringLiteral("Data")};
    if (r.valorRecebido.isNegative())
        return Recusa{falta, QStringLiteral("Digite o valor Recebido!"), QStringLiteral("Recebido")};
    // Receiving less than the amount due is accepted and leaves the title partly paid; receiving
    // more is refused.
    if (r.ValorAReceber() < Arredonda2(r.valorRecebido))
        return Recusa{QStringLiteral("Atenção"), QStringLiteral("VALOR RECEBIDO não pode ser maior que valor da conta!"),
                      QStringLiteral("Recebido")};
    // A receipt of zero passes only when nothing is due, for example when the discount covers the
    // whole balance.
    if (r.ValorAReceber() > Decimal() && !(r.valorRecebido > Decimal()))
        return Recusa{falta, QStringLiteral("Digite o valor Recebido!"), QStringLiteral("Recebido")};
    return std::nullopt;
}

// Does the writes of one settlement and returns the receipt's code. It neither commits nor runs
// Validar: the caller provides both the checked data and the transaction, and must roll back when
// this throws.
int TBaixaReceber::GravarNaTransacao(db::Transaction &tx, const Recebimento &r)
{
    auto ponto = [](const QString &passo) {
        if (OnPontoDeGravacao)
            OnPontoDeGravacao(passo);
    };
    // This flag decides whether the receipt carries the user and whether the rows carry the
    // subcash. Without it ID_SUBCAIXA is NULL everywhere, while the cash rows still record the
    // user.
    const bool doCaixa = d_.vLancamentoCaixa;
    const QVariant subcaixa = doCaixa && d_.vidLote > 0 ? QVariant(d_.vidLote) : QVariant();
    const QVariant usuario = d_.idUsuario > 0 ? QVariant(d_.idUsuario) : QVariant();
    const Decimal recebido = Arredonda2(r.valorRecebido);

    // Everything is read on the settlement's own transaction: a transaction started
    // for a read costs a synchronous write of the database header.
    const EmpresaFinanceiro emp = LerEmpresa(&tx);
    db::Query q(d_.Conexao, &tx);
    // The receivable is locked first: a second terminal settling it waits, and then finds the
    // title no longer as its screen read it.
    q.exec(QStringLiteral("SELECT VALOR, SITUACAO, FKEMPRESA, VL_RESTANTE FROM CRECEBER WHERE CODIGO = :C WITH LOCK"),
           {{QStringLiteral("C"), r.fkReceber}});
    if (!q.next())
        throw std::runtime_error(QStringLiteral("Conta a receber %1 não encontrada.").arg(r.fkReceber).toStdString());
    const Decimal valorTitulo = q.field(0).asDecimal();
    const QString situacaoAtual = q.field(1).asString().trimmed();
    // A title without a company of its own counts as the current company's. The cash row for the
    // received amount is booked to this company.
    const int empresaTitulo = q.field(2).asInt() > 0 ? int(q.field(2).asInt()) : emp.codigo;
    const Decimal restanteAtual = Arredonda2(q.field(3).asDecimal());
    q.close();
    // Refuses when the title is settled, or its balance or situation differs from what was read.
    // If the screen showed 100.00 and another terminal received 40.00, the balance is now 60.00
    // and this settlement stops. An empty situacaoLida skips only the comparison of situations.
    if (situacaoAtual == QLatin1String("T") || restanteAtual != Arredonda2(r.valorParcela)
        || (!r.situacaoLida.isEmpty() && situacaoAtual != r.situacaoLida)) {
        TLog::Aviso(QStringLiteral("Financeiro"), QStringLiteral("baixa recusada"),
                    QStringLiteral("titulo %1 mudou desde a leitura: situação %2 -> %3, restante %4 -> %5")
                        .arg(r.fkReceber)
                        .arg(r.situacaoLida, situacaoAtual, Arredonda2(r.valorParcela).toBrazilian(2), restanteAtual.toBrazilian(2)));
        throw TituloAlterado();
    }
    TravarFormaPagamento(d_.Conexao, &tx, r.fkForma);

    // The code is needed before the insert because the cash rows below also refer to this receipt.
    const int rec = d_.ProximoCodigoGerador(QStringLiteral("CRRECEBIMENTO"), QStringLiteral("CODIGO"),
                                            QStringLiteral("GEN_CRRECEBIMENTO"), &tx);
    q.exec(QStringLiteral("INSERT INTO CRRECEBIMENTO (CODIGO, FKRECEBER, DATA, FKPLANO, FKCONTA, FK_FORMA_PGTO, NUMERO_CHEQUE, "
                          "VALOR_PARCELA, PERC_JUROS, JUROS, PERC_DESCONTO, DESCONTO, VALOR_RECEBIDO, FKUSUARIO, FKKEMPRESA, "
                          "ID_SUBCAIXA) VALUES (:COD, :REC, :DATA, :PLANO, :CONTA, :FPG, :CHEQUE, :PARCELA, :PJ, :J, :PD, :D, "
                          ":V, :U, :EMP, :SUB)"),
           {{QStringLiteral("COD"), rec},
            {QStringLiteral("REC"), r.fkReceber},
            {QStringLiteral("DATA"), r.data},
            {QStringLiteral("PLANO"), r.fkPlano},
            {QStringLiteral("CONTA"), r.fkConta},
            {QStringLiteral("FPG"), r.fkForma},
            {QStringLiteral("CHEQUE"), inteiroOuNulo(r.numeroCheque)},
            {QStringLiteral("PARCELA"), dec(r.valorParcela)},
            {QStringLiteral("PJ"), dec(r.percJuros.rounded(2))},
            {QStringLiteral("J"), dec(Arredonda2(r.juros))},
            {QStringLiteral("PD"), dec(r.percDesconto.rounded(2))},
            {QStringLiteral("D"), dec(Arredonda2(r.desconto))},
            {QStringLiteral("V"), dec(recebido)},
            {QStringLiteral("U"), doCaixa ? usuario : QVariant()},
            {QStringLiteral("EMP"), d_.idEmpresa},
            {QStringLiteral("SUB"), subcaixa}});
    ponto(QStringLiteral("recebimento"));

    // Cash rows: what came in, and the method's fee going out. A receipt of 0 moves no money.
    if (recebido > Decimal()) {
        q.exec(QStringLiteral("SELECT COALESCE(TAXA, 0) FROM FORMA_PAGAMENTO WHERE CODIGO = :F"), {{QStringLiteral("F"), r.fkForma}});
        // A payment method that is not found, or that has no rate, counts as 0 and produces no fee
        // row.
        const Decimal percentual = q.next() ? q.field(0).asDecimal() : Decimal();
        q.close();
        const Decimal taxa = TaxaDoCartao(recebido, percentual);
        const QString doc = QStringLiteral("REC.%1/%2").arg(r.fkReceber).arg(rec);
        const QDateTime agora = QDateTime::currentDateTime();
        // Writes one cash row; the caller gives either the amount in or the amount out and passes
        // zero for the other. Date, account, method, document and subcash are the same for both
        // rows. FKRECEBER receives the receipt's code, and the title's own code appears in DOC, as
        // in REC.15/7 for receipt 7 of title 15.
        auto caixa = [&](const QString &historico, const Decimal &entrada, const Decimal &saida, int plano, int empresa) {
            const int cod = d_.ProximoCodigoGerador(QStringLiteral("CAIXA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CAIXA"), &tx);
            q.exec(QStringLiteral("INSERT INTO CAIXA (CODIGO, EMISSAO, HORA_EMISSAO, DOC, HISTORICO, ENTRADA, SAIDA, TIPO_MOVIMENTO, "
                                  "ECARTAO, FKPLANO, FKCONTA, FPG, FKRECEBER, TRANSFERENCIA, ID_USUARIO, DT_CADASTRO, EMPRESA, "
                                  "ID_SUBCAIXA) VALUES (:COD, :EMI, :HORA, :DOC, :HIST, :E, :S, 'RE', 'C', :PLANO, :CONTA, :FPG, "
                                  ":REC, 0, :U, :HOJE, :EMP, :SUB)"),
                   {{QStringLiteral("COD"), cod},
                    {QStringLiteral("EMI"), r.data},
                    {QStringLiteral("HORA"), agora.time()},
                    {QStringLiteral("DOC"), doc.left(20)},
                    {QStringLiteral("HIST"), historico.left(50)},
                    {QStringLiteral("E"), dec(entrada)},
                    {QStringLiteral("S"), dec(saida)},
                    {QStringLiteral("PLANO"), inteiroOuNulo(plano)},
                    {QStringLiteral("CONTA"), r.fkConta},
                    {QStringLiteral("FPG"), r.fkForma},
                    {QStringLiteral("REC"), rec},
                    {QStringLiteral("U"), usuario},
                    {QStringLiteral("HOJE"), agora.date()},
                    {QStringLiteral("EMP"), empresa},
                    {QStringLiteral("SUB"), subcaixa}});
        };
        caixa(r.razao, recebido, Decimal(), r.fkPlano, empresaTitulo);
        ponto(QStringLiteral("caixa"));
        if (taxa > Decimal()) {
            // The fee is a separate row going out, so the entry above keeps the full amount. For
            // 200.00 at 2.5 percent the cash shows 200.00 in and 5.00 out, the latter under the
            // company's card fee item and the current company.
            caixa(r.razao + QStringLiteral(" - TAXA CARTÃO"), Decimal(), taxa, emp.idPlanoTaxaCartao, emp.codigo);
            ponto(QStringLiteral("taxa"));
        }
    }

    // The receivable from all its receipts.
    q.exec(QStringLiteral("SELECT COALESCE(SUM(JUROS), 0), COALESCE(SUM(DESCONTO), 0), COALESCE(SUM(VALOR_RECEBIDO), 0) "
                          "FROM CRRECEBIMENTO WHERE FKRECEBER = :C"),
           {{QStringLiteral("C"), r.fkReceber}});
    // An aggregate without GROUP BY returns exactly one row, so the result needs no check. The
    // sums include the receipt inserted above, because the query runs on the same transaction.
    q.next();
    const Decimal juros = q.field(0).asDecimal(), desconto = q.field(1).asDecimal(), soma = q.field(2).asDecimal();
    q.close();
    // Summing all receipts avoids adding to totals kept in the title. For a title of 100.00, a
    // receipt of 40.00 and then one of 65.00 with 5.00 of interest give 100 - (105 - 5 + 0) =
    // 0.00, and the title becomes T.
    const Decimal restante = SaldoRestante(valorTitulo, soma, juros, desconto);
    q.exec(QStringLiteral("UPDATE CRECEBER SET DATA_RECEBIMENTO = :DATA, DESCONTO = :D, JUROS = :J, VRECEBIDO = :V, "
                          "VL_RESTANTE = :R, SITUACAO = :S, FK_USUARIO = :U WHERE CODIGO = :C"),
           {{QStringLiteral("DATA"), r.data},
            {QStringLiteral("D"), dec(desconto)},
            {QStringLiteral("J"), dec(juros)},
            {QStringLiteral("V"), dec(soma)},
            {QStringLiteral("R"), dec(restante)},
            {QStringLiteral("S"), SituacaoPeloRestante(restante)},
            {QStringLiteral("U"), usuario},
            {QStringLiteral("C"), r.fkReceber}});
    // Must follow the UPDATE, since it checks the totals and the balance just stored.
    ConferirSaldo(d_, tx, r.fkReceber);
    ponto(QStringLiteral("titulo"));
    return rec;
}

// Validation happens once, outside the retry, because it depends only on `r`. The work inside is
// repeated on a conflict, and each attempt opens a new transaction and reads the title again.
int TBaixaReceber::Gravar(const Recebimento &r)
{
    if (const auto recusa = Validar(r))
        throw std::runtime_error(recusa->mensagem.toStdString());
    const Decimal recebido = Arredonda2(r.valorRecebido);
    const int codigo = ComRepeticaoEmConflito(QStringLiteral("baixa de conta a receber"), [&] {
        try {
            return emTransacao(d_, [&](db::Transaction &tx) { return GravarNaTransacao(tx, r); });
        } catch (const db::Error &) {
            // Passed on untouched so that ComRepeticaoEmConflito can see the kind of error and
            // decide whether to try again. Wrapped as a runtime_error, a lock conflict would end
            // the settlement at the first attempt.
            throw;
        } catch (const TituloAlterado &) {
            // Keeps its type, so a caller can tell a title that changed since it was read from
            // other failures.
            throw;
        } catch (const std::exception &e) {
            // What is left are failures such as a title not found or a balance that does not add
            // up. They are logged here because the retry helper logs only database errors.
            TLog::Erro(QStringLiteral("Financeiro"), QStringLiteral("baixa de conta a receber"), QString::fromUtf8(e.what()));
            throw std::runtime_error((QStringLiteral("Erro ao Baixar parcela!\r") + QString::fromUtf8(e.what())).toStdString());
        }
    });
    // Reached only after the transaction was committed, so the log entry matches a stored receipt.
    TLog::Info(QStringLiteral("Financeiro"), QStringLiteral("baixa de conta a receber"),
               QStringLiteral("titulo %1, recebimento %2, valor %3").arg(r.fkReceber).arg(codigo).arg(recebido.toBrazilian(2)));
    return codigo;
}

} // namespace financeiro
