/*
 * Records purchases and carries them through their states: typed in, edited, finalized, cancelled
 * and reopened, keeping stock, stock ledger, header totals, payables, costs and sale prices in
 * step. Each operation that writes opens its own transaction and commits it whole or rolls it
 * back; the helpers work inside the transaction they are handed and never commit. Item changes
 * follow one path: the item row is written, moverItem moves the stock difference, and
 * recalcularTotais sums the header again from the stored items. Finalizing pushes costs and prices
 * to the products, and cancelling uses the previous values kept in the items to put them back.
 */
#include "purchases/Compra.h"

#include "base/log/Log.h"
#include "catalogue/CustoEntrada.h"
#include "catalogue/DMEstoque.h"
#include "catalogue/MovimentoEstoque.h"
#include "core/data/AjustePrecos.h"
#include "core/data/Dados.h"
#include "platform/dfe/Chave.h"
#include "purchases/ParcelasCompra.h"

#include <QRegularExpression>

#include <QTime>
#include <set>
#include <stdexcept>

using db::Decimal;

namespace {

const QString kCategoria = QStringLiteral("Compras");

QString qtdTexto(const Decimal &v) { return estoque::Numero(v, 0, 3, true); }

std::runtime_error erro(const QString &texto) { return std::runtime_error(texto.toStdString()); }

QString textoDe(const std::exception &e) { return estoque::TMovimentoPorMao::TextoDoErro(e); }

// Normalizes a yes/no flag: blank takes the given default, other text is returned trimmed and in
// capitals. " n " gives "N", and an empty GERA_CP with default "S" gives "S".
QString simNao(const QString &v, const QString &padrao)
{
    const QString t = v.trimmed().toUpper();
    return t.isEmpty() ? padrao : t;
}

QVariant dec(const Decimal &d) { return QVariant::fromValue(d); }

// Works out a percentage of a base, dividing at 8 places before rounding to 2 so that only the
// final amount is rounded to cents. A base of 33.33 at 7.6 gives 253.308 / 100 = 2.53308, stored
// as 2.53.
Decimal percentual(const Decimal &base, const Decimal &aliq) { return (base * aliq).divided(Decimal::fromInt(100), 8).rounded(2); }

// ICMS, ST and IPI of an item typed by hand, as TItemCompra describes them.
struct TImpostosItem {
    Decimal vlItem, baseIcms, vlIcms, baseSt, vlSt, baseIpi, vlIpi;
};

// Fills in what the user left out, shared by insertion and full edit so both store the same
// amounts. ICMS and IPI differ in precedence: a typed ICMS amount wins over its rate, while an IPI
// rate above zero wins over a typed IPI amount. With 3 units at 10.00 and IPI at 5, the IPI is
// 1.50 even if 2.00 was typed. ST has no rate, so its amount is taken as given.
TImpostosItem impostosDoItem(const TItemCompra &i)
{
    TImpostosItem r;
    r.vlItem = (i.VlUnitario * i.Qtd).rounded(6);
    // The base is optional: an explicit zero is respected, and only an absent value falls back to
    // the item's value.
    r.baseIcms = i.BaseICMS.value_or(r.vlItem);
    r.vlIcms = i.VlICMS.isZero() && i.AliqICMS > Decimal() ? percentual(r.baseIcms, i.AliqICMS) : i.VlICMS;
    r.vlSt = i.VlST;
    // Without a typed ST base, the item's value is used only when there is an ST amount, so an
    // item free of ST adds nothing to the header's BASE_ST.
    r.baseSt = i.BaseST.value_or(i.VlST.isZero() ? Decimal() : r.vlItem);
    if (i.AliqIPI > Decimal()) {
        r.baseIpi = r.vlItem;
        r.vlIpi = percentual(r.vlItem, i.AliqIPI);
    } else {
        r.baseIpi = i.VlIPI.isZero() ? Decimal() : r.vlItem;
        r.vlIpi = i.VlIPI;
    }
    return r;
}

// A blank code is stored as dots rather than as an empty string; longer input is cut to 4
// characters here and to 5 in cstDigitado.
QString cfopDigitado(const QString &v) { return (v.trimmed().isEmpty() ? QStringLiteral("....") : v.trimmed()).left(4); }
QString cstDigitado(const QString &v) { return (v.trimmed().isEmpty() ? QStringLiteral("...") : v.trimmed()).left(5); }

} // namespace

TCompraController::TCompraController(TDados &dados, TDMEstoque &estoque)
    : dados_(dados), estoque_(estoque), mov_(std::make_unique<estoque::TMovimentoPorMao>(dados, estoque))
{
}

// Defined here, where TMovimentoPorMao is a complete type, which unique_ptr needs in order to
// delete mov_.
TCompraController::~TCompraController() = default;

// Turns a one-letter state into its screen text, ignoring case and outer spaces. A code outside
// the four known ones comes back trimmed and in capitals instead of being hidden.
QString TCompraController::TextoStatus(const QString &aStatus)
{
    const QString s = aStatus.trimmed().toUpper();
    if (s == QLatin1String("N"))
        return QStringLiteral("NOVO");
    if (s == QLatin1String("A"))
        return QStringLiteral("ALTERANDO");
    if (s == QLatin1String("F"))
        return QStringLiteral("FECHADA");
    if (s == QLatin1String("C"))
        return QStringLiteral("CANCELADA");
    return s;
}

// Adds up the items in memory, using the amounts as they were passed in and not those
// impostosDoItem would derive. GravarCompra stores these sums first and then replaces them through
// recalcularTotais once the items are in the table.
TTotaisCompra TCompraController::Totais(const TCabecalhoCompra &cab, const std::vector<TItemCompra> &itens)
{
    TTotaisCompra t;
    for (const TItemCompra &i : itens) {
        t.Subtotal += i.VlUnitario * i.Qtd;
        t.TotalIPI += i.VlIPI;
        t.TotalST += i.VlST;
        t.TotalICM += i.VlICMS;
        t.TotalPIS += i.VlPIS;
        t.TotalCOF += i.VlCOF;
    }
    // ST, ICMS, PIS and COFINS are totalled but do not enter Total. With a subtotal of 100, IPI 5,
    // freight 10 and discount 3, Total is 112. totalPelaFormula repeats this formula in SQL, so
    // the two must change together.
    t.Total = t.Subtotal + t.TotalIPI + cab.Frete + cab.Despesas + cab.Seguro - cab.Desconto;
    return t;
}

// Refuses to go on while the connection's shared transaction holds writes. The operations here run
// in a transaction of their own, which would not see those uncommitted rows and could conflict
// with them.
void TCompraController::exigirSemTransacaoAberta()
{
    if (dados_.Conexao.sharedHasWrites())
        throw erro(QStringLiteral("Ja existe transacao ativa na conexao. Feche a operacao pendente antes de cancelar ou "
                                  "reabrir a compra."));
}

// Returns a transaction already started; the caller owns it and must end it with a commit or a
// rollback.
std::unique_ptr<db::Transaction> TCompraController::iniciarTransacao()
{
    exigirSemTransacaoAberta();
    auto tx = dados_.Conexao.newTransaction();
    tx->start();
    return tx;
}

// Writes one stock ledger line for a movement already applied to the stock. The quantity is stored
// without its sign, so aES alone tells entry from exit. A product below 1 or a zero quantity
// writes nothing.
void TCompraController::GravarKardex(db::Transaction &tx, int aProduto, const Decimal &aQtd, const QString &aES,
                                     const QString &aTransacao, const QString &aMotivo)
{
    if (aProduto < 1 || aQtd.isZero())
        return;
    // An optional hook, called just before each ledger line that is really going to be written.
    if (antesDoKardex)
        antesDoKardex();
    estoque::TLinhaAcerto l;
    l.produto = aProduto;
    l.es = aES;
    l.qtdA = aQtd.abs();
    // Purchases move just the first of the two quantities; the second stays at zero, as in the
    // calls of moverItem.
    l.qtdF = Decimal();
    l.transacao = aTransacao.left(40);
    l.motivo = aMotivo.left(255);
    try {
        mov_->InserirAcerto(tx, l);
    } catch (const std::exception &e) {
        TLog::Erro(kCategoria, QStringLiteral("kardex nao gravado"),
                   QStringLiteral("produto %1, qtd %2, %3, transacao \"%4\": %5")
                       .arg(aProduto)
                       .arg(estoque::Numero(aQtd, 0, 4), aES, aTransacao, textoDe(e)));
        // The error is logged with its details and passed on: the caller must roll back, otherwise
        // the stock would change without a ledger line.
        throw;
    }
}

// Inserts the header, then the items with their stock entries, then the final totals, all in one
// transaction, and returns the new purchase's ID. The supplier is checked before the transaction
// starts. On failure nothing is kept, and the message names the product being handled when there
// was one.
int TCompraController::GravarCompra(const TCabecalhoCompra &cab, const std::vector<TItemCompra> &itens, int aUsuario)
{
    exigirSemTransacaoAberta();
    if (cab.Fornecedor <= 0)
        throw erro(QStringLiteral("Informe o fornecedor."));
    const TTotaisCompra tot = Totais(cab, itens);
    const QDate hoje = QDate::currentDate();
    // A blank GERA_ES counts as "S", so stock moves unless the header says otherwise.
    const bool moveEstoque = simNao(cab.GeraES, QStringLiteral("S")) == QLatin1String("S");

    auto tx = dados_.Conexao.newTransaction();
    tx->start();
    // Remembers the item being inserted, for the error message alone; 0 means the failure belongs
    // to no item.
    int produtoAtual = 0;
    try {
        const int id = dados_.ProximoCodigoGerador(QStringLiteral("COMPRA"), QStringLiteral("ID"),
                                                   QStringLiteral("GEN_COMPRA_ID"), tx.get());
        db::Query q(dados_.Conexao, tx.get());
        // The new row is open (STATUS 'A') and marked as typed by hand (LEUXML 'N'), which the
        // later edits require. The tax bases go in as 0 because recalcularTotais fills them from
        // the items. Missing dates become today, and texts are cut to the lengths given below.
        q.exec(QStringLiteral(
                   "INSERT INTO COMPRA (ID, EMPRESA, DTENTRADA, DTEMISSAO, FORNECEDOR, MODELO, SERIE, NR_NOTA, CHAVE, "
                   "GERA_CP, GERA_ES, AJUSTA_PC, AJUSTA_PV, EHFISCAL, LEUXML, STATUS, SUBTOTAL, FRETE, SEGURO, DESPESAS, "
                   "DESCONTO, BASE_IPI, TOTAL_IPI, BASE_ICM, TOTAL_ICM, BASE_ST, TOTAL_ST, BASE_PIS, TOTAL_PIS, BASE_COF, "
                   "TOTAL_COF, TOTAL) VALUES (:ID, :EMPRESA, :DTENTRADA, :DTEMISSAO, :FORNECEDOR, :MODELO, :SERIE, :NR_NOTA, "
                   ":CHAVE, :GERA_CP, :GERA_ES, :AJUSTA_PC, :AJUSTA_PV, 'N', 'N', 'A', :SUBTOTAL, :FRETE, :SEGURO, "
                   ":DESPESAS, :DESCONTO, 0, :TOTAL_IPI, 0, :TOTAL_ICM, 0, :TOTAL_ST, 0, :TOTAL_PIS, 0, :TOTAL_COF, :TOTAL)"),
               {{QStringLiteral("ID"), id},
                {QStringLiteral("EMPRESA"), dados_.idEmpresa},
                {QStringLiteral("DTENTRADA"), cab.DtEntrada.isValid() ? cab.DtEntrada : hoje},
                {QStringLiteral("DTEMISSAO"), cab.DtEmissao.isValid() ? cab.DtEmissao : hoje},
                {QStringLiteral("FORNECEDOR"), cab.Fornecedor},
                {QStringLiteral("MODELO"), cab.Modelo.left(5)},
                {QStringLiteral("SERIE"), cab.Serie.left(5)},
                {QStringLiteral("NR_NOTA"), cab.NrNota.left(15)},
                {QStringLiteral("CHAVE"), cab.Chave.left(44)},
                {QStringLiteral("GERA_CP"), simNao(cab.GeraCP, QStringLiteral("S"))},
                {QStringLiteral("GERA_ES"), simNao(cab.GeraES, QStringLiteral("S"))},
                {QStringLiteral("AJUSTA_PC"), simNao(cab.AjustaPC, QStringLiteral("S"))},
                {QStringLiteral("AJUSTA_PV"), simNao(cab.AjustaPV, QStringLiteral("N"))},
                {QStringLiteral("SUBTOTAL"), dec(tot.Subtotal)},
                {QStringLiteral("FRETE"), dec(cab.Frete)},
                {QStringLiteral("SEGURO"), dec(cab.Seguro)},
                {QStringLiteral("DESPESAS"), dec(cab.Despesas)},
                {QStringLiteral("DESCONTO"), dec(cab.Desconto)},
                {QStringLiteral("TOTAL_IPI"), dec(tot.TotalIPI)},
                {QStringLiteral("TOTAL_ICM"), dec(tot.TotalICM)},
                {QStringLiteral("TOTAL_ST"), dec(tot.TotalST)},
                {QStringLiteral("TOTAL_PIS"), dec(tot.TotalPIS)},
                {QStringLiteral("TOTAL_COF"), dec(tot.TotalCOF)},
                {QStringLiteral("TOTAL"), dec(tot.Total)}});

        int numero = 0;
        for (const TItemCompra &i : itens) {
            produtoAtual = i.Produto;
            // The pre-increment numbers the items from 1 in the order of the vector. Each item
            // also receives the header's two flags, with their defaults already applied.
            inserirItem(*tx, id, ++numero, i, simNao(cab.GeraCP, QStringLiteral("S")), simNao(cab.GeraES, QStringLiteral("S")), moveEstoque,
                        cab.NrNota.trimmed(), aUsuario);
        }
        // Needed after the items: inserirItem may have worked out IPI, ICMS, PIS or COFINS that
        // were zero in the caller's data, and the header has to match the stored rows.
        recalcularTotais(*tx, id);
        // Cleared so that an error in the audit log or the commit is not blamed on the last
        // product.
        produtoAtual = 0;
        dados_.GravarLog(*tx, QStringLiteral("TfrmCompra"), QStringLiteral("INCLUIR COMPRA"), QString(), QString::number(id),
                         QStringLiteral("Compra %1 incluida pelo usuario %2").arg(id).arg(aUsuario));
        tx->commit();
        return id;
    } catch (const std::exception &e) {
        tx->rollback();
        if (produtoAtual > 0)
            throw erro(QStringLiteral("Nao foi possivel gravar a compra (produto %1). Nada foi gravado.\r\n%2")
                           .arg(produtoAtual)
                           .arg(textoDe(e)));
        throw erro(QStringLiteral("Nao foi possivel gravar a compra. Nada foi gravado.\r\n") + textoDe(e));
    }
}

// Accepts a quantity from 0 to 9999 and an item value from 0 to 999999, limits included. 9999
// units at 100.00 give 999900 and pass; at 101.00 they give 1009899 and are refused. The value is
// tested before any rounding.
void TCompraController::ValidarQuantidadeValor(const Decimal &aQtd, const Decimal &aVlUnitario)
{
    const Decimal vlItem = aVlUnitario * aQtd;
    if (aQtd.isNegative())
        throw erro(QStringLiteral("Quantidade Inválida!"));
    if (aQtd > Decimal::fromInt(9999))
        throw erro(QStringLiteral("Quantidade maior que o permitido!"));
    if (vlItem.isNegative())
        throw erro(QStringLiteral("Valor Inválido!"));
    if (vlItem > Decimal::fromInt(999999))
        throw erro(QStringLiteral("Valor maior que o permitido!"));
}

// Inserts one item and, when moveEstoque is set, enters its quantity in stock; returns the item's
// ID. It runs in the caller's transaction and leaves the header totals alone, so GravarCompra and
// IncluirItem call recalcularTotais afterwards. It validates the quantity itself because
// GravarCompra does not.
int TCompraController::inserirItem(db::Transaction &tx, int compra, int numero, const TItemCompra &i, const QString &geraCP,
                                   const QString &geraES, bool moveEstoque, const QString &nota, int aUsuario)
{
    ValidarQuantidadeValor(i.Qtd, i.VlUnitario);
    db::Query q(dados_.Conexao, &tx);
    q.exec(QStringLiteral("SELECT COALESCE(PR_CUSTO, 0), COALESCE(PR_VENDA, 0), COALESCE(ALIQ_PIS, 0), COALESCE(ALIQ_COF, 0), "
                          "COALESCE(TRIM(CSTE), ''), COALESCE(TRIM(CSTIPI), '') FROM PRODUTO WHERE CODIGO = :P"),
           {{QStringLiteral("P"), i.Produto}});
    if (!q.next())
        throw erro(QStringLiteral("Produto nao encontrado."));
    // The product's cost and sale price as they stand before this purchase. They are stored in
    // PR_ANTERIOR and PR_VENDA_ANTERIOR, from which restaurarPrecos takes them if the purchase is
    // cancelled.
    const Decimal prCusto = q.field(0).asDecimal(), prVenda = q.field(1).asDecimal();
    const Decimal aliqPis = q.field(2).asDecimal(), aliqCof = q.field(3).asDecimal();
    // These codes come from the product, not from the typed item; CSTE serves both PIS and COFINS
    // in the insert.
    const QString cste = q.field(4).asString().left(3), cstIpi = q.field(5).asString().left(3);
    q.close();
    const TImpostosItem t = impostosDoItem(i);
    const Decimal &vlItem = t.vlItem;
    // Typed by hand: PIS and COFINS on the item's value at the product's rates.
    const Decimal vlPis = i.VlPIS.isZero() ? percentual(vlItem, aliqPis) : i.VlPIS;
    // As with PIS above, an amount of zero means "work it out". An item worth 200.00 with a COFINS
    // rate of 7.6 gets 15.20, while a typed amount is kept as it is.
    const Decimal vlCof = i.VlCOF.isZero() ? percentual(vlItem, aliqCof) : i.VlCOF;
    TItemEntrada e;
    e.ValorProdutos = vlItem;
    e.ValorIPI = t.vlIpi;
    e.ValorST = t.vlSt;
    e.QuantidadeVenda = i.Qtd;
    // The acquisition cost is built from item value, IPI, ST and quantity, with no tax credits.
    // Freight, insurance, expenses and discount are not set, matching the zeros stored for this
    // item. A zero quantity has no unit cost and stores 0.
    const Decimal custo = i.Qtd.isZero() ? Decimal() : TCustoEntrada::CustoAquisicao(e, TCustoEntrada::SemCreditos());
    const int idItem = dados_.ProximoCodigoGerador(QStringLiteral("COMPRA_ITENS"), QStringLiteral("ID"), QStringLiteral("GEN_COMPRA_ITENS_ID"), &tx);
    // Some parameters are used twice: :CSTE fills CST_PIS and CST_COF, and :VL_ITEM is also the
    // base of PIS and of COFINS. A Grade of 0 or less is stored as NULL.
    q.exec(QStringLiteral("INSERT INTO COMPRA_ITENS (ID, FK_COMPRA, EMPRESA, ITEM, FK_PRODUTO, FK_GRADE_PRODUTO, CFOP, CST_ICM, CST_PIS, CST_COF, "
                          "CST_IPI, QTD, VL_UNITARIO, VL_ITEM, BASE_ICMS, ALIQ_ICMS, VL_ICMS, BASE_ST, ALIQ_ST, VL_ST, BASE_IPI, ALIQ_IPI, VL_IPI, "
                          "BASE_PIS, ALIQ_PIS, VL_PIS, BASE_COF, ALIQ_COF, VL_COF, FRETE1, SEGURO, DESPESA, DESCONTO, PRECO_CUSTO, PR_VENDA, "
                          "PR_ANTERIOR, PR_VENDA_ANTERIOR, GERA_CP, GERA_ES, SITUACAO, FK_USUARIO) VALUES (:ID, :COMPRA, :EMPRESA, :ITEM, "
                          ":PRODUTO, :GRADE, :CFOP, :CST, :CSTE, :CSTE, :CSTIPI, :QTD, :UNIT, :VL_ITEM, :BASE_ICMS, :ALIQ_ICMS, :ICMS, :BASE_ST, "
                          "0, :ST, :BASE_IPI, :ALIQ_IPI, :IPI, :VL_ITEM, :ALIQ_PIS, :PIS, :VL_ITEM, :ALIQ_COF, :COF, 0, 0, 0, 0, :CUSTO, "
                          ":PR_VENDA, :PR_ANT, :PV_ANT, :GERA_CP, :GERA_ES, 'A', :USUARIO)"),
           {{QStringLiteral("ID"), idItem},
            {QStringLiteral("COMPRA"), compra},
            {QStringLiteral("EMPRESA"), dados_.idEmpresa},
            {QStringLiteral("ITEM"), numero},
            {QStringLiteral("PRODUTO"), i.Produto},
            {QStringLiteral("GRADE"), i.Grade > 0 ? QVariant(i.Grade) : QVariant()},
            {QStringLiteral("CFOP"), cfopDigitado(i.Cfop)},
            {QStringLiteral("CST"), cstDigitado(i.CstIcm)},
            {QStringLiteral("CSTE"), cste},
            {QStringLiteral("CSTIPI"), cstIpi},
            {QStringLiteral("QTD"), dec(i.Qtd)},
            {QStringLiteral("UNIT"), dec(i.VlUnitario)},
            {QStringLiteral("VL_ITEM"), dec(vlItem)},
            {QStringLiteral("BASE_ICMS"), dec(t.baseIcms)},
            {QStringLiteral("ALIQ_ICMS"), dec(i.AliqICMS.rounded(2))},
            {QStringLiteral("ICMS"), dec(t.vlIcms)},
            {QStringLiteral("BASE_ST"), dec(t.baseSt)},
            {QStringLiteral("ST"), dec(t.vlSt)},
            {QStringLiteral("BASE_IPI"), dec(t.baseIpi)},
            {QStringLiteral("ALIQ_IPI"), dec(i.AliqIPI.rounded(2))},
            {QStringLiteral("IPI"), dec(t.vlIpi)},
            {QStringLiteral("ALIQ_PIS"), dec(aliqPis)},
            {QStringLiteral("PIS"), dec(vlPis)},
            {QStringLiteral("ALIQ_COF"), dec(aliqCof)},
            {QStringLiteral("COF"), dec(vlCof)},
            {QStringLiteral("CUSTO"), dec(custo)},
            {QStringLiteral("PR_VENDA"), dec(i.PrVenda.rounded(2))},
            {QStringLiteral("PR_ANT"), dec(prCusto)},
            {QStringLiteral("PV_ANT"), dec(prVenda)},
            {QStringLiteral("GERA_CP"), geraCP},
            {QStringLiteral("GERA_ES"), geraES},
            {QStringLiteral("USUARIO"), aUsuario}});
    // The stock entry carries "COMPRA" and the purchase's ID as its transaction text, the same
    // text the later quantity adjustments use.
    if (moveEstoque)
        moverItem(tx, i.Produto, i.Grade, i.Qtd, QStringLiteral("COMPRA ") + QString::number(compra), QStringLiteral("Entrada da nota ") + nota);
    return idItem;
}

// Adds one item to an existing purchase, with the same steps as GravarCompra uses for each of its
// items. The quantity is validated first so that bad input is refused with its plain message,
// before a transaction is opened.
int TCompraController::IncluirItem(int aCompra, const TItemCompra &aItem, int aUsuario)
{
    ValidarQuantidadeValor(aItem.Qtd, aItem.VlUnitario);
    auto tx = iniciarTransacao();
    try {
        db::Query q(dados_.Conexao, tx.get());
        // WITH LOCK holds the purchase row until the commit, so the state cannot change meanwhile
        // and two users adding items take turns.
        q.exec(QStringLiteral("SELECT COALESCE(TRIM(STATUS), ''), COALESCE(NULLIF(TRIM(GERA_CP), ''), 'S'), COALESCE(NULLIF(TRIM(GERA_ES), ''), 'S'), "
                              "COALESCE(TRIM(NR_NOTA), ''), COALESCE(LEUXML, 'N'), (SELECT COALESCE(MAX(ITEM), 0) FROM COMPRA_ITENS WHERE FK_COMPRA = :ID) "
                              "FROM COMPRA WHERE ID = :ID WITH LOCK"),
               {{QStringLiteral("ID"), aCompra}});
        if (!q.next())
            throw erro(QStringLiteral("Compra nao encontrada."));
        const QString status = q.field(0).asString();
        const QString geraCP = q.field(1).asString(), geraES = q.field(2).asString(), nota = q.field(3).asString();
        const bool xml = q.field(4).asString().trimmed() == QLatin1String("S");
        // The next number follows the highest one in use and does not fill gaps: items 1, 2 and 4
        // lead to 5. An empty purchase starts at 1.
        const int numero = int(q.field(5).asInt()) + 1;
        q.close();
        // Finalized, cancelled and XML-imported purchases take no new items here.
        if (status == QLatin1String("F") || status == QLatin1String("C") || xml)
            throw erro(QStringLiteral("Itens só podem ser incluídos numa compra digitada e em aberto."));
        // The flags come from the stored header, where blank was read as 'S', so the new item
        // behaves like those already there.
        const int id = inserirItem(*tx, aCompra, numero, aItem, geraCP, geraES, geraES != QLatin1String("N"), nota, aUsuario);
        recalcularTotais(*tx, aCompra);
        tx->commit();
        return id;
    } catch (const std::exception &e) {
        tx->rollback();
        throw erro(QStringLiteral("Nao foi possivel gravar o item (produto %1). Nada foi gravado.\r\n%2").arg(aItem.Produto).arg(textoDe(e)));
    }
}

// Rewrites the header of an open, hand-typed purchase. Items are not touched. Totals typed by the
// user are optional, and TOTAL is worked out again unless such a typed value may stand.
void TCompraController::AlterarCabecalho(int aCompra, const TCabecalhoCompra &cab)
{
    if (cab.Fornecedor <= 0)
        throw erro(QStringLiteral("Informe o fornecedor da compra."));
    auto tx = iniciarTransacao();
    try {
        db::Query q(dados_.Conexao, tx.get());
        // What TOTAL is worked out from, as stored before this change.
        q.exec(QStringLiteral("SELECT COALESCE(FRETE, 0), COALESCE(SEGURO, 0), COALESCE(DESPESAS, 0), COALESCE(DESCONTO, 0), "
                              "COALESCE(TOTAL_IPI, 0) FROM COMPRA WHERE ID = :ID AND COALESCE(LEUXML, 'N') <> 'S' "
                              "AND COALESCE(STATUS, '') NOT IN ('F', 'C') WITH LOCK"),
               {{QStringLiteral("ID"), aCompra}});
        // The state and origin tests are part of the query, so no row can mean absent, finalized,
        // cancelled or imported from XML; one message covers them all.
        if (!q.next())
            throw erro(QStringLiteral("Só o cabeçalho de uma compra digitada e em aberto pode ser alterado."));
        const Decimal frete = q.field(0).asDecimal(), seguro = q.field(1).asDecimal(), despesas = q.field(2).asDecimal(),
                      desconto = q.field(3).asDecimal(), ipi = q.field(4).asDecimal();
        q.close();
        const QDate hoje = QDate::currentDate();
        QVariantHash p{{QStringLiteral("ID"), aCompra},
                       {QStringLiteral("FORNECEDOR"), cab.Fornecedor},
                       {QStringLiteral("MODELO"), cab.Modelo.left(5)},
                       {QStringLiteral("SERIE"), cab.Serie.left(5)},
                       {QStringLiteral("NR_NOTA"), cab.NrNota.left(15)},
                       {QStringLiteral("CHAVE"), cab.Chave.left(44)},
                       {QStringLiteral("DTEMISSAO"), cab.DtEmissao.isValid() ? cab.DtEmissao : hoje},
                       {QStringLiteral("DTENTRADA"), cab.DtEntrada.isValid() ? cab.DtEntrada : hoje},
                       {QStringLiteral("GERA_CP"), simNao(cab.GeraCP, QStringLiteral("S"))},
                       {QStringLiteral("GERA_ES"), simNao(cab.GeraES, QStringLiteral("S"))},
                       {QStringLiteral("AJUSTA_PV"), simNao(cab.AjustaPV, QStringLiteral("N"))},
                       {QStringLiteral("AJUSTA_PC"), simNao(cab.AjustaPC, QStringLiteral("S"))},
                       {QStringLiteral("FRETE"), dec(cab.Frete)},
                       {QStringLiteral("SEGURO"), dec(cab.Seguro)},
                       {QStringLiteral("DESPESAS"), dec(cab.Despesas)},
                       {QStringLiteral("DESCONTO"), dec(cab.Desconto)}};
        QString totais;
        // Decides whether TOTAL is computed after the update. Without typed totals it always is,
        // since freight, insurance, expenses or discount may have changed.
        bool pelaFormula = true;
        // Typed totals add their columns to the UPDATE; without them the SQL gets an empty
        // fragment and the stored tax totals stay. Example: with stored freight 10 and nothing
        // else changed, a typed TOTAL of 115 stands; if freight becomes 12 in the same edit, the
        // formula replaces the 115.
        if (cab.Totais) {
            const TCabecalhoCompra::TTotaisDigitados &t = *cab.Totais;
            totais = QStringLiteral(", BASE_ICM = :BASE_ICM, TOTAL_ICM = :TOTAL_ICM, BASE_IPI = :BASE_IPI, TOTAL_IPI = :TOTAL_IPI, "
                                    "BASE_COF = :BASE_COF, TOTAL_COF = :TOTAL_COF, BASE_ST = :BASE_ST, TOTAL_ST = :TOTAL_ST, TOTAL = :TOTAL");
            p.insert(QStringLiteral("BASE_ICM"), dec(t.BaseICM));
            p.insert(QStringLiteral("TOTAL_ICM"), dec(t.TotalICM));
            p.insert(QStringLiteral("BASE_IPI"), dec(t.BaseIPI));
            p.insert(QStringLiteral("TOTAL_IPI"), dec(t.TotalIPI));
            p.insert(QStringLiteral("BASE_COF"), dec(t.BaseCOF));
            p.insert(QStringLiteral("TOTAL_COF"), dec(t.TotalCOF));
            p.insert(QStringLiteral("BASE_ST"), dec(t.BaseST));
            p.insert(QStringLiteral("TOTAL_ST"), dec(t.TotalST));
            p.insert(QStringLiteral("TOTAL"), dec(t.Total));
            // A typed TOTAL stays unless what it is worked out from changed with it.
            pelaFormula = cab.Frete != frete || cab.Seguro != seguro || cab.Despesas != despesas || cab.Desconto != desconto || t.TotalIPI != ipi;
        }
        // GERA_ES can change only while the purchase has no items. Once there are some, their
        // stock has moved, or not moved, under the stored flag, and a later cancellation reads
        // that flag to decide what to reverse.
        q.exec(QStringLiteral(
                   "UPDATE COMPRA C SET FORNECEDOR = :FORNECEDOR, MODELO = :MODELO, SERIE = :SERIE, NR_NOTA = :NR_NOTA, CHAVE = :CHAVE, "
                   "DTEMISSAO = :DTEMISSAO, DTENTRADA = :DTENTRADA, GERA_CP = :GERA_CP, AJUSTA_PV = :AJUSTA_PV, AJUSTA_PC = :AJUSTA_PC, "
                   "GERA_ES = IIF(EXISTS (SELECT 1 FROM COMPRA_ITENS I WHERE I.FK_COMPRA = C.ID), C.GERA_ES, :GERA_ES), "
                   "FRETE = :FRETE, SEGURO = :SEGURO, DESPESAS = :DESPESAS, DESCONTO = :DESCONTO%1 WHERE C.ID = :ID")
                   .arg(totais),
               p);
        // Runs after the UPDATE and in the same transaction, because it reads the new values from
        // the row.
        if (pelaFormula)
            totalPelaFormula(*tx, aCompra);
        tx->commit();
    } catch (const std::exception &e) {
        tx->rollback();
        throw erro(QStringLiteral("Nao foi possivel gravar a compra. Nada foi gravado.\r\n") + textoDe(e));
    }
}

// Tells whether a purchase may be cancelled and, if not, puts the reason in aMotivo, which is left
// empty on success. It changes nothing, so it can also be asked before offering the action.
bool TCompraController::PodeCancelar(int aCompra, QString &aMotivo)
{
    aMotivo.clear();
    if (aCompra <= 0) {
        aMotivo = QStringLiteral("Compra invalida.");
        return false;
    }
    db::Connection &c = dados_.Conexao;
    const QVariant status = c.scalar(QStringLiteral("SELECT COALESCE(STATUS, '') FROM COMPRA WHERE ID = :ID"),
                                     {{QStringLiteral("ID"), aCompra}});
    // COALESCE turns an empty STATUS into text, so a null here can only mean that there is no such
    // purchase.
    if (status.isNull()) {
        aMotivo = QStringLiteral("Compra nao encontrada.");
        return false;
    }
    if (status.toString().trimmed() == QLatin1String("C")) {
        aMotivo = QStringLiteral("Compra ja esta cancelada.");
        return false;
    }
    // A payable counts as settled on any one of three signs: an amount paid, a SITUACAO other than
    // 'A' (blank is read as 'A'), or a payment row linked to it. One such title is enough to
    // refuse.
    const int baixadas = c.scalar(QStringLiteral(
                                      "SELECT COUNT(*) FROM CPAGAR P WHERE P.FK_COMPRA = :ID AND (COALESCE(P.VLPAGO, 0) > 0 "
                                      "OR COALESCE(NULLIF(TRIM(P.SITUACAO), ''), 'A') <> 'A' "
                                      "OR EXISTS (SELECT 1 FROM CPPAGAMENTO G WHERE G.FKPAGAR = P.CODIGO))"),
                                  {{QStringLiteral("ID"), aCompra}})
                             .toInt();
    if (baixadas > 0) {
        aMotivo = QStringLiteral("Existe parcela JA BAIXADA no contas a pagar desta compra.\r\nEstorne a baixa no contas a "
                                 "pagar antes de cancelar a compra -- apagar o titulo por cima deixaria o pagamento no caixa "
                                 "sem titulo.");
        return false;
    }
    return true;
}

// Moves the stock of the whole purchase at once: sinal -1 takes it out for a cancellation, +1 puts
// it back for a reopening. An item of 5 units gives -5, an exit, or +5, an entry. The counts are
// added to r, where QtdEstornada sums absolute quantities in both directions.
void TCompraController::moverEstoqueDaCompra(db::Transaction &tx, int compra, int sinal, const QString &transacao,
                                             const QString &motivo, TResultadoCompra &r)
{
    // The rows are read into memory and the query is closed by its block before the movements
    // start writing in the same transaction.
    struct Linha {
        int produto, grade;
        Decimal qtd;
    };
    std::vector<Linha> linhas;
    {
        db::Query q(dados_.Conexao, &tx);
        // A header with GERA_ES 'N' stops all items. Otherwise the item's own flag decides, a
        // blank one takes the header's, and blank in both means 'S'. The LEFT JOIN keeps items
        // whose product row is missing.
        q.exec(QStringLiteral(
                   "SELECT I.FK_PRODUTO, COALESCE(I.FK_GRADE_PRODUTO, 0), COALESCE(I.QTD, 0), COALESCE(P.GRADE, 'N') "
                   "FROM COMPRA_ITENS I JOIN COMPRA C ON C.ID = I.FK_COMPRA "
                   "LEFT JOIN PRODUTO P ON P.CODIGO = I.FK_PRODUTO "
                   "WHERE I.FK_COMPRA = :ID AND I.FK_PRODUTO > 0 "
                   "AND COALESCE(NULLIF(TRIM(C.GERA_ES), ''), 'S') <> 'N' "
                   "AND COALESCE(NULLIF(TRIM(I.GERA_ES), ''), NULLIF(TRIM(C.GERA_ES), ''), 'S') <> 'N' ORDER BY I.ITEM, I.ID"),
               {{QStringLiteral("ID"), compra}});
        while (q.next()) {
            // The grid number is used only if the product is still marked as having grids;
            // otherwise just the product's total stock moves.
            const bool grade = q.field(3).asString().trimmed() == QLatin1String("S");
            linhas.push_back({int(q.field(0).asInt()), grade ? int(q.field(1).asInt()) : 0, q.field(2).asDecimal()});
        }
    }
    for (const Linha &l : linhas) {
        if (l.produto <= 0 || l.qtd.isZero())
            continue;
        moverItem(tx, l.produto, l.grade, sinal < 0 ? -l.qtd : l.qtd, transacao, motivo);
        ++r.Itens;
        r.QtdEstornada += l.qtd.abs();
    }
}

// Puts back the cost and sale price the products had before the purchase and returns how many were
// updated. MAX with GROUP BY gives one row per product even when it stands on several items:
// previous costs of 10.00 and 0 give 10.00, and 0 counts as not recorded.
int TCompraController::restaurarPrecos(db::Transaction &tx, int compra)
{
    struct Preco {
        int produto;
        Decimal custo, venda, percCusto;
    };
    std::vector<Preco> precos;
    {
        db::Query q(dados_.Conexao, &tx);
        // The item's previous cost and price, else the product's; products that another purchase
        // not cancelled entered on or after this one's entry date keep theirs.
        q.exec(QStringLiteral(
                   "SELECT I.FK_PRODUTO, COALESCE(NULLIF(MAX(I.PR_ANTERIOR), 0), MAX(P.PR_CUSTO_ANTERIOR), 0), "
                   "COALESCE(NULLIF(MAX(I.PR_VENDA_ANTERIOR), 0), MAX(P.PR_VENDA_ANTERIOR), 0), COALESCE(MAX(P.PERC_CUSTO), 0) "
                   "FROM COMPRA_ITENS I JOIN COMPRA C ON C.ID = I.FK_COMPRA JOIN PRODUTO P ON P.CODIGO = I.FK_PRODUTO "
                   "WHERE I.FK_COMPRA = :ID AND NOT EXISTS (SELECT 1 FROM COMPRA_ITENS I2 JOIN COMPRA C2 ON C2.ID = I2.FK_COMPRA "
                   "WHERE I2.FK_PRODUTO = I.FK_PRODUTO AND C2.ID <> C.ID AND COALESCE(C2.STATUS, '') <> 'C' "
                   "AND C2.DTENTRADA >= COALESCE(C.DTENTRADA, CURRENT_DATE)) GROUP BY I.FK_PRODUTO"),
               {{QStringLiteral("ID"), compra}});
        while (q.next())
            precos.push_back({int(q.field(0).asInt()), q.field(1).asDecimal(), q.field(2).asDecimal(), q.field(3).asDecimal()});
    }
    const Decimal zero;
    const Decimal cem = Decimal::fromInt(100);
    int n = 0;
    // One statement prepared once for every product: a column takes its value only when one
    // was worked out (NULL keeps the stored one).
    db::Query u(dados_.Conexao, &tx);
    const QString sql = QStringLiteral(
        "UPDATE PRODUTO SET PR_CUSTO = COALESCE(CAST(:CUSTO AS NUMERIC(18,6)), PR_CUSTO), "
        "PR_CUSTO2 = COALESCE(CAST(:CUSTO2 AS NUMERIC(18,6)), PR_CUSTO2), MARGEM = COALESCE(CAST(:MARGEM AS NUMERIC(18,6)), MARGEM), "
        "PR_VENDA = COALESCE(CAST(:VENDA AS NUMERIC(18,6)), PR_VENDA) WHERE CODIGO = :ID");
    for (const Preco &p : precos) {
        // With neither a previous cost nor a previous price there is nothing to restore, and the
        // product is left out of the count.
        if (p.custo <= zero && p.venda <= zero)
            continue;
        // Every parameter starts as NULL and is filled below only if a value is known. All names
        // must be present each time, since the one statement serves every product.
        QVariantHash par{{QStringLiteral("ID"), p.produto}, {QStringLiteral("CUSTO"), QVariant()}, {QStringLiteral("CUSTO2"), QVariant()},
                         {QStringLiteral("MARGEM"), QVariant()}, {QStringLiteral("VENDA"), QVariant()}};
        if (p.custo > zero) {
            // The second cost is the cost plus the product's PERC_CUSTO: 10.00 with 20 percent
            // gives 12.00.
            const Decimal custo2 = (p.custo.rounded(4) * (Decimal::fromInt(1) + p.percCusto.divided(cem, 10))).rounded(2);
            par.insert(QStringLiteral("CUSTO"), dec(p.custo));
            par.insert(QStringLiteral("CUSTO2"), dec(custo2));
            // The margin is measured on the second cost: a price of 18.00 over 12.00 gives (1.5 -
            // 1) * 100 = 50.00. Both must be above zero, which also avoids a division by zero.
            if (p.venda > zero && custo2 > zero)
                par.insert(QStringLiteral("MARGEM"), dec(((p.venda.divided(custo2, 10) - Decimal::fromInt(1)) * cem).rounded(2)));
        }
        if (p.venda > zero)
            par.insert(QStringLiteral("VENDA"), dec(p.venda));
        u.exec(sql, par);
        ++n;
    }
    return n;
}

// Reverses a purchase: stock goes out again, costs and prices return, open payables and cash
// entries are deleted, and header and items are marked 'C'. The row itself stays. One transaction
// covers it all, so a failure at any step leaves the purchase as it was. The result carries the
// counts and a summary text.
TResultadoCompra TCompraController::CancelarCompra(int aCompra, int aUsuario, const QString &aMotivo)
{
    TResultadoCompra r;
    r.Clear();
    TLog::Passo(kCategoria, QStringLiteral("cancelar compra: inicio"),
                QStringLiteral("compra %1 | usuario %2 | motivo %3").arg(aCompra).arg(aUsuario).arg(aMotivo.left(80)));
    QString recusa;
    // Checked before the transaction starts, so that a refusal reaches the user with its own
    // reason and not wrapped as a failed cancellation.
    const bool pode = PodeCancelar(aCompra, recusa);
    if (!pode) {
        TLog::Aviso(kCategoria, QStringLiteral("cancelamento recusado antes de comecar"),
                    QStringLiteral("compra %1 | %2").arg(aCompra).arg(recusa));
        throw erro(recusa);
    }
    auto tx = iniciarTransacao();
    try {
        const QString codigo = QString::number(aCompra);
        moverEstoqueDaCompra(*tx, aCompra, -1, QStringLiteral("CANC.COMPRA ") + codigo,
                             QStringLiteral("Cancelamento da compra ") + codigo + QStringLiteral(" - ") + aMotivo.left(150), r);
        r.ProdutosComPrecoRestaurado = restaurarPrecos(*tx, aCompra);
        db::Query q(dados_.Conexao, tx.get());
        const QVariantHash id{{QStringLiteral("ID"), aCompra}};
        // Counted before the DELETE below, because the summary reports the number of titles.
        q.exec(QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE FK_COMPRA = :ID"), id);
        r.TitulosApagados = q.next() ? int(q.field(0).asInt()) : 0;
        q.close();
        // Repeats PodeCancelar's conditions in their opposite form. That check ran before this
        // transaction, so a title paid in between is not deleted.
        q.exec(QStringLiteral("DELETE FROM CPAGAR P WHERE P.FK_COMPRA = :ID AND COALESCE(P.VLPAGO, 0) = 0 "
                              "AND COALESCE(NULLIF(TRIM(P.SITUACAO), ''), 'A') = 'A' "
                              "AND NOT EXISTS (SELECT 1 FROM CPPAGAMENTO G WHERE G.FKPAGAR = P.CODIGO)"),
               id);
        // For a DELETE, exec gives the number of rows affected, which goes into the summary.
        r.MovimentosCaixa = q.exec(QStringLiteral("DELETE FROM CAIXA WHERE FKCOMPRA = :ID"), id);
        q.exec(QStringLiteral("UPDATE COMPRA SET STATUS = 'C', DATA_CANCELAMENTO = :DATA, HORA_CANCELAMENTO = :HORA, "
                              "FK_USUARIO_CANCELAMENTO = :USUARIO, MOTIVO_CANCELAMENTO = :MOTIVO WHERE ID = :ID"),
               {{QStringLiteral("ID"), aCompra},
                {QStringLiteral("DATA"), QDate::currentDate()},
                {QStringLiteral("HORA"), QTime::currentTime()},
                {QStringLiteral("USUARIO"), aUsuario},
                {QStringLiteral("MOTIVO"), aMotivo.left(200)}});
        q.exec(QStringLiteral("UPDATE COMPRA_ITENS SET SITUACAO = 'C' WHERE FK_COMPRA = :ID"), id);
        tx->commit();
    } catch (const std::exception &e) {
        tx->rollback();
        TLog::Erro(kCategoria, QStringLiteral("cancelamento revertido"),
                   QStringLiteral("compra %1 | %2 | %3")
                       .arg(aCompra)
                       .arg(QString::fromLatin1(typeid(e).name()), textoDe(e)));
        throw erro(QStringLiteral("Nao foi possivel cancelar a compra. Nada foi alterado.\r\n") + textoDe(e));
    }
    // Built after the commit, so the summary and the log entry describe only what was really
    // saved.
    r.Resumo = QStringLiteral("Compra %1 cancelada. %2 item(ns), %3 unidade(s) devolvida(s) ao fornecedor; %4 titulo(s) e %5 "
                              "movimento(s) de caixa removidos; custo/preco restaurado em %6 produto(s).")
                   .arg(aCompra)
                   .arg(r.Itens)
                   .arg(qtdTexto(r.QtdEstornada))
                   .arg(r.TitulosApagados)
                   .arg(r.MovimentosCaixa)
                   .arg(r.ProdutosComPrecoRestaurado);
    TLog::Info(kCategoria, QStringLiteral("cancelar compra: concluido"), r.Resumo);
    return r;
}

// Sets a purchase back to open ('A') so that it can be edited. Only a cancelled one gets its stock
// back; a finalized one never gave it up, and entering it again would double it. Payables, cash
// entries and product prices are not recreated here.
TResultadoCompra TCompraController::ReabrirCompra(int aCompra, int aUsuario)
{
    TResultadoCompra r;
    r.Clear();
    const QVariant status = dados_.Conexao.scalar(QStringLiteral("SELECT COALESCE(STATUS, '') FROM COMPRA WHERE ID = :ID"),
                                                  {{QStringLiteral("ID"), aCompra}});
    // As in PodeCancelar, null means that the purchase does not exist, since an empty state is
    // read as text.
    if (status.isNull())
        throw erro(QStringLiteral("Compra nao encontrada."));
    auto tx = iniciarTransacao();
    try {
        const QString codigo = QString::number(aCompra);
        // The +1 mirrors the -1 of CancelarCompra and goes through the same selection of items, so
        // what went out comes back.
        if (status.toString().trimmed() == QLatin1String("C"))
            moverEstoqueDaCompra(*tx, aCompra, +1, QStringLiteral("REABRE COMPRA ") + codigo,
                                 QStringLiteral("Reabertura da compra ") + codigo + QStringLiteral(" para edicao"), r);
        db::Query q(dados_.Conexao, tx.get());
        const QVariantHash id{{QStringLiteral("ID"), aCompra}};
        q.exec(QStringLiteral("UPDATE COMPRA SET STATUS = 'A', DATA_CANCELAMENTO = NULL, HORA_CANCELAMENTO = NULL, "
                              "FK_USUARIO_CANCELAMENTO = NULL WHERE ID = :ID"),
               id);
        q.exec(QStringLiteral("UPDATE COMPRA_ITENS SET SITUACAO = 'A' WHERE FK_COMPRA = :ID"), id);
        // Who reopened it, and when: the audit trail keeps the user, the time and the purchase.
        dados_.GravarLog(*tx, QStringLiteral("TfrmCompra"), QStringLiteral("REABRIR COMPRA"), QString(), codigo,
                         QStringLiteral("Compra %1 reaberta pelo usuario %2 em %3")
                             .arg(aCompra)
                             .arg(aUsuario)
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
        tx->commit();
    } catch (const std::exception &e) {
        tx->rollback();
        throw erro(QStringLiteral("Nao foi possivel reabrir a compra. Nada foi alterado.\r\n") + textoDe(e));
    }
    // Itens is above zero only when stock was moved, that is, after a cancellation; otherwise the
    // text speaks only of editing.
    r.Resumo = r.Itens > 0 ? QStringLiteral("Compra %1 reaberta. Estoque de %2 item(ns) reposto (%3 unidade(s)).")
                                 .arg(aCompra)
                                 .arg(r.Itens)
                                 .arg(qtdTexto(r.QtdEstornada))
                           : QStringLiteral("Compra %1 reaberta para edicao.").arg(aCompra);
    return r;
}

// Takes model, series and number out of a 44-digit invoice access key. Outer spaces are ignored;
// anything else that is not 44 digits gives nullopt, as does a key with an unknown state code or a
// month outside 1 to 12.
std::optional<TCompraController::TDadosChave> TCompraController::LerChave(const QString &aChave)
{
    const QString chave = aChave.trimmed();
    static const QRegularExpression digitos(QStringLiteral("^[0-9]{44}$"));
    if (!digitos.match(chave).hasMatch())
        return std::nullopt;
    const auto partes = dfe::leChave(chave);
    static const QList<int> estados{11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33,
                                    35, 41, 42, 43, 50, 51, 52, 53};
    if (!partes || !estados.contains(partes->cUF) || partes->mes < 1 || partes->mes > 12)
        return std::nullopt;
    TDadosChave r;
    // Positions count from 0: 2 digits of model at 20, 3 of series at 22 and 9 of number at 25.
    r.Modelo = chave.mid(20, 2);
    r.Serie = chave.mid(22, 3);
    // Going through a number drops leading zeros: "000001234" becomes "1234". The series keeps its
    // zeros, so "001" stays as it is.
    r.NrNota = QString::number(chave.mid(25, 9).toLongLong());
    return r;
}

// The single place where this class changes stock. The sign of delta picks the direction: -3
// becomes an exit ("S") of 3, +3 an entry ("E") of 3. Product stock, grid stock when there is one,
// and the ledger line are written in the same transaction, so none of them can be saved without
// the others.
void TCompraController::moverItem(db::Transaction &tx, int produto, int grade, const Decimal &delta, const QString &transacao,
                                  const QString &motivo)
{
    // A zero difference ends here, so an edit that leaves the quantity alone makes no movement and
    // no ledger line.
    if (produto <= 0 || delta.isZero())
        return;
    const QString es = delta.isNegative() ? QStringLiteral("S") : QStringLiteral("E");
    estoque_.AtualizaEstoque(produto, delta.abs(), Decimal(), es, QStringLiteral("R"), true, &tx);
    if (grade > 0)
        estoque_.AtualizaGrade(produto, grade, delta.abs(), es, Decimal(), true, &tx);
    GravarKardex(tx, produto, delta, es, transacao, motivo);
}

// Sums the stored items into the header, so it must run after the item rows were written and in
// the same transaction. With no items left, the sums become 0. XML purchases are skipped by the
// WHERE, so their header keeps the imported totals.
void TCompraController::recalcularTotais(db::Transaction &tx, int compra)
{
    db::Query q(dados_.Conexao, &tx);
    q.exec(QStringLiteral(
               "UPDATE COMPRA C SET "
               "SUBTOTAL = (SELECT COALESCE(SUM(VL_ITEM), 0) FROM COMPRA_ITENS WHERE FK_COMPRA = C.ID), "
               "BASE_IPI = (SELECT COALESCE(SUM(BASE_IPI), 0) FROM COMPRA_ITENS WHERE FK_COMPRA = C.ID), "
               "BASE_ICM = (SELECT COALESCE(SUM(BASE_ICMS), 0) FROM COMPRA_ITENS WHERE FK_COMPRA = C.ID), "
               "BASE_ST = (SELECT COALESCE(SUM(BASE_ST), 0) FROM COMPRA_ITENS WHERE FK_COMPRA = C.ID), "
               "BASE_PIS = (SELECT COALESCE(SUM(BASE_PIS), 0) FROM COMPRA_ITENS WHERE FK_COMPRA = C.ID), "
               "BASE_COF = (SELECT COALESCE(SUM(BASE_COF), 0) FROM COMPRA_ITENS WHERE FK_COMPRA = C.ID), "
               "TOTAL_IPI = (SELECT COALESCE(SUM(VL_IPI), 0) FROM COMPRA_ITENS WHERE FK_COMPRA = C.ID), "
               "TOTAL_ICM = (SELECT COALESCE(SUM(VL_ICMS), 0) FROM COMPRA_ITENS WHERE FK_COMPRA = C.ID), "
               "TOTAL_ST = (SELECT COALESCE(SUM(VL_ST), 0) FROM COMPRA_ITENS WHERE FK_COMPRA = C.ID), "
               "TOTAL_PIS = (SELECT COALESCE(SUM(VL_PIS), 0) FROM COMPRA_ITENS WHERE FK_COMPRA = C.ID), "
               "TOTAL_COF = (SELECT COALESCE(SUM(VL_COF), 0) FROM COMPRA_ITENS WHERE FK_COMPRA = C.ID) "
               "WHERE C.ID = :ID AND COALESCE(C.LEUXML, 'N') <> 'S'"),
           {{QStringLiteral("ID"), compra}});
    // Needs the new SUBTOTAL and TOTAL_IPI in the row, hence a second statement after the first.
    totalPelaFormula(tx, compra);
}

// Works out TOTAL from the header's own columns, reading NULL as 0. Subtotal 200, IPI 10, freight
// 15, insurance 5 and discount 20 give 210. AlterarCabecalho calls it without resumming the items,
// which lets typed tax totals stand.
void TCompraController::totalPelaFormula(db::Transaction &tx, int compra)
{
    db::Query q(dados_.Conexao, &tx);
    q.exec(QStringLiteral("UPDATE COMPRA SET TOTAL = COALESCE(SUBTOTAL, 0) + COALESCE(TOTAL_IPI, 0) + COALESCE(FRETE, 0) + "
                          "COALESCE(DESPESAS, 0) + COALESCE(SEGURO, 0) - COALESCE(DESCONTO, 0) "
                          "WHERE ID = :ID AND COALESCE(LEUXML, 'N') <> 'S'"),
           {{QStringLiteral("ID"), compra}});
}

namespace {
// An item as stored before a change. The old quantity and value are needed to find the stock
// difference and to see whether the cost is out of date.
struct TItemLido {
    int compra = 0, produto = 0, grade = 0;
    Decimal qtd, vlItem;
    bool moveEstoque = true;
    QString nota;
};

// Reads and locks the item, so the quantity used for the stock difference cannot change before the
// commit. It has to be called before the item is updated or deleted. A missing item throws, and
// the caller rolls back.
TItemLido lerItem(db::Connection &c, db::Transaction &tx, int item)
{
    db::Query q(c, &tx);
    q.exec(QStringLiteral("SELECT I.FK_COMPRA, I.FK_PRODUTO, COALESCE(I.FK_GRADE_PRODUTO, 0), COALESCE(I.QTD, 0), COALESCE(I.VL_ITEM, 0), "
                          "(SELECT COALESCE(NULLIF(TRIM(C.GERA_ES), ''), 'S') FROM COMPRA C WHERE C.ID = I.FK_COMPRA), "
                          "(SELECT TRIM(COALESCE(C.NR_NOTA, '')) FROM COMPRA C WHERE C.ID = I.FK_COMPRA) "
                          "FROM COMPRA_ITENS I WHERE I.ID = :ID WITH LOCK"),
           {{QStringLiteral("ID"), item}});
    if (!q.next())
        throw std::runtime_error("Item da compra nao encontrado.");
    TItemLido r;
    r.compra = int(q.field(0).asInt());
    r.produto = int(q.field(1).asInt());
    r.grade = int(q.field(2).asInt());
    r.qtd = q.field(3).asDecimal();
    r.vlItem = q.field(4).asDecimal();
    // Follows the header's GERA_ES, where blank was already read as 'S'; only 'N' stops the
    // movement.
    r.moveEstoque = q.field(5).asString() != QLatin1String("N");
    r.nota = q.field(6).asString();
    return r;
}
} // namespace

// Adds the margin on top of the cost, rounding once at the end: 10.00 with 30 gives 13.00, and
// 12.35 with 33.3 gives 16.46255, stored as 16.46. A zero margin returns the cost in cents.
Decimal TCompraController::PrecoPelaMargem(const Decimal &aCusto, const Decimal &aMargem)
{
    return (aCusto + (aCusto * aMargem).divided(Decimal::fromInt(100), 8)).rounded(2);
}

// Sets the sale price on the item only; the product receives it in FinalizarCompra, when the
// purchase adjusts prices. Zero is accepted and means no price of its own. XML purchases are
// allowed too, as the price is not part of the invoice.
void TCompraController::AlterarPrecoVenda(int aItem, const Decimal &aPreco)
{
    if (aPreco.isNegative())
        throw erro(QStringLiteral("Valor Inválido!"));
    auto tx = iniciarTransacao();
    try {
        db::Query q(dados_.Conexao, tx.get());
        // The state test sits inside the UPDATE, so check and change are one step. Zero rows can
        // mean an unknown item or a purchase already finalized or cancelled.
        const int n = q.exec(QStringLiteral("UPDATE COMPRA_ITENS I SET I.PR_VENDA = :PV WHERE I.ID = :ID AND EXISTS (SELECT 1 FROM COMPRA C "
                                            "WHERE C.ID = I.FK_COMPRA AND COALESCE(C.STATUS, '') NOT IN ('F', 'C'))"),
                             {{QStringLiteral("PV"), dec(aPreco.rounded(2))}, {QStringLiteral("ID"), aItem}});
        if (n == 0)
            throw erro(QStringLiteral("O preço de venda só pode ser alterado numa compra em aberto."));
        tx->commit();
    } catch (...) {
        tx->rollback();
        throw;
    }
}

// Prices one item, or all items of the purchase when aItem is 0, from the unit value and a margin.
// Returns the number of items priced, which is 0 if aItem belongs to another purchase.
int TCompraController::AplicarMargem(int aCompra, int aItem, const Decimal &aMargem)
{
    auto tx = iniciarTransacao();
    try {
        db::Query q(dados_.Conexao, tx.get());
        q.exec(QStringLiteral("SELECT COALESCE(STATUS, '') FROM COMPRA WHERE ID = :ID"), {{QStringLiteral("ID"), aCompra}});
        // "?" stands for a purchase that was not found and is refused along with the closed
        // states.
        const QString st = q.next() ? q.field(0).asString().trimmed() : QStringLiteral("?");
        q.close();
        if (st == QLatin1String("F") || st == QLatin1String("C") || st == QLatin1String("?"))
            throw erro(QStringLiteral("O preço de venda só pode ser alterado numa compra em aberto."));
        // The items are collected first because the same query object runs the updates afterwards.
        std::vector<std::pair<int, Decimal>> itens;
        q.exec(QStringLiteral("SELECT ID, COALESCE(VL_UNITARIO, 0) FROM COMPRA_ITENS WHERE FK_COMPRA = :C AND (:I = 0 OR ID = :I) ORDER BY ITEM"),
               {{QStringLiteral("C"), aCompra}, {QStringLiteral("I"), aItem}});
        while (q.next())
            itens.push_back({int(q.field(0).asInt()), q.field(1).asDecimal()});
        q.close();
        for (const auto &[id, custo] : itens)
            q.exec(QStringLiteral("UPDATE COMPRA_ITENS SET PR_VENDA = :PV WHERE ID = :ID"),
                   {{QStringLiteral("PV"), dec(PrecoPelaMargem(custo, aMargem))}, {QStringLiteral("ID"), id}});
        tx->commit();
        return int(itens.size());
    } catch (...) {
        tx->rollback();
        throw;
    }
}

// Changes quantity and unit value only, and also serves XML purchases. The stock moves by the
// difference: from 10 to 7 units gives -3, an exit of 3. Everything happens in one transaction,
// and the product is remembered for the error message.
void TCompraController::AlterarItem(int aItem, const Decimal &aQtd, const Decimal &aVlUnitario, int aUsuario)
{
    const Decimal vlItem = aVlUnitario * aQtd;
    ValidarQuantidadeValor(aQtd, aVlUnitario);
    auto tx = iniciarTransacao();
    int produto = 0;
    try {
        const TItemLido i = lerItem(dados_.Conexao, *tx, aItem);
        produto = i.produto;
        // Tells whether the stored acquisition cost is out of date. Saving an item without
        // changing it keeps the cost.
        const bool mudou = i.qtd != aQtd || i.vlItem != vlItem;
        db::Query q(dados_.Conexao, tx.get());
        q.exec(QStringLiteral("SELECT COALESCE(TRIM(LEUXML), 'N') FROM COMPRA WHERE ID = :ID"), {{QStringLiteral("ID"), i.compra}});
        // For an XML purchase, the PIS and COFINS amounts stay as imported, so their columns are
        // left out of the UPDATE.
        const bool manual = q.next() && q.field(0).asString() != QLatin1String("S");
        q.close();
        // Typed by hand: PIS and COFINS follow the item's value at its rates.
        const QString impostos = manual ? QStringLiteral(", BASE_PIS = :VL, VL_PIS = ROUND(CAST(:VL AS NUMERIC(18,6)) * COALESCE(ALIQ_PIS, 0) / 100, 2), "
                                                         "BASE_COF = :VL, VL_COF = ROUND(CAST(:VL AS NUMERIC(18,6)) * COALESCE(ALIQ_COF, 0) / 100, 2)")
                                        : QString();
        // Setting PRECO_CUSTO to NULL marks the cost as unknown, and FinalizarCompra then works it
        // out from the item's current amounts. A stale figure left here would be taken as the
        // product's real cost.
        q.exec(QStringLiteral("UPDATE COMPRA_ITENS SET QTD = :QTD, VL_UNITARIO = :UNIT, VL_ITEM = :VL, BASE_ICMS = :VL, "
                              "FK_USUARIO = :USUARIO%1%2 WHERE ID = :ID")
                   .arg(mudou ? QStringLiteral(", PRECO_CUSTO = NULL") : QString(), impostos),
               {{QStringLiteral("QTD"), dec(aQtd)},
                {QStringLiteral("UNIT"), dec(aVlUnitario)},
                {QStringLiteral("VL"), dec(vlItem)},
                {QStringLiteral("USUARIO"), aUsuario},
                {QStringLiteral("ID"), aItem}});
        if (i.moveEstoque)
            moverItem(*tx, i.produto, i.grade, aQtd - i.qtd, QStringLiteral("COMPRA ") + QString::number(i.compra),
                      QStringLiteral("Ajuste de quantidade na nota ") + i.nota);
        recalcularTotais(*tx, i.compra);
        tx->commit();
    } catch (const std::exception &e) {
        tx->rollback();
        throw erro(QStringLiteral("Nao foi possivel gravar o item (produto %1). Nada foi gravado.\r\n%2").arg(produto).arg(textoDe(e)));
    }
}

// The full edit: codes, rates, bases and tax amounts as well as quantity and value. Unlike the
// short form, it is refused for XML, finalized and cancelled purchases. The amounts pass through
// impostosDoItem, as they do on insertion.
void TCompraController::AlterarItem(int aItem, const TItemCompra &aNovo, int aUsuario)
{
    ValidarQuantidadeValor(aNovo.Qtd, aNovo.VlUnitario);
    auto tx = iniciarTransacao();
    int produto = 0;
    try {
        const TItemLido i = lerItem(dados_.Conexao, *tx, aItem);
        produto = i.produto;
        db::Query q(dados_.Conexao, tx.get());
        q.exec(QStringLiteral("SELECT COALESCE(TRIM(C.STATUS), ''), COALESCE(TRIM(C.LEUXML), 'N'), COALESCE(I.VL_IPI, 0), COALESCE(I.VL_ST, 0) "
                              "FROM COMPRA_ITENS I JOIN COMPRA C ON C.ID = I.FK_COMPRA WHERE I.ID = :ID"),
               {{QStringLiteral("ID"), aItem}});
        if (!q.next())
            throw erro(QStringLiteral("Item da compra nao encontrado."));
        const QString status = q.field(0).asString();
        const bool xml = q.field(1).asString() == QLatin1String("S");
        // The old IPI and ST must be read before the UPDATE, to be compared with the new ones
        // below.
        const Decimal ipiAntes = q.field(2).asDecimal(), stAntes = q.field(3).asDecimal();
        q.close();
        if (status == QLatin1String("F") || status == QLatin1String("C") || xml)
            throw erro(QStringLiteral("Itens só podem ser alterados numa compra digitada e em aberto."));
        const TImpostosItem t = impostosDoItem(aNovo);
        // Quantity, value, IPI and ST are what the acquisition cost is built from in inserirItem,
        // so a change in any of them discards it. Changing only the CFOP or the ICMS rate keeps
        // it.
        const bool mudou = i.qtd != aNovo.Qtd || i.vlItem != t.vlItem || ipiAntes != t.vlIpi || stAntes != t.vlSt;
        // PIS and COFINS come from the rates stored in the item and not from amounts in aNovo. The
        // cast gives the repeated parameter a numeric type inside the expression. With a value of
        // 200 and a stored rate of 1.65, VL_PIS is 3.30.
        q.exec(QStringLiteral("UPDATE COMPRA_ITENS SET QTD = :QTD, VL_UNITARIO = :UNIT, VL_ITEM = :VL, CFOP = :CFOP, CST_ICM = :CST, "
                              "BASE_ICMS = :BASE_ICMS, ALIQ_ICMS = :ALIQ_ICMS, VL_ICMS = :ICMS, BASE_ST = :BASE_ST, VL_ST = :ST, "
                              "BASE_IPI = :BASE_IPI, ALIQ_IPI = :ALIQ_IPI, VL_IPI = :IPI, "
                              "BASE_PIS = :VL, VL_PIS = ROUND(CAST(:VL AS NUMERIC(18,6)) * COALESCE(ALIQ_PIS, 0) / 100, 2), "
                              "BASE_COF = :VL, VL_COF = ROUND(CAST(:VL AS NUMERIC(18,6)) * COALESCE(ALIQ_COF, 0) / 100, 2), "
                              "FK_USUARIO = :USUARIO%1 WHERE ID = :ID")
                   .arg(mudou ? QStringLiteral(", PRECO_CUSTO = NULL") : QString()),
               {{QStringLiteral("QTD"), dec(aNovo.Qtd)},
                {QStringLiteral("UNIT"), dec(aNovo.VlUnitario)},
                {QStringLiteral("VL"), dec(t.vlItem)},
                {QStringLiteral("CFOP"), cfopDigitado(aNovo.Cfop)},
                {QStringLiteral("CST"), cstDigitado(aNovo.CstIcm)},
                {QStringLiteral("BASE_ICMS"), dec(t.baseIcms)},
                {QStringLiteral("ALIQ_ICMS"), dec(aNovo.AliqICMS.rounded(2))},
                {QStringLiteral("ICMS"), dec(t.vlIcms)},
                {QStringLiteral("BASE_ST"), dec(t.baseSt)},
                {QStringLiteral("ST"), dec(t.vlSt)},
                {QStringLiteral("BASE_IPI"), dec(t.baseIpi)},
                {QStringLiteral("ALIQ_IPI"), dec(aNovo.AliqIPI.rounded(2))},
                {QStringLiteral("IPI"), dec(t.vlIpi)},
                {QStringLiteral("USUARIO"), aUsuario},
                {QStringLiteral("ID"), aItem}});
        if (i.moveEstoque)
            moverItem(*tx, i.produto, i.grade, aNovo.Qtd - i.qtd, QStringLiteral("COMPRA ") + QString::number(i.compra),
                      QStringLiteral("Ajuste de quantidade na nota ") + i.nota);
        recalcularTotais(*tx, i.compra);
        tx->commit();
    } catch (const std::exception &e) {
        tx->rollback();
        throw erro(QStringLiteral("Nao foi possivel gravar o item (produto %1). Nada foi gravado.\r\n%2").arg(produto).arg(textoDe(e)));
    }
}

// Removes an item and takes its stock out again. The quantity comes from the stored row, so the
// row is read and the stock moved before the DELETE. The numbers of the remaining items do not
// change.
void TCompraController::ExcluirItem(int aItem, int aUsuario)
{
    auto tx = iniciarTransacao();
    int produto = 0;
    try {
        const TItemLido i = lerItem(dados_.Conexao, *tx, aItem);
        produto = i.produto;
        if (i.moveEstoque)
            moverItem(*tx, i.produto, i.grade, -i.qtd, QStringLiteral("COMPRA ") + QString::number(i.compra),
                      QStringLiteral("Item retirado da nota ") + i.nota);
        db::Query q(dados_.Conexao, tx.get());
        q.exec(QStringLiteral("DELETE FROM COMPRA_ITENS WHERE ID = :ID"), {{QStringLiteral("ID"), aItem}});
        recalcularTotais(*tx, i.compra);
        // The log entry belongs to the same transaction, so it is saved only if the removal is.
        dados_.GravarLog(*tx, QStringLiteral("TfrmCadCompra"), QStringLiteral("EXCLUIR ITEM COMPRA"), QString(), QString::number(i.compra),
                         QStringLiteral("Item do produto %1 retirado pelo usuario %2").arg(i.produto).arg(aUsuario));
        tx->commit();
    } catch (const std::exception &e) {
        tx->rollback();
        throw erro(QStringLiteral("Nao foi possivel excluir o item (produto %1). Nada foi alterado.\r\n%2").arg(produto).arg(textoDe(e)));
    }
}

// Counts the items that would leave a product without a sale price. It only reads, so it uses the
// connection's reading transaction and opens none of its own. Items whose product row is missing
// are not counted, because of the inner join.
int TCompraController::ItensSemPreco(int aCompra)
{
    // An item without a price of its own leaves its product without one when the product has
    // none (a bonus item whose product has a price keeps it).
    db::Connection &c = dados_.Conexao;
    db::Query q(c, &c.reading());
    q.exec(QStringLiteral("SELECT COUNT(*) FROM COMPRA_ITENS I JOIN PRODUTO P ON P.CODIGO = I.FK_PRODUTO "
                          "WHERE I.FK_COMPRA = :ID AND COALESCE(I.PR_VENDA, 0) <= 0 AND COALESCE(P.PR_VENDA, 0) <= 0"),
           {{QStringLiteral("ID"), aCompra}});
    return q.next() ? int(q.field(0).asInt()) : 0;
}

// Closes a purchase: writes the payables, marks header and items 'F', then updates each product's
// cost and sale price as the header asks. A null aParcelas means that no payables are written. The
// result counts adjusted costs, adjusted prices and items left without a price; a missing price
// does not stop the finalizing.
TCompraController::TResultadoFinalizacao TCompraController::FinalizarCompra(int aCompra, TParcelasCompra *aParcelas, int aUsuario,
                                                                             const QString &aHistoricoCaixa)
{
    exigirSemTransacaoAberta();
    TResultadoFinalizacao r;
    // What the adjustments need from each item. All rows are loaded first, so the query is free
    // for the state updates before the products are touched.
    struct Item {
        int produto;
        QString cfop;
        TItemEntrada e;
        Decimal unitario, precoCusto, prVenda, prVendaProduto;
    };
    std::vector<Item> itens;
    bool ajustaCusto = false, ajustaPreco = false;
    auto tx = dados_.Conexao.newTransaction();
    tx->start();
    try {
        db::Query q(dados_.Conexao, tx.get());
        q.exec(QStringLiteral("SELECT COALESCE(TRIM(C.AJUSTA_PC), ''), COALESCE(TRIM(C.AJUSTA_PV), 'N'), COALESCE(TRIM(C.CHAVE), ''), "
                              "COALESCE(TRIM(E.NT_COMPRA_IMP_CUSTO), 'N') FROM COMPRA C LEFT JOIN EMPRESA E ON E.CODIGO = C.EMPRESA "
                              "WHERE C.ID = :ID"),
               {{QStringLiteral("ID"), aCompra}});
        if (!q.next())
            throw erro(QStringLiteral("Compra nao encontrada."));
        const QString ajustaPC = q.field(0).asString();
        // The purchase's own flag comes first. The company's setting counts only if that flag is
        // blank, so 'N' on the purchase holds even when the company says 'S'.
        ajustaCusto = ajustaPC == QLatin1String("S") || (ajustaPC.isEmpty() && q.field(3).asString() == QLatin1String("S"));
        ajustaPreco = q.field(1).asString() == QLatin1String("S");
        // A purchase with an access key is recorded as fiscal, one without is not.
        const bool fiscal = !q.field(2).asString().isEmpty();
        q.close();
        if (aParcelas)
            aParcelas->Gravar(*tx, aHistoricoCaixa);

        q.exec(QStringLiteral("SELECT I.FK_PRODUTO, I.CFOP, COALESCE(I.VL_ITEM, 0), COALESCE(I.DESCONTO, 0), COALESCE(I.VL_IPI, 0), "
                              "COALESCE(I.VL_ST, 0), COALESCE(I.FRETE1, 0), COALESCE(I.SEGURO, 0), COALESCE(I.DESPESA, 0), "
                              "COALESCE(I.VL_ICMS, 0), COALESCE(I.VL_PIS, 0), COALESCE(I.VL_COF, 0), COALESCE(I.QTD, 0), "
                              "COALESCE(I.VL_UNITARIO, 0), COALESCE(I.PRECO_CUSTO, 0), COALESCE(I.PR_VENDA, 0), COALESCE(P.PR_VENDA, 0) "
                              "FROM COMPRA_ITENS I JOIN PRODUTO P ON P.CODIGO = I.FK_PRODUTO WHERE I.FK_COMPRA = :ID ORDER BY I.ITEM"),
               {{QStringLiteral("ID"), aCompra}});
        while (q.next()) {
            Item i;
            i.produto = int(q.field(0).asInt());
            i.cfop = q.field(1).asString();
            i.e.ValorProdutos = q.field(2).asDecimal();
            i.e.ValorDesconto = q.field(3).asDecimal();
            i.e.ValorIPI = q.field(4).asDecimal();
            i.e.ValorST = q.field(5).asDecimal();
            i.e.ValorFrete = q.field(6).asDecimal();
            i.e.ValorSeguro = q.field(7).asDecimal();
            i.e.ValorDespesas = q.field(8).asDecimal();
            i.e.ValorICMS = q.field(9).asDecimal();
            i.e.ValorPIS = q.field(10).asDecimal();
            i.e.ValorCOFINS = q.field(11).asDecimal();
            i.e.QuantidadeVenda = q.field(12).asDecimal();
            i.unitario = q.field(13).asDecimal();
            i.precoCusto = q.field(14).asDecimal();
            i.prVenda = q.field(15).asDecimal();
            i.prVendaProduto = q.field(16).asDecimal();
            // An item stored without a total value gets unit value times quantity, so that the
            // cost below is not worked out from zero.
            if (i.e.ValorProdutos <= Decimal())
                i.e.ValorProdutos = i.unitario * i.e.QuantidadeVenda;
            itens.push_back(i);
        }
        q.exec(QStringLiteral("UPDATE COMPRA SET STATUS = 'F', EHFISCAL = :FISCAL, DATA_FINALIZACAO = :DATA, HORA_FINALIZACAO = :HORA, "
                              "FK_USUARIO_FINALIZACAO = :USUARIO WHERE ID = :ID"),
               {{QStringLiteral("FISCAL"), fiscal ? QStringLiteral("S") : QStringLiteral("N")},
                {QStringLiteral("DATA"), QDate::currentDate()},
                {QStringLiteral("HORA"), QTime::currentTime()},
                {QStringLiteral("USUARIO"), aUsuario},
                {QStringLiteral("ID"), aCompra}});
        q.exec(QStringLiteral("UPDATE COMPRA_ITENS SET SITUACAO = 'F' WHERE FK_COMPRA = :ID"), {{QStringLiteral("ID"), aCompra}});
        q.close();
        // Product costs and sale prices, in the same transaction: a failure on any product
        // undoes the whole finishing, payables and state included.
        for (const Item &i : itens) {
            // Lines without a valid product have nothing to adjust.
            if (i.produto < 1)
                continue;
            try {
                // An optional hook, called with the product's code before its cost and price are
                // changed.
                if (antesDoAjuste)
                    antesDoAjuste(i.produto);
                const bool bonificacao = EhCFOPNaoOnerosa(&dados_.Conexao, i.cfop);
                const bool temQtd = i.e.QuantidadeVenda > Decimal();
                // Without a quantity no unit cost can be formed, and a result of zero or less is
                // not usable either; in both cases the item's unit value stands in.
                Decimal custoCompra = temQtd ? TCustoEntrada::CustoUnitario(i.e) : Decimal();
                if (custoCompra <= Decimal())
                    custoCompra = i.unitario;
                // Bonus goods do not change the product's cost: nothing was paid for them, and
                // their value would distort it. A line without quantity is left out too.
                if (ajustaCusto && temQtd && !bonificacao && custoCompra > Decimal()) {
                    // The real cost is taken from the first source above zero: the item's stored
                    // PRECO_CUSTO, then a fresh acquisition cost if an edit cleared it, then the
                    // purchase cost.
                    Decimal real = i.precoCusto;
                    if (real <= Decimal())
                        real = TCustoEntrada::CustoAquisicao(i.e, TCustoEntrada::SemCreditos());
                    if (real <= Decimal())
                        real = custoCompra;
                    if (!precos::AjustarCusto(dados_.Conexao, tx.get(), i.produto, custoCompra, real))
                        throw erro(QStringLiteral("Produto nao encontrado."));
                    ++r.CustosAjustados;
                }
                // A bonus item sets a price only when the product has none, so free goods cannot
                // overwrite a price in use.
                if (ajustaPreco && !(bonificacao && i.prVendaProduto > Decimal())) {
                    if (i.prVenda > Decimal()) {
                        if (!precos::AjustarPreco(dados_.Conexao, tx.get(), i.produto, aCompra, custoCompra, i.prVenda, true, false))
                            throw erro(QStringLiteral("Produto nao encontrado."));
                        ++r.PrecosAjustados;
                    } else {
                        // The product keeps what it has, and the caller learns from this count
                        // that some items had no price.
                        ++r.SemPreco;
                    }
                }
            } catch (const std::exception &e) {
                // Adds the product to the message and throws again, so the outer handler rolls
                // back the whole finalizing, with payables and state.
                throw erro(QStringLiteral("Custo e preco do produto %1: %2").arg(i.produto).arg(textoDe(e)));
            }
        }
        tx->commit();
    } catch (const std::exception &e) {
        tx->rollback();
        TLog::Erro(kCategoria, QStringLiteral("Finalizar: revertido"), QStringLiteral("compra %1 | %2").arg(aCompra).arg(textoDe(e)));
        throw erro(QStringLiteral("Nao foi possivel finalizar a compra. Nada foi alterado.\r\n") + textoDe(e));
    }
    TLog::Info(kCategoria, QStringLiteral("Finalizar compra"), QStringLiteral("compra=%1 FECHADA").arg(aCompra));
    return r;
}
