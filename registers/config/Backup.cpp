/*
 * Writes a backup through the database server's services and proves it by restoring it.
 * FazerBackup chooses a free file name, runs the backup and hands the file to ConferirBackup,
 * whose empty answer is what sets Ok. ConferirBackup lists the source tables, restores into a
 * scratch database and compares the two lists. Paths belong to the server, so the disk is touched
 * directly just when servidorLocal says the server runs on this computer.
 */
#include "registers/config/Backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace config {

namespace {

// An empty host counts as local because the engine then runs without a network address.
bool servidorLocal(const db::ConnectionParams &p)
{
    const QString h = p.host.trimmed().toLower();
    return h.isEmpty() || h == u"127.0.0.1" || h == u"localhost" || h == u"::1";
}

// "C:\dados" gives "C:\dados\x.fbk"; a folder that mixes both separators gets "/".
QString juntar(const QString &pasta, const QString &nome)
{
    // The path as the server sees it: its own separator is kept when the folder shows one.
    const QChar sep = pasta.contains(QLatin1Char('\\')) && !pasta.contains(QLatin1Char('/')) ? QLatin1Char('\\') : QLatin1Char('/');
    return pasta.endsWith(sep) ? pasta + nome : pasta + sep + nome;
}

} // namespace

// The stamp has no year, so the same text can come back a year later; FazerBackup's counter covers
// that as well.
QString CarimboBackup(const QDateTime &quando) { return quando.toString(QStringLiteral("dd MM hh mm ss")); }

QString PastaBackupPadrao(const QString &pastaPrograma) { return QDir(pastaPrograma).filePath(QStringLiteral("backup")); }

QStringList TabelasDoBanco(db::Connection &c)
{
    QStringList r;
    db::Query q(c);
    // Names are trimmed because the catalogue may pad them with blanks, which would spoil the
    // comparison by name; a view has a non-null RDB$VIEW_BLR and is left out.
    q.exec(QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                          "AND RDB$VIEW_BLR IS NULL ORDER BY 1"));
    while (q.next())
        r << q.field(0).asString();
    q.close();
    c.commit();
    return r;
}

QString ConferirBackup(const db::ConnectionParams &p, const QString &arquivo, const std::function<void(const QString &)> &linha)
{
    QStringList origem;
    {
        db::Connection c;
        c.open(p);
        origem = TabelasDoBanco(c);
        c.close();
    }
    db::ConnectionParams copia = p;
    copia.database = ArquivoDaConferencia(arquivo);
    // A scratch copy left by an interrupted check is cleared first.
    if (servidorLocal(p))
        QFile::remove(copia.database);
    QString erro;
    try {
        db::Services s(p);
        // A file cut short is restored up to where it ends and the engine only says so in its
        // lines ("Backup incomplete"): such a line fails the check.
        QString falhaRestauro;
        // Keeps the first bad line as the cause; later ones are still passed on to the caller.
        s.onLine = [&linha, &falhaRestauro](const QString &l) {
            if (falhaRestauro.isEmpty() && (l.contains(QLatin1String("ERROR")) || l.contains(QLatin1String("incomplete"), Qt::CaseInsensitive)))
                falhaRestauro = l.trimmed();
            if (linha)
                linha(l);
        };
        s.restore(arquivo, copia.database, false, true);
        if (!falhaRestauro.isEmpty())
            throw std::runtime_error(falhaRestauro.toStdString());
        db::Connection c;
        c.open(copia);
        // A restore that did not reach the end leaves the copy shut down (a file cut short).
        const int desligado = c.scalar(QStringLiteral("SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE")).toInt();
        c.commit();
        if (desligado != 0) {
            c.close();
            throw std::runtime_error("a restauração não chegou ao fim (arquivo incompleto)");
        }
        const QStringList restauradas = TabelasDoBanco(c);
        QStringList faltam;
        // The comparison goes one way: with A, B, C in the source and A, C in the copy, B is
        // reported, while extra tables in the copy pass.
        for (const QString &t : origem)
            if (!restauradas.contains(t))
                faltam << t;
        if (!faltam.isEmpty())
            erro = QStringLiteral("a cópia restaurada não tem as tabelas %1").arg(faltam.join(QStringLiteral(", ")));
        c.dropDatabase();
    } catch (const db::Error &e) {
        erro = QStringLiteral("o arquivo não restaura: ") + e.message();
    } catch (const std::exception &e) {
        erro = QStringLiteral("o arquivo não restaura: ") + QString::fromUtf8(e.what());
    }
    // Covers the paths where an exception skipped dropDatabase.
    if (servidorLocal(p))
        QFile::remove(copia.database);
    return erro;
}

QString ArquivoDaConferencia(const QString &arquivo) { return arquivo + QStringLiteral(".conferencia.fdb"); }

TResultadoBackup FazerBackup(const db::ConnectionParams &p, const QString &pasta, const std::function<void(const QString &)> &linha,
                             const QDateTime &quando, const std::function<void(const QString &)> &aoEscolher)
{
    TResultadoBackup r;
    if (p.database.trimmed().isEmpty() || pasta.trimmed().isEmpty()) {
        r.Erro = QStringLiteral("Informe o banco de origem e a pasta de destino.");
        return r;
    }
    // A remote server's folder cannot be created from here, so it has to exist there already.
    if (servidorLocal(p) && !QDir().mkpath(pasta)) {
        r.Erro = QStringLiteral("Não foi possível criar a pasta %1").arg(pasta);
        return r;
    }
    // The stamp of this run; a file already there (another run in the same second) is never
    // overwritten: the name gets a counter.
    const QString carimbo = CarimboBackup(quando);
    r.Arquivo = juntar(pasta, carimbo + QStringLiteral(".fbk"));
    // Tries "x.fbk", then "x (2).fbk", "x (3).fbk". For a remote server the test is skipped, since
    // QFileInfo looks at this computer's disk.
    for (int n = 2; servidorLocal(p) && QFileInfo::exists(r.Arquivo); ++n)
        r.Arquivo = juntar(pasta, carimbo + QStringLiteral(" (%1).fbk").arg(n));
    if (aoEscolher)
        aoEscolher(r.Arquivo);
    try {
        db::Services s(p);
        s.onLine = linha;
        s.backup(p.database, r.Arquivo, true);
    } catch (const db::Error &e) {
        r.Erro = e.message();
        return r;
    } catch (const std::exception &e) {
        r.Erro = QString::fromUtf8(e.what());
        return r;
    }
    if (linha)
        linha(QStringLiteral("Conferindo o arquivo (restauração de teste)..."));
    // The empty callback keeps the restore's own lines out of the caller's progress.
    r.Erro = ConferirBackup(p, r.Arquivo, {});
    r.Ok = r.Erro.isEmpty();
    return r;
}

} // namespace config
