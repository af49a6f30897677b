// Receiving a service order's balance: the rules the receive dialog runs before money moves.
#include "services/orders/OSRecebimento.h"

#include "core/data/Dados.h"
#include "platform/db/Database.h"
#include "sales/returns/DevolucaoController.h"
#include "services/orders/OSController.h"

namespace os {

namespace {

// Half a cent of slack for the comparisons in PodeReceberOS: against a balance of 100.00 a value
// of 100.005 still passes and 100.01 is refused.
const Decimal TOL_RECEBIMENTO(5, 3); // 0.005

db::Connection &rcon() { return DadosOS().Conexao; }

// Gives the first column of the first row. Without a row the result is an invalid QVariant, which
// the callers' toLongLong() turns into 0.
QVariant rum(const QString &sql, const QVariantHash &p = {})
{
    db::Query q(rcon());
    q.exec(sql, p);
    return q.next() ? q.field(0).value() : QVariant();
}

} // namespace

// The COALESCE defaults settle what a NULL means: the method is active and offered, spends no
// credit, uses no TEF and has 1 instalment. The texts are trimmed so that padded values still
// compare equal to "S" here and to letters such as "D" later.
std::vector<TFormaRecebimentoOS> TRecebimentoOS::Formas()
{
    std::vector<TFormaRecebimentoOS> r;
    db::Query q(rcon());
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, COALESCE(TIPO, ''), COALESCE(USA_CREDITO_CLIENTE, 'N'), COALESCE(USA_TEF, 'N'), "
                          "COALESCE(USA_SUPERTEF, 'N'), COALESCE(TIPO_FINANCIAMENTOTEF, 0), COALESCE(PARCELAS, 1) FROM FORMA_PAGAMENTO "
                          "WHERE COALESCE(ATIVO, 'S') = 'S' AND COALESCE(USAVD, 'S') <> 'N' ORDER BY DESCRICAO"));
    while (q.next()) {
        TFormaRecebimentoOS f;
        f.Codigo = int(q.field(0).asInt());
        f.Descricao = q.field(1).asString().trimmed();
        f.Tipo = q.field(2).asString().trimmed();
        f.UsaCred = q.field(3).asString().trimmed() == QLatin1String("S");
        f.UsaTef = q.field(4).asString().trimmed() == QLatin1String("S");
        f.UsaSTef = q.field(5).asString().trimmed() == QLatin1String("S");
        f.TefFin = int(q.field(6).asInt());
        f.TefParc = int(q.field(7).asInt());
        r.push_back(f);
    }
    return r;
}

Decimal TRecebimentoOS::LerValor(const QString &aTexto)
{
    QString t = aTexto.trimmed();
    // With both separators present the dot groups thousands and goes away: "1.234,56" becomes
    // "1234,56" and then "1234.56". A dot alone is the decimal mark, so "1.234" is read as 1.234
    // and not as a thousand.
    if (t.contains(QLatin1Char(',')) && t.contains(QLatin1Char('.')))
        t.remove(QLatin1Char('.'));
    else
        t.replace(QLatin1Char('.'), QLatin1Char(','));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    const auto v = Decimal::parse(t);
    if (!v || *v < Decimal())
        return Decimal();
    return *v;
}

QString TRecebimentoOS::TextoCelula(const Decimal &aValor)
{
    return aValor > Decimal() ? TOSController::FormatarValor(aValor) : QString();
}

// Dinheiro and Credito are parts of Informado, not a split of it: card rows are in neither, and a
// cash row flagged UsaCred would be in both.
TRecebimentoOS::TTotais TRecebimentoOS::Totais(const std::vector<TLinhaRecebimentoOS> &aLinhas)
{
    TTotais t;
    for (const auto &l : aLinhas) {
        t.Informado += l.Valor;
        if (l.Forma.Tipo == QLatin1String("D"))
            t.Dinheiro += l.Valor;
        if (l.Forma.UsaCred)
            t.Credito += l.Valor;
    }
    return t;
}

// Takes the excess from the cash rows from the top down. With 100.00 pending and rows of card 60,
// cash 20 and cash 50, the change is 30: the first cash row is used up and dropped, the second
// falls to 40, and 60 + 40 is recorded. Other methods are never reduced, so when they alone exceed
// aPendente the returned rows still add up to more than it.
std::vector<TLinhaRecebimentoOS> TRecebimentoOS::AplicarTroco(const std::vector<TLinhaRecebimentoOS> &aLinhas, const Decimal &aPendente,
                                                              std::vector<int> *aIndices)
{
    Decimal troco = Totais(aLinhas).Informado - aPendente;
    if (troco < Decimal())
        troco = Decimal();
    std::vector<TLinhaRecebimentoOS> r;
    if (aIndices)
        aIndices->clear();
    for (int i = 0; i < int(aLinhas.size()); ++i) {
        TLinhaRecebimentoOS l = aLinhas[size_t(i)];
        if (!(l.Valor > Decimal()))
            continue;
        if (l.Forma.Tipo == QLatin1String("D") && troco > Decimal()) {
            // A cash row equal to the remaining change is used up too, so no row of zero is
            // returned.
            if (troco >= l.Valor) {
                troco -= l.Valor;
                continue;
            }
            l.Valor -= troco;
            troco = Decimal();
        }
        // Positions in the result shift once a row is dropped; the index saved here leads back to
        // the grid row.
        r.push_back(l);
        if (aIndices)
            aIndices->push_back(i);
    }
    return r;
}

// Both outputs are cleared first, so a false result leaves them at 0. If the user has several open
// tills, the one with the highest CODIGO is taken.
bool TRecebimentoOS::CaixaAbertoDoOperador(int &oCaixa, int &oLote)
{
    oCaixa = 0;
    oLote = 0;
    db::Query q(rcon());
    q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, COALESCE(LOTE, 0) FROM CONTAS WHERE ID_USUARIO = :U AND SITUACAO = 'A' ORDER BY CODIGO DESC"),
           {{"U", DadosOS().idUsuario}});
    if (!q.next())
        return false;
    oCaixa = int(q.field(0).asInt());
    oLote = int(q.field(1).asInt());
    return true;
}

int TRecebimentoOS::ClientePadrao()
{
    return int(rum(QStringLiteral("SELECT FIRST 1 COALESCE(CLIENTE_PADRAO, 0) FROM VENDAS_PARAMETROS")).toLongLong());
}

// The comparison is exact, without trimming or change of case; Formas already delivers Tipo
// trimmed. Letters not listed, "D" among them, give 0.
int TRecebimentoOS::TipoTransacaoPOS(const QString &aLetra)
{
    if (aLetra == QLatin1String("E"))
        return 1;
    if (aLetra == QLatin1String("C"))
        return 2;
    if (aLetra == QLatin1String("I"))
        return 3;
    if (aLetra == QLatin1String("O") || aLetra == QLatin1String("P") || aLetra == QLatin1String("R"))
        return 4;
    return 0;
}

QString TRecebimentoOS::SituacaoPagamento(const QString &aSituacao)
{
    // A blank status is read as "A"; whatever is not exactly "E" ends up as "ATIVO".
    const QString s = aSituacao.trimmed().isEmpty() ? QStringLiteral("A") : aSituacao.trimmed();
    return s == QLatin1String("E") ? QStringLiteral("ESTORNADO") : QStringLiteral("ATIVO");
}

QString TRecebimentoOS::SituacaoParcela(const QString &aSituacao)
{
    // The receivables layer marks a settled instalment with 'T'.
    const QString s = aSituacao.trimmed();
    if (s == QLatin1String("T"))
        return QStringLiteral("BAIXADA");
    if (s == QLatin1String("C"))
        return QStringLiteral("CANCELADA");
    return QStringLiteral("EM ABERTO");
}

// "TEF POS" counts anywhere in the text, "PIX" only at its start, and both are case-sensitive. TEF
// is tested first, so a text that meets both conditions gives TEF.
TRecebimentoOS::TAvisoEstorno TRecebimentoOS::AvisoEstorno(const QString &aObservacao)
{
    const QString o = aObservacao.trimmed();
    if (o.contains(QLatin1String("TEF POS")))
        return TAvisoEstorno::TEF;
    if (o.startsWith(QLatin1String("PIX")))
        return TAvisoEstorno::PIX;
    return TAvisoEstorno::Nenhum;
}

// Only checks and records nothing. The first rule that fails sets oMsg and ends the check; an
// exception from a query is caught as well and becomes a refusal with its text.
bool TOSController::PodeReceberOS(int aOS, const Decimal &aValor, int aClienteCredito, QString &oMsg)
{
    oMsg.clear();
    TDados &d = DadosOS();
    try {
        // Rounded to cents before the test, so 0.004 is refused as zero.
        if (!(aValor.rounded(2) > Decimal())) {
            oMsg = QStringLiteral("Informe um valor maior que zero.");
            return false;
        }
        const Decimal saldo = SaldoPendenteOS(aOS);
        if (aValor > saldo + TOL_RECEBIMENTO) {
            oMsg = QStringLiteral("Valor maior que o saldo pendente da OS (") + FormatarValor(saldo) + QStringLiteral(").");
            return false;
        }
        db::Query q(rcon());
        q.exec(QStringLiteral("SELECT SITUACAO, COALESCE(FK_EMPRESA, 0) FROM OS_MASTER WHERE CODIGO = :OS"), {{"OS", aOS}});
        if (!q.next()) {
            oMsg = QStringLiteral("OS nao encontrada.");
            return false;
        }
        // A blank letter matches neither "C" nor "O" and goes on to the next checks.
        QString letra = q.field(0).asString().trimmed().toUpper();
        if (letra == QLatin1String("C")) {
            oMsg = QStringLiteral("OS cancelada nao recebe pagamentos.");
            return false;
        }
        if (letra == QLatin1String("O")) {
            oMsg = QStringLiteral("Orcamento nao recebe pagamentos. Aprove o orcamento primeiro (F3 na tela da OS).");
            return false;
        }
        if (int(q.field(1).asInt()) != d.idEmpresa) {
            oMsg = QStringLiteral("A OS pertence a outra empresa.");
            return false;
        }
        // The till is looked up again because idCaixa may name one closed meanwhile. A closed till
        // yields no row, rum's empty value becomes batch 0, and the test below refuses it.
        const int lote = d.idCaixa > 0
            ? int(rum(QStringLiteral("SELECT LOTE FROM CONTAS WHERE CODIGO = :C AND SITUACAO = 'A'"), {{"C", d.idCaixa}}).toLongLong())
            : 0;
        if (lote < 1) {
            oMsg = QStringLiteral("Caixa do operador FECHADO. Abra o caixa para receber - o valor precisa entrar na gaveta do lote.");
            return false;
        }
        // An aClienteCredito of 0 skips the credit check, so the customer's balance is not read at
        // all.
        if (aClienteCredito > 0 && aValor > devolucao::TDevolucaoController::SaldoCreditoCliente(d, aClienteCredito) + TOL_RECEBIMENTO) {
            oMsg = QStringLiteral("Saldo de credito do cliente insuficiente.");
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        oMsg = QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace os
