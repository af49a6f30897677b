/*
 * Finds a company's products, builds a list with one row per label, and turns that list into a
 * report or into raw printer commands. Buscar or the shared selection supplies the rows; Adicionar
 * and TrazerSelecao reduce them to the names in Colunas and append them. From there the list goes
 * through Tabela into a report, whose template is a file or XML text built here, or through
 * LinhasZebra into the bytes that EnviarZebra sends. Nothing is remembered between calls: the
 * caller holds the list and the report.
 */
#include "catalogue/EtiquetasProdutos.h"

#include "core/data/Dados.h"
#include "platform/printing/PaginaCodigo.h"
#include "platform/printing/PortaImpressora.h"

#include <QDate>
#include <QDir>
#include <QLocale>

namespace etiquetas_produtos {

using db::Decimal;

// The order matters as well as the names, because Tabela adds its values by position. Adicionar
// and TrazerSelecao also use it as a filter, so a column missing here does not reach a template.
const QStringList Colunas{QStringLiteral("CODIGO"),     QStringLiteral("CODBARRA"),   QStringLiteral("PR_VENDA"),   QStringLiteral("DESCRICAO"),
                          QStringLiteral("PRECO_ATACADO"), QStringLiteral("REFERENCIA"), QStringLiteral("APLICACAO"), QStringLiteral("DESC_GRUPO"),
                          QStringLiteral("DESC_MARCA"), QStringLiteral("UNIDADE"),    QStringLiteral("COLECAO"),    QStringLiteral("TAMANHO"),
                          QStringLiteral("COR"),        QStringLiteral("VALIDADE"),   QStringLiteral("DT_ULT_COM"), QStringLiteral("ANTATU")};

// Adds to parametros the values bound by the text it returns, so the two must go to the same exec.
// An unknown tipo searches by description.
QString Consulta(int tipo, const QString &texto, int empresa, QVariantHash &parametros)
{
    // The left joins keep products without a group or brand. The company test on the group sits in
    // the join for the same reason: in the where it would drop those products.
    QString sql = QStringLiteral("select p.CODIGO, p.CODBARRA, p.PR_VENDA, p.DESCRICAO, p.PRECO_ATACADO, p.REFERENCIA, p.APLICACAO, p.UNIDADE, "
                                 "p.MEDIDAS, p.COR, p.DT_ULT_COMP, p.ANTATU, g.descricao desc_grupo, m.descricao desc_marca from produto p "
                                 "left join grupo g on p.grupo = g.codigo and g.empresa = p.empresa left join marca m on p.fk_marca = m.codigo "
                                 "where p.empresa = :empresa");
    parametros.insert(QStringLiteral("EMPRESA"), empresa);
    switch (tipo) {
    case 0:
        sql += QStringLiteral(" and (p.codbarra like :barras)");
        // An empty text becomes %%, which matches any barcode that is not null.
        parametros.insert(QStringLiteral("BARRAS"), QLatin1Char('%') + texto.trimmed() + QLatin1Char('%'));
        break;
    case 1: {
        bool ok = false;
        const qint64 c = texto.trimmed().toLongLong(&ok);
        sql += QStringLiteral(" and (p.codigo = :cod)");
        // Both "12a" and 3000000000, which is above the 32-bit limit, look for code 0.
        parametros.insert(QStringLiteral("COD"), ok && c >= 0 && c <= 2147483647 ? c : 0);
        break;
    }
    default:
        sql += QStringLiteral(" and (p.descricao like :desc)");
        parametros.insert(QStringLiteral("DESC"), QLatin1Char('%') + texto.trimmed() + QLatin1Char('%'));
        break;
    }
    // The code settles the order of products with equal descriptions.
    return sql + QStringLiteral(" order by p.descricao, p.codigo");
}

std::vector<TLinhaEtiqueta> Buscar(TDados &d, int tipo, const QString &texto)
{
    QVariantHash p;
    const QString sql = Consulta(tipo, texto, d.idEmpresa, p);
    std::vector<TLinhaEtiqueta> r;
    db::Query q(d.Conexao);
    q.exec(sql, p);
    // At most 500 products are answered; further matches are dropped without notice, so a wide
    // search has to be narrowed by its text.
    while (q.next() && r.size() < 500) {
        TLinhaEtiqueta l;
        for (int i = 0; i < q.fieldCount(); ++i) {
            const db::Field f = q.field(i);
            // A null becomes an invalid QVariant, which later reads as empty text or an invalid
            // date.
            QVariant v = f.isNull() ? QVariant() : f.value();
            if (v.userType() == QMetaType::QString)
                v = v.toString().trimmed();
            // QVariantHash keys are case-sensitive and Colunas is in upper case, so the names are
            // converted whatever case the driver reports.
            l.insert(q.fieldName(i).toUpper(), v);
        }
        // The table's MEDIDAS and DT_ULT_COMP are repeated under the names the templates use.
        // Without these two lines the filter by Colunas would lose both values.
        l.insert(QStringLiteral("TAMANHO"), l.value(QStringLiteral("MEDIDAS")));
        l.insert(QStringLiteral("DT_ULT_COM"), l.value(QStringLiteral("DT_ULT_COMP")));
        r.push_back(std::move(l));
    }
    q.close();
    return r;
}

// Out-of-range numbers are adjusted, not refused: 0 and -5 give 1, 12000 gives 9999. On false, as
// for "2.5" or an empty text, quantidade keeps its former value.
bool LerQuantidade(const QString &texto, int &quantidade)
{
    bool ok = false;
    const qint64 n = texto.trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    quantidade = int(std::clamp<qint64>(n, 1, 9999));
    return true;
}

// The row is complete before the first push_back, so produto may even be an element of lista.
// COLECAO is set from the argument even when that is empty, replacing what the product carried.
void Adicionar(std::vector<TLinhaEtiqueta> &lista, const TLinhaEtiqueta &produto, int quantidade, const QString &colecao)
{
    TLinhaEtiqueta l;
    for (const QString &c : Colunas)
        if (produto.contains(c))
            l.insert(c, produto.value(c));
    l.insert(QStringLiteral("COLECAO"), colecao);
    for (int i = 0; i < std::clamp(quantidade, 1, 9999); ++i)
        lista.push_back(l);
}

// Appends to what lista already holds, one label per selected row.
int TrazerSelecao(TSelecaoEtiquetas &selecao, std::vector<TLinhaEtiqueta> &lista)
{
    int n = 0;
    for (const QVariantHash &s : selecao.Linhas()) {
        TLinhaEtiqueta l;
        for (const QString &c : Colunas)
            if (s.contains(c))
                l.insert(c, s.value(c));
        // A selection row may carry the purchase date under the table's own name; if it has
        // neither name, the date stays blank.
        if (!l.contains(QStringLiteral("DT_ULT_COM")))
            l.insert(QStringLiteral("DT_ULT_COM"), s.value(QStringLiteral("DT_ULT_COMP")));
        lista.push_back(std::move(l));
        ++n;
    }
    // Only after the loop, which still reads the selection's rows.
    selecao.Fechar();
    return n;
}

// The position is the model number taken by ArquivoModelo, and the caption also yields the file
// name, so reordering or rewording an entry changes which template is loaded.
const QStringList &Modelos()
{
    static const QStringList m{QStringLiteral("Etiqueta 21"),          QStringLiteral("Etiqueta 33"),           QStringLiteral("Etiqueta 65"),
                               QStringLiteral("Etiqueta Argox 20x40"), QStringLiteral("Etiqueta Argox 22x33"),  QStringLiteral("Etiqueta Argox 30x50"),
                               QStringLiteral("Etiqueta Argox 70x50"), QStringLiteral("Etiqueta Argox 105x12"), QStringLiteral("Etiqueta Argox 115x35"),
                               QStringLiteral("Etiqueta Vertica l74x42"), QStringLiteral("Etiqueta Zebra 105x60"), QStringLiteral("etiqueta_gondula"),
                               QStringLiteral("etiqueta 30"),          QStringLiteral("etiqueta 60"),           QStringLiteral("etiqueta 80")};
    return m;
}

// Model 3 with previa gives Relatorio/EtiquetaArgox20x40P.xml. A number outside the list is
// brought to the nearest end: -1 uses the first model, 99 the last.
QString ArquivoModelo(const QString &pastaPrograma, int modelo, bool previa)
{
    const QString nome = Modelos().value(std::clamp(modelo, 0, int(Modelos().size()) - 1)).remove(QLatin1Char(' '));
    return QDir(pastaPrograma).filePath(QStringLiteral("Relatorio/") + nome + (previa ? QStringLiteral("P.xml") : QStringLiteral(".xml")));
}

relatorio::TTabela Tabela(const std::vector<TLinhaEtiqueta> &lista)
{
    relatorio::TTabela t(Colunas);
    for (const TLinhaEtiqueta &l : lista) {
        QVariantList v;
        // A column the row lacks still adds an empty value, which keeps the later ones in their
        // places.
        for (const QString &c : Colunas)
            v << l.value(c);
        t.adicionar(v);
    }
    return t;
}

void PrepararModelo(relatorio::TRelatorio &rel, const QString &arquivo, const std::vector<TLinhaEtiqueta> &lista, const QString &fantasia)
{
    rel.carregar(arquivo);
    rel.definirDados(QStringLiteral("frxDBProduto"), Tabela(lista));
    rel.definirVariavel(QStringLiteral("FANTASIA"), fantasia);
}

namespace {

// One label cell of the fixed layouts, mm within the cell.
QString celula(const QString &tamanho, int colunas, double largura)
{
    // Attribute shared by the fields that read the label list; the shop name is a report variable
    // and goes without it.
    const QString D = QStringLiteral("dados=\"frxDBProduto\"");
    auto campo = [&](double x, double y, double w, double h, const char *c, double t, bool negrito = false, const QString &formato = {}) {
        return QStringLiteral("<campo x=\"%1\" y=\"%2\" largura=\"%3\" altura=\"%4\" %5 campo=\"%6\" tamanho=\"%7\"%8%9/>")
            .arg(x).arg(y).arg(w).arg(h).arg(D, QLatin1String(c)).arg(t)
            .arg(negrito ? QStringLiteral(" negrito=\"s\"") : QString())
            .arg(formato.isEmpty() ? QString() : QStringLiteral(" formato=\"%1\"").arg(formato));
    };
    // The text enters the XML unescaped, so it must hold no markup characters; the calls below
    // pass fixed captions only.
    auto texto = [](double x, double y, double w, double h, const QString &t, double tam) {
        return QStringLiteral("<texto x=\"%1\" y=\"%2\" largura=\"%3\" altura=\"%4\" tamanho=\"%5\">%6</texto>").arg(x).arg(y).arg(w).arg(h).arg(tam).arg(t);
    };
    // Leaves 1 mm free on each side, since the contents start at x = 1: a 51.5 mm cell gives 49.5
    // mm.
    const double w = largura - 2;
    QString e;
    e += QStringLiteral("<campo x=\"1\" y=\"0.5\" largura=\"%1\" altura=\"3\" variavel=\"FANTASIA\" tamanho=\"6\" negrito=\"s\"/>").arg(w);
    e += campo(1, 3.5, w, 3, "DESCRICAO", 6, true);
    e += texto(1, 6.5, 5, 4, QStringLiteral("R$"), 8);
    e += campo(6, 6.5, w - 5, 4, "PR_VENDA", 8, true, QStringLiteral("0.00"));
    // The barcode takes 10.5 to 20.5 mm, so the next line starts at 21. A second one starts at 24
    // and ends at 27, within the 30 mm band.
    const double yb = 10.5, hb = 10;
    e += QStringLiteral("<barras x=\"1\" y=\"%1\" largura=\"%2\" altura=\"%3\" tipo=\"auto\" %4 campo=\"CODBARRA\" tamanho=\"5\"/>").arg(yb).arg(w).arg(hb).arg(D);
    double y = yb + hb + 0.5;
    // Lot and expiry share one line, half of the width each. In one column this size falls through
    // to the last branch and prints the reference instead.
    if (tamanho == u"25x45 Lote" && colunas == 2) {
        e += texto(1, y, 8, 3, QStringLiteral("Lote:"), 6) + campo(9, y, w / 2 - 8, 3, "TAMANHO", 6);
        e += texto(1 + w / 2, y, 10, 3, QStringLiteral("Validade:"), 6) + campo(11 + w / 2, y, w / 2 - 10, 3, "VALIDADE", 6);
    } else if (colunas == 2) {
        e += campo(1, y, 8, 3, "UNIDADE", 6) + texto(9, y, 8, 3, QStringLiteral("Ref:"), 6) + campo(15, y, w - 14, 3, "REFERENCIA", 6);
        y += 3;
        e += texto(1, y, 13, 3, QStringLiteral("Ant/Atu:"), 6) + campo(14, y, 12, 3, "DT_ULT_COM", 6, false, QStringLiteral("dd/MM/yy")) +
             campo(26, y, 12, 3, "ANTATU", 6);
        // The colour starts at 38 mm, which leaves 12.5 mm in the 51.5 mm cell of this size but
        // would leave only 6 in the 45 mm cell of 25x40.
        if (tamanho == u"25x45")
            e += campo(38, y, w - 37, 3, "COR", 6);
    } else if (tamanho != u"25x40 Gondola") {
        e += texto(1, y, 8, 3, QStringLiteral("Ref:"), 6) + campo(8, y, w * 0.6, 3, "REFERENCIA", 6) + campo(9 + w * 0.6, y, w * 0.4 - 9, 3, "UNIDADE", 6);
    }
    return e;
}

} // namespace

// One column accepts any size text: the shelf label is 45 mm wide and the rest 103. Two columns
// accept only the three sizes named, and other counts return empty, so the division below never
// meets 0.
QString LayoutPadrao(const QString &tamanho, int colunas)
{
    double largura = 0;
    if (colunas == 1)
        largura = tamanho == u"25x40 Gondola" ? 45 : 103;
    else if (colunas == 2 && (tamanho == u"25x45" || tamanho == u"25x45 Lote"))
        largura = 103;
    else if (colunas == 2 && tamanho == u"25x40")
        largura = 90;
    else
        return {};
    // The page width is shared by the columns: 103 / 2 = 51.5 mm, 90 / 2 = 45 mm.
    const double celulaL = largura / colunas;
    return QStringLiteral("<relatorio><pagina largura=\"%1\" altura=\"30\" margem=\"0\"/>"
                          "<banda tipo=\"dados\" dados=\"frxDBProduto\" altura=\"30\"%2>%3</banda></relatorio>")
        .arg(largura)
        .arg(colunas > 1 ? QStringLiteral(" colunas=\"%1\"").arg(colunas) : QString())
        .arg(celula(tamanho, colunas, celulaL));
}

void PrepararPadrao(relatorio::TRelatorio &rel, const QString &tamanho, int colunas, const std::vector<TLinhaEtiqueta> &lista, const QString &fantasia)
{
    const QString xml = LayoutPadrao(tamanho, colunas);
    // Checked before rel is touched, so a refused choice leaves the report as it was.
    if (xml.isEmpty())
        throw relatorio::ERelatorio(QStringLiteral("Nenhum layout para %1 com %2 coluna(s).").arg(tamanho).arg(colunas));
    rel.carregarXml(xml);
    rel.definirDados(QStringLiteral("frxDBProduto"), Tabela(lista));
    rel.definirVariavel(QStringLiteral("FANTASIA"), fantasia);
}

QString EscaparEpl2(const QString &texto)
{
    QString r;
    for (const QChar c : texto) {
        // The backslash goes in before the character it protects: 3/4" becomes 3/4\". A bare quote
        // would end the text field early.
        if (c == u'\\' || c == u'"')
            r += u'\\';
        // A line break ends an EPL2 command, so one inside a description would cut the command in
        // two.
        if (c == u'\r' || c == u'\n')
            continue;
        r += c;
    }
    return r;
}

// Prints two labels side by side per form. Three rows give two forms, the second with only its
// left label; an empty list gives no bytes at all.
QByteArray LinhasZebra(const std::vector<TLinhaEtiqueta> &lista, const QString &fantasia)
{
    const QString t = fantasia.trimmed();
    QStringList linhas;
    auto campo = [&](const QString &prefixo, const QString &texto) { linhas << prefixo + u'"' + EscaparEpl2(texto) + u'"'; };
    // Writes one label with its left edge at x. The position is put into the prefix before the
    // data is joined to it, so a "%1" inside a description stays as typed.
    auto rotulo = [&](const TLinhaEtiqueta &l, int x) {
        const QString X = QString::number(x);
        campo(QStringLiteral("A%1,00,0,1,1,2,N,").arg(X), t + QStringLiteral("       No.") + l.value(QStringLiteral("TAMANHO")).toString().trimmed());
        // The bars carry the product code here, while the report layouts above print CODBARRA.
        campo(QStringLiteral("B%1,22,0,1,2,4,45,B,").arg(X), l.value(QStringLiteral("CODIGO")).toString().trimmed());
        campo(QStringLiteral("A%1,98,0,1,1,1,N,").arg(X), l.value(QStringLiteral("DESCRICAO")).toString().trimmed());
        campo(QStringLiteral("A%1,116,0,1,1,1,N,").arg(X), QStringLiteral("Ref: ") + l.value(QStringLiteral("REFERENCIA")).toString().trimmed());
        campo(QStringLiteral("A%1,134,0,1,1,1,N,").arg(X), QStringLiteral("Cor: ") + l.value(QStringLiteral("COR")).toString().trimmed());
        const QDate dt = l.value(QStringLiteral("DT_ULT_COM")).toDate();
        campo(QStringLiteral("A%1,152,0,1,1,1,N,").arg(X),
              (QStringLiteral("DT: ") + (dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy")) : QString()) + QStringLiteral(" - ") +
               l.value(QStringLiteral("ANTATU")).toString().trimmed())
                  .trimmed());
        const QVariant pv = l.value(QStringLiteral("PR_VENDA"));
        // The price may arrive as a Decimal or as another type that is read through its text; one
        // that cannot be read prints as zero.
        const Decimal preco = pv.userType() == qMetaTypeId<Decimal>() ? pv.value<Decimal>() : Decimal::parse(pv.toString()).value_or(Decimal());
        campo(QStringLiteral("A%1,152,0,2,1,2,N,").arg(X), QStringLiteral("R$ ") + preco.toString(2).replace(u'.', u','));
    };
    for (size_t i = 0; i < lista.size(); i += 2) {
        // N clears the printer's image buffer, so a pair is not printed over the one before; P1
        // then prints a single copy.
        linhas << QStringLiteral("N") << QStringLiteral("160,8") << QStringLiteral("R0,0");
        rotulo(lista[i], 125);
        if (i + 1 < lista.size())
            rotulo(lista[i + 1], 442);
        linhas << QStringLiteral("P1");
    }
    if (linhas.isEmpty())
        return {};
    QByteArray r;
    for (const QString &l : linhas)
        r += impressao::converteTexto(l, impressao::PaginaCodigo::CP850) + QByteArrayLiteral("\r\n");
    return r;
}

// A step that throws skips the rest, so a failed write does not reach concluir.
void EnviarZebra(const QString &porta, const QByteArray &linhas)
{
    auto p = impressao::criaPorta(porta);
    p->abrir();
    p->escrever(linhas);
    p->concluir();
    p->fechar();
}

} // namespace etiquetas_produtos
