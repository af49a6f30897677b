/*
 * Keeps one sales order at a time in Cab, the header of its VENDAS_MASTER row, and carries it from
 * opening to storing. VendaExiste and ProximaVenda resume the user's open order or insert a new
 * one, and AbreVenda loads a given one; an order must be open before items or totals are touched.
 * LancaItem checks and inserts an item and ExcluirItem removes one, moving stock and totals in the
 * same transaction. The discount and surcharge setters change only Cab, which reaches the database
 * later through GravarCabecalho or totalizar. Header work is committed on the shared transaction,
 * item work on a second one kept in the cache beside the prepared queries.
 */
#include "sales/VendaPedido.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/DMEstoque.h"
#include "catalogue/PrecoVenda.h"
#include "core/data/Dados.h"

#include <QDateTime>
#include <map>

using db::Decimal;

namespace pedido {

namespace {

const QString kLog = QStringLiteral("PedidoVenda");

// Decodes the literal as UTF-8 at run time; used for the messages that carry accents.
QString S(const char *t) { return QString::fromUtf8(t); }

// ABNT NBR 5891: amounts from a quantity and a price.
Decimal abnt(const Decimal &v) { return v.rounded(2, Decimal::Rounding::HalfEven); }
// Values and percentages of the totals card: halves away from zero.
Decimal arred(const Decimal &v) { return v.rounded(2, Decimal::Rounding::HalfAwayFromZero); }
Decimal cem() { return Decimal(100, 0); }

// Both ends count, so a promotion from the 10th to the 10th is valid for that whole day. A missing
// start or end date means no promotion.
bool promocaoVigente(const QDate &inicio, const QDate &fim, const QDate &hoje = QDate::currentDate())
{
    return inicio.isValid() && fim.isValid() && inicio <= hoje && hoje <= fim;
}

QString qtdTexto(const Decimal &q) { return q.normalized().toString(); }

// produto() reads these columns by position, 0 to 17, so a column added or moved here must be
// matched there. The wording matters too: PesquisaCodigo replaces the company and active condition
// by its exact text, and PesquisaDescricao cuts off the leading "SELECT ". The final space lets
// further conditions be appended.
const char *const kColunasProduto =
    "SELECT P.CODIGO, P.DESCRICAO, P.CODBARRA, P.REFERENCIA, P.PR_VENDA, P.PRECO_ATACADO, P.QTD_ATACADO, P.QTD_ATUAL, "
    "P.QTD_FISCAL, P.UNIDADE, P.E_MEDIO, P.LOCALIZACAO, P.PRECO_PROMO_VAREJO, P.PRECO_PROMO_ATACADO, P.DESCONTO, "
    "P.INICIO_PROMOCAO, P.FIM_PROMOCAO, P.SERVICO FROM PRODUTO P WHERE P.EMPRESA = :EMP AND P.ATIVO = 'S' ";

} // namespace

// The mark that ties an order to this screen: inserevenda stores it in TELA, and UltimaVendaAberta
// and Sair filter by it. If it changed, orders already open under the old value would no longer be
// resumed.
QString TelaPedido() { return QStringLiteral("TOLVEX"); }

// Text the parser refuses gives padrao instead of an error. Dots are removed only when a comma is
// present, so "1.234,50" goes to the parser as "1234,50" and "12.5" goes unchanged.
Decimal LerNumero(const QString &texto, const Decimal &padrao)
{
    QString t = texto.trimmed();
    // "1.234,50": the dot groups thousands when a comma is there.
    if (t.contains(QLatin1Char(',')))
        t.remove(QLatin1Char('.'));
    const auto d = Decimal::parse(t);
    return d ? *d : padrao;
}

// Splits what was typed into quantity and search text at the first asterisk: "3*789" gives
// quantity 3 and search "789". Without an asterisk the whole trimmed line is the search text and
// the quantity fields keep their initial values.
TEntradaPedido LerEntrada(const QString &linha)
{
    TEntradaPedido e;
    const int marca = linha.indexOf(QLatin1Char('*'));
    e.TemMarca = marca >= 0;
    if (!e.TemMarca) {
        e.Busca = linha.trimmed();
        return e;
    }
    e.Busca = linha.mid(marca + 1).trimmed();
    const auto q = Decimal::parse(linha.left(marca).trimmed());
    // A zero, negative or unreadable quantity is not taken: "0*789" still has TemMarca true and
    // Busca "789", but QuantidadeLida is not set, so the caller can tell the two cases apart.
    if (q && *q > Decimal()) {
        e.QuantidadeLida = true;
        e.Quantidade = *q;
    }
    return e;
}

// State private to this source file: prepared statements, settings already read, the item
// transaction and the header snapshot.
struct TVendaPedido::Cache {
    // The transaction is part of the key because a query is created on one transaction; the same
    // SQL used on the shared and on the item transaction needs two prepared queries.
    std::map<std::pair<QString, db::Transaction *>, std::unique_ptr<db::Query>> consultas;
    // Settings by column name, kept as long as this object lives. A setting changed in the
    // database meanwhile is seen only by a new TVendaPedido.
    std::map<QString, QString> empresa, parametros;
    // The item writes' own transaction (its statements stay prepared between items).
    std::unique_ptr<db::Transaction> txItem;
    // The header columns the screen edits as they were last read or written.
    std::optional<TCabecalhoPedido> gravado;
};

namespace {

// Whether the screen changed a header column GravarCabecalho writes since it was last stored.
bool cabecalhoAlterado(const TCabecalhoPedido &a, const TCabecalhoPedido &b)
{
    // Subtotal and Situacao are left out because GravarCabecalho does not write them. Codigo is
    // compared so that a snapshot of another order counts as changed.
    return a.Codigo != b.Codigo || a.Nome != b.Nome || a.Observacoes != b.Observacoes || a.FkVendedor != b.FkVendedor ||
           a.IdCliente != b.IdCliente || !(a.Desconto == b.Desconto) || !(a.Percentual == b.Percentual) || !(a.Acrescimo == b.Acrescimo) ||
           !(a.PercentualAcrescimo == b.PercentualAcrescimo) || !(a.Total == b.Total);
}

} // namespace

// Runs no query: Cab gets an order only when VendaExiste, ProximaVenda, inserevenda or AbreVenda
// is called.
TVendaPedido::TVendaPedido(TDados &dados, TDMEstoque &estoque) : dados_(dados), estoque_(estoque), cache_(std::make_unique<Cache>()) {}

// Defined here because the unique_ptr needs the complete Cache type to delete it, and only this
// source file has it.
TVendaPedido::~TVendaPedido() = default;

// Hands out one prepared query per SQL text and transaction, preparing it on first use. Asking for
// the same pair again closes the earlier result, so a caller must finish reading its rows first
// and must bind its values on every use.
db::Query &TVendaPedido::cmd(const QString &sql, db::Transaction *tx)
{
    auto &q = cache_->consultas[{sql, tx}];
    if (!q) {
        q = std::make_unique<db::Query>(dados_.Conexao, tx);
        q->prepare(sql);
    }
    // Several callers return early, on a missing row for instance, without closing the query;
    // closing it here lets the statement be bound and run again.
    q->close();
    return *q;
}

// A column name cannot be a bound parameter, so it is put into the SQL text; the callers here pass
// fixed literals. A NULL or missing value comes back as an empty string.
QString TVendaPedido::Empresa(const QString &coluna)
{
    auto it = cache_->empresa.find(coluna);
    if (it != cache_->empresa.end())
        return it->second;
    const QString v = dados_.Conexao
                          .scalar(QStringLiteral("SELECT %1 FROM EMPRESA WHERE CODIGO = :E").arg(coluna), {{QStringLiteral("E"), dados_.idEmpresa}})
                          .toString()
                          .trimmed();
    // Empty results are stored as well, so an unset column is queried once and not at every call.
    cache_->empresa[coluna] = v;
    return v;
}

// Works like Empresa() on the sales parameters. Callers treat an empty string as "not configured":
// inserevenda then leaves the customer NULL, and PrepararFinalizacao refuses to go on.
QString TVendaPedido::Parametro(const QString &coluna)
{
    auto it = cache_->parametros.find(coluna);
    if (it != cache_->parametros.end())
        return it->second;
    const QString v = dados_.Conexao
                          .scalar(QStringLiteral("SELECT %1 FROM VENDAS_PARAMETROS WHERE EMPRESA = :E").arg(coluna),
                                  {{QStringLiteral("E"), dados_.idEmpresa}})
                          .toString()
                          .trimmed();
    cache_->parametros[coluna] = v;
    return v;
}

// --- screen, header and customer ---

bool TVendaPedido::LerTerminal()
{
    // Looks the terminal up by name. An unregistered terminal gives false and leaves TerminalCaixa
    // as it was.
    db::Query &q = cmd(QStringLiteral("SELECT FIRST 1 EH_CAIXA FROM VENDAS_TERMINAIS WHERE NOME = :N"));
    q.bind(QStringLiteral("N"), dados_.nometerminal);
    q.exec();
    if (!q.next())
        return false;
    // This flag later decides the TIPO of new orders in inserevenda and the wording of the
    // empty-order warning in PrepararFinalizacao.
    dados_.TerminalCaixa = q.field(0).asString().trimmed() == u"S";
    q.close();
    return true;
}

// Takes the user's open account with the lowest code and puts its code and batch into the data
// module, from where they are stamped on every order opened, resumed or stored. With none open it
// returns false and the previous values stay.
bool TVendaPedido::LerCaixaAberto()
{
    db::Query &q = cmd(QStringLiteral("SELECT FIRST 1 CODIGO, LOTE FROM CONTAS WHERE ID_USUARIO = :U AND SITUACAO = 'A' ORDER BY CODIGO"));
    q.bind(QStringLiteral("U"), dados_.idUsuario);
    q.exec();
    if (!q.next())
        return false;
    dados_.idCaixa = int(q.field(0).asInt());
    dados_.Lote = int(q.field(1).asInt());
    q.close();
    return true;
}

// Of several open orders the one with the highest code wins: with 120 and 135 open, 135 is
// returned. MAX yields a row even when nothing matches, and the callers take 0 as "no open order".
int TVendaPedido::UltimaVendaAberta()
{
    db::Query &q = cmd(QStringLiteral("SELECT MAX(CODIGO) FROM VENDAS_MASTER WHERE SITUACAO = 'X' AND FK_USUARIO = :U "
                                      "AND FKEMPRESA = :E AND TELA = :T"));
    q.bind(QStringLiteral("U"), dados_.idUsuario).bind(QStringLiteral("E"), dados_.idEmpresa).bind(QStringLiteral("T"), TelaPedido());
    q.exec();
    const int codigo = q.next() ? int(q.field(0).asInt()) : 0;
    q.close();
    return codigo;
}

int TVendaPedido::inserevenda()
{
    // The code is drawn before the insert because the row, the log and the AbreVenda call below
    // all need it.
    const int codigo = dados_.ProximoCodigoGerador(QStringLiteral("VENDAS_MASTER"), QStringLiteral("CODIGO"), QStringLiteral("GEN_VENDAS_MASTER"));
    QVariant vendedor;
    const QString padrao = Parametro(QStringLiteral("VENDEDOR_PADRAO"));
    if (!padrao.isEmpty())
        vendedor = padrao.toInt();
    const QVariant proprio = dados_.Conexao.scalar(QStringLiteral("SELECT FK_VENDEDOR FROM USUARIOS WHERE CODIGO = :U"),
                                                   {{QStringLiteral("U"), dados_.idUsuario}});
    // The user's own salesperson overrides the default one unless it is NULL or 0. With default 3
    // and own 7 the order gets 7; with own 0 it gets 3; with neither configured it gets NULL.
    if (!proprio.isNull() && proprio.toInt() != 0)
        vendedor = proprio.toInt();
    const QString cliente = Parametro(QStringLiteral("CLIENTE_PADRAO"));
    const QDate hoje = QDate::currentDate();
    // The row starts with zero amounts and SITUACAO 'X', the state UltimaVendaAberta searches for,
    // so an order abandoned from here on can be resumed.
    dados_.Conexao.execute(
        QStringLiteral("INSERT INTO VENDAS_MASTER (CODIGO, DATA_EMISSAO, DATA_SAIDA, HORA, ID_CLIENTE, FK_USUARIO, FK_CAIXA, LOTE, "
                       "FK_VENDEDOR, CPF_NOTA, SUBTOTAL, DESCONTO, PERCENTUAL, ACRESCIMO, TOTAL, TROCO, DINHEIRO, TIPO_DESCONTO, "
                       "SITUACAO, FKEMPRESA, TIPO, TELA) VALUES (:C, :HOJE, :HOJE, :HORA, :CLI, :U, :CX, :LOTE, :VEND, '', 0, 0, 0, 0, 0, "
                       "0, 0, 'D', 'X', :E, :TIPO, :TELA)"),
        {{QStringLiteral("C"), codigo},
         {QStringLiteral("HOJE"), hoje},
         {QStringLiteral("HORA"), QTime::currentTime()},
         {QStringLiteral("CLI"), cliente.isEmpty() ? QVariant() : QVariant(cliente.toInt())},
         {QStringLiteral("U"), dados_.idUsuario},
         {QStringLiteral("CX"), dados_.idCaixa},
         {QStringLiteral("LOTE"), dados_.Lote},
         {QStringLiteral("VEND"), vendedor},
         {QStringLiteral("E"), dados_.idEmpresa},
         {QStringLiteral("TIPO"), dados_.TerminalCaixa ? QVariant(QStringLiteral("V")) : QVariant()},
         {QStringLiteral("TELA"), TelaPedido()}});
    dados_.Conexao.commit();
    TLog::Info(kLog, QStringLiteral("Pedido aberto"), QStringLiteral("pedido %1, caixa %2, lote %3").arg(codigo).arg(dados_.idCaixa).arg(dados_.Lote));
    // Reading the new row back fills Cab, including the joined customer data, and sets the
    // snapshot, so the fresh order does not count as edited.
    AbreVenda(codigo);
    return codigo;
}

// Replaces the whole of Cab with the stored row, so edits not yet written are lost. Methods that
// call it at the end must have saved the header before. If the row no longer exists, Cab stays
// unchanged.
void TVendaPedido::lerCabecalho()
{
    db::Query &q = cmd(QStringLiteral(
        "SELECT V.CODIGO, V.SITUACAO, V.TELA, V.TIPO, V.ID_CLIENTE, V.FK_VENDEDOR, V.FK_USUARIO, V.FK_OS, V.FKORCAMENTO, V.NOME, "
        "V.OBSERVACOES, V.SUBTOTAL, V.DESCONTO, V.PERCENTUAL, V.ACRESCIMO, V.PERCENTUAL_ACRESCIMO, V.TOTAL, P.RAZAO, P.CNPJ, P.CEP, "
        "P.ENDERECO, P.NUMERO, P.BAIRRO, P.MUNICIPIO, P.UF, P.CELULAR1, P.FONE1 FROM VENDAS_MASTER V "
        "LEFT JOIN PESSOA P ON P.CODIGO = V.ID_CLIENTE WHERE V.CODIGO = :C"));
    q.bind(QStringLiteral("C"), Cab.Codigo);
    q.exec();
    if (!q.next())
        return;
    // The row is read into a local header and copied to Cab at the end, so a failure while reading
    // cannot leave Cab half filled. The field numbers follow the order of the SELECT above.
    TCabecalhoPedido c;
    c.Codigo = int(q.field(0).asInt());
    c.Situacao = q.field(1).asString().trimmed();
    c.Tela = q.field(2).asString().trimmed();
    c.Tipo = q.field(3).asString().trimmed();
    c.IdCliente = int(q.field(4).asInt());
    c.FkVendedor = int(q.field(5).asInt());
    c.FkUsuario = int(q.field(6).asInt());
    c.FkOs = int(q.field(7).asInt());
    c.FkOrcamento = int(q.field(8).asInt());
    c.Nome = q.field(9).asString();
    c.Observacoes = q.field(10).asString();
    c.Subtotal = q.field(11).asDecimal();
    c.Desconto = q.field(12).asDecimal();
    c.Percentual = q.field(13).asDecimal();
    c.Acrescimo = q.field(14).asDecimal();
    c.PercentualAcrescimo = q.field(15).asDecimal();
    c.Total = q.field(16).asDecimal();
    // The LEFT JOIN returns the order even without a customer; the customer block is then left at
    // its initial values.
    if (c.IdCliente != 0) {
        c.Cliente.Codigo = c.IdCliente;
        c.Cliente.Razao = q.field(17).asString().trimmed();
        c.Cliente.Cnpj = q.field(18).asString().trimmed();
        c.Cliente.Cep = q.field(19).asString().trimmed();
        c.Cliente.Endereco = q.field(20).asString().trimmed();
        c.Cliente.Numero = q.field(21).asString().trimmed();
        c.Cliente.Bairro = q.field(22).asString().trimmed();
        c.Cliente.Cidade = q.field(23).asString().trimmed();
        c.Cliente.Uf = q.field(24).asString().trimmed();
        // The mobile number is preferred; the landline is used only when the mobile is empty.
        const QString cel = q.field(25).asString().trimmed();
        c.Cliente.Fone = cel.isEmpty() ? q.field(26).asString().trimmed() : cel;
    }
    q.close();
    Cab = c;
    // From here LancaItem can tell whether the screen has changed anything since the last read.
    cache_->gravado = Cab;
}

// Returns false, with Cab untouched, when the order does not exist, has no TELA or belongs to
// another screen than the one asked for.
bool TVendaPedido::AbreVenda(int codigo, const QString &tela)
{
    const QVariant t = dados_.Conexao.scalar(QStringLiteral("SELECT TELA FROM VENDAS_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    if (t.isNull() || t.toString().trimmed() != tela)
        return false;
    // lerCabecalho looks the row up by Cab.Codigo, so the code has to be set first.
    Cab.Codigo = codigo;
    lerCabecalho();
    return true;
}

// Leaves an open order in Cab either way: the user's latest one, or a new one when there is none.
void TVendaPedido::VendaExiste()
{
    const int aberta = UltimaVendaAberta();
    if (aberta == 0) {
        inserevenda();
        return;
    }
    AbreVenda(aberta);
    // The name is cleared only in Cab. The snapshot still holds the stored name, so the next
    // LancaItem sees a difference and writes the cleared name.
    if (Cab.IdCliente == 0) {
        Cab.Nome.clear();
        Cab.Cliente = {};
    }
    // A resumed order may come from another day or cash session, so it takes today's date and the
    // current register and batch.
    dados_.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET DATA_EMISSAO = :HOJE, DATA_SAIDA = :HOJE, HORA = :HORA, FK_CAIXA = :CX, "
                                          "LOTE = :LOTE WHERE CODIGO = :C"),
                           {{QStringLiteral("HOJE"), QDate::currentDate()},
                            {QStringLiteral("HORA"), QTime::currentTime()},
                            {QStringLiteral("CX"), dados_.idCaixa},
                            {QStringLiteral("LOTE"), dados_.Lote},
                            {QStringLiteral("C"), aberta}});
    dados_.Conexao.commit();
    TLog::Info(kLog, QStringLiteral("Pedido retomado"), QStringLiteral("pedido %1").arg(aberta));
}

// Finds customers by name or by the start of their document number. Empty text turns the patterns
// into plain wildcards, so the first customers by name are listed.
std::vector<TClientePedido> TVendaPedido::ListarClientes(const QString &texto, int limite)
{
    const QString t = texto.trimmed().toUpper();
    const bool parte = Empresa(QStringLiteral("PESQUISA_POR_PARTE")) == u"S";
    // With the setting on, "silva" becomes "%SILVA%" and matches inside the name; otherwise it
    // becomes "SILVA%" and matches only at the start.
    const QString nome = (parte ? QStringLiteral("%") : QString()) + t + QStringLiteral("%");
    // The limit is part of the SQL text, so each different limit is prepared and cached as its own
    // statement. Values below 1 are raised to 1.
    db::Query &q = cmd(QStringLiteral("SELECT FIRST %1 CODIGO, RAZAO, CNPJ, CEP, ENDERECO, NUMERO, BAIRRO, MUNICIPIO, UF, CELULAR1, FONE1 "
                                      "FROM PESSOA WHERE CLI = 'S' AND (UPPER(RAZAO) LIKE :NOME OR CNPJ LIKE :DOC) ORDER BY RAZAO")
                           .arg(std::max(1, limite)));
    q.bind(QStringLiteral("NOME"), nome).bind(QStringLiteral("DOC"), t.left(14) + QStringLiteral("%"));
    q.exec();
    std::vector<TClientePedido> r;
    while (q.next()) {
        TClientePedido c;
        c.Codigo = int(q.field(0).asInt());
        c.Razao = q.field(1).asString().trimmed();
        c.Cnpj = q.field(2).asString().trimmed();
        c.Cep = q.field(3).asString().trimmed();
        c.Endereco = q.field(4).asString().trimmed();
        c.Numero = q.field(5).asString().trimmed();
        c.Bairro = q.field(6).asString().trimmed();
        c.Cidade = q.field(7).asString().trimmed();
        c.Uf = q.field(8).asString().trimmed();
        const QString cel = q.field(9).asString().trimmed();
        c.Fone = cel.isEmpty() ? q.field(10).asString().trimmed() : cel;
        r.push_back(c);
    }
    return r;
}

// Links a customer, or unlinks the current one when the pointer is null or the name field is
// blank. When unlinking, Cab.Nome is kept, so an order can carry a typed name without a registered
// customer.
void TVendaPedido::SelecionaCliente(const TClientePedido *cliente)
{
    if (cliente && !Cab.Nome.trimmed().isEmpty()) {
        Cab.IdCliente = cliente->Codigo;
        Cab.Nome = cliente->Razao;
        Cab.Cliente = *cliente;
    } else {
        Cab.IdCliente = 0;
        Cab.Cliente = {};
    }
    // The name is stored in capitals and cut to 100 characters, while Cab keeps it as given until
    // the header is read again.
    dados_.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = :CLI, NOME = :NOME WHERE CODIGO = :C"),
                           {{QStringLiteral("CLI"), Cab.IdCliente}, {QStringLiteral("NOME"), Cab.Nome.toUpper().left(100)}, {QStringLiteral("C"), Cab.Codigo}});
    dados_.Conexao.commit();
    // Only the two columns written here go into the snapshot. Copying all of Cab would hide other
    // unsaved edits, such as the notes, from the comparison in LancaItem.
    if (cache_->gravado && cache_->gravado->Codigo == Cab.Codigo) {
        cache_->gravado->IdCliente = Cab.IdCliente;
        cache_->gravado->Nome = Cab.Nome;
    }
}

std::vector<std::pair<int, QString>> TVendaPedido::Vendedores()
{
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, NOME FROM VENDEDORES ORDER BY NOME"));
    std::vector<std::pair<int, QString>> r;
    while (q.next())
        r.emplace_back(int(q.field(0).asInt()), q.field(1).asString().trimmed());
    return r;
}

// Writes the fields the screen edits and commits. Does nothing while no order is open (code below
// 1).
void TVendaPedido::GravarCabecalho()
{
    if (Cab.Codigo < 1)
        return;
    // SUBTOTAL and SITUACAO are not written here; totalizar and GravaVenda set them. A salesperson
    // of 0 is stored as NULL, and percentages are rounded to two places only in the stored copy.
    dados_.Conexao.execute(
        QStringLiteral("UPDATE VENDAS_MASTER SET NOME = :NOME, OBSERVACOES = :OBS, FK_VENDEDOR = :VEND, ID_CLIENTE = :CLI, DESCONTO = :DESC, "
                       "PERCENTUAL = :PERC, ACRESCIMO = :ACR, PERCENTUAL_ACRESCIMO = :PACR, TOTAL = :TOTAL WHERE CODIGO = :C"),
        {{QStringLiteral("NOME"), Cab.Nome.toUpper().left(100)},
         {QStringLiteral("OBS"), Cab.Observacoes.toUpper()},
         {QStringLiteral("VEND"), Cab.FkVendedor > 0 ? QVariant(Cab.FkVendedor) : QVariant()},
         {QStringLiteral("CLI"), Cab.IdCliente},
         {QStringLiteral("DESC"), QVariant::fromValue(Cab.Desconto)},
         {QStringLiteral("PERC"), QVariant::fromValue(Cab.Percentual.rounded(2))},
         {QStringLiteral("ACR"), QVariant::fromValue(Cab.Acrescimo)},
         {QStringLiteral("PACR"), QVariant::fromValue(Cab.PercentualAcrescimo.rounded(2))},
         {QStringLiteral("TOTAL"), QVariant::fromValue(Cab.Total)},
         {QStringLiteral("C"), Cab.Codigo}});
    dados_.Conexao.commit();
    // Taken only after the commit, so a failed write leaves the header marked as changed and it is
    // tried again with the next item.
    cache_->gravado = Cab;
}

// --- totals, discount and surcharge, saving and finishing ---

void TVendaPedido::totalizar(db::Transaction *tx)
{
    // Sums the items on the transaction given, so an item just inserted or deleted there is
    // counted before its commit. A null transaction means the shared one. The caller must commit.
    db::Query &s = cmd(QStringLiteral("SELECT COALESCE(SUM(TOTAL), 0) FROM VENDAS_DETALHE WHERE FKVENDA = :V"), tx);
    s.bind(QStringLiteral("V"), Cab.Codigo);
    s.exec();
    const Decimal soma = s.next() ? s.field(0).asDecimal() : Decimal();
    s.close();
    // The discount and surcharge values are kept and their percentages derived. With items of 300
    // and a discount of 10 the total is 290; 10 / 300 to six places is 0.033333, so the percentage
    // is 3.3333 and is stored as 3.33.
    if (!soma.isZero()) {
        Cab.Subtotal = soma;
        Cab.Total = soma - Cab.Desconto + Cab.Acrescimo;
        Cab.Percentual = Cab.Desconto.divided(soma, 6) * cem();
        Cab.PercentualAcrescimo = Cab.Acrescimo.divided(soma, 6) * cem();
    } else {
        // Without items there is nothing to divide by, so amounts are zeroed. The discount
        // survives only where VeioDeOrcamentoOuOS() is true.
        Cab.Subtotal = Cab.Total = Cab.Acrescimo = Cab.PercentualAcrescimo = Decimal();
        if (!VeioDeOrcamentoOuOS())
            Cab.Desconto = Cab.Percentual = Decimal();
    }
    db::Query &u = cmd(QStringLiteral("UPDATE VENDAS_MASTER SET SUBTOTAL = :SUB, TOTAL = :TOT, DESCONTO = :DESC, PERCENTUAL = :PERC, "
                                      "ACRESCIMO = :ACR, PERCENTUAL_ACRESCIMO = :PACR WHERE CODIGO = :V"),
                       tx);
    u.bind(QStringLiteral("SUB"), QVariant::fromValue(Cab.Subtotal))
        .bind(QStringLiteral("TOT"), QVariant::fromValue(Cab.Total))
        .bind(QStringLiteral("DESC"), QVariant::fromValue(Cab.Desconto))
        .bind(QStringLiteral("PERC"), QVariant::fromValue(Cab.Percentual.rounded(2)))
        .bind(QStringLiteral("ACR"), QVariant::fromValue(Cab.Acrescimo))
        .bind(QStringLiteral("PACR"), QVariant::fromValue(Cab.PercentualAcrescimo.rounded(2)))
        .bind(QStringLiteral("V"), Cab.Codigo);
    u.exec();
    // The totals are stored as the header holds them (a failed transaction reads the header again).
    if (cache_->gravado && cache_->gravado->Codigo == Cab.Codigo) {
        // Only the amounts are copied, so a name or note still unsaved in Cab continues to count
        // as changed.
        TCabecalhoPedido &g = *cache_->gravado;
        g.Subtotal = Cab.Subtotal;
        g.Total = Cab.Total;
        g.Desconto = Cab.Desconto;
        g.Percentual = Cab.Percentual;
        g.Acrescimo = Cab.Acrescimo;
        g.PercentualAcrescimo = Cab.PercentualAcrescimo;
    }
}

// The header is read back after the commit, so Cab ends up with the stored values; edits outside
// the totals have to be saved before this call.
void TVendaPedido::TotalizaVenda()
{
    totalizar(nullptr);
    dados_.Conexao.commit();
    lerCabecalho();
}

void TVendaPedido::FechamentoNaoFinalizado()
{
    if (!VeioDeOrcamentoOuOS()) {
        // Puts each item back to its full value. totalizar subtracts the header discount from the
        // item totals, so a share left in the items would count twice: an item of 50 reduced to 45
        // by a discount of 5 would give 40 instead of 45. Rows without a share are skipped, so
        // repeating the call changes nothing.
        db::Query &q = cmd(QStringLiteral("UPDATE VENDAS_DETALHE SET VDESCONTO = 0, ACRESCIMO = 0, TOTAL = VALOR_ITEM WHERE FKVENDA = :V "
                                          "AND (COALESCE(VDESCONTO, 0) <> 0 OR COALESCE(ACRESCIMO, 0) <> 0)"));
        q.bind(QStringLiteral("V"), Cab.Codigo);
        if (const int n = q.exec(); n > 0)
            TLog::Info(kLog, QStringLiteral("rateio do fechamento desfeito"), QStringLiteral("venda %1 | %2 item(ns)").arg(Cab.Codigo).arg(n));
    }
    TotalizaVenda();
}

// Works on Cab alone; nothing is stored until the header is saved.
void TVendaPedido::recalcularTotal() { Cab.Total = Cab.Subtotal - Cab.Desconto + Cab.Acrescimo; }

// Where VeioDeOrcamentoOuOS() is true the new percentage is ignored and only the total is worked
// out again.
void TVendaPedido::AlterarDescontoPercentual(const Decimal &percentual)
{
    if (!VeioDeOrcamentoOuOS()) {
        Cab.Percentual = percentual;
        // 7.5% of 133.30: 133.30 / 100 is 1.333, times 7.5 is 9.9975, rounded to 10.00.
        Cab.Desconto = arred(percentual * Cab.Subtotal.divided(cem(), 6));
        // Discount and surcharge exclude each other, so a positive discount clears the surcharge.
        // Setting it to zero leaves the surcharge alone.
        if (percentual > Decimal())
            Cab.PercentualAcrescimo = Cab.Acrescimo = Decimal();
    }
    recalcularTotal();
}

void TVendaPedido::AlterarDescontoValor(const Decimal &valor)
{
    Cab.Desconto = valor;
    // With a zero subtotal there is nothing to divide by and the percentage stays as it was.
    // Otherwise 10 on 300 gives 3.3333330, rounded to 3.33.
    if (Cab.Subtotal > Decimal())
        Cab.Percentual = arred(valor.divided(Cab.Subtotal, 8) * cem());
    if (valor > Decimal())
        Cab.PercentualAcrescimo = Cab.Acrescimo = Decimal();
    recalcularTotal();
}

// Mirror of the discount by percentage: a positive surcharge clears the discount, except where
// VeioDeOrcamentoOuOS() is true, when both stay and enter the total.
void TVendaPedido::AlterarAcrescimoPercentual(const Decimal &percentual)
{
    Cab.PercentualAcrescimo = percentual;
    Cab.Acrescimo = arred(percentual * Cab.Subtotal.divided(cem(), 6));
    if (percentual > Decimal() && !VeioDeOrcamentoOuOS())
        Cab.Percentual = Cab.Desconto = Decimal();
    recalcularTotal();
}

void TVendaPedido::AlterarAcrescimoValor(const Decimal &valor)
{
    Cab.Acrescimo = valor;
    if (Cab.Subtotal > Decimal())
        Cab.PercentualAcrescimo = arred(valor.divided(Cab.Subtotal, 8) * cem());
    // The rounded percentage must be positive too: 0.01 on a subtotal of 500 is 0.002%, which
    // rounds to 0.00, so the discount is kept.
    if (valor > Decimal() && Cab.PercentualAcrescimo > Decimal() && !VeioDeOrcamentoOuOS())
        Cab.Percentual = Cab.Desconto = Decimal();
    recalcularTotal();
}

int TVendaPedido::QuantidadeItens()
{
    // Counts on the reading transaction, which sees committed rows; items qualify because each is
    // committed on its own transaction.
    db::Query &q = cmd(QStringLiteral("SELECT COUNT(*) FROM VENDAS_DETALHE WHERE FKVENDA = :V"), &dados_.Conexao.reading());
    q.bind(QStringLiteral("V"), Cab.Codigo);
    q.exec();
    const int n = q.next() ? int(q.field(0).asInt()) : 0;
    q.close();
    return n;
}

void TVendaPedido::GravaVenda()
{
    // Must come first: the header is read back at the end, and edits still only in Cab would be
    // lost there.
    GravarCabecalho();
    // 'G' takes the order out of the search for open ones, which looks for 'X'. The new state and
    // the totals below share one commit.
    dados_.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'G', DATA_EMISSAO = :HOJE, DATA_SAIDA = :HOJE, HORA = :HORA, "
                                          "FK_CAIXA = :CX, LOTE = :LOTE WHERE CODIGO = :C"),
                           {{QStringLiteral("HOJE"), QDate::currentDate()},
                            {QStringLiteral("HORA"), QTime::currentTime()},
                            {QStringLiteral("CX"), dados_.idCaixa},
                            {QStringLiteral("LOTE"), dados_.Lote},
                            {QStringLiteral("C"), Cab.Codigo}});
    totalizar(nullptr);
    dados_.Conexao.commit();
    lerCabecalho();
    TLog::Info(kLog, QStringLiteral("Pedido gravado"), QStringLiteral("pedido %1, total %2").arg(Cab.Codigo).arg(Cab.Total.toString(2)));
}

// Returns true only when the order was stored; an empty order or a declined question leaves it
// open and unchanged.
bool TVendaPedido::Gravar()
{
    if (QuantidadeItens() < 1) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite os itens!"));
        return false;
    }
    if (!TDialogo::Confirmar(S("Confirmação"), QStringLiteral("Deseja Gravar a Venda?")))
        return false;
    GravaVenda();
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Venda Gravada com Sucesso!!"));
    return true;
}

// Checks and saves the order before payment. True means it can go on; false means the user was
// told what is missing; EPedido means the order was already finished elsewhere.
bool TVendaPedido::PrepararFinalizacao()
{
    // Another instance finished this order. A usable order is opened before the exception is
    // thrown, so the screen does not stay on the finished one.
    if (dados_.VerificaCodigoVenda(Cab.Codigo)) {
        dados_.Conexao.commit();
        VendaExiste();
        throw EPedido(S("Venda foi finalizada em outra instância do sistema!\r\n"
                        "Evite abrir o Vuk com o mesmo usuário em mais de uma instância do Sistema!"));
    }
    if (Parametro(QStringLiteral("CLIENTE_PADRAO")).isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), S("Vá em configurações e informe o código do cliente Consumidor Final!"));
        return false;
    }
    // A blank name is filled from the customer's register entry, so the save just below stores it
    // with the order.
    if (Cab.Nome.trimmed().isEmpty())
        Cab.Nome = dados_.Conexao.scalar(QStringLiteral("SELECT RAZAO FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), Cab.IdCliente}})
                       .toString()
                       .trimmed();
    // Saved before the items are counted, so header edits are kept even when the order turns out
    // empty.
    GravarCabecalho();
    if (QuantidadeItens() < 1) {
        if (dados_.TerminalCaixa)
            TDialogo::Avisar(S("Atenção"), QStringLiteral("OPS!, NAO TEM ITENS PRA FECHAR VENDA"));
        else
            TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite os itens!"));
        return false;
    }
    return true;
}

void TVendaPedido::ProximaVenda()
{
    // Same choice as VendaExiste, but a name stored without a linked customer is kept here.
    const int aberta = UltimaVendaAberta();
    if (aberta == 0) {
        inserevenda();
        return;
    }
    // The order moved to is another open order of the user: it stays open.
    AbreVenda(aberta);
    dados_.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET DATA_EMISSAO = :HOJE, DATA_SAIDA = :HOJE, HORA = :HORA, FK_CAIXA = :CX, "
                                          "LOTE = :LOTE WHERE CODIGO = :C"),
                           {{QStringLiteral("HOJE"), QDate::currentDate()},
                            {QStringLiteral("HORA"), QTime::currentTime()},
                            {QStringLiteral("CX"), dados_.idCaixa},
                            {QStringLiteral("LOTE"), dados_.Lote},
                            {QStringLiteral("C"), aberta}});
    dados_.Conexao.commit();
    lerCabecalho();
}

void TVendaPedido::Sair()
{
    // An order with items is left open so that VendaExiste can resume it next time.
    if (Cab.Codigo < 1 || QuantidadeItens() > 0)
        return;
    // An empty order leaves nothing behind (only one still open on this screen).
    dados_.Conexao.execute(QStringLiteral("DELETE FROM VENDAS_MASTER WHERE CODIGO = :C AND SITUACAO = 'X' AND TELA = :T "
                                          "AND NOT EXISTS (SELECT 1 FROM VENDAS_FPG F WHERE F.VENDAS_MASTER = :C)"),
                           {{QStringLiteral("C"), Cab.Codigo}, {QStringLiteral("T"), TelaPedido()}});
    dados_.Conexao.commit();
    TLog::Info(kLog, QStringLiteral("Pedido vazio apagado ao sair"), QStringLiteral("pedido %1").arg(Cab.Codigo));
}

// --- items ---

db::Transaction &TVendaPedido::txItem()
{
    // Pending work of the shared transaction (the header being edited) goes first.
    dados_.Conexao.commit();
    // Created on first use and then reused, so its address stays the same and the statements cmd()
    // cached under it remain usable. The timeout limits how long an item waits for a row locked by
    // someone else.
    if (!cache_->txItem) {
        db::TxOptions o;
        o.wait = db::TxOptions::Wait::Timeout;
        o.lockTimeoutSeconds = estoque_.EsperaTrava();
        cache_->txItem = dados_.Conexao.newTransaction(o);
    }
    // Every call starts the transaction, so each caller has to end it with a commit or a rollback
    // on every path.
    cache_->txItem->start();
    return *cache_->txItem;
}

// Expects the query on a row of kColunasProduto, in that column order. The price depends on the
// quantity, so a product found for 1 unit has to be priced again for another quantity.
TProdutoPedido TVendaPedido::produto(const db::Query &q, const Decimal &qtd)
{
    TProdutoPedido p;
    p.Codigo = int(q.field(0).asInt());
    p.Descricao = q.field(1).asString().trimmed();
    p.CodBarra = q.field(2).asString().trimmed();
    p.Referencia = q.field(3).asString().trimmed();
    p.PrVenda = q.field(4).asDecimal();
    p.PrecoAtacado = q.field(5).asDecimal();
    p.QtdAtacado = q.field(6).asDecimal();
    p.QtdAtual = q.field(7).asDecimal();
    p.QtdFiscal = q.field(8).asDecimal();
    p.Unidade = q.field(9).asString().trimmed();
    p.EMedio = q.field(10).asDecimal();
    p.Localizacao = q.field(11).asString().trimmed();
    p.PromoVarejo = q.field(12).asDecimal();
    p.PromoAtacado = q.field(13).asDecimal();
    p.Desconto = q.field(14).asDecimal();
    p.InicioPromocao = q.field(15).asDate();
    p.FimPromocao = q.field(16).asDate();
    p.Servico = q.field(17).asString().trimmed();
    p.Preco = PrecoParaQuantidade(p, qtd);
    return p;
}

// A price agreed for the chosen customer comes first; otherwise the price follows quantity,
// promotion dates and wholesale limits.
Decimal TVendaPedido::PrecoParaQuantidade(const TProdutoPedido &p, const Decimal &qtd)
{
    Decimal preco;
    if (Cab.IdCliente > 0 && TPrecoVenda::PrecoParaCliente(Cab.IdCliente, p.Codigo, p.PrVenda, preco))
        return preco;
    return TPrecoVenda::PrecoPorFaixa(qtd, p.FimPromocao, p.InicioPromocao, p.PromoAtacado, p.PromoVarejo, p.QtdAtacado, p.PrecoAtacado,
                                      p.PrVenda);
}

// Finds one product by barcode, reference or code. When several match, the first by barcode is
// returned; blank text or no match gives nullopt.
std::optional<TProdutoPedido> TVendaPedido::PesquisaCodigo(const QString &texto, const Decimal &qtd)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // With the setting at "N" only products with stock above zero are found.
    const bool estoque = Empresa(QStringLiteral("CHECA_ESTOQUE_FISCAL")) == u"N";
    // The product's own code only when the whole text is that code: a barcode that merely
    // starts with a code is not that product.
    bool numero = false;
    const qint64 codigo = t.toLongLong(&numero);
    // The code is compared only when the number fits a 32-bit integer. A 13-digit barcode exceeds
    // 2147483647 and is searched only as barcode and reference.
    const bool porCodigo = numero && codigo > 0 && codigo <= 2147483647;
    // Found through the barcode, reference and code indexes (a few rows, sorted here): the
    // company, active and barcode-order indexes would walk every product of the company.
    QString sql = QString::fromLatin1(kColunasProduto).replace(QStringLiteral("P.EMPRESA = :EMP AND P.ATIVO = 'S'"),
                                                               QStringLiteral("P.EMPRESA + 0 = :EMP AND P.ATIVO || '' = 'S'")) +
                  (estoque ? QStringLiteral("AND P.QTD_ATUAL > 0 ") : QString()) + QStringLiteral("AND (P.CODBARRA = :BARRA OR P.REFERENCIA = :REF") +
                  (porCodigo ? QStringLiteral(" OR P.CODIGO = :COD") : QString()) + QStringLiteral(") ORDER BY P.CODBARRA || ''");
    // Committed rows through the connection's reading transaction: a search starts no transaction.
    db::Query &q = cmd(sql, &dados_.Conexao.reading());
    q.bind(QStringLiteral("EMP"), dados_.idEmpresa).bind(QStringLiteral("BARRA"), t.left(14)).bind(QStringLiteral("REF"), t.left(19));
    // The :COD parameter exists in the SQL only under this same condition, so the two tests must
    // stay alike.
    if (porCodigo)
        q.bind(QStringLiteral("COD"), int(codigo));
    q.exec();
    if (!q.next())
        return std::nullopt;
    TProdutoPedido p = produto(q, qtd);
    q.close();
    return p;
}

// Returns one page of matches by description or by the start of the reference: desde rows are
// skipped and at most quantos returned. The page numbers are in the SQL text, so each page is a
// statement of its own.
std::vector<TProdutoPedido> TVendaPedido::PesquisaDescricao(const QString &texto, const Decimal &qtd, int desde, int quantos)
{
    const QString t = texto.trimmed().toUpper();
    const bool estoque = Empresa(QStringLiteral("CHECA_ESTOQUE_FISCAL")) == u"N";
    const bool parte = Empresa(QStringLiteral("PESQUISA_POR_PARTE")) == u"S";
    // FIRST and SKIP must directly follow SELECT, so the 7 characters of "SELECT " are cut from
    // the shared text and written again with the paging.
    const QString sql = QStringLiteral("SELECT FIRST %1 SKIP %2 ").arg(std::max(1, quantos)).arg(std::max(0, desde)) +
                        QString::fromLatin1(kColunasProduto).mid(7) + (estoque ? QStringLiteral("AND P.QTD_ATUAL > 0 ") : QString()) +
                        QStringLiteral("AND (UPPER(P.DESCRICAO) LIKE :DESC OR P.REFERENCIA LIKE :REF) ORDER BY P.DESCRICAO");
    db::Query &q = cmd(sql, &dados_.Conexao.reading());
    q.bind(QStringLiteral("EMP"), dados_.idEmpresa)
        .bind(QStringLiteral("DESC"), (parte ? QStringLiteral("%") : QString()) + t + QStringLiteral("%"))
        .bind(QStringLiteral("REF"), t.left(19) + QStringLiteral("%"));
    q.exec();
    std::vector<TProdutoPedido> r;
    while (q.next())
        r.push_back(produto(q, qtd));
    return r;
}

// Refuses in two ways: stock problems throw EPedido, while price problems warn the user and return
// false. Callers have to handle both.
bool TVendaPedido::ValidaItem(const TProdutoPedido &p, const Decimal &qtd, const Decimal &preco)
{
    // The checks run whatever screen code the data module holds (another screen opened from
    // here may have changed it).
    if (Empresa(QStringLiteral("BLOQUEAR_ESTOQUE_NEGATIVO")) == u"S" && p.Servico != u"S") {
        if (p.QtdAtual < Decimal())
            throw EPedido(QStringLiteral("Estoque Negativo!"));
        // Selling exactly what is left is allowed: with 5 in stock, 5 passes and 6 throws.
        // Products marked as service skip both stock checks.
        if (p.QtdAtual < qtd)
            throw EPedido(QStringLiteral("Estoque insuficiente!"));
    }
    const Decimal referencia = PrecoParaQuantidade(p, qtd);
    // Warns, logs and returns false, so each limit check can simply return its result.
    auto excesso = [&] {
        TDialogo::Avisar(S("Atenção"), S("Desconto máximo para este produto é de") + p.Desconto.normalized().toString() + QStringLiteral("%"));
        TLog::Aviso(kLog, QStringLiteral("Item recusado"), QStringLiteral("produto %1 acima do desconto maximo").arg(p.Codigo));
        return false;
    };
    // During a promotion the price is compared with the one due for this customer and quantity.
    // Unless the setting allows discounts, any lower price is refused; if it does, the product's
    // maximum applies, and a maximum of 0 sets no limit.
    if (promocaoVigente(p.InicioPromocao, p.FimPromocao)) {
        if (Empresa(QStringLiteral("DESCONTO_PROD_PROMO")) != u"S") {
            if (preco < referencia) {
                TDialogo::Avisar(S("Atenção"), S("Não é permitido descontos para produtos em promoção!"));
                return false;
            }
        } else if (p.Desconto > Decimal()) {
            // Reference 80 and price 72: 72 / 80 is 0.9, so the discount is 10%. A maximum of 10
            // lets it pass and a maximum of 9 refuses it. The test on the reference avoids a
            // division by zero.
            const Decimal perc = referencia > Decimal() ? cem() - preco.divided(referencia, 8) * cem() : Decimal();
            if (perc > p.Desconto)
                return excesso();
        }
    } else if (p.Desconto > Decimal() && p.PrVenda > Decimal()) {
        // Outside a promotion the discount is measured from PrVenda, not from the reference price:
        // 45 against 50 is 10%.
        const Decimal perc = cem() - preco.divided(p.PrVenda, 8) * cem();
        if (perc > p.Desconto)
            return excesso();
    }
    return true;
}

// True means the item was inserted. False means there was nothing to insert or a check refused it;
// EPedido comes from the stock checks or from a failed insert. The header is saved even when no
// item follows.
bool TVendaPedido::LancaItem(const TProdutoPedido *p, const QString &linha, const Decimal &qtd, const Decimal &preco, bool abaItens)
{
    // A pending edit of the header is saved and committed first; an unchanged header is not
    // written again (each write is a transaction of its own).
    if (!cache_->gravado || cabecalhoAlterado(Cab, *cache_->gravado))
        GravarCabecalho();
    // A line that is blank or starts with an asterisk, or a missing product, ends quietly without
    // a message.
    if (linha.startsWith(QLatin1Char('*')) || linha.trimmed().isEmpty() || !p)
        return false;
    if (preco <= Decimal()) {
        TDialogo::Avisar(S("Atenção"), S("Produto está com o preço inválido"));
        return false;
    }
    // 9999 is the largest quantity accepted; zero and negative quantities are refused.
    if (qtd <= Decimal() || qtd > Decimal(9999, 0)) {
        TDialogo::Avisar(S("Atenção"), S("Produto está com a quantidade inválida"));
        return false;
    }
    if (abaItens && !ValidaItem(*p, qtd, preco))
        return false;
    InserirItem(*p, qtd, preco);
    return true;
}

// Inserts the item, moves the stock, checks the price band and stores the totals in one
// transaction, so either all of it is kept or none. Returns the new item's code.
int TVendaPedido::InserirItem(const TProdutoPedido &p, const Decimal &qtd, const Decimal &preco)
{
    db::Transaction &tx = txItem();
    int codigo = 0;
    try {
        codigo = dados_.ProximoCodigoGerador(QStringLiteral("VENDAS_DETALHE"), QStringLiteral("CODIGO"), QStringLiteral("GEN_VENDAS_DETALHE_ID"), &tx);
        // Ties go to the even cent: 3 x 0.335 is 1.005, which becomes 1.00. VALOR_ITEM and TOTAL
        // take the same value because a new item has no discount or surcharge share.
        const Decimal valor = abnt(qtd * preco);
        // The item number is the order's largest plus one, read by the insert itself.
        db::Query &ins = cmd(QStringLiteral(
                                 "INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ITEM, ID_PRODUTO, COD_BARRA, QTD, E_MEDIO, PRECO, VALOR_ITEM, "
                                 "VDESCONTO, TOTAL, SITUACAO, FK_USUARIO, UNIDADE, QTD_DEVOLVIDA, ACRESCIMO, FK_GRADE, ID_SERIAL, OBSERVACAO) "
                                 "VALUES (:C, :V, (SELECT COALESCE(MAX(D.ITEM), 0) + 1 FROM VENDAS_DETALHE D WHERE D.FKVENDA = :V), :P, :BARRA, "
                                 ":QTD, :EMEDIO, :PRECO, :VALOR, 0, :VALOR, 'X', :U, :UN, 0, 0, 0, 0, '')"),
                             &tx);
        ins.bind(QStringLiteral("C"), codigo)
            .bind(QStringLiteral("V"), Cab.Codigo)
            .bind(QStringLiteral("P"), p.Codigo)
            .bind(QStringLiteral("BARRA"), p.CodBarra.trimmed().left(14))
            .bind(QStringLiteral("QTD"), QVariant::fromValue(qtd))
            .bind(QStringLiteral("EMEDIO"), QVariant::fromValue(p.EMedio))
            .bind(QStringLiteral("PRECO"), QVariant::fromValue(preco))
            .bind(QStringLiteral("VALOR"), QVariant::fromValue(valor))
            .bind(QStringLiteral("U"), Cab.FkUsuario > 0 ? Cab.FkUsuario : dados_.idUsuario)
            .bind(QStringLiteral("UN"), p.Unidade.left(3));
        ins.exec();
        // An optional hook that runs inside the transaction, after the insert and before the stock
        // moves; a standard exception thrown from it undoes the item.
        if (AntesDeMoverEstoque)
            AntesDeMoverEstoque(tx);
        // On the "FPG" screen the item is inserted without touching the stock. ExcluirItem makes
        // the same test before giving stock back.
        if (dados_.tela != u"FPG") {
            estoque_.AtualizaEstoque(p.Codigo, qtd, Decimal(), QStringLiteral("S"), QStringLiteral("R"), true, &tx);
            estoque_.AtualizaComposicao(p.Codigo, qtd, Decimal(), QStringLiteral("S"), QStringLiteral("R"), true, &tx);
            TLog::Passo(kLog, QStringLiteral("Item lancado e estoque baixado"), QStringLiteral("produto %1, qtd %2").arg(p.Codigo).arg(qtdTexto(qtd)));
        } else {
            TLog::Passo(kLog, QStringLiteral("Item lancado sem baixar o estoque"),
                        QStringLiteral("produto %1, qtd %2 -- a tela corrente e o fechamento").arg(p.Codigo).arg(qtdTexto(qtd)));
        }
        // Only products with a wholesale quantity and price need this. It runs before totalizar so
        // that any change to the items enters the sum.
        if (p.QtdAtacado > Decimal() && p.PrecoAtacado > Decimal())
            TPrecoVenda::ReconferirFaixa(Cab.Codigo, p.Codigo, Cab.IdCliente, QStringLiteral("TabelaPreco"), &tx);
        totalizar(&tx);
        tx.commit();
    } catch (const std::exception &e) {
        if (tx.isActive())
            tx.rollback();
        // Every standard exception leaves here as EPedido, with its own text when it already was
        // one, so callers handle a single type.
        const QString msg = dynamic_cast<const EPedido *>(&e) ? static_cast<const EPedido &>(e).Texto : QString::fromUtf8(e.what());
        TLog::Erro(kLog, QStringLiteral("Lancando o item e baixando o estoque"), msg);
        // totalizar may already have changed Cab, so after the rollback it is read again to match
        // what is stored.
        lerCabecalho();
        throw EPedido(msg + QStringLiteral("\r\nEntre em contato com o suporte!"));
    }
    return codigo;
}

// Deletes the item, gives its stock back and stores the new totals in one transaction.
void TVendaPedido::ExcluirItem(int codigoItem)
{
    db::Transaction &tx = txItem();
    try {
        db::Query q(dados_.Conexao, &tx);
        // Product and quantity are read before the delete because the stock return needs them. The
        // order code in the condition limits this to the current order; an item not found there
        // ends the call with nothing changed.
        q.exec(QStringLiteral("SELECT ID_PRODUTO, QTD, OS FROM VENDAS_DETALHE WHERE CODIGO = :C AND FKVENDA = :V"),
               {{QStringLiteral("C"), codigoItem}, {QStringLiteral("V"), Cab.Codigo}});
        if (!q.next()) {
            tx.rollback();
            return;
        }
        const int produto = int(q.field(0).asInt());
        const Decimal qtd = q.field(1).asDecimal();
        const bool os = q.field(2).asString().trimmed() == u"S";
        q.close();
        db::Query &del = cmd(QStringLiteral("DELETE FROM VENDAS_DETALHE WHERE CODIGO = :C"), &tx);
        del.bind(QStringLiteral("C"), codigoItem);
        del.exec();
        // The reverse of InserirItem, with "E" in place of "S". Lines without a product, lines
        // with OS = 'S' and the "FPG" screen leave the stock alone.
        if (produto > 0 && !os && dados_.tela != u"FPG") {
            estoque_.AtualizaEstoque(produto, qtd, Decimal(), QStringLiteral("E"), QStringLiteral("R"), true, &tx);
            estoque_.AtualizaComposicao(produto, qtd, Decimal(), QStringLiteral("E"), QStringLiteral("R"), true, &tx);
        }
        totalizar(&tx);
        tx.commit();
        TLog::Info(kLog, QStringLiteral("Item excluido"), QStringLiteral("pedido %1, produto %2, qtd %3").arg(Cab.Codigo).arg(produto).arg(qtdTexto(qtd)));
    } catch (...) {
        if (tx.isActive())
            tx.rollback();
        // Cab goes back to the stored values, then the original exception is passed on unchanged,
        // unlike in InserirItem.
        lerCabecalho();
        throw;
    }
    lerCabecalho();
}

std::vector<TItemPedido> TVendaPedido::Itens()
{
    // Newest item first. The LEFT JOIN keeps a line whose product no longer exists, with an empty
    // description.
    db::Query &q = cmd(QStringLiteral("SELECT D.CODIGO, D.ITEM, D.ID_PRODUTO, P.DESCRICAO, D.UNIDADE, D.QTD, D.PRECO, D.TOTAL, D.FK_GRADE "
                                      "FROM VENDAS_DETALHE D LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO WHERE D.FKVENDA = :V "
                                      "ORDER BY D.ITEM DESC"),
                       &dados_.Conexao.reading());
    q.bind(QStringLiteral("V"), Cab.Codigo);
    q.exec();
    std::vector<TItemPedido> r;
    while (q.next()) {
        TItemPedido i;
        i.Codigo = int(q.field(0).asInt());
        i.Item = int(q.field(1).asInt());
        i.Produto = int(q.field(2).asInt());
        i.Descricao = q.field(3).asString().trimmed();
        // When FK_GRADE is above zero the text is built from the product's description, so this
        // has to follow the assignment above.
        const qint64 grade = q.field(8).asInt();
        if (grade > 0)
            i.Descricao = dados_.GradeGetText(i.Descricao, grade, true);
        i.Unidade = q.field(4).asString().trimmed();
        i.Qtd = q.field(5).asDecimal();
        i.Preco = q.field(6).asDecimal();
        i.Total = q.field(7).asDecimal();
        r.push_back(i);
    }
    return r;
}

} // namespace pedido
