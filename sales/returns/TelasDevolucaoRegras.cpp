/*
 * Does the data work behind the sale-return screens: builds the list's SQL, keeps a draft return
 * in DEVOLUCAO_MASTER and DEVOLUCAO_DETALHE, looks up sales, customers and products, and fills the
 * reports and receipts. A draft starts in situation 'A' either from the back-office entry, which
 * is opened empty and then imports a sale, or from the quick return, which loads a sale in one
 * step. Lines start with quantity 0 and are priced from the sold item. Writes go through
 * emTransacao; most screen reads use the connection's reading transaction.
 * VENDAS_DETALHE.QTD_DEVOLVIDA is the shared figure that tells how much of a sold item can still
 * be returned.
 */
#include "sales/returns/TelasDevolucaoRegras.h"

#include "core/data/Dados.h"
#include "sales/returns/ApoioRegras.h"
#include "core/reports/RelatorioHtml.h"
#include "registers/ChecagemCliente.h"
#include "platform/db/Database.h"
#include "platform/reports/Relatorio.h"

#include <QDir>
#include <QTime>
#include <stdexcept>

namespace devolucao {

namespace {

using apoio::dv;
using apoio::emTransacao;
using apoio::exec;
using apoio::inteiro;
// Slack over the item's balance that the quick return accepts in a typed quantity. The back-office
// GravarLinha compares without it.
const Decimal TOL_QTD(5, 4);

// QTD_DEVOLVIDA of the sold items: what the open and finished returns hold of each.
void recalcularItens(TDados &d, db::Transaction &tx, const std::vector<int> &itens)
{
    // The sum is rebuilt from the return lines instead of being adjusted by a difference, so
    // running it twice gives the same figure. With 2 in an open return, 1 in a finished one and 4
    // in a cancelled one, the item gets 3. It must run after the lines are written, in the same
    // transaction, or it would sum the old quantities.
    db::Query q(d.Conexao, &tx);
    for (int item : itens)
        q.exec(QStringLiteral("UPDATE VENDAS_DETALHE VD SET VD.QTD_DEVOLVIDA = (SELECT COALESCE(SUM(DD.QTD), 0) FROM DEVOLUCAO_DETALHE DD "
                              "JOIN DEVOLUCAO_MASTER DM ON DM.CODIGO = DD.FK_DEVOLUCAO WHERE DD.FK_DEVOLUCAO_ITEM = VD.CODIGO "
                              "AND DM.SITUACAO IN ('A', 'F')) WHERE VD.CODIGO = :I"),
               {{"I", item}});
}

// Lines keep totals with up to five decimals, and the cast brings only their sum to cents. A
// return without lines gets 0, not null. Call it after the lines are changed, on the same
// transaction.
void totalCabecalho(TDados &d, db::Transaction &tx, int devolucao)
{
    exec(d, tx,
         QStringLiteral("UPDATE DEVOLUCAO_MASTER SET TOTAL = (SELECT CAST(COALESCE(SUM(TOTAL), 0) AS NUMERIC(18,2)) FROM DEVOLUCAO_DETALHE "
                        "WHERE FK_DEVOLUCAO = :D) WHERE CODIGO = :D"),
         {{"D", devolucao}});
}

// A null setting comes back as 0, which is why ClienteIdentificado also asks for a code above
// zero.
int clientePadrao(TDados &d, int empresa)
{
    return d.Conexao.scalar(QStringLiteral("SELECT COALESCE(CLIENTE_PADRAO, 0) FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                            {{"E", empresa}})
        .toInt();
}

} // namespace

// --- list ---

bool PesquisaPorParte(TDados &dados)
{
    // Trimmed because a fixed-width column comes padded with blanks. Anything but 'S', null
    // included, means a search by the beginning of the text.
    return dados.Conexao.scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"), {{"E", dados.idEmpresa}})
               .toString()
               .trimmed()
        == QLatin1String("S");
}

// Filters what may be typed for the searched column: digits only for the return and sale numbers,
// digits and the decimal comma for the total. For column 6, "1.234,50" becomes "1234,50", the form
// that the list filter can turn into a number.
QString TextoAceitoNaBusca(int coluna, const QString &texto)
{
    // Column numbers follow the grid, as in the switch of condicoesDaLista and the sort table of
    // MontarFiltroDevolucoes; the three must change together.
    if (coluna != 0 && coluna != 1 && coluna != 6)
        return texto;
    QString r;
    for (QChar c : texto)
        if (c.isDigit() || (coluna == 6 && c == QLatin1Char(',')))
            r += c;
    return r;
}

namespace {

// The joins and conditions of the list's filter. A search by the customer's or the
// salesperson's name keeps only rows that have one: that name's table comes first with an
// inner join, so the name's index leads and the returns follow by FK_CLIENTE / FK_VENDEDOR (read
// from the returns, every row of the period would be joined before the name could be tested).
// `juntarTudo` joins both names also when no name is searched (the list shows them).
QString condicoesDaLista(const TFiltroDevolucao &f, QVariantHash &p, bool juntarTudo)
{
    // Text made only of blanks counts as no search, here and in planoPorNome. Both must decide
    // alike, because the plan names the tables in the order chosen here.
    const QString t = f.texto.trimmed();
    const bool porCliente = !t.isEmpty() && f.coluna == 3, porVendedor = !t.isEmpty() && f.coluna == 4;
    // The three forms use the same aliases DM, PES and VE, so the conditions below and the
    // caller's column list fit whichever is chosen. Without juntarTudo, PES or VE exists only when
    // its own name is searched.
    QString de;
    if (porCliente)
        de = QStringLiteral(" FROM PESSOA PES JOIN DEVOLUCAO_MASTER DM ON DM.FK_CLIENTE = PES.CODIGO")
            + (juntarTudo ? QStringLiteral(" LEFT JOIN VENDEDORES VE ON VE.CODIGO = DM.FK_VENDEDOR") : QString());
    else if (porVendedor)
        de = QStringLiteral(" FROM VENDEDORES VE JOIN DEVOLUCAO_MASTER DM ON DM.FK_VENDEDOR = VE.CODIGO")
            + (juntarTudo ? QStringLiteral(" LEFT JOIN PESSOA PES ON PES.CODIGO = DM.FK_CLIENTE") : QString());
    else
        de = QStringLiteral(" FROM DEVOLUCAO_MASTER DM")
            + (juntarTudo ? QStringLiteral(" LEFT JOIN VENDEDORES VE ON VE.CODIGO = DM.FK_VENDEDOR LEFT JOIN PESSOA PES ON PES.CODIGO = DM.FK_CLIENTE")
                          : QString());
    // Both ends of the period are included. Values go in as parameters, and the search text is not
    // pasted into the SQL.
    QString w = QStringLiteral(" WHERE DM.FKEMPRESA = :EMP AND DM.DATA BETWEEN :INI AND :FIM");
    p.insert(QStringLiteral("EMP"), f.empresa);
    p.insert(QStringLiteral("INI"), f.inicio);
    p.insert(QStringLiteral("FIM"), f.fim);
    // Pattern for the LIKE searches: "silva" gives "SILVA%", or "%SILVA%" when searching by part.
    // Being LIKE patterns, a percent sign or underscore typed by the user acts as a wildcard.
    const QString padrao = (f.porParte ? QStringLiteral("%") : QString()) + t.toUpper() + QStringLiteral("%");
    if (!t.isEmpty()) {
        switch (f.coluna) {
        case 0:
        case 1: {
            // Text that is not a whole number searches for -1 instead of dropping the condition,
            // so that a bad number does not turn into an unfiltered list.
            const auto n = inteiro(t);
            w += f.coluna == 0 ? QStringLiteral(" AND DM.CODIGO = :TXT") : QStringLiteral(" AND DM.FK_VENDA = :TXT");
            p.insert(QStringLiteral("TXT"), n ? QVariant(*n) : QVariant(-1));
            break;
        }
        case 3:
            // Names are kept in upper case: a prefix goes through the name's index.
            if (f.porParte) {
                // A match in the middle of the name cannot start from an index, so planoPorNome
                // reads PESSOA in natural order for this case.
                w += QStringLiteral(" AND UPPER(PES.RAZAO) LIKE :TXT");
                p.insert(QStringLiteral("TXT"), padrao);
            } else {
                // STARTING WITH can use the index on RAZAO and takes the text literally, with no
                // wildcards. planoPorNome names that index for this case; Firebird rejects a plan
                // whose index the condition cannot use, so the two must be changed together.
                w += QStringLiteral(" AND PES.RAZAO STARTING WITH :TXT");
                p.insert(QStringLiteral("TXT"), t.toUpper());
            }
            break;
        case 4:
            w += QStringLiteral(" AND UPPER(VE.NOME) LIKE :TXT");
            p.insert(QStringLiteral("TXT"), padrao);
            break;
        case 5:
            w += QStringLiteral(" AND UPPER(DM.TIPO_DEVOLUCAO) LIKE :TXT");
            p.insert(QStringLiteral("TXT"), padrao);
            break;
        case 6: {
            // The decimal comma becomes a point before parsing: "12,5" lists returns with a total
            // of 12.5 or more. Thousands points have to be gone by now, as TextoAceitoNaBusca
            // leaves them.
            const auto v = db::Decimal::parse(QString(t).replace(QLatin1Char(','), QLatin1Char('.')));
            if (v) {
                w += QStringLiteral(" AND DM.TOTAL >= :TXT");
                p.insert(QStringLiteral("TXT"), dv(*v));
            } else {
                // An amount that cannot be read yields an empty list rather than every return of
                // the period.
                w += QStringLiteral(" AND 1 = 0");
            }
            break;
        }
        // Column 2, the date, has no text condition of its own; the period already covers it.
        default:
            break;
        }
    }
    // Any other tab adds no condition, so cancelled returns are listed there too.
    if (f.aba == TAbaDevolucao::Aberta)
        w += QStringLiteral(" AND DM.SITUACAO = 'A'");
    else if (f.aba == TAbaDevolucao::Fechada)
        w += QStringLiteral(" AND DM.SITUACAO = 'F'");
    return de + w;
}

} // namespace

namespace {
// Driven from a name, the returns are read by the person's (salesperson's) index alone: left to
// itself the engine also ANDs the company-and-period index for every person met, reading that
// whole range once per person (a prefix of one letter meets thousands of people).
QString planoPorNome(const TFiltroDevolucao &f, bool comOutroNome, bool ordenado)
{
    // Without a name search the result is empty and the engine chooses its own plan. These
    // conditions mirror porCliente and porVendedor of condicoesDaLista; a plan that names tables
    // in a join the query does not have would fail when prepared.
    const QString t = f.texto.trimmed();
    if (t.isEmpty() || (f.coluna != 3 && f.coluna != 4))
        return {};
    QString nome, devolucoes, outro;
    if (f.coluna == 3) {
        // A prefix reads the name's index (in order when ascending); a part of the name reads all.
        const bool prefixo = !f.porParte;
        // Walking the index in order delivers the names already sorted, but only upwards. A
        // descending list, or the total query that needs no order, uses the same index just to
        // find the rows.
        nome = ordenado && prefixo && !f.descendente ? QStringLiteral("PES ORDER IDX_PESSOA_RAZAO")
               : prefixo                             ? QStringLiteral("PES INDEX (IDX_PESSOA_RAZAO)")
                                                     : QStringLiteral("PES NATURAL");
        devolucoes = QStringLiteral("DM INDEX (IDX_DEVOLUCAO_MASTER_CLIENTE)");
        outro = QStringLiteral("VE INDEX (PK_VENDEDORES)");
    } else {
        // The salesperson's name is tested with UPPER and LIKE, which no plain index serves, so
        // that table is read whole and the returns are reached through FK_VENDEDOR.
        nome = QStringLiteral("VE NATURAL");
        devolucoes = QStringLiteral("DM INDEX (IDX_DEVOLUCAO_MASTER_VENDEDOR)");
        outro = QStringLiteral("PES INDEX (PK_PESSOA)");
    }
    // The nesting follows the joins of condicoesDaLista: name and returns first, then the other
    // name from the left join. A customer prefix in ascending order gives JOIN (JOIN (PES ORDER
    // ..., DM INDEX ...), VE INDEX ...).
    QString plano = QStringLiteral("JOIN (%1, %2)").arg(nome, devolucoes);
    if (comOutroNome)
        plano = QStringLiteral("JOIN (%1, %2)").arg(plano, outro);
    // Rows that come through ORDER are already in the sequence of the list, so SORT wraps only the
    // other ordered plans. The total query asks for no order and gets no SORT.
    const bool navega = nome.contains(QLatin1String(" ORDER "));
    if (ordenado && !navega)
        plano = QStringLiteral("SORT (%1)").arg(plano);
    return QStringLiteral(" PLAN ") + plano;
}
} // namespace

TConsultaMontada MontarFiltroDevolucoes(const TFiltroDevolucao &f)
{
    TConsultaMontada m;
    // The grid's seven columns and the situation, nothing else: the rows are sorted narrow.
    m.sql = QStringLiteral("SELECT DM.CODIGO, DM.FK_VENDA, DM.DATA, PES.RAZAO, VE.NOME AS VENDEDOR, DM.TIPO_DEVOLUCAO, DM.TOTAL, DM.SITUACAO")
        + condicoesDaLista(f, m.parametros, true) + planoPorNome(f, true, true);
    // Same order as the first seven selected columns. The searched column is also the sort column,
    // and qBound keeps a stray number inside the table: -1 sorts by code and 9 by total.
    static const char *ordens[] = {"DM.CODIGO", "DM.FK_VENDA", "DM.DATA", "PES.RAZAO", "VE.NOME", "DM.TIPO_DEVOLUCAO", "DM.TOTAL"};
    m.sql += QStringLiteral(" ORDER BY ") + QLatin1String(ordens[qBound(0, f.coluna, 6)])
        + (f.descendente ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    return m;
}

// Count and sum for the same filter as the list. The left joins for the names are left out because
// they neither add nor remove rows here, only cost time. With no rows the count is 0 and the sum
// is null.
TConsultaMontada MontarTotalDevolucoes(const TFiltroDevolucao &f)
{
    TConsultaMontada m;
    m.sql = QStringLiteral("SELECT COUNT(*), SUM(DM.TOTAL)") + condicoesDaLista(f, m.parametros, false) + planoPorNome(f, false, false);
    return m;
}

// --- back-office entry ---

TEntradaDevolucao::TEntradaDevolucao(TDados &dados) : d_(dados) {}

// Opens an empty draft: no sale, customer or salesperson yet, total 0, and the company of the
// session. ImportarVenda fills in the rest and replaces the company with the sale's.
int TEntradaDevolucao::Nova()
{
    int codigo = 0;
    emTransacao(d_, [&](db::Transaction &tx) {
        // The code reaches the insert through the callback and comes back as the result, so row
        // and returned number are the same. The insert uses the transaction handed over, not one
        // of its own.
        codigo = d_.InserirComProximoCodigo(QStringLiteral("DEVOLUCAO_MASTER"), &tx, [&](int cod) {
            exec(d_, tx,
                 QStringLiteral("INSERT INTO DEVOLUCAO_MASTER (CODIGO, SITUACAO, DATA, TOTAL, FKEMPRESA) VALUES (:C, 'A', :D, 0, :E)"),
                 {{"C", cod}, {"D", QDate::currentDate()}, {"E", d_.idEmpresa}});
        });
    });
    return codigo;
}

// An unknown return gives back the structure as it was created, so callers have to look at codigo.
// Customer and salesperson come by left join, since a new draft has neither.
TCabecalhoDevolucao TEntradaDevolucao::Cabecalho(int devolucao)
{
    TCabecalhoDevolucao c;
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("SELECT DM.CODIGO, COALESCE(DM.FK_VENDA, 0), COALESCE(DM.FK_CLIENTE, 0), COALESCE(DM.FK_VENDEDOR, 0), "
                          "COALESCE(DM.FKEMPRESA, 0), COALESCE(DM.FK_NFE, 0), DM.SITUACAO, DM.TIPO_DEVOLUCAO, DM.OBS, P.RAZAO, V.NOME, "
                          "DM.DATA, COALESCE(DM.TOTAL, 0) FROM DEVOLUCAO_MASTER DM LEFT JOIN PESSOA P ON P.CODIGO = DM.FK_CLIENTE "
                          "LEFT JOIN VENDEDORES V ON V.CODIGO = DM.FK_VENDEDOR WHERE DM.CODIGO = :D"),
           {{"D", devolucao}});
    // Fields are read by position; a column added to the SELECT must go at the end or all the
    // numbers below shift.
    if (q.next()) {
        c.codigo = int(q.field(0).asInt());
        c.venda = int(q.field(1).asInt());
        c.cliente = int(q.field(2).asInt());
        c.vendedor = int(q.field(3).asInt());
        c.empresa = int(q.field(4).asInt());
        c.nfe = int(q.field(5).asInt());
        c.situacao = q.field(6).asString().trimmed();
        c.tipo = q.field(7).asString().trimmed();
        c.obs = q.field(8).asString().trimmed();
        c.razao = q.field(9).asString().trimmed();
        c.nomeVendedor = q.field(10).asString().trimmed();
        c.data = q.field(11).asDate();
        c.total = q.field(12).asDecimal();
    }
    return c;
}

// Lines come in the item order of the sale, with the line's code deciding between equal items. A
// line whose product is gone still appears, with a blank description.
std::vector<TLinhaDevolucao> TEntradaDevolucao::Linhas(int devolucao)
{
    std::vector<TLinhaDevolucao> r;
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("SELECT DD.CODIGO, COALESCE(DD.ITEM, 0), COALESCE(DD.FK_PRODUTO, 0), COALESCE(DD.FK_DEVOLUCAO_ITEM, 0), "
                          "COALESCE(DD.FK_GRADE, 0), P.DESCRICAO, DD.STATUS_RETORNO, COALESCE(DD.PRECO, 0), COALESCE(DD.QTD_VENDIDA, 0), "
                          "COALESCE(DD.QTD, 0), COALESCE(DD.TOTAL, 0) FROM DEVOLUCAO_DETALHE DD LEFT JOIN PRODUTO P ON P.CODIGO = DD.FK_PRODUTO "
                          "WHERE DD.FK_DEVOLUCAO = :D ORDER BY DD.ITEM, DD.CODIGO"),
           {{"D", devolucao}});
    while (q.next()) {
        TLinhaDevolucao l;
        l.codigo = int(q.field(0).asInt());
        l.item = int(q.field(1).asInt());
        l.produto = int(q.field(2).asInt());
        l.itemVenda = int(q.field(3).asInt());
        l.grade = int(q.field(4).asInt());
        l.descricao = q.field(5).asString().trimmed();
        l.status = q.field(6).asString().trimmed();
        l.preco = q.field(7).asDecimal();
        // Despite its name, QTD_VENDIDA holds what could still be returned when the line was
        // loaded: sold less already returned, as ImportarVenda and Carregar write it.
        l.qtdVendida = q.field(8).asDecimal();
        l.qtd = q.field(9).asDecimal();
        l.total = q.field(10).asDecimal();
        r.push_back(l);
    }
    return r;
}

// Ties the draft to a finished sale and creates one line for each item with something left to
// return. The result is a title and a message for the user, both empty on success. Importing the
// same sale again resets the typed quantities to 0.
std::pair<QString, QString> TEntradaDevolucao::ImportarVenda(int devolucao, const QString &textoVenda)
{
    const QString t = textoVenda.trimmed();
    if (t.isEmpty())
        return {QStringLiteral("Falta preencher"), QStringLiteral("Digite o número da venda")};
    const auto n = inteiro(t);
    // A text that is not a number becomes -1 and ends in the same "not found" message as an
    // unknown sale.
    const int venda = n ? *n : -1;
    {
        db::Query q(d_.Conexao, &d_.Conexao.reading());
        q.exec(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = :V"), {{"V", venda}});
        if (!q.next() || q.field(0).asString().trimmed() != QLatin1String("F"))
            return {QStringLiteral("Nada encontrado"), QStringLiteral("Venda não encontrada ou não está  Finalizada!")};
    }
    // Thrown inside the transaction's callback to abandon it and caught right outside, where it
    // becomes the message. A plain return would leave only the callback, and the code after it
    // would report success.
    struct Integral {};
    try {
    emTransacao(d_, [&](db::Transaction &tx) {
        // This return's quantities go back to 0 first, so the balances read below are the
        // other returns' only.
        exec(d_, tx, QStringLiteral("UPDATE DEVOLUCAO_DETALHE SET QTD = 0, TOTAL = 0 WHERE FK_DEVOLUCAO = :D"), {{"D", devolucao}});
        // All items of the sale are recalculated, since QTD_DEVOLVIDA may still count this return.
        // With 5 sold, 2 in another return and 3 typed here earlier, the stored 5 goes down to 2
        // and the balance up to 3.
        std::vector<int> itens;
        {
            db::Query q(d_.Conexao, &tx);
            q.exec(QStringLiteral("SELECT CODIGO FROM VENDAS_DETALHE WHERE FKVENDA = :V"), {{"V", venda}});
            while (q.next())
                itens.push_back(int(q.field(0).asInt()));
        }
        recalcularItens(d_, tx, itens);
        // The balance is read on the same transaction so that it sees the recalculation just made.
        // Reading it before would count this draft's own former quantities as returned.
        const Decimal saldo = [&] {
            db::Query q(d_.Conexao, &tx);
            q.exec(QStringLiteral("SELECT COALESCE(SUM(COALESCE(QTD, 0) - COALESCE(QTD_DEVOLVIDA, 0)), 0) FROM VENDAS_DETALHE WHERE FKVENDA = :V"),
                   {{"V", venda}});
            return q.next() ? q.field(0).asDecimal() : Decimal();
        }();
        if (saldo <= Decimal())
            throw Integral();
        // Customer, salesperson and company are taken from the sale, replacing what the draft had.
        // A different customer has to be set after the import, through DefinirCliente.
        exec(d_, tx,
             QStringLiteral("UPDATE DEVOLUCAO_MASTER DM SET FK_VENDA = :V, FK_VENDEDOR = (SELECT FK_VENDEDOR FROM VENDAS_MASTER WHERE CODIGO = :V), "
                            "FK_CLIENTE = (SELECT ID_CLIENTE FROM VENDAS_MASTER WHERE CODIGO = :V), "
                            "FKEMPRESA = (SELECT FKEMPRESA FROM VENDAS_MASTER WHERE CODIGO = :V) WHERE DM.CODIGO = :D"),
             {{"V", venda}, {"D", devolucao}});
        struct Vendido {
            int codigo, item, produto, grade;
            Decimal qtd, devolvida, total;
        };
        // The items are collected before any line is written, so the loop does not write while
        // this query is still open. Items already returned in full are filtered out and get no
        // line.
        std::vector<Vendido> vendidos;
        {
            db::Query q(d_.Conexao, &tx);
            q.exec(QStringLiteral("SELECT CODIGO, COALESCE(ITEM, 0), ID_PRODUTO, COALESCE(FK_GRADE, 0), COALESCE(QTD, 0), "
                                  "COALESCE(QTD_DEVOLVIDA, 0), COALESCE(TOTAL, 0) FROM VENDAS_DETALHE WHERE FKVENDA = :V "
                                  "AND COALESCE(QTD, 0) - COALESCE(QTD_DEVOLVIDA, 0) > 0 ORDER BY ITEM, CODIGO"),
                   {{"V", venda}});
            while (q.next())
                vendidos.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), int(q.field(2).asInt()), int(q.field(3).asInt()),
                                    q.field(4).asDecimal(), q.field(5).asDecimal(), q.field(6).asDecimal()});
        }
        for (const Vendido &v : vendidos) {
            // The unit price comes from the item's total, so a discount contained in that total
            // lowers the price of the return. 3 units for 10.00 give 3.33. The test for zero keeps
            // the division from failing.
            const Decimal preco = v.qtd > Decimal() ? v.total.divided(v.qtd, 2) : Decimal();
            // One set of parameters serves both the update and the insert. QV is the balance, not
            // the quantity sold: 5 sold and 2 returned elsewhere give 3. An item without a grade
            // stores null rather than 0.
            const QVariantHash p{{"D", devolucao}, {"P", v.produto}, {"QV", dv(v.qtd - v.devolvida)}, {"PR", dv(preco)},
                                 {"IV", v.codigo}, {"IT", v.item}, {"G", v.grade > 0 ? QVariant(v.grade) : QVariant()}};
            // Looks for the line that an earlier import made for the same sold item; reusing it
            // keeps a repeated import from doubling the lines.
            const int existe = [&] {
                db::Query q(d_.Conexao, &tx);
                q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM DEVOLUCAO_DETALHE WHERE FK_DEVOLUCAO = :D AND FK_DEVOLUCAO_ITEM = :I"),
                       {{"D", devolucao}, {"I", v.codigo}});
                return q.next() ? int(q.field(0).asInt()) : 0;
            }();
            if (existe > 0) {
                QVariantHash pu = p;
                // A copy, because only the update needs the code of the existing line. That update
                // leaves STATUS_RETORNO alone, so a status already chosen survives a new import.
                pu.insert(QStringLiteral("C"), existe);
                exec(d_, tx,
                     QStringLiteral("UPDATE DEVOLUCAO_DETALHE SET FK_PRODUTO = :P, QTD = 0, QTD_VENDIDA = :QV, PRECO = :PR, "
                                    "ITEM = :IT, FK_GRADE = :G, TOTAL = 0 WHERE CODIGO = :C AND FK_DEVOLUCAO = :D AND FK_DEVOLUCAO_ITEM = :IV"),
                     pu);
            } else {
                d_.InserirComProximoCodigo(QStringLiteral("DEVOLUCAO_DETALHE"), &tx, [&](int cod) {
                    QVariantHash pi = p;
                    pi.insert(QStringLiteral("C"), cod);
                    exec(d_, tx,
                         QStringLiteral("INSERT INTO DEVOLUCAO_DETALHE (CODIGO, FK_DEVOLUCAO, FK_PRODUTO, QTD, QTD_VENDIDA, PRECO, "
                                        "FK_DEVOLUCAO_ITEM, ITEM, FK_GRADE, TOTAL, STATUS_RETORNO) VALUES (:C, :D, :P, 0, :QV, :PR, :IV, "
                                        ":IT, :G, 0, 'REVENDA')"),
                         pi);
                });
            }
        }
        // Every line of the return holds 0 at this point, so this clears a total left from before
        // the import.
        totalCabecalho(d_, tx, devolucao);
    });
    } catch (const Integral &) {
        return {QStringLiteral("Atenção"), QStringLiteral("Venda já foi devolvida integralmente!")};
    }
    return {};
}

// Stores quantity and status of one line, then brings the sold item and the header into step. A
// line that does not belong to this return is ignored without a message.
void TEntradaDevolucao::GravarLinha(int devolucao, int codigoLinha, const Decimal &qtd, const QString &status)
{
    int itemVenda = 0;
    Decimal vendida, preco;
    {
        db::Query q(d_.Conexao, &d_.Conexao.reading());
        q.exec(QStringLiteral("SELECT COALESCE(FK_DEVOLUCAO_ITEM, 0), COALESCE(QTD_VENDIDA, 0), COALESCE(PRECO, 0) FROM DEVOLUCAO_DETALHE "
                              "WHERE CODIGO = :C AND FK_DEVOLUCAO = :D"),
               {{"C", codigoLinha}, {"D", devolucao}});
        if (!q.next())
            return;
        itemVenda = int(q.field(0).asInt());
        vendida = q.field(1).asDecimal();
        preco = q.field(2).asDecimal();
    }
    // The quantity is checked before anything is written.
    if (qtd.isNegative() || qtd > vendida)
        throw std::runtime_error("Quantidade Devolvida não pode ser maior que Quantidade");
    // A blank status falls back to REVENDA, the value the lines are created with; longer text is
    // cut to ten characters.
    const QString st = status.trimmed().isEmpty() ? QStringLiteral("REVENDA") : status.trimmed().left(10);
    emTransacao(d_, [&](db::Transaction &tx) {
        // The line keeps five decimals: 1.5 at 3.33 stores 4.995. Rounding to cents is left to the
        // header's sum, so the lines do not each add a rounding difference.
        exec(d_, tx, QStringLiteral("UPDATE DEVOLUCAO_DETALHE SET QTD = :Q, STATUS_RETORNO = :S, TOTAL = :T WHERE CODIGO = :C"),
             {{"Q", dv(qtd)}, {"S", st}, {"T", dv((qtd * preco).rounded(5))}, {"C", codigoLinha}});
        // After the update, because the recalculation reads the new quantity from the line. Lines
        // without a sold item have nothing to adjust.
        if (itemVenda > 0)
            recalcularItens(d_, tx, {itemVenda});
        totalCabecalho(d_, tx, devolucao);
    });
}

void TEntradaDevolucao::ExcluirLinha(int devolucao, int codigoLinha)
{
    emTransacao(d_, [&](db::Transaction &tx) {
        // The sold item has to be read before the delete; afterwards nothing links the removed
        // line to it.
        const int item = [&] {
            db::Query q(d_.Conexao, &tx);
            q.exec(QStringLiteral("SELECT COALESCE(FK_DEVOLUCAO_ITEM, 0) FROM DEVOLUCAO_DETALHE WHERE CODIGO = :C"), {{"C", codigoLinha}});
            return q.next() ? int(q.field(0).asInt()) : 0;
        }();
        exec(d_, tx, QStringLiteral("DELETE FROM DEVOLUCAO_DETALHE WHERE CODIGO = :C AND FK_DEVOLUCAO = :D"), {{"C", codigoLinha}, {"D", devolucao}});
        totalCabecalho(d_, tx, devolucao);
        // With the line gone, the recalculation gives its quantity back to the sold item's
        // balance.
        if (item > 0)
            recalcularItens(d_, tx, {item});
    });
}

void TEntradaDevolucao::GravarCabecalho(int devolucao, const QString &tipo, const QString &obs)
{
    emTransacao(d_, [&](db::Transaction &tx) {
        // The condition on situation 'A' protects finished and cancelled returns: for those the
        // update touches no row and raises no error. A blank type is stored as null, the note in
        // capitals and cut to 50 characters.
        exec(d_, tx, QStringLiteral("UPDATE DEVOLUCAO_MASTER SET TIPO_DEVOLUCAO = :T, OBS = :O WHERE CODIGO = :D AND SITUACAO = 'A'"),
             {{"T", tipo.trimmed().isEmpty() ? QVariant() : QVariant(tipo.trimmed())}, {"O", obs.trimmed().toUpper().left(50)}, {"D", devolucao}});
    });
}

void TEntradaDevolucao::DefinirCliente(int devolucao, int cliente)
{
    emTransacao(d_, [&](db::Transaction &tx) {
        // Limited to open returns like GravarCabecalho; on any other the call changes nothing.
        exec(d_, tx, QStringLiteral("UPDATE DEVOLUCAO_MASTER SET FK_CLIENTE = :C WHERE CODIGO = :D AND SITUACAO = 'A'"),
             {{"C", cliente}, {"D", devolucao}});
    });
}

int TEntradaDevolucao::ClientePadrao() { return clientePadrao(d_, d_.idEmpresa); }

// The default customer of the sales settings stands for an anonymous buyer, so it does not count
// as identified, nor does a missing code (0).
bool TEntradaDevolucao::ClienteIdentificado(int cliente) { return cliente > 0 && cliente != ClientePadrao(); }

QString TEntradaDevolucao::CpfNotaDaVenda(int venda)
{
    return d_.Conexao.scalar(QStringLiteral("SELECT CPF_NOTA FROM VENDAS_MASTER WHERE CODIGO = :V"), {{"V", venda}}).toString().trimmed();
}

// True when at least one payment of type 'I' of the sale carries a code in CODIGOPAGAMENTOPIX.
// Null and blank codes are treated alike, so a payment recorded without a code does not count.
bool TEntradaDevolucao::VendaComPixDinamico(int venda)
{
    return d_.Conexao
               .scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_FPG WHERE VENDAS_MASTER = :V AND TIPO = 'I' "
                                      "AND TRIM(COALESCE(CODIGOPAGAMENTOPIX, '')) <> ''"),
                       {{"V", venda}})
               .toInt()
        > 0;
}

// --- identification ---

QString SoDigitos(const QString &texto)
{
    QString r;
    // Compares with '0' to '9' instead of using isDigit, which would also accept digits of other
    // scripts that do not match the stored documents.
    for (QChar c : texto)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            r += c;
    return r;
}

// Accepts the number with or without punctuation. The length is tested first, so the check digits
// are computed only for exactly eleven digits.
bool CpfValido(const QString &texto)
{
    const QString d = SoDigitos(texto);
    return d.size() == 11 && checagem::CPFValido(d);
}

// One search box for document and name: the number of digits decides which is meant. The result
// stops at 100 customers, ordered by name.
std::vector<TClienteEncontrado> BuscarClientes(TDados &dados, const QString &texto)
{
    std::vector<TClienteEncontrado> r;
    const QString t = texto.trimmed();
    const QString dig = SoDigitos(t);
    const int padrao = clientePadrao(dados, dados.idEmpresa);
    db::Query q(dados.Conexao, &dados.Conexao.reading());
    // The default customer is left out because it cannot identify a buyer. A null ATIVO counts as
    // active.
    const QString base = QStringLiteral("SELECT FIRST 100 CODIGO, RAZAO, CNPJ, FONE1 FROM PESSOA WHERE COALESCE(ATIVO, 'S') = 'S' "
                                        "AND CODIGO <> :PADRAO AND ");
    // Eleven digits or more are taken as a document and must match in full, with the stored
    // punctuation removed for the comparison. Fewer digits, as in "MARIA 2", search the name in
    // any position, ignoring case.
    if (dig.size() >= 11)
        q.exec(base + QStringLiteral("REPLACE(REPLACE(REPLACE(COALESCE(CNPJ, ''), '.', ''), '-', ''), '/', '') = :DOC ORDER BY RAZAO"),
               {{"PADRAO", padrao}, {"DOC", dig}});
    else
        q.exec(base + QStringLiteral("RAZAO CONTAINING :NOME ORDER BY RAZAO"), {{"PADRAO", padrao}, {"NOME", t}});
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed(), q.field(2).asString().trimmed(),
                     q.field(3).asString().trimmed()});
    return r;
}

// Registers a customer at the counter with name, CPF and phone. The result holds either an error
// title and text, or the customer's code, with existente telling whether the person was already
// registered.
TCadastroExpresso CadastrarClienteExpresso(TDados &dados, const QString &nome, const QString &cpf, const QString &fone)
{
    TCadastroExpresso r;
    const QString n = nome.trimmed().toUpper();
    // At least three characters are needed after trimming.
    if (n.size() <= 2) {
        r.erroTitulo = QStringLiteral("Falta preencher");
        r.erro = QStringLiteral("Informe o nome completo do cliente.");
        return r;
    }
    const QString dig = SoDigitos(cpf);
    if (!CpfValido(dig)) {
        r.erroTitulo = QStringLiteral("Atenção");
        r.erro = QStringLiteral("CPF inválido. Confira os dígitos.");
        return r;
    }
    // The look-up and the insert share one transaction. An inactive person is found as well, and
    // with several matches the lowest code wins; the record found is returned as it is, so the
    // typed name and phone are not written to it.
    emTransacao(dados, [&](db::Transaction &tx) {
        db::Query q(dados.Conexao, &tx);
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, RAZAO FROM PESSOA WHERE "
                              "REPLACE(REPLACE(REPLACE(COALESCE(CNPJ, ''), '.', ''), '-', ''), '/', '') = :DOC ORDER BY CODIGO"),
               {{"DOC", dig}});
        if (q.next()) {
            r.codigo = int(q.field(0).asInt());
            r.nome = q.field(1).asString().trimmed();
            r.existente = true;
            // Leaves only the callback; r already carries the existing customer and is returned at
            // the end of the function.
            return;
        }
        // The look-up is closed before the same query object runs the insert.
        q.close();
        r.codigo = dados.ProximoCodigoGerador(QStringLiteral("PESSOA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PESSOA_ID"), &tx);
        // Cut to 100 characters before storing, so the name returned to the screen is the one in
        // the register. The trade name takes the first 50 of it.
        r.nome = n.left(100);
        // The register's required columns left blank for the person form to complete later.
        q.exec(QStringLiteral("INSERT INTO PESSOA (CODIGO, EMPRESA, TIPO, RAZAO, FANTASIA, CNPJ, IE, FONE1, ENDERECO, NUMERO, BAIRRO, "
                              "MUNICIPIO, CODMUN, UF, CEP, CLI, FORN, FAB, FUN, ADM, TRAN, ATIVO, DT_CADASTRO) VALUES (:C, :E, 'FÍSICA', :R, "
                              ":FAN, :DOC, '', :F, '', '', '', '', 0, '', '', 'S', 'N', 'N', 'N', 'N', 'N', 'S', CURRENT_DATE)"),
               {{"C", r.codigo}, {"E", dados.idEmpresa}, {"R", r.nome}, {"FAN", r.nome.left(50)}, {"DOC", dig}, {"F", fone.trimmed().left(20)}});
    });
    return r;
}

// --- quick return ---

TTipoEntradaRapida ClassificarEntrada(const QString &texto)
{
    // Only the count of digits decides, so punctuation and blanks do not matter: 44 is an access
    // key, 11 a CPF, 1 to 9 a number. Ten digits, or any other length, are invalid.
    const int n = SoDigitos(texto.trimmed()).size();
    if (n == 0)
        return TTipoEntradaRapida::Vazia;
    if (n == 44)
        return TTipoEntradaRapida::Chave;
    if (n == 11)
        return TTipoEntradaRapida::Cpf;
    // Nine digits at most, so the largest value, 999999999, still fits an int.
    if (n <= 9)
        return TTipoEntradaRapida::Numero;
    return TTipoEntradaRapida::Invalida;
}

TDevolucaoRapida::TDevolucaoRapida(TDados &dados) : d_(dados) {}

// The key is compared as bare digits, so it may be typed or scanned with blanks. A receipt that is
// not linked to a sale gives 0, which Carregar refuses as an invalid sale.
int TDevolucaoRapida::VendaDaChave(const QString &chave)
{
    return d_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 COALESCE(FK_VENDA, 0) FROM NFCE_MASTER WHERE CHAVE = :K"), {{"K", SoDigitos(chave)}})
        .toInt();
}

// The same number can occur more than once, for instance in different series, so the newest
// receipt of the session's company in situation 'T' is taken.
int TDevolucaoRapida::VendaDaNFCe(int numero)
{
    return d_.Conexao
        .scalar(QStringLiteral("SELECT FIRST 1 COALESCE(FK_VENDA, 0) FROM NFCE_MASTER WHERE NUMERO = :N AND SITUACAO = 'T' AND FKEMPRESA = :E "
                               "ORDER BY CODIGO DESC"),
                {{"N", numero}, {"E", d_.idEmpresa}})
        .toInt();
}

std::vector<TVendaPorCpf> TDevolucaoRapida::VendasDoCpf(const QString &cpf)
{
    std::vector<TVendaPorCpf> r;
    const QString dig = SoDigitos(cpf);
    // The UNION drops repeats, so a sale found both by its receipt's CPF and by its customer
    // appears once. Adding 0 to PP.CODIGO keeps the engine from using that column's index for the
    // join, which makes it start from the person and go on to the sales. Only finished sales are
    // returned, the 30 newest first.
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    // Two indexed look-ups (the receipt's CPF, the customer's document) joined once.
    q.exec(QStringLiteral("SELECT FIRST 30 V.CODIGO, V.DATA_EMISSAO, P.RAZAO, V.TOTAL FROM (SELECT V1.CODIGO FROM VENDAS_MASTER V1 "
                          "WHERE REPLACE(REPLACE(REPLACE(COALESCE(V1.CPF_NOTA, ''), '.', ''), '-', ''), '/', '') = :DOC UNION "
                          "SELECT V2.CODIGO FROM PESSOA PP JOIN VENDAS_MASTER V2 ON V2.ID_CLIENTE = PP.CODIGO + 0 "
                          "WHERE REPLACE(REPLACE(REPLACE(COALESCE(PP.CNPJ, ''), '.', ''), '-', ''), '/', '') = :DOC2) X "
                          "JOIN VENDAS_MASTER V ON V.CODIGO = X.CODIGO LEFT JOIN PESSOA P ON P.CODIGO = V.ID_CLIENTE "
                          "WHERE V.SITUACAO = 'F' ORDER BY V.CODIGO DESC"),
           {{"DOC", dig}, {"DOC2", dig}});
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asDate(), q.field(2).asString().trimmed(), q.field(3).asDecimal()});
    return r;
}

// Checks the sale, works out what can still be returned and creates the draft with its lines in
// one go. Each refusal happens before the insert, so an error leaves no draft behind. On success
// the caller gets the draft's code, the customer and the text for the screen.
TDevolucaoRapida::TCarga TDevolucaoRapida::Carregar(int venda)
{
    TCarga c;
    if (venda <= 0) {
        c.erroTitulo = QStringLiteral("Atenção");
        c.erro = QStringLiteral("Venda inválida.");
        return c;
    }
    QString situacao;
    QDate data;
    Decimal totalVenda;
    int vendedor = 0;
    {
        db::Query q(d_.Conexao, &d_.Conexao.reading());
        q.exec(QStringLiteral("SELECT V.SITUACAO, COALESCE(V.ID_CLIENTE, 0), P.RAZAO, V.CPF_NOTA, V.DATA_EMISSAO, COALESCE(V.TOTAL, 0), "
                              "COALESCE(V.FK_VENDEDOR, 0) FROM VENDAS_MASTER V LEFT JOIN PESSOA P ON P.CODIGO = V.ID_CLIENTE WHERE V.CODIGO = :V"),
               {{"V", venda}});
        if (!q.next()) {
            c.erroTitulo = QStringLiteral("Nada encontrado");
            c.erro = QStringLiteral("Venda %1 não encontrada.").arg(venda);
            return c;
        }
        situacao = q.field(0).asString().trimmed();
        c.cliente = int(q.field(1).asInt());
        c.razao = q.field(2).asString().trimmed();
        // Kept as bare digits, ready to be compared or passed on to the CPF checks.
        c.cpfNota = SoDigitos(q.field(3).asString());
        data = q.field(4).asDate();
        totalVenda = q.field(5).asDecimal();
        vendedor = int(q.field(6).asInt());
    }
    if (situacao != QLatin1String("F")) {
        c.erroTitulo = QStringLiteral("Atenção");
        c.erro = QStringLiteral("A venda %1 não está FINALIZADA.").arg(venda);
        return c;
    }
    struct Vendido {
        int codigo, item, produto, grade;
        Decimal saldo, qtd, total;
    };
    // Unlike ImportarVenda, this trusts the stored QTD_DEVOLVIDA without recalculating it: the
    // draft does not exist yet, so it has no quantities of its own to take out.
    std::vector<Vendido> vendidos;
    {
        db::Query q(d_.Conexao, &d_.Conexao.reading());
        q.exec(QStringLiteral("SELECT CODIGO, COALESCE(ITEM, 0), ID_PRODUTO, COALESCE(FK_GRADE, 0), COALESCE(QTD, 0) - COALESCE(QTD_DEVOLVIDA, 0), "
                              "COALESCE(QTD, 0), COALESCE(TOTAL, 0) FROM VENDAS_DETALHE WHERE FKVENDA = :V "
                              "AND COALESCE(QTD, 0) - COALESCE(QTD_DEVOLVIDA, 0) > 0 ORDER BY CODIGO"),
               {{"V", venda}});
        while (q.next()) {
            Vendido v{int(q.field(0).asInt()), int(q.field(1).asInt()), int(q.field(2).asInt()), int(q.field(3).asInt()),
                      q.field(4).asDecimal(), q.field(5).asDecimal(), q.field(6).asDecimal()};
            // Value of the part not yet returned: 4 units for 10.00 with 3 left give 3 x 10.00 / 4
            // = 7.50. Multiplying before dividing means only the final quotient is rounded, not a
            // unit price.
            if (v.qtd > Decimal())
                c.devolvivel += (v.saldo * v.total).divided(v.qtd, 2);
            vendidos.push_back(v);
        }
    }
    // With no item left the sum stays at zero and ends here too, before anything is written.
    if (c.devolvivel <= Decimal()) {
        c.erroTitulo = QStringLiteral("Atenção");
        c.erro = QStringLiteral("A venda %1 já foi devolvida integralmente.").arg(venda);
        c.devolvivel = Decimal();
        return c;
    }
    // The return's salesperson is the sale's; a sale without one takes the user's own.
    if (vendedor <= 0)
        vendedor = d_.Conexao.scalar(QStringLiteral("SELECT COALESCE(FK_VENDEDOR, 0) FROM USUARIOS WHERE CODIGO = :U"), {{"U", d_.idUsuario}})
                       .toInt();
    // Header and lines are created together, so a failure halfway does not leave a return with
    // only some of its items. A customer or salesperson that is still 0 is stored as null.
    emTransacao(d_, [&](db::Transaction &tx) {
        // The code is kept at once because the lines inserted below refer to it.
        c.devolucao = d_.InserirComProximoCodigo(QStringLiteral("DEVOLUCAO_MASTER"), &tx, [&](int cod) {
            exec(d_, tx,
                 QStringLiteral("INSERT INTO DEVOLUCAO_MASTER (CODIGO, FK_VENDA, FK_CLIENTE, DATA, TOTAL, OBS, SITUACAO, FKEMPRESA, FK_VENDEDOR) "
                                "VALUES (:C, :V, :CLI, :D, 0, 'DEVOLUCAO VUK', 'A', :E, :VEND)"),
                 {{"C", cod}, {"V", venda}, {"CLI", c.cliente > 0 ? QVariant(c.cliente) : QVariant()}, {"D", QDate::currentDate()},
                  {"E", d_.idEmpresa}, {"VEND", vendedor > 0 ? QVariant(vendedor) : QVariant()}});
        });
        // Lines start with quantity 0, so opening the draft does not take anything from the
        // balance of the sold items. QTD_VENDIDA receives that balance as the limit GravarLinha
        // checks against.
        for (const Vendido &v : vendidos) {
            d_.InserirComProximoCodigo(QStringLiteral("DEVOLUCAO_DETALHE"), &tx, [&](int cod) {
                exec(d_, tx,
                     QStringLiteral("INSERT INTO DEVOLUCAO_DETALHE (CODIGO, FK_DEVOLUCAO, FK_PRODUTO, QTD, QTD_VENDIDA, PRECO, FK_DEVOLUCAO_ITEM, "
                                    "ITEM, TOTAL, FK_GRADE, STATUS_RETORNO) VALUES (:C, :D, :P, 0, :QV, :PR, :IV, :IT, 0, :G, 'REVENDA')"),
                     {{"C", cod}, {"D", c.devolucao}, {"P", v.produto}, {"QV", dv(v.saldo)},
                      {"PR", dv(v.qtd > Decimal() ? v.total.divided(v.qtd, 2) : Decimal())}, {"IV", v.codigo}, {"IT", v.item},
                      {"G", v.grade >= 1 ? QVariant(v.grade) : QVariant()}});
            });
        }
    });
    // The last three values go in through a single arg call, so a percent sign within one of them
    // could not be taken for a placeholder.
    c.info = QStringLiteral("Venda %1 de %2  |  Total R$ %3  |  Saldo devolvível R$ %4")
                 .arg(venda)
                 .arg(data.toString(QStringLiteral("dd/MM/yyyy")), FormatarValorDevolucao(totalVenda), FormatarValorDevolucao(c.devolvivel));
    return c;
}

// Returns the message for the user, or an empty text when the line was stored or does not exist.
// It writes the line alone: the header's total is set later by DefinirTipo, and QTD_DEVOLVIDA is
// not touched here.
QString TDevolucaoRapida::GravarLinha(int codigoLinha, const Decimal &qtdDigitada, const QString &status)
{
    // A negative entry is taken as 0, where the back-office entry would refuse it.
    Decimal qtd = qtdDigitada.isNegative() ? Decimal() : qtdDigitada;
    Decimal vendida, preco;
    {
        db::Query q(d_.Conexao, &d_.Conexao.reading());
        q.exec(QStringLiteral("SELECT COALESCE(QTD_VENDIDA, 0), COALESCE(PRECO, 0) FROM DEVOLUCAO_DETALHE WHERE CODIGO = :C"), {{"C", codigoLinha}});
        if (!q.next())
            return QString();
        vendida = q.field(0).asDecimal();
        preco = q.field(1).asDecimal();
    }
    if (qtd > vendida + TOL_QTD) {
        // Shows the balance without idle decimals: "2,500" becomes "2,5" and "10,000" becomes
        // "10". The comma stops the first loop, so the zero of the 10 is kept.
        QString saldo = vendida.rounded(3).toBrazilian(3);
        while (saldo.endsWith(QLatin1Char('0')))
            saldo.chop(1);
        if (saldo.endsWith(QLatin1Char(',')))
            saldo.chop(1);
        return QStringLiteral("Quantidade maior que o saldo devolvível deste item (%1).").arg(saldo);
    }
    const QString st = status.trimmed().isEmpty() ? QStringLiteral("REVENDA") : status.trimmed().left(10);
    emTransacao(d_, [&](db::Transaction &tx) {
        exec(d_, tx, QStringLiteral("UPDATE DEVOLUCAO_DETALHE SET QTD = :Q, STATUS_RETORNO = :S, TOTAL = :T WHERE CODIGO = :C"),
             {{"Q", dv(qtd)}, {"S", st}, {"T", dv((qtd * preco).rounded(5))}, {"C", codigoLinha}});
    });
    return QString();
}

// Summed from the lines and not read from the header, which the quick GravarLinha does not update.
// Cents are rounded once, on the sum; without a draft the result is 0.
Decimal TDevolucaoRapida::Total(int devolucao)
{
    if (devolucao <= 0)
        return Decimal();
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("SELECT COALESCE(SUM(TOTAL), 0) FROM DEVOLUCAO_DETALHE WHERE FK_DEVOLUCAO = :D AND COALESCE(QTD, 0) > 0"),
           {{"D", devolucao}});
    return q.next() ? q.field(0).asDecimal().rounded(2) : Decimal();
}

void TDevolucaoRapida::DefinirCliente(int devolucao, int cliente)
{
    emTransacao(d_, [&](db::Transaction &tx) {
        exec(d_, tx, QStringLiteral("UPDATE DEVOLUCAO_MASTER SET FK_CLIENTE = :CLI WHERE CODIGO = :D"), {{"CLI", cliente}, {"D", devolucao}});
    });
}

// Stores the destination together with the total the caller computed; this is where the quick
// return's header receives its value.
void TDevolucaoRapida::DefinirTipo(int devolucao, const QString &tipo, const Decimal &total)
{
    emTransacao(d_, [&](db::Transaction &tx) {
        exec(d_, tx, QStringLiteral("UPDATE DEVOLUCAO_MASTER SET TIPO_DEVOLUCAO = :T, TOTAL = :TOT WHERE CODIGO = :D"),
             {{"T", tipo}, {"TOT", dv(total)}, {"D", devolucao}});
    });
}

// Removes a draft the user gave up. Finished and cancelled returns are left alone, and so is a
// code of 0, as when no draft was created.
void TDevolucaoRapida::Descartar(int devolucao)
{
    if (devolucao <= 0)
        return;
    try {
        emTransacao(d_, [&](db::Transaction &tx) {
            // Tested inside the transaction that deletes, before the lines are touched: their
            // delete has no condition on the situation and would otherwise empty a finished
            // return.
            const int aberta = [&] {
                db::Query q(d_.Conexao, &tx);
                q.exec(QStringLiteral("SELECT COUNT(*) FROM DEVOLUCAO_MASTER WHERE CODIGO = :D AND SITUACAO = 'A'"), {{"D", devolucao}});
                return q.next() ? int(q.field(0).asInt()) : 0;
            }();
            if (aberta == 0)
                return;
            // Collected before the lines go, because the recalculation after the delete needs to
            // know which sold items to give the quantities back to.
            std::vector<int> itens;
            {
                db::Query q(d_.Conexao, &tx);
                q.exec(QStringLiteral("SELECT FK_DEVOLUCAO_ITEM FROM DEVOLUCAO_DETALHE WHERE FK_DEVOLUCAO = :D AND FK_DEVOLUCAO_ITEM IS NOT NULL"),
                       {{"D", devolucao}});
                while (q.next())
                    itens.push_back(int(q.field(0).asInt()));
            }
            // Lines first, as they refer to the header.
            exec(d_, tx, QStringLiteral("DELETE FROM DEVOLUCAO_DETALHE WHERE FK_DEVOLUCAO = :D"), {{"D", devolucao}});
            exec(d_, tx, QStringLiteral("DELETE FROM DEVOLUCAO_MASTER WHERE CODIGO = :D AND SITUACAO = 'A'"), {{"D", devolucao}});
            recalcularItens(d_, tx, itens);
        });
    } catch (const std::exception &e) {
        // A failed discard is not reported; the caller has no result to look at and goes on.
        Q_UNUSED(e);
    }
}

// --- finder ---

std::vector<TProdutoBusca> BuscarProdutos(TDados &dados, const QString &texto)
{
    std::vector<TProdutoBusca> r;
    // Blank text returns nothing instead of matching every product.
    const QString t = texto.trimmed().toUpper().left(40);
    if (t.isEmpty())
        return r;
    // A number is tried as product code and, like any text, as part of the barcode, description
    // and reference; other text uses -1 for the code. With the two percent signs, the barcode and
    // reference patterns stay within 20 characters.
    const auto n = inteiro(t);
    db::Query q(dados.Conexao, &dados.Conexao.reading());
    // The code condition applies only to a whole number.
    q.exec(QStringLiteral("SELECT FIRST 200 CODIGO, DESCRICAO, CODBARRA, REFERENCIA, PR_VENDA FROM PRODUTO WHERE CODIGO = :COD "
                          "OR CODBARRA LIKE :BARRAS OR UPPER(DESCRICAO) LIKE :DES OR UPPER(REFERENCIA) LIKE :REF ORDER BY DESCRICAO"),
           {{"COD", n ? *n : -1}, {"BARRAS", QStringLiteral("%") + t.left(18) + QStringLiteral("%")},
            {"DES", QStringLiteral("%") + t.left(98) + QStringLiteral("%")}, {"REF", QStringLiteral("%") + t.left(18) + QStringLiteral("%")}});
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed(), q.field(2).asString().trimmed(),
                     q.field(3).asString().trimmed(), q.field(4).asDecimal()});
    return r;
}

// The end of the period is the midnight after the last day, exclusive: for an end of 31/01, a sale
// issued that day at 23:59 is still included. A plain comparison with the date would stop at
// 00:00.
std::vector<TVendaDoProduto> VendasDoProduto(TDados &dados, int produto, const QDate &inicio, const QDate &fim)
{
    std::vector<TVendaDoProduto> r;
    db::Query q(dados.Conexao, &dados.Conexao.reading());
    q.exec(QStringLiteral("SELECT V.CODIGO, V.DATA_SAIDA, V.ID_CLIENTE, P.RAZAO, VD.QTD, VD.PRECO, VD.TOTAL FROM VENDAS_DETALHE VD "
                          "JOIN VENDAS_MASTER V ON V.CODIGO = VD.FKVENDA JOIN PESSOA P ON P.CODIGO = V.ID_CLIENTE "
                          "WHERE VD.ID_PRODUTO = :P AND V.SITUACAO = 'F' AND VD.SITUACAO = 'F' "
                          "AND V.DATA_EMISSAO >= :INI AND V.DATA_EMISSAO < :FIM ORDER BY V.CODIGO DESC"),
           {{"P", produto}, {"INI", QDateTime(inicio, QTime(0, 0))}, {"FIM", QDateTime(fim.addDays(1), QTime(0, 0))}});
    // The customer's code is field 2 but comes second in the structure, ahead of the date, so the
    // fields are not in the order of the SELECT.
    while (q.next())
        r.push_back({int(q.field(0).asInt()), int(q.field(2).asInt()), q.field(1).asDate(), q.field(3).asString().trimmed(),
                     q.field(4).asDecimal(), q.field(5).asDecimal(), q.field(6).asDecimal()});
    return r;
}

// --- reports ---

QString TextoPeriodo(const QDate &inicio, const QDate &fim)
{
    return QStringLiteral("Período: %1 a %2").arg(inicio.toString(QStringLiteral("dd/MM/yyyy")), fim.toString(QStringLiteral("dd/MM/yyyy")));
}

// A period of a single day is valid; only an end before the start is refused.
bool PeriodoValido(const QDate &inicio, const QDate &fim) { return !(fim < inicio); }

// Returns whether there is anything to print. Returns in every situation are listed, cancelled
// ones included, each with its situation spelled out.
bool RelatorioDevolucoesPeriodo(TDados &dados, TRelatorioHtml &r, const QDate &inicio, const QDate &fim)
{
    r.AddColuna(QStringLiteral("Nº"), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
    r.AddColuna(QStringLiteral("Data"), QStringLiteral("DATA"), raCentro, QStringLiteral("data"));
    r.AddColuna(QStringLiteral("Cliente"), QStringLiteral("CLIENTE"), raEsquerda);
    r.AddColuna(QStringLiteral("Venda Nº"), QStringLiteral("VENDA"), raCentro, QStringLiteral("inteiro"));
    r.AddColuna(QStringLiteral("Destino"), QStringLiteral("DESTINO"), raCentro);
    r.AddColuna(QStringLiteral("Situação"), QStringLiteral("SITUACAO"), raCentro);
    r.AddColuna(QStringLiteral("NF-e Nº"), QStringLiteral("NFE"), raCentro);
    r.AddColuna(QStringLiteral("Finalizada por"), QStringLiteral("FINALIZOU"), raCentro);
    r.AddColuna(QStringLiteral("Valor R$"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
    // The values are bound by position, in the order the parameters appear in the SQL. The aliases
    // have to match the field names given to AddColuna above.
    r.ExecutarSQL(dados.Conexao,
                  QStringLiteral("SELECT DM.CODIGO, DM.DATA, P.RAZAO AS CLIENTE, DM.FK_VENDA AS VENDA, COALESCE(DM.TIPO_DEVOLUCAO, '') AS DESTINO, "
                                 "CASE DM.SITUACAO WHEN 'A' THEN 'ABERTA' WHEN 'F' THEN 'FINALIZADA' WHEN 'C' THEN 'CANCELADA' ELSE DM.SITUACAO END AS SITUACAO, "
                                 "N.NUMERO AS NFE, U.LOGIN AS FINALIZOU, DM.TOTAL FROM DEVOLUCAO_MASTER DM "
                                 "LEFT JOIN PESSOA P ON P.CODIGO = DM.FK_CLIENTE LEFT JOIN NFE_MASTER N ON N.CODIGO = DM.FK_NFE "
                                 "LEFT JOIN USUARIOS U ON U.CODIGO = DM.FK_USUARIO_FINALIZACAO "
                                 "WHERE DM.DATA BETWEEN :INI AND :FIM AND DM.FKEMPRESA = :EMP ORDER BY DM.CODIGO"),
                  {inicio, fim, dados.idEmpresa});
    return r.QtdLinhas() > 0;
}

// Compares what was returned in the period with what was sold in the same period: 2 returned and 8
// sold give 25.00. The returned goods may come from earlier sales, so the rate can exceed 100.
// Open returns count as well as finished ones.
bool RelatorioTaxaDevolucao(TDados &dados, TRelatorioHtml &r, const QDate &inicio, const QDate &fim)
{
    r.AddColuna(QStringLiteral("Cód."), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
    r.AddColuna(QStringLiteral("Produto"), QStringLiteral("DESCRICAO"), raEsquerda);
    r.AddColuna(QStringLiteral("Qtd. Vendida"), QStringLiteral("QTD_VENDIDA"), raDireita, QStringLiteral("qtd"));
    r.AddColuna(QStringLiteral("Qtd. Devolvida"), QStringLiteral("QTD_DEVOLVIDA"), raDireita, QStringLiteral("qtd"));
    r.AddColuna(QStringLiteral("Taxa Dev."), QStringLiteral("TAXA"), raDireita, QStringLiteral("perc"));
    // Products start from the returns, so one that had none does not appear. If it was returned
    // but not sold in the period, the rate is null, which avoids a division by zero and sorts
    // last. The dates are passed twice: as days for the returns, and as an interval open at the
    // end for the sales' timestamps.
    r.ExecutarSQL(dados.Conexao,
                  QStringLiteral("SELECT P.CODIGO, P.DESCRICAO, COALESCE(V.QTD, 0) AS QTD_VENDIDA, D.QTD AS QTD_DEVOLVIDA, "
                                 "CASE WHEN COALESCE(V.QTD, 0) > 0 THEN CAST(D.QTD * 100.0 / V.QTD AS NUMERIC(18,2)) END AS TAXA "
                                 "FROM (SELECT DD.FK_PRODUTO, SUM(DD.QTD) AS QTD FROM DEVOLUCAO_DETALHE DD JOIN DEVOLUCAO_MASTER DM "
                                 "ON DM.CODIGO = DD.FK_DEVOLUCAO WHERE DM.SITUACAO IN ('A', 'F') AND DM.DATA BETWEEN :INI AND :FIM "
                                 "AND DM.FKEMPRESA = :EMP GROUP BY DD.FK_PRODUTO) D JOIN PRODUTO P ON P.CODIGO = D.FK_PRODUTO "
                                 "LEFT JOIN (SELECT VD.ID_PRODUTO, SUM(VD.QTD) AS QTD FROM VENDAS_DETALHE VD JOIN VENDAS_MASTER VM "
                                 "ON VM.CODIGO = VD.FKVENDA WHERE VM.SITUACAO = 'F' AND VM.DATA_EMISSAO >= :INI2 AND VM.DATA_EMISSAO < :FIM2 "
                                 "AND VM.FKEMPRESA = :EMP2 GROUP BY VD.ID_PRODUTO) V ON V.ID_PRODUTO = D.FK_PRODUTO "
                                 "ORDER BY 5 DESC NULLS LAST, 2"),
                  {inicio, fim, dados.idEmpresa, QDateTime(inicio, QTime(0, 0)), QDateTime(fim.addDays(1), QTime(0, 0)), dados.idEmpresa});
    return r.QtdLinhas() > 0;
}

// The balance is what was generated less everything else: 100 generated, 30 used and 20 reversed
// leave 50.
bool RelatorioCreditosAbertos(TDados &dados, TRelatorioHtml &r)
{
    r.AddColuna(QStringLiteral("Cód."), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
    r.AddColuna(QStringLiteral("Cliente"), QStringLiteral("CLIENTE"), raEsquerda);
    r.AddColuna(QStringLiteral("Últ. Movimento"), QStringLiteral("ULT_MOV"), raCentro, QStringLiteral("data"));
    r.AddColuna(QStringLiteral("Saldo R$"), QStringLiteral("SALDO"), raDireita, QStringLiteral("moeda"), true);
    // The limit of 0.005, half a cent, hides customers whose balance is only a rounding remainder
    // as well as those at zero. Largest balances come first, and only the session's company is
    // counted.
    r.ExecutarSQL(dados.Conexao,
                  QStringLiteral("SELECT P.CODIGO, P.RAZAO AS CLIENTE, MAX(CC.DATA) AS ULT_MOV, "
                                 "SUM(CASE WHEN CC.TIPO = 'G' THEN CC.VALOR ELSE -CC.VALOR END) AS SALDO FROM CLIENTE_CREDITO CC "
                                 "LEFT JOIN PESSOA P ON P.CODIGO = CC.FK_CLIENTE WHERE CC.FKEMPRESA = :EMP GROUP BY P.CODIGO, P.RAZAO "
                                 "HAVING SUM(CASE WHEN CC.TIPO = 'G' THEN CC.VALOR ELSE -CC.VALOR END) > 0.005 ORDER BY 4 DESC"),
                  {dados.idEmpresa});
    return r.QtdLinhas() > 0;
}

// Damaged stock valued at cost, with a missing cost taken as 0. Products with no company, null or
// 0, are shared and appear along with the company's own.
bool RelatorioEstoqueAvariado(TDados &dados, TRelatorioHtml &r)
{
    r.AddColuna(QStringLiteral("Cód."), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
    r.AddColuna(QStringLiteral("Produto"), QStringLiteral("DESCRICAO"), raEsquerda);
    r.AddColuna(QStringLiteral("Un."), QStringLiteral("UNIDADE"), raCentro);
    r.AddColuna(QStringLiteral("Qtd. Avariada"), QStringLiteral("QTD_AVARIADA"), raDireita, QStringLiteral("qtd"));
    r.AddColuna(QStringLiteral("Custo Unit. R$"), QStringLiteral("CUSTO_UNIT"), raDireita, QStringLiteral("moeda"));
    r.AddColuna(QStringLiteral("Custo Total R$"), QStringLiteral("CUSTO_TOTAL"), raDireita, QStringLiteral("moeda"), true);
    r.ExecutarSQL(dados.Conexao,
                  QStringLiteral("SELECT CODIGO, DESCRICAO, UNIDADE, ESTOQUE_AVARIADO AS QTD_AVARIADA, COALESCE(PR_CUSTO, 0) AS CUSTO_UNIT, "
                                 "CAST(ESTOQUE_AVARIADO * COALESCE(PR_CUSTO, 0) AS NUMERIC(18,2)) AS CUSTO_TOTAL FROM PRODUTO "
                                 "WHERE COALESCE(ESTOQUE_AVARIADO, 0) > 0 AND (EMPRESA = :EMP OR EMPRESA IS NULL OR EMPRESA = 0) "
                                 "ORDER BY 6 DESC"),
                  {dados.idEmpresa});
    return r.QtdLinhas() > 0;
}

QString TituloComprovante(int devolucao) { return QStringLiteral("Comprovante de Devolução de Venda Nº %1").arg(devolucao); }

QString SubtituloComprovante(TDados &dados, int devolucao)
{
    db::Query q(dados.Conexao, &dados.Conexao.reading());
    q.exec(QStringLiteral("SELECT P.RAZAO, DM.FK_VENDA FROM DEVOLUCAO_MASTER DM LEFT JOIN PESSOA P ON P.CODIGO = DM.FK_CLIENTE WHERE DM.CODIGO = :D"),
           {{"D", devolucao}});
    QString razao, venda;
    if (q.next()) {
        razao = q.field(0).asString().trimmed();
        venda = q.field(1).asString();
    }
    return QStringLiteral("Cliente: %1  |  Venda de origem Nº %2").arg(razao, venda);
}

// Fills the customer's receipt from the stored return and from the amounts of the operation that
// has just finished. With vuk, the shorter checkout form, the lines about instalments and the
// refund by Contas a Pagar are left out.
void MontarComprovante(TDados &dados, TRelatorioHtml &r, int devolucao, const TResultadoDevolucao &res, bool vuk)
{
    db::Query q(dados.Conexao, &dados.Conexao.reading());
    q.exec(QStringLiteral("SELECT TIPO_DEVOLUCAO, COALESCE(FK_CLIENTE, 0) FROM DEVOLUCAO_MASTER WHERE CODIGO = :D"), {{"D", devolucao}});
    QString tipo;
    int cliente = 0;
    if (q.next()) {
        tipo = q.field(0).asString().trimmed();
        cliente = int(q.field(1).asInt());
    }
    q.close();
    r.AddInfo(QStringLiteral("Destino financeiro: ") + tipo);
    // Each amount gets a line only when it is above zero, so the receipt shows just what this
    // destination produced.
    if (res.ValorCaixa > Decimal())
        r.AddInfo(QStringLiteral("Devolvido em DINHEIRO no caixa: R$ ") + FormatarValorDevolucao(res.ValorCaixa));
    if (!vuk && res.ValorAbatidoParcelas > Decimal())
        r.AddInfo(QStringLiteral("Abatido das parcelas em aberto do Contas a Receber: R$ ") + FormatarValorDevolucao(res.ValorAbatidoParcelas));
    if (res.ValorCredito > Decimal()) {
        // The checkout text tells the customer how to use the credit. The back-office text shows
        // the balance, which is read while the receipt is built and so covers earlier credits too,
        // not only this one.
        if (vuk)
            r.AddInfo(QStringLiteral("CRÉDITO gerado para o cliente: R$ ") + FormatarValorDevolucao(res.ValorCredito)
                      + QStringLiteral("  (use na próxima compra: forma CRÉDITO CLIENTE)"));
        else
            r.AddInfo(QStringLiteral("CRÉDITO gerado para o cliente: R$ ") + FormatarValorDevolucao(res.ValorCredito) + QStringLiteral("  (saldo atual: R$ ")
                      + FormatarValorDevolucao(TDevolucaoController::SaldoCreditoCliente(dados, cliente)) + QStringLiteral(")"));
    }
    if (!vuk && res.ValorReembolso > Decimal())
        r.AddInfo(QStringLiteral("Reembolso a pagar ao cliente (PIX/TED) lançado no Contas a Pagar: R$ ") + FormatarValorDevolucao(res.ValorReembolso));
    // A number of 0 means that the operation made no invoice draft.
    if (res.NumeroNFe > 0)
        r.AddInfo(QStringLiteral("NF-e de devolução Nº %1 série %2 (transmitir pela tela de NF-e).").arg(res.NumeroNFe).arg(res.SerieNFe));
    r.RotuloAssinatura = QStringLiteral("Assinatura do cliente");
    r.AddColuna(QStringLiteral("Cód."), QStringLiteral("FK_PRODUTO"), raCentro, QStringLiteral("inteiro"));
    r.AddColuna(QStringLiteral("Produto"), QStringLiteral("DESCRICAO"), raEsquerda);
    r.AddColuna(QStringLiteral("Retorno"), QStringLiteral("STATUS_RETORNO"), raCentro);
    r.AddColuna(QStringLiteral("Qtd."), QStringLiteral("QTD"), raDireita, QStringLiteral("qtd"));
    r.AddColuna(QStringLiteral("Preço R$"), QStringLiteral("PRECO"), raDireita, QStringLiteral("moeda"));
    r.AddColuna(QStringLiteral("Total R$"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
    // A line without a stored total is computed from quantity and price, then brought to cents.
    // The back office orders by the item number of the sale, the checkout by the order in which
    // the lines were created.
    r.ExecutarSQL(dados.Conexao,
                  QStringLiteral("SELECT DD.FK_PRODUTO, P.DESCRICAO, DD.STATUS_RETORNO, DD.QTD, DD.PRECO, "
                                 "CAST(COALESCE(DD.TOTAL, DD.QTD * DD.PRECO) AS NUMERIC(18,2)) AS TOTAL FROM DEVOLUCAO_DETALHE DD "
                                 "LEFT JOIN PRODUTO P ON P.CODIGO = DD.FK_PRODUTO WHERE DD.FK_DEVOLUCAO = :D ORDER BY ")
                      + (vuk ? QStringLiteral("DD.CODIGO") : QStringLiteral("DD.ITEM")),
                  {devolucao});
}

// Loads the printed layout, A4 or 80 mm roll, and attaches the three data sets it draws from. Both
// layouts get the same data, so a field renamed here has to be changed in both XML files.
relatorio::TRelatorio MontarRelDevolucao(TDados &dados, int devolucao, bool a4)
{
    using relatorio::TTabela;
    relatorio::TRelatorio rel;
    // Without a configured program folder, the Relatorio folder is looked for under the current
    // directory.
    const QString pasta = dados.Sispath.isEmpty() ? QDir::currentPath() : dados.Sispath;
    rel.carregar(QDir(pasta).filePath(QStringLiteral("Relatorio/") + (a4 ? QStringLiteral("RelDevolucao.xml") : QStringLiteral("RelDevolucao80mm.xml"))));
    const QVariantHash p{{QStringLiteral("D"), devolucao}};
    // The total is delivered twice, as TOTAL and as TTOTAL, so a layout can refer to either name.
    rel.definirDados(QStringLiteral("pv"),
                     TTabela::daConsulta(dados.Conexao,
                                         QStringLiteral("SELECT DM.CODIGO, DM.FK_VENDA, DM.FK_CLIENTE, DM.DATA, DM.TOTAL, DM.OBS, DM.FKEMPRESA, "
                                                        "DM.FK_VENDEDOR, VE.NOME AS VENDEDOR, PES.RAZAO, DM.SITUACAO, DM.TIPO_DEVOLUCAO, "
                                                        "DM.TOTAL AS TTOTAL FROM DEVOLUCAO_MASTER DM LEFT JOIN VENDEDORES VE ON VE.CODIGO = DM.FK_VENDEDOR "
                                                        "LEFT JOIN PESSOA PES ON PES.CODIGO = DM.FK_CLIENTE WHERE DM.CODIGO = :D"),
                                         p));
    rel.definirDados(QStringLiteral("itens"),
                     TTabela::daConsulta(dados.Conexao,
                                         QStringLiteral("SELECT DD.CODIGO, DD.FK_DEVOLUCAO, DD.FK_PRODUTO, PRO.DESCRICAO, DD.QTD, DD.QTD_VENDIDA, "
                                                        "PRO.UNIDADE, DD.PRECO, DD.TOTAL, DD.FK_DEVOLUCAO_ITEM FROM DEVOLUCAO_DETALHE DD "
                                                        "LEFT JOIN PRODUTO PRO ON PRO.CODIGO = DD.FK_PRODUTO WHERE DD.FK_DEVOLUCAO = :D ORDER BY 1"),
                                         p));
    // The heading data is that of the session's company, not of the FKEMPRESA stored in the
    // return.
    rel.definirDados(QStringLiteral("empresa"), TTabela::daConsulta(dados.Conexao, QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"),
                                                                    {{QStringLiteral("E"), dados.idEmpresa}}));
    return rel;
}

} // namespace devolucao
