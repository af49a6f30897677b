/*
 * Enters debts, settles them and advises the operator while each form is being filled in. On both
 * paths the caller starts from Novo, completes the struct and passes it to Gravar, which runs the
 * static Validar again and then does its work inside one emTransacao call. A settlement locks the
 * debt, compares it with what Novo read, inserts the payment and its cash row, and then rebuilds
 * the debt's totals from the stored payments. The steps must keep that order, because the totals
 * are summed after the insert and conferirSaldoPagar reads back what was just updated. The Dica
 * functions touch no database and block nothing; refusals come from Validar and from the checks
 * inside the transactions.
 */
#include "finance/Pagar.h"

#include "core/cash/TravaFormaPagamento.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "core/data/UnidadeTrabalho.h"

#include <QTime>
#include <stdexcept>

namespace financeiro {

namespace {

// Decimal is a custom type, so it needs QVariant::fromValue to travel as a query parameter; this
// keeps amounts decimal instead of passing them through a double.
QVariant dec(const Decimal &v) { return QVariant::fromValue(v); }
// Zero and negative ids mean "none" here and are bound as SQL NULL, so the row holds no reference
// instead of a 0.
QVariant inteiroOuNulo(int v) { return v > 0 ? QVariant(v) : QVariant(); }
QString brl(const Decimal &v) { return v.toBrazilian(2); }
QString dia(const QDate &d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

using dados::emTransacao;

// Last check before a payment commits. It reads through the caller's transaction, so it sees the
// uncommitted UPDATE, and it reports trouble by throwing, which makes the surrounding emTransacao
// call fail as a whole.
void conferirSaldoPagar(TDados &d, db::Transaction &tx, int codigo)
{
    db::Query q(d.Conexao, &tx);
    q.exec(QStringLiteral("SELECT VALOR, VLPAGO, JUROS, DESCONTO, VL_RESTANTE FROM CPAGAR WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    if (!q.next())
        throw std::runtime_error(QStringLiteral("Conta a pagar %1 não encontrada.").arg(codigo).toStdString());
    // SaldoRestante takes amount, paid, interest, discount in that order, which is also the column
    // order of the SELECT; changing one without the other would mix up the sums.
    const Decimal esperado = SaldoRestante(q.field(0).asDecimal(), q.field(1).asDecimal(), q.field(2).asDecimal(), q.field(3).asDecimal());
    const Decimal gravado = q.field(4).asDecimal();
    q.close();
    // Compared exactly, without rounding: the stored remainder must be the very value the stored
    // parts produce.
    if (esperado != gravado)
        throw std::runtime_error(QStringLiteral("Saldo da conta a pagar %1 não confere.").arg(codigo).toStdString());
    // Rounded before the sign test, so a negative remainder that vanishes at two decimals is not
    // refused.
    if (Arredonda2(gravado).isNegative())
        throw std::runtime_error(QStringLiteral("Saldo da conta a pagar %1 ficaria negativo: %2.")
                                     .arg(codigo)
                                     .arg(gravado.toBrazilian(2))
                                     .toStdString());
}

} // namespace

// The first matching case wins, so the operator sees one hint at a time: missing amount, then
// inverted dates, then missing account type, then the summary. The date and account type hints are
// advice; of those two, TPagar::Validar refuses only a missing account type and accepts a due date
// before the issue date.
Dica DicaCadPagar(const TituloPagar &t, int parcelas, const QString &nomePlano)
{
    if (!(t.valor > Decimal()))
        return {kDicaAmbar, QStringLiteral("Falta o valor"),
                QStringLiteral("Informe quanto vale este título. Com mais de uma parcela, o valor digitado é o de CADA parcela.")};
    if (t.vencimento.isValid() && t.data.isValid() && t.vencimento < t.data)
        return {kDicaVermelha, QStringLiteral("Confira as datas"),
                QStringLiteral("O vencimento (%1) está antes da emissão (%2). Se não for um título em atraso lançado agora, uma das "
                               "duas datas está trocada.")
                    .arg(dia(t.vencimento), dia(t.data))};
    if (nomePlano.trimmed().isEmpty())
        return {kDicaAzul, QStringLiteral("Escolha o tipo de conta"),
                QStringLiteral("É por ele que a despesa entra na DRE. Sem tipo de conta o título fica gravado normalmente, mas FORA do "
                               "resultado do período.")};
    // A count of zero or less is described as a single title, matching the lower bound that
    // TPagar::Gravar applies.
    const int n = std::max(1, parcelas);
    if (n == 1)
        return {kDicaVerde, QStringLiteral("Pronto para gravar"),
                QStringLiteral("Um título de %1 vencendo em %2, classificado como %3.").arg(brl(t.valor), dia(t.vencimento), nomePlano)};
    // Gravar calls the same function with the same arguments, so the last date shown is the one
    // that will be written. The typed amount is per instalment: 3 parcelas of 100,00 are announced
    // as a total of 300,00.
    const std::vector<QDate> datas = DatasDasRepeticoes(t.vencimento, n);
    return {kDicaVerde, QStringLiteral("Serão gerados %1 títulos").arg(n),
            QStringLiteral("%1 parcelas de %2 (total %3), de %4 a %5. Todas em %6.")
                .arg(n)
                .arg(brl(t.valor), brl(t.valor * Decimal::fromInt(n)), dia(t.vencimento), datas.empty() ? QString() : dia(datas.back()),
                     nomePlano)};
}

// --- entry ---

std::function<void(const QString &)> TPagar::OnPontoDeGravacao;

TPagar::TPagar(TDados &dados) : d_(dados) {}

// Leaves codigo at 0, which is what makes Gravar insert instead of update. Supplier, document,
// account type, due date and amount are still blank, so the result does not pass Validar until
// they are filled.
TituloPagar TPagar::Novo() const
{
    TituloPagar t;
    t.data = QDate::currentDate();
    t.fkEmpresa = d_.idEmpresa;
    return t;
}

std::optional<TituloPagar> TPagar::Ler(int codigo)
{
    // Uses the connection's reading transaction and takes no lock, so the row may change before it
    // is saved; Gravar therefore reads again, under lock, the fields it must not lose.
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("SELECT CODIGO, DATA, DOC, HISTORICO, FKFORNECE, DTVENCIMENTO, VALOR, FK_PLANO, FKEMPRESA, FK_COMPRA, "
                          "SITUACAO, VLPAGO, JUROS, DESCONTO, VL_RESTANTE FROM CPAGAR WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    if (!q.next())
        return std::nullopt;
    TituloPagar t;
    // Fields are fetched by position, so this list and the SELECT's column order must change
    // together.
    t.codigo = int(q.field(0).asInt());
    t.data = q.field(1).asDate();
    t.doc = q.field(2).asString().trimmed();
    t.historico = q.field(3).asString().trimmed();
    t.fkFornece = int(q.field(4).asInt());
    t.vencimento = q.field(5).asDate();
    t.valor = q.field(6).asDecimal();
    t.fkPlano = int(q.field(7).asInt());
    t.fkEmpresa = int(q.field(8).asInt());
    t.fkCompra = int(q.field(9).asInt());
    t.situacao = q.field(10).asString().trimmed();
    t.pago = q.field(11).asDecimal();
    t.juros = q.field(12).asDecimal();
    t.desconto = q.field(13).asDecimal();
    t.restante = q.field(14).asDecimal();
    q.close();
    return t;
}

// Reports only the first missing field, in the order tested. The last string of a Recusa names the
// field concerned, so the caller can tell which one it is.
std::optional<Recusa> TPagar::Validar(const TituloPagar &t)
{
    const QString falta = QStringLiteral("Falta preencher");
    if (t.fkFornece <= 0)
        return Recusa{falta, QStringLiteral("Digite o FORNECEDOR!"), QStringLiteral("Fornecedor")};
    if (t.doc.trimmed().isEmpty())
        return Recusa{falta, QStringLiteral("Digite o DOCUMENTO!"), QStringLiteral("Documento")};
    if (t.fkPlano <= 0)
        return Recusa{falta, QStringLiteral("Escolha o TIPO DE CONTA!"), QStringLiteral("Plano")};
    if (!t.vencimento.isValid())
        return Recusa{falta, QStringLiteral("Digite a DATA DE VENCIMENTO!"), QStringLiteral("Vencimento")};
    if (!(t.valor > Decimal()))
        return Recusa{falta, QStringLiteral("Digite o VALOR!"), QStringLiteral("Valor")};
    return std::nullopt;
}

// A codigo of 0 or less inserts one row per instalment; any other value updates that single row
// and ignores parcelas. The database work is all or nothing, and an exception thrown by the
// OnPontoDeGravacao hook also leaves through the transaction.
std::vector<int> TPagar::Gravar(const TituloPagar &entrada, int parcelas)
{
    if (const auto r = Validar(entrada))
        throw std::runtime_error(r->mensagem.toStdString());
    TituloPagar t = entrada;
    // Trimming comes before cutting, so leading blanks do not use up the 15 characters kept for
    // the document or the 50 kept for the history.
    t.doc = t.doc.trimmed().toUpper().left(15);
    t.historico = t.historico.trimmed().toUpper().left(50);
    t.valor = Arredonda2(t.valor);
    if (t.fkEmpresa <= 0)
        t.fkEmpresa = d_.idEmpresa;
    const bool novo = t.codigo <= 0;
    // The count is forced into 1 to 1000: 0 becomes 1 and 5000 becomes 1000.
    const int n = novo ? std::clamp(parcelas, 1, 1000) : 1;
    auto ponto = [](const QString &p) {
        if (OnPontoDeGravacao)
            OnPontoDeGravacao(p);
    };
    // The lambda captures t by reference and may change it in the update branch, so the amount
    // logged afterwards is the one really written.
    const std::vector<int> codigos = emTransacao(d_, [&](db::Transaction &tx) {
        std::vector<int> feitos;
        db::Query q(d_.Conexao, &tx);
        if (novo) {
            const std::vector<QDate> datas = DatasDasRepeticoes(t.vencimento, n);
            // Each row carries the full amount, not a share: 3 instalments of 100,00 give three
            // rows of 100,00 each. Only the first keeps the entered issue date and company; the
            // repetitions take today's date and the current company. All start open ('A') with the
            // remainder equal to the amount.
            for (std::size_t i = 0; i < datas.size(); ++i) {
                const int codigo = d_.ProximoCodigoGerador(QStringLiteral("CPAGAR"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CPAGAR_ID"), &tx);
                q.exec(QStringLiteral("INSERT INTO CPAGAR (CODIGO, DATA, FKFORNECE, DOC, DTVENCIMENTO, HISTORICO, VALOR, FK_PLANO, "
                                      "FKEMPRESA, DESCONTO, JUROS, VLPAGO, VL_RESTANTE, SITUACAO, FK_USUARIO, FLAG) VALUES (:COD, :DATA, "
                                      ":F, :DOC, :VENC, :HIST, :VALOR, :PLANO, :EMP, 0, 0, 0, :VALOR, 'A', :U, 'N')"),
                       {{QStringLiteral("COD"), codigo},
                        {QStringLiteral("DATA"), i == 0 && t.data.isValid() ? t.data : QDate::currentDate()},
                        {QStringLiteral("F"), t.fkFornece},
                        {QStringLiteral("DOC"), t.doc},
                        {QStringLiteral("VENC"), datas[i]},
                        {QStringLiteral("HIST"), t.historico},
                        {QStringLiteral("VALOR"), dec(t.valor)},
                        {QStringLiteral("PLANO"), t.fkPlano},
                        {QStringLiteral("EMP"), i == 0 ? t.fkEmpresa : d_.idEmpresa},
                        {QStringLiteral("U"), inteiroOuNulo(d_.idUsuario)}});
                feitos.push_back(codigo);
                ponto(i == 0 ? QStringLiteral("titulo") : QStringLiteral("repeticao"));
            }
        } else {
            // The lock holds the row until the transaction ends, so no payment can change its
            // totals between this read and the UPDATE below.
            q.exec(QStringLiteral("SELECT VALOR, FKFORNECE, FK_COMPRA FROM CPAGAR WHERE CODIGO = :C WITH LOCK"), {{QStringLiteral("C"), t.codigo}});
            if (!q.next())
                throw std::runtime_error(QStringLiteral("Conta a pagar %1 não encontrada.").arg(t.codigo).toStdString());
            // For a debt that came from a purchase, the stored amount and supplier replace
            // whatever the caller sent, without an error.
            if (q.field(2).asInt() > 0) {
                t.valor = q.field(0).asDecimal();
                t.fkFornece = int(q.field(1).asInt());
            }
            q.close();
            // The remainder is recalculated from the new amount and the payments already made,
            // with NULL parts counted as 0. With VALOR 200, VLPAGO 50, JUROS 5 and DESCONTO 0 it
            // becomes 200 - (50 - 5 + 0) = 155. FKEMPRESA and SITUACAO are not part of the update,
            // so edits to them in the struct are not saved here.
            q.exec(QStringLiteral("UPDATE CPAGAR SET DATA = :DATA, FKFORNECE = :F, DOC = :DOC, DTVENCIMENTO = :VENC, HISTORICO = :HIST, "
                                  "VALOR = :VALOR, FK_PLANO = :PLANO, FK_USUARIO = :U, "
                                  "VL_RESTANTE = :VALOR - (COALESCE(VLPAGO, 0) - COALESCE(JUROS, 0) + COALESCE(DESCONTO, 0)) WHERE CODIGO = :COD"),
                   {{QStringLiteral("COD"), t.codigo},
                    {QStringLiteral("DATA"), t.data.isValid() ? t.data : QDate::currentDate()},
                    {QStringLiteral("F"), t.fkFornece},
                    {QStringLiteral("DOC"), t.doc},
                    {QStringLiteral("VENC"), t.vencimento},
                    {QStringLiteral("HIST"), t.historico},
                    {QStringLiteral("VALOR"), dec(t.valor)},
                    {QStringLiteral("PLANO"), t.fkPlano},
                    {QStringLiteral("U"), inteiroOuNulo(d_.idUsuario)}});
            feitos.push_back(t.codigo);
            ponto(QStringLiteral("titulo"));
        }
        return feitos;
    });
    // Reached only once emTransacao has returned, so a failed write leaves no success entry in the
    // log.
    TLog::Info(QStringLiteral("Financeiro"), novo ? QStringLiteral("conta a pagar lançada") : QStringLiteral("conta a pagar alterada"),
               QStringLiteral("codigo %1, %2 parcela(s), valor %3").arg(codigos.front()).arg(codigos.size()).arg(t.valor.toString(2)));
    return codigos;
}

// --- payment ---

void PagamentoJurosPeloPercentual(Pagamento &p) { p.juros = (p.percJuros * p.valorParcela).divided(Decimal::fromInt(100), 2); }
// Interest and discount can be typed as a percentage or as an amount, and each function derives
// one from the other. On 150,00, 2% gives 3,00 and 3,00 gives back 2%. Rounding to two decimals
// can lose a cent on the way back: 1,00 on 300,00 is 0,33%, which yields 0,99. Recalculate only
// the field the operator did not type. A zero principal gives 0% instead of a division by zero.
void PagamentoPercentualPelosJuros(Pagamento &p)
{
    p.percJuros = p.valorParcela.isZero() ? Decimal() : (p.juros * Decimal::fromInt(100)).divided(p.valorParcela, 2);
}
void PagamentoDescontoPeloPercentual(Pagamento &p) { p.desconto = (p.percDesconto * p.valorParcela).divided(Decimal::fromInt(100), 2); }
// Works from the principal alone, without the interest, and has the same zero guard as the
// interest version.
void PagamentoPercentualPeloDesconto(Pagamento &p)
{
    p.percDesconto = p.valorParcela.isZero() ? Decimal() : (p.desconto * Decimal::fromInt(100)).divided(p.valorParcela, 2);
}

// Compares the payment with the balance after interest and discount. With 100,00 plus 5,00
// interest and 60,00 typed, the hint is a partial payment leaving 45,00 open. The red case only
// warns; TBaixaPagar::Validar is what refuses an excess.
Dica DicaBaixaPagar(const Pagamento &p, const QString &nomePlano)
{
    const Decimal saldo = p.ValorAPagar();
    const Decimal pago = Arredonda2(p.valorPago);
    if (nomePlano.trimmed().isEmpty())
        return {kDicaAzul, QStringLiteral("Escolha o plano de contas"),
                QStringLiteral("É a natureza da despesa, e é por ela que este pagamento entra na DRE. Sem plano, o valor sai do caixa mas "
                               "fica FORA do resultado do período.")};
    if (!(pago > Decimal()))
        return {kDicaAmbar, QStringLiteral("Falta o valor pago"), QStringLiteral("Saldo a pagar de %1, já com juros e desconto.").arg(brl(saldo))};
    if (pago > saldo + Decimal(9, 3))
        return {kDicaVermelha, QStringLiteral("Valor acima do saldo"),
                QStringLiteral("Está pagando %1 para um saldo de %2. Confira os juros e o desconto antes de baixar.").arg(brl(pago), brl(saldo))};
    if (pago < saldo - Decimal(9, 3))
        return {kDicaAmbar, QStringLiteral("Baixa PARCIAL"),
                QStringLiteral("Pagando %1 de %2. O título continua em aberto com %3, em %4.")
                    .arg(brl(pago), brl(saldo), brl(saldo - pago), nomePlano)};
    return {kDicaVerde, QStringLiteral("Quita o título"), QStringLiteral("%1 em %2. O título passa a quitado.").arg(brl(pago), nomePlano)};
}

// The lowest code wins, so the choice is stable when several methods qualify. Returns 0 when there
// is none, which the cash insert turns into NULL.
int FormaDinheiro(TDados &dados, db::Transaction *tx)
{
    db::Query q(dados.Conexao, tx);
    q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM FORMA_PAGAMENTO WHERE TIPO = 'D' ORDER BY CODIGO"));
    const int r = q.next() ? int(q.field(0).asInt()) : 0;
    q.close();
    return r;
}

std::function<void(const QString &)> TBaixaPagar::OnPontoDeGravacao;

TBaixaPagar::TBaixaPagar(TDados &dados) : d_(dados) {}

// Captures the remainder and status that Gravar later compares with the locked row, so the caller
// must leave valorParcela and situacaoLida as they were read.
std::optional<Pagamento> TBaixaPagar::Novo(int pagar, const QDate &hoje)
{
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    // The LEFT JOIN keeps a debt whose supplier has no PESSOA row. The cash account comes from the
    // company in use, not from the debt's own company; if none is configured, Validar refuses the
    // payment.
    q.exec(QStringLiteral("SELECT CP.VL_RESTANTE, CP.SITUACAO, P.RAZAO, (SELECT ID_CAIXA_GERAL FROM EMPRESA WHERE CODIGO = :E) "
                          "FROM CPAGAR CP LEFT JOIN PESSOA P ON P.CODIGO = CP.FKFORNECE WHERE CP.CODIGO = :C"),
           {{QStringLiteral("C"), pagar}, {QStringLiteral("E"), d_.idEmpresa}});
    if (!q.next())
        return std::nullopt;
    Pagamento p;
    p.fkPagar = pagar;
    p.valorParcela = q.field(0).asDecimal().rescaled(2);
    const QString situacao = q.field(1).asString().trimmed();
    p.situacaoLida = situacao;
    p.razao = q.field(2).asString().trimmed();
    p.fkConta = int(q.field(3).asInt());
    q.close();
    if (situacao == u"T")
        return std::nullopt;
    p.data = hoje;
    return p;
}

// Zero is accepted as the paid amount only when nothing is left to pay, as when a discount of
// 100,00 covers a balance of 100,00. A discount larger than the balance makes ValorAPagar
// negative, and then even a payment of 0 counts as too high and is refused.
std::optional<Recusa> TBaixaPagar::Validar(const Pagamento &p)
{
    const QString falta = QStringLiteral("Falta preencher");
    if (p.fkPlano <= 0)
        return Recusa{falta, QStringLiteral("Digite o TIPO DE CONTA!"), QStringLiteral("Plano")};
    if (!p.data.isValid())
        return Recusa{falta, QStringLiteral("Digite DATA DE  PAGAMENTO!"), QStringLiteral("Data")};
    if (p.ValorAPagar() < Arredonda2(p.valorPago))
        return Recusa{QStringLiteral("Atenção"), QStringLiteral("VALOR PAGO não pode ser maior que valor da conta!"), QStringLiteral("Pago")};
    if (p.fkConta <= 0)
        return Recusa{QStringLiteral("Atenção"), QStringLiteral("Configure a conta caixa no cadastro de empresa!"), QStringLiteral("Conta")};
    if (p.ValorAPagar() > Decimal() && !(p.valorPago > Decimal()))
        return Recusa{falta, QStringLiteral("Digite o valor Pago!"), QStringLiteral("Pago")};
    if (p.valorPago.isNegative())
        return Recusa{falta, QStringLiteral("Digite o valor Pago!"), QStringLiteral("Pago")};
    return std::nullopt;
}

int TBaixaPagar::Gravar(const Pagamento &p)
{
    if (const auto r = Validar(p))
        throw std::runtime_error(r->mensagem.toStdString());
    auto ponto = [](const QString &s) {
        if (OnPontoDeGravacao)
            OnPontoDeGravacao(s);
    };
    const Decimal pago = Arredonda2(p.valorPago);
    // The whole transaction sits inside the repeated block, so another attempt locks and compares
    // the debt again and draws new codes instead of reusing results from the failed one.
    const int codigo = ComRepeticaoEmConflito(QStringLiteral("baixa de conta a pagar"), [&] {
      try {
        return emTransacao(d_, [&](db::Transaction &tx) {
            db::Query q(d_.Conexao, &tx);
            // The payable first: a second terminal paying it waits, then finds it changed.
            q.exec(QStringLiteral("SELECT VALOR, FKEMPRESA, SITUACAO, VL_RESTANTE FROM CPAGAR WHERE CODIGO = :C WITH LOCK"),
                   {{QStringLiteral("C"), p.fkPagar}});
            if (!q.next())
                throw std::runtime_error(QStringLiteral("Conta a pagar %1 não encontrada.").arg(p.fkPagar).toStdString());
            const Decimal valor = q.field(0).asDecimal();
            // The cash row goes to the debt's own company, falling back to the current one when
            // the debt has none. The payment row below takes the current company in every case.
            const int empresa = q.field(1).asInt() > 0 ? int(q.field(1).asInt()) : d_.idEmpresa;
            const QString situacaoAtual = q.field(2).asString().trimmed();
            const Decimal restanteAtual = Arredonda2(q.field(3).asDecimal());
            q.close();
            // Refuses a debt that is already paid or whose remainder or status differs from what
            // the form showed. The remainder is compared after rounding both sides; an empty
            // situacaoLida skips only the comparison of statuses.
            if (situacaoAtual == u"T" || restanteAtual != Arredonda2(p.valorParcela)
                || (!p.situacaoLida.isEmpty() && situacaoAtual != p.situacaoLida)) {
                TLog::Aviso(QStringLiteral("Financeiro"), QStringLiteral("pagamento recusado"),
                            QStringLiteral("titulo %1 mudou desde a leitura: situação %2 -> %3, restante %4 -> %5")
                                .arg(p.fkPagar)
                                .arg(p.situacaoLida, situacaoAtual, Arredonda2(p.valorParcela).toBrazilian(2),
                                     restanteAtual.toBrazilian(2)));
                throw TituloAlterado();
            }
            // Comes after the debt's row lock and before the first insert; keep this order, since
            // transactions that take the same locks in different orders can block each other.
            TravarFormaPagamento(d_.Conexao, &tx, p.fkForma);
            const int pag = d_.ProximoCodigoGerador(QStringLiteral("CPPAGAMENTO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CPPAGAMENTO"), &tx);
            q.exec(QStringLiteral("INSERT INTO CPPAGAMENTO (CODIGO, FKPAGAR, DATA, FKPLANO, FKUSUARIO, FKKEMPRESA, FKCONTA, FK_FORMA_PGTO, "
                                  "VALOR_PARCELA, PERC_JUROS, JUROS, PERC_DESCONTO, DESCONTO, VALOR_RECEBIDO) VALUES (:COD, :P, :DATA, "
                                  ":PLANO, :U, :EMP, :CONTA, :FPG, :PARC, :PJ, :J, :PD, :D, :V)"),
                   {{QStringLiteral("COD"), pag}, {QStringLiteral("P"), p.fkPagar}, {QStringLiteral("DATA"), p.data},
                    {QStringLiteral("PLANO"), p.fkPlano}, {QStringLiteral("U"), inteiroOuNulo(d_.idUsuario)},
                    {QStringLiteral("EMP"), d_.idEmpresa}, {QStringLiteral("CONTA"), p.fkConta}, {QStringLiteral("FPG"), p.fkForma},
                    {QStringLiteral("PARC"), dec(p.valorParcela)}, {QStringLiteral("PJ"), dec(p.percJuros.rounded(2))},
                    {QStringLiteral("J"), dec(Arredonda2(p.juros))}, {QStringLiteral("PD"), dec(p.percDesconto.rounded(2))},
                    {QStringLiteral("D"), dec(Arredonda2(p.desconto))}, {QStringLiteral("V"), dec(pago)}});
            ponto(QStringLiteral("pagamento"));
            // A debt settled entirely by discount moves no money, so it gets a payment row but no
            // cash row.
            if (pago > Decimal()) {
                const int cod = d_.ProximoCodigoGerador(QStringLiteral("CAIXA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CAIXA"), &tx);
                const int fpg = FormaDinheiro(d_, &tx);
                // FKPAGAR in CAIXA receives the payment's code, not the debt's, while DOC shows
                // both: payment 345 of debt 12 gives "PAG.12/345". FPG is the cash method found by
                // FormaDinheiro, whatever method the payment itself carries.
                q.exec(QStringLiteral("INSERT INTO CAIXA (CODIGO, EMISSAO, HORA_EMISSAO, DT_CADASTRO, DOC, FKCONTA, FPG, FKPLANO, "
                                      "TIPO_MOVIMENTO, HISTORICO, ENTRADA, SAIDA, FKPAGAR, EMPRESA, ID_USUARIO) VALUES (:COD, :EMI, :HORA, "
                                      ":HOJE, :DOC, :CONTA, :FPG, :PLANO, 'PA', :HIST, 0, :S, :PAG, :EMP, :U)"),
                       {{QStringLiteral("COD"), cod}, {QStringLiteral("EMI"), p.data}, {QStringLiteral("HORA"), QTime::currentTime()},
                        {QStringLiteral("HOJE"), QDate::currentDate()},
                        {QStringLiteral("DOC"), QStringLiteral("PAG.%1/%2").arg(p.fkPagar).arg(pag).left(20)},
                        {QStringLiteral("CONTA"), p.fkConta}, {QStringLiteral("FPG"), inteiroOuNulo(fpg)},
                        {QStringLiteral("PLANO"), p.fkPlano}, {QStringLiteral("HIST"), p.razao.left(50)}, {QStringLiteral("S"), dec(pago)},
                        {QStringLiteral("PAG"), pag}, {QStringLiteral("EMP"), empresa}, {QStringLiteral("U"), inteiroOuNulo(d_.idUsuario)}});
                ponto(QStringLiteral("caixa"));
            }
            // Sums all payments of the debt, including the one just inserted, instead of adding to
            // the old totals, so the header row always follows the detail rows.
            q.exec(QStringLiteral("SELECT COALESCE(SUM(JUROS), 0), COALESCE(SUM(DESCONTO), 0), COALESCE(SUM(VALOR_RECEBIDO), 0) "
                                  "FROM CPPAGAMENTO WHERE FKPAGAR = :C"),
                   {{QStringLiteral("C"), p.fkPagar}});
            q.next();
            const Decimal juros = q.field(0).asDecimal(), desconto = q.field(1).asDecimal(), soma = q.field(2).asDecimal();
            q.close();
            // Starts from the original amount, not from the previous remainder, because soma
            // already covers the earlier payments; using the remainder would subtract them twice.
            const Decimal restante = SaldoRestante(valor, soma, juros, desconto);
            q.exec(QStringLiteral("UPDATE CPAGAR SET DATA_PAGAMENTO = :DATA, DESCONTO = :D, JUROS = :J, VLPAGO = :V, VL_RESTANTE = :R, "
                                  "SITUACAO = :S WHERE CODIGO = :C"),
                   {{QStringLiteral("DATA"), p.data}, {QStringLiteral("D"), dec(desconto)}, {QStringLiteral("J"), dec(juros)},
                    {QStringLiteral("V"), dec(soma)}, {QStringLiteral("R"), dec(restante)},
                    {QStringLiteral("S"), SituacaoPeloRestante(restante)}, {QStringLiteral("C"), p.fkPagar}});
            conferirSaldoPagar(d_, tx, p.fkPagar);
            ponto(QStringLiteral("titulo"));
            return pag;
        });
      } catch (const db::Error &) {
        throw;
      } catch (const TituloAlterado &) {
        throw;
      } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Financeiro"), QStringLiteral("baixa de conta a pagar"), QString::fromUtf8(e.what()));
        throw std::runtime_error((QStringLiteral("Erro ao Baixar parcela!\r") + QString::fromUtf8(e.what())).toStdString());
      }
    });
    TLog::Info(QStringLiteral("Financeiro"), QStringLiteral("baixa de conta a pagar"),
               QStringLiteral("titulo %1, pagamento %2, valor %3").arg(p.fkPagar).arg(codigo).arg(pago.toString(2)));
    return codigo;
}

} // namespace financeiro
