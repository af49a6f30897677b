/*
 * Prints packaging labels to PDF from XML layouts kept in a folder the user can add to. Pasta
 * prepares the folder with a default layout, Layouts lists what is in it and NovoLayout adds a
 * copy of the default under a new name. One of the two Dados forms supplies the values, and
 * GerarPdf joins them with the chosen layout through Preparar. What links the two sides is the
 * variable name: a key of the hash fills the placeholder of the same name in the layout.
 */
#include "products/EtiquetaEmbalagem.h"

#include "platform/reports/Relatorio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace produtos {

namespace {

// The fields whose old placeholders NormalizarLayout rewrites; a name not listed here is left in
// the layout as it is.
const char *const kCampos[] = {"AUXILIAR", "PRODUTO", "EMBALAGEM", "QUANTIDADE", "PRECO", "EMPRESA"};

QString dinheiro(const db::Decimal &d) { return d.toString(2).replace(QLatin1Char('.'), QLatin1Char(',')); }

} // namespace

// The sizes add up to the page: with a margin of 2 on each side, 90 by 30 leaves 86 by 26, the
// width of the title and the height of the band. An element beyond that would leave the printable
// area.
QString TEtiquetaEmbalagem::LayoutPadrao()
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- Etiqueta de embalagem 90 x 30 mm. Variaveis: CODIGO, EMBALAGEM, UNI_MEDIDA, AUXILIAR, QUANTIDADE, PRECO, PRODUTO, EMPRESA. -->
<relatorio>
  <pagina largura="90" altura="30" margem="2"/>
  <banda tipo="titulo" altura="26">
    <texto x="0" y="0" largura="86" altura="4.5" negrito="s" tamanho="10">[PRODUTO]</texto>
    <barras x="0" y="5" largura="58" altura="12" tipo="code128" variavel="AUXILIAR" tamanho="7"/>
    <texto x="60" y="5.5" largura="26" altura="4" tamanho="9">Emb: [EMBALAGEM]</texto>
    <texto x="60" y="10" largura="26" altura="4" tamanho="9">Qtd: [QUANTIDADE]</texto>
    <texto x="0" y="18.5" largura="32" altura="4" tamanho="9">Preco: [PRECO]</texto>
    <texto x="33" y="18.5" largura="53" altura="4" tamanho="8">[EMPRESA]</texto>
  </banda>
</relatorio>
)");
}

// The default is written only when absent, so the user's changes to it survive. The path is
// returned whether or not the file could be written.
QString TEtiquetaEmbalagem::Pasta(const QString &pastaTrabalho)
{
    const QString pasta = QDir(pastaTrabalho).absoluteFilePath(QStringLiteral("Etiquetas_emb"));
    QDir().mkpath(pasta);
    const QString padrao = pasta + QStringLiteral("/Etiqueta_Padrao.xml");
    if (!QFileInfo::exists(padrao)) {
        // Written through a temporary file: a half-written default would pass the existence test
        // above and never be replaced.
        QSaveFile f(padrao);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(LayoutPadrao().toUtf8());
            f.commit();
        }
    }
    return pasta;
}

// The two lists differ in form: layouts come with their full path, ready for Preparar, while
// `ilegiveis` gets bare names of files in a format not loaded here.
QStringList TEtiquetaEmbalagem::Layouts(const QString &pasta, QStringList *ilegiveis)
{
    QStringList r;
    const QDir d(pasta);
    for (const QString &n : d.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name))
        r << d.absoluteFilePath(n);
    if (ilegiveis)
        *ilegiveis = d.entryList({QStringLiteral("*.fr3")}, QDir::Files, QDir::Name);
    return r;
}

// Keeps the name inside the layout folder: no separators, no drive colon, no "..", no leading dot
// and no control characters.
bool TEtiquetaEmbalagem::NomeValido(const QString &nome)
{
    if (nome.isEmpty() || nome.size() > 80 || nome.startsWith(QLatin1Char('.')) || nome.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : nome)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 32)
            return false;
    return true;
}

QString TEtiquetaEmbalagem::NovoLayout(const QString &pasta, const QString &nome, QString &erro)
{
    const QString n = nome.trimmed();
    if (!NomeValido(n)) {
        erro = QStringLiteral("Nome de layout inválido: use só um nome de arquivo, sem pastas.");
        return {};
    }
    const QString destino = QDir(pasta).absoluteFilePath(n + QStringLiteral(".xml"));
    // An existing layout is not an error: its path is returned and its content left alone.
    if (!QFileInfo::exists(destino)) {
        QFile f(destino);
        // NewOnly: never over a file that appeared meanwhile.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(LayoutPadrao().toUtf8()) < 0) {
            erro = QStringLiteral("Não foi possível criar o layout: ") + f.errorString();
            return {};
        }
    }
    return destino;
}

// Turns the old form into the plain one, so [frxDBEtiquetas."PRECO"] becomes [PRECO]; quotes may
// also be XML-escaped or missing. True means the file was rewritten; false covers both a failure
// and nothing to change, which is the case on a second run.
bool TEtiquetaEmbalagem::NormalizarLayout(const QString &arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString antes = QString::fromUtf8(f.readAll());
    f.close();
    QString depois = antes;
    for (const char *c : kCampos) {
        const QString campo = QLatin1String(c);
        // The brackets are part of the match, so a longer field name that merely begins with a
        // listed one is not touched.
        for (const QString &forma : {QStringLiteral("[frxDBEtiquetas.&quot;%1&quot;]"), QStringLiteral("[frxDBEtiquetas.\"%1\"]"),
                                     QStringLiteral("[frxDBEtiquetas.%1]")})
            depois.replace(forma.arg(campo), QLatin1Char('[') + campo + QLatin1Char(']'), Qt::CaseInsensitive);
    }
    if (depois == antes)
        return false;
    QSaveFile s(arquivo);
    if (!s.open(QIODevice::WriteOnly))
        return false;
    s.write(depois.toUtf8());
    return s.commit();
}

std::optional<QVariantHash> TEtiquetaEmbalagem::Dados(db::Connection &c, int codigoEmbalagem)
{
    db::Query q(c);
    q.exec(QStringLiteral("SELECT E.CODIGO, E.EMBALAGEM, E.UNI_MEDIDA, E.AUXILIAR, E.QUANTIDADE, E.PRECO, P.DESCRICAO, COALESCE(EMP.FANTASIA, EMP.RAZAO) "
                          "FROM EMBALAGEM E LEFT JOIN PRODUTO P ON P.CODIGO = E.FK_CODPRO LEFT JOIN EMPRESA EMP ON EMP.CODIGO = E.FK_EMPRESA "
                          "WHERE E.CODIGO = :C"),
           {{QStringLiteral("C"), codigoEmbalagem}});
    std::optional<QVariantHash> r;
    if (q.next()) {
        QString qtd = q.field(4).asDecimal().toString(3);
        // Drops the zeros after the point, then the point: "12.500" becomes "12.5" and "10.000"
        // becomes "10". Asking for a point each time stops it there, before "10" turns into "1".
        while (qtd.contains(QLatin1Char('.')) && (qtd.endsWith(QLatin1Char('0')) || qtd.endsWith(QLatin1Char('.'))))
            qtd.chop(1);
        r = QVariantHash{{QStringLiteral("CODIGO"), int(q.field(0).asInt())},
                         {QStringLiteral("EMBALAGEM"), q.field(1).asString().trimmed()},
                         {QStringLiteral("UNI_MEDIDA"), q.field(2).asString().trimmed()},
                         {QStringLiteral("AUXILIAR"), q.field(3).asString().trimmed()},
                         {QStringLiteral("QUANTIDADE"), qtd.replace(QLatin1Char('.'), QLatin1Char(','))},
                         {QStringLiteral("PRECO"), dinheiro(q.field(5).asDecimal())},
                         {QStringLiteral("PRODUTO"), q.field(6).asString().trimmed()},
                         {QStringLiteral("EMPRESA"), q.field(7).asString().trimmed()}};
    }
    c.commit();
    return r;
}

// For a label without a packaging row. It fills the same keys as the other form, so one layout
// serves both.
QVariantHash TEtiquetaEmbalagem::Dados(const QString &auxiliar, const QString &produto, const db::Decimal &preco)
{
    return {{QStringLiteral("CODIGO"), 0},          {QStringLiteral("EMBALAGEM"), QString()}, {QStringLiteral("UNI_MEDIDA"), QString()},
            {QStringLiteral("AUXILIAR"), auxiliar}, {QStringLiteral("QUANTIDADE"), QStringLiteral("1")}, {QStringLiteral("PRECO"), dinheiro(preco)},
            {QStringLiteral("PRODUTO"), produto},   {QStringLiteral("EMPRESA"), QString()}};
}

void TEtiquetaEmbalagem::Preparar(relatorio::TRelatorio &rel, const QString &layout, const QVariantHash &dados)
{
    if (layout.isEmpty())
        rel.carregarXml(LayoutPadrao());
    else {
        // The result is ignored on purpose, as false is also the normal answer for a layout
        // already in the plain form. It must run before loading, which reads the file from disk.
        NormalizarLayout(layout);
        rel.carregar(layout);
    }
    for (auto it = dados.begin(); it != dados.end(); ++it)
        rel.definirVariavel(it.key(), it.value());
}

void TEtiquetaEmbalagem::GerarPdf(const QString &layout, const QVariantHash &dados, const QString &pdf)
{
    relatorio::TRelatorio rel;
    Preparar(rel, layout, dados);
    rel.gerarPdf(pdf);
}

} // namespace produtos
