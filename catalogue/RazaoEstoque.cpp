/*
 * Derives a product's stock movement from the documents that caused it, and loads the same
 * product's ledger for display. The table Ramos describes each source once; the balance SQL and
 * the history SQL are both generated from it, so a change to a condition reaches both. The ledger
 * has its own queries, one per list: TRazaoProduto::Abrir runs them and fills linhas_ and
 * resumos_, and the totals, summary lines, document lookup, extract and last movements work from
 * what it loaded. Abrir must therefore come first, and again when the product changes.
 */
#include "catalogue/RazaoEstoque.h"

#include "catalogue/MovimentoEstoque.h"

#include <QStringList>

using db::Decimal;

namespace estoque {

namespace {

// One source of stock movement: a kind of movement as the history names it, its tables, the
// condition under which it moves the real balance, its product column, date, document number,
// entry and exit. A cancelled document is an entry and an exit of the same quantity.
struct Ramo {
    // Pasted between quotes into the history SQL and cast to VARCHAR(40), so it must hold no
    // apostrophe and at most 40 characters.
    const char *tipo;
    const char *fonte;
    const char *condicao;
    const char *produto;
    const char *data;
    const char *numero;
    // An SQL expression, or exactly "0" for nothing, which coalesce0 recognises. Writing the same
    // text in entrada and saida is what marks a source as cancelled and keeps it out of the
    // balance.
    const char *entrada;
    const char *saida;
};

// An ACERTA_ESTOQUE row written beside a document (purchase, return) whose own source already
// counts it: a prefix, one blank, digits only.
#define ESPELHO "COALESCE(ac.TRANSACAO, '') SIMILAR TO " \
    "'(COMPRA|CANC[.]COMPRA|REPROC[.]COMPRA|DEV[.]VENDA|DEV[.]COMPRA|CANC[.]DEV[.]VENDA|CANC[.]DEV[.]COMPRA) [0-9]+'"

// The aliases defined in these joins are the ones the conditions and columns in Ramos use. P must
// stay free, because the history query adds PRODUTO under that alias.
#define COMPRA "COMPRA_ITENS ci JOIN COMPRA co ON co.ID = ci.FK_COMPRA"
#define OS "OS_DETALHE os JOIN OS_MASTER om ON om.CODIGO = os.FK_OS_MASTER"
#define VENDA "VENDAS_DETALHE vd JOIN VENDAS_MASTER vm ON vm.CODIGO = vd.FKVENDA"
#define COMPOSICAO "VENDAS_COMPOSICAO vc JOIN VENDAS_DETALHE vd ON vd.CODIGO = vc.FK_VENDA_DETALHE JOIN VENDAS_MASTER vm ON vm.CODIGO = vd.FKVENDA"
#define NFE "NFE_DETALHE nfe JOIN NFE_MASTER nfm ON nfm.CODIGO = nfe.FKNFE"
#define DEVVENDA "DEVOLUCAO_DETALHE dd JOIN DEVOLUCAO_MASTER dm ON dm.CODIGO = dd.FK_DEVOLUCAO"
#define DEVCOMPRA "DEVOLUCAO_COMPRA_D dcd JOIN DEVOLUCA_COMPRA_M dcm ON dcm.CODIGO = dcd.FK_DEVOLUCAO_COMPRA_M"

// Conditions of one document type must not overlap, or a line would count twice: purchases are in
// 'F' or 'A', or else in 'C'. Sale lines with OS filled are left out of the sale sources. The NF-e
// situations excluded, 3, 5 and 6, are the ones SituacaoNFe names cancelled, voided and denied.
const Ramo Ramos[] = {
    {"COMPRA", COMPRA, "co.STATUS IN ('F', 'A')", "ci.FK_PRODUTO", "co.DTENTRADA", "ci.FK_COMPRA", "ci.QTD", "0"},
    {"CANCELAMENTO DE COMPRA", COMPRA, "co.STATUS = 'C'", "ci.FK_PRODUTO", "co.DTENTRADA", "ci.FK_COMPRA", "ci.QTD", "ci.QTD"},
    {"OS", OS, "om.SITUACAO IN ('F', 'I') AND os.TIPO IN ('P', 'M') AND COALESCE(os.ESTOQUE_BAIXADO, 'N') = 'S'",
     "os.FK_PRODUTO", "om.DATA_INICIO", "om.CODIGO", "0", "os.QTD"},
    {"CANCELAMENTO OS", OS, "om.SITUACAO = 'C'", "os.FK_PRODUTO", "om.DATA_INICIO", "om.CODIGO", "os.QTD", "os.QTD"},
    // A checkout line whose stock waits for its sale's conclusion (ESTOQUE_PENDENTE 'S') has
    // not moved the balance yet: it counts once the conclusion moves it and clears the mark.
    {"VENDA", VENDA, "vm.SITUACAO <> 'C' AND vd.OS IS NULL AND vd.ESTOQUE_PENDENTE IS NULL", "vd.ID_PRODUTO", "vm.DATA_EMISSAO", "vd.FKVENDA", "0", "vd.QTD"},
    {"CANCELAMENTO DE VENDA", VENDA, "vm.SITUACAO = 'C' AND vd.OS IS NULL", "vd.ID_PRODUTO", "vm.DATA_EMISSAO", "vd.FKVENDA",
     "vd.QTD", "vd.QTD"},
    {"VENDA COMPOSIÇÃO", COMPOSICAO, "vm.SITUACAO <> 'C'", "vc.ID_PRODUTO", "vm.DATA_EMISSAO", "vm.CODIGO", "0", "vc.QTD"},
    {"CANCELAMENTO VENDA COMPOSIÇÃO", COMPOSICAO, "vm.SITUACAO = 'C'", "vc.ID_PRODUTO", "vm.DATA_EMISSAO", "vm.CODIGO", "vc.QTD",
     "vc.QTD"},
    {"NFE - ENTRADA", NFE, "NOT (nfm.SITUACAO IN ('3', '5', '6')) AND nfm.MOVIMENTO = 'E' AND nfe.GERA_ES = 'S'",
     "nfe.ID_PRODUTO", "nfm.DATA_EMISSAO", "nfm.NUMERO", "nfe.QTD", "0"},
    {"NFE - SAÍDA", NFE, "NOT (nfm.SITUACAO IN ('3', '5', '6')) AND nfm.MOVIMENTO = 'S' AND nfe.GERA_ES = 'S'",
     "nfe.ID_PRODUTO", "nfm.DATA_EMISSAO", "nfm.NUMERO", "0", "nfe.QTD"},
    {"CANCELAMENTO DEVOLUÇÃO DE VENDA", DEVVENDA, "dm.SITUACAO = 'C'", "dd.FK_PRODUTO", "dm.DATA", "dd.FK_DEVOLUCAO", "dd.QTD",
     "dd.QTD"},
    {"DEVOLUÇÃO DE VENDA", DEVVENDA, "dm.SITUACAO <> 'C'", "dd.FK_PRODUTO", "dm.DATA", "dd.FK_DEVOLUCAO", "dd.QTD", "0"},
    {"DEVOLUÇÃO DE COMPRA", DEVCOMPRA, "dcm.SITUACAO <> 'C'", "dcd.ID_PRODUTO", "dcm.DATA", "dcd.FK_DEVOLUCAO_COMPRA_M", "0",
     "dcd.QTD_DEVOLVIDA"},
    {"CANCELAMENTO DEVOLUÇÃO DE COMPRA", DEVCOMPRA, "dcm.SITUACAO = 'C'", "dcd.ID_PRODUTO", "dcm.DATA",
     "dcd.FK_DEVOLUCAO_COMPRA_M", "dcd.QTD_DEVOLVIDA", "dcd.QTD_DEVOLVIDA"},
    {"ACERTO ESTOQUE - SAÍDA", "ACERTA_ESTOQUE ac", "ac.E_S = 'S' AND NOT (" ESPELHO ")", "ac.FKPRODUTO", "ac.DATA",
     "ac.CODIGO", "0", "ac.QTD_A"},
    {"ACERTO ESTOQUE - ENTRADA", "ACERTA_ESTOQUE ac", "ac.E_S = 'E' AND NOT (" ESPELHO ")", "ac.FKPRODUTO", "ac.DATA",
     "ac.CODIGO", "ac.QTD_A", "0"},
};

// The literals hold accented text such as "SAÍDA", which must be read as UTF-8.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// Gives quantities one type in each branch of the UNION and turns a null quantity into 0, which
// would otherwise make the whole difference null. "ci.QTD" becomes CAST(COALESCE(ci.QTD, 0) AS
// NUMERIC(18,6)).
QString coalesce0(const char *expr)
{
    return QString::fromLatin1(expr) == QLatin1String("0") ? QStringLiteral("CAST(0 AS NUMERIC(18,6))")
                                                            : QStringLiteral("CAST(COALESCE(%1, 0) AS NUMERIC(18,6))").arg(u(expr));
}

// Null, or a value that does not convert to Decimal, counts as zero, so sums over optional columns
// need no check of their own.
Decimal dec(const QVariant &v)
{
    return v.canConvert<Decimal>() && !v.isNull() ? v.value<Decimal>() : Decimal();
}

} // namespace

// One SELECT per source that can change the balance, joined by UNION ALL; a plain UNION would drop
// equal rows, such as two sales of the same quantity. With porProduto the product filter goes into
// each branch, and the caller must bind :produto.
QString SqlRamosMovimentoReal(bool porProduto)
{
    QStringList ramos;
    for (const Ramo &r : Ramos) {
        // A source whose entry and exit are the same quantity (a cancelled document) adds
        // nothing to the sum: it is listed by the history only, and the sum does not read its
        // rows (the cancelled sales alone are a fifth of the sale lines read again).
        if (qstrcmp(r.entrada, r.saida) == 0)
            continue;
        // The filter is simply appended with AND, which holds as long as no condition in Ramos has
        // an OR outside brackets.
        QString cond = u(r.condicao);
        if (porProduto)
            cond += QStringLiteral(" AND %1 = :produto").arg(u(r.produto));
        ramos << QStringLiteral("SELECT %1 AS CODIGO, %2 AS ENTRADA, %3 AS SAIDA FROM %4 WHERE %5")
                     .arg(u(r.produto), coalesce0(r.entrada), coalesce0(r.saida), u(r.fonte), cond);
    }
    return ramos.join(QStringLiteral(" UNION ALL "));
}

// Entries minus exits per product: 10 bought, 3 sold and 1 returned by the customer give 10 - 3 +
// 1 = 8. A product without movement has no row at all, rather than a row with zero.
QString SqlMovimentoReal(bool porProduto)
{
    QString sql = QStringLiteral("SELECT CODIGO, COALESCE(SUM(ENTRADA - SAIDA), 0) AS QTDR FROM (") + SqlRamosMovimentoReal(porProduto)
        + QStringLiteral(") MOV GROUP BY CODIGO");
    if (porProduto)
        sql += QStringLiteral(" ORDER BY CODIGO");
    return sql;
}

// Passing tx makes the balance include what that transaction has written but not committed;
// without it the connection's reading transaction is used. No row means no movement, and the
// answer is zero.
Decimal MovimentoReal(db::Connection &c, int produto, db::Transaction *tx)
{
    db::Query q(c, tx ? tx : &c.reading());
    q.exec(SqlMovimentoReal(true), {{QStringLiteral("produto"), produto}});
    return q.next() ? q.field(1).asDecimal() : Decimal();
}

// Unlike the balance, this keeps the cancelled sources, shown with equal entry and exit. The final
// ORDER BY uses positions, as it applies to the whole UNION: product code, date, then kind. Moving
// a column in the SELECT list changes the sorting.
QString SqlHistoricoProduto()
{
    QStringList ramos;
    for (const Ramo &r : Ramos)
        ramos << QStringLiteral("SELECT CAST('%1' AS VARCHAR(40)) AS TIPO, %2 AS CODIGO, P.DESCRICAO, CAST(%3 AS DATE) AS DATA, CAST(%4 AS VARCHAR(20)) AS NUMERO, "
                                "%5 AS QTDRENTRADA, %6 AS QTDRSAIDA FROM %7 JOIN PRODUTO P ON P.CODIGO = %2 "
                                "WHERE %8 AND %2 BETWEEN :COD1 AND :COD2 AND %3 BETWEEN :DATA1 AND :DATA2")
                     .arg(u(r.tipo), u(r.produto), u(r.data), u(r.numero), coalesce0(r.entrada), coalesce0(r.saida), u(r.fonte),
                          u(r.condicao));
    return ramos.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(" ORDER BY 2, 4, 1");
}

// Fills the four parameters so that one SQL text serves every choice: code 25 becomes the range 25
// to 25, and a code of 0 or less becomes 0 to the largest 32-bit integer.
QVariantHash ParametrosHistorico(int codigo, bool comPeriodo, const QDate &inicio, const QDate &fim)
{
    QVariantHash p;
    // No upper bound on codes when every product is asked for.
    p.insert(QStringLiteral("COD1"), codigo > 0 ? codigo : 0);
    p.insert(QStringLiteral("COD2"), codigo > 0 ? codigo : 2147483647);
    // Without a period the range is wide enough for any ordinary date, so the BETWEEN can stay in
    // the SQL.
    p.insert(QStringLiteral("DATA1"), comPeriodo ? inicio : QDate(1000, 1, 1));
    p.insert(QStringLiteral("DATA2"), comPeriodo ? fim : QDate(9999, 12, 31));
    return p;
}

// --- the ledger ---

QString TituloAba(int lista)
{
    // Indexed by the list number, so the order must follow the list constants. A new list also
    // needs its entry in NomeOrigem, SqlListaRazao and the mapping in Extrato.
    static const char *t[] = {"Entrada XML", "Entrada Manual", "Saídas VUK", "NF-e", "NFC-e", "Saída Manual", "Perdas"};
    return lista >= 0 && lista < NListas ? u(t[lista]) : QString();
}

QString NomeOrigem(int lista)
{
    static const char *t[] = {"Entrada por XML", "Entrada manual", "Saídas pelo VUK", "Saídas por NF-e", "Saídas por NFC-e",
                              "Saída manual", "Perdas e descartes"};
    return lista >= 0 && lista < NListas ? u(t[lista]) : QString();
}

// The column names and aliases are a contract: Abrir finds QTD, TOTAL, QTD_A, SITUACAO and the
// others by name, and Extrato and UltimosMovimentos do the same. An unknown list gives an empty
// text.
QString SqlListaRazao(int lista)
{
    switch (lista) {
    case LCompras:
        // Purchases of any status are listed, and the LEFT JOIN keeps those whose supplier has no
        // PESSOA row.
        return QStringLiteral("SELECT c.ID AS COD_COMPRA, c.DTENTRADA, c.DTEMISSAO, c.NR_NOTA, pe.RAZAO AS FORNECEDOR_RAZAO, ci.QTD, "
                              "ci.VL_UNITARIO, ci.TOTAL, c.EHFISCAL, c.STATUS, ci.FK_PRODUTO, c.FORNECEDOR "
                              "FROM COMPRA_ITENS ci JOIN COMPRA c ON ci.FK_COMPRA = c.ID LEFT JOIN PESSOA pe ON c.FORNECEDOR = pe.CODIGO "
                              "WHERE ci.FK_PRODUTO = :PROD");
    case LEntradaManual:
        return QStringLiteral("SELECT * FROM ACERTA_ESTOQUE WHERE FKPRODUTO = :PROD AND E_S = 'E'");
    case LVendas:
        // The second half lists the product when it left as a component of another item sold. Its
        // values are fixed at 0 because the money belongs to the line of the item sold; only the
        // quantity is the component's own.
        return QStringLiteral(
            "SELECT vm.CODIGO, vd.ID_PRODUTO, vm.DATA_EMISSAO, vm.ID_CLIENTE, p.RAZAO AS CLIENTE_RAZAO, vd.QTD, vd.VALOR_ITEM, vd.TOTAL "
            "FROM VENDAS_DETALHE vd LEFT JOIN VENDAS_MASTER vm ON vd.FKVENDA = vm.CODIGO LEFT JOIN PESSOA p ON vm.ID_CLIENTE = p.CODIGO "
            "WHERE vm.SITUACAO = 'F' AND vd.ID_PRODUTO = :PROD "
            "UNION ALL "
            "SELECT vm.CODIGO, vc.ID_PRODUTO, vm.DATA_EMISSAO, vm.ID_CLIENTE, p.RAZAO, vc.QTD, CAST(0 AS NUMERIC(18,2)), "
            "CAST(0 AS NUMERIC(18,2)) FROM VENDAS_COMPOSICAO vc JOIN VENDAS_DETALHE vd ON vd.CODIGO = vc.FK_VENDA_DETALHE "
            "LEFT JOIN VENDAS_MASTER vm ON vd.FKVENDA = vm.CODIGO LEFT JOIN PESSOA p ON vm.ID_CLIENTE = p.CODIGO "
            "WHERE vm.SITUACAO = 'F' AND vc.ID_PRODUTO = :PROD");
    case LNFe:
        // A null MOVIMENTO counts as an exit; entry notes stay out of this list.
        return QStringLiteral("SELECT nm.CODIGO, nm.NUMERO, nm.FKVENDA, nm.DATA_EMISSAO, nm.HORA_EMISSAO, p.RAZAO AS CLIENTE_RAZAO, "
                              "nd.QTD, nd.PRECO, nd.TOTAL, nm.SITUACAO, nd.ID_PRODUTO, nm.ID_CLIENTE "
                              "FROM NFE_DETALHE nd LEFT JOIN NFE_MASTER nm ON nd.FKNFE = nm.CODIGO "
                              "LEFT JOIN PESSOA p ON nm.ID_EMITENTE = p.CODIGO "
                              "WHERE nd.ID_PRODUTO = :PROD AND COALESCE(nm.MOVIMENTO, 'S') = 'S'");
    case LNFCe:
        // In NFCE_DETALHE the column FKVENDA is matched with the code of NFCE_MASTER, so it points
        // to the NFC-e. The sale behind the document is FK_VENDA of the master.
        return QStringLiteral("SELECT nfm.CODIGO, nfm.NUMERO, nfm.FK_VENDA, nfm.DATA_EMISSAO, nfm.HORA_EMISSAO, nfd.QTD, nfd.PRECO, "
                              "nfd.TOTAL, nfm.SITUACAO, nfd.ID_PRODUTO, nfm.ID_CLIENTE, p.RAZAO AS CLIENTE_RAZAO "
                              "FROM NFCE_DETALHE nfd LEFT JOIN NFCE_MASTER nfm ON nfd.FKVENDA = nfm.CODIGO "
                              "LEFT JOIN PESSOA p ON nfm.ID_EMITENTE = p.CODIGO WHERE nfd.ID_PRODUTO = :PROD");
    case LSaidaManual:
        // Without the COALESCE a null TRANSACAO would make the NOT yield null, and those manual
        // exits would vanish from the list.
        return QStringLiteral("SELECT * FROM ACERTA_ESTOQUE WHERE FKPRODUTO = :PROD AND E_S = 'S' "
                              "AND NOT (COALESCE(TRANSACAO, '') CONTAINING 'PERDAS')");
    case LPerdas:
        return QStringLiteral("SELECT * FROM ACERTA_ESTOQUE WHERE FKPRODUTO = :PROD AND TRANSACAO STARTING WITH 'PERDAS'");
    default:
        return QString();
    }
}

// The code is stored as text. Anything that is not a number becomes 0 and falls to the empty
// answer, as an unlisted code does.
QString SituacaoNFe(const QVariant &v)
{
    switch (v.toString().trimmed().toInt()) {
    case 1: return QStringLiteral("Aberta");
    case 2: return QStringLiteral("Transmitida");
    case 3: return QStringLiteral("Cancelada");
    case 4: return QStringLiteral("Duplicidade");
    case 5: return QStringLiteral("Inutilizada");
    case 6: return QStringLiteral("Denegada");
    case 7: return QStringLiteral("Contingência");
    default: return QString();
    }
}

// NFC-e situations are letters, not the digits of the NF-e. Abrir compares the resulting text, in
// upper case, with "TRANSMITIDA", so rewording that name would empty the transmitted quantity.
QString SituacaoNFCe(const QVariant &v)
{
    const QString s = v.toString().trimmed();
    if (s == QLatin1String("T")) return QStringLiteral("Transmitida");
    if (s == QLatin1String("D")) return QStringLiteral("Duplicidade");
    if (s == QLatin1String("I")) return QStringLiteral("Inutilizada");
    if (s == QLatin1String("G")) return QStringLiteral("Gravada");
    if (s == QLatin1String("O")) return QStringLiteral("Contingência");
    if (s == QLatin1String("C")) return QStringLiteral("Cancelada");
    if (s == QLatin1String("X")) return QStringLiteral("Denegada");
    return QString();
}

// Null and unlisted codes give "Desconhecido". UltimosMovimentos recognises a cancelled purchase
// by the text returned here, so the two must change together.
QString StatusCompra(const QVariant &v)
{
    const QString s = v.toString().trimmed();
    if (s == QLatin1String("F")) return QStringLiteral("Fechada");
    if (s == QLatin1String("A")) return QStringLiteral("Aberta");
    if (s == QLatin1String("C")) return QStringLiteral("Cancelada");
    return QStringLiteral("Desconhecido");
}

// Replaces the rows and totals of each list with those of the given product, and remembers its
// code for LinhaProduto. Totals are added up while the rows are read, so they match what the lists
// show.
void TRazaoProduto::Abrir(int produto)
{
    produto_ = produto;
    db::Connection::ReadingScope leitura(c_);
    for (int l = 0; l < NListas; ++l) {
        auto &linhas = linhas_[size_t(l)];
        linhas.clear();
        db::Query q(c_, &c_.reading());
        q.exec(SqlListaRazao(l), {{QStringLiteral("PROD"), produto}});
        const int n = q.fieldCount();
        // Built once per list and shared by its rows, which then find a value by column name
        // without each holding a copy of the map.
        auto colunas = std::make_shared<QHash<QString, int>>();
        for (int i = 0; i < n; ++i)
            colunas->insert(q.fieldName(i), i);
        const bool situacao = l == LNFe || l == LNFCe;
        // An extra column behind those of the query keeps the raw situation code, since SITUACAO
        // itself is overwritten with its text. Both document queries return 12 columns, indexes 0
        // to 11, so it lands at index 12.
        if (situacao)
            colunas->insert(QStringLiteral("SITUACAO_COD"), n);
        auto indice = [&](const char *c) { return colunas->value(QString::fromLatin1(c), -1); };
        // A column the list does not have gets -1, and decEm reads that as zero. This lets one
        // loop serve lists with QTD and TOTAL as well as those with QTD_A and QTD_F.
        const int iQtd = indice("QTD"), iTotal = indice("TOTAL"), iQtdA = indice("QTD_A"), iQtdF = indice("QTD_F"),
                  iSit = indice("SITUACAO"), iStatus = indice("STATUS"), iVenda = indice(l == LNFe ? "FKVENDA" : "FK_VENDA");
        auto decEm = [](const QVariantList &v, int i) { return i >= 0 ? dec(v[i]) : Decimal(); };
        std::shared_ptr<const QHash<QString, int>> mapa = colunas;
        TResumoRazao r;
        while (q.next()) {
            TLinhaRazao linha;
            linha.colunas = mapa;
            linha.valores.reserve(n + 1);
            for (int i = 0; i < n; ++i)
                linha.valores.append(q.field(i).value());
            QVariantList &v = linha.valores;
            // The situation columns hold their text.
            if (l == LCompras && iStatus >= 0)
                v[iStatus] = StatusCompra(v[iStatus]);
            QString cod;
            if (situacao) {
                // The code must be saved and appended before the next assignment replaces it,
                // because the tests further down need the code and not the text.
                cod = v[iSit].toString().trimmed();
                v.append(v[iSit]);
                v[iSit] = l == LNFe ? SituacaoNFe(cod) : SituacaoNFCe(cod);
            }
            ++r.linhas;
            // These four sums take each row whatever its situation, cancelled documents included;
            // only transmitida and totalVendaPropria look at the situation.
            r.qtd += decEm(v, iQtd);
            r.total += decEm(v, iTotal);
            r.qtdA += decEm(v, iQtdA);
            r.qtdF += decEm(v, iQtdF);
            if (situacao) {
                const QString sit = v[iSit].toString().toUpper();
                // An NF-e issued in contingency counts as transmitted, an NFC-e does not.
                // Comparing just the start, "CONTING", avoids the accented letter that follows.
                if (sit == QLatin1String("TRANSMITIDA") || (l == LNFe && sit.startsWith(QLatin1String("CONTING"))))
                    r.transmitida += decEm(v, iQtd);
                // A document issued from a sale is that sale again; cancelled, voided and denied
                // ones sold nothing.
                const int venda = iVenda >= 0 ? v[iVenda].toInt() : 0;
                const bool morto = l == LNFe ? (cod == QLatin1String("3") || cod == QLatin1String("5") || cod == QLatin1String("6"))
                                             : (cod == QLatin1String("C") || cod == QLatin1String("I") || cod == QLatin1String("X"));
                // An NF-e of 50.00 linked to sale 812 adds nothing here; the same note with a null
                // or zero sale adds its 50.00.
                if (venda <= 0 && !morto)
                    r.totalVendaPropria += decEm(v, iTotal);
            }
            linhas.push_back(std::move(linha));
        }
        resumos_[size_t(l)] = r;
    }
}

// Adds each sale once. With 100.00 in sales, an NF-e of 100.00 issued from them and a separate
// NFC-e of 30.00, the result is 130.00, not 230.00.
Decimal TRazaoProduto::TotalVendas() const
{
    return resumos_[LVendas].total + resumos_[LNFe].totalVendaPropria + resumos_[LNFCe].totalVendaPropria;
}

QString TRazaoProduto::Contagem(int n)
{
    return n == 1 ? QStringLiteral("1 lançamento") : QString::number(n) + QStringLiteral(" lançamentos");
}

// Uses the totals gathered by Abrir and runs no query. The part after the count depends on which
// sums the list fills; an invalid list gives an empty text.
QString TRazaoProduto::LinhaResumo(int lista) const
{
    if (lista < 0 || lista >= NListas)
        return QString();
    const TResumoRazao &r = resumos_[size_t(lista)];
    const QString S = QStringLiteral("   ·   ");
    auto qtd = [](const Decimal &v) { return Numero(v, 0, 3, true); };
    auto dinheiro = [](const Decimal &v) { return QStringLiteral("R$ ") + Numero(v, 2, 2, true); };
    QString t = NomeOrigem(lista) + S + Contagem(r.linhas) + S;
    switch (lista) {
    case LCompras:
    case LVendas: return t + QStringLiteral("Qtd ") + qtd(r.qtd) + S + dinheiro(r.total);
    case LNFe:
    case LNFCe:
        return t + QStringLiteral("Qtd ") + qtd(r.qtd) + S + QStringLiteral("Transmitida ") + qtd(r.transmitida) + S + dinheiro(r.total);
    // Manual adjustments carry two quantities and no money: QTD_A is shown as stock and QTD_F as
    // the accounting one.
    case LEntradaManual:
    case LSaidaManual: return t + QStringLiteral("Estoque ") + qtd(r.qtdA) + S + QStringLiteral("Contábil ") + qtd(r.qtdF);
    // Losses end up here; they come from ACERTA_ESTOQUE too, so their quantity is in qtdA and qtd
    // would be zero.
    default: return t + QStringLiteral("Qtd ") + qtd(r.qtdA);
    }
}

// The name is taken from the first source that has one: the caller's text, then barcode and
// description from PRODUTO, then the bare code. The stock is read afresh, so it can be newer than
// the rows loaded by Abrir.
QString TRazaoProduto::LinhaProduto(const QString &nomeDado) const
{
    QString nome = nomeDado.trimmed();
    // The bare word "PRODUTO" counts as no name, so the database is asked instead.
    if (nome.compare(QLatin1String("PRODUTO"), Qt::CaseInsensitive) == 0)
        nome.clear();
    QString estoque;
    db::Connection::ReadingScope leitura(c_);
    db::Query q(c_, &c_.reading());
    q.exec(QStringLiteral("SELECT CODBARRA, DESCRICAO, QTD_ATUAL FROM PRODUTO WHERE CODIGO = :COD"), {{QStringLiteral("COD"), produto_}});
    if (q.next()) {
        if (nome.isEmpty())
            nome = q.field(0).asString().trimmed() + QStringLiteral(" - ") + q.field(1).asString().trimmed();
        estoque = Numero(q.field(2).asDecimal(), 0, 3, true);
    }
    if (nome.trimmed().isEmpty())
        nome = QStringLiteral("Produto %1").arg(produto_);
    // estoque is empty only when the product row was not found, and the stock part is then left
    // out.
    return estoque.isEmpty() ? nome : nome + QStringLiteral("   ·   Estoque atual ") + estoque;
}

// Ends in one of three ways the caller must tell apart: xml filled, erro with a message, or
// pergunta, which asks for a second call with confirmado set to true. Failures to find a document
// are reported in erro, not thrown.
TRazaoProduto::TDocumento TRazaoProduto::Documento(int lista, int linha, int empresa, bool confirmado)
{
    TDocumento d;
    // Both indexes are checked here, before any access to linhas_; each branch below must test
    // this before it reads the row.
    const bool temLinha = lista >= 0 && lista < NListas && linha >= 0 && linha < int(linhas_[size_t(lista)].size());
    db::Connection::ReadingScope leitura(c_);
    if (lista == LCompras) {
        if (!temLinha) {
            d.erro = QStringLiteral("Escolha uma entrada por XML na lista antes de ver a DANFE.");
            return d;
        }
        db::Query q(c_, &c_.reading());
        q.exec(QStringLiteral("SELECT XML FROM COMPRA WHERE EMPRESA = :E AND ID = :ID"),
               {{QStringLiteral("E"), empresa}, {QStringLiteral("ID"), linhas_[0][size_t(linha)]["COD_COMPRA"]}});
        if (!q.next() || q.field(0).isNull()) {
            d.erro = QStringLiteral("Essa nota não possui arquivo XML vinculado!");
            return d;
        }
        d.xml = q.field(0).asString();
        // The purchase table has no NF-e situation, so the code for "Transmitida" is given.
        d.situacao = QStringLiteral("2");
        d.tipo = QStringLiteral("NFe");
        return d;
    }
    if (lista != LNFe && lista != LNFCe) {
        d.erro = QStringLiteral("Esta lista não tem documento fiscal para visualizar. Abra Entrada XML, NF-e ou NFC-e.");
        return d;
    }
    if (!temLinha) {
        d.erro = QStringLiteral("Escolha uma nota na lista antes de visualizar.");
        return d;
    }
    const QVariant codigo = linhas_[size_t(lista)][size_t(linha)]["CODIGO"];
    d.tipo = lista == LNFe ? QStringLiteral("NFe") : QStringLiteral("NFCe");
    // Only the NFC-e asks first, because viewing it prints the coupon. The XML is not read until
    // the answer comes.
    if (lista == LNFCe && !confirmado) {
        d.pergunta = QStringLiteral("O cupom da NFC-e nº %1 vai sair na impressora. Confirma?").arg(codigo.toString());
        return d;
    }
    db::Query q(c_, &c_.reading());
    // A table name cannot be a bound parameter, so it is chosen from two fixed names; the code
    // itself is bound.
    q.exec(QStringLiteral("SELECT XML, SITUACAO FROM %1 WHERE CODIGO = :cod").arg(lista == LNFe ? QStringLiteral("NFE_MASTER")
                                                                                                : QStringLiteral("NFCE_MASTER")),
           {{QStringLiteral("cod"), codigo}});
    if (q.next() && !q.field(0).isNull() && !q.field(0).asString().trimmed().isEmpty()) {
        d.xml = q.field(0).asString();
        // This is the code from the table, not the text shown in the list, read at the same moment
        // as the XML.
        d.situacao = q.field(1).asString().trimmed();
        return d;
    }
    d.erro = QStringLiteral("Esta nota não tem o XML guardado e por isso não pode ser visualizada.");
    return d;
}

std::vector<TRazaoProduto::TLinhaExtrato> TRazaoProduto::Extrato() const
{
    // Per list: the date, the document's prefix and column, the person, the note, the quantity
    // (entry or exit), the unit value and the total.
    struct Mapa {
        const char *data, *prefixo, *documento, *pessoa, *obs, *qtd;
        bool entrada;
        const char *unitario, *total;
    };
    // One entry per list, in the order of the list constants. The names must exist in the list's
    // query, and nullptr means the list has no such column.
    static const Mapa mapas[NListas] = {
        {"DTENTRADA", "NF ", "NR_NOTA", "FORNECEDOR_RAZAO", "STATUS", "QTD", true, "VL_UNITARIO", "TOTAL"},
        {"DATA", "", "CODIGO", nullptr, "TRANSACAO", "QTD_A", true, nullptr, nullptr},
        {"DATA_EMISSAO", "Venda ", "CODIGO", "CLIENTE_RAZAO", nullptr, "QTD", false, "VALOR_ITEM", "TOTAL"},
        {"DATA_EMISSAO", "NF-e ", "NUMERO", "CLIENTE_RAZAO", "SITUACAO", "QTD", false, "PRECO", "TOTAL"},
        {"DATA_EMISSAO", "NFC-e ", "NUMERO", nullptr, "SITUACAO", "QTD", false, "PRECO", "TOTAL"},
        {"DATA", "", "CODIGO", nullptr, "TRANSACAO", "QTD_A", false, nullptr, nullptr},
        {"DATA", "", "CODIGO", nullptr, "TRANSACAO", "QTD_A", false, nullptr, nullptr},
    };
    std::vector<TLinhaExtrato> out;
    // Rows come out list by list, in the order they were loaded, and are not merged by date; a
    // caller that wants one timeline has to sort them.
    for (int l = 0; l < NListas; ++l) {
        const Mapa &m = mapas[l];
        for (const TLinhaRazao &r : linhas_[size_t(l)]) {
            // A nullptr column gives an empty text here and zero in num, so the code below needs
            // no special case per list.
            auto txt = [&](const char *c) { return c ? r[c].toString().trimmed() : QString(); };
            auto num = [&](const char *c) { return c ? dec(r[c]) : Decimal(); };
            TLinhaExtrato e;
            e.origem = NomeOrigem(l);
            e.data = r[m.data].toDate();
            // Number 1234 in the purchase list becomes "NF 1234"; manual movements have no prefix
            // and show the bare code.
            e.documento = QString::fromLatin1(m.prefixo) + txt(m.documento);
            e.pessoa = txt(m.pessoa);
            e.obs = txt(m.obs);
            (m.entrada ? e.entrada : e.saida) = num(m.qtd);
            e.unitario = num(m.unitario);
            e.total = num(m.total);
            out.push_back(std::move(e));
        }
    }
    return out;
}

// Finds the latest purchase and the latest exit from the rows already loaded. The temCompra and
// temSaida flags stay false when there is none, and the other fields then mean nothing.
TUltimosMovimentos UltimosMovimentos(const TRazaoProduto &r)
{
    TUltimosMovimentos u;
    for (const TLinhaRazao &l : r.Lista(LCompras)) {
        if (l["STATUS"].toString() == QLatin1String("Cancelada"))
            continue;
        const QDate d = l["DTENTRADA"].toDate();
        // The first row is taken even without a date, and any row with a valid date then replaces
        // it. On equal dates the later row wins.
        if (!u.temCompra || (d.isValid() && d >= u.dataCompra)) {
            u.temCompra = true;
            u.dataCompra = d;
            u.notaCompra = l["NR_NOTA"].toString().trimmed();
            u.qtdCompra = dec(l["QTD"]);
            u.valorCompra = dec(l["VL_UNITARIO"]);
        }
    }
    // The order settles ties: with a sale and the NFC-e issued from it on the same day, the NFC-e
    // is visited later and becomes the last exit.
    const struct {
        int lista;
        const char *prefixo, *numero;
    } saidas[] = {{LVendas, "Venda ", "CODIGO"}, {LNFe, "NF-e ", "NUMERO"}, {LNFCe, "NFC-e ", "NUMERO"}};
    for (const auto &s : saidas)
        for (const TLinhaRazao &l : r.Lista(s.lista)) {
            const QDate d = l["DATA_EMISSAO"].toDate();
            // Same rule as for purchases, but carried across the three lists, so the date to beat
            // may come from another kind of document.
            if (!u.temSaida || (d.isValid() && d >= u.dataSaida)) {
                u.temSaida = true;
                u.dataSaida = d;
                u.documentoSaida = QLatin1String(s.prefixo) + l[s.numero].toString().trimmed();
                u.qtdSaida = dec(l["QTD"]);
            }
        }
    return u;
}

} // namespace estoque
