/*
 * Keeps one pre-sale order in memory (header FCab, lines FItens) in step with its rows in the
 * database. Novo or Abrir loads an order first; the later changes act on the code held in FCab. A
 * change runs inside alterar, which wraps numaTransacao: the lambda writes the rows and the
 * header, the AntesDeConfirmar hook runs, then comes the commit. On a failure the database rolls
 * back and FCab returns to its earlier copy, while FItens is touched after the commit. The AoSair
 * functions are plain arithmetic on one line and store nothing. Two free functions at the end
 * decide whether a discount passes the company's limit and whether the user may act.
 */
#include "presale/PedidoTolvisa.h"

#include "catalogue/PrecoVenda.h"
#include "core/data/Dados.h"

#include <algorithm>

namespace presale {

using db::Decimal;

namespace {

const Decimal kCem = Decimal::fromInt(100);

// Brings an amount to cents with the default mode of rounded(); AoSairQuantidade asks for HalfEven
// by name where it needs that mode.
Decimal d2(const Decimal &v) { return v.rounded(2); }

// Runs `f` as one transaction of the shared connection: committed when it ends, rolled back
// (and the failure passed on) when it throws.
template <class F>
void numaTransacao(TDados &dados, F &&f)
{
    // The commit stands inside the try, so a commit that fails is rolled back and reported just
    // like a failure of f itself.
    try {
        f();
        dados.Conexao.commit();
    } catch (...) {
        dados.Conexao.rollback();
        throw;
    }
}

// A statement the connection keeps prepared, run with these parameters: the counter runs the
// same few statements at every item, and preparing one again is a round trip to the server.
std::shared_ptr<db::Query> rodar(db::Connection &c, const QString &sql, const QVariantHash &p = {})
{
    // The query belongs to the connection's kept statements, so the result should be read, and
    // closed where rows may remain, before the same SQL is run again.
    std::shared_ptr<db::Query> q = c.statement(sql);
    q->exec(sql, p);
    return q;
}

// The columns of an item in the order lerItens and the writes' RETURNING give them.
const QLatin1String kColunasItem("CODIGO, ITEM, ID_PRODUTO, PRODUTO, UNIDADE, FK_GRADE, QTD, PRECO, VALOR_ITEM, VDESCONTO, "
                                 "PVDESCONTO, TOTAL, SITUACAO");

// Reads the fields by position, so the order here must follow kColunasItem exactly; a column added
// there in the middle shifts each one after it. SITUACAO is trimmed so that a padded value still
// equals "X" or "F".
TItemTolvisa itemDaLinha(const db::Query &q)
{
    TItemTolvisa i;
    i.Codigo = int(q.field(0).asInt());
    i.Item = int(q.field(1).asInt());
    i.IdProduto = int(q.field(2).asInt());
    i.Produto = q.field(3).asString();
    i.Unidade = q.field(4).asString();
    i.FkGrade = int(q.field(5).asInt());
    i.Qtd = q.field(6).asDecimal();
    i.Preco = q.field(7).asDecimal();
    i.ValorItem = q.field(8).asDecimal();
    i.VDesconto = q.field(9).asDecimal();
    i.PVDesconto = q.field(10).asDecimal();
    i.Total = q.field(11).asDecimal();
    i.Situacao = q.field(12).asString().trimmed();
    return i;
}

} // namespace

// Loads nothing: until Novo or Abrir has run, FCab.Codigo is 0 and the writing methods have no
// order to act on. The TDados reference must outlive the object.
TPedidoTolvisa::TPedidoTolvisa(TDados &dados) : FDados(dados) {}

void TPedidoTolvisa::alterar(const std::function<void()> &f)
{
    // The rollback undoes the database only. The lambdas change FCab before or while they write,
    // so this copy is what brings the header in memory back to the stored state.
    const TCabecalhoTolvisa antes = FCab;
    try {
        numaTransacao(FDados, [&] {
            f();
            if (AntesDeConfirmar)
                AntesDeConfirmar();
        });
    } catch (...) {
        FCab = antes;
        throw;
    }
}

// An optional is used rather than a plain 0 so that "the company has no default customer" is
// remembered too and not queried again. Novo fills it from the row it reads anyway, and Abrir
// empties it.
int TPedidoTolvisa::clientePadrao()
{
    // read once per order: every store of the header needs it when the order has no customer
    if (!FClientePadrao)
        FClientePadrao = FDados.Conexao
                             .scalar(QStringLiteral("SELECT CLIENTE_PADRAO FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                     {{QStringLiteral("E"), FDados.idEmpresa}})
                             .toInt();
    return *FClientePadrao;
}

// Builds the header in a local variable, stores it in one transaction and only then makes it the
// current order, so a failed insert leaves the order loaded before untouched.
int TPedidoTolvisa::Novo()
{
    TCabecalhoTolvisa c;
    c.Empresa = FDados.idEmpresa;
    c.Usuario = FDados.idUsuario;
    c.Emissao = QDate::currentDate();
    c.Situacao = QStringLiteral("X");
    db::Connection &con = FDados.Conexao;
    {
        // A company without a row in VENDAS_PARAMETROS leaves customer and salesperson at 0, which
        // the insert below turns into NULL.
        const auto q = rodar(con, QStringLiteral("SELECT CLIENTE_PADRAO, VENDEDOR_PADRAO FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                             {{QStringLiteral("E"), c.Empresa}});
        if (q->next()) {
            c.Cliente = int(q->field(0).asInt());
            c.Vendedor = int(q->field(1).asInt());
        }
        q->close();
    }
    FClientePadrao = c.Cliente;
    if (c.Usuario > 0) {
        // The user's own salesperson replaces the company's default only when it is above 0; a
        // user without one keeps the default read above.
        const QVariant v = con.scalar(QStringLiteral("SELECT FK_VENDEDOR FROM USUARIOS WHERE CODIGO = :U"),
                                      {{QStringLiteral("U"), c.Usuario}});
        if (!v.isNull() && v.toInt() > 0)
            c.Vendedor = v.toInt();
    }
    numaTransacao(FDados, [&] {
        c.Codigo = FDados.ProximoCodigoGerador(QStringLiteral("TOLVISA_MASTER"), QStringLiteral("CODIGO"),
                                               QStringLiteral("GEN_TOLVISA_MASTER"));
        // The zeros and the 'X' are the same state the header has in memory, so FCab needs no
        // reading back. Customer and salesperson codes that are not above 0 go in as NULL and so
        // do not refer to a row numbered 0.
        con.execute(QStringLiteral("INSERT INTO TOLVISA_MASTER (CODIGO, FKEMPRESA, FK_USUARIO, ID_CLIENTE, FK_VENDEDOR, "
                                   "DATA_EMISSAO, SUBTOTAL, DESCONTO, PERCENTUAL, TOTAL, SITUACAO) VALUES (:C, :E, :U, :CLI, "
                                   ":V, :D, 0, 0, 0, 0, 'X')"),
                    {{QStringLiteral("C"), c.Codigo},
                     {QStringLiteral("E"), c.Empresa},
                     {QStringLiteral("U"), c.Usuario},
                     {QStringLiteral("CLI"), c.Cliente > 0 ? QVariant(c.Cliente) : QVariant()},
                     {QStringLiteral("V"), c.Vendedor > 0 ? QVariant(c.Vendedor) : QVariant()},
                     {QStringLiteral("D"), c.Emissao}});
    });
    FCab = c;
    FItens.clear();
    return c.Codigo;
}

// Replaces the current order only once the header row has been found: with an unknown code
// ETolvisa is thrown before FCab or FItens change.
void TPedidoTolvisa::Abrir(int codigo)
{
    const auto r = rodar(FDados.Conexao,
                         QStringLiteral("SELECT CODIGO, FKEMPRESA, FK_USUARIO, ID_CLIENTE, FK_VENDEDOR, DATA_EMISSAO, SUBTOTAL, "
                                        "DESCONTO, TOTAL, OBSERVACOES, SITUACAO FROM TOLVISA_MASTER WHERE CODIGO = :C"),
                         {{QStringLiteral("C"), codigo}});
    const db::Query &q = *r;
    if (!r->next())
        throw ETolvisa(QStringLiteral("Tolvisa %1 não encontrada.").arg(codigo));
    TCabecalhoTolvisa c;
    c.Codigo = int(q.field(0).asInt());
    c.Empresa = int(q.field(1).asInt());
    c.Usuario = int(q.field(2).asInt());
    c.Cliente = int(q.field(3).asInt());
    c.Vendedor = int(q.field(4).asInt());
    c.Emissao = q.field(5).asDate();
    c.Subtotal = q.field(6).asDecimal();
    c.Desconto = q.field(7).asDecimal();
    c.Total = q.field(8).asDecimal();
    c.Observacoes = q.field(9).asString();
    c.Situacao = q.field(10).asString().trimmed();
    r->close();
    FCab = c;
    // The next header store that needs the default customer reads it afresh for this order.
    FClientePadrao.reset();
    lerItens();
}

void TPedidoTolvisa::lerItens()
{
    FItens.clear();
    // The order by ITEM, then CODIGO, is the one GravarItem sorts by, and NovoItem relies on it
    // when it takes the last line's number as the highest.
    const auto q = rodar(FDados.Conexao,
                         QStringLiteral("SELECT %1 FROM TOLVISA_DETALHE WHERE FK_TOLVISA = :T ORDER BY ITEM, CODIGO").arg(kColunasItem),
                         {{QStringLiteral("T"), FCab.Codigo}});
    while (q->next())
        FItens.push_back(itemDaLinha(*q));
}

// Works out a line without storing it; Codigo stays 0, which is how GravarItem knows to insert.
// The price is chosen in steps: the list price must be above 0, then a chosen variant's own price
// replaces it, or, with no variant, the customer's table price.
TItemTolvisa TPedidoTolvisa::NovoItem(int produto, int grade)
{
    const auto q = rodar(FDados.Conexao, QStringLiteral("SELECT DESCRICAO, UNIDADE, PR_VENDA FROM PRODUTO WHERE CODIGO = :P"),
                         {{QStringLiteral("P"), produto}});
    if (!q->next())
        throw ETolvisa(QStringLiteral("Produto não encontrado."));
    TItemTolvisa i;
    i.IdProduto = produto;
    i.Produto = q->field(0).asString();
    i.Unidade = q->field(1).asString();
    const Decimal lista = q->field(2).asDecimal();
    q->close();
    // the product's own price decides, also when a variant has one
    if (lista <= Decimal())
        throw ETolvisa(QStringLiteral("Produto está com o preço inválido"));
    Decimal preco = lista;
    if (grade > 0) {
        i.FkGrade = grade;
        const Decimal pg = FDados.Conexao
                               .scalar(QStringLiteral("SELECT PRECO FROM PRODUTO_GRADE WHERE CODIGO = :G"),
                                       {{QStringLiteral("G"), grade}})
                               .value<Decimal>();
        // A variant with no price above 0 sells at the list price: list 10,00 and variant 0 give
        // 10,00, variant 12,00 gives 12,00. The customer's table is not consulted once a variant
        // is chosen.
        if (pg > Decimal())
            preco = pg;
    } else {
        Decimal tabela;
        // The table price counts only when the call returns true; otherwise the list price stays.
        if (TPrecoVenda::PrecoParaCliente(FCab.Cliente, produto, lista, tabela))
            preco = tabela;
    }
    i.Item = FItens.empty() ? 1 : FItens.back().Item + 1;
    i.Preco = preco;
    // No multiplication is needed because a new line starts with quantity 1,000 and no discount.
    i.ValorItem = d2(preco);
    i.Total = i.ValorItem;
    return i;
}

// Keeps the discount in reais as it stands and recomputes value and total around it: price 10,00,
// quantity 3 and discount 2,00 give a value of 30,00 and a total of 28,00.
void TPedidoTolvisa::AoSairPreco(TItemTolvisa &i)
{
    i.ValorItem = d2(i.Preco * i.Qtd);
    i.Total = i.ValorItem - i.VDesconto;
}

void TPedidoTolvisa::AoSairQuantidade(TItemTolvisa &i)
{
    using R = Decimal::Rounding;
    // Both factors and their product are rounded to three places, half to even, before the result
    // goes to cents: 1,234 x 2,99 = 3,68966 becomes 3,690 and then 3,69.
    i.ValorItem = d2((i.Qtd.rounded(3, R::HalfEven) * i.Preco.rounded(3, R::HalfEven)).rounded(3, R::HalfEven));
    i.Total = (i.ValorItem - i.VDesconto).rounded(2, R::HalfEven);
}

// The percentage is the input here and the amount in reais follows from it: 10 % of 45,00 is 450 /
// 100 = 4,50, which leaves a total of 40,50.
void TPedidoTolvisa::AoSairDescontoPercentual(TItemTolvisa &i)
{
    i.VDesconto = (i.PVDesconto * i.ValorItem).divided(kCem, 2);
    i.Total = i.ValorItem - i.VDesconto;
}

// The reverse of the percentage box: the amount is the input and the percentage follows. A line
// whose value is not above 0 keeps the percentage it had, since there is nothing to measure it
// against.
void TPedidoTolvisa::AoSairDescontoValor(TItemTolvisa &i)
{
    i.Total = i.ValorItem - i.VDesconto;
    if (i.ValorItem > Decimal())
        i.PVDesconto = PercentualDoDesconto(i.ValorItem, i.VDesconto);
}

Decimal TPedidoTolvisa::PercentualDoDesconto(const Decimal &valor, const Decimal &desconto)
{
    if (valor <= Decimal())
        return Decimal(0, 2);
    // The division keeps ten places so that only the last step rounds to two: a discount of 10,00
    // on 30,00 gives 2000 / 30 = 66,6666666667, then 33,3333333333, then 33,33.
    return d2(kCem - ((valor - desconto) * kCem).divided(valor, 10));
}

// Takes the lines as a parameter because FItens still holds the state before the change while the
// transaction runs. An empty list gives 0,00 for both sums; gravarCabecalho derives the total.
void TPedidoTolvisa::recalcularCabecalho(const std::vector<TItemTolvisa> &itens)
{
    Decimal subtotal(0, 2), desconto(0, 2);
    for (const TItemTolvisa &i : itens) {
        subtotal += i.ValorItem;
        desconto += i.VDesconto;
    }
    FCab.Subtotal = subtotal;
    FCab.Desconto = desconto;
    gravarCabecalho();
}

// Writes the whole header, not just the field that changed, so FCab must be current when it is
// called. Callers run it inside alterar, which supplies the commit and restores FCab on failure.
void TPedidoTolvisa::gravarCabecalho()
{
    // Covers an order created without a customer as well as a call to DefinirCliente with a code
    // below 1.
    if (FCab.Cliente < 1)
        FCab.Cliente = clientePadrao();
    // The total is derived at each store and never taken from a caller, so it cannot drift from
    // subtotal and discount.
    FCab.Total = FCab.Subtotal - FCab.Desconto;
    FDados.Conexao.execute(QStringLiteral("UPDATE TOLVISA_MASTER SET ID_CLIENTE = :CLI, FK_VENDEDOR = :V, SUBTOTAL = :S, "
                                          "DESCONTO = :D, TOTAL = :T, OBSERVACOES = :O, SITUACAO = :SIT WHERE CODIGO = :C"),
                           {{QStringLiteral("CLI"), FCab.Cliente > 0 ? QVariant(FCab.Cliente) : QVariant()},
                            {QStringLiteral("V"), FCab.Vendedor > 0 ? QVariant(FCab.Vendedor) : QVariant()},
                            {QStringLiteral("S"), QVariant::fromValue(FCab.Subtotal)},
                            {QStringLiteral("D"), QVariant::fromValue(FCab.Desconto)},
                            {QStringLiteral("T"), QVariant::fromValue(FCab.Total)},
                            {QStringLiteral("O"), FCab.Observacoes.left(250)},
                            {QStringLiteral("SIT"), FCab.Situacao},
                            {QStringLiteral("C"), FCab.Codigo}});
}

// Inserts or updates one line and rewrites the header totals in the same transaction, working on a
// copy of the lines. After the commit, the copy becomes FItens and the caller's item takes the
// values as stored, with its code.
void TPedidoTolvisa::GravarItem(TItemTolvisa &i)
{
    i.Total = i.ValorItem - i.VDesconto;
    // The list and the item change only once the transaction is committed: an item whose store
    // failed is stored again as new, not as a row that was rolled back.
    std::vector<TItemTolvisa> itens = FItens;
    TItemTolvisa gravado;
    alterar([&] {
        // Description and unit are cut to 100 and 3 characters before the write, and a variant of
        // 0 is stored as NULL.
        QVariantHash p{{QStringLiteral("T"), FCab.Codigo},
                       {QStringLiteral("ITEM"), i.Item},
                       {QStringLiteral("P"), i.IdProduto},
                       {QStringLiteral("DESC"), i.Produto.left(100)},
                       {QStringLiteral("UN"), i.Unidade.left(3)},
                       {QStringLiteral("G"), i.FkGrade > 0 ? QVariant(i.FkGrade) : QVariant()},
                       {QStringLiteral("Q"), QVariant::fromValue(i.Qtd)},
                       {QStringLiteral("PR"), QVariant::fromValue(i.Preco)},
                       {QStringLiteral("VI"), QVariant::fromValue(i.ValorItem)},
                       {QStringLiteral("VD"), QVariant::fromValue(i.VDesconto)},
                       {QStringLiteral("PD"), QVariant::fromValue(i.PVDesconto)},
                       {QStringLiteral("TOT"), QVariant::fromValue(i.Total)}};
        // the row as stored (amounts in the columns' scale) comes back with the write
        QString sql;
        // An insert leaves CODIGO out, since the database assigns it and RETURNING brings it back.
        // The update also asks for FK_TOLVISA, so a code that belongs to another order matches
        // nothing and ends in the error below.
        if (i.Codigo <= 0) {
            sql = QStringLiteral("INSERT INTO TOLVISA_DETALHE (FK_TOLVISA, ITEM, ID_PRODUTO, PRODUTO, UNIDADE, FK_GRADE, QTD, PRECO, "
                                 "VALOR_ITEM, VDESCONTO, PVDESCONTO, TOTAL, SUBTOTAL, SITUACAO) VALUES (:T, :ITEM, :P, :DESC, :UN, "
                                 ":G, :Q, :PR, :VI, :VD, :PD, :TOT, 0, 'X') RETURNING %1");
        } else {
            sql = QStringLiteral("UPDATE TOLVISA_DETALHE SET ITEM = :ITEM, ID_PRODUTO = :P, PRODUTO = :DESC, UNIDADE = :UN, "
                                 "FK_GRADE = :G, QTD = :Q, PRECO = :PR, VALOR_ITEM = :VI, VDESCONTO = :VD, PVDESCONTO = :PD, "
                                 "TOTAL = :TOT WHERE CODIGO = :C AND FK_TOLVISA = :T RETURNING %1");
            p.insert(QStringLiteral("C"), i.Codigo);
        }
        const auto q = rodar(FDados.Conexao, sql.arg(kColunasItem), p);
        // an UPDATE that found no row still returns one, of nulls
        if (!q->hasOutputRow() || q->field(0).isNull())
            throw ETolvisa(QStringLiteral("Item %1 não encontrado na Tolvisa %2.").arg(i.Codigo).arg(FCab.Codigo));
        gravado = itemDaLinha(*q);
        // The totals must count the line as it will be after the commit, so the stored version
        // replaces the old one by code, or is added when the code is new.
        const auto k = std::find_if(itens.begin(), itens.end(), [&](const TItemTolvisa &x) { return x.Codigo == gravado.Codigo; });
        if (k == itens.end())
            itens.push_back(gravado);
        else
            *k = gravado;
        recalcularCabecalho(itens);
    });
    // Restores the order of lerItens, since a new line was put at the end and an edited one may
    // carry another Item number.
    std::stable_sort(itens.begin(), itens.end(),
                     [](const TItemTolvisa &a, const TItemTolvisa &b) { return std::pair(a.Item, a.Codigo) < std::pair(b.Item, b.Codigo); });
    FItens = std::move(itens);
    i = gravado;
}

// The totals are computed from the lines without the deleted one before FItens is changed. The
// remaining lines keep their Item numbers.
void TPedidoTolvisa::ExcluirItem(int codigo)
{
    std::vector<TItemTolvisa> itens = FItens;
    std::erase_if(itens, [&](const TItemTolvisa &x) { return x.Codigo == codigo; });
    alterar([&] {
        FDados.Conexao.execute(QStringLiteral("DELETE FROM TOLVISA_DETALHE WHERE CODIGO = :C AND FK_TOLVISA = :T"),
                               {{QStringLiteral("C"), codigo}, {QStringLiteral("T"), FCab.Codigo}});
        recalcularCabecalho(itens);
    });
    FItens = std::move(itens);
}

// Changes the header alone; lines already stored keep the price they were given under the former
// customer. A code below 1 becomes the default customer in gravarCabecalho.
void TPedidoTolvisa::DefinirCliente(int codigo)
{
    alterar([&] {
        FCab.Cliente = codigo;
        gravarCabecalho();
    });
}

// A code of 0, the blank entry of a list, is stored as NULL.
void TPedidoTolvisa::DefinirVendedor(int codigo)
{
    alterar([&] {
        FCab.Vendedor = codigo;
        gravarCabecalho();
    });
}

void TPedidoTolvisa::DefinirObservacoes(const QString &texto)
{
    alterar([&] {
        // Cut after the conversion, because upper-casing can lengthen a text ("ß" becomes "SS").
        FCab.Observacoes = texto.toUpper().left(250);
        gravarCabecalho();
    });
}

// Replaces the discounts the lines had with shares of one amount. Three lines of 10,00 with a
// discount of 10,00: the percentage is 33,33, each share 3,33, the sum 9,99, and the last line
// gets the missing 0,01 and ends at 3,34.
void TPedidoTolvisa::AplicarDesconto(const Decimal &desconto)
{
    if (desconto <= Decimal() || FCab.Subtotal <= Decimal())
        return;
    // A discount equal to the subtotal passes and brings the total to 0.
    if (desconto > FCab.Subtotal)
        throw ETolvisa(QStringLiteral("Desconto maior que o valor do pedido."));
    alterar([&] {
        FCab.Desconto = desconto;
        gravarCabecalho();
        const Decimal p = PercentualDoDesconto(FCab.Subtotal, desconto);
        // the items in the order they were inserted; the last absorbs the rounding
        db::Query q(FDados.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, VALOR_ITEM FROM TOLVISA_DETALHE WHERE FK_TOLVISA = :T ORDER BY CODIGO"),
               {{QStringLiteral("T"), FCab.Codigo}});
        // The rows are read into memory first, so the updates below do not run while the same
        // table is still being read.
        std::vector<std::pair<int, Decimal>> itens;
        while (q.next())
            itens.emplace_back(int(q.field(0).asInt()), q.field(1).asDecimal());
        Decimal soma;
        std::vector<Decimal> partes;
        for (const auto &[codigo, valor] : itens) {
            const Decimal d = (valor * p).divided(kCem, 2);
            soma += d;
            partes.push_back(d);
        }
        // The difference may be negative as well, when the shares were rounded up. The test is
        // needed because back() on an empty vector is undefined.
        if (!partes.empty())
            partes.back() += desconto - soma;
        // The database works out TOTAL from its own VALOR_ITEM, so value, discount and total of
        // the row agree.
        for (size_t k = 0; k < itens.size(); ++k)
            FDados.Conexao.execute(QStringLiteral("UPDATE TOLVISA_DETALHE SET VDESCONTO = :D, PVDESCONTO = :P, TOTAL = VALOR_ITEM - :D "
                                                  "WHERE CODIGO = :C"),
                                   {{QStringLiteral("D"), QVariant::fromValue(partes[k])},
                                    {QStringLiteral("P"), QVariant::fromValue(p)},
                                    {QStringLiteral("C"), itens[k].first}});
    });
    // The updates went straight to the table, so the lines in memory are read again, after the
    // commit.
    lerItens();
}

// Sets the state on the lines and the header together, with the totals taken from the stored rows
// and not from FItens.
void TPedidoTolvisa::mudarSituacao(const QString &s, bool exigeItens)
{
    alterar([&] {
        // the totals as the stored items give them, in the same transaction as the states
        const auto q = rodar(FDados.Conexao,
                             QStringLiteral("SELECT COUNT(*), COALESCE(SUM(VALOR_ITEM), 0), COALESCE(SUM(VDESCONTO), 0) "
                                            "FROM TOLVISA_DETALHE WHERE FK_TOLVISA = :T"),
                             {{QStringLiteral("T"), FCab.Codigo}});
        // An aggregate without GROUP BY gives one row even for an order without lines, and
        // COALESCE turns its NULL sums into 0.
        q->next();
        const qint64 itens = q->field(0).asInt();
        FCab.Subtotal = q->field(1).asDecimal();
        FCab.Desconto = q->field(2).asDecimal();
        q->close();
        // Thrown before the first update; alterar then puts back the subtotal and discount just
        // overwritten in FCab.
        if (exigeItens && itens == 0)
            throw ETolvisa(QStringLiteral("Pedido sem itens."));
        FDados.Conexao.execute(QStringLiteral("UPDATE TOLVISA_DETALHE SET SITUACAO = :S WHERE FK_TOLVISA = :T"),
                               {{QStringLiteral("S"), s}, {QStringLiteral("T"), FCab.Codigo}});
        FCab.Situacao = s;
        gravarCabecalho();
    });
    // Done after the commit, so a failed change leaves the lines in memory in their former state.
    for (TItemTolvisa &i : FItens)
        i.Situacao = s;
}

void TPedidoTolvisa::Finalizar()
{
    mudarSituacao(QStringLiteral("F"), true);
}

// Unlike Finalizar, accepts an order without lines, so one opened by mistake can still be
// cancelled.
void TPedidoTolvisa::Cancelar()
{
    mudarSituacao(QStringLiteral("C"), false);
}

} // namespace presale

#include "base/dialogo/Autorizacao.h"

namespace presale {

// The limit itself is still allowed: with a limit of 10, a discount of 10,00 % passes and 10,01 %
// does not. A limit of 0 means that no discount counts as above it.
bool DescontoAcimaDoLimite(TDados &dados, const db::Decimal &percentual)
{
    const db::Decimal limite = dados.Conexao
                                   .scalar(QStringLiteral("SELECT DESCONTO_MAXIMO FROM EMPRESA WHERE CODIGO = :E"),
                                           {{QStringLiteral("E"), dados.idEmpresa}})
                                   .value<db::Decimal>();
    return limite > db::Decimal() && percentual > limite;
}

// Grants an edit or a deletion at once when the logged user's row for the screen holds 'S'.
// Otherwise, whether there is no user, no row or another value, the answer is the supervisor's.
bool PermitirTolvisa(TDados &dados, TAcaoTolvisa acao)
{
    // Indexed by the enum's value, so the texts must stay in the order of TAcaoTolvisa.
    static const char *const motivos[] = {"Alterar Tolvisa", "Excluir Tolvisa", "Desconto acima do limite na Tolvisa"};
    const QString motivo = QString::fromUtf8(motivos[int(acao)]);
    if (acao != TAcaoTolvisa::DescontoAcimaDoLimite && dados.idUsuario > 0) {
        // The column name goes into the SQL as text, which a parameter cannot do; it is one of
        // these two constants and never typed input.
        const QString coluna = acao == TAcaoTolvisa::Alterar ? QStringLiteral("EDITAR") : QStringLiteral("EXCLUIR");
        const QString v = dados.Conexao
                              .scalar(QStringLiteral("SELECT P.%1 FROM PEMISSOES P JOIN TELAS T ON T.CODIGO = P.FKTELA "
                                                     "WHERE T.TELA = 'MnVuk' AND P.FKUSUARIO = :U")
                                          .arg(coluna),
                                      {{QStringLiteral("U"), dados.idUsuario}})
                              .toString()
                              .trimmed();
        if (v == u"S")
            return true;
    }
    return TAutorizacaoSupervisor::Autorizar(motivo);
}

} // namespace presale
