/*
 * Lists sales, quotations and tolvisas for import and brings the chosen one into the till. Listar
 * and Contar build their SQL from the same filter. ImportarVenda reopens an existing sale under
 * its own code, whereas ImportarOrcamento and ImportarTolvisa copy lines into the current sale,
 * which must have none. These three check and ask first, then write in one transaction that begins
 * by claiming the document with a conditional UPDATE, so two tills cannot both take it. Refusals
 * come back either as false or as a TErroVuk.
 */
#include "checkout/ImportacaoVuk.h"

#include "catalogue/DMEstoque.h"

#include "checkout/Arredondamento.h"
#include "checkout/TransacaoVuk.h"
#include "checkout/VendaVuk.h"
#include "base/dialogo/Autorizacao.h"
#include "core/data/Dados.h"
#include "core/data/ServicosVizinhos.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"
#include "checkout/TextosVuk.h"

using db::Decimal;

namespace vuk {

namespace {

// Hands the decimal to the query as it is, with no detour through a floating-point number.
QVariant DImportacaoVuk(const Decimal &d)
{
    return QVariant::fromValue(d);
}

// NULL amounts count as 0.00, so the sums and comparisons that follow need no null checks.
Decimal decImportacaoVuk(const db::Field &f)
{
    return f.isNull() ? Decimal(0, 2) : f.asDecimal();
}

// Groups the digits with dots. It inserts from the right, so the positions still to come do not
// shift: 1234567 gets a dot at 4, then at 1, giving 1.234.567. The sign is put back at the end so
// that it is not counted as a digit.
QString milhares(qint64 n)
{
    QString t = QString::number(n < 0 ? -n : n);
    for (int i = int(t.size()) - 3; i > 0; i -= 3)
        t.insert(i, QLatin1Char('.'));
    return (n < 0 ? QStringLiteral("-") : QString()) + t;
}

// Takes a document for this sale inside the import's own transaction: its state moves from
// `de` to `para` only while it still is `de`, which also holds its row until the commit. A till
// that took it first (committed or still at it) leaves this one refused in Portuguese, with
// nothing of the import written.
void marcarDocumento(db::Query &w, const QString &tabela, int codigo, const QString &de, const QString &para,
                     const QString &recusa)
{
    int linhas = 0;
    try {
        // `tabela` is one of this file's fixed names.
        linhas = w.exec(QStringLiteral("UPDATE ") + tabela + QStringLiteral(" SET SITUACAO = :PARA WHERE CODIGO = :C AND SITUACAO = :DE"),
                        {{QStringLiteral("C"), codigo}, {QStringLiteral("DE"), de}, {QStringLiteral("PARA"), para}});
    } catch (const db::Error &e) {
        // An update conflict means the other till has already changed the row, so the refusal is
        // final. A lock conflict means it is still working on it and may yet give up, hence the
        // message to try again.
        if (e.kind() == db::ErrorKind::UpdateConflict) {
            TLog::Aviso(VUK, QStringLiteral("documento importado por outro caixa"), QStringLiteral("%1 %2").arg(tabela).arg(codigo));
            throw TErroVuk(recusa);
        }
        if (e.kind() == db::ErrorKind::LockConflict) {
            TLog::Aviso(VUK, QStringLiteral("documento preso por outro caixa"), QStringLiteral("%1 %2").arg(tabela).arg(codigo));
            throw TErroVuk(S("Este documento está sendo importado em outro caixa. Tente novamente em instantes."));
        }
        throw;
    }
    // No row changed means the document was no longer in state `de`, or that the code does not
    // exist. The throw leaves the transaction's callback, so nothing after it runs.
    if (linhas != 1) {
        TLog::Aviso(VUK, QStringLiteral("documento ja importado"), QStringLiteral("%1 %2").arg(tabela).arg(codigo));
        throw TErroVuk(recusa);
    }
}

// The SQL pieces that differ by document type. Each table carries the alias M, on which condicao
// and the ORDER BY clauses rely.
struct Filtro {
    const char *tabela;
    const char *data;
    const char *extra;
};

// Each filter must contain :E, because Listar and Contar bind the company whatever the type.
// Quotations and tolvisas with no company are listed for all companies; a sale must match exactly
// and have a total above zero.
Filtro filtroDe(TTipoImportacao tipo)
{
    switch (tipo) {
    case TTipoImportacao::Pedido:
        return {"VENDAS_MASTER M", "M.DATA_EMISSAO", "M.FKEMPRESA = :E AND M.TOTAL > 0"};
    case TTipoImportacao::Orcamento:
        return {"ORCAMENTO M", "M.DATA", "M.SITUACAO = 'F' AND (M.FKEMPRESA = :E OR M.FKEMPRESA IS NULL)"};
    case TTipoImportacao::Tolvisa:
        break;
    }
    return {"TOLVISA_MASTER M", "M.DATA_EMISSAO", "M.SITUACAO = 'F' AND (M.FKEMPRESA = :E OR M.FKEMPRESA IS NULL)"};
}

// The code is compared as text, so the number typed works as a prefix: "12" finds 12, 120 and
// 1234, and an empty field finds every code. Both ends of the date range are included.
QString condicao(TTipoImportacao tipo)
{
    const Filtro f = filtroDe(tipo);
    return QStringLiteral(" WHERE %1 AND CAST(M.CODIGO AS VARCHAR(18)) LIKE :COD AND %2 BETWEEN :DE AND :ATE")
        .arg(QLatin1String(f.extra), QLatin1String(f.data));
}

} // namespace

// Turns a sale's state into the label and RGB colour of the list. The "ESPERA VUK" marker in the
// notes splits 'G' into held and recorded, and 'X' into in use and reserved; the receipt number
// matters only for 'F'. An unknown state gives an empty status. The till closing looks for the
// same marker, so the text must stay the same in both places.
TStatusVenda StatusEspera(const QString &situacao, const QString &observacoes, int nfceNumero)
{
    const QString s = situacao.trimmed();
    const bool espera = observacoes.contains(QStringLiteral("ESPERA VUK"));
    if (s == QLatin1String("C"))
        return {QStringLiteral("CANCELADA"), 0xDC3545};
    if (s == QLatin1String("G"))
        return {espera ? QStringLiteral("EM ESPERA") : QStringLiteral("GRAVADA"), 0x0D6EFD};
    if (s == QLatin1String("X"))
        return espera ? TStatusVenda{QStringLiteral("EM USO"), 0xB98900} : TStatusVenda{QStringLiteral("RESERVADA"), 0x6C757D};
    if (s == QLatin1String("F"))
        return nfceNumero > 0 ? TStatusVenda{QStringLiteral("NFCe EMITIDA"), 0x9553DB} : TStatusVenda{QStringLiteral("FINALIZADA"), 0x198754};
    return {};
}

// Only 1 takes the singular: 0 gives "0 pedidos na lista" and 1500 gives "1.500 pedidos na lista".
QString RotuloContagem(int quantidade, TTipoImportacao tipo)
{
    const QString nome = tipo == TTipoImportacao::Pedido      ? QStringLiteral("pedido")
                         : tipo == TTipoImportacao::Orcamento ? S("orçamento")
                                                              : QStringLiteral("tolvisa");
    if (quantidade == 1)
        return QStringLiteral("1 ") + nome + QStringLiteral(" na lista");
    return milhares(quantidade) + QLatin1Char(' ') + nome + QStringLiteral("s na lista");
}

TImportacaoVuk::TImportacaoVuk(TDados &dados, TVendaVuk &venda) : dados_(dados), venda_(venda)
{
    // The supervisor dialog is the default way to authorise; ImportarVenda takes an empty function
    // as a refusal.
    Autorizar = [](const QString &motivo) { return TAutorizacaoSupervisor::Autorizar(motivo); };
}

// Runs one of three SELECTs and reads them all with the same loop. This works because each returns
// the same eight columns in the same order, with '' or 0 standing in for what a type does not
// have; a new column has to go into all three.
std::vector<TLinhaImportacao> TImportacaoVuk::Listar(TTipoImportacao tipo, const QString &numero, const QDate &de,
                                                     const QDate &ate)
{
    TLog::Passo(VUK, QStringLiteral("consultando a lista de importacao"), QStringLiteral("pagina %1").arg(int(tipo)));
    QString sql;
    switch (tipo) {
    case TTipoImportacao::Pedido:
        // FIRST 1 keeps the subquery to a single value when a sale has several NFC-e rows; the
        // lowest number outside states 'G' and 'O' is taken.
        sql = QStringLiteral("SELECT M.CODIGO, P.RAZAO, M.DATA_EMISSAO, M.TOTAL, M.SITUACAO, M.OBSERVACOES, '' AS VENDEDOR, "
                             "(SELECT FIRST 1 N.NUMERO FROM NFCE_MASTER N WHERE N.FK_VENDA = M.CODIGO "
                             "  AND COALESCE(TRIM(N.SITUACAO), '') NOT IN ('G', 'O') ORDER BY N.NUMERO) "
                             "FROM VENDAS_MASTER M LEFT JOIN PESSOA P ON P.CODIGO = M.ID_CLIENTE")
              + condicao(tipo) + QStringLiteral(" ORDER BY M.DATA_EMISSAO DESC, M.CODIGO DESC");
        break;
    case TTipoImportacao::Orcamento:
        sql = QStringLiteral("SELECT M.CODIGO, M.CLIENTE, M.DATA, M.TOTAL, M.SITUACAO, '' AS OBS, '' AS VENDEDOR, 0 "
                             "FROM ORCAMENTO M")
              + condicao(tipo) + QStringLiteral(" ORDER BY M.CODIGO");
        break;
    case TTipoImportacao::Tolvisa:
        sql = QStringLiteral("SELECT M.CODIGO, P.RAZAO, M.DATA_EMISSAO, M.TOTAL, M.SITUACAO, '' AS OBS, V.NOME, 0 "
                             "FROM TOLVISA_MASTER M LEFT JOIN PESSOA P ON P.CODIGO = M.ID_CLIENTE "
                             "LEFT JOIN VENDEDORES V ON V.CODIGO = M.FK_VENDEDOR")
              + condicao(tipo) + QStringLiteral(" ORDER BY M.DATA_EMISSAO");
        break;
    }
    std::vector<TLinhaImportacao> linhas;
    db::Query q(dados_.Conexao);
    // The trailing % makes the trimmed number a prefix for the LIKE in condicao.
    q.exec(sql, {{QStringLiteral("E"), dados_.idEmpresa},
                 {QStringLiteral("COD"), numero.trimmed() + QLatin1Char('%')},
                 {QStringLiteral("DE"), de},
                 {QStringLiteral("ATE"), ate}});
    while (q.next()) {
        TLinhaImportacao l;
        l.Codigo = int(q.field(0).asInt());
        l.Cliente = q.field(1).asString().trimmed();
        l.Data = q.field(2).asDate();
        l.Total = decImportacaoVuk(q.field(3));
        l.Situacao = q.field(4).asString().trimmed();
        // The full notes go to StatusEspera and only the first 180 characters to the list, so a
        // marker further along is still recognised.
        const QString obs = q.field(5).asString();
        l.Observacoes = obs.left(180);
        l.Vendedor = q.field(6).asString().trimmed();
        // Quotations and tolvisas keep the default status; their eighth column is a constant 0.
        if (tipo == TTipoImportacao::Pedido)
            l.Status = StatusEspera(l.Situacao, obs, int(q.field(7).asInt()));
        linhas.push_back(l);
    }
    dados_.Conexao.commit();
    return linhas;
}

// Counts and sums with the filter Listar uses, so the footer agrees with the list for the same
// arguments. The joins are left out because the condition refers to M alone.
TImportacaoVuk::TContagem TImportacaoVuk::Contar(TTipoImportacao tipo, const QString &numero, const QDate &de, const QDate &ate)
{
    TContagem c;
    try {
        db::Query q(dados_.Conexao);
        q.exec(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(M.TOTAL), 0) FROM ") + QLatin1String(filtroDe(tipo).tabela)
                   + condicao(tipo),
               {{QStringLiteral("E"), dados_.idEmpresa},
                {QStringLiteral("COD"), numero.trimmed() + QLatin1Char('%')},
                {QStringLiteral("DE"), de},
                {QStringLiteral("ATE"), ate}});
        if (q.next()) {
            c.Quantidade = int(q.field(0).asInt());
            c.Total = decImportacaoVuk(q.field(1));
            // Ok tells a real zero from a failed count: an empty result still returns one row,
            // with 0 and 0.
            c.Ok = true;
        }
        q.close();
        dados_.Conexao.commit();
    } catch (const db::Error &e) {
        TLog::Erro(VUK, QStringLiteral("contagem da lista de importacao"), e.message());
        // The error is logged and not passed on, so a failed count does not stop the list. The
        // reset drops anything filled in before the failure.
        c = TContagem();
    }
    return c;
}

// Makes sure there is a sale to receive the import and tells whether it already has lines. When no
// sale is loaded, VendaExiste gets a chance to find one, and the code is tested again. After a
// normal return venda_.Venda is at least 1, which both copying imports rely on when they read it
// later.
bool TImportacaoVuk::vendaAtualComItens()
{
    if (venda_.Venda < 1)
        venda_.VendaExiste();
    if (venda_.Venda < 1)
        throw TErroVuk(S("Não há venda aberta neste caixa para receber a importação."));
    const QVariant n = dados_.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_DETALHE WHERE FKVENDA = :V"),
                                             {{QStringLiteral("V"), venda_.Venda}});
    dados_.Conexao.commit();
    return n.toInt() > 0;
}

// Gives 0 when the company has no default customer, since an empty QVariant converts to 0.
int TImportacaoVuk::clientePadrao()
{
    const QVariant v = dados_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 CLIENTE_PADRAO FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                             {{QStringLiteral("E"), dados_.idEmpresa}});
    dados_.Conexao.commit();
    return v.toInt();
}

// Reads a line by column position, so the item SELECTs of ImportarOrcamento and ImportarTolvisa
// must keep the same order. Columns 5, 8 and 9 (description, stock and service flag) are skipped
// here because the callers read them for the stock check.
TImportacaoVuk::TItemPlano TImportacaoVuk::itemDe(db::Query &q)
{
    TItemPlano it;
    it.Produto = int(q.field(0).asInt());
    it.Qtd = decImportacaoVuk(q.field(1));
    it.Preco = decImportacaoVuk(q.field(2));
    it.Desconto = decImportacaoVuk(q.field(3));
    it.Grade = int(q.field(4).asInt());
    it.Unidade = q.field(6).asString().trimmed();
    it.CodBarra = q.field(7).asString().trimmed();
    return it;
}

// Only 'S' turns the block on. The read is not committed here; the callers commit once they have
// read the items as well.
bool TImportacaoVuk::bloqueiaEstoqueNegativo()
{
    return dados_.Conexao.scalar(QStringLiteral("SELECT BLOQUEAR_ESTOQUE_NEGATIVO FROM EMPRESA WHERE CODIGO = :E"),
                                 {{QStringLiteral("E"), dados_.idEmpresa}}).toString().trimmed()
           == QLatin1String("S");
}

// Inserts the planned lines into the sale and moves their stock, all within the caller's
// transaction, so a failure on any line takes back the earlier ones too.
void TImportacaoVuk::gravarItens(db::Transaction &tx, int venda, const std::vector<TItemPlano> &itens)
{
    db::Query q(dados_.Conexao, &tx);
    // Numbering goes on from the highest ITEM of the sale; with no lines it starts at 1.
    q.exec(QStringLiteral("SELECT COALESCE(MAX(ITEM), 0) FROM VENDAS_DETALHE WHERE FKVENDA = :V"), {{QStringLiteral("V"), venda}});
    int item = q.next() ? int(q.field(0).asInt()) : 0;
    q.close();
    // The line takes the sale's state and user as it goes in (the header passes them on only
    // when they change).
    q.prepare(QStringLiteral("INSERT INTO VENDAS_DETALHE (CODIGO, ID_PRODUTO, FKVENDA, ITEM, QTD, FK_GRADE, UNIDADE, PRECO, "
                             "VALOR_ITEM, COD_BARRA, VDESCONTO, TOTAL, SITUACAO, FK_USUARIO) VALUES (:C, :P, :V, :I, :Q, :G, :UN, :PR, "
                             ":VI, :CB, :DS, :T, (SELECT M.SITUACAO FROM VENDAS_MASTER M WHERE M.CODIGO = :V), "
                             "(SELECT M.FK_USUARIO FROM VENDAS_MASTER M WHERE M.CODIGO = :V))"));
    int n = 0;
    for (const TItemPlano &it : itens) {
        // The hook receives the line's position, counted from 1, before anything of that line is
        // written.
        if (AntesDoItem)
            AntesDoItem(tx, ++n);
        // The line value is before discount, and the discount comes off the total only: 3 at 9.99
        // gives 29.97, and a discount of 2.00 leaves a total of 27.97.
        const Decimal valor = RoundABNT(it.Qtd * it.Preco);
        // The code is fetched before the insert because the kit composition below is recorded
        // under it.
        const int codigoItem = dados_.ProximoCodigoGerador(QStringLiteral("VENDAS_DETALHE"), QStringLiteral("CODIGO"),
                                                           QStringLiteral("GEN_VENDAS_DETALHE_ID"));
        // A line without a variant stores NULL in FK_GRADE, not 0.
        q.bind(QStringLiteral("C"), codigoItem)
            .bind(QStringLiteral("P"), it.Produto)
            .bind(QStringLiteral("V"), venda)
            .bind(QStringLiteral("I"), ++item)
            .bind(QStringLiteral("Q"), DImportacaoVuk(it.Qtd))
            .bind(QStringLiteral("G"), it.Grade > 0 ? QVariant(it.Grade) : QVariant())
            .bind(QStringLiteral("UN"), it.Unidade)
            .bind(QStringLiteral("PR"), DImportacaoVuk(it.Preco))
            .bind(QStringLiteral("VI"), DImportacaoVuk(valor))
            .bind(QStringLiteral("CB"), it.CodBarra)
            .bind(QStringLiteral("DS"), DImportacaoVuk(it.Desconto))
            .bind(QStringLiteral("T"), DImportacaoVuk(valor - it.Desconto));
        q.exec();
        // Neither a quotation nor a pre-sale order took its goods out of stock: the line that
        // comes into the sale does, as a line typed at the checkout (a cancellation or a deleted
        // line gives it back).
        if (dados_.tela != QLatin1String("FPG")) {
            TDMEstoque &estoque = venda_.Estoque();
            const QString S_ = QStringLiteral("S"), R_ = QStringLiteral("R");
            estoque.AtualizaEstoque(it.Produto, it.Qtd, Decimal(), S_, R_, true, &tx);
            if (it.Grade > 0)
                estoque.AtualizaGrade(it.Produto, it.Grade, it.Qtd, S_, Decimal(), true, &tx);
            // The kit's composition is recorded for this line and its stock update runs as well,
            // on top of the movement of the product itself.
            if (venda_.EhKitNaoFabricado(it.Produto)) {
                venda_.GravarComposicaoDoItem(it.Produto, codigoItem, it.Qtd, &tx);
                estoque.AtualizaComposicao(it.Produto, it.Qtd, Decimal(), S_, R_, true, &tx);
            }
        }
    }
}

// Makes the lines' discounts add up to the document's and returns the discount really applied. The
// callers write that returned value to the header, not the one they read, because it may have been
// limited here.
Decimal TImportacaoVuk::ratearDescontoImportado(db::Transaction &tx, int venda, const Decimal &desconto)
{
    // The document's lines normally carry their share of its discount already (its finishing
    // spreads it); they do not when a line stayed out or was cut (stock) or it was not spread:
    // then the discount is spread again over the lines that came, in proportion to their value,
    // the rounding rest on the last line. Never more than the lines are worth.
    struct Linha {
        qint64 codigo;
        Decimal valor, desconto;
    };
    std::vector<Linha> linhas;
    Decimal subtotal(0, 2), soma(0, 2);
    // Uses the caller's transaction, so it sees the lines gravarItens has just inserted and not
    // yet committed.
    db::Query q(dados_.Conexao, &tx);
    q.exec(QStringLiteral("SELECT CODIGO, COALESCE(VALOR_ITEM, 0), COALESCE(VDESCONTO, 0) FROM VENDAS_DETALHE WHERE FKVENDA = :V ORDER BY ITEM"),
           {{QStringLiteral("V"), venda}});
    while (q.next()) {
        linhas.push_back({q.field(0).asInt(), q.field(1).asDecimal(), q.field(2).asDecimal()});
        subtotal = subtotal + linhas.back().valor;
        soma = soma + linhas.back().desconto;
    }
    q.close();
    // The discount is held between 0 and the subtotal: a negative one becomes 0, and 50.00 on
    // lines worth 40.00 becomes 40.00.
    Decimal alvo = desconto < Decimal() ? Decimal(0, 2) : desconto;
    if (alvo > subtotal)
        alvo = subtotal;
    // Lines that already agree to the cent are left alone. The other two tests keep the loop from
    // running without lines and from dividing by zero.
    if (RoundABNT(alvo) == RoundABNT(soma) || linhas.empty() || subtotal <= Decimal())
        return alvo;
    q.prepare(QStringLiteral("UPDATE VENDAS_DETALHE SET VDESCONTO = :D, TOTAL = VALOR_ITEM - :D WHERE CODIGO = :C"));
    Decimal resto = RoundABNT(alvo);
    // Takes each share from what is left, and the last line gets the remainder. A discount of
    // 10.00 over three lines of 10.00 gives 3.33 and 3.33, leaving 3.34 for the last.
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const bool ultima = i + 1 == linhas.size();
        Decimal parte = ultima ? resto : RoundABNT((alvo * linhas[i].valor).divided(subtotal, 4));
        // Shares rounded up can use the discount up early. With 0.03 over five lines of 1.00, each
        // share of 0.006 rounds to 0.01, so the fourth line must get 0; otherwise the last would
        // end at -0.01.
        if (parte > resto)
            parte = resto;
        resto = resto - parte;
        q.bind(QStringLiteral("D"), DImportacaoVuk(parte)).bind(QStringLiteral("C"), linhas[i].codigo);
        q.exec();
    }
    TLog::Info(VUK, QStringLiteral("desconto do documento importado rateado nos itens"),
               QStringLiteral("venda %1 | desconto %2 | itens traziam %3").arg(venda).arg(alvo.toString(2), soma.toString(2)));
    return alvo;
}

// Brings an existing sale back to this till instead of copying it. The state and till are read
// first, outside the transaction, to choose the right message or question; the claiming UPDATE
// then tests both again, since they may change while the operator answers.
bool TImportacaoVuk::ImportarVenda(int codigo)
{
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT SITUACAO, FKEMPRESA, FK_CAIXA FROM VENDAS_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    // A sale of another company is reported as not found, the same as a missing one.
    if (!q.next() || q.field(1).asInt() != dados_.idEmpresa) {
        dados_.Conexao.commit();
        throw TErroVuk(S("Venda não encontrada!"));
    }
    const QString situacao = q.field(0).asString().trimmed();
    const int caixa = int(q.field(2).asInt());
    q.close();
    if (situacao == QLatin1String("C"))
        throw TErroVuk(S("Não é possível importar Pedido Cancelado"));
    // A receipt row with a blank state or one of the four listed does not stop the import; any
    // other state does.
    q.exec(QStringLiteral("SELECT FIRST 1 1 FROM NFCE_MASTER WHERE FK_VENDA = :C AND COALESCE(TRIM(SITUACAO), '') <> '' "
                          "AND TRIM(SITUACAO) NOT IN ('G', 'O', 'R', 'D')"),
           {{QStringLiteral("C"), codigo}});
    const bool autorizada = q.next();
    q.close();
    dados_.Conexao.commit();
    if (autorizada)
        throw TErroVuk(S("Já existe NFC-e gerada para esta venda!"));
    // A sale in state 'X' may be imported again by the till that holds it, but not by another.
    if (situacao == QLatin1String("X") && caixa != dados_.idCaixa)
        throw TErroVuk(S("Esta venda está aberta em outro caixa e não pode ser importada!"));
    if (situacao != QLatin1String("X") && situacao != QLatin1String("G") && situacao != QLatin1String("F"))
        throw TErroVuk(S("Não é possível importar esta venda!"));
    // Cleared so that the log line at the end does not carry a supervisor from an earlier command.
    dados_.idSupervisorAutorizou = 0;
    // Only a finalised sale needs a supervisor, because its financial entries are about to be
    // undone. A refusal returns false with nothing written.
    if (situacao == QLatin1String("F") && !dados_.eSupervisor) {
        dados_.vAutorizar = true;
        if (!Autorizar || !Autorizar(QStringLiteral("Importar uma venda finalizada para o caixa (o financeiro dela sera estornado)."))) {
            TLog::Aviso(VUK, QStringLiteral("importacao de venda finalizada recusada"), QStringLiteral("venda %1").arg(codigo));
            return false;
        }
    }
    // A slip registered at the bank must be written off there before the money is undone.
    if (servicos::OnBaixarBoletosVenda) {
        QString msg;
        if (!servicos::OnBaixarBoletosVenda(codigo, msg))
            throw TErroVuk(msg);
    }
    EmTransacaoVuk(dados_, [&](db::Transaction &tx) {
        db::Query w(dados_.Conexao, &tx);
        // The sale is taken while it is still as read (state and till), under its lock, before
        // its money is undone: another till that imported it meanwhile leaves this one refused.
        int tomadas = 0;
        try {
            // COALESCE is needed because a NULL till would never be equal to the value read. A
            // sale already held by this till matches as well and counts as one row taken.
            tomadas = w.exec(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'X', FK_CAIXA = :CAIXA WHERE CODIGO = :C "
                                            "AND SITUACAO = :S AND COALESCE(FK_CAIXA, 0) = :LIDO"),
                             {{QStringLiteral("CAIXA"), dados_.idCaixa}, {QStringLiteral("C"), codigo},
                              {QStringLiteral("S"), situacao}, {QStringLiteral("LIDO"), caixa}});
        } catch (const db::Error &e) {
            // The two kinds of conflict are only logged; tomadas stays 0 and the test below turns
            // that into the refusal. Any other database error goes on up.
            if (e.kind() != db::ErrorKind::UpdateConflict && e.kind() != db::ErrorKind::LockConflict)
                throw;
            TLog::Aviso(VUK, QStringLiteral("venda tomada por outro caixa"), QStringLiteral("venda %1 | %2").arg(codigo).arg(e.message()));
        }
        if (tomadas != 1)
            throw TErroVuk(S("Esta venda foi importada ou alterada em outro caixa. Atualize a lista."));
        // Runs after the claim, so a till that lost the race does not touch the winner's financial
        // entries.
        dados_.EstornaFinanceiro(codigo, tx);
        // Empty reserved sales of this till go, except the one imported.
        w.exec(QStringLiteral("DELETE FROM VENDAS_MASTER M WHERE M.SITUACAO = 'X' AND M.FK_CAIXA = :CAIXA "
                              "AND M.CODIGO <> :ATUAL AND COALESCE(M.FK_MESA, 0) = 0 "
                              "AND NOT EXISTS (SELECT 1 FROM VENDAS_DETALHE D WHERE D.FKVENDA = M.CODIGO)"),
               {{QStringLiteral("CAIXA"), dados_.idCaixa}, {QStringLiteral("ATUAL"), codigo}});
        // The sale now belongs to the current user, till and batch, whoever made it.
        w.exec(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'X', FLAG_NFCE = 'N', TIPO_DESCONTO = 'D', FK_USUARIO = :U, "
                              "FK_CAIXA = :CAIXA, LOTE = :LOTE WHERE CODIGO = :C"),
               {{QStringLiteral("U"), dados_.idUsuario},
                {QStringLiteral("CAIXA"), dados_.idCaixa},
                {QStringLiteral("LOTE"), dados_.Lote},
                {QStringLiteral("C"), codigo}});
    });
    TLog::Info(VUK, QStringLiteral("venda importada"),
               QStringLiteral("venda %1 | situacao %2 | supervisor %3").arg(codigo).arg(situacao).arg(dados_.idSupervisorAutorizou));
    // Opened after the transaction has ended, so the screen does not load a sale whose import
    // could still fail.
    venda_.AbrirVenda(codigo);
    venda_.Venda = codigo;
    TDialogo::Sucesso(QStringLiteral("Pronto"), S("Importação realizada com sucesso!"));
    return true;
}

// Copies a quotation into the current sale. Lines are read and checked against stock before the
// transaction, so the warnings can wait for the operator without holding locks.
bool TImportacaoVuk::ImportarOrcamento(int codigo)
{
    if (vendaAtualComItens()) {
        TDialogo::Avisar(S("Atenção"), S("Atenção! Não é possível importar ORÇAMENTO.\r+ Venda atual possui ITENS cadastrados!"));
        return false;
    }
    db::Query q(dados_.Conexao);
    // The 'F' in the filter means a quotation already imported, which is in state 'I', is answered
    // as not found.
    q.exec(QStringLiteral("SELECT OBS, FKVENDEDOR, FK_CLIENTE, DESCONTO FROM ORCAMENTO WHERE CODIGO = :C AND SITUACAO = 'F'"),
           {{QStringLiteral("C"), codigo}});
    if (!q.next()) {
        dados_.Conexao.commit();
        TDialogo::Informar(QStringLiteral("Nada encontrado"), S("Orçamento não encontrado!"));
        return false;
    }
    const QString obs = q.field(0).asString();
    const QVariant vendedor = q.field(1).value();
    // A quotation without a customer falls back to the company's default one.
    const int cliente = int(q.field(2).asInt()) > 0 ? int(q.field(2).asInt()) : clientePadrao();
    const Decimal desconto = decImportacaoVuk(q.field(3));
    q.close();
    const bool bloqueio = bloqueiaEstoqueNegativo();
    std::vector<TItemPlano> itens;
    q.exec(QStringLiteral("SELECT I.FK_PRODUTO, I.QTD, I.PRECO, I.DESCONTO, I.FK_GRADE, P.DESCRICAO, P.UNIDADE, P.CODBARRA, "
                          "P.QTD_ATUAL, P.SERVICO FROM ORCAMENTO_ITEM I JOIN PRODUTO P ON P.CODIGO = I.FK_PRODUTO "
                          "WHERE I.FK_ORCAMENTO = :C ORDER BY I.ITEM"),
           {{QStringLiteral("C"), codigo}});
    QStringList avisos;
    while (q.next()) {
        TItemPlano it = itemDe(q);
        const Decimal estoque = q.field(9).asString().trimmed() == QLatin1String("S") ? Decimal::fromInt(1) : decImportacaoVuk(q.field(8));
        // With the block on, a line that asks for more than there is stays out whole: 5 wanted
        // with 3 in stock brings nothing. ImportarTolvisa would bring 3.
        if (bloqueio && it.Qtd > estoque) {
            avisos << QStringLiteral("Produto: ") + q.field(5).asString().trimmed() + QStringLiteral("\r\nEstoque Atual: ")
                          + estoque.toBrazilian(2) + S("\r\nQuantidade no Orçamento: ") + it.Qtd.toBrazilian(2)
                          + QStringLiteral("\r\nNão tem estoque suficiente.");
            continue;
        }
        itens.push_back(it);
    }
    dados_.Conexao.commit();
    for (const QString &a : avisos)
        TDialogo::Avisar(S("Atenção"), a);
    // Left-out lines alone do not stop the import; it ends here only when none remain, with the
    // quotation still in state 'F'.
    if (itens.empty()) {
        TDialogo::Avisar(S("Atenção"), S("Sem produtos para serem importados.\r\nImportação não efetuada."));
        return false;
    }
    const int venda = venda_.Venda;
    EmTransacaoVuk(dados_, [&](db::Transaction &tx) {
        db::Query w(dados_.Conexao, &tx);
        // Claimed before any other write, so that a till arriving second is refused before it
        // changes its own sale.
        marcarDocumento(w, QStringLiteral("ORCAMENTO"), codigo, QStringLiteral("F"), QStringLiteral("I"),
                        S("Este orçamento já foi importado em outra venda."));
        w.exec(QStringLiteral("UPDATE VENDAS_MASTER SET OBSERVACOES = :OBS, FK_VENDEDOR = :VD, ID_CLIENTE = :CL WHERE CODIGO = :V"),
               {{QStringLiteral("OBS"), obs}, {QStringLiteral("VD"), vendedor}, {QStringLiteral("CL"), cliente},
                {QStringLiteral("V"), venda}});
        gravarItens(tx, venda, itens);
        // The sale takes the quotation's discount; its lines carry it too, so that the header
        // and the lines agree up to the conclusion (which sums the lines).
        const Decimal aplicado = ratearDescontoImportado(tx, venda, desconto);
        // Comes after the lines are final and before the header's discount, because the UPDATE
        // below works from SUBTOTAL.
        venda_.AtualizarTotais(venda, &tx);
        // The percentage follows from the applied amount: 10.00 on a subtotal of 80.00 gives
        // 12.50. With a subtotal of 0 the old percentage stays, which avoids a division by zero.
        w.exec(QStringLiteral("UPDATE VENDAS_MASTER SET DESCONTO = :D, TOTAL = SUBTOTAL - :D, "
                              "PERCENTUAL = IIF(SUBTOTAL > 0, CAST(CAST(:D AS NUMERIC(18,2)) * 100 / SUBTOTAL AS NUMERIC(18,2)), PERCENTUAL), "
                              "FKORCAMENTO = :C WHERE CODIGO = :V"),
               {{QStringLiteral("D"), DImportacaoVuk(aplicado)}, {QStringLiteral("C"), codigo}, {QStringLiteral("V"), venda}});
    });
    TLog::Info(VUK, QStringLiteral("orcamento importado"), QStringLiteral("orcamento %1 | venda %2 | itens %3").arg(codigo).arg(venda).arg(itens.size()));
    TDialogo::Sucesso(QStringLiteral("Pronto"), S("Importação realizada com sucesso!"));
    return true;
}

// Works as ImportarOrcamento does, except that short stock reduces a line instead of dropping it,
// and that the link to the tolvisa is optional.
bool TImportacaoVuk::ImportarTolvisa(int codigo)
{
    if (vendaAtualComItens()) {
        TDialogo::Avisar(S("Atenção"), S("Atenção! Não é possível importar TOLVISA.\rA venda atual possui ITENS cadastrados!"));
        return false;
    }
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT FK_VENDEDOR, ID_CLIENTE, DESCONTO FROM TOLVISA_MASTER WHERE CODIGO = :C AND SITUACAO = 'F'"),
           {{QStringLiteral("C"), codigo}});
    if (!q.next()) {
        dados_.Conexao.commit();
        TDialogo::Informar(QStringLiteral("Nada encontrado"), S("Tolvisa não encontrada!"));
        return false;
    }
    const QVariant vendedor = q.field(0).value();
    const int cliente = int(q.field(1).asInt()) > 0 ? int(q.field(1).asInt()) : clientePadrao();
    const Decimal desconto = decImportacaoVuk(q.field(2));
    q.close();
    const bool bloqueio = bloqueiaEstoqueNegativo();
    std::vector<TItemPlano> itens;
    QStringList avisos;
    // Lines are filtered by their own state too, so a tolvisa in state 'F' can still leave some of
    // its lines behind.
    q.exec(QStringLiteral("SELECT D.ID_PRODUTO, D.QTD, D.PRECO, D.VDESCONTO, D.FK_GRADE, P.DESCRICAO, P.UNIDADE, P.CODBARRA, "
                          "P.QTD_ATUAL, P.SERVICO FROM TOLVISA_DETALHE D JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
                          "WHERE D.FK_TOLVISA = :C AND D.SITUACAO = 'F' ORDER BY D.ITEM"),
           {{QStringLiteral("C"), codigo}});
    while (q.next()) {
        TItemPlano it = itemDe(q);
        if (bloqueio) {
            const Decimal limite = q.field(9).asString().trimmed() == QLatin1String("S") ? Decimal::fromInt(1) : decImportacaoVuk(q.field(8));
            const QString cabecalho = QStringLiteral("Produto: ") + q.field(5).asString().trimmed()
                                      + QStringLiteral("\r\nEstoque Atual: ") + limite.toBrazilian(2)
                                      + QStringLiteral("\r\nQuantidade na Tolvisa: ") + it.Qtd.toBrazilian(2);
            // Nothing in stock drops the line; some stock cuts it to what there is, so 5 wanted
            // with 3 available imports 3. Either way the operator gets a warning.
            if (limite <= Decimal()) {
                avisos << cabecalho + S("\r\nNão tem estoque: o item ficou fora da venda.");
                continue;
            }
            if (it.Qtd > limite) {
                avisos << cabecalho + QStringLiteral("\r\nQuantidade importada: ") + limite.toBrazilian(2);
                it.Qtd = limite;
            }
        }
        itens.push_back(it);
    }
    dados_.Conexao.commit();
    for (const QString &a : avisos)
        TDialogo::Avisar(S("Atenção"), a);
    if (itens.empty()) {
        TDialogo::Avisar(S("Atenção"), S("Sem produtos para serem importados.\r\nImportação não efetuada."));
        return false;
    }
    const int venda = venda_.Venda;
    EmTransacaoVuk(dados_, [&](db::Transaction &tx) {
        db::Query w(dados_.Conexao, &tx);
        marcarDocumento(w, QStringLiteral("TOLVISA_MASTER"), codigo, QStringLiteral("F"), QStringLiteral("I"),
                        S("Este pedido já foi importado em outra venda."));
        // The note carries the tolvisa's code, so the sale still names its origin if the link
        // below is not saved.
        w.exec(QStringLiteral("UPDATE VENDAS_MASTER SET OBSERVACOES = :OBS, FK_VENDEDOR = :VD, ID_CLIENTE = :CL WHERE CODIGO = :V"),
               {{QStringLiteral("OBS"), QStringLiteral("Tolvisa: %1").arg(codigo)}, {QStringLiteral("VD"), vendedor},
                {QStringLiteral("CL"), cliente}, {QStringLiteral("V"), venda}});
        // A database error on the link is only logged, and the import goes on without it.
        try {
            w.exec(QStringLiteral("UPDATE VENDAS_MASTER SET FK_TOLVISA = :C WHERE CODIGO = :V"),
                   {{QStringLiteral("C"), codigo}, {QStringLiteral("V"), venda}});
        } catch (const db::Error &e) {
            TLog::Aviso(VUK, QStringLiteral("vinculo da tolvisa nao gravado"), e.message());
        }
        // The order matters: insert the lines, spread the discount over them, recalculate the
        // totals, then write the header from SUBTOTAL.
        gravarItens(tx, venda, itens);
        const Decimal aplicado = ratearDescontoImportado(tx, venda, desconto);
        venda_.AtualizarTotais(venda, &tx);
        w.exec(QStringLiteral("UPDATE VENDAS_MASTER SET DESCONTO = :D, TOTAL = SUBTOTAL - :D WHERE CODIGO = :V"),
               {{QStringLiteral("D"), DImportacaoVuk(aplicado)}, {QStringLiteral("V"), venda}});
    });
    TLog::Info(VUK, QStringLiteral("tolvisa importada"), QStringLiteral("tolvisa %1 | venda %2 | itens %3").arg(codigo).arg(venda).arg(itens.size()));
    TDialogo::Sucesso(QStringLiteral("Pronto"), S("Importação realizada com sucesso!"));
    return true;
}

} // namespace vuk
