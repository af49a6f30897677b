/*
 * Lists products, turns the user's choices into a preview and writes that preview to PRODUTO. The
 * two list methods share one column list and one reader, ler(). The Previa methods are static and
 * touch no database: they return either a refusal or the products and values to write, and Aplicar
 * accepts only the latter. NCM fills come from group candidates or from a suggestion callback and
 * pass through PreviaNcm. Reads and writes share the connection of d_, and ler() commits on it, so
 * no listing may run in the middle of Aplicar.
 */
#include "products/TributacaoLote.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <stdexcept>

namespace produtos {

using db::Decimal;

namespace {

// ler() reads these columns by position, 0 to 22, so a column added or moved here must be changed
// there too. The two subselects are fields 21 and 22; FIRST 1 keeps each to a single value when
// the official table has several rows for one class. The text ends at the table alias P so that
// callers can append a JOIN or a WHERE.
const QString colunas = QStringLiteral(
    "SELECT P.CODIGO, P.CODBARRA, P.DESCRICAO, P.QTD_ATUAL, P.GRUPO, P.PR_VENDA, P.UNIDADE, P.NCM, P.CSTICMS, P.CSTE, P.CSTS, P.CFOP, "
    "P.CEST, P.SITUACAO_TRIBUTARIA, P.CSOSN, P.ETQ, P.ORIGEM, P.ALIQ_PIS, P.ALIQ_COF, P.SERVICO, P.CCLASSTRIB, "
    "(SELECT FIRST 1 O.NOME_CCLASSTRIB FROM CCLASSTRIB_OFICIAL O WHERE O.CCLASSTRIB = P.CCLASSTRIB), "
    "(SELECT FIRST 1 O.DESCR_CST_IBSCBS FROM CCLASSTRIB_OFICIAL O WHERE O.CCLASSTRIB = P.CCLASSTRIB) FROM PRODUTO P");

// The CEST goes with these codes, and is then demanded.
bool pedeCest(const TOpcoesIcms &o)
{
    // A code counts only while its option is ticked: "5405" typed with ComCfop off does not demand
    // a CEST.
    return (o.ComCfop && o.Cfop.trimmed() == QLatin1String("5405")) ||
           (o.ComCst && (o.Cst.trimmed() == QLatin1String("500") || o.Cst.trimmed() == QLatin1String("060"))) ||
           (o.ComCsosn && o.Csosn.trimmed() == QLatin1String("060"));
}

// `texto` must not be empty: Valida() looks at Erro alone, and a refusal without text would pass
// as a preview.
TPreviaRepasse recusa(const QString &titulo, const QString &texto)
{
    TPreviaRepasse p;
    p.Erro_Titulo = titulo;
    p.Erro = texto;
    return p;
}

// An empty string passes, so callers also test the length or emptiness where a code is required.
bool soDigitosTributacaoLote(const QString &s)
{
    for (const QChar c : s)
        if (!c.isDigit())
            return false;
    return true;
}

} // namespace

bool LerPercentual(const QString &texto, Decimal &valor)
{
    // A comma becomes a point before parsing, so "1,65" is read as 1.65.
    const QString s = texto.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    if (s.isEmpty()) {
        valor = Decimal();
        return true;
    }
    const auto v = Decimal::parse(s);
    // The range is tested before rounding: 100.001 is refused although it would round to 100.00.
    // On false, `valor` keeps what it held.
    if (!v || *v < Decimal() || *v > Decimal::fromInt(100))
        return false;
    valor = v->rounded(2);
    return true;
}

QString TColunaAlterada::Texto() const
{
    // A Decimal inside a QVariant is a custom type, so it is written out by its own toString, with
    // two decimals; the codes and the origin use QVariant's text.
    if (Valor.userType() == qMetaTypeId<Decimal>())
        return Valor.value<Decimal>().toString(2);
    return Valor.toString();
}

QStringList TPreviaRepasse::Linhas() const
{
    QStringList l;
    // The count has to stay the first line: Aplicar drops it with mid(1) when it logs the columns.
    l << QStringLiteral("%1 produto(s)").arg(Produtos.size());
    for (const auto &c : Colunas)
        l << c.Coluna + QStringLiteral(" = ") + (c.Texto().isEmpty() ? QStringLiteral("(vazio)") : c.Texto());
    // An NCM fill has no entries in Colunas, so this line stands for the codes, which differ from
    // product to product.
    if (!NcmPorProduto.isEmpty())
        l << QStringLiteral("NCM de cada produto, como listado");
    return l;
}

// Only a reference is kept: `dados` must outlive this object.
TTributacaoLote::TTributacaoLote(TDados &dados) : d_(dados) {}

// Runs a query that begins with `colunas` and reads each row by position. Texts are trimmed here,
// which lets later code test a blank NCM with isEmpty() alone.
QVector<TProdutoRepasse> TTributacaoLote::ler(const QString &sql, const QVariantHash &p) const
{
    QVector<TProdutoRepasse> r;
    db::Query q(d_.Conexao);
    q.exec(sql, p);
    while (q.next()) {
        TProdutoRepasse x;
        x.Codigo = int(q.field(0).asInt());
        x.CodBarra = q.field(1).asString().trimmed();
        x.Descricao = q.field(2).asString().trimmed();
        x.QtdAtual = q.field(3).asDecimal();
        x.Grupo = int(q.field(4).asInt());
        x.PrVenda = q.field(5).asDecimal();
        x.Unidade = q.field(6).asString().trimmed();
        x.Ncm = q.field(7).asString().trimmed();
        x.CstIcms = q.field(8).asString().trimmed();
        x.Cste = q.field(9).asString().trimmed();
        x.Csts = q.field(10).asString().trimmed();
        x.Cfop = q.field(11).asString().trimmed();
        x.Cest = q.field(12).asString().trimmed();
        x.SituacaoTributaria = q.field(13).asString().trimmed();
        x.Csosn = q.field(14).asString().trimmed();
        x.Etq = q.field(15).asString().trimmed();
        x.Origem = int(q.field(16).asInt());
        x.AliqPis = q.field(17).asDecimal();
        x.AliqCof = q.field(18).asDecimal();
        x.Servico = q.field(19).asString().trimmed().toUpper() == QLatin1String("S");
        x.CClassTrib = q.field(20).asString().trimmed();
        x.NomeCClassTrib = q.field(21).asString().trimmed();
        x.DescrCstIbsCbs = q.field(22).asString().trimmed();
        r << x;
    }
    // Ends the transaction the query ran in, along with whatever else is pending on this
    // connection.
    d_.Conexao.commit();
    return r;
}

QVector<TProdutoRepasse> TTributacaoLote::Listar(const TFiltroRepasse &f) const
{
    // The ATIVO condition is there for every filter, so each later one can simply append " AND
    // ...".
    QString sql = colunas + QStringLiteral(" WHERE P.ATIVO = :ATIVO");
    QVariantHash p{{QStringLiteral("ATIVO"), f.Ativos ? QStringLiteral("S") : QStringLiteral("N")}};
    switch (f.Estoque) {
    case TEstoqueRepasse::Atual: sql += QStringLiteral(" AND P.QTD_ATUAL > 0"); break;
    case TEstoqueRepasse::Negativo: sql += QStringLiteral(" AND P.QTD_ATUAL < 0"); break;
    case TEstoqueRepasse::Zerado: sql += QStringLiteral(" AND P.QTD_ATUAL = 0"); break;
    case TEstoqueRepasse::Todos: break;
    }
    // Zero or a negative code leaves the filter out; the brand below works the same way.
    if (f.Grupo > 0) {
        sql += QStringLiteral(" AND P.GRUPO = :GRUPO");
        p.insert(QStringLiteral("GRUPO"), f.Grupo);
    }
    if (f.Marca > 0) {
        sql += QStringLiteral(" AND P.FK_MARCA = :MARCA");
        p.insert(QStringLiteral("MARCA"), f.Marca);
    }
    if (!f.Descricao.trimmed().isEmpty()) {
        // CONTAINING is Firebird's case-insensitive substring match, so the text needs no
        // wildcards. NCM and CFOP below are compared whole.
        sql += QStringLiteral(" AND P.DESCRICAO CONTAINING :DESCRICAO");
        p.insert(QStringLiteral("DESCRICAO"), f.Descricao.trimmed());
    }
    if (!f.Ncm.trimmed().isEmpty()) {
        sql += QStringLiteral(" AND P.NCM = :NCM");
        p.insert(QStringLiteral("NCM"), f.Ncm.trimmed());
    }
    if (!f.Cfop.trimmed().isEmpty()) {
        sql += QStringLiteral(" AND P.CFOP = :CFOP");
        p.insert(QStringLiteral("CFOP"), f.Cfop.trimmed());
    }
    return ler(sql + QStringLiteral(" ORDER BY P.DESCRICAO"), p);
}

QVector<TProdutoRepasse> TTributacaoLote::ListarNcmInvalido() const
{
    // The LEFT JOIN keeps products without a partner in IBPT, and I.CODIGO IS NULL then keeps only
    // those.
    return ler(colunas + QStringLiteral(" LEFT JOIN IBPT I ON I.CODIGO = P.NCM WHERE P.ATIVO = 'S' AND I.CODIGO IS NULL ORDER BY P.DESCRICAO"), {});
}

// The checks run in order and the first one that fails is the refusal shown. The trimmed copies
// are what gets both checked and written.
TPreviaRepasse TTributacaoLote::PreviaIcms(const TOpcoesIcms &o, const QVector<int> &selecionados)
{
    const QString cfop = o.Cfop.trimmed(), cst = o.Cst.trimmed(), csosn = o.Csosn.trimmed(), ncm = o.Ncm.trimmed(), cest = o.Cest.trimmed();
    if (selecionados.isEmpty())
        return recusa(QStringLiteral("Falta escolher"), QStringLiteral("Selecione os produtos a atualizar."));
    // Case matters: 'T' is accepted, 't' is refused.
    if (!QStringLiteral("TFIN").contains(o.Tributacao))
        return recusa(QStringLiteral("Atenção"), QStringLiteral("Tributação inválida."));
    // Tested before the digits because soDigitosTributacaoLote accepts an empty text; a missing
    // CEST also gets its own message this way.
    if (pedeCest(o) && cest.isEmpty())
        return recusa(QStringLiteral("Falta preencher"), QStringLiteral("Informe o CEST"));
    if ((o.ComNcm && (!soDigitosTributacaoLote(ncm) || ncm.size() != 8)) || (o.ComCfop && (!soDigitosTributacaoLote(cfop) || cfop.size() != 4)) ||
        (o.ComCst && (!soDigitosTributacaoLote(cst) || cst.isEmpty())) || (o.ComCsosn && (!soDigitosTributacaoLote(csosn) || csosn.isEmpty())) ||
        (pedeCest(o) && !soDigitosTributacaoLote(cest)))
        return recusa(QStringLiteral("Atenção"), QStringLiteral("Código inválido: NCM de 8 dígitos, CFOP de 4 dígitos, CST, CSOSN e CEST só com números."));
    TPreviaRepasse p;
    p.Produtos = selecionados;
    // Written whatever is ticked, so Colunas has at least one entry and Aplicar's SET clause is
    // not empty.
    p.Colunas << TColunaAlterada{QStringLiteral("SITUACAO_TRIBUTARIA"), QString(o.Tributacao)};
    if (o.ComCfop)
        p.Colunas << TColunaAlterada{QStringLiteral("CFOP"), cfop};
    // A CEST typed when no chosen code demands it is left out of the preview.
    if (pedeCest(o))
        p.Colunas << TColunaAlterada{QStringLiteral("CEST"), cest};
    if (o.ComNcm)
        p.Colunas << TColunaAlterada{QStringLiteral("NCM"), ncm};
    if (o.ComCst)
        p.Colunas << TColunaAlterada{QStringLiteral("CSTICMS"), cst};
    if (o.ComCsosn)
        p.Colunas << TColunaAlterada{QStringLiteral("CSOSN"), csosn};
    return p;
}

TPreviaRepasse TTributacaoLote::PreviaPisCofins(const TOpcoesPisCofins &o, const QVector<int> &selecionados)
{
    if (selecionados.isEmpty())
        return recusa(QStringLiteral("Falta escolher"), QStringLiteral("Selecione os produtos a atualizar."));
    Decimal pis, cofins;
    // A blank rate is read as 0 and is written as 0; it does not mean "leave the rate as it is".
    if (!LerPercentual(o.Pis, pis))
        return recusa(QStringLiteral("Atenção"), QStringLiteral("% Pis inválido."));
    if (!LerPercentual(o.Cofins, cofins))
        return recusa(QStringLiteral("Atenção"), QStringLiteral("% Cofins inválido."));
    if (o.Origem < 0 || o.Origem > 7)
        return recusa(QStringLiteral("Atenção"), QStringLiteral("Origem inválida."));
    const QString cste = o.Cste.trimmed(), csts = o.Csts.trimmed();
    // The length is tested along with the digits, so a ticked option with a blank CST is refused.
    if ((o.ComCste && (cste.size() != 2 || !soDigitosTributacaoLote(cste))) || (o.ComCsts && (csts.size() != 2 || !soDigitosTributacaoLote(csts))))
        return recusa(QStringLiteral("Atenção"), QStringLiteral("CST de PIS/COFINS inválido: informe 2 dígitos."));
    TPreviaRepasse p;
    p.Produtos = selecionados;
    if (o.ComCste)
        p.Colunas << TColunaAlterada{QStringLiteral("CSTE"), cste};
    if (o.ComCsts)
        p.Colunas << TColunaAlterada{QStringLiteral("CSTS"), csts};
    // These three are written even with both CSTs unticked. The rates travel as Decimal, which is
    // how Texto() knows to show two decimals.
    p.Colunas << TColunaAlterada{QStringLiteral("ORIGEM"), o.Origem} << TColunaAlterada{QStringLiteral("ALIQ_PIS"), QVariant::fromValue(pis)}
              << TColunaAlterada{QStringLiteral("ALIQ_COF"), QVariant::fromValue(cofins)};
    return p;
}

// Produtos and NcmPorProduto grow together, so entry i of one belongs to entry i of the other, and
// Aplicar relies on it. A blank code is skipped in both: (7, "22021000") and (8, " ") give product
// 7 alone.
TPreviaRepasse TTributacaoLote::PreviaNcm(const QVector<QPair<int, QString>> &escolhas)
{
    TPreviaRepasse p;
    for (const auto &e : escolhas) {
        if (e.second.trimmed().isEmpty())
            continue;
        p.Produtos << e.first;
        p.NcmPorProduto << e.second.trimmed();
    }
    if (p.Produtos.isEmpty())
        return recusa(QStringLiteral("Nada encontrado"), QStringLiteral("Nenhum NCM a gravar."));
    return p;
}

// Builds one UPDATE text and runs it once per product, changing only the bound values. A refused
// or empty preview returns 0 before anything is logged or written.
int TTributacaoLote::Aplicar(const TPreviaRepasse &p)
{
    if (!p.Valida() || p.Produtos.isEmpty())
        return 0;
    QString sql;
    QVariantHash base;
    // NcmPorProduto decides the form. Empty: the same values go to each product, as in "SET
    // SITUACAO_TRIBUTARIA = :V0, CFOP = :V1". Filled: only NCM is set, and the list must be as
    // long as Produtos because it is read by the same index.
    if (p.NcmPorProduto.isEmpty()) {
        QStringList sets;
        for (int i = 0; i < p.Colunas.size(); ++i) {
            // Column names come from this unit's fixed lists only.
            sets << p.Colunas[i].Coluna + QStringLiteral(" = :V%1").arg(i);
            base.insert(QStringLiteral("V%1").arg(i), p.Colunas[i].Valor);
        }
        sql = QStringLiteral("UPDATE PRODUTO SET ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE CODIGO = :CODIGO");
    } else
        sql = QStringLiteral("UPDATE PRODUTO SET NCM = :V0 WHERE CODIGO = :CODIGO");
    // Logged before the first write, so a batch that fails still leaves a record of what was to be
    // written.
    TLog::Passo(QStringLiteral("Produtos"), QStringLiteral("tributação em lote"),
                QStringLiteral("produtos=%1 %2").arg(p.Produtos.size()).arg(p.Linhas().mid(1).join(QStringLiteral("; "))));
    int n = 0;
    try {
        for (int i = 0; i < p.Produtos.size(); ++i) {
            // Inside the try, so that an exception from the hook takes the rollback path. The hook
            // must not call Listar on this object: ler() would commit the products written so far.
            if (AntesDeGravar)
                AntesDeGravar(i, p.Produtos[i]);
            // Each product starts from the shared values; CODIGO, and V0 in an NCM fill, are then
            // added to the copy.
            QVariantHash v = base;
            v.insert(QStringLiteral("CODIGO"), p.Produtos[i]);
            if (!p.NcmPorProduto.isEmpty())
                v.insert(QStringLiteral("V0"), p.NcmPorProduto[i]);
            // Adds up what execute returns, so the result can differ from Produtos.size().
            n += d_.Conexao.execute(sql, v);
        }
        // The single commit, after the last product, is what makes the batch all or nothing.
        d_.Conexao.commit();
    } catch (...) {
        d_.Conexao.rollback();
        throw;
    }
    TLog::Info(QStringLiteral("Produtos"), QStringLiteral("tributação em lote gravada"), QStringLiteral("produtos=%1").arg(n));
    return n;
}

// Looks up the group's name, searches IBPT once with it and gives the same two lists to each
// product with a blank NCM. The user still has to choose among the codes.
QVector<TCandidatosNcm> TTributacaoLote::CandidatosPorGrupo(const QVector<TProdutoRepasse> &lista, int grupo) const
{
    QVector<TCandidatosNcm> r;
    if (grupo <= 0)
        return r;
    const QString nome = d_.Conexao.scalar(QStringLiteral("SELECT DESCRICAO FROM GRUPO WHERE CODIGO = :G"), {{QStringLiteral("G"), grupo}})
                             .toString()
                             .trimmed()
                             .toUpper();
    QStringList codigos, descricoes;
    // A group without a name is not searched, since an empty text is contained in every
    // description. The products are still returned, with empty lists.
    if (!nome.isEmpty()) {
        db::Query q(d_.Conexao);
        // Only the first 50 codes are taken, so a common word in the group's name does not bring a
        // great part of the table.
        q.exec(QStringLiteral("SELECT FIRST 50 CODIGO, DESCRICAO FROM IBPT WHERE CHAR_LENGTH(TRIM(CODIGO)) = 8 AND UPPER(DESCRICAO) CONTAINING :N "
                              "ORDER BY CODIGO"),
               {{QStringLiteral("N"), nome}});
        while (q.next()) {
            codigos << q.field(0).asString().trimmed();
            descricoes << q.field(1).asString().trimmed();
        }
    }
    d_.Conexao.commit();
    for (const auto &p : lista)
        if (p.Ncm.isEmpty())
            r << TCandidatosNcm{p.Codigo, p.Descricao, codigos, descricoes};
    return r;
}

// `sugerir` is called once per product that qualifies and must hold a function: calling an empty
// std::function throws. It gets the description trimmed and in lower case. If no code is accepted,
// PreviaNcm turns the empty choice into a refusal.
TPreviaRepasse TTributacaoLote::PreviaSugestoes(const QVector<TProdutoRepasse> &lista, const TSugestor &sugerir)
{
    QVector<QPair<int, QString>> escolhas;
    for (const auto &p : lista) {
        if (!p.Ncm.isEmpty() || p.Servico || p.Descricao.trimmed().isEmpty())
            continue;
        const auto [aceito, codigo] = sugerir(p.Descricao.trimmed().toLower());
        if (aceito && !codigo.trimmed().isEmpty())
            escolhas << qMakePair(p.Codigo, codigo.trimmed());
    }
    return PreviaNcm(escolhas);
}

QString TTributacaoLote::HtmlNcmInvalido(const QVector<TProdutoRepasse> &lista, const QString &empresa, const QDateTime &quando)
{
    TRelatorioHtml r(QStringLiteral("Relatório de Produtos com NCM Inválidos"), QString());
    // The same moment goes to the report and to the generation line below, so the page does not
    // mix two times.
    r.Agora = quando;
    r.AddInfo(QStringLiteral("Empresa: ") + empresa);
    r.AddInfo(QStringLiteral("Data/Hora de geração: ") + quando.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
    r.AddColuna(QStringLiteral("Código"), QStringLiteral("CODIGO"));
    r.AddColuna(QStringLiteral("Cod.Barras"), QStringLiteral("CODBARRA"));
    r.AddColuna(QStringLiteral("Descrição"), QStringLiteral("DESCRICAO"));
    r.AddColuna(QStringLiteral("NCM"), QStringLiteral("NCM"));
    // The field names repeat those given to AddColuna, and the values added below follow this
    // order; change the three together.
    TTabelaMemoria t({QStringLiteral("CODIGO"), QStringLiteral("CODBARRA"), QStringLiteral("DESCRICAO"), QStringLiteral("NCM")});
    for (const auto &p : lista)
        t.Adicionar({QString::number(p.Codigo), p.CodBarra, p.Descricao, p.Ncm});
    r.CarregarDataset(t);
    r.AddInfo(QStringLiteral("Total Itens Encontrados: %1").arg(lista.size()));
    return r.MontaHtml();
}

QString TTributacaoLote::GravarHtmlNcmInvalido(const QVector<TProdutoRepasse> &lista, const QString &empresa)
{
    // The name is fixed, so a new report replaces the one before it.
    const QString caminho = QDir(QDir::tempPath()).filePath(QStringLiteral("ncm_invalido.html"));
    QSaveFile f(caminho);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(("Não foi possível gravar " + caminho).toStdString());
    // QSaveFile writes to a temporary file and replaces the target in commit(). A failed write
    // makes commit() return false, so the check below covers both, and until then the earlier
    // report stays intact.
    f.write(HtmlNcmInvalido(lista, empresa, QDateTime::currentDateTime()).toUtf8());
    if (!f.commit())
        throw std::runtime_error(("Não foi possível gravar " + caminho).toStdString());
    return caminho;
}

} // namespace produtos
