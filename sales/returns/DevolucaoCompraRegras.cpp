/*
 * Builds the list query, keeps the rows of a purchase return while it is still being typed, and
 * lays out its receipt and printed report. Importing a purchase writes the header first, then one
 * row for each item with a balance left, then the header total. A change to a row is committed on
 * its own, after which the purchase item's returned quantity and the header total are worked out
 * again from the rows. Both figures are sums rather than running additions, so recounting twice
 * does no harm. Database failures travel to the caller as exceptions, while refusals of typed
 * input come back as text.
 */
#include "sales/returns/DevolucaoCompraRegras.h"

#include "core/data/Dados.h"
#include "sales/returns/ApoioRegras.h"
#include "core/reports/RelatorioHtml.h"
#include "platform/db/Database.h"
#include "platform/reports/Relatorio.h"

#include <QDir>
#include <optional>
#include <stdexcept>

namespace devolucao {

namespace {

using apoio::dv;
using apoio::emTransacao;
using apoio::exec;
using apoio::inteiro;

// This text is compared with what the database raises, so it has to stay equal, letter for letter,
// to the text inside the database's own exception. If the two drift apart, relancar stops
// recognising the refusal and passes on the raw error.
const QString kGuarda = QStringLiteral("Quantidade devolvida maior que a quantidade de origem (venda/compra)!");

// The guard of the purchase items speaks through the database's exception: its own text is
// what the user reads.
[[noreturn]] void relancar(const std::exception &e)
{
    // The database message can carry extra text around the guard's sentence, so the test is a
    // contains and not an equality.
    if (QString::fromUtf8(e.what()).contains(kGuarda))
        throw std::runtime_error(kGuarda.toStdString());
    // A bare throw passes on the exception now being handled with its type intact. It works only
    // while a catch block is running; called from anywhere else it would end the program.
    throw;
}

} // namespace

// --- list ---

QString TextoSituacaoDevCompra(const QString &situacao)
{
    // The code may arrive padded with blanks, as from a fixed-width column, so it is trimmed
    // before it is compared.
    const QString s = situacao.trimmed();
    if (s == QLatin1String("A"))
        return QStringLiteral("ABERTO");
    if (s == QLatin1String("F"))
        return QStringLiteral("FECHADA");
    if (s == QLatin1String("C"))
        return QStringLiteral("CANCELADA");
    return {};
}

// Company and period always limit the list; the typed text and the tab only narrow it further.
// Typed values travel as parameters, and the pieces of SQL joined here are fixed texts. The column
// number chooses both what the text is searched in and the sort order. With the date column,
// number 2, the text is ignored.
TConsultaMontada MontarFiltroDevCompras(const TFiltroDevCompra &f)
{
    TConsultaMontada m;
    QString sql = QStringLiteral("SELECT DM.CODIGO, DM.NUMERO_COMPRA, DM.DATA, DM.FK_FORNECEDOR, PES.RAZAO, DM.TOTAL, DM.SITUACAO, "
                                 "DM.FK_EMPRESA, DM.FK_USUARIO, DM.OBSERVACAO, COALESCE(DM.FK_NFE, 0) AS FK_NFE FROM DEVOLUCA_COMPRA_M DM "
                                 "LEFT JOIN PESSOA PES ON PES.CODIGO = DM.FK_FORNECEDOR "
                                 "WHERE DM.FK_EMPRESA = :EMP AND DM.DATA BETWEEN :INI AND :FIM");
    m.parametros.insert(QStringLiteral("EMP"), f.empresa);
    m.parametros.insert(QStringLiteral("INI"), f.inicio);
    m.parametros.insert(QStringLiteral("FIM"), f.fim);
    const QString t = f.texto.trimmed();
    if (!t.isEmpty()) {
        switch (f.coluna) {
        case 0:
        case 1: {
            const auto n = inteiro(t);
            sql += f.coluna == 0 ? QStringLiteral(" AND DM.CODIGO = :TXT") : QStringLiteral(" AND DM.NUMERO_COMPRA = :TXT");
            // A text that is not a plain number searches for -1 instead of dropping the condition,
            // so typing "abc" does not bring back the whole list.
            m.parametros.insert(QStringLiteral("TXT"), n ? QVariant(*n) : QVariant(-1));
            break;
        }
        case 3:
            // The typed text is put in upper case either way. With porParte the name is
            // upper-cased too and matched anywhere; without it the stored name must begin with the
            // text as it is, so a name stored in lower case is not found that way.
            if (f.porParte) {
                sql += QStringLiteral(" AND UPPER(PES.RAZAO) LIKE :TXT");
                m.parametros.insert(QStringLiteral("TXT"), QStringLiteral("%") + t.toUpper() + QStringLiteral("%"));
            } else {
                sql += QStringLiteral(" AND PES.RAZAO STARTING WITH :TXT");
                m.parametros.insert(QStringLiteral("TXT"), t.toUpper());
            }
            break;
        case 4: {
            // A decimal comma is accepted by turning it into a point: "150,5" is read as 150.5 and
            // lists the returns whose total is 150.50 or more.
            const auto v = Decimal::parse(QString(t).replace(QLatin1Char(','), QLatin1Char('.')));
            if (v) {
                sql += QStringLiteral(" AND DM.TOTAL >= :TXT");
                m.parametros.insert(QStringLiteral("TXT"), dv(*v));
            } else {
                // An amount that cannot be read gives an empty list through a condition that is
                // never true. TXT is not in the SQL in this case, so no parameter is added for it.
                sql += QStringLiteral(" AND 1 = 0");
            }
            break;
        }
        default:
            break;
        }
    }
    if (f.aba == TAbaDevolucao::Aberta)
        sql += QStringLiteral(" AND DM.SITUACAO = 'A'");
    else if (f.aba == TAbaDevolucao::Fechada)
        sql += QStringLiteral(" AND DM.SITUACAO = 'F'");
    // The order of these names must follow the grid columns. The index is clamped to 0..4, so an
    // unexpected column number sorts by the first or the last column instead of reading outside
    // the array.
    static const char *ordens[] = {"DM.CODIGO", "DM.NUMERO_COMPRA", "DM.DATA", "PES.RAZAO", "DM.TOTAL"};
    sql += QStringLiteral(" ORDER BY ") + QLatin1String(ordens[qBound(0, f.coluna, 4)])
        + (f.descendente ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    m.sql = sql;
    return m;
}

// --- entry ---

TEntradaDevolucaoCompra::TEntradaDevolucaoCompra(TDados &dados) : d_(dados) {}

// The code is taken in a short transaction of its own, committed before the screen uses it.
int TEntradaDevolucaoCompra::NovoCodigo()
{
    int codigo = 0;
    emTransacao(d_, [&](db::Transaction &tx) {
        codigo = d_.ProximoCodigoGerador(QStringLiteral("DEVOLUCA_COMPRA_M"), QStringLiteral("CODIGO"),
                                         QStringLiteral("GEN_DEVOLUCA_COMPRA_M_ID"), &tx);
    });
    return codigo;
}

bool TEntradaDevolucaoCompra::Existe(int devolucao)
{
    return d_.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM DEVOLUCA_COMPRA_M WHERE CODIGO = :D"), {{"D", devolucao}}).toInt() > 0;
}

// Updates the header when it exists, otherwise inserts it open with total 0 and the active
// company. An existing header changes only its date and note, so its state, supplier and total
// survive. An invalid date becomes today, and the note is stored in upper case, cut to 100
// characters. The existence test runs in the same transaction as the write.
void TEntradaDevolucaoCompra::garantirCabecalho(int devolucao, const QDate &data, const QString &obs)
{
    emTransacao(d_, [&](db::Transaction &tx) {
        db::Query q(d_.Conexao, &tx);
        q.exec(QStringLiteral("SELECT COUNT(*) FROM DEVOLUCA_COMPRA_M WHERE CODIGO = :D"), {{"D", devolucao}});
        const bool existe = q.next() && q.field(0).asInt() > 0;
        q.close();
        if (existe)
            exec(d_, tx, QStringLiteral("UPDATE DEVOLUCA_COMPRA_M SET DATA = :DT, OBSERVACAO = :O WHERE CODIGO = :D"),
                 {{"D", devolucao}, {"DT", data.isValid() ? data : QDate::currentDate()}, {"O", obs.toUpper().left(100)}});
        else
            exec(d_, tx,
                 QStringLiteral("INSERT INTO DEVOLUCA_COMPRA_M (CODIGO, SITUACAO, DATA, TOTAL, FK_EMPRESA, OBSERVACAO) "
                                "VALUES (:D, 'A', :DT, 0, :E, :O)"),
                 {{"D", devolucao}, {"DT", data.isValid() ? data : QDate::currentDate()}, {"E", d_.idEmpresa}, {"O", obs.toUpper().left(100)}});
    });
}

void TEntradaDevolucaoCompra::GravarCabecalho(int devolucao, const QDate &data, const QString &obs)
{
    garantirCabecalho(devolucao, data, obs);
}

// Reads the header with the names of its supplier and company. The left joins keep a header that
// has no supplier yet, and null numbers arrive as 0.
TCabecalhoDevCompra TEntradaDevolucaoCompra::Cabecalho(int devolucao)
{
    TCabecalhoDevCompra c;
    c.codigo = devolucao;
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("SELECT COALESCE(DM.NUMERO_COMPRA, 0), COALESCE(DM.FK_FORNECEDOR, 0), COALESCE(DM.FK_EMPRESA, 0), "
                          "COALESCE(DM.FK_NFE, 0), DM.SITUACAO, DM.OBSERVACAO, P.RAZAO, E.RAZAO, DM.DATA, COALESCE(DM.TOTAL, 0) "
                          "FROM DEVOLUCA_COMPRA_M DM LEFT JOIN PESSOA P ON P.CODIGO = DM.FK_FORNECEDOR "
                          "LEFT JOIN EMPRESA E ON E.CODIGO = DM.FK_EMPRESA WHERE DM.CODIGO = :D"),
           {{"D", devolucao}});
    if (q.next()) {
        c.existe = true;
        c.compra = int(q.field(0).asInt());
        c.fornecedor = int(q.field(1).asInt());
        c.empresa = int(q.field(2).asInt());
        c.nfe = int(q.field(3).asInt());
        c.situacao = q.field(4).asString().trimmed();
        c.obs = q.field(5).asString().trimmed();
        c.fornecedorRazao = q.field(6).asString().trimmed();
        c.empresaRazao = q.field(7).asString().trimmed();
        c.data = q.field(8).asDate();
        c.total = q.field(9).asDecimal();
    } else {
        // No row yet: the caller gets an open return dated today with existe false, so a new
        // return can be shown before anything is written.
        c.situacao = QStringLiteral("A");
        c.data = QDate::currentDate();
    }
    return c;
}

std::vector<TLinhaDevCompra> TEntradaDevolucaoCompra::Linhas(int devolucao)
{
    std::vector<TLinhaDevCompra> r;
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("SELECT DD.CODIGO, COALESCE(DD.ID_PRODUTO, 0), COALESCE(DD.FK_COMPRA_ITEM, 0), P.DESCRICAO, "
                          "COALESCE(DD.QTD_COMPRADA, 0), COALESCE(DD.QTD_DEVOLVIDA, 0), COALESCE(DD.PRECO, 0), COALESCE(DD.TOTAL, 0) "
                          "FROM DEVOLUCAO_COMPRA_D DD LEFT JOIN PRODUTO P ON P.CODIGO = DD.ID_PRODUTO "
                          "WHERE DD.FK_DEVOLUCAO_COMPRA_M = :D ORDER BY DD.CODIGO"),
           {{"D", devolucao}});
    while (q.next()) {
        TLinhaDevCompra l;
        l.codigo = int(q.field(0).asInt());
        l.produto = int(q.field(1).asInt());
        l.itemCompra = int(q.field(2).asInt());
        l.descricao = q.field(3).asString().trimmed();
        l.qtdComprada = q.field(4).asDecimal();
        l.qtdDevolvida = q.field(5).asDecimal();
        l.preco = q.field(6).asDecimal();
        l.total = q.field(7).asDecimal();
        r.push_back(l);
    }
    return r;
}

// Checks the purchase with plain reads first, so a refusal leaves nothing written. Only then does
// it create or update the header, bring in the rows and total them. An empty pair means success.
std::pair<QString, QString> TEntradaDevolucaoCompra::ImportarCompra(int devolucao, const QString &textoCompra, const QDate &data,
                                                                   const QString &obs)
{
    const QString t = textoCompra.trimmed();
    if (t.isEmpty())
        return {QStringLiteral("Falta preencher"), QStringLiteral("Digite o número da Compra")};
    const auto n = inteiro(t);
    // Text that is not a number becomes -1 and ends in the same "not found" answer as an unknown
    // purchase.
    const int compra = n ? *n : -1;
    int fornecedor = 0, empresa = 0;
    {
        db::Query q(d_.Conexao, &d_.Conexao.reading());
        q.exec(QStringLiteral("SELECT STATUS, COALESCE(FORNECEDOR, 0), COALESCE(EMPRESA, 0) FROM COMPRA WHERE ID = :C"), {{"C", compra}});
        if (!q.next() || q.field(0).asString().trimmed() != QLatin1String("F"))
            return {QStringLiteral("Nada encontrado"), QStringLiteral("Compra não encontrada ou não está  Finalizada!")};
        fornecedor = int(q.field(1).asInt());
        empresa = int(q.field(2).asInt());
        q.close();
        q.exec(QStringLiteral("SELECT COALESCE(SUM(COALESCE(QTD, 0) - COALESCE(QTD_DEVOLVIDA, 0)), 0) FROM COMPRA_ITENS WHERE FK_COMPRA = :C"),
               {{"C", compra}});
        // The balances of the items are added together, and a sum of zero or less means nothing is
        // left. For items of 10 and 5 with 10 and 3 already returned the sum is 2, so the import
        // goes on.
        if (!q.next() || q.field(0).asDecimal() <= Decimal())
            return {QStringLiteral("Atenção"), QStringLiteral("Compra já foi devolvida integralmente!")};
    }
    // The header has to exist by now: the UPDATE that follows sets supplier and company on an
    // existing row and would change nothing without one.
    garantirCabecalho(devolucao, data, obs);
    emTransacao(d_, [&](db::Transaction &tx) {
        exec(d_, tx, QStringLiteral("UPDATE DEVOLUCA_COMPRA_M SET NUMERO_COMPRA = :C, FK_FORNECEDOR = :F, FK_EMPRESA = :E WHERE CODIGO = :D"),
             {{"C", compra}, {"F", fornecedor}, {"E", empresa}, {"D", devolucao}});
        struct Item {
            int id, produto;
            Decimal saldo, preco;
        };
        // The items are read into memory before the first insert, so no cursor is open on
        // COMPRA_ITENS while codes are taken and rows written. Items with no balance left are
        // skipped one by one.
        std::vector<Item> itens;
        {
            db::Query q(d_.Conexao, &tx);
            q.exec(QStringLiteral("SELECT ID, COALESCE(FK_PRODUTO, 0), COALESCE(QTD, 0) - COALESCE(QTD_DEVOLVIDA, 0), COALESCE(VL_UNITARIO, 0) "
                                  "FROM COMPRA_ITENS WHERE FK_COMPRA = :C ORDER BY ITEM, ID"),
                   {{"C", compra}});
            while (q.next())
                if (q.field(2).asDecimal() > Decimal())
                    itens.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), q.field(2).asDecimal(), q.field(3).asDecimal()});
        }
        db::Query ins(d_.Conexao, &tx);
        for (const Item &i : itens) {
            const int cod = d_.ProximoCodigoGerador(QStringLiteral("DEVOLUCAO_COMPRA_D"), QStringLiteral("CODIGO"),
                                                    QStringLiteral("GEN_DEVOLUCAO_COMPRA_D_ID"), &tx);
            // QTD_COMPRADA receives the balance still returnable, not the quantity first bought:
            // an item of 10 with 4 already returned comes in as 6. GravarLinha later uses this as
            // its ceiling. The returned quantity and the total start at 0, and FK_COMPRA_ITEM ties
            // the row to its origin.
            ins.exec(QStringLiteral("INSERT INTO DEVOLUCAO_COMPRA_D (CODIGO, FK_DEVOLUCAO_COMPRA_M, ID_PRODUTO, QTD_COMPRADA, QTD_DEVOLVIDA, "
                                    "PRECO, TOTAL, FK_COMPRA_ITEM) VALUES (:C, :D, :P, :Q, 0, :PR, 0, :I)"),
                     {{"C", cod}, {"D", devolucao}, {"P", i.produto}, {"Q", dv(i.saldo)}, {"PR", dv(i.preco.rounded(2))}, {"I", i.id}});
        }
    });
    AtualizaTotal(devolucao);
    return {};
}

// An empty text means there was no refusal, which includes the case where the row does not belong
// to this return and nothing was written.
QString TEntradaDevolucaoCompra::GravarLinha(int devolucao, int codigoLinha, const Decimal &qtd)
{
    int itemCompra = 0;
    Decimal comprada, preco;
    {
        db::Query q(d_.Conexao, &d_.Conexao.reading());
        q.exec(QStringLiteral("SELECT COALESCE(FK_COMPRA_ITEM, 0), COALESCE(QTD_COMPRADA, 0), COALESCE(PRECO, 0) FROM DEVOLUCAO_COMPRA_D "
                              "WHERE CODIGO = :C AND FK_DEVOLUCAO_COMPRA_M = :D"),
               {{"C", codigoLinha}, {"D", devolucao}});
        if (!q.next())
            return {};
        itemCompra = int(q.field(0).asInt());
        comprada = q.field(1).asDecimal();
        preco = q.field(2).asDecimal();
    }
    // A negative quantity is taken as 0, which also clears the row's total.
    const Decimal quantidade = qtd < Decimal() ? Decimal() : qtd;
    if (quantidade > comprada)
        return QStringLiteral("Quantidade Devolvida não pode ser maior que Quantidade");
    emTransacao(d_, [&](db::Transaction &tx) {
        // The row total is quantity times unit price, rounded to cents: 3 at 12.35 stores 37.05.
        // AtualizaTotal later adds up these stored totals.
        exec(d_, tx, QStringLiteral("UPDATE DEVOLUCAO_COMPRA_D SET QTD_DEVOLVIDA = :Q, TOTAL = :T WHERE CODIGO = :C"),
             {{"Q", dv(quantidade)}, {"T", dv((quantidade * preco).rounded(2))}, {"C", codigoLinha}});
    });
    // The recount reads the rows from the database, so it has to follow the commit above. A
    // refusal by the guard leaves here as an exception, before the header total is touched.
    if (itemCompra > 0)
        RecalculaQtdDevolvida(itemCompra);
    AtualizaTotal(devolucao);
    return {};
}

void TEntradaDevolucaoCompra::ExcluirLinha(int devolucao, int codigoLinha)
{
    // The link to the purchase item is read before the delete, because the row that holds it is
    // about to go.
    const int itemCompra = d_.Conexao
                               .scalar(QStringLiteral("SELECT COALESCE(FK_COMPRA_ITEM, 0) FROM DEVOLUCAO_COMPRA_D WHERE CODIGO = :C"),
                                       {{"C", codigoLinha}})
                               .toInt();
    emTransacao(d_, [&](db::Transaction &tx) {
        exec(d_, tx, QStringLiteral("DELETE FROM DEVOLUCAO_COMPRA_D WHERE CODIGO = :C AND FK_DEVOLUCAO_COMPRA_M = :D"),
             {{"C", codigoLinha}, {"D", devolucao}});
    });
    AtualizaTotal(devolucao);
    if (itemCompra > 0)
        RecalculaQtdDevolvida(itemCompra);
}

// Recounts instead of adding a difference: the purchase item gets the sum of its rows over returns
// in state A or F. Rows of cancelled returns drop out by themselves, and an item with no rows left
// goes back to 0.
void TEntradaDevolucaoCompra::RecalculaQtdDevolvida(int itemCompra)
{
    try {
        emTransacao(d_, [&](db::Transaction &tx) {
            exec(d_, tx,
                 QStringLiteral("UPDATE COMPRA_ITENS CI SET CI.QTD_DEVOLVIDA = (SELECT COALESCE(SUM(DD.QTD_DEVOLVIDA), 0) "
                                "FROM DEVOLUCAO_COMPRA_D DD JOIN DEVOLUCA_COMPRA_M DM ON DM.CODIGO = DD.FK_DEVOLUCAO_COMPRA_M "
                                "WHERE DD.FK_COMPRA_ITEM = CI.ID AND DM.SITUACAO IN ('A', 'F')) WHERE CI.ID = :I"),
                 {{"I", itemCompra}});
        });
    } catch (const std::exception &e) {
        relancar(e);
    }
}

// Sums the stored row totals in a single statement; a return without rows gets 0.
void TEntradaDevolucaoCompra::AtualizaTotal(int devolucao)
{
    emTransacao(d_, [&](db::Transaction &tx) {
        exec(d_, tx,
             QStringLiteral("UPDATE DEVOLUCA_COMPRA_M SET TOTAL = (SELECT CAST(COALESCE(SUM(TOTAL), 0) AS NUMERIC(18,2)) "
                            "FROM DEVOLUCAO_COMPRA_D WHERE FK_DEVOLUCAO_COMPRA_M = :D) WHERE CODIGO = :D"),
             {{"D", devolucao}});
    });
}

// --- receipt and print ---

QString TituloComprovanteCompra(int devolucao) { return QStringLiteral("Comprovante de Devolução de Compra Nº %1").arg(devolucao); }

// When the return or its supplier is not found, the line is still built, with the missing parts
// left blank.
QString SubtituloComprovanteCompra(TDados &dados, int devolucao)
{
    db::Query q(dados.Conexao, &dados.Conexao.reading());
    q.exec(QStringLiteral("SELECT P.RAZAO, DM.NUMERO_COMPRA FROM DEVOLUCA_COMPRA_M DM LEFT JOIN PESSOA P ON P.CODIGO = DM.FK_FORNECEDOR "
                          "WHERE DM.CODIGO = :D"),
           {{"D", devolucao}});
    QString razao, compra;
    if (q.next()) {
        razao = q.field(0).asString().trimmed();
        compra = q.field(1).asString();
    }
    return QStringLiteral("Fornecedor: %1  |  Compra Nº %2").arg(razao, compra);
}

// Fills the receipt from two sources: the amounts and the invoice number come from the result of
// the finishing step, the item rows from the database. An amount line appears only for a value
// above zero.
void MontarComprovanteCompra(TDados &dados, TRelatorioHtml &r, int devolucao, const TResultadoDevolucao &res)
{
    if (res.ValorAbatidoParcelas > Decimal())
        r.AddInfo(QStringLiteral("Abatido das parcelas em aberto do Contas a Pagar: R$ ") + FormatarValorDevolucao(res.ValorAbatidoParcelas));
    if (res.ValorReembolso > Decimal())
        r.AddInfo(QStringLiteral("Título a receber do fornecedor (excedente): R$ ") + FormatarValorDevolucao(res.ValorReembolso));
    if (res.NumeroNFe > 0)
        r.AddInfo(QStringLiteral("NF-e de devolução Nº %1 série %2 (ABERTA - transmitir pela tela de NF-e antes do transporte).")
                      .arg(res.NumeroNFe)
                      .arg(res.SerieNFe));
    r.RotuloAssinatura = QStringLiteral("Assinatura do fornecedor / transportador");
    r.AddColuna(QStringLiteral("Cód."), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
    r.AddColuna(QStringLiteral("Produto"), QStringLiteral("DESCRICAO"), raEsquerda);
    r.AddColuna(QStringLiteral("Qtd."), QStringLiteral("QTD"), raDireita, QStringLiteral("qtd"));
    r.AddColuna(QStringLiteral("Preço R$"), QStringLiteral("PRECO"), raDireita, QStringLiteral("moeda"));
    r.AddColuna(QStringLiteral("Total R$"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
    // A row without a stored total is worked out as quantity times price, so the receipt still
    // shows an amount for it.
    r.ExecutarSQL(dados.Conexao,
                  QStringLiteral("SELECT DD.ID_PRODUTO AS CODIGO, P.DESCRICAO, DD.QTD_DEVOLVIDA AS QTD, DD.PRECO, "
                                 "CAST(COALESCE(DD.TOTAL, DD.QTD_DEVOLVIDA * DD.PRECO) AS NUMERIC(18,2)) AS TOTAL FROM DEVOLUCAO_COMPRA_D DD "
                                 "LEFT JOIN PRODUTO P ON P.CODIGO = DD.ID_PRODUTO WHERE DD.FK_DEVOLUCAO_COMPRA_M = :D ORDER BY P.DESCRICAO"),
                  {devolucao});
}

bool PodeImprimirDevCompra(const QString &situacao) { return situacao.trimmed() == QLatin1String("F"); }

// Loads the layout and hands it three tables. The names frxDBPV, frxDBItens and frxDBEmpresa are
// the keys under which the data is registered, so they must change together with the layout file.
relatorio::TRelatorio MontarRelDevolucaoCompra(TDados &dados, int devolucao)
{
    using relatorio::TTabela;
    relatorio::TRelatorio rel;
    // Without a configured folder, the layout is looked for under the current directory.
    const QString pasta = dados.Sispath.isEmpty() ? QDir::currentPath() : dados.Sispath;
    rel.carregar(QDir(pasta).filePath(QStringLiteral("Relatorio/RelDevolucaoCompra.xml")));
    const QVariantHash p{{QStringLiteral("D"), devolucao}};
    rel.definirDados(QStringLiteral("frxDBPV"),
                     TTabela::daConsulta(dados.Conexao,
                                         QStringLiteral("SELECT DM.CODIGO, DM.DATA, DM.FK_FORNECEDOR, DM.TOTAL, DM.NUMERO_COMPRA, DM.FK_EMPRESA, "
                                                        "DM.SITUACAO, DM.FK_USUARIO, PES.RAZAO, DM.OBSERVACAO, DM.TOTAL AS TTOTAL "
                                                        "FROM DEVOLUCA_COMPRA_M DM LEFT JOIN PESSOA PES ON PES.CODIGO = DM.FK_FORNECEDOR "
                                                        "WHERE DM.CODIGO = :D"),
                                         p));
    rel.definirDados(QStringLiteral("frxDBItens"),
                     TTabela::daConsulta(dados.Conexao,
                                         QStringLiteral("SELECT DD.CODIGO, DD.FK_DEVOLUCAO_COMPRA_M, DD.ID_PRODUTO, DD.QTD_COMPRADA, DD.QTD_DEVOLVIDA, "
                                                        "DD.PRECO, DD.TOTAL, PRO.DESCRICAO, PRO.UNIDADE FROM DEVOLUCAO_COMPRA_D DD "
                                                        "LEFT JOIN PRODUTO PRO ON PRO.CODIGO = DD.ID_PRODUTO "
                                                        "WHERE DD.FK_DEVOLUCAO_COMPRA_M = :D ORDER BY DD.CODIGO"),
                                         p));
    // The company table comes from the active company, not from the one stored in the return's
    // header.
    rel.definirDados(QStringLiteral("frxDBEmpresa"),
                     TTabela::daConsulta(dados.Conexao, QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"),
                                         {{QStringLiteral("E"), dados.idEmpresa}}));
    return rel;
}

} // namespace devolucao
