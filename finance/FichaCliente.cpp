/*
 * Keeps the ledger of customer entries in PESSOA_CONTA: lists it, counts and sums it, and stores
 * or deletes entries together with their CAIXA rows. One FiltroFicha drives the list, the counters
 * and the earlier balance through shared condition builders, so a change to a builder reaches the
 * list and the counters alike. Writing goes through TFichaCliente: an entry is validated first,
 * then a transaction locks the existing row, checks it again and writes. A receipt writes its
 * entry and its cash row in the same transaction. Refusals leave the writing methods as
 * std::runtime_error carrying the text for the user.
 */
#include "finance/FichaCliente.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "core/data/UnidadeTrabalho.h"
#include "platform/db/Database.h"

#include <QTime>
#include <stdexcept>

namespace financeiro {

namespace {

// The log area shared by the messages of this register.
const QString kFin = QStringLiteral("Financeiro");

// Amounts are bound with two decimals, both when stored and when compared in a search.
QVariant decFichaCliente(const Decimal &v) { return QVariant::fromValue(v.rescaled(2)); }

// Indexed by the chosen card: 0 all, 1 entries, 2 exits. LegendaFicha and the sums in
// LerContadoresFicha follow the same order, so a new card has to be added to all three. COALESCE
// makes an empty amount count as zero.
const char *const kCondicaoCartao[kCartoesFicha] = {"1 = 1", "COALESCE(PC.ENTRADA, 0) > 0", "COALESCE(PC.SAIDA, 0) > 0"};

// Reads an amount typed in the search box; text that is no number throws std::invalid_argument
// with a message for the user.
Decimal lerValor(const QString &texto)
{
    QString t = texto.trimmed();
    // The dot is taken as a thousands separator, not as a decimal mark: "1.234,56" reaches the
    // parser as "1234,56".
    t.remove(QLatin1Char('.'));
    const auto v = Decimal::parse(t);
    if (!v)
        throw std::invalid_argument(QStringLiteral("'%1' não é um valor válido").arg(texto.trimmed()).toStdString());
    return *v;
}

// The search condition of the chosen column (" AND ..."), its parameters into `p`.
QString condicaoBusca(const FiltroFicha &f, QVariantHash &p)
{
    // The issue date is searched by the period fields and not by the text, so it is handled before
    // the empty text ends the search.
    if (f.coluna == cfEmissao) {
        if (!f.inicio.isValid())
            return {};
        p.insert(QStringLiteral("DE"), f.inicio);
        // Without an end date the period is the single starting day, as BETWEEN includes both
        // ends.
        p.insert(QStringLiteral("ATE"), f.fim.isValid() ? f.fim : f.inicio);
        return QStringLiteral(" AND PC.DATA_EMISSAO BETWEEN :DE AND :ATE");
    }
    const QString t = f.texto.trimmed();
    // Blank text means no condition, even when f.pessoa is set; buscaPorNome makes the same test,
    // which keeps the join and the condition in step.
    if (t.isEmpty())
        return {};
    switch (f.coluna) {
    case cfCodigo: {
        bool ok = false;
        const qint64 n = t.toLongLong(&ok);
        if (!ok)
            throw std::invalid_argument(QStringLiteral("'%1' não é um número válido").arg(t).toStdString());
        p.insert(QStringLiteral("COD"), n);
        return QStringLiteral(" AND PC.CODIGO = :COD");
    }
    case cfCliente:
        // A person already resolved is matched by key, so this condition needs nothing from
        // PESSOA; juncao relies on that when it leaves the join out.
        if (f.pessoa > 0) {
            p.insert(QStringLiteral("PES"), f.pessoa);
            return QStringLiteral(" AND PC.FKPESSOA = :PES");
        }
        p.insert(QStringLiteral("TXT"), PadraoDeBusca(t, f.porParte));
        return QStringLiteral(" AND P.RAZAO LIKE :TXT") + QLatin1String(kEscapeLike);
    case cfHistorico:
        p.insert(QStringLiteral("TXT"), PadraoDeBusca(t, f.porParte));
        return QStringLiteral(" AND PC.HISTORICO LIKE :TXT") + QLatin1String(kEscapeLike);
    // An amount searches from that value upwards: "100" finds entries of 100.00 and more.
    case cfEntrada:
        p.insert(QStringLiteral("VAL"), decFichaCliente(lerValor(t)));
        return QStringLiteral(" AND PC.ENTRADA >= :VAL");
    case cfSaida:
        p.insert(QStringLiteral("VAL"), decFichaCliente(lerValor(t)));
        return QStringLiteral(" AND PC.SAIDA >= :VAL");
    default:
        return {};
    }
}

QString condicaoCartao(int cartao)
{
    // Card 0 and values out of range add nothing, so the "1 = 1" at index 0 is not put into the
    // statement from here.
    return cartao > 0 && cartao < kCartoesFicha ? QStringLiteral(" AND ") + QLatin1String(kCondicaoCartao[cartao]) : QString();
}

// The one test that decides the join, the form of the company's condition and the order of the
// list. These must agree, so they all ask it here.
bool buscaPorNome(const FiltroFicha &f) { return f.coluna == cfCliente && !f.texto.trimmed().isEmpty(); }

// Only the search on the customer's name needs the join for its condition. That search starts
// from the people whose name matches (the name's index) and reads only their entries (the
// person's index), for the list and the counters: an entry whose person does not match is never
// listed nor counted anyway.
QString juncao(const FiltroFicha &f, bool sempre)
{
    // With the person known, the join serves just to show the name: the list asks for it with
    // sempre, the counters do without.
    if (buscaPorNome(f) && f.pessoa > 0)
        return sempre ? QStringLiteral(" LEFT JOIN PESSOA P ON P.CODIGO = PC.FKPESSOA") : QString();
    // An inner join lets the engine start from PESSOA; a left join would force it to read the
    // entries first.
    if (buscaPorNome(f))
        return QStringLiteral(" JOIN PESSOA P ON P.CODIGO = PC.FKPESSOA");
    // The left join keeps entries without a matching person in the list, with an empty name.
    return sempre || f.coluna == cfCliente ? QStringLiteral(" LEFT JOIN PESSOA P ON P.CODIGO = PC.FKPESSOA") : QString();
}

// The company's condition. Every entry of a shop has the same company, so its index finds the
// whole table: with a name search it is written as an expression, so that the engine never
// builds the company's whole range beside the person's few entries.
QString condicaoEmpresa(const FiltroFicha &f)
{
    return buscaPorNome(f) ? QStringLiteral(" WHERE PC.FKEMPRESA + 0 = :EMP") : QStringLiteral(" WHERE PC.FKEMPRESA = :EMP");
}

using dados::emTransacao;

// False both for a missing amount and for zero, so the checks treat the two alike.
bool positivo(const std::optional<Decimal> &v) { return v && *v > Decimal(); }

// The entry's own transaction, again while another terminal held its row and then committed;
// a conflict that outlasts the retries is told in Portuguese.
template <class F>
int comRepeticao(TDados &d, F &&trabalho)
{
    // Declared outside the loop so that it follows the conflicts across attempts; inside, each
    // attempt would start afresh.
    db::ConflictRetry conflito;
    for (;;) {
        try {
            // The whole work runs again on each attempt, so it must not change anything outside
            // its transaction that a second run would depend on.
            return emTransacao(d, trabalho);
        } catch (const db::Error &e) {
            if (conflito.again(e))
                continue;
            // Other database errors go on unchanged. The std::runtime_error refusals thrown inside
            // the work are not caught here at all, so they are not retried.
            if (e.kind() != db::ErrorKind::LockConflict && e.kind() != db::ErrorKind::UpdateConflict)
                throw;
            TLog::Erro(kFin, QStringLiteral("ficha de clientes"), e.message());
            throw std::runtime_error("Este lançamento está em uso em outro terminal. Tente de novo em instantes.");
        }
    }
}

Recusa falta(const QString &mensagem, const QString &campo) { return {QStringLiteral("Falta preencher"), mensagem, campo}; }

} // namespace

QString LegendaFicha(int cartao)
{
    // An index outside the list gives an empty caption, as QStringList::value does.
    static const QStringList l{QStringLiteral("TODOS"), QStringLiteral("ENTRADAS"), QStringLiteral("SAÍDAS")};
    return l.value(cartao);
}

QStringList TitulosFicha()
{
    // The same order as the first six columns of ConsultaFicha; the columns selected after them
    // have no title here.
    return {QStringLiteral("Código"), QStringLiteral("Emissão"), QStringLiteral("Cliente"), QStringLiteral("Histórico"),
            QStringLiteral("Entrada"), QStringLiteral("Saída")};
}

// The same condition under which condicaoBusca adds the period; only then is there an earlier
// balance to show.
bool FichaPorPeriodo(const FiltroFicha &f) { return f.coluna == cfEmissao && f.inicio.isValid(); }

ConsultaLista ConsultaFicha(const FiltroFicha &f)
{
    // Indexed by the column constants, so the order must follow them. The code after each other
    // column settles ties: entries of the same day or amount keep a steady order.
    static const char *const ordem[cfQuantidade] = {"PC.CODIGO", "PC.DATA_EMISSAO, PC.CODIGO", "P.RAZAO, PC.CODIGO",
                                                    "PC.HISTORICO, PC.CODIGO", "PC.ENTRADA, PC.CODIGO", "PC.SAIDA, PC.CODIGO"};
    ConsultaLista c;
    c.params.insert(QStringLiteral("EMP"), f.empresa);
    // condicaoBusca adds its parameters to c.params while the text is built, so the statement and
    // its values come from the same filter.
    c.sql = QStringLiteral("SELECT PC.CODIGO, PC.DATA_EMISSAO, P.RAZAO, PC.HISTORICO, PC.ENTRADA, PC.SAIDA, PC.FKPESSOA, PC.DOCUMENTO, "
                           "PC.FKVENDA, PC.BLOQUEADO FROM PESSOA_CONTA PC")
            + juncao(f, true) + condicaoEmpresa(f) + condicaoBusca(f, c.params) + condicaoCartao(f.cartao)
            + QStringLiteral(" ORDER BY ")
            // One person's name is the same on every row: the code orders them, read through the
            // index of the person and code.
            + (buscaPorNome(f) && f.pessoa > 0 ? QStringLiteral("PC.CODIGO") : QLatin1String(ordem[std::clamp(f.coluna, 0, cfQuantidade - 1)]));
    return c;
}

// Finds whether a name search means exactly one person. The code returned suits FiltroFicha's
// pessoa, which turns the LIKE into a search by key; 0 means no match or several.
int PessoaDaBuscaFicha(db::Connection &c, const FiltroFicha &f)
{
    if (!buscaPorNome(f))
        return 0;
    db::Query q(c, &c.reading());
    // Two rows are enough to tell one match from many, so a broad pattern does not read every
    // matching person.
    q.exec(QStringLiteral("SELECT FIRST 2 CODIGO FROM PESSOA WHERE RAZAO LIKE :TXT") + QLatin1String(kEscapeLike),
           {{QStringLiteral("TXT"), PadraoDeBusca(f.texto.trimmed(), f.porParte)}});
    int pessoa = 0, achadas = 0;
    while (q.next()) {
        pessoa = int(q.field(0).asInt());
        ++achadas;
    }
    q.close();
    // With two matches the code last read is one among several, so it is dropped and the search
    // stays by name.
    return achadas == 1 ? pessoa : 0;
}

// Entries minus exits issued before the first day of the period: 100.00 in and 30.00 out give
// 70.00. The chosen card applies here too, and without a period the balance is zero.
Decimal LerSaldoAnteriorFicha(db::Connection &c, const FiltroFicha &f)
{
    if (!FichaPorPeriodo(f))
        return Decimal(0, 2);
    QVariantHash p{{QStringLiteral("EMP"), f.empresa}, {QStringLiteral("INI"), f.inicio}};
    // The period's own condition does not apply to the balance before it.
    const QString sql = QStringLiteral("SELECT COALESCE(SUM(COALESCE(PC.ENTRADA, 0) - COALESCE(PC.SAIDA, 0)), 0) FROM PESSOA_CONTA PC "
                                       "WHERE PC.FKEMPRESA = :EMP AND PC.DATA_EMISSAO < :INI")
                        + condicaoCartao(f.cartao);
    db::Query q(c, &c.reading());
    q.exec(sql, p);
    const Decimal r = q.next() ? q.field(0).asDecimal() : Decimal(0, 2);
    q.close();
    return r;
}

TotaisFicha LerContadoresFicha(db::Connection &c, const FiltroFicha &f)
{
    TotaisFicha t;
    // Clamped because it indexes the sums below and the arrays of the result.
    t.cartao = std::clamp(f.cartao, 0, kCartoesFicha - 1);
    QVariantHash p{{QStringLiteral("EMP"), f.empresa}};
    // Must come before the query runs, since it also fills the parameters in p.
    const QString busca = condicaoBusca(f, p);
    // One pass over the entries of the search with as few expressions per row as possible: the
    // three counts, and the sums of the chosen kind only (the footer shows no other; each
    // conditional sum costs about as much as reading the rows). SUM skips an empty amount; an
    // empty sum is read as zero below.
    static const char *const somas[kCartoesFicha] = {
        "SUM(PC.ENTRADA), SUM(PC.SAIDA)",
        "SUM(IIF(PC.ENTRADA > 0, PC.ENTRADA, 0)), SUM(IIF(PC.ENTRADA > 0, PC.SAIDA, 0))",
        "SUM(IIF(PC.SAIDA > 0, PC.ENTRADA, 0)), SUM(IIF(PC.SAIDA > 0, PC.SAIDA, 0))"};
    // The card's condition is left out on purpose: the three counts are shown side by side, so
    // they cover the whole search. An exit of 50.00 with an empty ENTRADA adds 1 to the total, 0
    // to the entries and 1 to the exits.
    const QString sql = QStringLiteral("SELECT COUNT(*), SUM(IIF(PC.ENTRADA > 0, 1, 0)), SUM(IIF(PC.SAIDA > 0, 1, 0)), ")
                        + QLatin1String(somas[t.cartao]) + QStringLiteral(" FROM PESSOA_CONTA PC") + juncao(f, false)
                        + condicaoEmpresa(f) + busca;
    db::Query q(c, &c.reading());
    q.exec(sql, p);
    // SUM over no rows is null in SQL, so an empty search would otherwise have no amount to show.
    const auto valor = [&q](int i) { return q.field(i).isNull() ? Decimal(0, 2) : q.field(i).asDecimal(); };
    if (q.next()) {
        // The counts take columns 0 to 2 and the sums columns 3 and 4; a further card would shift
        // the sums.
        for (int k = 0; k < kCartoesFicha; ++k)
            t.contagens[k] = q.field(k).isNull() ? 0 : q.field(k).asInt();
        // Only the chosen card's position is filled; the sums of the other cards are not read
        // here.
        t.entradas[t.cartao] = valor(3);
        t.saidas[t.cartao] = valor(4);
    }
    q.close();
    t.anterior = LerSaldoAnteriorFicha(c, f);
    return t;
}

QString TextoContagemFicha(qint64 n, const QString &legenda)
{
    if (n == 1)
        return QStringLiteral("1 lançamento em ") + legenda.toLower();
    // Brazilian grouping: 1234 with "ENTRADAS" gives "1.234 lançamentos em entradas".
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(n) + QStringLiteral(" lançamentos em ") + legenda.toLower();
}

std::optional<LancamentoFicha> LerLancamentoFicha(db::Connection &c, int codigo)
{
    db::Query q(c, &c.reading());
    q.exec(QStringLiteral("SELECT CODIGO, DATA_EMISSAO, FKPESSOA, HISTORICO, DOCUMENTO, BLOQUEADO, ENTRADA, SAIDA, FKEMPRESA, FKPLANO, "
                          "FK_CONTA, FK_FPG, FKVENDA FROM PESSOA_CONTA WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    if (!q.next())
        return std::nullopt;
    LancamentoFicha l;
    l.codigo = int(q.field(0).asInt());
    l.emissao = q.field(1).asDate();
    l.pessoa = int(q.field(2).asInt());
    l.historico = q.field(3).asString().trimmed();
    l.documento = q.field(4).asString().trimmed();
    l.bloqueado = q.field(5).asString().trimmed();
    // An empty amount stays unset instead of becoming zero, so the caller can tell the two apart.
    if (!q.field(6).isNull())
        l.entrada = q.field(6).asDecimal();
    if (!q.field(7).isNull())
        l.saida = q.field(7).asDecimal();
    l.empresa = int(q.field(8).asInt());
    l.plano = int(q.field(9).asInt());
    l.conta = int(q.field(10).asInt());
    l.forma = int(q.field(11).asInt());
    l.venda = int(q.field(12).asInt());
    q.close();
    // Keeps the amounts as they were read. gravar compares them with the row when saving, to
    // notice a change made meanwhile on another terminal, so they must not follow the edits to
    // entrada and saida.
    l.lido = true;
    l.entradaLida = l.entrada;
    l.saidaLida = l.saida;
    return l;
}

LancamentoFicha NovoLancamentoFicha(TDados &d)
{
    LancamentoFicha l;
    l.emissao = QDate::currentDate();
    l.empresa = d.idEmpresa;
    // The company's default account plan for this register; with none set it becomes 0, which
    // ValidarRecebimento refuses and gravar stores as null.
    l.plano = d.Conexao.scalar(QStringLiteral("SELECT ID_PLA_CONTA_FICHA_CLI FROM EMPRESA WHERE CODIGO = :E"),
                               {{QStringLiteral("E"), d.idEmpresa}}).toInt();
    // Ends the transaction after the read, so that it does not stay open while the entry is being
    // filled in.
    d.Conexao.commit();
    l.entrada = Decimal(0, 2);
    l.saida = Decimal(0, 2);
    return l;
}

// An entry without any amount counts as a receipt; just one with a positive exit and no positive
// entry is a debit. With 10.00 in and 5.00 out it is still a receipt.
bool EhRecebimento(const LancamentoFicha &l) { return positivo(l.entrada) || !positivo(l.saida); }

// Returns the first missing item. Either amount will do, and the plan, account and payment method
// may stay empty, since no cash row is written for a debit.
std::optional<Recusa> ValidarDebito(const LancamentoFicha &l)
{
    if (l.pessoa <= 0)
        return falta(QStringLiteral("Selecione o Cliente!"), QStringLiteral("cliente"));
    if (l.historico.trimmed().isEmpty())
        return falta(QStringLiteral("Informe o Histórico!"), QStringLiteral("historico"));
    if (!positivo(l.entrada) && !positivo(l.saida))
        return falta(QStringLiteral("Digite o Valor!"), QStringLiteral("valor"));
    return std::nullopt;
}

// Stricter than ValidarDebito: plan, account and payment method go into the cash row, and the
// amount must be in entrada.
std::optional<Recusa> ValidarRecebimento(const LancamentoFicha &l)
{
    if (l.pessoa <= 0)
        return falta(QStringLiteral("Selecione o Cliente!"), QStringLiteral("cliente"));
    if (l.plano <= 0)
        return falta(QStringLiteral("Selecione o Plano de Contas!"), QStringLiteral("plano"));
    if (l.conta <= 0)
        return falta(QStringLiteral("Selecione a Conta de Destino!"), QStringLiteral("conta"));
    if (l.forma <= 0)
        return falta(QStringLiteral("Selecione a Forma de Pagamento!"), QStringLiteral("forma"));
    if (l.historico.trimmed().isEmpty())
        return falta(QStringLiteral("Informe o Histórico!"), QStringLiteral("historico"));
    if (!positivo(l.entrada))
        return falta(QStringLiteral("Digite o Valor!"), QStringLiteral("valor"));
    return std::nullopt;
}

std::optional<Recusa> RecusaAlterarFicha(const LancamentoFicha &l)
{
    // Tested before the sale, the reverse of RecusaExcluirFicha: an entry with "S" and sale 12 is
    // refused here as automatic, and there with the number of the sale.
    if (l.bloqueado.toUpper() == u"S")
        return Recusa{QStringLiteral("Atenção"), QStringLiteral("Não é possivel alterar lançamento automático!"), {}};
    if (l.venda >= 1)
        return Recusa{QStringLiteral("Falta preencher"),
                      QStringLiteral("Lançamento gerado pela VENDA Nº%1\rNão pode ser alterado por esta tela!\rÉ necessário alterar a Venda!")
                          .arg(l.venda),
                      {}};
    return std::nullopt;
}

std::optional<Recusa> RecusaExcluirFicha(const LancamentoFicha &l)
{
    // The sale comes first so that the message names what has to be cancelled.
    if (l.venda >= 1)
        return Recusa{QStringLiteral("Falta preencher"),
                      QStringLiteral("Lançamento gerado pela VENDA Nº%1\rNão pode ser excluida por esta tela!\rÉ necessário Cancelar a Venda!")
                          .arg(l.venda),
                      {}};
    // An automatic entry belongs to its sale's closing as well.
    if (l.bloqueado.toUpper() == u"S")
        return Recusa{QStringLiteral("Atenção"), QStringLiteral("Não é possivel excluir lançamento automático!"), {}};
    return std::nullopt;
}

QString HistoricoCaixaFicha(int codigo, const QString &cliente)
{
    // Cut to 50 characters from the end, so the number survives and a long name is shortened:
    // "NOTA Nº123 " takes 11 characters and leaves 39 for the customer.
    return (QStringLiteral("NOTA Nº") + QString::number(codigo) + QLatin1Char(' ') + cliente.trimmed()).left(50);
}

TFichaCliente::TFichaCliente(TDados &dados) : d_(dados) {}

std::vector<std::pair<int, QString>> TFichaCliente::Clientes()
{
    std::vector<std::pair<int, QString>> r;
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("SELECT CODIGO, RAZAO FROM PESSOA WHERE CLI = 'S' ORDER BY RAZAO"));
    while (q.next())
        r.emplace_back(int(q.field(0).asInt()), q.field(1).asString().trimmed());
    return r;
}

// Inserts when codigo is 0 and updates otherwise, returning the entry's code. It works in the
// caller's transaction, so a receipt can add its cash row before anything is committed.
int TFichaCliente::gravar(db::Transaction &tx, const LancamentoFicha &l)
{
    db::Query q(d_.Conexao, &tx);
    // One set of values serves both statements; C is added in each branch. The text is put in
    // capitals before the cut, since a letter such as "ß" becomes two. Missing amounts are stored
    // as zero, while an absent plan, account or payment method becomes null rather than a code 0
    // that exists nowhere.
    QVariantHash p{{QStringLiteral("EMI"), l.emissao.isValid() ? l.emissao : QDate::currentDate()},
                   {QStringLiteral("PES"), l.pessoa},
                   {QStringLiteral("HIS"), l.historico.trimmed().toUpper().left(50)},
                   {QStringLiteral("DOC"), l.documento.trimmed().isEmpty() ? QVariant() : QVariant(l.documento.trimmed().left(10))},
                   {QStringLiteral("E"), decFichaCliente(l.entrada.value_or(Decimal()))},
                   {QStringLiteral("S"), decFichaCliente(l.saida.value_or(Decimal()))},
                   {QStringLiteral("EMP"), l.empresa > 0 ? l.empresa : d_.idEmpresa},
                   {QStringLiteral("PLA"), l.plano > 0 ? QVariant(l.plano) : QVariant()},
                   {QStringLiteral("CON"), l.conta > 0 ? QVariant(l.conta) : QVariant()},
                   {QStringLiteral("FPG"), l.forma > 0 ? QVariant(l.forma) : QVariant()}};
    if (l.codigo > 0) {
        // An entry of a sale may have been written since the window opened: read it again here.
        q.exec(QStringLiteral("SELECT FKVENDA, BLOQUEADO, ENTRADA, SAIDA FROM PESSOA_CONTA WHERE CODIGO = :C WITH LOCK"),
               {{QStringLiteral("C"), l.codigo}});
        // WITH LOCK holds the row until the transaction ends, so what is checked below still holds
        // when the UPDATE runs.
        if (!q.next())
            throw std::runtime_error("Lançamento não encontrado: ele foi excluído em outro terminal.");
        LancamentoFicha atual;
        atual.venda = int(q.field(0).asInt());
        atual.bloqueado = q.field(1).asString().trimmed();
        const auto valorOuNada = [](const db::Field &f) { return f.isNull() ? std::optional<Decimal>() : std::optional<Decimal>(f.asDecimal()); };
        const std::optional<Decimal> entradaAtual = valorOuNada(q.field(2)), saidaAtual = valorOuNada(q.field(3));
        q.close();
        // Compares at two decimals with empty as zero, because gravar itself stores a missing
        // amount as 0.00; otherwise a null row would look changed.
        const auto igual = [](const std::optional<Decimal> &a, const std::optional<Decimal> &b) {
            return a.value_or(Decimal()).rescaled(2) == b.value_or(Decimal()).rescaled(2);
        };
        // If the window read 100.00 and the row now holds 80.00, the save stops here instead of
        // overwriting the newer amount. Only the amounts are compared, and only for an entry
        // filled by LerLancamentoFicha.
        if (l.lido && (!igual(entradaAtual, l.entradaLida) || !igual(saidaAtual, l.saidaLida)))
            throw std::runtime_error("Este lançamento foi alterado por outro usuário. Atualize a lista.");
        // Judged on the row just locked, not on the caller's copy, which may be older than the
        // sale.
        if (const auto r = RecusaAlterarFicha(atual))
            throw std::runtime_error(r->mensagem.toStdString());
        p.insert(QStringLiteral("C"), l.codigo);
        q.exec(QStringLiteral("UPDATE PESSOA_CONTA SET DATA_EMISSAO = :EMI, FKPESSOA = :PES, HISTORICO = :HIS, DOCUMENTO = :DOC, "
                              "ENTRADA = :E, SAIDA = :S, FKEMPRESA = :EMP, FKPLANO = :PLA, FK_CONTA = :CON, FK_FPG = :FPG WHERE CODIGO = :C"),
               p);
        return l.codigo;
    }
    // Taken in the same transaction as the insert, and returned because the receipt's cash row
    // needs it.
    const int codigo = d_.ProximoCodigoGerador(QStringLiteral("PESSOA_CONTA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PESSOA_CONTA"), &tx);
    p.insert(QStringLiteral("C"), codigo);
    q.exec(QStringLiteral("INSERT INTO PESSOA_CONTA (CODIGO, DATA_EMISSAO, FKPESSOA, HISTORICO, DOCUMENTO, ENTRADA, SAIDA, FKEMPRESA, "
                          "FKPLANO, FK_CONTA, FK_FPG) VALUES (:C, :EMI, :PES, :HIS, :DOC, :E, :S, :EMP, :PLA, :CON, :FPG)"),
           p);
    return codigo;
}

// Checks before opening a transaction, then writes the entry alone, without touching CAIXA.
int TFichaCliente::GravarDebito(const LancamentoFicha &entrada)
{
    if (const auto r = ValidarDebito(entrada))
        throw std::runtime_error(r->mensagem.toStdString());
    LancamentoFicha l = entrada;
    const int codigo = comRepeticao(d_, [&](db::Transaction &tx) { return gravar(tx, l); });
    TLog::Info(kFin, QStringLiteral("ficha de clientes"), QStringLiteral("débito %1 gravado").arg(codigo));
    return codigo;
}

int TFichaCliente::GravarRecebimento(const LancamentoFicha &entrada)
{
    if (const auto r = ValidarRecebimento(entrada))
        throw std::runtime_error(r->mensagem.toStdString());
    LancamentoFicha l = entrada;
    // A receipt has no exit, whatever the caller passed, so its effect on the balance equals the
    // cash row's amount.
    l.saida = Decimal(0, 2);
    // Entry and cash row are committed or undone together. The work only reads l, so a repeated
    // attempt starts from the same values.
    const int codigo = comRepeticao(d_, [&](db::Transaction &tx) {
        // Comes first because the document number, the text and the link of the cash row are all
        // built from this code.
        const int c = gravar(tx, l);
        db::Query q(d_.Conexao, &tx);
        q.exec(QStringLiteral("SELECT RAZAO FROM PESSOA WHERE CODIGO = :P"), {{QStringLiteral("P"), l.pessoa}});
        const QString cliente = q.next() ? q.field(0).asString().trimmed() : QString();
        q.close();
        // The cash row takes the day and time of saving, not the entry's issue date; saving a
        // receipt again therefore moves its cash row to today.
        QVariantHash p{{QStringLiteral("HOJE"), QDate::currentDate()},
                       {QStringLiteral("HORA"), QTime::currentTime()},
                       {QStringLiteral("DOC"), QStringLiteral("NT.") + QString::number(c)},
                       {QStringLiteral("HIS"), HistoricoCaixaFicha(c, cliente)},
                       {QStringLiteral("CON"), l.conta},
                       {QStringLiteral("PLA"), l.plano},
                       {QStringLiteral("E"), decFichaCliente(*l.entrada)},
                       {QStringLiteral("FICHA"), c},
                       {QStringLiteral("EMP"), d_.idEmpresa},
                       {QStringLiteral("FPG"), l.forma}};
        // One cash row per receipt: a receipt saved again changes the row it already has.
        q.exec(QStringLiteral("SELECT CODIGO FROM CAIXA WHERE FK_FICHA_CLI = :FICHA ORDER BY CODIGO"), {{QStringLiteral("FICHA"), c}});
        // The codes are collected before q is used again for the statements below.
        std::vector<int> existentes;
        while (q.next())
            existentes.push_back(int(q.field(0).asInt()));
        // The lowest code is kept and further rows are removed: with 40, 57 and 58, row 40 is
        // updated and the other two are deleted, so the receipt is not counted twice in the cash.
        if (!existentes.empty()) {
            // The update leaves DT_CADASTRO and ID_USUARIO alone, so the row still shows when and
            // by whom it was first entered.
            p.insert(QStringLiteral("C"), existentes.front());
            q.exec(QStringLiteral("UPDATE CAIXA SET EMISSAO = :HOJE, HORA_EMISSAO = :HORA, DOC = :DOC, HISTORICO = :HIS, FKCONTA = :CON, "
                                  "FKPLANO = :PLA, ENTRADA = :E, SAIDA = 0, EMPRESA = :EMP, FPG = :FPG, TIPO_MOVIMENTO = 'RE' "
                                  "WHERE CODIGO = :C AND FK_FICHA_CLI = :FICHA"),
                   p);
            for (std::size_t i = 1; i < existentes.size(); ++i)
                q.exec(QStringLiteral("DELETE FROM CAIXA WHERE CODIGO = :C"), {{QStringLiteral("C"), existentes[i]}});
        } else {
            p.insert(QStringLiteral("C"), d_.ProximoCodigoGerador(QStringLiteral("CAIXA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CAIXA"), &tx));
            // Without a logged user the column is left null instead of pointing at user 0.
            p.insert(QStringLiteral("U"), d_.idUsuario > 0 ? QVariant(d_.idUsuario) : QVariant());
            q.exec(QStringLiteral("INSERT INTO CAIXA (CODIGO, EMISSAO, HORA_EMISSAO, DT_CADASTRO, DOC, HISTORICO, FKCONTA, FKPLANO, ENTRADA, "
                                  "SAIDA, FK_FICHA_CLI, EMPRESA, FPG, TIPO_MOVIMENTO, ID_USUARIO) VALUES (:C, :HOJE, :HORA, :HOJE, :DOC, :HIS, "
                                  ":CON, :PLA, :E, 0, :FICHA, :EMP, :FPG, 'RE', :U)"),
                   p);
        }
        return c;
    });
    TLog::Info(kFin, QStringLiteral("ficha de clientes"), QStringLiteral("recebimento %1 gravado com o caixa").arg(codigo));
    return codigo;
}

void TFichaCliente::Excluir(int codigo)
{
    // The result is the number of cash rows deleted. An entry that is already gone also gives 0
    // and is not an error, as there is nothing left to do.
    const int n = emTransacao(d_, [&](db::Transaction &tx) {
        db::Query q(d_.Conexao, &tx);
        q.exec(QStringLiteral("SELECT FKVENDA, BLOQUEADO FROM PESSOA_CONTA WHERE CODIGO = :C WITH LOCK"), {{QStringLiteral("C"), codigo}});
        if (!q.next())
            return 0;
        LancamentoFicha l;
        l.venda = int(q.field(0).asInt());
        l.bloqueado = q.field(1).asString().trimmed();
        q.close();
        // Checked under the row's lock and before any deletion; throwing here leaves both the
        // entry and its cash rows in place.
        if (const auto r = RecusaExcluirFicha(l))
            throw std::runtime_error(r->mensagem.toStdString());
        // The cash rows go first because they refer to the entry through FK_FICHA_CLI.
        const int caixa = q.exec(QStringLiteral("DELETE FROM CAIXA WHERE FK_FICHA_CLI = :C"), {{QStringLiteral("C"), codigo}});
        q.exec(QStringLiteral("DELETE FROM PESSOA_CONTA WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
        return caixa;
    });
    TLog::Info(kFin, QStringLiteral("ficha de clientes"), QStringLiteral("excluído %1 (%2 linha(s) do caixa)").arg(codigo).arg(n));
}

Decimal TFichaCliente::SaldoCliente(int pessoa)
{
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("SELECT COALESCE(SUM(COALESCE(ENTRADA, 0) - COALESCE(SAIDA, 0)), 0) FROM PESSOA_CONTA WHERE FKPESSOA = :P"),
           {{QStringLiteral("P"), pessoa}});
    const Decimal r = q.next() ? q.field(0).asDecimal() : Decimal(0, 2);
    q.close();
    return r;
}

} // namespace financeiro
