/*
 * Keeps the price tables of the active company and the prices that products have in them, and
 * writes the texts the screens show about both. A table in mode "F" holds a price or a factor per
 * product; any other mode applies one percentage to the list price. Reads run in the connection's
 * reading transaction, while the writing methods end in invalidar(), which commits and then makes
 * TPrecoVenda drop what it holds. Wherever a row has both a value and a factor, a value above zero
 * wins.
 */
#include "catalogue/TabelasPreco.h"

#include "catalogue/PrecoVenda.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"

#include <QLocale>
#include <stdexcept>

using db::Decimal;

namespace tabela_preco {

namespace {

const Decimal Cem = Decimal::fromInt(100);

// A null column reads as zero, so the comparisons with Decimal() below treat "not filled in" and 0
// alike.
Decimal dec(const db::Field &f)
{
    return f.isNull() ? Decimal() : f.asDecimal();
}

QVariant v(const Decimal &d)
{
    return QVariant::fromValue(d);
}

} // namespace

// With `fixo` the two decimals stay, as money needs; without it 5 gives "5", 5.5 gives "5,5" and
// 5.25 gives "5,25".
QString Numero2(const Decimal &valor, bool fixo)
{
    static const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    const Decimal r = valor.rounded(2);
    if (fixo)
        return r.toBrazilian(2);
    // ",0.##": up to two decimals, none when whole.
    QString s = r.toBrazilian(2);
    // The ",00" ending has to be tested first: the second branch alone would turn "5,00" into
    // "5,0".
    if (s.endsWith(QLatin1String(",00")))
        s.chop(3);
    else if (s.contains(QLatin1Char(',')) && s.endsWith(QLatin1Char('0')))
        s.chop(1);
    return s;
}

// The number beside the text gives the kind of effect: 0 for none, 1 for a discount, 2 for a
// surcharge. The sample price goes through TPrecoVenda::PrecoDaTaxa, the same function
// PreencherPrecos uses, so the explanation follows the real calculation.
TExplicacao ExplicarTaxa(const QString &modo, const QString &taxaDigitada)
{
    if (modo == QLatin1String("F"))
        return {QStringLiteral("Preços próprios por produto — monte a lista no F7 | Produtos. A taxa não é usada neste modo."), 0};
    // A blank field is parsed as "0", and text that isn't a number also ends as zero, so both get
    // the "no rate" message instead of an error.
    const auto taxa = Decimal::parse(taxaDigitada.trimmed().isEmpty() ? QStringLiteral("0") : taxaDigitada.trimmed());
    const Decimal r = taxa ? *taxa : Decimal();
    if (r.isZero())
        return {QStringLiteral("Sem taxa, esta tabela não muda preço nenhum — informe a taxa."), 0};
    if (r < Decimal()) {
        // The word DESCONTO already carries the sign, so -10 is shown as 10%; the price
        // calculation still receives the negative rate.
        const Decimal a = Decimal() - r;
        return {QStringLiteral("DESCONTO de %1% no preço de cada item — produto de R$ 100,00 sai por R$ %2 para os clientes desta tabela.")
                    .arg(Numero2(a, false), Numero2(TPrecoVenda::PrecoDaTaxa(Cem, r), true)),
                1};
    }
    return {QStringLiteral("ACRÉSCIMO de %1% no preço de cada item — produto de R$ 100,00 sai por R$ %2 para os clientes desta tabela.")
                .arg(Numero2(r, false), Numero2(TPrecoVenda::PrecoDaTaxa(Cem, r), true)),
            2};
}

QString TextoModo(const QString &modo)
{
    return modo == QLatin1String("F") ? QStringLiteral("preços por produto") : QStringLiteral("% em tudo");
}

QString TextoTaxa(const TTabela &t)
{
    return t.Modo == QLatin1String("F") ? QStringLiteral("—") : Numero2(t.Acrescimo, false);
}

QString TextoModoPainel(const TLinhaPainel &l)
{
    if (l.Modo == QLatin1String("F"))
        return QStringLiteral("preços por produto  --  digite ao lado");
    const QString taxa = Numero2(l.Taxa, false);
    // A negative rate brings its own minus sign, while the other literal adds the plus: -5 gives
    // "-5%" and 5 gives "+5%". The %2 placeholder only supplies the letter "ç".
    return (l.Taxa < Decimal() ? QStringLiteral("taxa de %1%  --  sem pre%2o por produto") : QStringLiteral("taxa de +%1%  --  sem pre%2o por produto"))
        .arg(taxa, QStringLiteral("ç"));
}

QString TextoTabelaPorTaxa(const TLinhaPainel &l)
{
    return QStringLiteral("A tabela \"") + l.NomeTabela.trimmed() + QStringLiteral("\" trabalha por TAXA de ") + Numero2(l.Taxa, false)
        + QStringLiteral("% sobre o preço de lista, então ela calcula o preço de todo produto sozinha.\r\n\r\n"
                         "Para dar um preço próprio a este produto, use uma tabela do tipo \"preços por produto\" -- "
                         "ou mude o tipo dela em Financeiro > Tabela de Preço.");
}

TTabelasPreco::TTabelasPreco(TDados &dados) : d_(dados) {}

// The order matters: the commit comes first so that prices read again after the invalidation come
// from the saved rows. The commit is on the connection, so work a caller left pending in its
// shared transaction is committed along with it.
void TTabelasPreco::invalidar()
{
    d_.Conexao.commit();
    TPrecoVenda::Invalidar();
}

// Lists the company's tables by name, each with the number of product rows it holds. The search
// matches any part of the name, and both sides are put in upper case to ignore case.
std::vector<TTabela> TTabelasPreco::Listar(const QString &busca)
{
    QString sql = QStringLiteral(
        "select T.CODIGO, T.DESCRICAO, T.MODO, T.ACRESCIMO, T.ATIVO, (select count(*) from TABELA_PRECO_PROD_DETALHE D "
        "where D.FK_TAB_PRECO = T.CODIGO) QTD_PRODUTOS from TABELA_PRECO T where T.FKEMPRESA = :EMP");
    QVariantHash p{{QStringLiteral("EMP"), d_.idEmpresa}};
    if (!busca.trimmed().isEmpty()) {
        sql += QStringLiteral(" and upper(T.DESCRICAO) like :DES");
        p.insert(QStringLiteral("DES"), QStringLiteral("%") + busca.trimmed().toUpper() + QStringLiteral("%"));
    }
    sql += QStringLiteral(" order by T.DESCRICAO");
    std::vector<TTabela> r;
    db::Connection::ReadingScope leitura(d_.Conexao);
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(sql, p);
    while (q.next()) {
        TTabela t;
        t.Codigo = int(q.field(0).asInt());
        t.Descricao = q.field(1).asString();
        // A null mode or one other than "F" becomes "P", so code that receives a TTabela from here
        // meets just these two values.
        t.Modo = q.field(2).isNull() || q.field(2).asString().trimmed() != QLatin1String("F") ? QStringLiteral("P") : QStringLiteral("F");
        t.Acrescimo = dec(q.field(3));
        t.Ativo = q.field(4).asString() != QLatin1String("N");
        t.Produtos = int(q.field(5).asInt());
        r.push_back(t);
    }
    return r;
}

// Returns the error text, or an empty string when the table can be saved. The rate limit is
// skipped in mode "F", where the rate isn't used; in the other mode -99 passes and -100 is
// refused.
QString TTabelasPreco::Validar(const TTabela &t)
{
    if (t.Descricao.trimmed().isEmpty())
        return QStringLiteral("Dê um nome à tabela.");
    if (t.Modo != QLatin1String("F") && t.Acrescimo <= Decimal::fromInt(-100))
        return QStringLiteral("Desconto de 100% ou mais deixaria produto de graça. Corrija a taxa.");
    return QString();
}

// Throws with the text of Validar before anything is written. A code above 0 updates that table,
// and otherwise a new one is inserted; the returned code is how the caller learns the number of a
// new table.
int TTabelasPreco::Gravar(TTabela t)
{
    const QString erro = Validar(t);
    if (!erro.isEmpty())
        throw std::runtime_error(erro.toStdString());
    // Validar has already checked the rate of a blank mode as if it were "P", so storing "P" here
    // agrees with the check that was made.
    if (t.Modo.trimmed().isEmpty())
        t.Modo = QStringLiteral("P");
    QVariantHash p{{QStringLiteral("DES"), t.Descricao.trimmed()},
                   {QStringLiteral("MODO"), t.Modo},
                   {QStringLiteral("ACR"), v(t.Acrescimo.rounded(2))},
                   {QStringLiteral("ATV"), t.Ativo ? QStringLiteral("S") : QStringLiteral("N")},
                   {QStringLiteral("EMP"), d_.idEmpresa}};
    if (t.Codigo > 0) {
        p.insert(QStringLiteral("COD"), t.Codigo);
        d_.Conexao.execute(QStringLiteral("update TABELA_PRECO set DESCRICAO = :DES, MODO = :MODO, ACRESCIMO = :ACR, ATIVO = :ATV "
                                          "where CODIGO = :COD and FKEMPRESA = :EMP"),
                           p);
    } else {
        // The helper passes the code to the lambda. Inserting COD replaces an earlier value in the
        // hash, so the lambda would work again with a different code.
        t.Codigo = d_.InserirComProximoCodigo(QStringLiteral("TABELA_PRECO"), nullptr, [&](int codigo) {
            p.insert(QStringLiteral("COD"), codigo);
            d_.Conexao.execute(QStringLiteral("insert into TABELA_PRECO (CODIGO, DESCRICAO, MODO, ACRESCIMO, ATIVO, FKEMPRESA) "
                                              "values (:COD, :DES, :MODO, :ACR, :ATV, :EMP)"),
                               p);
        });
    }
    invalidar();
    return t.Codigo;
}

// Finds active products to add to a table. `mudou` comes back false only when the typed text is
// too short to search; the empty result then means "keep the list you have", not "nothing found".
// An empty search is valid and brings the first 300 by name.
std::vector<TTabelasPreco::TProduto> TTabelasPreco::Produtos(const QString &busca, bool &mudou)
{
    const QString t = busca.trimmed();
    QString sql = QStringLiteral("select first 300 CODIGO, DESCRICAO, PR_VENDA from PRODUTO where coalesce(ATIVO, 'S') = 'S' and EMPRESA = :EMP");
    QVariantHash p{{QStringLiteral("EMP"), d_.idEmpresa}};
    mudou = true;
    // Text made only of digits is taken as a product code or barcode; one other character makes it
    // a search by description.
    bool digitos = !t.isEmpty();
    for (const QChar c : t)
        digitos = digitos && c.isDigit();
    if (digitos) {
        bool ok = false;
        const int cod = t.toInt(&ok);
        sql += QStringLiteral("  and (CODIGO = :COD or CODBARRA = :BAR)");
        // A 13-digit barcode doesn't fit in an int, so toInt fails and the code is sent as 0,
        // leaving the barcode comparison to find the product.
        p.insert(QStringLiteral("COD"), ok ? cod : 0);
        p.insert(QStringLiteral("BAR"), t);
    } else if (!t.isEmpty()) {
        // One or two letters would match too much of the catalogue, so the method returns before
        // querying. Digits don't reach this test, since a short code such as 7 is a complete
        // search.
        if (t.size() < 3) {
            mudou = false;
            return {};
        }
        sql += QStringLiteral("  and upper(DESCRICAO) like :DES");
        p.insert(QStringLiteral("DES"), QStringLiteral("%") + t.toUpper() + QStringLiteral("%"));
    }
    sql += QStringLiteral(" order by DESCRICAO");
    std::vector<TProduto> r;
    db::Connection::ReadingScope leitura(d_.Conexao);
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(sql, p);
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asString(), dec(q.field(2))});
    return r;
}

// Rows come back only if the table belongs to the active company, which is what the join with
// TABELA_PRECO checks. Valor may be calculated instead of stored; Fator keeps the stored number,
// so the caller can still tell the two cases apart.
std::vector<TItem> TTabelasPreco::Itens(int tabela)
{
    std::vector<TItem> r;
    db::Connection::ReadingScope leitura(d_.Conexao);
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("select D.CODIGO, D.FK_PRODUTO, P.DESCRICAO, P.PR_VENDA, D.VALOR, D.FATOR from TABELA_PRECO_PROD_DETALHE D "
                          "join PRODUTO P on P.CODIGO = D.FK_PRODUTO join TABELA_PRECO T on T.CODIGO = D.FK_TAB_PRECO "
                          "where D.FK_TAB_PRECO = :TAB and T.FKEMPRESA = :EMP order by P.DESCRICAO, D.CODIGO"),
           {{QStringLiteral("TAB"), tabela}, {QStringLiteral("EMP"), d_.idEmpresa}});
    while (q.next()) {
        TItem i;
        i.Codigo = int(q.field(0).asInt());
        i.Produto = int(q.field(1).asInt());
        i.Descricao = q.field(2).asString();
        i.PrecoLista = dec(q.field(3));
        i.Valor = dec(q.field(4));
        i.Fator = dec(q.field(5));
        // A factor row is shown as the price it gives.
        if (i.Valor <= Decimal() && i.Fator > Decimal())
            i.Valor = TPrecoVenda::PrecoDoFator(i.PrecoLista, i.Fator);
        r.push_back(i);
    }
    return r;
}

// A row counts when it has a value or a factor above zero; a row with neither stays in the list
// but isn't counted.
QString TTabelasPreco::Resumo(const std::vector<TItem> &itens)
{
    int n = 0;
    for (const TItem &i : itens)
        if (i.Valor > Decimal() || i.Fator > Decimal())
            ++n;
    return n == 0 ? QStringLiteral("nenhum produto com preço nesta tabela") : QStringLiteral("%1 produto(s) com preço").arg(n);
}

// Adds a product with its current list price as the starting value and factor 0. An unknown
// product, one of another company, or one already in the table throws before the insert.
int TTabelasPreco::Incluir(int tabela, int produto)
{
    QString nome;
    Decimal preco;
    {
        db::Query q(d_.Conexao);
        // One statement brings the name, the price and the number of rows the product already has
        // in this table, so a duplicate can be reported by name.
        q.exec(QStringLiteral("select P.DESCRICAO, P.PR_VENDA, (select count(*) from TABELA_PRECO_PROD_DETALHE D where D.FK_TAB_PRECO = :TAB "
                              "and D.FK_PRODUTO = P.CODIGO) from PRODUTO P where P.CODIGO = :PROD and P.EMPRESA = :EMP"),
               {{QStringLiteral("TAB"), tabela}, {QStringLiteral("PROD"), produto}, {QStringLiteral("EMP"), d_.idEmpresa}});
        if (!q.next())
            throw std::runtime_error("Procure e selecione um produto na lista da esquerda.");
        nome = q.field(0).asString();
        preco = dec(q.field(1));
        if (q.field(2).asInt() > 0)
            throw std::runtime_error((QStringLiteral("\"") + nome.trimmed() + QStringLiteral("\" já está nesta tabela.")).toStdString());
    }
    const int codigo = d_.InserirComProximoCodigo(QStringLiteral("TABELA_PRECO_PROD_DETALHE"), nullptr, [&](int c) {
        d_.Conexao.execute(QStringLiteral("insert into TABELA_PRECO_PROD_DETALHE (CODIGO, FK_TAB_PRECO, FK_PRODUTO, VALOR, FATOR, FKEMPRESA) "
                                          "values (:COD, :TAB, :PROD, :VAL, 0, :EMP)"),
                           {{QStringLiteral("COD"), c},
                            {QStringLiteral("TAB"), tabela},
                            {QStringLiteral("PROD"), produto},
                            {QStringLiteral("VAL"), v(preco)},
                            {QStringLiteral("EMP"), d_.idEmpresa}});
    });
    invalidar();
    return codigo;
}

// Returns an error text, with nothing written, when both numbers are zero or less; an empty string
// means it was saved.
QString TTabelasPreco::GravarItem(int item, const Decimal &valor, const Decimal &fator)
{
    if (valor <= Decimal() && fator <= Decimal())
        return QStringLiteral("Informe o Preço ou o Fator deste produto.\r\n\r\nLinha sem os dois não vale nada na venda.");
    // Only one of the two is stored: a value of 12.50 with a factor of 0.9 saves 12.50 and factor
    // 0, while a value of 0 with 0.9 keeps the factor.
    const Decimal f = valor > Decimal() ? Decimal() : fator;
    d_.Conexao.execute(QStringLiteral("update TABELA_PRECO_PROD_DETALHE set VALOR = :VAL, FATOR = :FAT where CODIGO = :COD and FKEMPRESA = :EMP"),
                       {{QStringLiteral("VAL"), v(TPrecoVenda::Centavos(valor))},
                        {QStringLiteral("FAT"), v(f)},
                        {QStringLiteral("COD"), item},
                        {QStringLiteral("EMP"), d_.idEmpresa}});
    invalidar();
    return QString();
}

void TTabelasPreco::Retirar(int item)
{
    d_.Conexao.execute(QStringLiteral("delete from TABELA_PRECO_PROD_DETALHE where CODIGO = :COD and FKEMPRESA = :EMP"),
                       {{QStringLiteral("COD"), item}, {QStringLiteral("EMP"), d_.idEmpresa}});
    invalidar();
}

// Replaces the price of every item with the list price changed by the percentage and clears the
// factors, including prices typed by hand. The base is the list price, not the current value, so
// applying 10% twice doesn't compound. Returns the number of rows updated.
int TTabelasPreco::PreencherPrecos(int tabela, const Decimal &percentual)
{
    if (percentual <= Decimal::fromInt(-100))
        throw std::runtime_error("Com -100% ou menos o produto sairia de graça. Informe um valor maior.");
    // Itens has already limited the rows to the active company, which is why the update below can
    // go by item code alone.
    const std::vector<TItem> itens = Itens(tabela);
    // The updates share the transaction that invalidar() commits, so the table changes as a whole:
    // an error halfway rolls back the rows already updated and passes the exception on.
    db::Transaction &tx = d_.Conexao.shared();
    int n = 0;
    try {
        db::Query q(d_.Conexao, &tx);
        for (const TItem &i : itens) {
            q.exec(QStringLiteral("update TABELA_PRECO_PROD_DETALHE set VALOR = :VAL, FATOR = 0 where CODIGO = :COD"),
                   {{QStringLiteral("VAL"), v(TPrecoVenda::PrecoDaTaxa(i.PrecoLista, percentual))}, {QStringLiteral("COD"), i.Codigo}});
            ++n;
        }
    } catch (...) {
        d_.Conexao.rollback();
        throw;
    }
    invalidar();
    // The log shows the percentage as a multiplier: 10 is written as (100 + 10) / 100 = 1.1, and
    // -25 as 0.75.
    TLog::Info(QStringLiteral("TabelaPreco"), QStringLiteral("fator aplicado em lote"),
               QStringLiteral("tabela %1, fator %2, %3 produto(s)")
                   .arg(tabela)
                   .arg((Cem + percentual).divided(Cem, 4).toString())
                   .arg(n));
    return n;
}

// Gives one line per active table of the company for a single product. The cross join with the
// left join keeps tables where the product has no row yet; those come with Item 0, which
// GravarPainel reads as "insert".
std::vector<TLinhaPainel> TTabelasPreco::Painel(int produto)
{
    std::vector<TLinhaPainel> r;
    if (produto < 1)
        return r;
    db::Connection::ReadingScope leitura(d_.Conexao);
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("select T.CODIGO, T.DESCRICAO, coalesce(T.MODO, 'P'), coalesce(T.ACRESCIMO, 0), coalesce(D.CODIGO, 0), "
                          "P.PR_VENDA, D.VALOR, D.FATOR from TABELA_PRECO T cross join PRODUTO P left join TABELA_PRECO_PROD_DETALHE D "
                          "on D.FK_TAB_PRECO = T.CODIGO and D.FK_PRODUTO = P.CODIGO where P.CODIGO = :PROD and T.ATIVO = 'S' "
                          "and T.FKEMPRESA = :EMP and P.EMPRESA = :EMP order by T.DESCRICAO"),
           {{QStringLiteral("PROD"), produto}, {QStringLiteral("EMP"), d_.idEmpresa}});
    while (q.next()) {
        TLinhaPainel l;
        l.Tabela = int(q.field(0).asInt());
        l.NomeTabela = q.field(1).asString();
        l.Modo = q.field(2).asString().trimmed() == QLatin1String("F") ? QStringLiteral("F") : QStringLiteral("P");
        l.Taxa = dec(q.field(3));
        l.Item = int(q.field(4).asInt());
        l.PrecoLista = dec(q.field(5));
        const Decimal valor = dec(q.field(6)), fator = dec(q.field(7));
        // The stored value goes first and the factor is used only without one; with neither, Valor
        // keeps its initial state.
        if (valor > Decimal())
            l.Valor = valor;
        else if (fator > Decimal())
            l.Valor = TPrecoVenda::PrecoDoFator(l.PrecoLista, fator);
        r.push_back(l);
    }
    return r;
}

// Saves the price typed on a panel line: a price above zero updates the existing row or inserts a
// new one, and zero or less deletes the row if there is one. Returns true only when something was
// written, so a table that works by rate, or an empty price on a line without a row, gives false
// and leaves `l` untouched.
bool TTabelasPreco::GravarPainel(int produto, TLinhaPainel &l, const Decimal &valor)
{
    if (l.Modo != QLatin1String("F"))
        return false;
    // The conversion comes before the comparisons, so the choice between saving and deleting rests
    // on the amount that would be stored.
    const Decimal preco = TPrecoVenda::Centavos(valor);
    if (l.Item > 0 && preco > Decimal()) {
        d_.Conexao.execute(QStringLiteral("update TABELA_PRECO_PROD_DETALHE set VALOR = :VAL, FATOR = 0 where CODIGO = :COD"),
                           {{QStringLiteral("VAL"), v(preco)}, {QStringLiteral("COD"), l.Item}});
    } else if (l.Item == 0 && preco > Decimal()) {
        // The new code goes into the caller's line, so a second save of the same line updates this
        // row instead of inserting another.
        l.Item = d_.InserirComProximoCodigo(QStringLiteral("TABELA_PRECO_PROD_DETALHE"), nullptr, [&](int c) {
            d_.Conexao.execute(QStringLiteral("insert into TABELA_PRECO_PROD_DETALHE (CODIGO, FK_TAB_PRECO, FK_PRODUTO, VALOR, FATOR, FKEMPRESA) "
                                              "values (:COD, :TAB, :PROD, :VAL, 0, :EMP)"),
                               {{QStringLiteral("COD"), c},
                                {QStringLiteral("TAB"), l.Tabela},
                                {QStringLiteral("PROD"), produto},
                                {QStringLiteral("VAL"), v(preco)},
                                {QStringLiteral("EMP"), d_.idEmpresa}});
        });
    } else if (l.Item > 0) {
        d_.Conexao.execute(QStringLiteral("delete from TABELA_PRECO_PROD_DETALHE where CODIGO = :COD"), {{QStringLiteral("COD"), l.Item}});
        // Back to 0, so that typing a price again on this line inserts a new row.
        l.Item = 0;
    } else {
        return false;
    }
    l.Valor = preco > Decimal() ? preco : Decimal();
    invalidar();
    TLog::Info(QStringLiteral("Produto"), QStringLiteral("preco por tabela"),
               QStringLiteral("produto %1, tabela %2, preco %3").arg(produto).arg(l.Tabela).arg(l.Valor.toString(2)));
    return true;
}

} // namespace tabela_preco
