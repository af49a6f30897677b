/*
 * Builds the statements and the finished pages of the history reports: sales and purchases, cash
 * book, products by NCM, action log and issued fiscal documents. Each report has a parameter
 * struct that first becomes SQL text with named dates and codes, then rows, then the columns,
 * subtitle and notes of a TRelatorioHtml. Sales and cash book rows are first held in memory with
 * bare codes, so the names can be read afterwards in batches and put in their place. The column
 * names given to a page must match the field names of the rows loaded into it. Log and fiscal
 * documents stop at plain tables, without a page.
 */
#include "reports/forms/RelatoriosHistoricos.h"

#include "core/reports/RelatorioHtml.h"
#include "platform/db/ListasDeCodigos.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <stdexcept>

namespace relatorios {

using db::Decimal;

namespace {

// Outgoing authorised invoices that are no return and were not issued from a sale.
const char *const kNFeListada = "nm.situacao = '2' and coalesce(nm.fkvenda, 0) = 0 and nm.movimento = 'S' "
                                "and coalesce(nullif(trim(nm.finalidade), ''), '0') <> '3'";

// Gives an extra " and" condition for a positive code and an empty text otherwise, so a zero code
// means no filter. With "vm.id_cliente" and 7 it gives " and vm.id_cliente = 7". The result only
// fits after a condition that is already there, and the column name goes into the text as it
// stands.
QString cond(const char *coluna, int codigo)
{
    return codigo > 0 ? QStringLiteral(" and %1 = %2").arg(QLatin1String(coluna)).arg(codigo) : QString();
}

// Makes the text of the cash book's note lines; the amount is wrapped in a variant because the
// shared formatter takes one.
QString moeda(const Decimal &d)
{
    return QStringLiteral("R$ ") + relatorio::formatarValor(QVariant::fromValue(d), QStringLiteral(",0.00"));
}

} // namespace

// --- Sales and purchase history ---

TTipoHistorico TipoHistorico(const QString &vtipo)
{
    // Both sales histories by one filter and the general one share these order choices; their
    // positions are the values of p.ordem, 0 for the date and 1 for the value. Purchases have
    // three, so the same number means something else there.
    const QStringList vendas{QStringLiteral("DATA"), QStringLiteral("VALOR")};
    if (vtipo == QLatin1String("1"))
        return {QStringLiteral("Vendas por Cliente"), QStringLiteral("Vendas do Vuk e NF-e autorizadas, por cliente e período."), true, false, false, vendas};
    if (vtipo == QLatin1String("2"))
        return {QStringLiteral("Vendas por Vendedor"), QStringLiteral("Vendas do Vuk e NF-e autorizadas, por vendedor e período."), false, true, false, vendas};
    if (vtipo == QLatin1String("3"))
        return {QStringLiteral("Histórico de Compras"), QStringLiteral("Notas de entrada finalizadas, por fornecedor e período."), false, false, true,
                {QStringLiteral("EMISSÃO"), QStringLiteral("ENTRADA"), QStringLiteral("VALOR")}};
    // Any type other than "1", "2" or "3" ends here, with both the customer and the salesperson
    // filter turned on.
    return {QStringLiteral("Histórico de Vendas"), QStringLiteral("Vendas do Vuk e NF-e autorizadas, por cliente, vendedor e período."), true, true, false,
            vendas};
}

TPick PickClientesParceiros()
{
    // PESSOA also holds the suppliers that the purchase history joins, so the condition narrows
    // the choice to rows marked as customer or partner.
    return {QStringLiteral("PESSOA"), QStringLiteral("RAZAO"), QStringLiteral("<todos os clientes>"), QStringLiteral("CLI = 'S' OR PARC = 'S'")};
}

// Joins finished sales and authorised invoices into one list with the same columns. An invoice
// issued from a sale is left out by kNFeListada, since its sale is already in the first half and
// its value would appear twice. Names are not joined: the codes leave as COD_CLIENTE and
// COD_VENDEDOR for CarregarComNomes.
QString SqlHistoricoVendas(const TParHistoricoDocs &p)
{
    const TTipoHistorico t = TipoHistorico(p.vtipo);
    // A code left over in a filter that this history type does not offer is dropped here. For type
    // "1" with customer 7 and salesperson 3, only the customer condition is written.
    const int cliente = t.cliente ? p.cliente.codigo : 0, vendedor = t.vendedor ? p.vendedor.codigo : 0;
    // The same two filters are written twice because each half of the union has its own alias, vm
    // for the sales and nm for the invoices.
    const QString condVenda = cond("vm.id_cliente", cliente) + cond("vm.fk_vendedor", vendedor);
    const QString condNfe = cond("nm.id_cliente", cliente) + cond("nm.fk_vendedor", vendedor);
    // The order is applied outside the union, so it has to use the output names and not the
    // columns of either table.
    QString ordem = p.ordem == 1 ? QStringLiteral(" order by TOTAL_DOC desc") : QStringLiteral(" order by EMISSAO");
    // CHAVE must come before ITEM in the detailed list: documents with the same date or total
    // would otherwise have their items mixed, and the page groups the rows by CHAVE.
    ordem += p.detalhado ? QStringLiteral(", CHAVE, ITEM") : QStringLiteral(", NUMERO");
    // One row per document. For an invoice, ACRESCIMO is the sum of expenses, freight, other
    // costs, IPI and insurance, each turned from null to zero first, because one null would make
    // the whole sum null: freight 10, IPI 5 and the rest null give 15. The four-argument arg fills
    // all the markers in one pass, so the inserted texts are not searched for markers again.
    if (!p.detalhado)
        return QStringLiteral(
                   "select TIPO, EMISSAO, NUMERO, COD_CLIENTE, COD_VENDEDOR, SUBTOTAL, DESCONTO, ACRESCIMO, TOTAL_DOC from ( "
                   "select cast('Vuk' as varchar(5)) TIPO, vm.data_emissao EMISSAO, vm.codigo NUMERO, vm.id_cliente COD_CLIENTE, vm.fk_vendedor COD_VENDEDOR, "
                   "cast(vm.subtotal as numeric(18,2)) SUBTOTAL, cast(vm.desconto as numeric(18,2)) DESCONTO, cast(vm.acrescimo as numeric(18,2)) ACRESCIMO, "
                   "cast(vm.total as numeric(18,2)) TOTAL_DOC from vendas_master vm where vm.situacao = 'F' "
                   "and vm.data_emissao >= :DATA1 and vm.data_emissao <= :DATA2%1 "
                   "union all select 'NFE', nm.data_emissao, nm.numero, nm.id_cliente, nm.fk_vendedor, nm.subtotal, nm.desconto, "
                   "(coalesce(nm.despesas, 0) + coalesce(nm.frete, 0) + coalesce(nm.outros, 0) + coalesce(nm.total_ipi, 0) + coalesce(nm.seguro, 0)), nm.total "
                   "from nfe_master nm where %2 and nm.data_emissao >= :DATA1 and nm.data_emissao <= :DATA2%3 )%4")
            .arg(condVenda, QLatin1String(kNFeListada), condNfe, ordem);
    // One row per item, with the document's fields repeated on each. CHAVE puts 'P' or 'N' before
    // the code, so sale 15 and invoice 15 stay apart as P15 and N15. The inner join drops
    // documents without items, which the summary still lists; the left join keeps an item whose
    // product is missing. An invoice item shows its own description and falls back to the
    // product's when that is blank.
    return QStringLiteral(
               "select TIPO, EMISSAO, NUMERO, COD_CLIENTE, COD_VENDEDOR, TOTAL_DOC, CHAVE, ITEM, PRODUTO, DESCRICAO, QTD, PRECO, TOTAL_ITEM from ( "
               "select cast('Vuk' as varchar(5)) TIPO, vm.data_emissao EMISSAO, vm.codigo NUMERO, vm.id_cliente COD_CLIENTE, vm.fk_vendedor COD_VENDEDOR, "
               "cast(vm.total as numeric(18,2)) TOTAL_DOC, cast('P' || vm.codigo as varchar(20)) CHAVE, vd.item ITEM, vd.id_produto PRODUTO, "
               "cast(pro.descricao as varchar(120)) DESCRICAO, cast(vd.qtd as numeric(18,3)) QTD, cast(vd.preco as numeric(18,3)) PRECO, "
               "cast(vd.total as numeric(18,3)) TOTAL_ITEM from vendas_master vm inner join vendas_detalhe vd on vd.fkvenda = vm.codigo "
               "left join produto pro on pro.codigo = vd.id_produto where vm.situacao = 'F' "
               "and vm.data_emissao >= :DATA1 and vm.data_emissao <= :DATA2%1 "
               "union all select 'NFE', nm.data_emissao, nm.numero, nm.id_cliente, nm.fk_vendedor, nm.total, 'N' || nm.codigo, nd.item, nd.id_produto, "
               "coalesce(nullif(trim(nd.descricao), ''), pro.descricao), nd.qtd, nd.preco, nd.total from nfe_master nm "
               "inner join nfe_detalhe nd on nd.fknfe = nm.codigo left join produto pro on pro.codigo = nd.id_produto "
               "where %2 and nm.data_emissao >= :DATA1 and nm.data_emissao <= :DATA2%3 )%4")
        .arg(condVenda, QLatin1String(kNFeListada), condNfe, ordem);
}

// Lists finished purchases only (status 'F'), by document or by item. Unlike the sales statement
// it joins the supplier's name directly, so its rows can be loaded into the page as they come.
QString SqlHistoricoCompras(const TParHistoricoDocs &p)
{
    // The order also picks the date that the period is tested on: with order 1 the entry date,
    // with 0 or 2 the issue date. A note issued on 30 January and entered on 2 February is
    // therefore in February's list only under order 1.
    const QString data = p.ordem == 1 ? QStringLiteral("co.dtentrada") : QStringLiteral("co.dtemissao");
    QString ordem = p.ordem == 1 ? QStringLiteral(" order by DTENTRADA") : p.ordem == 2 ? QStringLiteral(" order by TOTAL_DOC desc") : QStringLiteral(" order by DTEMISSAO");
    // CHAVE is the purchase's id; it settles ties between equal dates or totals and, in the
    // detailed list, keeps the items of one note together.
    ordem += p.detalhado ? QStringLiteral(", CHAVE, ITEM") : QStringLiteral(", CHAVE");
    const QString base =
        p.detalhado ? QStringLiteral("select co.id CHAVE, co.dtemissao DTEMISSAO, co.dtentrada DTENTRADA, co.nr_nota NR_NOTA, pes.razao FORNECEDOR, "
                                     "co.total TOTAL_DOC, ci.item ITEM, ci.fk_produto PRODUTO, coalesce(nullif(trim(ci.descricao), ''), pro.descricao) DESCRICAO, "
                                     "ci.qtd QTD, ci.vl_unitario VL_UNITARIO, ci.vl_item VL_ITEM from compra co inner join compra_itens ci on ci.fk_compra = co.id "
                                     "left join produto pro on pro.codigo = ci.fk_produto left join pessoa pes on pes.codigo = co.fornecedor "
                                     "where co.status = 'F' and ")
                    : QStringLiteral("select co.id CHAVE, co.dtemissao DTEMISSAO, co.dtentrada DTENTRADA, co.nr_nota NR_NOTA, co.modelo MODELO, co.serie SERIE, "
                                     "pes.razao FORNECEDOR, co.subtotal SUBTOTAL, co.desconto DESCONTO, co.total TOTAL_DOC from compra co "
                                     "left join pessoa pes on pes.codigo = co.fornecedor where co.status = 'F' and ");
    // The base text ends in "and ", so the date test must follow it directly, and the supplier
    // condition has to come before the order.
    return base + data + QStringLiteral(" >= :DATA1 and ") + data + QStringLiteral(" <= :DATA2") + cond("co.fornecedor", p.fornecedor.codigo) + ordem;
}

// Makes the subtitle from the filters in use. A filter is named only when the history type offers
// it and a code is chosen, to match the conditions the statements write.
QString FiltroHistorico(const TParHistoricoDocs &p)
{
    QStringList partes;
    const bool vendasCliente = p.vtipo == QLatin1String("1") || p.vtipo == QLatin1String("4");
    const bool vendasVendedor = p.vtipo == QLatin1String("2") || p.vtipo == QLatin1String("4");
    if (vendasCliente && p.cliente.codigo > 0)
        partes << QStringLiteral("Cliente: ") + p.cliente.texto;
    if (vendasVendedor && p.vendedor.codigo > 0)
        partes << QStringLiteral("Vendedor: ") + p.vendedor.texto;
    if (p.vtipo == QLatin1String("3") && p.fornecedor.codigo > 0)
        partes << QStringLiteral("Fornecedor: ") + p.fornecedor.texto;
    // Without a period the statement still gets dates, very wide ones set in MontarHistorico; the
    // subtitle says there is no filter instead of showing them.
    partes << (p.periodo.informado ? QStringLiteral("Período: ") + Data(p.periodo.inicio) + QStringLiteral(" a ") + Data(p.periodo.fim)
                                   : QStringLiteral("Sem filtro de período"));
    return partes.join(QStringLiteral("   |   "));
}

QString SemResultadoHistorico(const TParHistoricoDocs &p)
{
    // The split is the one MontarHistorico makes: "3" is purchases, everything else is sales.
    return p.vtipo == QLatin1String("3") ? QStringLiteral("Nenhuma compra encontrada com esses filtros.")
                                         : QStringLiteral("Nenhuma venda encontrada com esses filtros.");
}

namespace {

// Each code's name (`campo` of `tabela`), read once per code in lists of IN conditions.
std::unordered_map<qint64, QVariant> nomesPorCodigo(db::Connection &c, const char *tabela, const char *campo, const std::unordered_set<qint64> &codigos)
{
    // A code with no row in the table gets no entry at all; the callers turn that into an empty
    // name.
    std::unordered_map<qint64, QVariant> nomes;
    db::Connection::ReadingScope leitura(c);
    // The codes are split over several IN lists, with one query for each list, and all the answers
    // go into the same map.
    for (const QString &lista : db::ListasDeCodigos(codigos)) {
        db::Query q(c, &c.reading());
        // Table and field names cannot be parameters, so they are put into the text; the callers
        // pass literals. The code must be the first column and the name the second, as they are
        // read by position.
        q.exec(QStringLiteral("select codigo, %1 from %2 where codigo in (%3)").arg(QLatin1String(campo), QLatin1String(tabela), lista));
        while (q.next())
            nomes.emplace(q.field(0).value().toLongLong(), q.field(1).value());
    }
    return nomes;
}

// The sales history's rows with the customer's and the salesperson's names in CLIENTE and
// VENDEDOR: the statement gives their codes (COD_CLIENTE, COD_VENDEDOR) and each name is read
// once, instead of a look-up of the person's and the salesperson's rows for every document.
void CarregarComNomes(db::Connection &c, TRelatorioHtml &r, const QString &sql, const QVariantList &datas)
{
    std::vector<QVariantList> linhas;
    QStringList campos;
    std::unordered_set<qint64> clientes, vendedores;
    // The statement must give both COD_CLIENTE and COD_VENDEDOR. These positions are used below
    // without a check, and -1 is no valid index into a row.
    int colCliente = -1, colVendedor = -1;
    {
        // The block ends the query and its reading scope before the names are looked up, as each
        // look-up opens a scope of its own.
        db::Connection::ReadingScope leitura(c);
        db::Query q(c, &c.reading());
        q.prepare(sql);
        const QStringList nomes = q.paramNames();
        // Dates are matched to parameters by position in the list of names, not by name: the first
        // name takes datas[0], the second datas[1], and a name beyond the list is bound to null.
        for (int i = 0; i < nomes.size(); ++i)
            q.bind(nomes[i], i < datas.size() ? datas[i] : QVariant());
        q.exec();
        const int n = q.fieldCount();
        for (int i = 0; i < n; ++i) {
            const QString f = q.fieldName(i);
            // The code columns are renamed in place, so the column list keeps the order of the
            // statement and a name can later overwrite its code at the same index.
            if (f == QLatin1String("COD_CLIENTE")) {
                colCliente = i;
                campos << QStringLiteral("CLIENTE");
            } else if (f == QLatin1String("COD_VENDEDOR")) {
                colVendedor = i;
                campos << QStringLiteral("VENDEDOR");
            } else {
                campos << f;
            }
        }
        while (q.next()) {
            QVariantList l;
            l.reserve(n);
            for (int i = 0; i < n; ++i)
                l << q.field(i).value();
            // Null codes are kept out of the sets: they have no name to look up, and as a number
            // they would become 0.
            if (!l[colCliente].isNull())
                clientes.insert(l[colCliente].toLongLong());
            if (!l[colVendedor].isNull())
                vendedores.insert(l[colVendedor].toLongLong());
            linhas.push_back(std::move(l));
        }
    }
    const auto nomesClientes = nomesPorCodigo(c, "pessoa", "razao", clientes);
    const auto nomesVendedores = nomesPorCodigo(c, "vendedores", "nome", vendedores);
    // A null code and a code without a row both give a null name, so the document stays in the
    // list with an empty cell, as a left join would leave it.
    auto nome = [](const std::unordered_map<qint64, QVariant> &nomes, const QVariant &codigo) {
        if (codigo.isNull())
            return QVariant();
        const auto it = nomes.find(codigo.toLongLong());
        return it == nomes.end() ? QVariant() : it->second;
    };
    TTabelaMemoria tabela(campos);
    // Only now are all the names known, so the rows are gone through a second time and each code
    // is replaced by its name.
    for (QVariantList &l : linhas) {
        l[colCliente] = nome(nomesClientes, l[colCliente]);
        l[colVendedor] = nome(nomesVendedores, l[colVendedor]);
        tabela.Adicionar(l);
    }
    linhas.clear();
    r.CarregarDataset(tabela);
}

} // namespace

// Picks title, columns and statement from the history type and the detail flag, and returns a page
// already loaded with its rows. Purchases run their statement straight into the page; sales pass
// through CarregarComNomes, which supplies the CLIENTE and VENDEDOR fields that the sales columns
// refer to.
std::unique_ptr<TRelatorioHtml> MontarHistorico(db::Connection &c, const TParHistoricoDocs &p)
{
    const TTipoHistorico t = TipoHistorico(p.vtipo);
    auto r = std::make_unique<TRelatorioHtml>(t.titulo, FiltroHistorico(p));
    // The statements always test both dates, so a missing period becomes 01/01/1900 to 31/12/9999.
    // A document with a null date is still left out, since no comparison with null is true. The
    // order matters: start first, then end.
    const QVariantList datas{p.periodo.informado ? p.periodo.inicio : QDate(1900, 1, 1), p.periodo.informado ? p.periodo.fim : QDate(9999, 12, 31)};
    if (p.vtipo == QLatin1String("3")) {
        if (p.detalhado) {
            // The note's own fields go into the group's heading because every item row repeats
            // them. TOTAL_DOC added up over the rows would count a note with three items three
            // times; the column that can be added up is the item's value, VL_ITEM.
            r->DefinirGrupo(QStringLiteral("CHAVE"));
            r->AddGrupoColuna(QStringLiteral("Nota"), QStringLiteral("NR_NOTA"));
            r->AddGrupoColuna(QStringLiteral("Emissão"), QStringLiteral("DTEMISSAO"), raEsquerda, QStringLiteral("data"));
            r->AddGrupoColuna(QStringLiteral("Entrada"), QStringLiteral("DTENTRADA"), raEsquerda, QStringLiteral("data"));
            r->AddGrupoColuna(QStringLiteral("Fornecedor"), QStringLiteral("FORNECEDOR"));
            r->AddGrupoColuna(QStringLiteral("Total"), QStringLiteral("TOTAL_DOC"), raDireita, QStringLiteral("moeda"));
            r->AddColuna(QStringLiteral("Item"), QStringLiteral("ITEM"), raCentro, QStringLiteral("inteiro"));
            r->AddColuna(QStringLiteral("Cód."), QStringLiteral("PRODUTO"), raCentro, QStringLiteral("inteiro"));
            r->AddColuna(QStringLiteral("Produto"), QStringLiteral("DESCRICAO"));
            r->AddColuna(QStringLiteral("Qtd"), QStringLiteral("QTD"), raDireita, QStringLiteral("qtd"));
            r->AddColuna(QStringLiteral("Unitário"), QStringLiteral("VL_UNITARIO"), raDireita, QStringLiteral("moeda"));
            r->AddColuna(QStringLiteral("Total"), QStringLiteral("VL_ITEM"), raDireita, QStringLiteral("moeda"), true);
        } else {
            r->AddColuna(QStringLiteral("Emissão"), QStringLiteral("DTEMISSAO"), raCentro, QStringLiteral("data"));
            r->AddColuna(QStringLiteral("Entrada"), QStringLiteral("DTENTRADA"), raCentro, QStringLiteral("data"));
            r->AddColuna(QStringLiteral("Nota"), QStringLiteral("NR_NOTA"), raCentro);
            r->AddColuna(QStringLiteral("Mod."), QStringLiteral("MODELO"), raCentro);
            r->AddColuna(QStringLiteral("Série"), QStringLiteral("SERIE"), raCentro);
            r->AddColuna(QStringLiteral("Fornecedor"), QStringLiteral("FORNECEDOR"));
            r->AddColuna(QStringLiteral("Subtotal"), QStringLiteral("SUBTOTAL"), raDireita, QStringLiteral("moeda"), true);
            r->AddColuna(QStringLiteral("Desconto"), QStringLiteral("DESCONTO"), raDireita, QStringLiteral("moeda"), true);
            r->AddColuna(QStringLiteral("Total"), QStringLiteral("TOTAL_DOC"), raDireita, QStringLiteral("moeda"), true);
        }
        r->ExecutarSQL(c, SqlHistoricoCompras(p), datas);
        return r;
    }
    if (p.detalhado) {
        // CHAVE is used as the group and not NUMERO, because a sale and an invoice can have the
        // same number.
        r->DefinirGrupo(QStringLiteral("CHAVE"));
        r->AddGrupoColuna(QString(), QStringLiteral("TIPO"));
        r->AddGrupoColuna(QStringLiteral("Nº"), QStringLiteral("NUMERO"), raEsquerda, QStringLiteral("inteiro"));
        r->AddGrupoColuna(QStringLiteral("Data"), QStringLiteral("EMISSAO"), raEsquerda, QStringLiteral("data"));
        // CLIENTE and VENDEDOR are not fields of the sales statement; CarregarComNomes puts them
        // where the codes were.
        r->AddGrupoColuna(QStringLiteral("Cliente"), QStringLiteral("CLIENTE"));
        r->AddGrupoColuna(QStringLiteral("Vendedor"), QStringLiteral("VENDEDOR"));
        r->AddGrupoColuna(QStringLiteral("Total"), QStringLiteral("TOTAL_DOC"), raDireita, QStringLiteral("moeda"));
        r->AddColuna(QStringLiteral("Item"), QStringLiteral("ITEM"), raCentro, QStringLiteral("inteiro"));
        r->AddColuna(QStringLiteral("Cód."), QStringLiteral("PRODUTO"), raCentro, QStringLiteral("inteiro"));
        r->AddColuna(QStringLiteral("Produto"), QStringLiteral("DESCRICAO"));
        r->AddColuna(QStringLiteral("Qtd"), QStringLiteral("QTD"), raDireita, QStringLiteral("qtd"));
        r->AddColuna(QStringLiteral("Preço"), QStringLiteral("PRECO"), raDireita, QStringLiteral("moeda"));
        r->AddColuna(QStringLiteral("Total"), QStringLiteral("TOTAL_ITEM"), raDireita, QStringLiteral("moeda"), true);
    } else {
        r->AddColuna(QStringLiteral("Origem"), QStringLiteral("TIPO"), raCentro);
        r->AddColuna(QStringLiteral("Data"), QStringLiteral("EMISSAO"), raCentro, QStringLiteral("data"));
        r->AddColuna(QStringLiteral("Nº"), QStringLiteral("NUMERO"), raCentro, QStringLiteral("inteiro"));
        r->AddColuna(QStringLiteral("Cliente"), QStringLiteral("CLIENTE"));
        r->AddColuna(QStringLiteral("Vendedor"), QStringLiteral("VENDEDOR"));
        r->AddColuna(QStringLiteral("Subtotal"), QStringLiteral("SUBTOTAL"), raDireita, QStringLiteral("moeda"), true);
        r->AddColuna(QStringLiteral("Desconto"), QStringLiteral("DESCONTO"), raDireita, QStringLiteral("moeda"), true);
        r->AddColuna(QStringLiteral("Acréscimo"), QStringLiteral("ACRESCIMO"), raDireita, QStringLiteral("moeda"), true);
        r->AddColuna(QStringLiteral("Total"), QStringLiteral("TOTAL_DOC"), raDireita, QStringLiteral("moeda"), true);
    }
    CarregarComNomes(c, *r, SqlHistoricoVendas(p), datas);
    return r;
}

// --- Cash book ---

QString CondicoesLivroCaixa(const TParLivroCaixa &p)
{
    // The list and the sums all use these conditions, which keeps the balances in step with the
    // rows shown. They need CAIXA under the alias LC in whatever statement they are added to.
    return Condicao(QStringLiteral("LC.FKCONTA"), p.conta.codigo, true) + Condicao(QStringLiteral("LC.FKPLANO"), p.plano.codigo, true)
           + Condicao(QStringLiteral("LC.EMPRESA"), p.empresa.codigo, true);
}

namespace {

// Without a period the range starts in the year 1000. The balance brought forward then asks for
// rows before that date, finds none in ordinary data, and everything falls into the period itself.
QDate inicioCaixa(const TParLivroCaixa &p) { return p.periodo.informado ? p.periodo.inicio : QDate(1000, 1, 1); }
QDate fimCaixa(const TParLivroCaixa &p) { return p.periodo.informado ? p.periodo.fim : QDate(9999, 12, 1); }

// The condition that leaves the drawer accounts ('S') out of the balance's sums. The drawer
// accounts are few: read first, each row's account is compared with their codes instead of
// being looked up in CONTAS (the balance brought forward reads every earlier row). A row
// without account, or whose account is missing, counts, as in the list.
QString foraDasGavetas(db::Connection &c)
{
    const relatorio::TTabela gavetas = Consultar(c, QStringLiteral("select CODIGO from CONTAS where TIPO = 'S'"));
    // Beyond 1000 drawer accounts the list of codes gives way to a subquery. It keeps the same
    // rows: a null account equals no code, so "not exists" holds and the row counts.
    if (gavetas.linhas() > 1000)
        return QStringLiteral(" and not exists(select 1 from CONTAS CT where CT.CODIGO = LC.FKCONTA and CT.TIPO = 'S')");
    // With no drawer account there is nothing to leave out, and an empty "not in ()" would not be
    // valid SQL.
    if (gavetas.linhas() == 0)
        return QString();
    QStringList codigos;
    for (int i = 0; i < gavetas.linhas(); ++i)
        codigos << QString::number(gavetas.valor(i, 0).toLongLong());
    // The null test is needed because "null not in (...)" is not true in SQL and would drop the
    // rows without account. Codes 3 and 8 give " and (LC.FKCONTA is null or LC.FKCONTA not in
    // (3,8))".
    return QStringLiteral(" and (LC.FKCONTA is null or LC.FKCONTA not in (%1))").arg(codigos.join(QLatin1Char(',')));
}

// A sum without grouping gives exactly one row, with nulls when nothing matches, which is why the
// callers read row 0 without looking at the row count. The text ends in WHERE, so a date test must
// come first after it.
const QString kSomasCaixa = QStringLiteral("SELECT SUM(LC.ENTRADA) ENTRADA, SUM(LC.SAIDA) SAIDA FROM CAIXA LC WHERE ");

// The rows before the period: the balance brought forward. SUM leaves the null amounts out, so
// each side is summed on its own and the two subtracted afterwards.
Decimal saldoAnterior(db::Connection &c, const TParLivroCaixa &p, const QString &gavetas)
{
    // With one row of entry 500 and null exit, and another of null entry and exit 120, the sums
    // give 500 - 120 = 380. Subtracting inside each row would give null for both and lose the two
    // amounts. The test is strictly before the start, so the first day belongs to the period
    // alone.
    const relatorio::TTabela antes = Consultar(c, kSomasCaixa + QStringLiteral("LC.EMISSAO < :data1") + gavetas + CondicoesLivroCaixa(p),
                                               {{QStringLiteral("data1"), inicioCaixa(p)}});
    return LerDecimal(antes.valor(0, 0)) - LerDecimal(antes.valor(0, 1));
}

} // namespace

// Gives the same amounts that MontarLivroCaixa hands out, without reading the rows. Both must keep
// the same date limits, drawer condition and filters, or the balances would differ from the
// printed list.
TSaldosLivroCaixa SaldosLivroCaixa(db::Connection &c, const TParLivroCaixa &p)
{
    // The rows before the period make the balance brought forward, those within it the period's
    // entries and exits: two plain sums over each range of the date index.
    const QString gavetas = foraDasGavetas(c);
    TSaldosLivroCaixa s;
    s.anterior = saldoAnterior(c, p, gavetas);
    const relatorio::TTabela dentro = Consultar(c, kSomasCaixa + QStringLiteral("LC.EMISSAO between :data1 and :data2") + gavetas + CondicoesLivroCaixa(p),
                                                {{QStringLiteral("data1"), inicioCaixa(p)}, {QStringLiteral("data2"), fimCaixa(p)}});
    s.entradas = LerDecimal(dentro.valor(0, 0));
    s.saidas = LerDecimal(dentro.valor(0, 1));
    return s;
}

// Builds the cash book in one reading of the period: it adds up the amounts and collects the plan
// and account codes while the rows come in, then swaps codes for names and loads the page. The
// balances go to `saldos` when the caller passes a pointer; null is accepted.
std::unique_ptr<TRelatorioHtml> MontarLivroCaixa(db::Connection &c, const TParLivroCaixa &p, TSaldosLivroCaixa *saldos)
{
    QString sub = p.periodo.informado ? QStringLiteral("Período de ") + Data(p.periodo.inicio) + QStringLiteral(" até ") + Data(p.periodo.fim)
                                      : QStringLiteral("Todo o período");
    if (p.empresa.codigo > 0)
        sub += QStringLiteral(" - ") + p.empresa.texto.trimmed();
    if (p.conta.codigo > 0)
        sub += QStringLiteral(" - ") + p.conta.texto;
    if (p.plano.codigo > 0)
        sub += QStringLiteral(" - ") + p.plano.texto;
    auto r = std::make_unique<TRelatorioHtml>(QStringLiteral("Livro Caixa"), sub);
    r->AddColuna(QStringLiteral("Código"), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
    r->AddColuna(QStringLiteral("Emissão"), QStringLiteral("EMISSAO"), raCentro, QStringLiteral("data"));
    r->AddColuna(QStringLiteral("Documento"), QStringLiteral("DOC"));
    r->AddColuna(QStringLiteral("Histórico"), QStringLiteral("HISTORICO"));
    r->AddColuna(QStringLiteral("Plano de Contas"), QStringLiteral("VIRTUAL_PLANO"));
    r->AddColuna(QStringLiteral("Contas"), QStringLiteral("VIRTUAL_CONTA"));
    r->AddColuna(QStringLiteral("Entrada R$"), QStringLiteral("ENTRADA"), raDireita, QStringLiteral("moeda"), true);
    r->AddColuna(QStringLiteral("Saída R$"), QStringLiteral("SAIDA"), raDireita, QStringLiteral("moeda"), true);
    // The balance brought forward is one sum the engine makes over the earlier rows; the period's
    // entries and exits are the listed rows' own, added up as they are read instead of a second
    // pass over the period.
    TSaldosLivroCaixa s;
    // These names must follow the statement's eight columns in number and order. Positions 4 and 5
    // arrive as the codes FKPLANO and FKCONTA and hold the names by the time the page is loaded.
    const QStringList campos{QStringLiteral("CODIGO"),        QStringLiteral("EMISSAO"),       QStringLiteral("DOC"),     QStringLiteral("HISTORICO"),
                             QStringLiteral("VIRTUAL_PLANO"), QStringLiteral("VIRTUAL_CONTA"), QStringLiteral("ENTRADA"), QStringLiteral("SAIDA")};
    // The list and the balances leave out the same rows: the drawer accounts' ('S'); a row
    // without account is in both. The plan's and the account's names are read once per code
    // instead of joined to every row.
    const QString gavetas = foraDasGavetas(c);
    s.anterior = saldoAnterior(c, p, gavetas);
    std::vector<QVariantList> lidas;
    std::unordered_set<qint64> planos, contas;
    {
        db::Connection::ReadingScope leitura(c);
        db::Query q(c, &c.reading());
        // Zero amounts become null, so a row shows a value only on the side where it has one. The
        // code after the date fixes the order of movements on the same day.
        q.exec(QStringLiteral("select LC.CODIGO, LC.EMISSAO, LC.DOC, LC.HISTORICO, LC.FKPLANO, LC.FKCONTA, nullif(LC.ENTRADA, 0) ENTRADA, "
                              "nullif(LC.SAIDA, 0) SAIDA from CAIXA LC where (LC.EMISSAO between :data1 and :data2)")
                   + gavetas + CondicoesLivroCaixa(p) + QStringLiteral(" order by LC.EMISSAO, LC.CODIGO"),
               {{QStringLiteral("data1"), inicioCaixa(p)}, {QStringLiteral("data2"), fimCaixa(p)}});
        const int n = int(campos.size());
        while (q.next()) {
            QVariantList l;
            l.reserve(n);
            for (int i = 0; i < n; ++i)
                l << q.field(i).value();
            // The codes and the amounts have to be taken before the row is moved into the list, as
            // `l` must not be read after that.
            if (!l[4].isNull())
                planos.insert(l[4].toLongLong());
            if (!l[5].isNull())
                contas.insert(l[5].toLongLong());
            s.entradas += LerDecimal(l[6]);
            s.saidas += LerDecimal(l[7]);
            lidas.push_back(std::move(l));
        }
    }
    const auto nomesPlanos = nomesPorCodigo(c, "plano", "descricao", planos);
    const auto nomesContas = nomesPorCodigo(c, "contas", "descricao", contas);
    // Follows the same rule as the sales history: a row whose plan or account is null or missing
    // stays in the list with an empty name.
    auto nome = [](const std::unordered_map<qint64, QVariant> &nomes, const QVariant &codigo) {
        if (codigo.isNull())
            return QVariant();
        const auto it = nomes.find(codigo.toLongLong());
        return it == nomes.end() ? QVariant() : it->second;
    };
    TTabelaMemoria linhas(campos);
    for (QVariantList &l : lidas) {
        l[4] = nome(nomesPlanos, l[4]);
        l[5] = nome(nomesContas, l[5]);
        linhas.Adicionar(l);
    }
    // The balances are handed over complete, whatever the page is told to hide.
    if (saldos)
        *saldos = s;
    // This flag only removes the line from the page; the amount has been calculated and is still
    // part of what the caller receives.
    if (!p.ocultarSaldoAnterior)
        r->AddInfo(QStringLiteral("Saldo anterior: ") + moeda(s.anterior));
    r->AddInfo(QStringLiteral("Saldo do período: ") + moeda(s.final()));
    r->CarregarDataset(linhas);
    return r;
}

// --- Products by NCM ---

namespace {
// True for a product that is no service and whose NCM, without blanks and dots, is not eight
// characters long: "1234.56.78" counts eight and passes, "1234567" counts seven and is caught, and
// a null becomes an empty text and is caught too. It needs PRODUTO under the alias p.
const char *const kSemNcm = "(coalesce(p.SERVICO, 'N') <> 'S' and char_length(replace(trim(coalesce(p.NCM, '')), '.', '')) <> 8)";
// The period's finished sales summed per product first (DATA_EMISSAO is a date: compared as it
// stands, so its index reads only the period), then each product's row read once: one row per
// product, with no second grouping over the products' columns.
const char *const kVendasNcm = "from (select vd.ID_PRODUTO, sum(coalesce(vd.QTD, 0)) QTD, sum(coalesce(vd.TOTAL, 0)) TOTAL "
                               "from VENDAS_DETALHE vd join VENDAS_MASTER vm on vm.CODIGO = vd.FKVENDA "
                               "where vm.SITUACAO = 'F' and vm.DATA_EMISSAO between :D1 and :D2 and coalesce(vm.FKEMPRESA, :E1) = :E2 group by 1) r "
                               "join PRODUTO p on p.CODIGO = r.ID_PRODUTO ";
} // namespace

// Counts products and not sales, because kVendasNcm has already brought the period down to one row
// per product.
int ProdutosSemNcm(db::Connection &c, const TParNcm &p)
{
    // E1 and E2 both get the same company: a sale without a company takes E1 and so equals E2,
    // which makes it count for the company asked for.
    const relatorio::TTabela t = Consultar(c, QStringLiteral("select count(*) N ") + QLatin1String(kVendasNcm) + QStringLiteral("where ")
                                                  + QLatin1String(kSemNcm),
                                           {{QStringLiteral("D1"), p.inicio}, {QStringLiteral("D2"), p.fim}, {QStringLiteral("E1"), p.empresa},
                                            {QStringLiteral("E2"), p.empresa}});
    return t.valor(0, QStringLiteral("N")).toInt();
}

namespace {
// The SQL twin of the text made in ncmDoProduto, used only for sorting. The two must give the same
// text, or the rows would look out of order on the page: "12345678" becomes "1234.56.78" in both.
const char *const kNcmFormatado =
    "case when char_length(replace(trim(coalesce(p.NCM, '')), '.', '')) = 8 then "
    "substring(replace(trim(p.NCM), '.', '') from 1 for 4) || '.' || substring(replace(trim(p.NCM), '.', '') from 5 for 2) || '.' || "
    "substring(replace(trim(p.NCM), '.', '') from 7 for 2) when trim(coalesce(p.NCM, '')) = '' then '(SEM NCM)' else trim(p.NCM) end";

// The NCM as the report shows it ("NNNN.NN.NN" when its characters but the dots are eight,
// "(SEM NCM)" when blank, else as registered, trimmed) and whether it is missing or invalid
// for a product that is no service: kNcmFormatado and kSemNcm, for each product read once.
std::pair<QString, int> ncmDoProduto(const QVariant &ncm, const QVariant &servico)
{
    // Null and blank both end as an empty text, as the coalesce and trim of the SQL version make
    // them.
    const QString aparado = ncm.isNull() ? QString() : AparadoComoTrim(ncm.toString());
    QString semPontos = aparado;
    semPontos.remove(QLatin1Char('.'));
    // Whole characters are counted, as char_length does; QString's own length counts UTF-16 units
    // and would take some characters for two.
    const QList<uint> letras = semPontos.toUcs4();
    const bool oito = letras.size() == 8;
    QString texto;
    // The eight characters are cut at positions 0, 4 and 6 into pieces of four, two and two, so
    // "12.345.678" is also shown as "1234.56.78".
    if (oito)
        texto = QString::fromUcs4(reinterpret_cast<const char32_t *>(letras.constData()), 4) + QLatin1Char('.')
                + QString::fromUcs4(reinterpret_cast<const char32_t *>(letras.constData()) + 4, 2) + QLatin1Char('.')
                + QString::fromUcs4(reinterpret_cast<const char32_t *>(letras.constData()) + 6, 2);
    else if (aparado.isEmpty())
        texto = QStringLiteral("(SEM NCM)");
    else
        texto = aparado;
    // A null flag means no service. Trailing blanks are cut because the SQL comparison ignores
    // them, so "S " from a fixed-width column has to count as "S" here as well.
    QString s = servico.isNull() ? QStringLiteral("N") : servico.toString();
    while (s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    // The flag is a number so that the caller can add it up; a service gives 0 whatever its NCM.
    return {texto, s != QLatin1String("S") && !oito ? 1 : 0};
}
} // namespace

QString SqlProdutosNcm(const TParNcm &p)
{
    // The product's NCM and service flag are read as registered; the text shown and the
    // missing-NCM flag are made from them once per product (ncmDoProduto), the NCM order alone
    // orders by the text shown.
    const QString ordemNcm = QLatin1String(kNcmFormatado) + QStringLiteral(", p.DESCRICAO");
    // Positions follow p.ordem: description, value, quantity, NCM. The numbers 6 and 5 are places
    // in the select list below (VALOR_TOTAL and QTD_VENDIDA), so adding or moving a column there
    // changes what these orders sort by.
    const QString ordens[] = {QStringLiteral("p.DESCRICAO"), QStringLiteral("6 desc, p.DESCRICAO"), QStringLiteral("5 desc, p.DESCRICAO"), ordemNcm};
    // An order outside 0 to 3 is brought to the nearest end, so -1 sorts by description and 9 by
    // NCM. MontarProdutosNcm reads the columns by position too, with NCM at 2 and SERVICO at 6.
    return QStringLiteral("select p.CODIGO, p.DESCRICAO, p.NCM, p.UNIDADE, r.QTD QTD_VENDIDA, r.TOTAL VALOR_TOTAL, p.SERVICO ")
           + QLatin1String(kVendasNcm) + (p.soSemNcm ? QStringLiteral("where ") + QLatin1String(kSemNcm) + QStringLiteral(" ") : QString())
           + QStringLiteral("order by ") + ordens[std::clamp(p.ordem, 0, 3)];
}

std::unique_ptr<TRelatorioHtml> MontarProdutosNcm(db::Connection &c, const TParNcm &p)
{
    // Checked before any query is run. Equal dates pass and give a period of one day.
    if (p.fim < p.inicio)
        throw std::invalid_argument("Período inválido: a data final é menor que a inicial.");
    QString sub = QStringLiteral("Período: ") + Data(p.inicio) + QStringLiteral(" a ") + Data(p.fim) + QStringLiteral(" - consolidado por produto (sem abertura por mês)");
    if (p.soSemNcm)
        sub += QStringLiteral(" - SOMENTE PRODUTOS SEM NCM VÁLIDO");
    auto r = std::make_unique<TRelatorioHtml>(QStringLiteral("Produtos Vendidos por Período (Sintético)"), sub);
    r->AddColuna(QStringLiteral("Cód."), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
    r->AddColuna(QStringLiteral("Produto"), QStringLiteral("DESCRICAO"));
    r->AddColuna(QStringLiteral("NCM"), QStringLiteral("NCM"), raCentro);
    r->AddColuna(QStringLiteral("Un."), QStringLiteral("UNIDADE"), raCentro);
    r->AddColuna(QStringLiteral("Qtd. Vendida"), QStringLiteral("QTD_VENDIDA"), raDireita, QStringLiteral("qtd"));
    r->AddColuna(QStringLiteral("Valor Total R$"), QStringLiteral("VALOR_TOTAL"), raDireita, QStringLiteral("moeda"), true);
    r->AddInfo(QStringLiteral("Somente vendas FINALIZADAS da empresa logada; canceladas e abertas não entram."));
    // One pass: the rows, and the products without a valid NCM counted among them (the same
    // count ProdutosSemNcm gives), each row read by column position straight into the page's rows.
    const QStringList campos{QStringLiteral("CODIGO"), QStringLiteral("DESCRICAO"), QStringLiteral("NCM"), QStringLiteral("UNIDADE"),
                             QStringLiteral("QTD_VENDIDA"), QStringLiteral("VALOR_TOTAL")};
    TTabelaMemoria linhas(campos);
    int semNcm = 0;
    {
        db::Connection::ReadingScope leitura(c);
        db::Query q(c, &c.reading());
        q.exec(SqlProdutosNcm(p), {{QStringLiteral("D1"), p.inicio}, {QStringLiteral("D2"), p.fim}, {QStringLiteral("E1"), p.empresa},
                                   {QStringLiteral("E2"), p.empresa}});
        while (q.next()) {
            // SERVICO is read only to decide the flag and does not go into the page's rows; the
            // NCM goes in as formatted text.
            const auto [ncm, falta] = ncmDoProduto(q.field(2).value(), q.field(6).value());
            semNcm += falta;
            linhas.Adicionar({q.field(0).value(), q.field(1).value(), ncm, q.field(3).value(), q.field(4).value(), q.field(5).value()});
        }
    }
    // With the filter on, every listed row is a product without a valid NCM, so a note about the
    // filter replaces the warning with the count. Without it, the warning appears only when at
    // least one was found.
    if (p.soSemNcm) {
        r->AddInfo(QStringLiteral("Filtro de saneamento ativo: somente produtos sem NCM válido no cadastro (em branco ou fora do padrão de 8 dígitos)."));
    } else if (semNcm > 0) {
        r->AddInfo(QStringLiteral("ATENÇÃO: ") + QString::number(semNcm) + QStringLiteral(" produto(s) ")
                   + QStringLiteral("vendido(s) no período sem NCM válido no cadastro (em branco ou ")
                   + QStringLiteral("fora do padrão de 8 dígitos) - corrigir antes de enviar ao ") + QStringLiteral("contador."));
    }
    r->CarregarDataset(linhas);
    return r;
}

// --- Action log ---

QString SqlLog(const TFiltroLog &f, QVariantHash &par)
{
    // The caller's hash is overwritten, not added to. From here on a parameter goes in only
    // together with the condition that names it, so text and parameters always agree.
    par = {{QStringLiteral("DATA1"), f.inicio}, {QStringLiteral("DATA2"), f.fim}};
    // In this function the local text `cond` hides the helper of the same name at the top.
    QString cond = Condicao(QStringLiteral("log.fk_empresa"), f.empresa) + Condicao(QStringLiteral("log.fk_usuario"), f.usuario);
    if (!f.tela.isEmpty()) {
        cond += QStringLiteral(" AND log.tela = :TELA");
        par.insert(QStringLiteral("TELA"), f.tela);
    }
    if (!f.operacao.isEmpty()) {
        cond += QStringLiteral(" AND log.operacao = :OPERACAO");
        par.insert(QStringLiteral("OPERACAO"), f.operacao);
    }
    // The record is compared without its outer blanks, and one made only of blanks counts as no
    // filter.
    if (!f.registro.trimmed().isEmpty()) {
        cond += QStringLiteral(" AND log.registro = :REGISTRO");
        par.insert(QStringLiteral("REGISTRO"), f.registro.trimmed());
    }
    // The left join keeps entries whose user no longer has a row; their login is null. The newest
    // come first, by date and then hour.
    return QStringLiteral("select log.*, usu.login from LOG_MASTER log left join usuarios usu on usu.codigo = log.fk_usuario "
                          "where log.data between :DATA1 and :DATA2")
           + cond + QStringLiteral(" order by log.data desc, log.hora desc, usu.login");
}

relatorio::TTabela ListarLog(db::Connection &c, const TFiltroLog &f)
{
    QVariantHash par;
    // SqlLog has to run before the query because it fills `par` as well as giving the text.
    const QString sql = SqlLog(f, par);
    return Consultar(c, sql, par);
}

QString DetalheLog(db::Connection &c, int codigoMaster)
{
    const relatorio::TTabela t = Consultar(c, QStringLiteral("select HISTORICO from LOG_DETALHE WHERE LOG_MASTER = :CODIGO"), {{QStringLiteral("CODIGO"), codigoMaster}});
    // Only the first detail row is used; an entry without detail gives an empty text, not an
    // error.
    return t.linhas() ? t.valor(0, QStringLiteral("HISTORICO")).toString() : QString();
}

namespace {
// Fills the filter lists of the log with the values that really occur in it. The field name goes
// straight into the statement, and the callers below pass literals.
QStringList distintos(db::Connection &c, const char *campo)
{
    const relatorio::TTabela t = Consultar(c, QStringLiteral("select distinct(%1) V from LOG_MASTER order by 1").arg(QLatin1String(campo)));
    // The list opens with a blank entry, which SqlLog takes as no filter on that field; null
    // values are skipped.
    QStringList l{QString()};
    for (int i = 0; i < t.linhas(); ++i)
        if (!t.valor(i, QStringLiteral("V")).isNull())
            l << t.valor(i, QStringLiteral("V")).toString();
    return l;
}
} // namespace

QStringList TelasDoLog(db::Connection &c) { return distintos(c, "tela"); }
QStringList OperacoesDoLog(db::Connection &c) { return distintos(c, "operacao"); }

// --- Issued fiscal documents ---

TDocumentosEmitidos DocumentosEmitidos(db::Connection &c, int empresa, const QDate &inicio, const QDate &fim)
{
    TDocumentosEmitidos d;
    // Both statements name the same three parameters, so one set serves the two.
    const QVariantHash par{{QStringLiteral("DATA1"), inicio}, {QStringLiteral("DATA2"), fim}, {QStringLiteral("EMPRESA"), empresa}};
    // Three situations are left out of the list altogether, and the model test keeps only
    // documents of model 65. What is listed can still be outside the total below.
    d.nfce = Consultar(c,
                       QStringLiteral(" SELECT NUMERO, CHAVE, DATA_EMISSAO, TOTAL, SITUACAO FROM NFCE_MASTER WHERE SITUACAO not IN ('D','G','O') "
                                      "AND MODELO = '65' AND DATA_EMISSAO between :DATA1 AND :DATA2 AND FKEMPRESA = :EMPRESA ORDER BY numero"),
                       par);
    // Invoices have situation codes of their own, so the values left out here differ from those of
    // the NFC-e. The column order must stay as it is, because the totals read columns 3 and 4 by
    // position.
    d.nfe = Consultar(c,
                      QStringLiteral(" SELECT NUMERO, CHAVE, DATA_EMISSAO, TOTAL, SITUACAO FROM NFE_MASTER WHERE SITUACAO NOT IN ('1','4','7') "
                                     "AND FKEMPRESA = :EMPRESA AND DATA_EMISSAO between :DATA1 AND :DATA2 ORDER BY numero"),
                      par);
    // Cancelled, voided, denied and rejected documents are listed, not totalled. The columns are
    // the statements' fourth and fifth (TOTAL, SITUACAO), read by position row after row.
    auto somar = [](const relatorio::TTabela &t, QLatin1String autorizada) {
        Decimal total;
        // The situation is trimmed before comparing, so padding from a fixed-width column does not
        // keep a document out of the total.
        for (int i = 0; i < t.linhas(); ++i)
            if (t.valor(i, 4).toString().trimmed() == autorizada)
                total += LerDecimal(t.valor(i, 3));
        return total;
    };
    // Each kind has its own code for authorised, "T" here and "2" for the NF-e. With listed NFC-e
    // of 10, 20 and 30 of which the last is not "T", the table has three rows and the total is 30.
    d.totalNfce = somar(d.nfce, QLatin1String("T"));
    d.totalNfe = somar(d.nfe, QLatin1String("2"));
    return d;
}

} // namespace relatorios
