/*
 * Splits a note's total into instalments due every 30 days, stores them in NFE_FATURA and, on
 * request, as receivables in CRECEBER, then issues a bank slip for an instalment. GerarParcelas
 * checks the note first, then replaces the instalments in its own transaction, which
 * GeraContasReceber and ConfereContaReceber share, so one refused receivable undoes the whole run.
 * Slips come later and depend on that result: GeraBoletoFatura finds the receivable through the
 * DOC text that GeraContasReceber wrote. The methods share the connection in d_, and plain reads
 * on it end with a commit.
 */
#include "fiscal/nfe/lista/FaturaNFe.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "finance/boleto/ModuloBoleto.h"
#include "platform/db/Database.h"

namespace nfe {

namespace {
// A null amount becomes 0.00 with two decimal places, so sums and comparisons need no null check.
db::Decimal decFaturaNFe(const db::Field &f) { return f.isNull() ? db::Decimal(0, 2) : f.asDecimal(); }
const QString kIndisponivel = QStringLiteral("Boletos ainda não disponíveis nesta versão.");
} // namespace

TFaturaNFe::TFaturaNFe(TDados &dados) : d_(dados) {}

// Counts the note's receivables whose SITUACAO is anything but 'A'. A null or blank SITUACAO also
// counts as altered, because COALESCE turns it into '' before the comparison. A note without
// receivables gives false.
bool TFaturaNFe::ParcelasAlteradas(int nota)
{
    const QVariant n = d_.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FK_NFE = :N AND "
                                                        "COALESCE(TRIM(SITUACAO), '') <> 'A'"),
                                         {{QStringLiteral("N"), nota}});
    d_.Conexao.commit();
    return n.toInt() > 0;
}

// Accepts 1 to 999 written in plain digits, with blanks around them ignored: " 12 " gives 12 and
// "012" gives 12, while "0", "-3", "2,5" and "1000" give nullopt.
std::optional<int> TFaturaNFe::QuantidadeDeParcelas(const QString &texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty() || t.size() > 3)
        return std::nullopt;
    // Comparing with '0' and '9' refuses signs, separators and the digits of other scripts, which
    // a Unicode digit test would let through.
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    // At most three digits reach this point, so the conversion can't overflow; what is left to
    // refuse is zero, as in "000".
    const int n = t.toInt();
    if (n < 1)
        return std::nullopt;
    return n;
}

// The first n - 1 parts are equal and the last takes whatever remains, so the parts add up to the
// total to the cent. 100.00 in 3 gives 33.33, 33.33 and 33.34. With n = 1 the loop doesn't run and
// the single part is the total; with n below 1 the list is empty.
std::vector<db::Decimal> TFaturaNFe::DividirValor(const db::Decimal &total, int n)
{
    std::vector<db::Decimal> r;
    if (n < 1)
        return r;
    const db::Decimal parte = total.divided(db::Decimal(n, 0), 2);
    db::Decimal soma(0, 2);
    for (int i = 1; i < n; ++i) {
        r.push_back(parte);
        soma += parte;
    }
    r.push_back((total - soma).rounded(2));
    return r;
}

// Refusals come first and leave the stored instalments as they are: altered receivables, return
// note, cash payment, invalid count. Only then are the old rows deleted and the new ones written,
// so a second run replaces the first instead of adding to it.
TResultadoFatura TFaturaNFe::GerarParcelas(int nota, const QString &quantidade, bool gerarContasReceber)
{
    // Checked even when no receivables are requested, since the instalments would otherwise stop
    // matching receivables that have already moved on.
    if (ParcelasAlteradas(nota)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Existem parcelas com situação alterada!"));
        return TResultadoFatura::ParcelasAlteradas;
    }
    // These defaults also cover a note that isn't found: indPag stays 0 and the method ends as a
    // cash payment, without writing anything.
    int indPag = 0;
    QString finalidade;
    {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT COALESCE(INDPAG, 0), TRIM(COALESCE(FINALIDADE, '')) FROM NFE_MASTER WHERE CODIGO = :N"),
               {{QStringLiteral("N"), nota}});
        if (q.next()) {
            indPag = int(q.field(0).asInt());
            finalidade = q.field(1).asString();
        }
    }
    d_.Conexao.commit();
    // A return note goes out without payment and without billing: it never has instalments.
    if (finalidade == QLatin1String("3")) {
        TDialogo::Informar(QStringLiteral("Parcelas"),
                           QStringLiteral("Uma NF-e de devolução não tem parcelas: ela sai sem pagamento e sem cobrança."));
        return TResultadoFatura::Devolucao;
    }
    if (indPag == 0) {
        TDialogo::Informar(QStringLiteral("Parcelas"), QStringLiteral("A forma de pagamento desta NF-e é À VISTA: escolha À PRAZO "
                                                                      "para dividi-la em parcelas."));
        return TResultadoFatura::AVista;
    }
    // The count is checked before anything that exists is touched.
    const std::optional<int> n = QuantidadeDeParcelas(quantidade);
    if (!n) {
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("Informe o número de parcelas: um número inteiro, de 1 em diante.\r\n"
                                        "As parcelas que a nota já tem ficam como estão."));
        return TResultadoFatura::QuantidadeInvalida;
    }
    // Runs after the last check on the user's input and before TOTAL is read, so a total that the
    // hook stores is the one divided below. Moving it lower would divide the old amount.
    if (AntesDeGerar)
        AntesDeGerar();
    db::Decimal total;
    // The current company is the fallback for a note whose FKEMPRESA is null.
    int empresa = d_.idEmpresa;
    {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT TOTAL, FKEMPRESA FROM NFE_MASTER WHERE CODIGO = :N"), {{QStringLiteral("N"), nota}});
        if (q.next()) {
            total = decFaturaNFe(q.field(0));
            if (!q.field(1).isNull())
                empresa = int(q.field(1).asInt());
        }
    }
    d_.Conexao.commit();
    const std::vector<db::Decimal> valores = DividirValor(total, *n);
    // A lock held by another transaction is waited for at most 10 seconds instead of blocking the
    // screen indefinitely.
    db::TxOptions o;
    o.wait = db::TxOptions::Wait::Timeout;
    o.lockTimeoutSeconds = 10;
    auto tx = d_.Conexao.newTransaction(o);
    tx->start();
    // Bound to tx: the delete and the inserts stay pending until the commit at the end, and the
    // helpers that receive the same tx can see them.
    db::Query q(d_.Conexao, tx.get());
    q.exec(QStringLiteral("DELETE FROM NFE_FATURA WHERE FKNFE = :N"), {{QStringLiteral("N"), nota}});
    std::vector<TParcelaNFe> parcelas;
    const QDate hoje = Hoje();
    for (int i = 1; i <= *n; ++i) {
        TParcelaNFe p;
        p.Codigo = d_.ProximoCodigoGerador(QStringLiteral("NFE_FATURA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_NFE_FATURA_ID"),
                                           tx.get());
        // Three digits at least, "001" for the first. GeraBoletoFatura turns this text back into a
        // number to find the receivable.
        p.Numero = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        // Steps of 30 calendar days, not calendar months: instalment 1 falls 30 days from today
        // and instalment 3 falls 90 days from today.
        p.Vencimento = hoje.addDays(30 * i);
        p.Valor = valores[size_t(i - 1)];
        q.exec(QStringLiteral("INSERT INTO NFE_FATURA (CODIGO, NUMERO, DATA_VENCIMENTO, VALOR, FKNFE, FKEMPRESA) "
                              "VALUES (:C, :NUM, :V, :VALOR, :N, :E)"),
               {{QStringLiteral("C"), p.Codigo}, {QStringLiteral("NUM"), p.Numero}, {QStringLiteral("V"), p.Vencimento},
                {QStringLiteral("VALOR"), QVariant::fromValue(p.Valor)}, {QStringLiteral("N"), nota},
                {QStringLiteral("E"), empresa}});
        parcelas.push_back(p);
    }
    if (gerarContasReceber) {
        const QStringList erros = GeraContasReceber(nota, parcelas, *tx);
        if (!erros.isEmpty()) {
            // Brings back the previous instalments and receivables along with dropping the new
            // ones, because both deletes ran in this transaction. The rollback comes before the
            // message, so no locks are held while the dialog is open.
            tx->rollback();
            TLog::Aviso(QStringLiteral("NFe"), QStringLiteral("contas a receber da nota recusadas"),
                        QStringLiteral("nota %1: %2").arg(nota).arg(erros.join(QStringLiteral(" "))));
            TDialogo::Erro(QStringLiteral("Falha"),
                           QStringLiteral("Por favor, corrija os seguintes erros:\r\n\r\n") + erros.join(QStringLiteral("\r\n")));
            return TResultadoFatura::ContasRecusadas;
        }
    }
    tx->commit();
    TLog::Info(QStringLiteral("NFe"), QStringLiteral("parcelas da nota geradas"),
               QStringLiteral("nota %1: %2 parcela(s) de %3%4").arg(nota).arg(*n).arg(total.toString(2),
                                                                        gerarContasReceber ? QStringLiteral(" com contas a receber") : QString()));
    return TResultadoFatura::Gerada;
}

// Replaces the note's receivables with one per instalment, inside the caller's transaction, and
// returns the errors found in them. It neither commits nor rolls back: the caller must do so
// according to whether the list is empty.
QStringList TFaturaNFe::GeraContasReceber(int nota, const std::vector<TParcelaNFe> &parcelas, db::Transaction &tx)
{
    db::Query q(d_.Conexao, &tx);
    QVariant cliente, vendedor, empresa, numero;
    q.exec(QStringLiteral("SELECT ID_CLIENTE, FK_VENDEDOR, FKEMPRESA, NUMERO FROM NFE_MASTER WHERE CODIGO = :N"),
           {{QStringLiteral("N"), nota}});
    if (q.next()) {
        cliente = q.field(0).value();
        vendedor = q.field(1).value();
        empresa = q.field(2).value();
        numero = q.field(3).value();
    }
    q.close();
    // A note's receivables carry no sale: the sale reversal deletes receivables by FK_VENDA.
    q.exec(QStringLiteral("DELETE FROM CRECEBER WHERE FK_NFE = :N"), {{QStringLiteral("N"), nota}});
    // Without a note number the text is empty and DOC becomes "/01"; the search in
    // GeraBoletoFatura builds the same form through its COALESCE.
    const QString num = numero.isNull() ? QString() : numero.toString();
    const QDate hoje = Hoje();
    for (size_t i = 0; i < parcelas.size(); ++i) {
        const TParcelaNFe &p = parcelas[i];
        // Each row starts untouched: nothing received, the remaining amount equal to the value,
        // and SITUACAO 'A', the one state that lets ParcelasAlteradas allow a new generation. DOC
        // joins the note number and the position with at least two digits, so the second
        // instalment of note 1234 gets "1234/02".
        const int codigo = d_.ProximoCodigoGerador(QStringLiteral("CRECEBER"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CRECEBER"), &tx);
        q.exec(QStringLiteral("INSERT INTO CRECEBER (CODIGO, DATA, FKCLIENTE, DOC, VALOR, DTVENCIMENTO, HISTORICO, VRECEBIDO, "
                              "VL_RESTANTE, DESCONTO, JUROS, CARTAO, FPG_VENDA, REMESSA, REMESSA_REENVIAR, SITUACAO, FKEMPRESA, "
                              "ID_VENDEDOR, FK_USUARIO, FK_NFE) VALUES (:C, :DATA, :CLI, :DOC, :VALOR, :VENC, :HIST, 0, :VALOR, 0, 0, "
                              "'F', 5, 'N', 'S', 'A', :E, :VEND, :U, :N)"),
               {{QStringLiteral("C"), codigo},
                {QStringLiteral("DATA"), hoje},
                {QStringLiteral("CLI"), cliente},
                {QStringLiteral("DOC"), num + QStringLiteral("/") + QStringLiteral("%1").arg(int(i + 1), 2, 10, QLatin1Char('0'))},
                {QStringLiteral("VALOR"), QVariant::fromValue(p.Valor)},
                {QStringLiteral("VENC"), p.Vencimento},
                {QStringLiteral("HIST"), (QStringLiteral("REF. VENDA Nº ") + num).left(50)},
                {QStringLiteral("E"), empresa},
                {QStringLiteral("VEND"), vendedor},
                {QStringLiteral("U"), d_.idUsuario},
                {QStringLiteral("N"), nota}});
    }
    return ConfereContaReceber(nota, tx);
}

// Reads the receivables back through the same transaction, the only place where the uncommitted
// rows are visible, and returns the messages for the user. An empty list means they are accepted.
QStringList TFaturaNFe::ConfereContaReceber(int nota, db::Transaction &tx)
{
    QStringList erros;
    // Keeps each message once, so twelve instalments without a client give one line instead of
    // twelve.
    auto erro = [&erros](const QString &e) {
        if (!erros.contains(e))
            erros << e;
    };
    db::Query q(d_.Conexao, &tx);
    q.exec(QStringLiteral("SELECT FKCLIENTE, DOC, DTVENCIMENTO, VALOR FROM CRECEBER WHERE FK_NFE = :N ORDER BY CODIGO"),
           {{QStringLiteral("N"), nota}});
    // A due date equal to today passes; only earlier ones are refused.
    const QDate hoje = Hoje();
    while (q.next()) {
        if (q.field(0).isNull() || q.field(0).asInt() <= 0)
            erro(QStringLiteral("• Cliente não informado"));
        if (q.field(1).isNull())
            erro(QStringLiteral("• Número do documento não informado"));
        else if (q.field(1).asString().trimmed().isEmpty())
            erro(QStringLiteral("• Documento não pode ser vazio"));
        if (q.field(2).isNull())
            erro(QStringLiteral("• Data de vencimento não informada"));
        else if (q.field(2).asDate() < hoje)
            erro(QStringLiteral("• Data de vencimento não pode ser retroativa"));
        // Zero is refused too, which catches totals too small for the count: 0.02 in 3 instalments
        // leaves at least one of them at 0.00.
        if (q.field(3).isNull())
            erro(QStringLiteral("• Valor não informado"));
        else if (q.field(3).asDecimal() <= db::Decimal(0, 2))
            erro(QStringLiteral("• Valor deve ser maior que zero"));
    }
    return erros;
}

// Returns the instalments in the order they were generated, which is the order of their codes. The
// rows are copied out and the cursor closed before the commit, so callers may use the connection
// freely while going through the list.
std::vector<TParcelaNFe> TFaturaNFe::Parcelas(int nota)
{
    std::vector<TParcelaNFe> r;
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, NUMERO, DATA_VENCIMENTO, VALOR, PATH_PDF_BOLETO FROM NFE_FATURA WHERE FKNFE = :N "
                          "ORDER BY CODIGO"),
           {{QStringLiteral("N"), nota}});
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed(), q.field(2).asDate(), decFaturaNFe(q.field(3)),
                     q.field(4).asString().trimmed()});
    q.close();
    d_.Conexao.commit();
    return r;
}

// Returns true only when a slip was issued and its path stored. An unknown instalment, or one that
// already has a PDF, gives false without a message; the other failures tell the user why.
bool TFaturaNFe::GeraBoletoFatura(int fatura, financeiro::boleto::TdtmCBR *modulo)
{
    if (!modulo) {
        TDialogo::Informar(QStringLiteral("Boleto"), kIndisponivel);
        return false;
    }
    int nota = 0;
    QString numero, pdf;
    {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT FKNFE, NUMERO, PATH_PDF_BOLETO FROM NFE_FATURA WHERE CODIGO = :F"), {{QStringLiteral("F"), fatura}});
        if (!q.next())
            return false;
        nota = int(q.field(0).asInt());
        // Stored as "001", while the receivable's DOC ends in "01": the search below converts to a
        // number and pads again to two digits. Changing either format breaks the match.
        numero = q.field(1).asString().trimmed();
        pdf = q.field(2).asString().trimmed();
    }
    d_.Conexao.commit();
    if (!pdf.isEmpty())
        return false;   // a slip is never generated twice for one instalment
    // The slip is the receivable of the same instalment ("<note number>/<nn>").
    const QVariant cr = d_.Conexao.scalar(
        QStringLiteral("SELECT FIRST 1 R.CODIGO FROM CRECEBER R JOIN NFE_MASTER N ON N.CODIGO = R.FK_NFE WHERE R.FK_NFE = :N "
                       "AND R.DOC = COALESCE(CAST(N.NUMERO AS VARCHAR(12)), '') || '/' || :P ORDER BY R.CODIGO"),
        {{QStringLiteral("N"), nota}, {QStringLiteral("P"), QStringLiteral("%1").arg(numero.toInt(), 2, 10, QLatin1Char('0'))}});
    d_.Conexao.commit();
    // The slip needs a receivable, so instalments generated without "Gerar Contas Receber" stop
    // here.
    if (cr.isNull()) {
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("A parcela %1 não tem conta a receber: o boleto sai da conta a receber da parcela.\r\n"
                                        "Gere as parcelas com \"Gerar Contas Receber\" marcado e tente de novo.")
                             .arg(numero));
        return false;
    }
    try {
        financeiro::boleto::TdtmCBR::Emissao e;
        QString msg;
        if (!modulo->EmitirBoletos({cr.toInt()}, e, msg)) {
            TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha ao registrar Boleto da \r\nFatura: ") + QString::number(fatura),
                           msg.isEmpty() ? QStringList() : QStringList{msg});
            return false;
        }
        // One receivable was sent, so its PDF is the first entry; value(0) gives an empty text
        // when the list has none, which the next test handles.
        const QString arquivo = e.pdfs.value(0);
        if (arquivo.isEmpty()) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Falha ao Gerar Boleto. O PDF do boleto não foi gravado; veja o log."));
            return false;
        }
        // The stored path is what marks the instalment as done: the test on pdf above and
        // GeraBoletosDaNota both skip a row that has one.
        d_.Conexao.execute(QStringLiteral("UPDATE NFE_FATURA SET PATH_PDF_BOLETO = :P WHERE CODIGO = :F"),
                           {{QStringLiteral("P"), arquivo}, {QStringLiteral("F"), fatura}});
        d_.Conexao.commit();
        TLog::Info(QStringLiteral("NFe"), QStringLiteral("boleto da parcela gerado"),
                   QStringLiteral("fatura %1 receber %2: %3").arg(fatura).arg(cr.toInt()).arg(arquivo));
        return true;
    } catch (const std::exception &x) {
        // Ends the connection's pending work before the log and the dialog, so a failed update
        // isn't carried into the next operation.
        d_.Conexao.rollback();
        TLog::Erro(QStringLiteral("NFe"), QStringLiteral("boleto da parcela"), QString::fromUtf8(x.what()));
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Falha ao Gerar Boleto. ") + QString::fromUtf8(x.what()));
        return false;
    }
}

// Issues the slips still lacking and returns how many succeeded. A failed instalment doesn't stop
// the rest, and calling again retries only those without a PDF.
int TFaturaNFe::GeraBoletosDaNota(int nota, financeiro::boleto::TdtmCBR *modulo)
{
    // Tested here as well, so the notice appears once instead of once for each instalment.
    if (!modulo) {
        TDialogo::Informar(QStringLiteral("Boleto"), kIndisponivel);
        return 0;
    }
    int n = 0;
    for (const TParcelaNFe &p : Parcelas(nota))
        if (p.PathPdfBoleto.isEmpty() && GeraBoletoFatura(p.Codigo, modulo))
            ++n;
    return n;
}

} // namespace nfe
