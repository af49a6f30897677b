/*
 * Decides the sale price of a product from the customer's price table, a promotion or a wholesale
 * band, and rewrites the lines of an existing sale to match. Lookups go from customer to table to
 * product price, through static caches that hold one customer and one table at a time. The two
 * routines that rewrite a sale work inside the caller's transaction or one of their own. Database
 * errors are logged and reported as no table, no price or zero lines changed, so callers carry on
 * with the price they had. After price tables or customer links change, the caches must be
 * invalidated for the change to be seen.
 */
#include "catalogue/PrecoVenda.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"

using db::Decimal;

// Zero means no table is loaded. The mode, rate and items below are meaningful only while this
// holds the table's code.
int TPrecoVenda::FTabelaEmCache = 0;
QString TPrecoVenda::FModoTabela;
Decimal TPrecoVenda::FTaxaTabela;
std::unique_ptr<std::unordered_map<int, TItemDaTabela>> TPrecoVenda::FItens;
// Zero means no customer is remembered; real customer codes start at 1.
int TPrecoVenda::FClienteEmCache = 0;
int TPrecoVenda::FTabelaDoCliente = 0;

namespace {

const QString Categoria = QStringLiteral("TabelaPreco");
const Decimal Cem = Decimal::fromInt(100);

// Halves move away from zero: 2.345 becomes 2.35 and -2.345 becomes -2.35.
Decimal centavos(const Decimal &v)
{
    return v.rounded(2, Decimal::Rounding::HalfAwayFromZero);
}

// A null column reads as zero, which the pricing rules treat as "not set".
Decimal decimalDePrecoVenda(const db::Field &f)
{
    return f.isNull() ? Decimal() : f.asDecimal();
}

QVariant decPrecoVenda(const Decimal &d)
{
    return QVariant::fromValue(d);
}

QString texto(const Decimal &d, int casas)
{
    return d.toString(casas);
}

// The writing routines' unit of work: the caller's transaction, or one of ours that is
// committed at the end and rolled back when left without.
class Escrita {
public:
    // A borrowed transaction is used as it stands. Without one, a new transaction is started whose
    // lock waits end after 10 seconds, so a row held by another terminal cannot block the sale
    // indefinitely.
    explicit Escrita(db::Transaction *doChamador)
    {
        if (doChamador) {
            tx_ = doChamador;
        } else {
            db::TxOptions o;
            o.wait = db::TxOptions::Wait::Timeout;
            o.lockTimeoutSeconds = 10;
            propria_ = Dados->Conexao.newTransaction(o);
            propria_->start();
            tx_ = propria_.get();
        }
    }
    db::Transaction *tx() const { return tx_; }
    // Commits only our own transaction. With a borrowed one this does nothing, and the changes
    // become permanent only when the caller commits.
    void concluir()
    {
        if (propria_)
            propria_->commit();
    }
    // A failure: ours is rolled back; the caller's is left to the caller.
    void desfazer()
    {
        if (propria_ && propria_->isActive()) {
            // A failing rollback is swallowed because this runs inside a catch block: the original
            // error must still be logged and zero returned.
            try {
                propria_->rollback();
            } catch (...) {
            }
        }
    }

private:
    std::unique_ptr<db::Transaction> propria_;
    db::Transaction *tx_ = nullptr;
};

// Uses Dados without a null check, so it must run after Habilitado has returned true, as it does
// in TabelaDoCliente.
int empresaAberta()
{
    return Dados->qryEmpresa.Campo(QStringLiteral("CODIGO")).toInt();
}

} // namespace

// Price tables count as on only when the company query is open, has a row and holds "S". An
// exception while finding out counts as off, so sales continue at list price.
bool TPrecoVenda::Habilitado()
{
    try {
        if (!Dados || !Dados->qryEmpresa.Ativa() || Dados->qryEmpresa.Fim())
            return false;
        return Dados->qryEmpresa.Texto(QStringLiteral("TABELA_PRECO")).trimmed() == QLatin1String("S");
    } catch (...) {
        return false;
    }
}

int TPrecoVenda::TabelaDoCliente(int aCliente)
{
    // The switch is tested before the cache, so turning price tables off takes effect even for a
    // remembered customer.
    if (aCliente < 1 || !Habilitado())
        return 0;
    // The remembered answer may be 0, which saves a query for each item sold to a customer without
    // a table.
    if (aCliente == FClienteEmCache)
        return FTabelaDoCliente;
    try {
        db::Query q(Dados->Conexao);
        // The join drops a table that is inactive or belongs to another company, so such a link
        // gives 0, just like having no table.
        q.exec(QStringLiteral("select T.CODIGO from PESSOA P join TABELA_PRECO T on T.CODIGO = P.TABELA_PRECO_PESSOA "
                              "where P.CODIGO = :PES and T.ATIVO = 'S' and T.FKEMPRESA = :EMP"),
               {{QStringLiteral("PES"), aCliente}, {QStringLiteral("EMP"), empresaAberta()}});
        const int tabela = q.next() ? int(q.field(0).asInt()) : 0;
        q.close();
        // Remembered only after a successful read. A failure returns 0 without being stored, and
        // the next call tries again.
        FClienteEmCache = aCliente;
        FTabelaDoCliente = tabela;
        return tabela;
    } catch (const db::Error &e) {
        TLog::Erro(Categoria, QStringLiteral("nao foi possivel ler a tabela do cliente"),
                   QStringLiteral("cliente %1: %2").arg(aCliente).arg(e.message()));
        return 0;
    }
}

// Returns nothing; success shows as FTabelaEmCache equal to the requested code, which the caller
// has to check before using the mode, rate or items.
void TPrecoVenda::CarregarTabela(int aTabela)
{
    // Created before the early return so that the map exists whenever a table counts as loaded;
    // PrecoDoProduto dereferences it without a test.
    if (!FItens)
        FItens = std::make_unique<std::unordered_map<int, TItemDaTabela>>();
    if (aTabela == FTabelaEmCache)
        return;
    // The old table is dropped before the new one is read. If the read stops halfway or the table
    // does not exist, the cache says "none" and never mixes two tables.
    FItens->clear();
    FTabelaEmCache = 0;
    if (!Dados)
        return;
    try {
        db::Query q(Dados->Conexao);
        // A table with a null mode is treated as 'P', a single rate for all products, and a null
        // rate as zero.
        q.exec(QStringLiteral("select coalesce(MODO, 'P') MODO, coalesce(ACRESCIMO, 0) ACRESCIMO from TABELA_PRECO "
                              "where CODIGO = :TAB"),
               {{QStringLiteral("TAB"), aTabela}});
        if (!q.next())
            return;
        FModoTabela = q.field(0).asString().trimmed();
        FTaxaTabela = decimalDePrecoVenda(q.field(1));
        q.close();
        q.exec(QStringLiteral("select FK_PRODUTO, VALOR, FATOR from TABELA_PRECO_PROD_DETALHE where FK_TAB_PRECO = :TAB"),
               {{QStringLiteral("TAB"), aTabela}});
        while (q.next()) {
            const int produto = int(q.field(0).asInt());
            // Should a product appear twice, the row read last replaces the earlier one, and the
            // query sets no order.
            if (produto > 0)
                (*FItens)[produto] = TItemDaTabela{decimalDePrecoVenda(q.field(1)), decimalDePrecoVenda(q.field(2))};
        }
        // Set last, once all rows are in, because this is what marks the contents as usable.
        FTabelaEmCache = aTabela;
        TLog::Info(Categoria, QStringLiteral("tabela carregada"),
                   QStringLiteral("tabela %1, %2 produto(s)").arg(aTabela).arg(FItens->size()));
    } catch (const db::Error &e) {
        FItens->clear();
        FTabelaEmCache = 0;
        FModoTabela.clear();
        FTaxaTabela = Decimal();
        TLog::Erro(Categoria, QStringLiteral("nao foi possivel carregar a tabela"),
                   QStringLiteral("tabela %1: %2").arg(aTabela).arg(e.message()));
    }
}

// Encontrado false means "keep the price you have". Callers must test it, since Preco carries no
// table price in that case.
TPrecoDaTabela TPrecoVenda::PrecoDoProduto(int aTabela, int aProduto, const Decimal &aPrecoLista)
{
    TPrecoDaTabela r;
    if (aTabela <= 0 || aProduto <= 0)
        return r;
    CarregarTabela(aTabela);
    if (FTabelaEmCache != aTabela)
        return r;
    // In mode 'P' the item rows are not consulted: the rate applies to any product with a positive
    // list price, and a zero rate means the table changes nothing.
    if (FModoTabela == QLatin1String("P")) {
        if (FTaxaTabela.isZero() || aPrecoLista <= Decimal())
            return r;
        const Decimal preco = PrecoDaTaxa(aPrecoLista, FTaxaTabela);
        // A rate of -100 or lower brings the price to zero or below. It is ignored with a warning
        // in the log, so an item is not given away because of a mistyped rate.
        if (preco > Decimal()) {
            r.Encontrado = true;
            r.Preco = preco;
        } else {
            TLog::Aviso(Categoria, QStringLiteral("taxa da tabela zeraria o preco - ignorada"),
                        QStringLiteral("tabela %1, taxa %2%, lista %3")
                            .arg(aTabela)
                            .arg(texto(FTaxaTabela, 2), texto(aPrecoLista, 2)));
        }
        return r;
    }
    const auto it = FItens->find(aProduto);
    if (it == FItens->end())
        return r;
    // A fixed value wins over a factor, and needs no list price. The factor is used only when the
    // value is zero or negative and there is a list price to multiply.
    if (it->second.Valor > Decimal()) {
        r.Encontrado = true;
        r.Preco = it->second.Valor;
    } else if (it->second.Fator > Decimal() && aPrecoLista > Decimal()) {
        r.Encontrado = true;
        r.Preco = PrecoDoFator(aPrecoLista, it->second.Fator);
    }
    return r;
}

Decimal TPrecoVenda::Centavos(const Decimal &aValor)
{
    return centavos(aValor);
}

// The factor is the share of the list price to charge: 19.99 x 0.90 = 17.991, giving 17.99.
Decimal TPrecoVenda::PrecoDoFator(const Decimal &aPrecoLista, const Decimal &aFator)
{
    return centavos(aPrecoLista * aFator);
}

// The rate is a signed percentage, negative for a discount: 19.99 at -10 is 19.99 x 90 / 100 =
// 17.991, giving 17.99. Rounding happens once, in the division.
Decimal TPrecoVenda::PrecoDaTaxa(const Decimal &aPrecoLista, const Decimal &aTaxa)
{
    return (aPrecoLista * (Cem + aTaxa)).divided(Cem, 2, Decimal::Rounding::HalfAwayFromZero);
}

bool TPrecoVenda::PrecoParaCliente(int aCliente, int aProduto, const Decimal &aPrecoLista, Decimal &aPreco)
{
    // Filled before the lookups, so aPreco holds a usable price even when the result is false.
    aPreco = aPrecoLista;
    const int tabela = TabelaDoCliente(aCliente);
    if (tabela == 0)
        return false;
    const TPrecoDaTabela r = PrecoDoProduto(tabela, aProduto, aPrecoLista);
    if (!r.Encontrado)
        return false;
    aPreco = r.Preco;
    return true;
}

// Takes today's date as an argument and touches no shared state, so equal inputs give equal
// prices. The result is not rounded here.
Decimal TPrecoVenda::PrecoPorFaixa(const Decimal &aQuantidade, const QDate &aFimPromocao, const QDate &aInicioPromocao,
                                   const Decimal &aPrecoPromoAtacado, const Decimal &aPrecoPromoVarejo,
                                   const Decimal &aQtdAtacado, const Decimal &aPrecoAtacado, const Decimal &aPrecoLista,
                                   const QDate &aHoje)
{
    // A missing date is the earliest date: with no end there is no promotion.
    const bool iniciou = !aInicioPromocao.isValid() || aInicioPromocao <= aHoje;
    // The last day of the promotion still counts.
    const bool naoTerminou = aFimPromocao.isValid() && aHoje <= aFimPromocao;
    // The threshold itself qualifies, so with a threshold of 12 the twelfth unit brings the
    // wholesale price. A threshold of zero switches wholesale off.
    const bool atacado = aQtdAtacado > Decimal() && aQuantidade >= aQtdAtacado;
    if (iniciou && naoTerminou) {
        // During a promotion the ordinary wholesale price is not considered. With list 10,
        // wholesale 8 from 12 units and promotional retail 9, buying 12 costs 9 each while the
        // promotion runs and 8 each outside it.
        Decimal preco = aPrecoPromoVarejo > Decimal() ? aPrecoPromoVarejo : aPrecoLista;
        if (atacado && aPrecoPromoAtacado > Decimal())
            preco = aPrecoPromoAtacado;
        return preco;
    }
    if (atacado && aPrecoAtacado > Decimal())
        return aPrecoAtacado;
    return aPrecoLista;
}

// Returns the number of lines changed. Zero covers both "nothing to do" and a logged database
// error, so the caller cannot tell them apart by the result.
int TPrecoVenda::ReprecificarVenda(int aVenda, int aCliente, db::Transaction *aTransacao)
{
    if (aVenda < 1 || !Habilitado())
        return 0;
    const int tabela = TabelaDoCliente(aCliente);
    if (tabela == 0)
        return 0;
    // Declared outside the try so the catch block can undo it; it is still null if the failure
    // came before it was created.
    std::unique_ptr<Escrita> escrita;
    try {
        struct Linha {
            int codigo;
            int produto;
            Decimal qtd, preco, desconto, acrescimo, lista;
        };
        // All lines are read into memory first because the same query object then runs the
        // updates.
        std::vector<Linha> linhas;
        escrita = std::make_unique<Escrita>(aTransacao);
        db::Query q(Dados->Conexao, escrita->tx());
        q.exec(QStringLiteral("select CODIGO, ID_PRODUTO, QTD, PRECO, coalesce(VDESCONTO, 0) VDESCONTO, "
                              "coalesce(ACRESCIMO, 0) ACRESCIMO, coalesce(PR_VENDA, PRECO) PR_VENDA from VENDAS_DETALHE "
                              "where FKVENDA = :VEN"),
               {{QStringLiteral("VEN"), aVenda}});
        while (q.next())
            linhas.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), decimalDePrecoVenda(q.field(2)), decimalDePrecoVenda(q.field(3)),
                              decimalDePrecoVenda(q.field(4)), decimalDePrecoVenda(q.field(5)), decimalDePrecoVenda(q.field(6))});
        if (linhas.empty()) {
            escrita->concluir();
            return 0;
        }
        int alteradas = 0;
        for (const Linha &l : linhas) {
            const TPrecoDaTabela r = PrecoDoProduto(tabela, l.produto, l.lista);
            // Prices are compared in cents, so a line already at the table price is neither
            // written nor counted, and a second run with the same table changes nothing.
            if (!r.Encontrado || centavos(r.Preco) == centavos(l.preco))
                continue;
            const Decimal p = centavos(r.Preco);
            // Line value before its own discount and surcharge: 17.99 x 3 = 53.97; with a discount
            // of 2.00 and a surcharge of 1.00 the stored TOTAL is 52.97.
            const Decimal valor = centavos(p * l.qtd);
            // A line entered without its list price keeps the base used now, so a later
            // re-pricing starts from it again instead of discounting the discounted price.
            q.exec(QStringLiteral("update VENDAS_DETALHE set PRECO = :PRE, VALOR_ITEM = :VIT, TOTAL = :TOT, "
                                  "PR_VENDA = coalesce(PR_VENDA, :LISTA) where CODIGO = :COD"),
                   {{QStringLiteral("PRE"), decPrecoVenda(p)},
                    {QStringLiteral("LISTA"), decPrecoVenda(l.lista)},
                    {QStringLiteral("VIT"), decPrecoVenda(valor)},
                    {QStringLiteral("TOT"), decPrecoVenda(valor - l.desconto + l.acrescimo)},
                    {QStringLiteral("COD"), l.codigo}});
            ++alteradas;
        }
        // The sale's totals are summed again from all its lines, including those left unchanged,
        // and only after the updates above. The header's own discount and surcharge are then
        // applied to that sum.
        if (alteradas > 0)
            q.exec(QStringLiteral("update VENDAS_MASTER set SUBTOTAL = (select sum(VALOR_ITEM) from VENDAS_DETALHE where "
                                  "FKVENDA = :V1), TOTAL = (select sum(VALOR_ITEM) from VENDAS_DETALHE where FKVENDA = :V2) "
                                  "- coalesce(DESCONTO, 0) + coalesce(ACRESCIMO, 0) where CODIGO = :V3"),
                   {{QStringLiteral("V1"), aVenda}, {QStringLiteral("V2"), aVenda}, {QStringLiteral("V3"), aVenda}});
        escrita->concluir();
        if (alteradas > 0)
            TLog::Info(Categoria, QStringLiteral("venda reprecificada pela tabela do cliente"),
                       QStringLiteral("venda %1, cliente %2, tabela %3, %4 item(ns)")
                           .arg(aVenda)
                           .arg(aCliente)
                           .arg(tabela)
                           .arg(alteradas));
        return alteradas;
    } catch (const db::Error &e) {
        // With a caller's transaction this undoes nothing: lines already updated stay pending
        // there, and the caller decides whether to roll back.
        if (escrita)
            escrita->desfazer();
        TLog::Erro(Categoria, QStringLiteral("nao foi possivel reprecificar a venda"),
                   QStringLiteral("venda %1, cliente %2: %3").arg(aVenda).arg(aCliente).arg(e.message()));
        return 0;
    }
}

// Applies the band price to all undiscounted lines of one product in a sale, based on their
// combined quantity. It works in both directions: falling below the threshold restores the retail
// or promotional price.
int TPrecoVenda::ReconferirFaixa(int aVenda, int aProduto, int aCliente, const QString &aCategoria,
                                 db::Transaction *aTransacao)
{
    if (aVenda <= 0 || aProduto <= 0 || !Dados)
        return 0;
    std::unique_ptr<Escrita> escrita;
    try {
        Decimal lista, atacado, qtdAtacado, promoVarejo, promoAtacado;
        QDate inicio, fim;
        {
            // Read before Escrita exists, so the exits that follow cost no transaction of our own.
            // With a null aTransacao the query runs without an explicit one.
            db::Query q(Dados->Conexao, aTransacao);
            q.exec(QStringLiteral("select coalesce(PR_VENDA, 0) PR_VENDA, coalesce(PRECO_ATACADO, 0) PRECO_ATACADO, "
                                  "coalesce(QTD_ATACADO, 0) QTD_ATACADO, coalesce(PRECO_PROMO_VAREJO, 0) PRECO_PROMO_VAREJO, "
                                  "coalesce(PRECO_PROMO_ATACADO, 0) PRECO_PROMO_ATACADO, "
                                  "coalesce(PREFIXO_BALANCA, '') PREFIXO_BALANCA, INICIO_PROMOCAO, FIM_PROMOCAO "
                                  "from PRODUTO where CODIGO = :ID"),
                   {{QStringLiteral("ID"), aProduto}});
            if (!q.next())
                return 0;
            if (!q.field(5).asString().trimmed().isEmpty())
                return 0; // sold by scale label
            lista = decimalDePrecoVenda(q.field(0));
            atacado = decimalDePrecoVenda(q.field(1));
            qtdAtacado = decimalDePrecoVenda(q.field(2));
            promoVarejo = decimalDePrecoVenda(q.field(3));
            promoAtacado = decimalDePrecoVenda(q.field(4));
            inicio = q.field(6).isNull() ? QDate() : q.field(6).asDate();
            fim = q.field(7).isNull() ? QDate() : q.field(7).asDate();
        }
        // Both the threshold and the wholesale price must be set; otherwise there is no band to
        // check, even if a promotion is running.
        if (qtdAtacado <= Decimal() || atacado <= Decimal())
            return 0;
        Decimal precoCliente;
        if (PrecoParaCliente(aCliente, aProduto, lista, precoCliente))
            return 0; // a customer-table price is never replaced by a band

        escrita = std::make_unique<Escrita>(aTransacao);
        db::Query q(Dados->Conexao, escrita->tx());
        q.exec(QStringLiteral("select coalesce(sum(QTD), 0) TOTAL from VENDAS_DETALHE where FKVENDA = :VEN and ID_PRODUTO = :ID"),
               {{QStringLiteral("VEN"), aVenda}, {QStringLiteral("ID"), aProduto}});
        // The band looks at the sum over all lines of the product: two lines of 6 reach a
        // threshold of 12, though neither does alone.
        const Decimal total = q.next() ? decimalDePrecoVenda(q.field(0)) : Decimal();
        q.close();
        const Decimal p =
            centavos(PrecoPorFaixa(total, fim, inicio, promoAtacado, promoVarejo, qtdAtacado, atacado, lista));
        // A price of zero or less is not written to the sale; our own transaction is still closed
        // by concluir.
        if (p <= Decimal()) {
            escrita->concluir();
            return 0;
        }
        // Lines with a discount keep their price, and lines already at this price are filtered
        // out, so the returned count covers only real changes. A null PRECO compares as zero and
        // is therefore filled in.
        const int linhas = q.exec(
            QStringLiteral("update VENDAS_DETALHE set PRECO = :PRE, VALOR_ITEM = QTD * :PRE, "
                           "TOTAL = QTD * :PRE + coalesce(ACRESCIMO, 0) where FKVENDA = :VEN and ID_PRODUTO = :ID "
                           "and coalesce(VDESCONTO, 0) = 0 and coalesce(PRECO, 0) <> :PRE"),
            {{QStringLiteral("PRE"), decPrecoVenda(p)}, {QStringLiteral("VEN"), aVenda}, {QStringLiteral("ID"), aProduto}});
        escrita->concluir();
        if (linhas > 0)
            TLog::Info(aCategoria, QStringLiteral("preco devolvido pela faixa de atacado"),
                       QStringLiteral("venda %1, produto %2, quantidade %3, preco %4, %5 linha(s)")
                           .arg(aVenda)
                           .arg(aProduto)
                           .arg(texto(total, 3), texto(p, 4))
                           .arg(linhas));
        return linhas;
    } catch (const db::Error &e) {
        if (escrita)
            escrita->desfazer();
        TLog::Erro(aCategoria, QStringLiteral("nao foi possivel reconferir a faixa de atacado"),
                   QStringLiteral("venda %1, produto %2: %3").arg(aVenda).arg(aProduto).arg(e.message()));
        return 0;
    }
}

// Clears both caches together, forcing the next lookup to read the database. The item map is
// emptied but kept, since CarregarTabela reuses it.
void TPrecoVenda::Invalidar()
{
    FTabelaEmCache = 0;
    FModoTabela.clear();
    FTaxaTabela = Decimal();
    FClienteEmCache = 0;
    FTabelaDoCliente = 0;
    if (FItens)
        FItens->clear();
}

namespace vuk {

// Both dates must be present and both end days count. This is stricter than PrecoPorFaixa, where a
// missing start date means the promotion has already begun.
bool PromocaoVigente(const QDate &inicio, const QDate &fim, const QDate &hoje)
{
    return inicio.isValid() && fim.isValid() && inicio <= hoje && hoje <= fim;
}

} // namespace vuk
