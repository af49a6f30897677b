/*
 * Holds one quotation in memory, header in FCab and items in FItens, and keeps it in step with
 * ORCAMENTO and ORCAMENTO_ITEM. Novo or Abrir comes first; the methods that set the customer,
 * discount or header then change memory only, until a saving method writes them. Writes run
 * through alterar, which commits them as one unit or undoes them, while the methods ending in Tx
 * work inside that transaction and never commit. Money flows one way: item totals are summed into
 * the subtotal, the discount is taken off, and Gravar and Finalizar spread that discount back over
 * the items.
 */
#include "sales/quotes/Orcamento.h"

#include "catalogue/PrecoVenda.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"

#include <QVariantHash>

#include <algorithm>

namespace orcamento {

namespace {

const Decimal kCem = Decimal::fromInt(100);
const QString kOrcamento = QStringLiteral("Orcamento");

// Codes start at 1, so 0 means no link and is stored as NULL rather than as a code that points to
// no row.
QVariant nulo0(int v) { return v > 0 ? QVariant(v) : QVariant(); }
// Blank text is stored as NULL, so the table does not mix empty strings and NULL. Other text keeps
// its own outer spaces.
QVariant texto(const QString &s) { return s.trimmed().isEmpty() ? QVariant() : QVariant(s); }
QVariant dec(const Decimal &d) { return QVariant::fromValue(d); }

// Runs SQL on a statement taken from the connection by its text. Callers that read rows close the
// query when they are done, before going on to other work.
std::shared_ptr<db::Query> rodar(db::Connection &c, const QString &sql, const QVariantHash &p = {})
{
    std::shared_ptr<db::Query> q = c.statement(sql);
    q->exec(sql, p);
    return q;
}

// Only the letter S, in either case, turns on the search inside names; a blank or any other letter
// means a search from the start of the name.
bool pesquisaPorParte(TDados &d)
{
    return d.Conexao
               .scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d.idEmpresa}})
               .toString()
               .trimmed()
               .toUpper()
        == u"S";
}

} // namespace

// ---------------------------------------------------------------- pure rules

TLinhaCodigoBarras LerLinhaCodigoBarras(const QString &texto)
{
    // Splits at the first star: "2,5*789" is 2.5 of code 789, and "2*3*4" is 2 of code "3*4".
    // Without a star, or with a quantity that cannot be parsed, Qtd keeps the default it was built
    // with.
    TLinhaCodigoBarras l;
    const int estrela = texto.indexOf(QLatin1Char('*'));
    if (estrela < 0) {
        l.Codigo = texto.trimmed();
        return l;
    }
    l.Codigo = texto.mid(estrela + 1).trimmed();
    // local format: "2,5" (a point as the thousands mark, as typed in Brazil)
    QString q = texto.left(estrela).trimmed();
    // The points must go before the comma becomes one, or the decimal mark would be removed as
    // well. "1.500,25" becomes 1500.25, and "2.5" is read as 25.
    q.remove(QLatin1Char('.'));
    q.replace(QLatin1Char(','), QLatin1Char('.'));
    if (const auto v = Decimal::parse(q))
        l.Qtd = v->rounded(3);
    return l;
}

// A price of zero is allowed, and so is 999999 itself; 999999.01 is refused.
void ValidarPreco(const Decimal &preco)
{
    if (preco < Decimal())
        throw EOrcamento(QStringLiteral("Atenção"), QStringLiteral("Valor Inválido!"));
    if (preco > Decimal::fromInt(999999))
        throw EOrcamento(QStringLiteral("Atenção"), QStringLiteral("Valor maior que o permitido!"));
}

// Unlike the price, a quantity of zero is refused; 99999 is still accepted.
void ValidarQuantidade(const Decimal &qtd)
{
    if (qtd <= Decimal())
        throw EOrcamento(QStringLiteral("Atenção"), QStringLiteral("Quantidade Inválida!"));
    if (qtd > Decimal::fromInt(99999))
        throw EOrcamento(QStringLiteral("Atenção"), QStringLiteral("Quantidade maior que o permitido!"));
}

// Splits a discount over the items in proportion to their totals, in whole cents that add up to
// the discount. The result has one share per total, in the same order, so the caller can pair them
// by index. An empty list, a subtotal of zero or less or a zero discount gives all zeros, which
// also keeps the division away from zero.
std::vector<Decimal> RatearDesconto(const std::vector<Decimal> &totais, const Decimal &desconto)
{
    std::vector<Decimal> r(totais.size(), Decimal(0, 2));
    Decimal subtotal;
    for (const Decimal &t : totais)
        subtotal += t;
    if (totais.empty() || subtotal <= Decimal() || desconto.isZero())
        return r;
    Decimal soma;
    size_t maior = 0;
    for (size_t i = 0; i < totais.size(); ++i) {
        // Multiplying before dividing leaves a single rounding per share.
        r[i] = (desconto * totais[i]).divided(subtotal, 2);
        soma += r[i];
        // With equal totals the last one wins, so the item that takes the remainder is the same on
        // every run.
        if (totais[i] >= totais[maior])
            maior = i;
    }
    // Rounded shares may miss the discount by some cents, and the largest item takes the
    // difference. For totals 10, 10 and 10 with a discount of 10.00, the shares are 3.33 each,
    // 9.99 together, and the last becomes 3.34.
    const Decimal resto = (desconto - soma).rounded(2);
    if (!resto.isZero())
        r[maior] = (r[maior] + resto).rounded(2);
    return r;
}

// The percentage is on the scale of 100: 7.5 on 200.00 gives 15.00.
Decimal DescontoDoPercentual(const Decimal &subtotal, const Decimal &percentual)
{
    return (subtotal * percentual).divided(kCem, 2);
}

// Works from the share still to pay, with six places before the final rounding. For 100.00 off
// 300.00 it is 100 - 66.666667, so 33.33. A subtotal of zero or less gives 0 and avoids the
// division.
Decimal PercentualDoDesconto(const Decimal &subtotal, const Decimal &desconto)
{
    if (subtotal <= Decimal())
        return Decimal(0, 2);
    return (kCem - ((subtotal - desconto) * kCem).divided(subtotal, 6)).rounded(2);
}

// Spaces and letter case are ignored; an unknown or empty state shows as a dash.
QString NomeDaSituacao(const QString &situacao)
{
    const QString s = situacao.trimmed().toUpper();
    if (s == u"A")
        return QStringLiteral("ABERTO");
    if (s == u"F")
        return QStringLiteral("FECHADO");
    if (s == u"C")
        return QStringLiteral("CANCELADO");
    if (s == u"I")
        return QStringLiteral("IMPORTADO");
    return QStringLiteral("-");
}

// Picks the unit price by precedence. A grade uses its own price and skips everything else; then
// comes a price agreed for the customer; last the price by quantity band, with or without
// promotion. A grade or product that is not found gives zero rather than an error, so callers that
// need the product to exist must check it themselves, as NovoItem does.
Decimal PrecoDoItem(TDados &dados, int produto, int grade, const Decimal &qtd, int cliente, const QDate &hoje)
{
    db::Connection &c = dados.Conexao;
    if (grade >= 1) {
        const auto q = rodar(c, QStringLiteral("SELECT PRECO FROM PRODUTO_GRADE WHERE CODIGO = :G"), {{QStringLiteral("G"), grade}});
        const Decimal p = q->next() ? q->field(0).asDecimal() : Decimal();
        q->close();
        return p;
    }
    const auto q = rodar(c,
                         QStringLiteral("SELECT PR_VENDA, INICIO_PROMOCAO, FIM_PROMOCAO, PRECO_PROMO_VAREJO, PRECO_PROMO_ATACADO, "
                                        "PRECO_ATACADO, QTD_ATACADO FROM PRODUTO WHERE CODIGO = :P"),
                         {{QStringLiteral("P"), produto}});
    if (!q->next()) {
        q->close();
        return Decimal();
    }
    const Decimal lista = q->field(0).asDecimal();
    const QDate inicio = q->field(1).asDate(), fim = q->field(2).asDate();
    const Decimal promoVarejo = q->field(3).asDecimal(), promoAtacado = q->field(4).asDecimal();
    const Decimal atacado = q->field(5).asDecimal(), qtdAtacado = q->field(6).asDecimal();
    q->close();
    // The customer's price returns before the promotion is looked at, so it applies even when the
    // promotion would be cheaper.
    Decimal tabela;
    if (cliente > 0 && TPrecoVenda::PrecoParaCliente(cliente, produto, lista, tabela))
        return tabela;
    // a promotion needs both days; without a start it has not begun
    const bool promocao = inicio.isValid() && fim.isValid() && inicio <= hoje && hoje <= fim;
    // A negative quantity counts as zero when the band is chosen.
    const Decimal quantidade = qtd > Decimal() ? qtd : Decimal();
    // Both calls pass the same prices and differ only in the dates. Empty dates tell the band rule
    // that no promotion is running, so the test for the promotion days stays here.
    if (promocao)
        return TPrecoVenda::PrecoPorFaixa(quantidade, fim, inicio, promoAtacado, promoVarejo, qtdAtacado, atacado, lista, hoje);
    return TPrecoVenda::PrecoPorFaixa(quantidade, QDate(), QDate(), promoAtacado, promoVarejo, qtdAtacado, atacado, lista, hoje);
}

// ---------------------------------------------------------------- the quotation

TOrcamento::TOrcamento(TDados &dados) : FDados(dados) {}

// Runs a change as one transaction: the work, then the optional hook, then the commit. An
// exception from any of the three undoes the database and the header in memory and reaches the
// caller. Calls must not be nested, because the inner commit would make half of the outer change
// permanent; inside it, use the Tx methods.
template <class F>
void TOrcamento::alterar(F &&f)
{
    const TCabecalhoOrcamento antes = FCab;
    try {
        f();
        // The hook runs with everything written but not committed, so throwing from it cancels the
        // whole change.
        if (AntesDeConfirmar)
            AntesDeConfirmar();
        FDados.Conexao.commit();
    } catch (...) {
        FDados.Conexao.rollback();
        // The header goes back before the items are read, because lerItens finds them by
        // FCab.Codigo.
        FCab = antes;
        try {
            lerItens();
            // This commit only ends the transaction opened by the reading. A second failure here
            // is swallowed so that the caller gets the first error, the one that explains what
            // went wrong.
            FDados.Conexao.commit();
        } catch (...) {
        }
        throw;
    }
}

// Creates an empty open quotation in the database at once, so that items have a code to hang on;
// SairSemItens removes it if none is added. The company's default seller is filled in, and stored
// as NULL when there is none.
int TOrcamento::Novo()
{
    TCabecalhoOrcamento c;
    c.Data = QDate::currentDate();
    c.Empresa = FDados.idEmpresa;
    c.Situacao = QStringLiteral("A");
    c.Subtotal = c.Desconto = c.Percentual = c.Total = Decimal(0, 2);
    c.Vendedor = FDados.Conexao
                     .scalar(QStringLiteral("SELECT VENDEDOR_PADRAO FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                             {{QStringLiteral("E"), c.Empresa}})
                     .toInt();
    // The earlier header is kept here because alterar takes its own copy only after FCab already
    // holds the new one. Its restore would bring back the blank header, so the outer catch puts
    // the earlier one in place.
    const TCabecalhoOrcamento antes = FCab;
    FCab = c;
    try {
        alterar([&] {
            FCab.Codigo = FDados.ProximoCodigoGerador(QStringLiteral("ORCAMENTO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_ORCAMENTO_ID"));
            FDados.Conexao.execute(QStringLiteral("INSERT INTO ORCAMENTO (CODIGO, DATA, SITUACAO, FKEMPRESA, FKVENDEDOR, SUBTOTAL, PERCENTUAL, "
                                                  "DESCONTO, TOTAL) VALUES (:C, :D, 'A', :E, :V, 0, 0, 0, 0)"),
                                   {{QStringLiteral("C"), FCab.Codigo},
                                    {QStringLiteral("D"), FCab.Data},
                                    {QStringLiteral("E"), nulo0(FCab.Empresa)},
                                    {QStringLiteral("V"), nulo0(FCab.Vendedor)}});
        });
    } catch (...) {
        FCab = antes;
        throw;
    }
    // The items are dropped only after the commit.
    FItens.clear();
    TLog::Passo(kOrcamento, QStringLiteral("novo orçamento"), QStringLiteral("orçamento %1").arg(FCab.Codigo));
    return FCab.Codigo;
}

// Loads the header and items of one quotation. The fields are read in the order of the select list
// through a running index, so a new column must go in the same place in both. An unknown code
// throws before FCab is touched, which leaves the quotation already in memory as it was.
void TOrcamento::Abrir(int codigo)
{
    const auto q = rodar(FDados.Conexao,
                         QStringLiteral("SELECT CODIGO, DATA, SITUACAO, FKEMPRESA, FKVENDEDOR, FK_CLIENTE, CLIENTE, CNPJ, TELEFONE, CELULAR, "
                                        "ENDERECO, NUMERO, BAIRRO, CIDADE, UF, CEP, FORMA_PAGAMENTO, VALIDADE, OBS, SUBTOTAL, PERCENTUAL, "
                                        "DESCONTO, TOTAL FROM ORCAMENTO WHERE CODIGO = :C"),
                         {{QStringLiteral("C"), codigo}});
    if (!q->next()) {
        q->close();
        throw EOrcamento(QStringLiteral("Atenção"), QStringLiteral("Orçamento %1 não encontrado.").arg(codigo));
    }
    TCabecalhoOrcamento c;
    int i = 0;
    c.Codigo = int(q->field(i++).asInt());
    c.Data = q->field(i++).asDate();
    c.Situacao = q->field(i++).asString().trimmed();
    c.Empresa = int(q->field(i++).asInt());
    c.Vendedor = int(q->field(i++).asInt());
    c.Cliente = int(q->field(i++).asInt());
    c.NomeCliente = q->field(i++).asString();
    c.Cnpj = q->field(i++).asString();
    c.Telefone = q->field(i++).asString();
    c.Celular = q->field(i++).asString();
    c.Endereco = q->field(i++).asString();
    c.Numero = q->field(i++).asString();
    c.Bairro = q->field(i++).asString();
    c.Cidade = q->field(i++).asString();
    c.UF = q->field(i++).asString();
    c.Cep = q->field(i++).asString();
    c.FormaPagamento = q->field(i++).asString();
    c.Validade = int(q->field(i++).asInt());
    c.Obs = q->field(i++).asString();
    c.Subtotal = q->field(i++).asDecimal().rounded(2);
    c.Percentual = q->field(i++).asDecimal().rounded(2);
    c.Desconto = q->field(i++).asDecimal().rounded(2);
    c.Total = q->field(i++).asDecimal().rounded(2);
    q->close();
    // The header must be in place first, since lerItens takes the code from it. The commit after
    // that ends the reading transaction.
    FCab = c;
    lerItens();
    FDados.Conexao.commit();
}

// Replaces the items in memory with the stored ones and does not commit, so it also sees changes
// pending in the current transaction. Without a quotation code the list is just emptied. The unit
// comes from the product, not from the item, and is blank when the product is gone; CODIGO settles
// the order when two items share an ITEM number.
void TOrcamento::lerItens()
{
    FItens.clear();
    if (FCab.Codigo < 1)
        return;
    const auto q = rodar(FDados.Conexao,
                         QStringLiteral("SELECT I.CODIGO, I.ITEM, I.FK_PRODUTO, I.FK_GRADE, I.DESCRICAO, P.UNIDADE, I.QTD, I.PRECO, I.TOTAL, "
                                        "I.DESCONTO FROM ORCAMENTO_ITEM I LEFT JOIN PRODUTO P ON P.CODIGO = I.FK_PRODUTO "
                                        "WHERE I.FK_ORCAMENTO = :O ORDER BY I.ITEM, I.CODIGO"),
                         {{QStringLiteral("O"), FCab.Codigo}});
    while (q->next()) {
        TItemOrcamento t;
        t.Codigo = int(q->field(0).asInt());
        t.Item = int(q->field(1).asInt());
        t.Produto = int(q->field(2).asInt());
        t.Grade = int(q->field(3).asInt());
        t.Descricao = q->field(4).asString();
        t.Unidade = q->field(5).asString().trimmed();
        t.Qtd = q->field(6).asDecimal();
        t.Preco = q->field(7).asDecimal();
        t.Total = q->field(8).asDecimal();
        t.Desconto = q->field(9).asDecimal();
        FItens.push_back(t);
    }
    q->close();
}

// Takes the edited header but keeps the four values the caller must not decide: code, company,
// state and subtotal. The subtotal belongs to the items and the state to Finalizar. Nothing is
// written until a saving method runs.
void TOrcamento::DefinirCabecalho(const TCabecalhoOrcamento &c)
{
    const int codigo = FCab.Codigo, empresa = FCab.Empresa;
    const QString situacao = FCab.Situacao;
    const Decimal subtotal = FCab.Subtotal;
    FCab = c;
    FCab.Codigo = codigo;
    FCab.Empresa = empresa;
    FCab.Situacao = situacao;
    FCab.Subtotal = subtotal;
    FCab.NomeCliente = FCab.NomeCliente.toUpper().left(50);
    FCab.Total = (FCab.Subtotal - FCab.Desconto).rounded(2);
}

// Writes the whole header from memory and leaves the commit to alterar. The total is worked out
// again first, so the stored subtotal, discount and total agree whatever was set before. Texts are
// cut to fixed lengths, except the notes, and an invalid date is stored as today. The company is
// not updated; it is fixed when the row is inserted.
void TOrcamento::gravarCabecalhoTx()
{
    FCab.Total = (FCab.Subtotal - FCab.Desconto).rounded(2);
    rodar(FDados.Conexao,
        QStringLiteral("UPDATE ORCAMENTO SET DATA = :DATA, SITUACAO = :SIT, FKVENDEDOR = :VEN, FK_CLIENTE = :CLI, CLIENTE = :NOME, "
                       "CNPJ = :CNPJ, TELEFONE = :FONE, CELULAR = :CEL, ENDERECO = :ENDE, NUMERO = :NUM, BAIRRO = :BAI, "
                       "CIDADE = :CID, UF = :UF, CEP = :CEP, FORMA_PAGAMENTO = :FPG, VALIDADE = :VAL, OBS = :OBS, "
                       "SUBTOTAL = :SUB, PERCENTUAL = :PER, DESCONTO = :DES, TOTAL = :TOT WHERE CODIGO = :C"),
        {{QStringLiteral("DATA"), FCab.Data.isValid() ? QVariant(FCab.Data) : QVariant(QDate::currentDate())},
         {QStringLiteral("SIT"), FCab.Situacao},
         {QStringLiteral("VEN"), nulo0(FCab.Vendedor)},
         {QStringLiteral("CLI"), nulo0(FCab.Cliente)},
         {QStringLiteral("NOME"), texto(FCab.NomeCliente.left(50))},
         {QStringLiteral("CNPJ"), texto(FCab.Cnpj.left(20))},
         {QStringLiteral("FONE"), texto(FCab.Telefone.left(13))},
         {QStringLiteral("CEL"), texto(FCab.Celular.left(13))},
         {QStringLiteral("ENDE"), texto(FCab.Endereco.left(50))},
         {QStringLiteral("NUM"), texto(FCab.Numero.left(10))},
         {QStringLiteral("BAI"), texto(FCab.Bairro.left(35))},
         {QStringLiteral("CID"), texto(FCab.Cidade.left(35))},
         {QStringLiteral("UF"), texto(FCab.UF.left(2))},
         {QStringLiteral("CEP"), texto(FCab.Cep.left(8))},
         {QStringLiteral("FPG"), texto(FCab.FormaPagamento.left(60))},
         {QStringLiteral("VAL"), FCab.Validade},
         {QStringLiteral("OBS"), texto(FCab.Obs)},
         {QStringLiteral("SUB"), dec(FCab.Subtotal)},
         {QStringLiteral("PER"), dec(FCab.Percentual)},
         {QStringLiteral("DES"), dec(FCab.Desconto)},
         {QStringLiteral("TOT"), dec(FCab.Total)},
         {QStringLiteral("C"), FCab.Codigo}});
}

void TOrcamento::GravarCabecalho()
{
    alterar([&] { gravarCabecalhoTx(); });
}

// Finds customers by name or by the start of the CNPJ. For "mar" the name pattern is "MAR%", or
// "%MAR%" when the company searches inside names. Blank text matches everyone with a name or CNPJ,
// up to the limit, and a limit below 1 is raised to 1.
std::vector<TClienteOrcamento> TOrcamento::ListarClientes(const QString &texto, int limite)
{
    const QString t = texto.trimmed().toUpper();
    const QString prefixo = pesquisaPorParte(FDados) ? QStringLiteral("%") : QString();
    const auto q = rodar(FDados.Conexao,
                         QStringLiteral("SELECT FIRST %1 CODIGO, RAZAO, CNPJ, ENDERECO, NUMERO, BAIRRO, MUNICIPIO, UF, CEP, FONE1, CELULAR1 "
                                        "FROM PESSOA WHERE CLI = 'S' AND (RAZAO LIKE :R OR CNPJ LIKE :D) ORDER BY RAZAO")
                             .arg(std::max(1, limite)),
                         {{QStringLiteral("R"), prefixo + t + QLatin1Char('%')}, {QStringLiteral("D"), t.left(14) + QLatin1Char('%')}});
    std::vector<TClienteOrcamento> r;
    while (q->next()) {
        TClienteOrcamento c;
        c.Codigo = int(q->field(0).asInt());
        c.Razao = q->field(1).asString().trimmed();
        c.Cnpj = q->field(2).asString().trimmed();
        c.Endereco = q->field(3).asString().trimmed();
        c.Numero = q->field(4).asString().trimmed();
        c.Bairro = q->field(5).asString().trimmed();
        c.Municipio = q->field(6).asString().trimmed();
        c.UF = q->field(7).asString().trimmed();
        c.Cep = q->field(8).asString().trimmed();
        c.Fone1 = q->field(9).asString().trimmed();
        c.Celular1 = q->field(10).asString().trimmed();
        r.push_back(c);
    }
    q->close();
    return r;
}

// Finds active products by code or by description. Text that is wholly a number is taken as a code
// and looked up exactly, so "123" does not search descriptions, while "12V" does, anywhere in the
// name.
std::vector<TProdutoOrcamento> TOrcamento::ListarProdutos(const QString &texto, int limite)
{
    const QString t = texto.trimmed().toUpper().left(100);
    bool numero = false;
    const qlonglong codigo = t.toLongLong(&numero);
    std::shared_ptr<db::Query> q;
    const QString campos = QStringLiteral("SELECT FIRST %1 CODIGO, DESCRICAO, UNIDADE, PR_VENDA, QTD_ATUAL FROM PRODUTO WHERE ATIVO = 'S' ")
                               .arg(std::max(1, limite));
    // The upper bound keeps the cast to int lossless. Zero, a negative or a larger number falls
    // through to the search by description.
    if (numero && !t.isEmpty() && codigo > 0 && codigo < 2147483647)
        q = rodar(FDados.Conexao, campos + QStringLiteral("AND CODIGO = :C"), {{QStringLiteral("C"), int(codigo)}});
    else
        q = rodar(FDados.Conexao, campos + QStringLiteral("AND DESCRICAO LIKE :D ORDER BY DESCRICAO"),
                  {{QStringLiteral("D"), QLatin1Char('%') + t + QLatin1Char('%')}});
    std::vector<TProdutoOrcamento> r;
    while (q->next()) {
        TProdutoOrcamento p;
        p.Codigo = int(q->field(0).asInt());
        p.Descricao = q->field(1).asString().trimmed();
        p.Unidade = q->field(2).asString().trimmed();
        p.PrVenda = q->field(3).asDecimal();
        p.QtdAtual = q->field(4).asDecimal();
        r.push_back(p);
    }
    q->close();
    return r;
}

std::vector<TVendedorOrcamento> TOrcamento::ListarVendedores()
{
    const auto q = rodar(FDados.Conexao, QStringLiteral("SELECT CODIGO, TRIM(NOME) FROM VENDEDORES ORDER BY NOME"));
    std::vector<TVendedorOrcamento> r;
    while (q->next())
        r.push_back({int(q->field(0).asInt()), q->field(1).asString()});
    q->close();
    return r;
}

// Copies the customer's data into the header in memory. A null pointer clears the link and the
// contact data but keeps NomeCliente, so a quotation can carry a typed name without a registered
// customer. Items already priced are not priced again for the new customer.
void TOrcamento::TomarCliente(const TClienteOrcamento *c)
{
    if (!c) {
        FCab.Cliente = 0;
        FCab.Endereco = FCab.Numero = FCab.Bairro = FCab.Cidade = FCab.UF = FCab.Cep = FCab.Cnpj = FCab.Telefone = FCab.Celular =
            QString();
        return;
    }
    FCab.Cliente = c->Codigo;
    FCab.NomeCliente = c->Razao.toUpper().left(50);
    FCab.Endereco = c->Endereco;
    FCab.Numero = c->Numero;
    FCab.Bairro = c->Bairro;
    FCab.Cidade = c->Municipio;
    FCab.UF = c->UF;
    FCab.Cep = c->Cep;
    FCab.Cnpj = c->Cnpj;
    FCab.Telefone = c->Fone1;
    FCab.Celular = c->Celular1;
}

// The percentage leads here: it is rounded first, and the discount comes from the rounded value,
// so what is shown reproduces the amount. For 80.00 at 12.5 the discount is 10.00 and the total
// 70.00.
void TOrcamento::AplicarPercentual(const Decimal &percentual)
{
    FCab.Percentual = percentual.rounded(2);
    FCab.Desconto = DescontoDoPercentual(FCab.Subtotal, FCab.Percentual);
    FCab.Total = (FCab.Subtotal - FCab.Desconto).rounded(2);
}

// The amount leads here and the percentage only describes it. With 100.00 off 300.00 the
// percentage becomes 33.33, yet the discount stays 100.00, where 33.33 percent would give 99.99.
// Without a positive subtotal the percentage is left unchanged.
void TOrcamento::AplicarDesconto(const Decimal &desconto)
{
    FCab.Desconto = desconto.rounded(2);
    FCab.Total = (FCab.Subtotal - FCab.Desconto).rounded(2);
    if (FCab.Subtotal > Decimal())
        FCab.Percentual = PercentualDoDesconto(FCab.Subtotal, FCab.Desconto);
}

// Prepares an item with description, unit and price but writes nothing; GravarItem stores it. The
// price depends on the customer now in the header, so the customer should be chosen before the
// items.
TItemOrcamento TOrcamento::NovoItem(int produto, int grade, const Decimal &qtd)
{
    const auto q = rodar(FDados.Conexao, QStringLiteral("SELECT DESCRICAO, UNIDADE FROM PRODUTO WHERE CODIGO = :P"),
                         {{QStringLiteral("P"), produto}});
    if (!q->next()) {
        q->close();
        throw EOrcamento(QStringLiteral("Atenção"), QStringLiteral("Produto não encontrado!"));
    }
    TItemOrcamento i;
    i.Produto = produto;
    i.Grade = grade;
    i.Descricao = q->field(0).asString().trimmed().left(100);
    i.Unidade = q->field(1).asString().trimmed();
    q->close();
    i.Qtd = qtd.rounded(3);
    i.Preco = PrecoDoItem(FDados, produto, grade, qtd, FCab.Cliente).rounded(2);
    i.Total = (i.Qtd * i.Preco).rounded(2);
    return i;
}

// Takes the subtotal from the stored items, including those changed earlier in this transaction,
// so it must run after the item is written. The discount stays a fixed amount while the subtotal
// moves: with 10.00 off, going from 100.00 to 150.00 gives a total of 140.00.
void TOrcamento::recalcularTx()
{
    {
        const auto q = rodar(FDados.Conexao, QStringLiteral("SELECT COALESCE(SUM(TOTAL), 0) FROM ORCAMENTO_ITEM WHERE FK_ORCAMENTO = :O"),
                             {{QStringLiteral("O"), FCab.Codigo}});
        FCab.Subtotal = (q->next() ? q->field(0).asDecimal() : Decimal()).rounded(2);
        q->close();
    }
    gravarCabecalhoTx();
}

void TOrcamento::CalculaTotais()
{
    alterar([&] { recalcularTx(); });
}

// Inserts the item when its code is below 1 and updates it otherwise, then brings the header
// totals up to date in the same transaction. All checks come before the first write. The total is
// always computed here from the rounded quantity and price, so a value sent by the caller is
// ignored.
void TOrcamento::GravarItem(TItemOrcamento &item)
{
    if (FCab.Codigo < 1)
        throw EOrcamento(QStringLiteral("Atenção"), QStringLiteral("Nenhum orçamento aberto."));
    if (FCab.Situacao == u"C")
        throw EOrcamento(QStringLiteral("Atenção"), QStringLiteral("Orçamento Cancelado não pode ser Alterado!"));
    ValidarPreco(item.Preco);
    ValidarQuantidade(item.Qtd);
    if (item.Descricao.trimmed().isEmpty())
        throw EOrcamento(QStringLiteral("Falta preencher"), QStringLiteral("Informe a Descrição do Produto"));
    item.Qtd = item.Qtd.rounded(3);
    item.Preco = item.Preco.rounded(2);
    item.Total = (item.Qtd * item.Preco).rounded(2);
    // The work is done on a copy. If the transaction fails, the caller's item does not keep a code
    // that was never stored, and a retry inserts it again.
    TItemOrcamento novo = item;
    alterar([&] {
        db::Connection &c = FDados.Conexao;
        const QVariantHash comum{{QStringLiteral("PRO"), nulo0(novo.Produto)},
                                 {QStringLiteral("GRA"), nulo0(novo.Grade)},
                                 {QStringLiteral("DES"), novo.Descricao.trimmed().left(100)},
                                 {QStringLiteral("QTD"), dec(novo.Qtd)},
                                 {QStringLiteral("PRE"), dec(novo.Preco)},
                                 {QStringLiteral("TOT"), dec(novo.Total)}};
        if (novo.Codigo < 1) {
            novo.Codigo = FDados.ProximoCodigoGerador(QStringLiteral("ORCAMENTO_ITEM"), QStringLiteral("CODIGO"),
                                                      QStringLiteral("GEN_ORCAMENTO_ITEM_ID"));
            {
                // The next number follows the highest in use, so gaps stay: after removing item 2
                // of 3, the next one is 4. An empty quotation starts at 1.
                const auto q = rodar(c, QStringLiteral("SELECT COALESCE(MAX(ITEM), 0) + 1 FROM ORCAMENTO_ITEM WHERE FK_ORCAMENTO = :O"),
                                     {{QStringLiteral("O"), FCab.Codigo}});
                novo.Item = q->next() ? int(q->field(0).asInt()) : 1;
                q->close();
            }
            QVariantHash p = comum;
            p.insert(QStringLiteral("C"), novo.Codigo);
            p.insert(QStringLiteral("O"), FCab.Codigo);
            p.insert(QStringLiteral("ITEM"), novo.Item);
            rodar(c, QStringLiteral("INSERT INTO ORCAMENTO_ITEM (CODIGO, FK_ORCAMENTO, ITEM, FK_PRODUTO, FK_GRADE, DESCRICAO, QTD, PRECO, "
                                     "TOTAL, DESCONTO) VALUES (:C, :O, :ITEM, :PRO, :GRA, :DES, :QTD, :PRE, :TOT, 0)"),
                      p);
        } else {
            // An update leaves ITEM and DESCONTO alone, so the item keeps its place and its share
            // until the discount is spread again.
            QVariantHash p = comum;
            p.insert(QStringLiteral("C"), novo.Codigo);
            rodar(c, QStringLiteral("UPDATE ORCAMENTO_ITEM SET FK_PRODUTO = :PRO, FK_GRADE = :GRA, DESCRICAO = :DES, QTD = :QTD, "
                                     "PRECO = :PRE, TOTAL = :TOT WHERE CODIGO = :C"),
                      p);
        }
        recalcularTx();
    });
    // the stored row in memory (reading the whole quotation again after every item costs a
    // round trip per item on a long quotation)
    auto it = std::find_if(FItens.begin(), FItens.end(), [&](const TItemOrcamento &x) { return x.Codigo == novo.Codigo; });
    if (it != FItens.end()) {
        // The update did not write the discount, so the copy in memory keeps the stored one
        // instead of whatever the caller sent.
        novo.Desconto = it->Desconto;
        *it = novo;
    } else {
        FItens.push_back(novo);
    }
    item = novo;
}

// The quotation code in the condition stops an item of another quotation from being removed. The
// totals follow in the same transaction, and the remaining items keep their numbers.
void TOrcamento::ExcluirItem(int codigoItem)
{
    alterar([&] {
        FDados.Conexao.execute(QStringLiteral("DELETE FROM ORCAMENTO_ITEM WHERE CODIGO = :C AND FK_ORCAMENTO = :O"),
                               {{QStringLiteral("C"), codigoItem}, {QStringLiteral("O"), FCab.Codigo}});
        recalcularTx();
        lerItens();
    });
}

// Adds an item from a typed or scanned line such as "3*789": read the line, check the quantity,
// find the product, price it, store it. The grade is 0, so the product's own price rules apply.
TItemOrcamento TOrcamento::AdicionarPorCodigoBarras(const QString &linha)
{
    const TLinhaCodigoBarras l = LerLinhaCodigoBarras(linha);
    if (l.Codigo.isEmpty())
        throw EOrcamento(QStringLiteral("Atenção"), QStringLiteral("Produto não encontrado!"));
    // the same limits as the grid, before anything is looked up
    ValidarQuantidade(l.Qtd);
    // the whole barcode, exactly (a statement kept prepared: the line is typed item after item)
    int produto = 0;
    {
        // If several products share a barcode, the lowest code is taken, so the choice is always
        // the same.
        const auto q = rodar(FDados.Conexao, QStringLiteral("SELECT FIRST 1 CODIGO FROM PRODUTO WHERE CODBARRA = :B ORDER BY CODIGO"),
                             {{QStringLiteral("B"), l.Codigo.left(40)}});
        if (q->next())
            produto = int(q->field(0).asInt());
        q->close();
    }
    if (produto < 1)
        throw EOrcamento(QStringLiteral("Atenção"), QStringLiteral("Produto não encontrado!"));
    TItemOrcamento i = NovoItem(produto, 0, l.Qtd);
    GravarItem(i);
    return i;
}

// The seller must be a registered code, but for the customer a name is enough, so an unregistered
// one passes.
void TOrcamento::validarCabecalho()
{
    if (FCab.Vendedor < 1)
        throw EOrcamento(QStringLiteral("Falta preencher"), QStringLiteral("Informe o Vendedor!"));
    if (FCab.NomeCliente.trimmed().isEmpty())
        throw EOrcamento(QStringLiteral("Falta preencher"), QStringLiteral("Informe o Cliente!"));
}

// Stores each item's share of the header discount. It must follow recalcularTx in the same
// transaction, as it relies on a fresh subtotal.
void TOrcamento::ratearTx()
{
    // the items as stored in this transaction, in ITEM order
    lerItens();
    if (FCab.Subtotal <= Decimal()) {
        // nothing to spread a discount over: no discount at all
        FCab.Desconto = FCab.Percentual = Decimal(0, 2);
        // The header was already written with the old discount, so it is written again; this also
        // brings the total back to the subtotal.
        gravarCabecalhoTx();
    }
    std::vector<Decimal> totais;
    for (const TItemOrcamento &i : FItens)
        totais.push_back(i.Total);
    // The shares line up with FItens by index. A zero discount gives zero shares, which clears
    // those left from an earlier save.
    const std::vector<Decimal> partes = RatearDesconto(totais, FCab.Desconto);
    std::shared_ptr<db::Query> u;
    for (size_t k = 0; k < FItens.size(); ++k) {
        // Unchanged items are skipped, so saving again without changes sends no item updates.
        if (FItens[k].Desconto == partes[k])
            continue;
        rodar(FDados.Conexao, QStringLiteral("UPDATE ORCAMENTO_ITEM SET DESCONTO = :D WHERE CODIGO = :C"),
                               {{QStringLiteral("D"), dec(partes[k])}, {QStringLiteral("C"), FItens[k].Codigo}});
        FItens[k].Desconto = partes[k];
    }
}

// Saves without changing the state. The order matters: the subtotal is refreshed before the
// discount is spread over it. The log entry comes after the commit, so it never reports a save
// that was undone.
void TOrcamento::Gravar()
{
    validarCabecalho();
    alterar([&] {
        recalcularTx();
        ratearTx();
    });
    TLog::Passo(kOrcamento, QStringLiteral("orçamento gravado"), QStringLiteral("orçamento %1").arg(FCab.Codigo));
}

// Closes the quotation as 'F'. It needs at least one stored item, counted in the database rather
// than in memory, besides the header checks that Gravar makes.
void TOrcamento::Finalizar()
{
    const int itens = FDados.Conexao
                          .scalar(QStringLiteral("SELECT COUNT(*) FROM ORCAMENTO_ITEM WHERE FK_ORCAMENTO = :O"),
                                  {{QStringLiteral("O"), FCab.Codigo}})
                          .toInt();
    if (itens == 0)
        throw EOrcamento(QStringLiteral("Falta preencher"), QStringLiteral("Informe os Itens do Orçamento!"));
    validarCabecalho();
    const QString antes = FCab.Situacao;
    try {
        alterar([&] {
            // The state is set before recalcularTx because that call writes the header; set later,
            // the stored row could keep the old state.
            FCab.Situacao = QStringLiteral("F");
            recalcularTx();
            ratearTx();
        });
    } catch (...) {
        FCab.Situacao = antes;
        throw;
    }
    TLog::Info(kOrcamento, QStringLiteral("orçamento finalizado"),
               QStringLiteral("orçamento %1 | total %2").arg(FCab.Codigo).arg(FCab.Total.toString(2)));
}

// Removes a quotation left without items and says whether it did. Only a row still in state 'A' is
// deleted, so an empty one in another state stays and the result is false. Counting and deleting
// share one transaction.
bool TOrcamento::SairSemItens()
{
    if (FCab.Codigo < 1)
        return false;
    bool excluiu = false;
    alterar([&] {
        const int itens = FDados.Conexao
                              .scalar(QStringLiteral("SELECT COUNT(*) FROM ORCAMENTO_ITEM WHERE FK_ORCAMENTO = :O"),
                                      {{QStringLiteral("O"), FCab.Codigo}})
                              .toInt();
        if (itens == 0)
            excluiu = FDados.Conexao.execute(QStringLiteral("DELETE FROM ORCAMENTO WHERE CODIGO = :C AND SITUACAO = 'A'"),
                                             {{QStringLiteral("C"), FCab.Codigo}})
                > 0;
    });
    return excluiu;
}

} // namespace orcamento
