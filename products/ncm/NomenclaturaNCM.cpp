/*
 * Keeps a table of 8-digit codes in memory and answers whether a code exists and is in force on a
 * date. The JSON and CSV loaders reduce their sources to the same ItemNCM entries, built in a
 * local hash that replaces itens_ at the end, so a failed load keeps the previous list. Lookups
 * pass their argument through SoDigitos, the same reduction used for the stored keys.
 * AtualizarSeVelho works on the file on disk and does not touch a loaded list; the caller loads it
 * afterwards.
 */
#include "products/ncm/NomenclaturaNCM.h"

#include "products/ibpt/DownloadIBPT.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ncm {

// Resolved against the current directory at the time of the call, so a change of directory changes
// the answer.
QString TNomenclaturaNCM::CaminhoPadrao() { return QDir::current().absoluteFilePath(NomeArquivo()); }

// "0101.21.00" becomes "01012100". One letter or sign empties the whole result, so "0101-21" does
// not pass as a shorter code.
QString TNomenclaturaNCM::SoDigitos(const QString &s)
{
    QString d;
    for (QChar c : s)
        if (c.isDigit())
            d += c;
        else if (c != QLatin1Char('.') && !c.isSpace())
            return QString(); // a letter or sign: no code
    return d;
}

// The fallback takes the first ten characters, so "2022-04-01T00:00:00" is read as 1 April 2022.
// Text that fits neither form gives an invalid date, which EmVigor treats as an open end.
static QDate lerData(const QJsonValue &v)
{
    const QString t = v.toString().trimmed();
    if (t.isEmpty())
        return {};
    QDate d = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid())
        d = QDate::fromString(t.left(10), Qt::ISODate);
    return d;
}

bool TNomenclaturaNCM::Carregar(const QString &arquivo, QString *erro)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        if (erro)
            *erro = f.errorString();
        return false;
    }
    return CarregarDeTexto(f.readAll(), erro);
}

bool TNomenclaturaNCM::CarregarDeTexto(const QByteArray &json, QString *erro)
{
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    // object() is empty when the root is not an object, so this chain may run before the checks
    // below.
    const QJsonArray lista = doc.object().value(QStringLiteral("Nomenclaturas")).toArray();
    if (pe.error != QJsonParseError::NoError || !doc.isObject() || lista.isEmpty()) {
        if (erro)
            *erro = pe.error != QJsonParseError::NoError ? pe.errorString()
                                                         : QStringLiteral("Arquivo sem a lista \"Nomenclaturas\".");
        return false;
    }
    QHash<QString, ItemNCM> novos;
    for (const QJsonValue &v : lista) {
        const QJsonObject o = v.toObject();
        ItemNCM i;
        i.codigo = SoDigitos(o.value(QStringLiteral("Codigo")).toString());
        if (i.codigo.size() != 8)
            continue; // chapters, headings and sub-headings are not product codes
        i.descricao = o.value(QStringLiteral("Descricao")).toString().trimmed();
        i.inicio = lerData(o.value(QStringLiteral("Data_Inicio")));
        i.fim = lerData(o.value(QStringLiteral("Data_Fim")));
        // A code that appears twice keeps its last entry.
        novos.insert(i.codigo, i);
    }
    itens_ = std::move(novos);
    return true;
}

namespace {

// The fields of one line: ";" between them, a field in quotes may hold ";" and doubled quotes.
QStringList camposCSV(const QString &linha)
{
    QStringList r;
    QString atual;
    bool aspas = false;
    for (int i = 0; i < linha.size(); ++i) {
        const QChar ch = linha.at(i);
        if (aspas) {
            if (ch == u'"') {
                if (i + 1 < linha.size() && linha.at(i + 1) == u'"') {
                    atual += u'"';
                    ++i;
                } else {
                    aspas = false;
                }
            } else {
                atual += ch;
            }
        } else if (ch == u'"' && atual.isEmpty()) {
            // A quote opens quoting only while the field is still empty; in a text such as `TUBO
            // 5"` it takes the branch below and stays as a character.
            aspas = true;
        } else if (ch == u';') {
            r << atual;
            atual.clear();
        } else {
            atual += ch;
        }
    }
    r << atual;
    return r;
}

} // namespace

bool TNomenclaturaNCM::CarregarCSV(const QString &arquivo, QString *erro)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        if (erro)
            *erro = f.errorString();
        return false;
    }
    return CarregarCSVDeTexto(f.readAll(), erro);
}

bool TNomenclaturaNCM::CarregarCSVDeTexto(const QByteArray &csv, QString *erro)
{
    QString texto = QString::fromUtf8(csv);
    // A mark left in front would keep a "Código" title on the first line from matching.
    if (texto.startsWith(QChar(0xFEFF)))
        texto.remove(0, 1);
    QHash<QString, ItemNCM> novos;
    bool cabecalho = false;
    const auto linhas = QStringView(texto).split(u'\n');
    for (QStringView l : linhas) {
        if (l.endsWith(u'\r'))
            l.chop(1);
        const QStringList c = camposCSV(l.toString());
        if (!cabecalho) {
            // The heading lines end at the columns' titles.
            cabecalho = c.value(0).trimmed().compare(QStringLiteral("Código"), Qt::CaseInsensitive) == 0;
            continue;
        }
        // Lines with fewer than the four columns read below, such as the blank one after a final
        // line break, are passed over.
        if (c.size() < 4)
            continue;
        ItemNCM i;
        i.codigo = SoDigitos(c.at(0));
        if (i.codigo.size() != 8)
            continue; // chapters, headings and sub-headings are not product codes
        i.descricao = c.at(1).trimmed();
        // Wrapped as a JSON value so that both loaders share one date rule.
        i.inicio = lerData(QJsonValue(c.at(2)));
        i.fim = lerData(QJsonValue(c.at(3)));
        novos.insert(i.codigo, i);
    }
    // An empty result is a failure here and leaves the old list in place. `cabecalho` tells the
    // two causes apart: titles found but no 8-digit code, or no title line at all.
    if (novos.isEmpty()) {
        if (erro)
            *erro = cabecalho ? QStringLiteral("Nenhum código NCM de 8 dígitos na tabela.")
                              : QStringLiteral("Tabela sem a linha de títulos \"Código;Descrição;...\".");
        return false;
    }
    itens_ = std::move(novos);
    return true;
}

bool TNomenclaturaNCM::Existe(const QString &ncm) const
{
    const QString c = SoDigitos(ncm);
    return c.size() == 8 && itens_.contains(c);
}

// Both ends are inclusive and an invalid date leaves its side open. With a start of 01/04/2022,
// that day passes and 31/03/2022 does not.
bool TNomenclaturaNCM::EmVigor(const QString &ncm, const QDate &data) const
{
    const QString c = SoDigitos(ncm);
    if (c.size() != 8)
        return false;
    const auto it = itens_.constFind(c);
    if (it == itens_.constEnd())
        return false;
    return (!it->inicio.isValid() || it->inicio <= data) && (!it->fim.isValid() || data <= it->fim);
}

// An unknown code gives an empty text, from the default item that value() returns.
QString TNomenclaturaNCM::Descricao(const QString &ncm) const { return itens_.value(SoDigitos(ncm)).descricao; }

bool TNomenclaturaNCM::AtualizarSeVelho(const QString &url, const QString &arquivo, QString *erro, int dias, const QString &caConfiavel)
{
    const QFileInfo fi(arquivo);
    // daysTo counts calendar days: with `dias` 30, a file of 1 March is kept on 30 March (29) and
    // fetched again on 31 March (30).
    if (fi.exists() && fi.lastModified().daysTo(QDateTime::currentDateTime()) < dias)
        return true;
    // Having no address counts as success even when the file is missing, so true does not prove
    // that the file exists.
    if (url.trimmed().isEmpty())
        return true;
    QString motivo;
    QDir().mkpath(fi.absolutePath());
    // Fetched to a side file and checked before it replaces the one in use.
    const QString novo = arquivo + QStringLiteral(".novo");
    bool ok = ibpt::BaixarArquivoIBPT(QUrl(url.trimmed()), novo, motivo, caConfiavel, 60000);
    if (ok) {
        // A separate instance proves that the download reads as a nomenclature, without changing
        // any list in use.
        TNomenclaturaNCM teste;
        ok = teste.Carregar(novo, &motivo);
        if (ok) {
            // QFile::rename does not overwrite, so the old file has to go first.
            QFile::remove(arquivo);
            ok = QFile::rename(novo, arquivo);
            if (!ok)
                motivo = QStringLiteral("não foi possível gravar ") + arquivo;
        }
    }
    // After a successful rename nothing is left under this name; the removal clears a partial or
    // rejected download.
    QFile::remove(novo);
    if (!ok && erro)
        *erro = motivo;
    return ok;
}

} // namespace ncm
