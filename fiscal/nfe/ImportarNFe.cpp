/*
 * Fills an open NF-e from a document already in the database: a quote, sale, return, service
 * order, web order or NFC-e. The entry points look the source up and either refuse it with a
 * TRecusaImportacao or turn it into a Cabecalho, which says what to set on the header and do
 * around the items, plus a list of TItemFonte. They hand both to importar, which in one unit of
 * work posts the header, replaces the items, corrects the CFOPs and updates the totals. A refusal
 * is returned before the note is touched, while a failure inside the unit is thrown. The steps
 * share the note's datasets, so their order matters.
 */
#include "fiscal/nfe/ImportarNFe.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "fiscal/nfe/EditorNFe.h"
#include "fiscal/nfe/NotaNFe.h"
#include "platform/db/Database.h"

#include <algorithm>
#include <stdexcept>

namespace nfe {

using db::Decimal;

// Static, so one hook serves every importer in the process. importar calls it with the 1-based
// item number just before that item is added, and skips it when it is unset.
std::function<void(int)> TImportadorNFe::OnItem;

namespace {

// Wraps the decimal in a QVariant as it is, so that amounts reach the datasets without passing
// through a double.
QVariant dv(const Decimal &v) { return QVariant::fromValue(v); }

// Refusal for a source that was not found or is not in the required state: fixed title and a false
// flag, where avisar carries its own title and a true one.
TRecusaImportacao informar(const QString &texto) { return {false, QStringLiteral("Nada encontrado"), texto}; }
TRecusaImportacao avisar(const QString &titulo, const QString &texto) { return {true, titulo, texto}; }

// True for an empty text as well, since all_of has nothing to reject; a caller that needs a number
// must test for emptiness itself, as PorNumero does.
bool soDigitos(const QString &t)
{
    return std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); });
}

// Shared by both kinds of return: their master row holds FK_NFE, and a value of 1 or more there
// means that a note is already linked.
const QString kJaTemNFe =
    QStringLiteral("Esta devolucao ja possui NF-e vinculada (gerada na finalizacao). Emissao manual bloqueada.");

} // namespace

QString PalavraDaFonte(TFonteImportacao f)
{
    // No default case, so the compiler can warn when a new source is added without its word; a
    // value outside the enum falls through to an empty string.
    switch (f) {
    case TFonteImportacao::Orcamento: return QStringLiteral("orçamento");
    case TFonteImportacao::Venda: return QStringLiteral("venda");
    case TFonteImportacao::DevolucaoCompra: return QStringLiteral("devolução de compra");
    case TFonteImportacao::DevolucaoVenda: return QStringLiteral("devolução de venda");
    case TFonteImportacao::OrdemServico: return QStringLiteral("O.S.");
    case TFonteImportacao::PedidoWeb: return QStringLiteral("pedido web");
    case TFonteImportacao::NFCe: return QStringLiteral("NFC-e");
    }
    return {};
}

// The first digit depends only on whether the supplier is in another state, and the rest on
// whether the purchase CFOP is in the list. For example, a purchase under 1403 inside the state
// gives 5411, and one under 2102 from another state gives 6202.
QString TImportadorNFe::CfopItemDevolucaoCompra(const QString &cfopCompra, bool outroEstado)
{
    static const QStringList st{QStringLiteral("1401"), QStringLiteral("1403"), QStringLiteral("2401"), QStringLiteral("2403")};
    const bool substituicao = st.contains(cfopCompra.trimmed());
    return QString(outroEstado ? QLatin1Char('6') : QLatin1Char('5')) + (substituicao ? QStringLiteral("411") : QStringLiteral("202"));
}

// Works on the result of CfopItemDevolucaoCompra, not on the purchase's CFOP: 5202 and 6202 give
// 900, while 5411 and 6411 give 500.
QString TImportadorNFe::CsosnDevolucaoCompra(const QString &cfop)
{
    return cfop.endsWith(QLatin1String("202")) ? QStringLiteral("900") : QStringLiteral("500");
}

// What a source sets on the note around its items.
struct TImportadorNFe::Cabecalho {
    // Required: importar calls it without testing it, and an empty std::function would throw. It
    // only sets values, because importar opens the edit before it and posts after it.
    std::function<void(db::DataSet &)> aplicar;   // header columns
    // "S" makes importar record each item's quantity as already moved; a source that must not have
    // this sets "N".
    QString evenda = QStringLiteral("S");
    // Optional, like depoisDosItens. It runs inside the unit of work while the note still has its
    // old items, so throwing here stops the import before they are deleted.
    std::function<void()> antesDosItens;          // after the header is posted
    // Runs before the item CFOPs are adjusted and the totals are updated, so those steps see
    // whatever it changes.
    std::function<void()> depoisDosItens;         // after the items are posted
};

TImportadorNFe::TImportadorNFe(TDados &dados, TNotaNFe &nota) : d_(dados), nota_(nota) {}

// The note's own company takes precedence; the active one stands in only while the note has none,
// that is, a FKEMPRESA of zero or less.
int TImportadorNFe::empresaNota()
{
    const int e = int(nota_.qryVenda->inteiro(QStringLiteral("FKEMPRESA")));
    return e > 0 ? e : d_.idEmpresa;
}

// Trimmed because callers compare the result directly with the company's UF, where padding would
// make two equal states look different and choose the wrong CFOP series.
QString TImportadorNFe::ufPessoa(int pessoa)
{
    return d_.Conexao.scalar(QStringLiteral("SELECT UF FROM PESSOA WHERE CODIGO = :C"), {{"C", pessoa}}).toString().trimmed();
}

// Early check, made before the unit of work, so that the user gets a plain refusal. The note being
// filled is left out, which lets the same source be imported into it again. A NULL SITUACAO counts
// as '1' and therefore still blocks. Nothing is locked here; garantirFonte repeats the test once
// it holds the source row.
std::optional<TRecusaImportacao> TImportadorNFe::jaFaturado(const QString &coluna, int codigo, const QString &documento)
{
    // `coluna` is one of this file's fixed names.
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT FIRST 1 NUMERO FROM NFE_MASTER WHERE ") + coluna
               + QStringLiteral(" = :C AND CODIGO <> :N AND COALESCE(SITUACAO, '1') NOT IN ('3', '5', '6') ORDER BY CODIGO"),
           {{"C", codigo}, {"N", nota_.qryVenda->valor(QStringLiteral("CODIGO"))}});
    if (!q.next())
        return std::nullopt;
    return avisar(QStringLiteral("Atenção"),
                  documento + QStringLiteral(" já foi faturado(a) na NF-e Nº ") + q.field(0).asString() + QStringLiteral("."));
}

void TImportadorNFe::garantirFonte(const QString &tabela, const QString &coluna, int codigo, const QString &documento)
{
    // Inside the import's unit of work: the source row is held until the commit and must still
    // be finished, and no other note may have taken it meanwhile (another back office that
    // imports it waits here and is then refused). `tabela` and `coluna` are this file's fixed names.
    int linhas = 0;
    // Setting SITUACAO to itself changes no data but makes the database lock the row for this
    // transaction. The WHERE clause tests the state in the same statement, so no other change can
    // slip in between the test and the lock.
    try {
        linhas = d_.Conexao.execute(QStringLiteral("UPDATE ") + tabela + QStringLiteral(" SET SITUACAO = SITUACAO WHERE CODIGO = :C AND SITUACAO = 'F'"),
                                    {{"C", codigo}});
    } catch (const db::Error &e) {
        // Only the two conflict kinds mean that another transaction has the row, and they get a
        // message the user can act on; any other database error goes on unchanged.
        if (e.kind() != db::ErrorKind::UpdateConflict && e.kind() != db::ErrorKind::LockConflict)
            throw;
        throw std::runtime_error((documento + QStringLiteral(" já foi faturado(a) ou alterado(a) em outro terminal. Atualize e confira."))
                                     .toStdString());
    }
    // Zero rows means that the document left state 'F', or was deleted, after the entry point had
    // read it.
    if (linhas != 1)
        throw std::runtime_error((documento + QStringLiteral(" não está mais fechado(a): não pode ser faturado(a).")).toStdString());
    db::Query q(d_.Conexao);
    // Same test as in jaFaturado, made again because another note may have taken the source
    // between that check and the lock above.
    q.exec(QStringLiteral("SELECT FIRST 1 NUMERO FROM NFE_MASTER WHERE ") + coluna
               + QStringLiteral(" = :C AND CODIGO <> :N AND COALESCE(SITUACAO, '1') NOT IN ('3', '5', '6') ORDER BY CODIGO"),
           {{"C", codigo}, {"N", nota_.qryVenda->valor(QStringLiteral("CODIGO"))}});
    if (q.next())
        throw std::runtime_error(
            (documento + QStringLiteral(" já foi faturado(a) na NF-e Nº ") + q.field(0).asString() + QStringLiteral(".")).toStdString());
}

// Reads columns by position, so each SQL passed in must select product, quantity and price in that
// order and name its parameter :C. The row order of the query becomes the item order on the note.
std::vector<TItemFonte> TImportadorNFe::itens(const QString &sql, int codigo)
{
    std::vector<TItemFonte> r;
    db::Query q(d_.Conexao);
    q.exec(sql, {{"C", codigo}});
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asDecimal(), q.field(2).asDecimal()});
    return r;
}

// Common end of every import. Returns a refusal only when the note is not open, and nullopt when
// the import is done; whatever goes wrong after that first test is thrown. Calling it twice on the
// same note does not add items twice, because the existing ones are deleted first.
std::optional<TRecusaImportacao> TImportadorNFe::importar(const Cabecalho &c, const std::vector<TItemFonte> &fonte)
{
    if (nota_.qryVenda->texto(QStringLiteral("SITUACAO")).trimmed() != QLatin1String("1"))
        return avisar(QStringLiteral("Atenção"), QStringLiteral("Só é possível importar para uma NF-e ABERTA."));
    nota_.EmUnidade([&] {
        db::DataSet &v = *nota_.qryVenda;
        if (!v.emEdicao())
            v.editar();
        c.aplicar(v);
        // Needs the customer that aplicar has just set, and runs before gravar so that the
        // adjusted header CFOP goes out in the same post.
        cfopsPeloDestinatario(false);
        v.gravar();
        // A dataset still in edit after gravar is taken as a post that did not go through. The
        // same test follows the item posts below; without it the import would go on over an
        // unsaved row.
        if (v.emEdicao())
            throw std::runtime_error("A NF-e não pôde ser gravada.");
        if (c.antesDosItens)
            c.antesDosItens();
        db::DataSet &it = *nota_.qryItem;
        if (!it.ativo())
            it.abrir();
        // Deletes from the front until the dataset is empty. The count is compared on each round
        // because a refused deletion would leave the same first row in place and the loop would
        // never end.
        while (!it.vazio()) {
            const int antes = it.quantidade();
            it.primeiro();
            it.excluir();
            if (it.quantidade() == antes)
                throw std::runtime_error("Os itens da NF-e não puderam ser excluídos.");
        }
        // Prepared once and executed again for each item with only the product code changed.
        db::Query prod(d_.Conexao);
        prod.prepare(QStringLiteral("SELECT UNIDADE, CODBARRA FROM PRODUTO WHERE CODIGO = :P"));
        int n = 0;
        for (const TItemFonte &f : fonte) {
            ++n;
            prod.bind(QStringLiteral("P"), f.produto);
            prod.exec();
            // A source line whose product is gone from PRODUTO stops the whole import; skipping it
            // would leave the note short of an item without notice.
            if (!prod.next())
                throw std::runtime_error(QStringLiteral("Produto %1 não encontrado.").arg(f.produto).toStdString());
            const QString unidade = prod.field(0).asString().trimmed();
            const QString barras = prod.field(1).asString().trimmed();
            // Both values were copied into strings above, so the cursor can be closed before the
            // next item binds and executes the same query.
            prod.close();
            if (OnItem)
                OnItem(n);
            if (!nota_.NovoItem())
                throw std::runtime_error("O item não pôde ser incluído na NF-e.");
            it.definir(QStringLiteral("ID_PRODUTO"), f.produto);
            it.definir(QStringLiteral("QTD"), dv(f.qtd));
            it.definir(QStringLiteral("UNIDADE"), unidade);
            it.definir(QStringLiteral("PRECO"), dv(f.preco));
            // Rounded to cents per item, not on the sum: 1.25 at 3.33 is 4.1625 and is stored as
            // 4.16.
            it.definir(QStringLiteral("TOTAL"), dv((f.qtd * f.preco).rounded(2)));
            it.definir(QStringLiteral("EVENDA"), c.evenda);
            // A source that moved its stock (a sale, a return, an NFC-e): the note records it as
            // moved, so that saving it moves nothing again.
            if (c.evenda == QLatin1String("S"))
                it.definir(QStringLiteral("QTD_MOVIDA"), dv(f.qtd));
            it.definir(QStringLiteral("COD_BARRA"), barras);
            it.gravar();
            if (it.emEdicao())
                throw std::runtime_error(QStringLiteral("O item %1 não pôde ser gravado.").arg(n).toStdString());
        }
        // Must stay after the loop: the purchase return step edits the items just inserted, and
        // the service order step marks its orders only once their items are in.
        if (c.depoisDosItens)
            c.depoisDosItens();
        // Second pass, now over the items. It comes before the two updates below so that they work
        // on items whose CFOPs are already final.
        cfopsPeloDestinatario(true);
        nota_.AtualizaTotais();
        nota_.AtualizaNaturezaPelosItens();
    });
    // Reference rows are written by direct SQL in trocaReferencias, past this dataset, so it is
    // opened once the unit of work has ended.
    nota_.qryReferencia->abrir();
    return std::nullopt;
}

// Adjusts CFOPs to the customer's state in two calls: with false it sets the header's value and
// leaves posting to the caller, with true it walks the items and posts each changed one itself. It
// does nothing for FINALIDADE 3 or while the note has no customer.
void TImportadorNFe::cfopsPeloDestinatario(bool itens)
{
    db::DataSet &v = *nota_.qryVenda;
    if (v.texto(QStringLiteral("FINALIDADE")).trimmed() == QLatin1String("3"))
        return;   // a return's CFOPs come from its own rule
    const int cliente = int(v.inteiro(QStringLiteral("ID_CLIENTE")));
    if (cliente <= 0)
        return;
    const QString uf = ufPessoa(cliente), movimento = v.texto(QStringLiteral("MOVIMENTO"));
    const TCfopsEmpresa cfops = LeCfopsEmpresa(d_.Conexao, empresaNota());
    // One rule for header and items: CfopPeloCliente gets the current CFOP, the movement, the
    // company's state, the customer's state and the company's configured CFOPs.
    auto ajustado = [&](const QString &cfop) { return CfopPeloCliente(cfop, movimento, nota_.Config().uf, uf, cfops); };
    if (!itens) {
        const QString cabecalho = v.texto(QStringLiteral("CFOP")).trimmed(), novo = ajustado(cabecalho);
        // An empty result is not written, since toInt would turn it into CFOP 0.
        if (novo != cabecalho && !novo.isEmpty())
            v.definir(QStringLiteral("CFOP"), novo.toInt());
        return;
    }
    db::DataSet &it = *nota_.qryItem;
    for (it.primeiro(); !it.fim(); it.proximo()) {
        const QString cfop = it.texto(QStringLiteral("CFOP")).trimmed(), novo = ajustado(cfop);
        // Unchanged items are skipped, so they are neither edited nor posted again.
        if (novo == cfop)
            continue;
        it.editar();
        it.definir(QStringLiteral("CFOP"), novo);
        it.gravar();
        if (it.emEdicao())
            throw std::runtime_error("O CFOP do item não pôde ser gravado.");
    }
}

// With substituir the key becomes the note's only reference; without it the key is added to those
// already there, and a key already present is not added twice. It needs the note's CODIGO.
void TImportadorNFe::trocaReferencias(const QString &chave, bool substituir)
{
    const int nota = int(nota_.qryVenda->inteiro(QStringLiteral("CODIGO")));
    if (substituir)
        d_.Conexao.execute(QStringLiteral("DELETE FROM NFE_REFERENCIA WHERE FK_NFE = :N"), {{"N", nota}});
    else if (d_.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM NFE_REFERENCIA WHERE FK_NFE = :N AND REFERENCIA = :R"),
                               {{"N", nota}, {"R", chave}})
                 .toInt() > 0)
        return;
    const int codigo = d_.ProximoCodigoGerador(QStringLiteral("NFE_REFERENCIA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_NFE_REFERENCIA_ID"));
    d_.Conexao.execute(QStringLiteral("INSERT INTO NFE_REFERENCIA (CODIGO, FK_NFE, REFERENCIA) VALUES (:C, :N, :R)"),
                       {{"C", codigo}, {"N", nota}, {"R", chave}});
}

// Gives the items of a purchase return the tax data of the original purchase and makes that
// purchase's key the note's only reference. It must run after the header is posted, because it
// takes the supplier from ID_CLIENTE, and after the items are inserted, because it edits them.
// Without a matching purchase it changes nothing.
void TImportadorNFe::passoDevolucaoCompra(int devolucao)
{
    struct ItemCompra {
        int produto;
        QString cfop, produtoForn;
        Decimal base, aliq, valor;
    };
    std::vector<ItemCompra> compra;
    QString chave;
    bool achou = false;
    {
        db::Query q(d_.Conexao);
        // The purchase must belong to the note's company and to the supplier on its header. The
        // LEFT JOIN still returns one row when the purchase has no items, so its key is found even
        // then.
        q.exec(QStringLiteral("SELECT C.CHAVE, CI.FK_PRODUTO, CI.CFOP, COALESCE(CI.BASE_ICMS, 0), COALESCE(CI.ALIQ_ICMS, 0), "
                              "COALESCE(CI.VL_ICMS, 0), CI.FK_PRODUTO_FORN FROM DEVOLUCA_COMPRA_M DM "
                              "JOIN COMPRA C ON C.ID = DM.NUMERO_COMPRA AND C.EMPRESA = :E AND C.FORNECEDOR = :F "
                              "LEFT JOIN COMPRA_ITENS CI ON CI.FK_COMPRA = C.ID WHERE DM.CODIGO = :D ORDER BY CI.ITEM, CI.ID"),
               {{"D", devolucao}, {"E", empresaNota()}, {"F", nota_.qryVenda->valor(QStringLiteral("ID_CLIENTE"))}});
        while (q.next()) {
            achou = true;
            chave = q.field(0).asString().trimmed();
            // A NULL product is the row of a purchase without items: the key is kept but no item
            // is recorded.
            if (!q.field(1).isNull())
                compra.push_back({int(q.field(1).asInt()), q.field(2).asString().trimmed(), q.field(6).asString().trimmed(),
                                  q.field(3).asDecimal(), q.field(4).asDecimal(), q.field(5).asDecimal()});
        }
    }
    if (!achou)
        return;
    const bool outroEstado = ufPessoa(int(nota_.qryVenda->inteiro(QStringLiteral("ID_CLIENTE")))) != nota_.Config().uf;
    // CRT 3 is the normal tax regime, which does not use CSOSN; that column is set only for the
    // other regimes.
    const bool normal = nota_.Config().crt == 3;
    db::DataSet &it = *nota_.qryItem;
    for (it.primeiro(); !it.fim(); it.proximo()) {
        const int produto = int(it.inteiro(QStringLiteral("ID_PRODUTO")));
        // Takes the first purchase line with the same product. As the query sorts by ITEM and then
        // ID, that is the earliest line when a product was bought on several.
        const auto ci = std::find_if(compra.begin(), compra.end(), [&](const ItemCompra &c) { return c.produto == produto; });
        // A returned product that is not on the purchase keeps the values it was inserted with.
        if (ci == compra.end())
            continue;
        it.editar();
        const QString cfop = CfopItemDevolucaoCompra(ci->cfop, outroEstado);
        it.definir(QStringLiteral("CFOP"), cfop);
        if (!normal)
            it.definir(QStringLiteral("CSOSN"), CsosnDevolucaoCompra(cfop));
        it.definir(QStringLiteral("BASE_ICMS"), dv(ci->base));
        it.definir(QStringLiteral("ALIQ_ICMS"), dv(ci->aliq));
        it.definir(QStringLiteral("VALOR_ICMS"), dv(ci->valor));
        it.definir(QStringLiteral("INFO_ADICIONAIS"), QStringLiteral("COD FORNECEDOR : ") + ci->produtoForn);
        it.gravar();
        if (it.emEdicao())
            throw std::runtime_error("O item da devolução não pôde ser gravado.");
    }
    // An NF-e access key has 44 digits. With any other length, such as a purchase recorded without
    // a key, the note's existing references stay as they are.
    if (chave.size() == 44)
        trocaReferencias(chave, true);
}

// Looks up one document by the number typed and prepares its import; `serie` is read only for an
// NFC-e. Each case checks state and earlier billing, fills Cabecalho and reads the items. The
// lambdas capture plain values, not the query, because they run later, inside importar, when the
// query is already closed.
std::optional<TRecusaImportacao> TImportadorNFe::PorNumero(TFonteImportacao fonte, const QString &numero, const QString &serie)
{
    const QString t = numero.trimmed();
    // At most nine digits, so the value always fits an int (999999999 is below 2147483647). "0012"
    // gives 12, while "12a", an empty text or ten digits give -1, which the lookups below then
    // search for like any other code.
    const int codigo = (!t.isEmpty() && t.size() <= 9 && soDigitos(t)) ? t.toInt() : -1;
    const int empresa = empresaNota();
    Cabecalho c;
    std::vector<TItemFonte> lista;
    db::Query q(d_.Conexao);
    switch (fonte) {
    case TFonteImportacao::Orcamento: {
        q.exec(QStringLiteral("SELECT FKVENDEDOR, FK_CLIENTE FROM ORCAMENTO WHERE CODIGO = :C AND SITUACAO = 'F'"), {{"C", codigo}});
        if (!q.next())
            return informar(QStringLiteral("Orçamento não encontrado!"));
        if (auto r = jaFaturado(QStringLiteral("FKORCAMENTO"), codigo, QStringLiteral("O orçamento %1").arg(codigo)))
            return r;
        // A NULL seller is passed on as an empty QVariant so that the note's column becomes NULL
        // too, and not seller 0.
        const QVariant vend = q.field(0).isNull() ? QVariant() : QVariant(q.field(0).asInt()), cli = QVariant(q.field(1).asInt());
        // Keeps importar from filling QTD_MOVIDA, so the quantities are not recorded as already
        // moved.
        c.evenda = QStringLiteral("N");
        c.aplicar = [=](db::DataSet &v) {
            v.definir(QStringLiteral("FK_VENDEDOR"), vend);
            v.definir(QStringLiteral("ID_CLIENTE"), cli);
            v.definir(QStringLiteral("FKORCAMENTO"), codigo);
        };
        // Locks the quote and repeats the checks inside the unit of work, since the reads above
        // hold nothing.
        c.antesDosItens = [this, codigo] {
            garantirFonte(QStringLiteral("ORCAMENTO"), QStringLiteral("FKORCAMENTO"), codigo, QStringLiteral("O orçamento %1").arg(codigo));
        };
        lista = itens(QStringLiteral("SELECT FK_PRODUTO, QTD, PRECO FROM ORCAMENTO_ITEM WHERE FK_ORCAMENTO = :C ORDER BY ITEM, CODIGO"), codigo);
        break;
    }
    case TFonteImportacao::Venda: {
        q.exec(QStringLiteral("SELECT FK_VENDEDOR, ID_CLIENTE, COALESCE(DESCONTO, 0), COALESCE(FKEMPRESA, 0) FROM VENDAS_MASTER "
                              "WHERE CODIGO = :C AND SITUACAO = 'F'"),
               {{"C", codigo}});
        if (!q.next())
            return informar(QStringLiteral("Venda não está Fechada ou não existe!"));
        // Compared with the note's company, not simply the active one; a sale with no company
        // reads as 0 and is refused as well.
        if (int(q.field(3).asInt()) != empresa)
            return avisar(QStringLiteral("Atenção"), QStringLiteral("A venda %1 é de outra empresa.").arg(codigo));
        if (auto r = jaFaturado(QStringLiteral("FKVENDA"), codigo, QStringLiteral("A venda %1").arg(codigo)))
            return r;
        const QVariant vend = q.field(0).isNull() ? QVariant() : QVariant(q.field(0).asInt()), cli = QVariant(q.field(1).asInt());
        const Decimal desc = q.field(2).asDecimal();
        c.aplicar = [=](db::DataSet &v) {
            v.definir(QStringLiteral("FK_VENDEDOR"), vend);
            v.definir(QStringLiteral("ID_CLIENTE"), cli);
            v.definir(QStringLiteral("DESCONTO"), dv(desc));
            v.definir(QStringLiteral("FKVENDA"), codigo);
        };
        // Lines in state 'C' are left out, and a NULL state counts as not 'C'. Without the
        // COALESCE the comparison would be NULL and such lines would be lost.
        lista = itens(QStringLiteral("SELECT ID_PRODUTO, QTD, PRECO FROM VENDAS_DETALHE WHERE FKVENDA = :C "
                                     "AND COALESCE(SITUACAO, '') <> 'C' ORDER BY ITEM, CODIGO"),
                      codigo);
        break;
    }
    case TFonteImportacao::DevolucaoCompra: {
        if (t.isEmpty())
            return avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite o número da Devolução de Compra"));
        q.exec(QStringLiteral("SELECT COALESCE(FK_NFE, 0), COALESCE(FK_FORNECEDOR, 0) FROM DEVOLUCA_COMPRA_M WHERE CODIGO = :C AND SITUACAO = 'F'"),
               {{"C", codigo}});
        if (!q.next())
            return informar(QStringLiteral("Devolução de Compra não está Fechada ou não existe!"));
        if (q.field(0).asInt() >= 1)
            return avisar(QStringLiteral("Atenção"), kJaTemNFe);
        const int fornecedor = int(q.field(1).asInt());
        // Header value only: a supplier in the company's own state gives 5202, any other 6202.
        // passoDevolucaoCompra then sets the CFOP of each item that it finds on the purchase.
        const QString cfop = ufPessoa(fornecedor) != nota_.Config().uf ? QStringLiteral("6202") : QStringLiteral("5202");
        c.aplicar = [=](db::DataSet &v) {
            v.definir(QStringLiteral("FK_VENDEDOR"), 1);
            v.definir(QStringLiteral("ID_CLIENTE"), fornecedor);
            v.definir(QStringLiteral("DESCONTO"), dv(Decimal()));
            // FINALIDADE 3 also makes cfopsPeloDestinatario return at once, so the CFOPs chosen
            // for the return are not adjusted again.
            v.definir(QStringLiteral("FINALIDADE"), QStringLiteral("3"));
            v.definir(QStringLiteral("INDPAG"), 3);
            v.definir(QStringLiteral("TPPAG"), 15);
            v.definir(QStringLiteral("MOVIMENTO"), QStringLiteral("S"));
            v.definir(QStringLiteral("CFOP"), cfop.toInt());
        };
        c.depoisDosItens = [this, codigo] { passoDevolucaoCompra(codigo); };
        lista = itens(QStringLiteral("SELECT ID_PRODUTO, QTD_DEVOLVIDA, PRECO FROM DEVOLUCAO_COMPRA_D WHERE FK_DEVOLUCAO_COMPRA_M = :C ORDER BY CODIGO"),
                      codigo);
        break;
    }
    case TFonteImportacao::DevolucaoVenda: {
        if (t.isEmpty())
            return avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite o número da Devolução de Venda"));
        q.exec(QStringLiteral("SELECT COALESCE(FK_NFE, 0), COALESCE(FK_CLIENTE, 0) FROM DEVOLUCAO_MASTER WHERE CODIGO = :C AND SITUACAO = 'F'"),
               {{"C", codigo}});
        if (!q.next())
            return informar(QStringLiteral("Devolução de Venda não está Fechada ou não existe!"));
        if (q.field(0).asInt() >= 1)
            return avisar(QStringLiteral("Atenção"), kJaTemNFe);
        const int cliente = int(q.field(1).asInt());
        // Sets MOVIMENTO to "E", where a purchase return sets "S". As FINALIDADE is 3, the
        // adjustment by customer is skipped here too.
        c.aplicar = [=](db::DataSet &v) {
            v.definir(QStringLiteral("FK_VENDEDOR"), 1);
            v.definir(QStringLiteral("ID_CLIENTE"), cliente);
            v.definir(QStringLiteral("DESCONTO"), dv(Decimal()));
            v.definir(QStringLiteral("FINALIDADE"), QStringLiteral("3"));
            v.definir(QStringLiteral("MOVIMENTO"), QStringLiteral("E"));
        };
        lista = itens(QStringLiteral("SELECT FK_PRODUTO, QTD, PRECO FROM DEVOLUCAO_DETALHE WHERE FK_DEVOLUCAO = :C ORDER BY ITEM, CODIGO"), codigo);
        break;
    }
    case TFonteImportacao::OrdemServico: {
        q.exec(QStringLiteral("SELECT CODIGO FROM OS_MASTER WHERE CODIGO = :C AND SITUACAO = 'F'"), {{"C", codigo}});
        if (!q.next())
            return informar(QStringLiteral("O. S. não encontrada!"));
        q.close();
        // Goes through the same path as a selection of several orders, so the check for earlier
        // billing and the change of state are written once.
        return OrdensServico({codigo});
    }
    case TFonteImportacao::PedidoWeb: {
        if (t.isEmpty())
            return avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite o número do Pedido Web"));
        q.exec(QStringLiteral("SELECT FK_VENDEDOR, FK_CLIENTE FROM PEDIDO_WEB WHERE CODIGO = :C AND SITUACAO = 'F'"), {{"C", codigo}});
        if (!q.next())
            return informar(QStringLiteral("Pedido Web não encontrada!"));
        if (auto r = jaFaturado(QStringLiteral("FK_PEDIDO_WEB"), codigo, QStringLiteral("O pedido web %1").arg(codigo)))
            return r;
        const QVariant vend = q.field(0).isNull() ? QVariant() : QVariant(q.field(0).asInt()), cli = QVariant(q.field(1).asInt());
        c.evenda = QStringLiteral("N");
        c.aplicar = [=](db::DataSet &v) {
            v.definir(QStringLiteral("FK_VENDEDOR"), vend);
            v.definir(QStringLiteral("ID_CLIENTE"), cli);
            v.definir(QStringLiteral("FK_PEDIDO_WEB"), codigo);
        };
        c.antesDosItens = [this, codigo] {
            garantirFonte(QStringLiteral("PEDIDO_WEB"), QStringLiteral("FK_PEDIDO_WEB"), codigo, QStringLiteral("O pedido web %1").arg(codigo));
        };
        lista = itens(QStringLiteral("SELECT FK_PRODUTO, QTD, PRECO FROM PEDIDO_WEB_ITEM WHERE FK_PEDIDO = :C"), codigo);
        break;
    }
    case TFonteImportacao::NFCe: {
        if (t.isEmpty())
            return avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite o número da NFC-e."));
        // Checked before the query; the series is then compared as text, trimmed on both sides.
        if (!soDigitos(serie.trimmed()))
            return avisar(QStringLiteral("Falta preencher"), QStringLiteral("Serie invalida, digite uma Serie valida."));
        // An NFC-e is found by its number, series and company, not by its CODIGO; the code read
        // here is what the item query below needs.
        q.exec(QStringLiteral("SELECT CODIGO, FK_VENDEDOR, ID_CLIENTE, COALESCE(DESCONTO, 0), CHAVE FROM NFCE_MASTER "
                              "WHERE NUMERO = :C AND TRIM(SERIE) = :S AND SITUACAO = 'T' AND FKEMPRESA = :E"),
               {{"C", codigo}, {"S", serie.trimmed()}, {"E", empresa}});
        if (!q.next())
            return informar(QStringLiteral("NFCe não está Transmitida ou não existe!"));
        const int nfce = int(q.field(0).asInt());
        const QVariant vend = q.field(1).isNull() ? QVariant() : QVariant(q.field(1).asInt());
        const int cli = int(q.field(2).asInt());
        const Decimal desc = q.field(3).asDecimal();
        const QString chave = q.field(4).asString().trimmed();
        const int clienteNota = int(nota_.qryVenda->inteiro(QStringLiteral("ID_CLIENTE")));
        // A customer already on the note wins over the one on the NFC-e, and the CFOP must follow
        // whoever stays: with 8 on the note and 3 on the NFC-e, the state of 8 decides.
        const int clienteFinal = clienteNota > 0 ? clienteNota : cli;
        const QString uf = clienteFinal > 0 ? ufPessoa(clienteFinal) : QString();
        const QString cfop = uf != nota_.Config().uf ? QStringLiteral("6929") : QStringLiteral("5929");
        c.aplicar = [=](db::DataSet &v) {
            v.definir(QStringLiteral("FK_VENDEDOR"), vend);
            if (clienteNota <= 0)
                v.definir(QStringLiteral("ID_CLIENTE"), cli);
            v.definir(QStringLiteral("DESCONTO"), dv(desc));
            v.definir(QStringLiteral("FINALIDADE"), QStringLiteral("1"));
            v.definir(QStringLiteral("CFOP"), cfop.toInt());
        };
        // Adds the NFC-e's key and keeps the references already on the note, unlike a purchase
        // return, which replaces them.
        if (!chave.isEmpty())
            c.antesDosItens = [this, chave] { trocaReferencias(chave, false); };
        lista = itens(QStringLiteral("SELECT ID_PRODUTO, QTD, PRECO FROM NFCE_DETALHE WHERE FKVENDA = :C ORDER BY ITEM, CODIGO"), nfce);
        break;
    }
    }
    // The lookup cursor is closed before importar starts its unit of work; all that is needed from
    // it has been copied.
    q.close();
    return importar(c, lista);
}

// Merges several quotes into one note. The list is taken by value because it is sorted here: for
// 12, 7 and 9 the items come in the order 7, 9, 12, and seller, customer and FKORCAMENTO come from
// 7. One quote already billed refuses the whole selection.
std::optional<TRecusaImportacao> TImportadorNFe::Orcamentos(std::vector<int> codigos)
{
    std::sort(codigos.begin(), codigos.end());
    if (codigos.empty())
        return avisar(QStringLiteral("Atenção"), QStringLiteral("Nenhum Orçamento selecionado."));
    std::vector<TItemFonte> lista;
    QVariant vend, cli;
    for (int cod : codigos) {
        if (auto r = jaFaturado(QStringLiteral("FKORCAMENTO"), cod, QStringLiteral("O orçamento %1").arg(cod)))
            return r;
        auto parte = itens(QStringLiteral("SELECT FK_PRODUTO, QTD, PRECO FROM ORCAMENTO_ITEM WHERE FK_ORCAMENTO = :C ORDER BY ITEM, CODIGO"), cod);
        lista.insert(lista.end(), parte.begin(), parte.end());
    }
    {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT FKVENDEDOR, FK_CLIENTE FROM ORCAMENTO WHERE CODIGO = :C"), {{"C", codigos.front()}});
        if (q.next()) {
            vend = q.field(0).isNull() ? QVariant() : QVariant(q.field(0).asInt());
            cli = QVariant(q.field(1).asInt());
        }
    }
    Cabecalho c;
    c.evenda = QStringLiteral("N");
    const int primeiro = codigos.front();
    c.aplicar = [=](db::DataSet &v) {
        v.definir(QStringLiteral("FK_VENDEDOR"), vend);
        v.definir(QStringLiteral("ID_CLIENTE"), cli);
        v.definir(QStringLiteral("FKORCAMENTO"), primeiro);
    };
    return importar(c, lista);
}

// Merges service orders the way Orcamentos merges quotes, with the lowest code supplying the
// header. EVENDA keeps its default "S", so the quantities are recorded as already moved.
std::optional<TRecusaImportacao> TImportadorNFe::OrdensServico(std::vector<int> codigos)
{
    std::sort(codigos.begin(), codigos.end());
    if (codigos.empty())
        return avisar(QStringLiteral("Atenção"), QStringLiteral("Nenhuma O.S. selecionada."));
    std::vector<TItemFonte> lista;
    for (int cod : codigos) {
        if (auto r = jaFaturado(QStringLiteral("FK_OS"), cod, QStringLiteral("A O.S. %1").arg(cod)))
            return r;
        auto parte = itens(QStringLiteral("SELECT FK_PRODUTO, QTD, PRECO FROM OS_DETALHE WHERE FK_OS_MASTER = :C ORDER BY CODIGO"), cod);
        lista.insert(lista.end(), parte.begin(), parte.end());
    }
    QVariant vend, cli;
    {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT FK_ATENDENDE, FK_CLIENTE FROM OS_MASTER WHERE CODIGO = :C"), {{"C", codigos.front()}});
        if (q.next()) {
            vend = q.field(0).isNull() ? QVariant() : QVariant(q.field(0).asInt());
            cli = QVariant(q.field(1).asInt());
        }
    }
    Cabecalho c;
    const int primeiro = codigos.front();
    c.aplicar = [=](db::DataSet &v) {
        v.definir(QStringLiteral("FK_VENDEDOR"), vend);
        v.definir(QStringLiteral("ID_CLIENTE"), cli);
        v.definir(QStringLiteral("FK_OS"), primeiro);
    };
    // Every order of the selection is marked, not only the one on the header. In state 'I' they no
    // longer match the 'F' that PorNumero and ListarOrdensServico look for. This happens in the
    // same unit of work as the items.
    c.depoisDosItens = [this, codigos] {
        for (int cod : codigos)
            d_.Conexao.execute(QStringLiteral("UPDATE OS_MASTER SET SITUACAO = 'I' WHERE CODIGO = :NUM"), {{"NUM", cod}});
    };
    return importar(c, lista);
}

// Merges sales in the order given, without sorting, so the caller's first code supplies seller,
// customer and FKVENDA. An empty list returns nullopt, the same value as a finished import, with
// nothing changed.
std::optional<TRecusaImportacao> TImportadorNFe::Vendas(const std::vector<int> &codigos)
{
    if (codigos.empty())
        return std::nullopt;
    const int empresa = empresaNota();
    std::vector<TItemFonte> lista;
    Decimal descontos;
    QVariant vend, cli;
    for (int cod : codigos) {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT FK_VENDEDOR, ID_CLIENTE, COALESCE(DESCONTO, 0), COALESCE(FKEMPRESA, 0) FROM VENDAS_MASTER "
                              "WHERE CODIGO = :C AND SITUACAO = 'F'"),
               {{"C", cod}});
        if (!q.next())
            return informar(QStringLiteral("Venda não está Fechada ou não existe!"));
        if (int(q.field(3).asInt()) != empresa)
            return avisar(QStringLiteral("Atenção"), QStringLiteral("A venda %1 é de outra empresa.").arg(cod));
        if (cod == codigos.front()) {
            vend = q.field(0).isNull() ? QVariant() : QVariant(q.field(0).asInt());
            cli = QVariant(q.field(1).asInt());
        }
        // Summed over the selection because the note has a single header discount: sales with 5.00
        // and 2.50 give 7.50.
        descontos += q.field(2).asDecimal();
        q.close();
        if (auto r = jaFaturado(QStringLiteral("FKVENDA"), cod, QStringLiteral("A venda %1").arg(cod)))
            return r;
        auto parte = itens(QStringLiteral("SELECT ID_PRODUTO, QTD, PRECO FROM VENDAS_DETALHE WHERE FKVENDA = :C "
                                          "AND COALESCE(SITUACAO, '') <> 'C' ORDER BY ITEM, CODIGO"),
                           cod);
        lista.insert(lista.end(), parte.begin(), parte.end());
    }
    Cabecalho c;
    const int primeiro = codigos.front();
    c.aplicar = [=](db::DataSet &v) {
        v.definir(QStringLiteral("FK_VENDEDOR"), vend);
        v.definir(QStringLiteral("ID_CLIENTE"), cli);
        v.definir(QStringLiteral("FKVENDA"), primeiro);
    };
    // The discounts go on the header once the items are in (the items' totals first).
    c.depoisDosItens = [this, descontos] {
        db::DataSet &v = *nota_.qryVenda;
        // importar has already posted the header by now, so it has to be put in edit again before
        // the discount can be set.
        if (!v.emEdicao())
            v.editar();
        v.definir(QStringLiteral("DESCONTO"), dv(descontos));
        v.gravar();
    };
    return importar(c, lista);
}

// Lists the quotes open to import: state 'F', the one PorNumero requires. BETWEEN includes both
// dates, and a start later than the end gives an empty list. The query runs on the connection's
// reading() transaction.
std::vector<TDocumentoListado> TImportadorNFe::ListarOrcamentos(const QDate &inicio, const QDate &fim)
{
    std::vector<TDocumentoListado> r;
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("SELECT CODIGO, DATA, CLIENTE, COALESCE(TOTAL, 0) FROM ORCAMENTO WHERE DATA BETWEEN :I AND :F AND SITUACAO = 'F' "
                          "ORDER BY CODIGO"),
           {{"I", inicio}, {"F", fim}});
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asDate(), q.field(2).asString().trimmed(), q.field(3).asDecimal()});
    return r;
}

// Same as ListarOrcamentos but by the start date of the order; those already marked 'I' by an
// import do not appear.
std::vector<TDocumentoListado> TImportadorNFe::ListarOrdensServico(const QDate &inicio, const QDate &fim)
{
    std::vector<TDocumentoListado> r;
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("SELECT CODIGO, DATA_INICIO, NOME, COALESCE(TOTAL_GERAL, 0) FROM OS_MASTER WHERE DATA_INICIO BETWEEN :I AND :F "
                          "AND SITUACAO = 'F' ORDER BY CODIGO"),
           {{"I", inicio}, {"F", fim}});
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asDate(), q.field(2).asString().trimmed(), q.field(3).asDecimal()});
    return r;
}

} // namespace nfe
