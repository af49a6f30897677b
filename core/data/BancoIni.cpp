/*
 * Builds the database connection parameters from two INI files in the program's folder. Banco.ini
 * is parsed by hand; Padroes.ini goes through QSettings and is asked only when the first has no
 * password key. A missing file raises no error, the defaults simply stand.
 */
#include "core/data/BancoIni.h"

#include <QFile>
#include <QHash>
#include <QSettings>

namespace {
QString comBarra(QString p)
{
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

// A plain reader of one section of an INI file written by hand: keys without regard to case,
// values taken as written (backslashes of Windows paths are not escapes), ';' and '#' comments.
QHash<QString, QString> secao(const QString &arquivo, const QString &nome, bool &existe)
{
    QHash<QString, QString> valores;
    QFile f(arquivo);
    existe = f.open(QIODevice::ReadOnly);
    if (!existe)
        return valores;
    bool dentro = false;
    const QList<QByteArray> linhas = f.readAll().split('\n');
    for (const QByteArray &bruta : linhas) {
        const QString linha = QString::fromUtf8(bruta).trimmed();
        if (linha.isEmpty() || linha.startsWith(QLatin1Char(';')) || linha.startsWith(QLatin1Char('#')))
            continue;
        if (linha.startsWith(QLatin1Char('[')) && linha.endsWith(QLatin1Char(']'))) {
            // Each section header switches collecting on or off, so a section split over two
            // places is read as one.
            dentro = linha.mid(1, linha.size() - 2).trimmed().compare(nome, Qt::CaseInsensitive) == 0;
            continue;
        }
        const int igual = linha.indexOf(QLatin1Char('='));
        // Only the first '=' splits the line, so a value may contain more of them; a line that
        // starts with '=' has no key and is skipped.
        if (dentro && igual > 0) {
            // Keys are stored in capitals, so callers must ask in capitals: "PATH" finds a line
            // written "Path".
            const QString chave = linha.left(igual).trimmed().toUpper();
            if (!valores.contains(chave))
                valores.insert(chave, linha.mid(igual + 1).trimmed());
        }
    }
    return valores;
}
} // namespace

QString SenhaPadraoDoBanco(const QString &pastaPrograma)
{
    QSettings ini(comBarra(pastaPrograma) + QStringLiteral("Padroes.ini"), QSettings::IniFormat);
    return ini.value(QStringLiteral("BD/SENHA_PADRAO")).toString();
}

db::ConnectionParams LerBancoIni(const QString &pastaPrograma)
{
    db::ConnectionParams p;
    p.user = QStringLiteral("SYSDBA");
    p.port = QStringLiteral("3050");
    bool existe = false;
    const QHash<QString, QString> bd = secao(comBarra(pastaPrograma) + QStringLiteral("Banco.ini"), QStringLiteral("BD"), existe);
    const QString user = bd.value(QStringLiteral("USER"));
    if (!user.isEmpty())
        p.user = user;
    // An empty PASS line counts as an empty password; only an absent key leads to the default.
    p.password = bd.contains(QStringLiteral("PASS")) ? bd.value(QStringLiteral("PASS")) : SenhaPadraoDoBanco(pastaPrograma);
    bool ok = false;
    const int porta = bd.value(QStringLiteral("PORT")).toInt(&ok);
    // "70000" or "abc" leaves 3050 in place, while "03051" is stored as "3051".
    if (ok && porta > 0 && porta < 65536)
        p.port = QString::number(porta);
    p.host = bd.value(QStringLiteral("IP"));
    p.database = bd.value(QStringLiteral("PATH"));
    return p;
}
