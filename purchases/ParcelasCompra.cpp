/*
 * Turns a purchase into its payable instalments, either split evenly over a number of due dates or
 * copied from the duplicates in the note's XML. Carregar must come first, since it fills the
 * purchase data and the list that the other methods change in memory. Nothing reaches the database
 * until Gravar, which replaces the purchase's open payables and its cash entry inside one
 * transaction. Settled instalments are kept through every regeneration and are never rewritten.
 * The free functions read, sum and check the duplicates without needing a loaded purchase.
 */
#include "purchases/ParcelasCompra.h"

#include "base/log/Log.h"
#include "catalogue/MovimentoEstoque.h"
#include "core/data/Dados.h"
#include "purchases/TextosCompras.h"

#include <QRegularExpression>
#include <QTime>
#include <QXmlStreamReader>
#include <algorithm>

using db::Decimal;

namespace {

const QString kCategoriaParcelasCompra = QStringLiteral("Compras");

// Wraps the amount as a Decimal inside the QVariant, so it is bound without passing through a
// double.
QVariant decParcelasCompra(const Decimal &d) { return QVariant::fromValue(d); }

// Reads year, month and day by position from the first ten characters, so a time after the date is
// ignored and the separators are not checked. An invalid QDate is the answer for anything
// unreadable.
QDate lerVencimento(const QString &texto)
{
    const QString t = texto.trimmed();
    if (t.size() < 10)
        return {};
    bool okA = false, okM = false, okD = false;
    const int a = t.mid(0, 4).toInt(&okA), m = t.mid(5, 2).toInt(&okM), d = t.mid(8, 2).toInt(&okD);
    if (!okA || !okM || !okD || a <= 1900 || m < 1 || m > 12 || d < 1 || d > 31)
        return {};
    // The checks above only bound each part: 2024-02-31 passes them and still becomes an invalid
    // QDate here, so callers must test isValid.
    return QDate(a, m, d);
}

// Settled: paid, not open, or with a payment row.
const char *const kBaixada = "(COALESCE(P.VLPAGO, 0) > 0 OR COALESCE(NULLIF(TRIM(P.SITUACAO), ''), 'A') <> 'A' "
                             "OR EXISTS (SELECT 1 FROM CPPAGAMENTO G WHERE G.FKPAGAR = P.CODIGO))";

} // namespace

// Walks the XML once and returns the duplicates in document order. A parse error makes atEnd true,
// so a broken document yields what was read up to that point instead of raising.
std::vector<TDuplicataNF> LerDuplicatas(const QByteArray &xml)
{
    std::vector<TDuplicataNF> r;
    if (xml.trimmed().isEmpty())
        return r;
    QXmlStreamReader x(xml);
    int examinadas = 0;
    bool naCobranca = false;
    // The limit counts every dup element met, including those dropped later for having no value,
    // so it bounds the work and not just the result.
    while (!x.atEnd() && examinadas < 1000) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("cobr")) {
            naCobranca = true;
        } else if (x.isEndElement() && x.name() == QLatin1String("cobr")) {
            // Nothing after the end of cobr is read; a dup outside it is never taken.
            break;
        } else if (naCobranca && x.isStartElement() && x.name() == QLatin1String("dup")) {
            ++examinadas;
            TDuplicataNF d;
            while (!(x.isEndElement() && x.name() == QLatin1String("dup")) && !x.atEnd()) {
                x.readNext();
                if (!x.isStartElement())
                    continue;
                const QString nome = x.name().toString();
                // Consumes the child up to its own end tag, so the end element the inner loop
                // waits for can only be that of dup itself.
                const QString texto = x.readElementText(QXmlStreamReader::IncludeChildElements);
                if (nome == QLatin1String("nDup"))
                    d.Numero = texto.trimmed();
                else if (nome == QLatin1String("dVenc"))
                    d.Vencimento = lerVencimento(texto);
                else if (nome == QLatin1String("vDup"))
                    d.Valor = Decimal::parse(texto.trimmed()).value_or(Decimal());
            }
            // A missing or unreadable vDup leaves the value at zero, and such a duplicate is
            // dropped here. A missing due date does not drop it: UsarDuplicatas supplies one.
            if (d.Valor > Decimal())
                r.push_back(d);
        }
    }
    return r;
}

// Each duplicate counts in the quantity and the total, but only valid dates take part in the first
// and last due date. Both stay invalid when no duplicate has one.
TResultadoDuplicatas ResumirDuplicatas(const std::vector<TDuplicataNF> &dups)
{
    TResultadoDuplicatas r;
    r.Quantidade = int(dups.size());
    for (const TDuplicataNF &d : dups) {
        r.Total += d.Valor;
        if (d.Vencimento.isValid()) {
            if (!r.PrimeiroVencimento.isValid() || d.Vencimento < r.PrimeiroVencimento)
                r.PrimeiroVencimento = d.Vencimento;
            if (!r.UltimoVencimento.isValid() || d.Vencimento > r.UltimoVencimento)
                r.UltimoVencimento = d.Vencimento;
        }
    }
    return r;
}

// True with an empty message when the sum matches the note; otherwise aMensagem holds the text for
// the user. No duplicates at all is also a false.
bool ConferirDuplicatas(const TResultadoDuplicatas &r, const Decimal &totalNota, QString &aMensagem)
{
    aMensagem.clear();
    if (r.Quantidade == 0) {
        aMensagem = QStringLiteral("A nota nao traz duplicatas (pagamento a vista ou sem cobranca informada). Gere as parcelas "
                                   "manualmente.");
        return false;
    }
    // One cent of tolerance per duplicate absorbs rounding: three of 33.33 add up to 99.99, and
    // the 0.01 missing from 100.00 is within the 0.03 allowed.
    const Decimal diferenca = (r.Total - totalNota).abs();
    if (diferenca <= Decimal::fromString(QStringLiteral("0.01")) * Decimal::fromInt(r.Quantidade))
        return true;
    aMensagem = QStringLiteral("A soma das duplicatas (%1) difere do total da nota (%2) em %3.")
                    .arg(estoque::Numero(r.Total, 2, 2, true), estoque::Numero(totalNota, 2, 2, true),
                         estoque::Numero(diferenca, 2, 2, true));
    return false;
}

// Tells whether an operation code is one that is not paid for. The CFOP table decides when it has
// the code; the fixed list answers only without a connection, without a row or after a failed
// query.
bool EhCFOPNaoOnerosa(db::Connection *c, const QString &cfop)
{
    // Punctuation is removed first, so 1.910 is looked up as 1910; anything that does not leave
    // four digits is false.
    QString digitos = cfop;
    digitos.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    if (digitos.size() != 4)
        return false;
    if (c) {
        try {
            const QVariant v = c->scalar(QStringLiteral("SELECT COALESCE(NAO_ONEROSA, '') FROM CFOP WHERE TRIM(CODIGO) = :C"),
                                         {{QStringLiteral("C"), digitos}});
            // COALESCE turns an empty column into text, so null here means the code has no row. A
            // row not marked S is a final no, even for a code in the list below.
            if (!v.isNull())
                return v.toString().trimmed().toUpper() == QLatin1String("S");
        } catch (const std::exception &) {
            // the built-in list answers
        }
    }
    static const QStringList lista{QStringLiteral("1910"), QStringLiteral("1911"), QStringLiteral("2910"), QStringLiteral("2911"),
                                   QStringLiteral("3910"), QStringLiteral("3911"), QStringLiteral("5910"), QStringLiteral("5911"),
                                   QStringLiteral("6910"), QStringLiteral("6911")};
    return lista.contains(digitos);
}

TParcelasCompra::TParcelasCompra(TDados &dados, int compra) : dados_(dados), compra_(compra) {}

// Reloads everything from the database and drops unsaved changes to the list, the down payment and
// the mark of origin. A missing purchase raises before any member is touched.
void TParcelasCompra::Carregar()
{
    db::Connection &c = dados_.Conexao;
    db::Connection::ReadingScope leitura(c);
    {
        db::Query q(c, &c.reading());
        q.exec(QStringLiteral("SELECT EMPRESA, FORNECEDOR, TRIM(COALESCE(NR_NOTA, '')), COALESCE(TOTAL, 0), XML FROM COMPRA WHERE ID = :ID"),
               {{QStringLiteral("ID"), compra_}});
        if (!q.next())
            throw std::runtime_error("Compra nao encontrada.");
        empresa_ = int(q.field(0).asInt());
        fornecedor_ = int(q.field(1).asInt());
        nota_ = q.field(2).asString();
        total_ = q.field(3).asDecimal();
        xml_ = q.field(4).isNull() ? QByteArray() : q.field(4).asString().toUtf8();
    }
    parcelas_.clear();
    db::Query q(c, &c.reading());
    // The settled condition refers to the payable as P, so each statement using it must give
    // CPAGAR that alias. DOC is ordered as text, which puts 12/10 before 12/2.
    q.exec(QStringLiteral("SELECT P.CODIGO, P.DOC, P.DTVENCIMENTO, COALESCE(P.VALOR, 0), P.HISTORICO, CASE WHEN %1 THEN 1 ELSE 0 END "
                          "FROM CPAGAR P WHERE P.FK_COMPRA = :ID ORDER BY P.DOC")
               .arg(QLatin1String(kBaixada)),
           {{QStringLiteral("ID"), compra_}});
    while (q.next()) {
        TParcela p;
        p.Codigo = int(q.field(0).asInt());
        p.Doc = q.field(1).asString();
        p.Vencimento = q.field(2).asDate();
        p.Valor = q.field(3).asDecimal();
        p.Historico = q.field(4).asString();
        p.Baixada = q.field(5).asInt() == 1;
        parcelas_.push_back(p);
    }
    entrada_ = Decimal();
    daNota_ = false;
}

Decimal TParcelasCompra::Soma() const
{
    Decimal s;
    for (const TParcela &p : parcelas_)
        s += p.Valor;
    return s;
}

// Removes the open instalments from the list in memory only and returns how many settled ones
// remain, in their order.
int TParcelasCompra::Excluir()
{
    parcelas_.erase(std::remove_if(parcelas_.begin(), parcelas_.end(), [](const TParcela &p) { return !p.Baixada; }),
                    parcelas_.end());
    daNota_ = false;
    return int(parcelas_.size());
}

// Replaces the open instalments with n new ones that together add up to valor. Settled ones are
// kept but not deducted, so valor must already be the amount left to spread. Returns the number
// kept.
int TParcelasCompra::Gerar(int n, int intervalo, const Decimal &valor, const QDate &hoje)
{
    // Both checks come before Excluir, so a wrong argument raises with the list still intact.
    if (n <= 0)
        throw std::invalid_argument("Informe o número de parcelas.");
    if (intervalo <= 0)
        throw std::invalid_argument("Informe o intervalo, em dias, entre as parcelas.");
    const int mantidas = Excluir();
    // With nothing to spread, the open instalments are already gone and only the settled ones
    // remain.
    if (valor <= Decimal())
        return mantidas;
    const Decimal parte = valor.divided(Decimal::fromInt(n), 2);
    const size_t primeira = parcelas_.size();
    for (int i = 1; i <= n; ++i) {
        TParcela p;
        p.Doc = QStringLiteral("%1/%2").arg(compra_).arg(i);
        p.Valor = parte;
        // The first instalment falls one whole interval after hoje: from 1 March with 30 days, the
        // dates are 31 March and 30 April.
        p.Vencimento = hoje.addDays(qint64(i) * intervalo);
        p.Historico = QStringLiteral("REF.COMPRA Nº%1").arg(compra_);
        parcelas_.push_back(p);
    }
    Decimal novas;
    for (size_t i = primeira; i < parcelas_.size(); ++i)
        novas += parcelas_[i].Valor;
    // The first new instalment takes the cents lost in the division. For 100.00 in three, the
    // parts of 33.33 add up to 99.99, so the first becomes 33.34 and the sum is exact.
    parcelas_[primeira].Valor = (parcelas_[primeira].Valor + (valor - novas)).rounded(2);
    return mantidas;
}

// Replaces the open instalments with one per duplicate, keeping the values of the note instead of
// redistributing them. Returns how many settled ones were kept.
int TParcelasCompra::UsarDuplicatas(const std::vector<TDuplicataNF> &dups, const QDate &hoje)
{
    const int mantidas = Excluir();
    const int n = int(dups.size());
    // Ten characters of the note number, the slash and up to four digits of sequence fit the 15
    // that DOC is cut to, so the cut does not reach the sequence.
    const QString base = nota_.isEmpty() ? QString::number(compra_) : nota_.left(10);
    for (int i = 1; i <= n; ++i) {
        const TDuplicataNF &d = dups[size_t(i - 1)];
        TParcela p;
        p.Doc = (base + QStringLiteral("/") + QString::number(i)).left(15);
        QString h = QStringLiteral("NF %1 parc.%2/%3").arg(nota_).arg(i).arg(n);
        if (!d.Numero.isEmpty())
            h += QStringLiteral(" (") + d.Numero + QStringLiteral(")");
        p.Historico = h.left(50);
        p.Vencimento = d.Vencimento.isValid() ? d.Vencimento : hoje;
        p.Valor = d.Valor.rounded(2);
        // Marks the instalment itself, and Gravar then records the user on its row; daNota_ below
        // marks the purchase as a whole.
        p.DaNota = true;
        parcelas_.push_back(p);
    }
    daNota_ = n > 0;
    return mantidas;
}

// An index outside the list or a settled instalment is ignored without notice. The other
// instalments are not adjusted, so the new sum is only judged by Conferir.
void TParcelasCompra::AlterarValor(int indice, const Decimal &v)
{
    if (indice < 0 || indice >= int(parcelas_.size()) || parcelas_[size_t(indice)].Baixada)
        return;
    parcelas_[size_t(indice)].Valor = v.rounded(2);
}

// Adds up the items whose CFOP is not paid for, each with its taxes, freight, insurance and
// expenses. A failure is logged and gives zero, so Conferir then compares against the full total.
Decimal TParcelasCompra::BonificacaoDaCompra()
{
    if (compra_ < 1)
        return {};
    Decimal soma;
    try {
        db::Connection &c = dados_.Conexao;
        // The items are collected and the query closed before the loop below, because
        // EhCFOPNaoOnerosa runs its own query on the same connection for each item.
        std::vector<std::pair<QString, Decimal>> itens;
        {
            db::Query q(c, &c.reading());
            q.exec(QStringLiteral("SELECT CFOP, COALESCE(VL_ITEM, 0) + COALESCE(VL_ST, 0) + COALESCE(VL_IPI, 0) + COALESCE(FRETE1, 0) "
                                  "+ COALESCE(SEGURO, 0) + COALESCE(DESPESA, 0) FROM COMPRA_ITENS WHERE FK_COMPRA = :ID"),
                   {{QStringLiteral("ID"), compra_}});
            while (q.next())
                itens.emplace_back(q.field(0).asString(), q.field(1).asDecimal());
        }
        for (const auto &[cfop, valor] : itens)
            if (EhCFOPNaoOnerosa(&c, cfop))
                soma += valor;
    } catch (const std::exception &e) {
        TLog::Aviso(kCategoriaParcelasCompra, QStringLiteral("Duplicatas: falha ao somar bonificacao"), QString::fromUtf8(e.what()));
        return {};
    }
    return soma;
}

// An empty text means the instalments may be concluded. The sum covers settled and open ones
// alike, and a purchase without a positive total needs no instalments.
QString TParcelasCompra::Conferir(const Decimal &total, const Decimal &bonificacao) const
{
    if (total <= Decimal())
        return {};
    if (parcelas_.empty())
        return QStringLiteral("Gere as parcelas antes de concluir.");
    const Decimal soma = Soma().rounded(2);
    const Decimal tolerancia = Decimal::fromString(QStringLiteral("0.01")) * Decimal::fromInt(int(parcelas_.size()));
    // Either total is accepted: with a note of 100.00 and a bonus of 20.00, instalments adding up
    // to 80.00 pass here and those adding up to 100.00 pass the check below.
    if (bonificacao > Decimal() && (soma - (total - bonificacao).rounded(2)).abs() <= tolerancia) {
        TLog::Info(kCategoriaParcelasCompra, QStringLiteral("Parcelas: total confere descontando a bonificacao"),
                   QStringLiteral("compra=%1 parcelas=%2 nota=%3 bonificacao=%4")
                       .arg(compra_)
                       .arg(soma.toString(2), total.toString(2), bonificacao.toString(2)));
        return {};
    }
    if ((soma - total.rounded(2)).abs() > tolerancia)
        return textos_compras::TextoParcelasNaoConferem(soma, total, bonificacao);
    return {};
}

// Runs Gravar in a transaction of its own, undoing everything and passing the exception on if a
// step fails. It does not call Conferir; that is up to the caller.
void TParcelasCompra::Concluir(const QString &historicoCaixa)
{
    auto tx = dados_.Conexao.newTransaction();
    tx->start();
    try {
        Gravar(*tx, historicoCaixa);
        tx->commit();
    } catch (...) {
        tx->rollback();
        throw;
    }
}

// Neither commits nor rolls back, so it can be part of a larger transaction whose owner must do
// both.
void TParcelasCompra::Gravar(db::Transaction &tx, const QString &historicoCaixa)
{
    db::Connection &c = dados_.Conexao;
    {
        db::Query q(c, &tx);
        // The delete that follows judges settlement by the rows as they stand now, while the loop
        // skips by the Baixada read in Carregar.
        const QVariantHash id{{QStringLiteral("ID"), compra_}};
        // The open payables are replaced by the list; settled ones stay as they are.
        q.exec(QStringLiteral("DELETE FROM CPAGAR P WHERE P.FK_COMPRA = :ID AND NOT %1").arg(QLatin1String(kBaixada)), id);
        // The previous cash entry goes even when entrada_ is zero, so saving again does not
        // duplicate the down payment, and saving without one removes it.
        q.exec(QStringLiteral("DELETE FROM CAIXA WHERE FKCOMPRA = :ID"), id);
        const QDate hoje = QDate::currentDate();
        for (const TParcela &p : parcelas_) {
            if (p.Baixada)
                continue;
            // The new code goes to the row only; the list in memory keeps its own Codigo until
            // Carregar runs again.
            const int codigo = dados_.ProximoCodigoGerador(QStringLiteral("CPAGAR"), QStringLiteral("CODIGO"),
                                                           QStringLiteral("GEN_CPAGAR_ID"), &tx);
            // The same parameter fills VALOR and VL_RESTANTE, so a new payable starts with its
            // whole amount outstanding. The user is null for instalments that did not come from
            // the note.
            q.exec(QStringLiteral("INSERT INTO CPAGAR (CODIGO, DATA, FKFORNECE, DOC, DTVENCIMENTO, VALOR, VL_RESTANTE, HISTORICO, "
                                  "DESCONTO, JUROS, VLPAGO, SITUACAO, FKEMPRESA, FK_COMPRA, FK_USUARIO) VALUES (:CODIGO, :DATA, "
                                  ":FORN, :DOC, :VENC, :VALOR, :VALOR, :HIST, 0, 0, 0, 'A', :EMPRESA, :ID, :USUARIO)"),
                   {{QStringLiteral("CODIGO"), codigo},
                    {QStringLiteral("DATA"), hoje},
                    {QStringLiteral("FORN"), fornecedor_},
                    {QStringLiteral("DOC"), p.Doc.left(15)},
                    {QStringLiteral("VENC"), p.Vencimento},
                    {QStringLiteral("VALOR"), decParcelasCompra(p.Valor.rounded(2))},
                    {QStringLiteral("HIST"), p.Historico.left(50)},
                    {QStringLiteral("EMPRESA"), empresa_},
                    {QStringLiteral("ID"), compra_},
                    {QStringLiteral("USUARIO"), p.DaNota ? QVariant(dados_.idUsuario) : QVariant()}});
        }
        if (entrada_ > Decimal()) {
            const int codigo = dados_.ProximoCodigoGerador(QStringLiteral("CAIXA"), QStringLiteral("CODIGO"),
                                                           QStringLiteral("GEN_CAIXA"), &tx);
            // Inserts from a SELECT because the cash account and the plan come from the company's
            // own row. The down payment is recorded as money going out.
            q.exec(QStringLiteral("INSERT INTO CAIXA (CODIGO, EMISSAO, HORA_EMISSAO, DOC, TIPO_MOVIMENTO, FKCONTA, FKPLANO, HISTORICO, "
                                  "ENTRADA, SAIDA, EMPRESA, FKCOMPRA) SELECT :CODIGO, :DATA, :HORA, :DOC, 'CO', E.ID_CAIXA_GERAL, "
                                  "E.ID_PLANO_COMPRA, :HIST, 0, :SAIDA, :EMPRESA, :ID FROM EMPRESA E WHERE E.CODIGO = :EMPRESA"),
                   {{QStringLiteral("CODIGO"), codigo},
                    {QStringLiteral("DATA"), hoje},
                    {QStringLiteral("HORA"), QTime::currentTime()},
                    {QStringLiteral("DOC"), QStringLiteral("CO.%1").arg(compra_)},
                    {QStringLiteral("HIST"), historicoCaixa.left(50)},
                    {QStringLiteral("SAIDA"), decParcelasCompra(entrada_.rounded(2))},
                    {QStringLiteral("EMPRESA"), empresa_},
                    {QStringLiteral("ID"), compra_}});
        }
        if (daNota_)
            q.exec(QStringLiteral("UPDATE COMPRA SET LEU_DUPLICATA = 'S' WHERE ID = :ID"), id);
    }
}
