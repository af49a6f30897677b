/*
 * Turns the choices made on the product list into SQL and into the texts around the list.
 * MontarLista is the centre: it asks CondicaoDaBusca for the search condition, which takes the
 * column's kind and SQL expression from the fixed field lists at the top, and returns text
 * fragments plus one set of bound parameters. Select, ContagemDaLista and ContagemDosCartoes glue
 * those fragments together, and Contar runs the last of them. Each fragment starts with a space
 * and its own "and" or "order by", so they join without further separators. The field lists decide
 * what can be searched or sorted, so a new column has to be entered there first.
 */
#include "catalogue/ListaProdutos.h"

#include "catalogue/PrecoVenda.h"

#include <QLocale>
#include <QStringList>

using db::Decimal;

namespace lista_produtos {

// Field names separated by semicolons, in display order. Like the lists below it is a
// namespace-scope object, so a static initialiser in another source file can't count on it being
// ready.
const QString ColunasPadrao = QStringLiteral(
    "EXCLUIR;ALT_SALDO;IMPRIME_TICKET;CODIGO;CODBARRA;REFERENCIA;DESCRICAO;DT_CADASTRO;PR_VENDA;QTD_ATUAL;MARCA_SL;GRUPO_SL;PR_CUSTO;ATIVO");
// FIELD=weight pairs separated by semicolons; the weights add up to 100.
const QString PesosColunas = QStringLiteral("DESCRICAO=40;MARCA_SL=15;GRUPO_SL=15;LOCALIZACAO=10;APLICACAO=10;COMPLEMENTO=10");

namespace {

// These fields are also in CamposProduto, so the select brings them, but TipoDaColuna tests this
// list first and ExpressaoDaColuna gives them no expression: they are neither searched nor sorted
// by.
const QStringList Acoes{QStringLiteral("EXCLUIR"), QStringLiteral("ALT_SALDO"), QStringLiteral("ROTINA"),
                        QStringLiteral("TIPO_RESTAURANTE"), QStringLiteral("IMPRIME_TICKET"), QStringLiteral("CHATBOOT")};
// The lists from here to Prefixos settle how a search is compared. A selected field found in none
// of them, such as REFERENCIA or COR, is Livre.
const QStringList Numeros{QStringLiteral("PR_VENDA"),    QStringLiteral("QTD_ATUAL"),         QStringLiteral("QTD_FISCAL"),
                          QStringLiteral("PR_CUSTO"),    QStringLiteral("CUSTO_MEDIO"),       QStringLiteral("PR_CUSTO_ANTERIOR"),
                          QStringLiteral("MARGEM"),      QStringLiteral("QTD_ATACADO")};
const QStringList Datas{QStringLiteral("DT_CADASTRO"), QStringLiteral("FIM_PROMOCAO"), QStringLiteral("DT_ULT_COMP")};
// Searched from the start of the text even when the user asks for a match in any part. MARCA_SL
// and GRUPO_SL are aliases from the joined tables, which is why CamposProduto lacks them.
const QStringList Prefixos{QStringLiteral("CODBARRA"), QStringLiteral("MARCA_SL"), QStringLiteral("GRUPO_SL"), QStringLiteral("ATIVO"),
                           QStringLiteral("ORDEM_TOUCH")};
// The product columns the list selects (besides the group and brand descriptions).
const QStringList CamposProduto{
    QStringLiteral("EXCLUIR"),      QStringLiteral("ALT_SALDO"),   QStringLiteral("ROTINA"),      QStringLiteral("TIPO_RESTAURANTE"),
    QStringLiteral("IMPRIME_TICKET"), QStringLiteral("CHATBOOT"),  QStringLiteral("CODIGO"),      QStringLiteral("CODBARRA"),
    QStringLiteral("REFERENCIA"),   QStringLiteral("DESCRICAO"),   QStringLiteral("COR"),         QStringLiteral("MEDIDAS"),
    QStringLiteral("DT_CADASTRO"),  QStringLiteral("PR_VENDA"),    QStringLiteral("QTD_ATUAL"),   QStringLiteral("ORDEM_TOUCH"),
    QStringLiteral("QTD_FISCAL"),   QStringLiteral("PR_CUSTO"),    QStringLiteral("MARGEM"),      QStringLiteral("APLICACAO"),
    QStringLiteral("ATIVO"),        QStringLiteral("EMPRESA"),     QStringLiteral("GRUPO"),       QStringLiteral("FK_MARCA"),
    QStringLiteral("QTD_ATACADO"),  QStringLiteral("FIM_PROMOCAO"), QStringLiteral("LOCALIZACAO"), QStringLiteral("ANTATU"),
    QStringLiteral("CUSTO_MEDIO"),  QStringLiteral("DT_ULT_COMP"), QStringLiteral("COMPLEMENTO"), QStringLiteral("PR_CUSTO_ANTERIOR"),
    QStringLiteral("ULTFORN")};

// The lookups compare upper-case names exactly, so field names pass through here first: "
// descricao " becomes "DESCRICAO".
QString chave(const QString &campo)
{
    return campo.trimmed().toUpper();
}

// The joins the statement needs: the group and brand only when a fragment names them.
bool usaJuncoes(const QString &s)
{
    // A plain text search for the lower-case aliases written by ExpressaoDaColuna. What the user
    // types can't trigger it, because typed values travel as parameters and are not part of the
    // fragments. Renaming an alias in Origem means changing it here too.
    return s.contains(QLatin1String("gr.")) || s.contains(QLatin1String("mr."));
}

} // namespace

TTipoColuna TipoDaColuna(const QString &campo)
{
    const QString c = chave(campo);
    if (Acoes.contains(c))
        return TTipoColuna::Acao;
    if (c == QLatin1String("CODIGO"))
        return TTipoColuna::Codigo;
    if (Numeros.contains(c))
        return TTipoColuna::Numero;
    if (Datas.contains(c))
        return TTipoColuna::Data;
    if (Prefixos.contains(c))
        return TTipoColuna::Prefixo;
    return TTipoColuna::Livre;
}

// The result is pasted into the SQL text, where a parameter can't stand for a column name. The
// lookup in CamposProduto is therefore what keeps an unknown field out of the statement; callers
// treat the empty string as "no such column".
QString ExpressaoDaColuna(const QString &campo)
{
    const QString c = chave(campo);
    if (c == QLatin1String("MARCA_SL"))
        return QStringLiteral("mr.descricao");
    if (c == QLatin1String("GRUPO_SL"))
        return QStringLiteral("gr.descricao");
    if (c.isEmpty() || Acoes.contains(c) || !CamposProduto.contains(c))
        return QString();
    return QStringLiteral("pro.") + c;
}

// The hint has to agree with what CondicaoDaBusca does for the same kind; porParte matters for
// Livre alone in both places.
QString DescricaoDaBusca(TTipoColuna tipo, bool porParte)
{
    switch (tipo) {
    case TTipoColuna::Codigo: return QStringLiteral("código exato");
    case TTipoColuna::Numero: return QStringLiteral("a partir do valor digitado");
    case TTipoColuna::Data: return QStringLiteral("data exata, dd/mm/aaaa");
    case TTipoColuna::Prefixo: return QStringLiteral("começo do texto");
    case TTipoColuna::Livre: return porParte ? QStringLiteral("qualquer parte do texto") : QStringLiteral("começo do texto");
    case TTipoColuna::Acao: break;
    }
    return QString();
}

bool TeclaAceita(TTipoColuna tipo, QChar c)
{
    // Backspace, Enter and similar keys arrive as control characters and have to pass, or the
    // field could not be edited.
    if (c.category() == QChar::Other_Control)
        return true;
    switch (tipo) {
    case TTipoColuna::Numero: return c.isDigit() || c == QLatin1Char(',') || c == QLatin1Char('.');
    case TTipoColuna::Data: return c.isDigit() || c == QLatin1Char('/');
    case TTipoColuna::Codigo: return c.isDigit();
    default: return true;
    }
}

std::optional<Decimal> LerNumero(const QString &texto)
{
    QString t = texto.trimmed();
    // Both searches give -1 when the character is absent, so ultimo is negative just when the text
    // has no separator and is taken as a whole number.
    const int ultimo = std::max(t.lastIndexOf(QLatin1Char('.')), t.lastIndexOf(QLatin1Char(',')));
    QString inteira = ultimo >= 0 ? t.left(ultimo) : t;
    const QString fracao = ultimo >= 0 ? t.mid(ultimo + 1) : QString();
    // Separators left of the last one are grouping marks. With "1.234,50" the integer part "1.234"
    // becomes "1234" and the result is 1234.50; a lone "1.234" has its only point read as the
    // decimal one and gives 1.234, not 1234.
    inteira.remove(QLatin1Char('.'));
    inteira.remove(QLatin1Char(','));
    const QString limpo = ultimo >= 0 ? inteira + QLatin1Char('.') + fracao : inteira;
    if (limpo.isEmpty() || limpo == QLatin1String("."))
        return std::nullopt;
    for (const QChar c : limpo)
        if (!c.isDigit() && c != QLatin1Char('.') && c != QLatin1Char('-'))
            return std::nullopt;
    // A text such as ",5" has become ".5" by now and gets a leading zero, so 0.5 is parsed.
    return Decimal::parse(limpo.startsWith(QLatin1Char('.')) ? QLatin1Char('0') + limpo : limpo);
}

std::optional<QDate> LerData(const QString &texto)
{
    const QString t = texto.trimmed();
    // Formats are tried in order and the first valid one wins, four-digit years before two-digit
    // ones.
    for (const char *f : {"dd/MM/yyyy", "d/M/yyyy", "dd/MM/yy", "d/M/yy"}) {
        QDate d = QDate::fromString(t, QString::fromLatin1(f));
        if (d.isValid()) {
            // Qt places a two-digit year in the 1900s. Years 00 to 49 are moved to this century:
            // "10/03/25" reads as 1925 and becomes 2025, while "10/03/50" stays 1950. The
            // four-digit formats don't end in "/yy", so a typed 1925 is kept.
            if (QByteArray(f).endsWith("/yy") && d.year() < 1950)
                d = d.addYears(100);
            return d;
        }
    }
    return std::nullopt;
}

// There are three outcomes: a condition with its parameter; no condition because the text is blank
// or the column can't be searched, with Entendida still true; and no condition with Entendida
// false because the text doesn't fit the column. Only Entendida tells the last two apart.
TCondicao CondicaoDaBusca(const QString &campo, const QString &texto, bool porParte)
{
    TCondicao r;
    const QString t = texto.trimmed();
    const QString e = ExpressaoDaColuna(campo);
    if (t.isEmpty() || e.isEmpty())
        return r;
    // One parameter name serves every kind. It must differ from EMPRESA, since MontarLista merges
    // both into the same set.
    const QString p = QStringLiteral("BUSCA");
    switch (TipoDaColuna(campo)) {
    case TTipoColuna::Codigo: {
        bool ok = false;
        const qint64 n = t.toLongLong(&ok);
        bool digitos = true;
        // toLongLong also accepts a sign, so "+5" or "-5" has to be turned away by this digit
        // test.
        for (const QChar c : t)
            digitos = digitos && c.isDigit();
        // The value is bound as a 32-bit int. A longer number is reported as not understood here,
        // since the cast below would otherwise turn it into a different code.
        if (!ok || !digitos || n > 2147483647) {
            r.Entendida = false;
            return r;
        }
        r.Sql = QStringLiteral(" and ") + e + QStringLiteral(" = :") + p;
        r.Parametros.insert(p, int(n));
        return r;
    }
    case TTipoColuna::Numero: {
        const auto n = LerNumero(t);
        if (!n) {
            r.Entendida = false;
            return r;
        }
        r.Sql = QStringLiteral(" and ") + e + QStringLiteral(" >= :") + p;
        r.Parametros.insert(p, QVariant::fromValue(*n));
        return r;
    }
    case TTipoColuna::Data: {
        const auto d = LerData(t);
        if (!d) {
            r.Entendida = false;
            return r;
        }
        r.Sql = QStringLiteral(" and ") + e + QStringLiteral(" = :") + p;
        r.Parametros.insert(p, *d);
        return r;
    }
    case TTipoColuna::Prefixo:
    case TTipoColuna::Livre: {
        // "Any part" applies to Livre columns only; the prefix kinds ignore porParte.
        const bool parte = porParte && TipoDaColuna(campo) == TTipoColuna::Livre;
        // A plain prefix goes through the column's index (the engine does not use one for a
        // LIKE whose pattern is a parameter); a typed "%" or "_" keeps its pattern meaning.
        if (!parte && !t.contains(QLatin1Char('%')) && !t.contains(QLatin1Char('_'))) {
            r.Sql = QStringLiteral(" and ") + e + QStringLiteral(" STARTING WITH :") + p;
            r.Parametros.insert(p, t);
            return r;
        }
        // Reached for a match in any part or for a typed wildcard. With porParte "azul" is bound
        // as "%azul%"; without it "ca%o" is bound as "ca%o%", so the end stays open either way.
        r.Sql = QStringLiteral(" and ") + e + QStringLiteral(" LIKE :") + p;
        r.Parametros.insert(p, (parte ? QStringLiteral("%") : QString()) + t + QStringLiteral("%"));
        return r;
    }
    case TTipoColuna::Acao: break;
    }
    return r;
}

QString TComandoLista::ColunasProduto()
{
    QStringList c;
    for (const QString &f : CamposProduto)
        c << QStringLiteral("pro.") + f;
    return c.join(QStringLiteral(", "));
}

QString TComandoLista::Colunas()
{
    return ColunasProduto() + QStringLiteral(", gr.descricao GRUPO_SL, mr.descricao MARCA_SL");
}

// Includes the order, unlike the counts: sorting by MARCA_SL needs the brand table even when no
// condition mentions it.
bool ComJuncoes(const TComandoLista &c)
{
    return usaJuncoes(c.filtro + c.filtro1 + c.filtro2 + c.ordem);
}

QString TComandoLista::Origem()
{
    // Left joins keep products that have no group or brand. They also let the counts drop the
    // joins when no condition names them, as long as each join finds at most one row per product.
    // A group is matched within the product's company, a brand by code alone.
    return QStringLiteral(" from Produto PRO left join grupo gr on gr.codigo = pro.grupo and gr.empresa = pro.empresa"
                          " left join marca mr on mr.codigo = pro.fk_marca");
}

QString TComandoLista::Select() const
{
    // "1 = 1" gives the fragments something to follow, since each begins with "and" and may be
    // empty.
    return QStringLiteral("select ") + Colunas() + Origem() + QStringLiteral(" where 1 = 1") + filtro + filtro1 + filtro2 + ordem;
}

QString TComandoLista::ContagemDaLista() const
{
    const QString cond = filtro + filtro1 + filtro2;
    return QStringLiteral("select count(*) from Produto PRO")
        + (usaJuncoes(cond) ? Origem().mid(QStringLiteral(" from Produto PRO").size()) : QString())
        + QStringLiteral(" where 1 = 1") + cond;
}

QString TComandoLista::ContagemDosCartoes() const
{
    // filtro2 is left out so that both situations are counted whichever one the list shows. It
    // carries no parameters, so the same parameter set fits both counts.
    const QString cond = filtro + filtro1;
    return QStringLiteral("select count(*) TOT, sum(case when pro.ATIVO = 'S' then 1 else 0 end) ATV, "
                          "sum(case when pro.ATIVO = 'N' then 1 else 0 end) INA from Produto PRO")
        + (usaJuncoes(cond) ? Origem().mid(QStringLiteral(" from Produto PRO").size()) : QString())
        + QStringLiteral(" where 1 = 1") + cond;
}

TComandoLista MontarLista(const TFiltroLista &f)
{
    TComandoLista c;
    c.filtro = QStringLiteral(" AND pro.empresa = :EMPRESA");
    c.Parametros.insert(QStringLiteral("EMPRESA"), f.Empresa);
    const TCondicao cond = CondicaoDaBusca(f.CampoOrdem, f.Busca, f.PorParte);
    // A search that wasn't understood leaves filtro1 empty, and the statement then covers the
    // whole company. The caller has to look at Entendida to know that.
    c.Entendida = cond.Entendida;
    c.filtro1 = cond.Sql;
    for (auto it = cond.Parametros.begin(); it != cond.Parametros.end(); ++it)
        c.Parametros.insert(it.key(), it.value());
    // The situation is tested on the rows (not through an index): the list then walks the
    // index of its order instead of sorting every product of the company.
    if (f.Situacao == 0)
        c.filtro2 = QStringLiteral(" and pro.ATIVO || '' = 'S'");
    else if (f.Situacao == 1)
        c.filtro2 = QStringLiteral(" and pro.ATIVO || '' = 'N'");
    QString e = ExpressaoDaColuna(f.CampoOrdem);
    // Action columns and unknown fields can't be sorted by; the description takes their place.
    if (e.isEmpty())
        e = QStringLiteral("pro.DESCRICAO");
    // The company leads the order (it is one value here) so that the company's indexes give the
    // rows in order; the code breaks ties in the same direction, so the order is total and its
    // exact reverse reads the tail of the list.
    auto ordem = [&](bool desc) {
        const QString d = desc ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
        // Only the product's own columns get the company in front. Sorting by brand, descending,
        // gives " order by mr.descricao DESC, pro.CODIGO DESC".
        const bool porEmpresa = e.startsWith(QLatin1String("pro."));
        return QStringLiteral(" order by ") + (porEmpresa ? QStringLiteral("pro.EMPRESA") + d + QStringLiteral(", ") : QString()) + e
            + d + QStringLiteral(", pro.CODIGO") + d;
    };
    c.ordem = ordem(f.Decrescente);
    c.ordemInversa = ordem(!f.Decrescente);
    c.Limitado = f.Busca.trimmed().isEmpty();
    return c;
}

TContagem Contar(db::Connection &c, const TComandoLista &cmd)
{
    TContagem r;
    // Declared before the query, so the query is destroyed first and the scope lasts for its whole
    // life.
    db::Connection::ReadingScope leitura(c);
    db::Query q(c, &c.reading());
    q.exec(cmd.ContagemDosCartoes(), cmd.Parametros);
    if (q.next()) {
        // The sums are null when no row matches, hence the zeros. Total can exceed Ativos plus
        // Inativos, because a product whose ATIVO is neither S nor N counts only there.
        r.Total = q.field(0).isNull() ? 0 : q.field(0).asInt();
        r.Ativos = q.field(1).isNull() ? 0 : q.field(1).asInt();
        r.Inativos = q.field(2).isNull() ? 0 : q.field(2).asInt();
    }
    return r;
}

QString Milhares(qint64 n)
{
    // The locale is fixed, so the grouping point doesn't depend on the machine's settings: 1234567
    // gives "1.234.567".
    static const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    return br.toString(n);
}

QString TextoContagem(qint64 quantidade, int situacao, bool limitado)
{
    const QString w = situacao == 0 ? QStringLiteral("ativos") : situacao == 1 ? QStringLiteral("inativos") : QStringLiteral("ativos e inativos");
    // Exactly 500 products fit the list and get the plain text. With 1234 active ones the line
    // speaks of the first 500 of "1.234".
    if (limitado && quantidade > LimiteSemBusca)
        return QStringLiteral("mostrando os %1 primeiros de %2 produtos %3 — pesquise para chegar aos demais")
            .arg(LimiteSemBusca)
            .arg(Milhares(quantidade), w);
    if (quantidade == 1)
        return QStringLiteral("1 produto na lista");
    return Milhares(quantidade) + QStringLiteral(" produtos ") + w + QStringLiteral(" na lista");
}

QString TextoOrdem(const QString &titulo, bool decrescente)
{
    return QStringLiteral("ordenado por ") + titulo + (decrescente ? QStringLiteral(", decrescente") : QStringLiteral(", crescente"));
}

bool EstrelaCheia(const Decimal &qtdAtacado, const QDate &fimPromocao, const QDate &hoje)
{
    // A wholesale quantity above zero fills the star by itself, whatever the promotion date.
    if (qtdAtacado > Decimal())
        return true;
    // An empty end counts as past; the list has no start to test (any start before today).
    return vuk::PromocaoVigente(QDate(1900, 1, 1), fimPromocao, hoje);
}

QString TituloDaColuna(const QString &campo)
{
    static const QHash<QString, QString> t{
        {QStringLiteral("CODIGO"), QStringLiteral("Código")},          {QStringLiteral("CODBARRA"), QStringLiteral("Cód. Barras")},
        {QStringLiteral("REFERENCIA"), QStringLiteral("Referência")},  {QStringLiteral("DESCRICAO"), QStringLiteral("Descrição")},
        {QStringLiteral("COR"), QStringLiteral("Cor")},                {QStringLiteral("MEDIDAS"), QStringLiteral("Tamanho")},
        {QStringLiteral("DT_CADASTRO"), QStringLiteral("Data Cad.")},  {QStringLiteral("PR_VENDA"), QStringLiteral("Preço")},
        {QStringLiteral("QTD_ATUAL"), QStringLiteral("Estoque")},      {QStringLiteral("ORDEM_TOUCH"), QStringLiteral("Touch")},
        {QStringLiteral("MARCA_SL"), QStringLiteral("Marca")},         {QStringLiteral("GRUPO_SL"), QStringLiteral("Grupo")},
        {QStringLiteral("QTD_FISCAL"), QStringLiteral("Qtd.Fiscal")},  {QStringLiteral("PR_CUSTO"), QStringLiteral("Custo")},
        {QStringLiteral("CUSTO_MEDIO"), QStringLiteral("Custo Médio")}, {QStringLiteral("PR_CUSTO_ANTERIOR"), QStringLiteral("Custo Anterior")},
        {QStringLiteral("MARGEM"), QStringLiteral("Margem %")},        {QStringLiteral("QTD_ATACADO"), QStringLiteral("Qtd. Atacado")},
        {QStringLiteral("FIM_PROMOCAO"), QStringLiteral("Fim Promoção")}, {QStringLiteral("DT_ULT_COMP"), QStringLiteral("Últ. Compra")},
        {QStringLiteral("ATIVO"), QStringLiteral("Ativo")},            {QStringLiteral("LOCALIZACAO"), QStringLiteral("Localização")},
        {QStringLiteral("APLICACAO"), QStringLiteral("Aplicação")},    {QStringLiteral("COMPLEMENTO"), QStringLiteral("Complemento")},
    };
    // A field without a caption shows its own name in upper case, as the action columns do.
    return t.value(chave(campo), chave(campo));
}

} // namespace lista_produtos
