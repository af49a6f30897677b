/*
 * Reads, checks, saves, deletes and lists the rows of FORMA_PAGAMENTO, and supplies the fixed code
 * tables and small rules that decide which options a payment form may have. Type and destination
 * are one-letter codes, compared after trimming and upper-casing. Saving goes through ValidarForma
 * first, then one UPDATE text serves both new and existing rows. Deleting counts the form's uses
 * in other tables inside the transaction that would remove it, and stops when there are any;
 * Inativar switches a form off without removing its row. The list query is only built here, not
 * run.
 */
#include "finance/CadastroFormas.h"

#include "base/log/Log.h"
#include "core/cash/TravaFormaPagamento.h"
#include "core/data/Dados.h"
#include "core/data/UnidadeTrabalho.h"
#include "platform/db/Database.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <stdexcept>

namespace financeiro {

namespace {

QString u(const char *s) { return QString::fromUtf8(s); }

// Codes are passed through this before being compared, so " c" from the database or a caller
// equals "C".
QString normal(const QString &s) { return s.trimmed().toUpper(); }

using dados::emTransacao;

} // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The letters are what FORMA_PAGAMENTO.TIPO stores; TefHabilitado, ItensFinanciamento and
// ValidarForma test the same letters, so changing one here means changing it there too.
const std::vector<CodigoLegenda> &TiposPagamento()
{
    static const std::vector<CodigoLegenda> t = {
        {"D", u("DINHEIRO"), u("Dinheiro"), {}},
        {"Q", u("CHEQUE"), u("Cheque"), {}},
        {"F", u("CRÉDITO LOJA"), u("Crédito loja"), {}},
        {"X", u("DEPÓSITO"), u("Depósito"), {}},
        {"C", u("CARTÃO DE CRÉDITO"), u("Cartão de crédito"), {}},
        {"E", u("CARTÃO DE DÉBITO"), u("Cartão de débito"), {}},
        {"B", u("BOLETO BANCÁRIO"), u("Boleto bancário"), {}},
        {"R", u("VALE REFEIÇÃO (VOUCHER)"), u("Vale refeição"), {}},
        {"O", u("VALE COMBUSTÍVEL (VOUCHER)"), u("Vale combustível"), {}},
        {"P", u("VALE PRESENTE (VOUCHER)"), u("Vale presente"), {}},
        {"V", u("CONVÊNIO"), u("Convênio"), {}},
        {"T", u("OUTROS"), u("Outros"), {}},
        {"A", u("CARTÃO TEF"), u("Cartão TEF"), {}},
        {"I", u("PAGAMENTO INSTANTÂNEO (PIX)"), u("PIX"), {}},
    };
    return t;
}

// The letters are stored in GERACR, and some carry rules elsewhere: "X" and "D" make ValidarForma
// demand an account, and "R" is the destination that lets a customer be set. The same letter means
// something else in TiposPagamento: "C" is a credit card there and the customer's ledger here.
const std::vector<CodigoLegenda> &DestinosDinheiro()
{
    static const std::vector<CodigoLegenda> t = {
        {"X", u("Entra no caixa"), u("Entra no caixa"),
         u("O valor entra na gaveta e no fechamento do caixa. É o dinheiro, o PIX e o cartão do dia a dia.")},
        {"R", u("Gera título no contas a receber"), u("Contas a receber"),
         u("Abre parcelas no contas a receber, com o número de parcelas e o intervalo desta tela.")},
        {"C", u("Lança na ficha (conta corrente) do cliente"), u("Ficha do cliente"),
         u("Grava na ficha do cliente (a \"notinha\"). Não gera título nem entra no caixa.")},
        {"T", u("Troca / vale (não entra dinheiro)"), u("Troca / vale"),
         u("Fecha a venda sem lastro: é o vale de troca. A movimentação fica na trilha de auditoria do VUK.")},
        {"D", u("Depósito em conta"), u("Depósito em conta"), u("Abre a tela de depósito para escolher a conta e o comprovante.")},
        {"N", u("Nenhum movimento financeiro"), u("Nenhum"), u("Nada acontece no financeiro. Use quando outro módulo cuida do dinheiro.")},
    };
    return t;
}

namespace {
// Linear search by normalized code: " x " among the destinations gives "Entra no caixa". An empty
// or unknown code gives "(não definido)", so a row with a missing type still has something to
// show.
QString legendaGrade(const std::vector<CodigoLegenda> &t, const QString &codigo)
{
    const QString c = normal(codigo);
    for (const auto &i : t)
        if (!c.isEmpty() && i.codigo == c)
            return i.grade;
    return QStringLiteral("(não definido)");
}
} // namespace

QString LegendaGradeTipo(const QString &codigo) { return legendaGrade(TiposPagamento(), codigo); }
QString LegendaGradeDestino(const QString &codigo) { return legendaGrade(DestinosDinheiro(), codigo); }

// Positions matter: 0, 1 and 2 are the provider numbers LerFormaPagamento derives from USA_TEF and
// USA_SUPERTEF and Gravar turns back into those columns. Inserting an entry in the middle would
// shift the meaning of the number.
QStringList ProvedoresTef() { return {u("Nenhum (sem TEF)"), u("PayGo Digital"), u("SuperTEF / SmartTEF")}; }

// ItensFinanciamento offers the numbers 0 to 3, which fit the positions of this list, and
// FinanciamentoAjustado falls back to 0, its undefined entry. Keep the order.
QStringList Financiamentos()
{
    return {u("Não Definido (Perguntar)"), u("A VISTA"), u("Parcelado Emissor"), u("Parcelado Estabelecimento"), u("Pré Datado"),
            u("Crédito Emissor")};
}

QStringList BandeirasCartao()
{
    return {u("(sem bandeira definida)"), u("Visa"), u("MasterCard"), u("American Express"), u("Sorocred"), u("Diners Club"), u("Elo"),
            u("Hipercard"), u("Aura"), u("Cabal"), u("Alelo"), u("BanesCard"), u("CalCard"), u("Credz"), u("Discover"), u("GoodCard"),
            u("GreenCard"), u("Hiper"), u("JCB"), u("Mais"), u("MaxVan"), u("Policard"), u("RedeCompras"), u("Sodexo"), u("ValeCard"),
            u("Verocheque"), u("VR"), u("Ticket")};
}

// An inactive form gets false whatever its type. "I" passes here although ItensFinanciamento has
// no items for it, so the two answers must not be taken for one another.
bool TefHabilitado(const QString &tipo, bool ativo)
{
    static const QStringList t{"C", "E", "R", "P", "O", "A", "I"};
    return ativo && t.contains(normal(tipo));
}

// Which provider is chosen makes no difference, only whether there is one. With provider 1, "C"
// gives 0 to 3, "E" gives 0 and 1, and the vouchers and "A" give just 0. Other types, or provider
// 0, give an empty list.
std::vector<int> ItensFinanciamento(const QString &tipo, int provedor)
{
    if (provedor <= 0)
        return {};
    const QString t = normal(tipo);
    if (t == u"C")
        return {0, 1, 2, 3};
    if (t == u"E")
        return {0, 1};
    if (t == u"R" || t == u"P" || t == u"O" || t == u"A")
        return {0};
    return {};
}

// Keeps the choice when the new list still has it. Going from credit to debit with 3 selected, the
// list is {0, 1} and the result is 0; an empty list also gives 0, so 0 does not prove that the
// item is on offer.
int FinanciamentoAjustado(int atual, const std::vector<int> &itens)
{
    return std::find(itens.begin(), itens.end(), atual) != itens.end() ? atual : 0;
}

// Gravar applies this rule too: a customer set on a form with another destination, or on an
// inactive form, is written as null.
bool ClienteHabilitado(const QString &destino, bool ativo) { return ativo && normal(destino) == u"R"; }

// Fields are read by position, so the SELECT's column order and the indexes below must change
// together. Returns nullopt when no row has the code.
std::optional<FormaPagamento> LerFormaPagamento(db::Connection &c, int codigo)
{
    db::Query q(c, &c.reading());
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, TIPO, GERACR, ATALHO, ATIVO, SUGERE_CEDULAS, USAVD, USACR, USA_CREDITO_CLIENTE, "
                          "EXIGE_CAPTURA_CART, FKCONTADESTINO, FK_PESSOA, TAXA, DIAS, PARCELAS, INTERVALO, USA_TEF, USA_SUPERTEF, "
                          "TIPO_FINANCIAMENTOTEF, BANDEIRA_PADRAO FROM FORMA_PAGAMENTO WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    if (!q.next())
        return std::nullopt;
    auto s = [&q](int i) { return normal(q.field(i).asString()); };
    FormaPagamento f;
    f.codigo = int(q.field(0).asInt());
    f.descricao = q.field(1).asString().trimmed();
    f.tipo = s(2);
    f.destino = s(3);
    f.atalho = s(4);
    // Empty counts as yes for these two flags, and any other text than "S" counts as no.
    f.ativo = s(5).isEmpty() || s(5) == u"S";
    f.sugereCedulas = s(6).isEmpty() || s(6) == u"S";
    // Here only an explicit "N" turns the flag off; empty or unexpected text leaves it on.
    f.usaVenda = s(7) != u"N";
    f.usaFinanceiro = s(8) != u"N";
    // The opposite default: without an explicit "S" these stay off.
    f.usaCreditoCliente = s(9) == u"S";
    f.exigeCaptura = s(10) == u"S";
    f.conta = int(q.field(11).asInt());
    f.pessoa = int(q.field(12).asInt());
    f.taxa = q.field(13).isNull() ? Decimal(0, 2) : q.field(13).asDecimal();
    f.dias = int(q.field(14).asInt());
    // A missing number of instalments means one, not zero.
    f.parcelas = q.field(15).isNull() ? 1 : int(q.field(15).asInt());
    f.intervalo = int(q.field(16).asInt());
    // When both columns hold "S", USA_TEF wins and the provider is 1. Gravar then writes "S" in
    // only one of them.
    f.provedor = s(17) == u"S" ? 1 : (s(18) == u"S" ? 2 : 0);
    // Null leaves the field unset, which is different from 0; Gravar writes an unset value back as
    // null.
    if (!q.field(19).isNull())
        f.financiamento = int(q.field(19).asInt());
    f.bandeira = q.field(20).asString().trimmed();
    q.close();
    return f;
}

// Stops at the first refusal, in the order name, type, shortcut, account, and names the field at
// fault in the last member. Nullopt means the form may be saved. Nothing is written, and the
// lookups use the connection's reading transaction.
std::optional<Recusa> ValidarForma(db::Connection &c, const FormaPagamento &f)
{
    const QString nome = f.descricao.trimmed();
    if (nome.isEmpty())
        return Recusa{u("Falta preencher"), u("Digite o nome da forma de pagamento."), QStringLiteral("nome")};
    {
        // Leaving out the form's own code lets an existing form be saved under its unchanged name.
        db::Query q(c, &c.reading());
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM FORMA_PAGAMENTO WHERE UPPER(TRIM(DESCRICAO)) = :N AND CODIGO <> :C"),
               {{QStringLiteral("N"), nome.toUpper()}, {QStringLiteral("C"), f.codigo}});
        if (q.next())
            return Recusa{u("Nome repetido"),
                          u("Já existe outra forma de pagamento chamada \"") + nome
                              + u("\". Escolha um nome diferente: o fechamento do caixa identifica a forma pelo nome, e dois iguais duplicam o lançamento."),
                          QStringLiteral("nome")};
    }
    if (normal(f.tipo).isEmpty())
        return Recusa{u("Falta escolher"),
                      u("Escolha o tipo do pagamento. É ele que diz ao cupom fiscal como a venda foi paga, e a nota é recusada sem ele."),
                      QStringLiteral("tipo")};
    // The shortcut is optional; only a filled one has to be unique, again ignoring the form's own
    // row.
    const QString atalho = normal(f.atalho);
    if (!atalho.isEmpty()) {
        db::Query q(c, &c.reading());
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM FORMA_PAGAMENTO WHERE UPPER(TRIM(ATALHO)) = :A AND CODIGO <> :C"),
               {{QStringLiteral("A"), atalho}, {QStringLiteral("C"), f.codigo}});
        if (q.next())
            return Recusa{u("Atalho repetido"),
                          u("A letra \"") + atalho + u("\" já está em outra forma de pagamento. No caixa o atalho chamaria sempre a mesma, e nunca as duas."),
                          QStringLiteral("atalho")};
    }
    // Either the destination or the type can demand an account. Type "C" with destination "R" is
    // refused when the account is 0, while type "F" with destination "C" passes without one.
    const QString d = normal(f.destino), t = normal(f.tipo);
    if ((d == u"X" || d == u"D" || t == u"C" || t == u"E") && f.conta <= 0)
        return Recusa{u("Falta escolher"),
                      u("Escolha a conta de destino. É nela que o valor entra no fechamento do caixa, e sem conta o lançamento fica sem dono."),
                      QStringLiteral("conta")};
    return std::nullopt;
}

// Each entry is a table, its column holding the form's code, and the label shown after the count.
// A place left out of this list does not stop Excluir from deleting a form used there. A table or
// column the database lacks is skipped by ContarUsos.
const std::vector<LugarUso> &LugaresDeUso()
{
    static const std::vector<LugarUso> l = {
        {"VENDAS_FPG", "ID_FORMA", u("venda(s)")},
        {"CAIXA", "FPG", u("lançamento(s) no caixa")},
        {"RESUMO_CAIXA", "FPG", u("fechamento(s) de caixa")},
        {"CRECEBER", "FPG_VENDA", u("título(s) a receber")},
        {"CPAGAR", "FK_FPG", u("título(s) a pagar")},
        {"CRRECEBIMENTO_LOTE", "FK_FPG", u("recebimento(s) em lote")},
        {"CPPAGAMENTO_LOTE", "FK_FPG", u("pagamento(s) em lote")},
        {"ORCAMENTO", "FK_FPG", u("orçamento(s)")},
        {"PESSOA_CONTA", "FK_FPG", u("lançamento(s) na ficha do cliente")},
        {"CHATBOOT_PEDIDO_FPG", "FK_FPG", u("pedido(s) do robô")},
        {"EMPRESA", "COD_FPG_DINHEIRO", u("empresa(s) com esta forma como dinheiro")},
    };
    return l;
}

// Works in three steps: ask the catalogue which places exist, join one SELECT per place into a
// single statement, then sum the results. With `tx` the count runs inside the caller's
// transaction, as Excluir needs; without it, in the reading transaction.
Usos ContarUsos(db::Connection &c, int forma, db::Transaction *tx, const std::vector<LugarUso> &lugares)
{
    db::Transaction *t = tx ? tx : &c.reading();
    // The places whose column this database has. Names are compared with the catalogue's (only
    // the list's tables are read from it, their names bound as values); only the names of the
    // list above ever become statement text.
    QSet<QString> existentes;
    {
        QStringList tabelas{QStringLiteral("FPG_USO_RESUMO")};
        for (const LugarUso &l : lugares)
            if (!tabelas.contains(l.tabela))
                tabelas << l.tabela;
        QStringList marcas;
        QVariantHash p;
        for (int i = 0; i < tabelas.size(); ++i) {
            marcas << QStringLiteral(":T%1").arg(i);
            p.insert(QStringLiteral("T%1").arg(i), tabelas[i]);
        }
        if (!marcas.isEmpty()) {
            db::Query q(c, t);
            // Catalogue names are padded with blanks, so both parts are trimmed to give keys such
            // as "CAIXA.FPG", the same form as `nome` below.
            q.exec(QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) || '.' || TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
                                  "WHERE RDB$RELATION_NAME IN (%1)")
                       .arg(marcas.join(QStringLiteral(", "))),
                   p);
            while (q.next())
                existentes.insert(q.field(0).asString());
        }
    }
    // The large tables are counted by their summary (FPG_USO_RESUMO): the rows of difference its
    // triggers write, added up by place. The back office folds them at its start once they have
    // piled up.
    static const QHash<QString, int> resumidos{{QStringLiteral("VENDAS_FPG.ID_FORMA"), 0}, {QStringLiteral("CAIXA.FPG"), 1},
                                               {QStringLiteral("CRECEBER.FPG_VENDA"), 3}, {QStringLiteral("CPAGAR.FK_FPG"), 4},
                                               {QStringLiteral("PESSOA_CONTA.FK_FPG"), 8}};
    // A database without the summary table has every place counted directly with COUNT(*).
    const bool comResumo = existentes.contains(QStringLiteral("FPG_USO_RESUMO.QTD"));
    // Table and column names cannot be bound as parameters, so they go into the statement text and
    // must look like plain upper-case identifiers of at most 63 characters. An entry that does not
    // match is skipped.
    static const QRegularExpression nomeValido(QStringLiteral("^[A-Z][A-Z0-9_$]{0,62}$"));
    QStringList partes;
    std::vector<int> ordem;
    for (int i = 0; i < int(lugares.size()); ++i) {
        const LugarUso &l = lugares[i];
        if (!nomeValido.match(l.tabela).hasMatch() || !nomeValido.match(l.coluna).hasMatch())
            continue;
        const QString nome = l.tabela + QLatin1Char('.') + l.coluna;
        if (!existentes.contains(nome))
            continue;
        // The first column is the place's position in `lugares`, which tells the rows of the union
        // apart whatever order they arrive in. SUM over no rows is null, hence the COALESCE to 0.
        // LUGAR comes from `resumidos`, looked up by name, so it does not depend on that position.
        if (comResumo && resumidos.contains(nome))
            partes << QStringLiteral("SELECT %1, COALESCE(SUM(QTD), 0) FROM FPG_USO_RESUMO WHERE FK_FPG = :F AND LUGAR = %2")
                          .arg(i)
                          .arg(resumidos.value(nome));
        else
            partes << QStringLiteral("SELECT %1, COUNT(*) FROM %2 WHERE %3 = :F").arg(i).arg(l.tabela, l.coluna);
        ordem.push_back(i);
    }
    // From here on `u` is the result and hides the text function of the same name.
    Usos u;
    // With no place to query there is no statement to run, and the total stays 0.
    if (partes.isEmpty())
        return u;
    std::vector<qint64> n(lugares.size(), 0);
    db::Query q(c, t);
    q.exec(partes.join(QStringLiteral(" UNION ALL ")), {{QStringLiteral("F"), forma}});
    while (q.next())
        n[q.field(0).asInt()] = q.field(1).asInt();
    // Lines follow the order of `lugares`, and places with no use are left out: 12 sales and 1
    // order give a total of 13 and two lines, the first "12 venda(s)".
    for (int i : ordem)
        if (n[i] > 0) {
            u.total += n[i];
            u.linhas << QString::number(n[i]) + QLatin1Char(' ') + lugares[i].rotulo;
        }
    return u;
}

// `situacao` 1 keeps the active forms, 2 the inactive ones, and other values keep both; a null
// ATIVO counts as active. `coluna` picks both the searched field and the sort: 0 is the code,
// anything else the description. Typed text travels in `params`, never in the SQL text.
ConsultaLista ConsultaFormas(int situacao, int coluna, bool crescente, const QString &texto)
{
    ConsultaLista c;
    QStringList cond;
    if (situacao == 1)
        cond << QStringLiteral("COALESCE(ATIVO, 'S') = 'S'");
    else if (situacao == 2)
        cond << QStringLiteral("COALESCE(ATIVO, 'S') <> 'S'");
    const QString t = texto.trimmed();
    if (!t.isEmpty()) {
        if (coluna == 0) {
            bool ok = false;
            const qint64 n = t.toLongLong(&ok);
            // Text that is not a number searches for code -1, so "abc" finds no normal code
            // instead of dropping the filter and listing everything.
            c.params.insert(QStringLiteral("COD"), ok ? n : qint64(-1));
            cond << QStringLiteral("CODIGO = :COD");
        } else {
            // The pattern and the escape clause appended to the LIKE below belong together; change
            // them as a pair.
            c.params.insert(QStringLiteral("TXT"), PadraoDeBusca(t, false));
            cond << QStringLiteral("DESCRICAO LIKE :TXT") + QLatin1String(kEscapeLike);
        }
    }
    c.sql = QStringLiteral("SELECT CODIGO, DESCRICAO, TIPO, GERACR, ATALHO, USAVD, ATIVO FROM FORMA_PAGAMENTO")
            + (cond.isEmpty() ? QString() : QStringLiteral(" WHERE ") + cond.join(QStringLiteral(" AND ")))
            + (coluna == 0 ? QStringLiteral(" ORDER BY CODIGO") : QStringLiteral(" ORDER BY DESCRICAO"))
            + (crescente ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    return c;
}

// One pass over the table gives all three numbers, because COUNT skips the nulls that IIF yields
// for rows outside the condition. Three forms, one of them inactive and one active but with USAVD
// 'N', give 3, 2 and 1.
ContadoresFormas LerContadoresFormas(db::Connection &c)
{
    ContadoresFormas n;
    db::Query q(c, &c.reading());
    q.exec(QStringLiteral("SELECT COUNT(*), COUNT(IIF(COALESCE(ATIVO, 'S') = 'S', 1, NULL)), "
                          "COUNT(IIF(COALESCE(ATIVO, 'S') = 'S' AND COALESCE(USAVD, 'S') <> 'N', 1, NULL)) FROM FORMA_PAGAMENTO"));
    if (q.next()) {
        n.todas = q.field(0).asInt();
        n.ativas = q.field(1).asInt();
        n.naVenda = q.field(2).asInt();
    }
    q.close();
    return n;
}

QString TextoTotaisFormas(const ContadoresFormas &n)
{
    return QStringLiteral("%1 forma(s) cadastrada(s)   ·   %2 ativa(s)   ·   %3 oferecida(s) no fechamento da venda").arg(n.todas).arg(n.ativas).arg(n.naVenda);
}

TCadastroFormas::TCadastroFormas(TDados &dados) : d_(dados) {}

// A code above 0 updates that row; otherwise a new code is obtained and a row inserted. Returns
// the code saved. A refusal from ValidarForma becomes an exception carrying only its message, so a
// caller wanting the field at fault must call ValidarForma itself.
int TCadastroFormas::Gravar(const FormaPagamento &f)
{
    if (const auto r = ValidarForma(d_.Conexao, f))
        throw std::runtime_error(r->mensagem.toStdString());
    d_.Conexao.commit();
    // Empty text is stored as null, not as an empty string.
    auto texto = [](const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    auto sn = [](bool b) { return b ? QStringLiteral("S") : QStringLiteral("N"); };
    // Values are cut to a fixed length here: 30 characters for the name, one for each code, two
    // for BANDEIRA. Provider 2 fills SUPER with "S" and leaves TEF null, which clears a provider
    // chosen earlier.
    QVariantHash p{{QStringLiteral("DESCRICAO"), f.descricao.trimmed().toUpper().left(30)},
                   {QStringLiteral("TIPO"), texto(normal(f.tipo).left(1))},
                   {QStringLiteral("GERACR"), texto(normal(f.destino).left(1))},
                   {QStringLiteral("ATALHO"), texto(normal(f.atalho).left(1))},
                   {QStringLiteral("ATIVO"), sn(f.ativo)},
                   {QStringLiteral("SUGERE"), sn(f.sugereCedulas)},
                   {QStringLiteral("USAVD"), sn(f.usaVenda)},
                   {QStringLiteral("USACR"), sn(f.usaFinanceiro)},
                   {QStringLiteral("CRED"), sn(f.usaCreditoCliente)},
                   {QStringLiteral("EXIGE"), sn(f.exigeCaptura)},
                   {QStringLiteral("CONTA"), f.conta > 0 ? QVariant(f.conta) : QVariant()},
                   {QStringLiteral("PESSOA"), f.pessoa > 0 && ClienteHabilitado(f.destino, f.ativo) ? QVariant(f.pessoa) : QVariant()},
                   {QStringLiteral("TAXA"), QVariant::fromValue(f.taxa.rescaled(2))},
                   {QStringLiteral("DIAS"), f.dias},
                   {QStringLiteral("PARCELAS"), f.parcelas},
                   {QStringLiteral("INTERVALO"), f.intervalo},
                   {QStringLiteral("TEF"), f.provedor == 1 ? QVariant(QStringLiteral("S")) : QVariant()},
                   {QStringLiteral("SUPER"), f.provedor == 2 ? QVariant(QStringLiteral("S")) : QVariant()},
                   {QStringLiteral("FIN"), f.financiamento ? QVariant(*f.financiamento) : QVariant()},
                   {QStringLiteral("BANDEIRA"), texto(f.bandeira.trimmed().left(2))}};
    // Shared by the update and the insert. A new column needs an assignment here and a value in
    // `p` under the placeholder's name, which is often shorter than the column's.
    const QString colunas = QStringLiteral("DESCRICAO = :DESCRICAO, TIPO = :TIPO, GERACR = :GERACR, ATALHO = :ATALHO, ATIVO = :ATIVO, "
                                           "SUGERE_CEDULAS = :SUGERE, USAVD = :USAVD, USACR = :USACR, USA_CREDITO_CLIENTE = :CRED, "
                                           "EXIGE_CAPTURA_CART = :EXIGE, FKCONTADESTINO = :CONTA, FK_PESSOA = :PESSOA, TAXA = :TAXA, "
                                           "DIAS = :DIAS, PARCELAS = :PARCELAS, INTERVALO = :INTERVALO, USA_TEF = :TEF, "
                                           "USA_SUPERTEF = :SUPER, TIPO_FINANCIAMENTOTEF = :FIN, BANDEIRA_PADRAO = :BANDEIRA");
    int codigo = f.codigo;
    if (codigo > 0) {
        emTransacao(d_, [&](db::Transaction &tx) {
            db::Query q(d_.Conexao, &tx);
            p.insert(QStringLiteral("C"), codigo);
            // Zero rows changed means the form is gone; without this test Gravar would log and
            // return the code as if it had been saved.
            if (q.exec(QStringLiteral("UPDATE FORMA_PAGAMENTO SET ") + colunas + QStringLiteral(" WHERE CODIGO = :C"), p) == 0)
                throw std::runtime_error("A forma de pagamento não existe mais: ela foi excluída em outro terminal.");
            return 0;
        });
    } else {
        // The first callback supplies a code and the second writes the row with it. Inserting "C"
        // into `p` replaces any earlier value, so the second can run again with another code.
        codigo = d_.InserirComCodigoNovo(
            [&] { return d_.ProximoCodigoGerador(QStringLiteral("FORMA_PAGAMENTO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_FORMA_PAGAMENTO")); },
            [&](int c) {
                emTransacao(d_, [&](db::Transaction &tx) {
                    db::Query q(d_.Conexao, &tx);
                    p.insert(QStringLiteral("C"), c);
                    // The row is created with its code and three fixed values, then filled by the
                    // shared UPDATE in the same transaction. GERACH, ECARTAO and ENTRADA are not
                    // in `colunas`, so later edits leave them as they are.
                    q.exec(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, GERACH, ECARTAO, ENTRADA) VALUES (:C, 'N', 'N', 0)"),
                           {{QStringLiteral("C"), c}});
                    q.exec(QStringLiteral("UPDATE FORMA_PAGAMENTO SET ") + colunas + QStringLiteral(" WHERE CODIGO = :C"), p);
                    return 0;
                });
            });
        d_.Conexao.commit();
    }
    TLog::Info(QStringLiteral("Cadastros"), QStringLiteral("Formas de pagamento"),
               QStringLiteral("gravada %1 - %2").arg(codigo).arg(f.descricao.trimmed().toUpper()));
    return codigo;
}

// The result has three cases: `excluida` true when the row was deleted; false with uses listed
// when the form is in use; false with a total of 0 when the form no longer exists.
TCadastroFormas::Exclusao TCadastroFormas::Excluir(int forma, const std::vector<LugarUso> &lugares)
{
    return emTransacao(d_, [&](db::Transaction &tx) {
        Exclusao e;
        db::Query q(d_.Conexao, &tx);
        // The method's own row first: a writer of its payment rows holding it makes this wait, and
        // one coming later waits for this transaction.
        if (q.exec(QStringLiteral("UPDATE FORMA_PAGAMENTO SET CODIGO = CODIGO WHERE CODIGO = :F"), {{QStringLiteral("F"), forma}}) == 0)
            return e;
        // Passing `tx` keeps the count in the transaction that holds the row and may delete it;
        // the reading transaction would be a separate view of the data.
        e.usos = ContarUsos(d_.Conexao, forma, &tx, lugares);
        if (e.usos.total > 0)
            return e;
        q.exec(QStringLiteral("DELETE FROM FORMA_PAGAMENTO WHERE CODIGO = :F"), {{QStringLiteral("F"), forma}});
        e.excluida = true;
        return e;
    });
}

// Changes ATIVO alone, so the records pointing to the form keep their reference and its other
// settings stay. A code that does not exist changes nothing and raises no error here.
void TCadastroFormas::Inativar(int forma)
{
    emTransacao(d_, [&](db::Transaction &tx) {
        db::Query q(d_.Conexao, &tx);
        q.exec(QStringLiteral("UPDATE FORMA_PAGAMENTO SET ATIVO = 'N' WHERE CODIGO = :F"), {{QStringLiteral("F"), forma}});
        return 0;
    });
}

} // namespace financeiro
