/*
 * Appends each log entry as one text line to a file chosen by day and category, under logs/ in the
 * program's folder. An entry goes from the level shorthands to Escrever, which builds the line
 * with the shared user, company, terminal and record context, then finds or reopens the category's
 * file and writes. One mutex guards the context and another the table of open files; Escrever
 * never holds both at once. A separate tidying step moves loose files with a date in their name
 * into day folders and deletes day folders past an age limit.
 */
#include "Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <exception>
#include <map>
#include <memory>

#include <sys/stat.h>

namespace {

// A function-local static is built at its first use, so a line logged while other globals are
// still being constructed finds the mutex ready. ctx() and abertos() work the same way.
QMutex &trava()
{
    static QMutex m;
    return m;
}

struct Contexto {
    QMutex m;
    int usuario = 0;
    int empresa = 0;
    QString terminal;
    QString registro;
    QString pasta;
};

Contexto &ctx()
{
    static Contexto c;
    return c;
}

// Labels are padded to five characters so that the fields after them line up from one line to the
// next.
QString rotulo(TNivelLog n)
{
    switch (n) {
    case TNivelLog::nlPasso: return QStringLiteral("PASSO");
    case TNivelLog::nlInfo: return QStringLiteral("INFO ");
    case TNivelLog::nlAviso: return QStringLiteral("AVISO");
    case TNivelLog::nlErro: return QStringLiteral("ERRO ");
    }
    return QStringLiteral("INFO ");
}

// The category becomes the file name: blank gives "Sistema", and inner spaces turn into
// underscores, so "Nota Fiscal" writes to Nota_Fiscal.log.
QString nomeCategoria(const QString &contexto)
{
    QString c = contexto.trimmed();
    if (c.isEmpty())
        return QStringLiteral("Sistema");
    c.replace(QLatin1Char(' '), QLatin1Char('_'));
    return c;
}

// Eight digits are not enough, the day must also exist: "20240230" passes the loop but gives an
// invalid date and false.
bool dataValida8(const QString &s, QDate &d)
{
    if (s.size() != 8)
        return false;
    for (QChar ch : s)
        if (!ch.isDigit())
            return false;
    d = QDate::fromString(s, QStringLiteral("yyyyMMdd"));
    return d.isValid();
}

// Device and inode identify the file that was really opened, so Escrever can tell when the same
// path has come to name another file.
struct ArquivoAberto {
    QString caminho;
    dev_t dispositivo = 0;
    ino_t inode = 0;
    std::unique_ptr<QFile> f;
};

// The open file of each category (under trava()).
std::map<QString, ArquivoAberto> &abertos()
{
    static std::map<QString, ArquivoAberto> m;
    return m;
}

// "yyyy-MM-dd" and "yyyy-MM-dd hh:mm:ss.zzz", written digit by digit: the log writes several
// lines per item at the checkout, and a formatting pattern parsed at every line costs more than
// the rest of the line.
QString textoDia(const QDate &d)
{
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.year(), d.month(), d.day());
    return QString::fromLatin1(b);
}

QString carimbo(const QDateTime &q)
{
    const QDate d = q.date();
    const QTime t = q.time();
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(),
                  t.msec());
    return QString::fromLatin1(b);
}

} // namespace

// Worked out at the first call and then kept. Without an application object the current directory
// is taken, and it stays in use until DefinirPastaPrograma replaces it. The result ends in "/",
// which callers rely on when they append to it.
QString TLog::PastaPrograma()
{
    QMutexLocker l(&ctx().m);
    if (ctx().pasta.isEmpty()) {
        QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
        ctx().pasta = QDir(dir).absolutePath() + QLatin1Char('/');
    }
    return ctx().pasta;
}

// Files already open need no closing here: Escrever compares full paths, so each category moves to
// the new folder at its next line.
void TLog::DefinirPastaPrograma(const QString &Pasta)
{
    QMutexLocker l(&ctx().m);
    QString p = QDir(Pasta).absolutePath();
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    ctx().pasta = p;
}

QString TLog::PastaDoDia()
{
    return PastaPrograma() + QStringLiteral("logs/") + textoDia(QDate::currentDate()) + QLatin1Char('/');
}

QString TLog::Caminho(const QString &Contexto)
{
    return PastaDoDia() + nomeCategoria(Contexto) + QStringLiteral(".log");
}

// Keeps an entry on one physical line. The scan first returns the usual text, with no breaks or
// tabs, unchanged.
QString TLog::AchatarLinhas(const QString &Texto)
{
    bool plano = true;
    for (const QChar c : Texto)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t')) {
            plano = false;
            break;
        }
    if (plano)
        return Texto;
    QString t = Texto;
    // The pair must go before the single characters: "a\r\nb" becomes "a / b", while replacing
    // each one separately would give two separators.
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
    t.replace(QLatin1Char('\n'), QStringLiteral(" / "));
    t.replace(QLatin1Char('\r'), QStringLiteral(" / "));
    t.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return t;
}

// Gives, for example, "2024-03-05 14:07:09.042 [AVISO] u=3 e=1 t=CX01 | operation | text". The t=,
// r= and final text fields are left out when empty. The context is copied under its lock, so one
// line never mixes values from two DefinirContexto calls.
QString TLog::MontarLinha(TNivelLog Nivel, const QDateTime &Quando, const QString &Operacao, const QString &Texto)
{
    int usuario, empresa;
    QString terminal, registro;
    {
        QMutexLocker l(&ctx().m);
        usuario = ctx().usuario;
        empresa = ctx().empresa;
        terminal = ctx().terminal;
        registro = ctx().registro;
    }
    QString linha = carimbo(Quando) + QStringLiteral(" [") + rotulo(Nivel)
        + QStringLiteral("] u=") + QString::number(usuario) + QStringLiteral(" e=") + QString::number(empresa);
    if (!terminal.isEmpty())
        linha += QStringLiteral(" t=") + terminal;
    if (!registro.isEmpty())
        linha += QStringLiteral(" r=") + registro;
    linha += QStringLiteral(" | ") + AchatarLinhas(Operacao);
    if (!Texto.trimmed().isEmpty())
        linha += QStringLiteral(" | ") + AchatarLinhas(Texto);
    return linha;
}

void TLog::Escrever(TNivelLog Nivel, const QString &Contexto, const QString &Operacao, const QString &Texto)
{
    try {
        const QString categoria = nomeCategoria(Contexto);
        // One reading of the clock for the line and its day's folder.
        const QDateTime agora = QDateTime::currentDateTime();
        const QString arquivo = PastaPrograma() + QStringLiteral("logs/") + textoDia(agora.date()) + QLatin1Char('/') + categoria
            + QStringLiteral(".log");
        // The line is built before the file lock is taken, because MontarLinha takes the context
        // lock and the two are never nested.
        const QByteArray linha = (MontarLinha(Nivel, agora, Operacao, Texto) + QStringLiteral("\r\n")).toUtf8();
        QMutexLocker l(&trava());
        // The category's file stays open for the day (append, unbuffered: one write per line, so
        // lines of two programs never mix). A file moved away, removed or rotated by anyone is
        // seen by the one stat per line, and the line goes to the file now at the path.
        const QByteArray nome = QFile::encodeName(arquivo);
        struct stat st;
        bool existe = ::stat(nome.constData(), &st) == 0;
        ArquivoAberto &a = abertos()[categoria];
        // Rotation closes the file and renames it with the time, such as Vendas_143005.log. The
        // second stat shows the outcome: if the path is now free, a new file is created below; if
        // the move failed, as when that name already exists, lines keep going to the same file and
        // the next one tries again.
        if (existe && st.st_size > TAMANHO_ROTACAO) {
            a.f.reset();
            QFileInfo fi(arquivo);
            const QString novo = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QLatin1Char('_')
                + QTime::currentTime().toString(QStringLiteral("hhmmss")) + QStringLiteral(".log");
            QFile::rename(arquivo, novo); // a failed move is ignored
            existe = ::stat(nome.constData(), &st) == 0;
        }
        // The handle is dropped when the day or folder changed, or when the path is gone or names
        // another file. The order matters: st is filled in only when existe is true.
        if (a.f && (a.caminho != arquivo || !existe || st.st_dev != a.dispositivo || st.st_ino != a.inode))
            a.f.reset();
        if (!a.f) {
            if (!existe)
                QDir().mkpath(QFileInfo(arquivo).absolutePath());
            auto f = std::make_unique<QFile>(arquivo);
            if (!f->open(QIODevice::Append | QIODevice::WriteOnly | QIODevice::Unbuffered))
                return;
            struct stat aberto;
            // The identity is read from the open handle, not from the path, which may have been
            // replaced since the open. The table is updated only after both calls succeed, so a
            // failure leaves no open file and the next line starts over.
            if (::fstat(f->handle(), &aberto) != 0)
                return;
            a.caminho = arquivo;
            a.dispositivo = aberto.st_dev;
            a.inode = aberto.st_ino;
            a.f = std::move(f);
        }
        if (a.f->write(linha) != linha.size())
            a.f.reset(); // opened again at the next line
    } catch (...) {
        // logging never raises into its caller
    }
}

void TLog::Passo(const QString &c, const QString &o, const QString &t) { Escrever(TNivelLog::nlPasso, c, o, t); }
void TLog::Info(const QString &c, const QString &o, const QString &t) { Escrever(TNivelLog::nlInfo, c, o, t); }
void TLog::Aviso(const QString &c, const QString &o, const QString &t) { Escrever(TNivelLog::nlAviso, c, o, t); }
void TLog::Erro(const QString &c, const QString &o, const QString &t) { Escrever(TNivelLog::nlErro, c, o, t); }

// The values hold for the whole process: lines from every thread carry them until the next call.
void TLog::DefinirContexto(int Usuario, int Empresa, const QString &Terminal)
{
    QMutexLocker l(&ctx().m);
    ctx().usuario = Usuario;
    ctx().empresa = Empresa;
    ctx().terminal = Terminal;
}

// A blank value removes the r= field from the following lines.
void TLog::DefinirRegistro(const QString &Registro)
{
    QMutexLocker l(&ctx().m);
    ctx().registro = Registro.trimmed();
}

// The time is taken after the start line is written, so that write is not counted. The caller
// keeps the result and hands it to Fim.
QDateTime TLog::Inicio(const QString &Contexto, const QString &Operacao)
{
    Escrever(TNivelLog::nlPasso, Contexto, Operacao + QStringLiteral(" (inicio)"), QString());
    return QDateTime::currentDateTime();
}

// Puts the elapsed time before the text: 250 ms and "3 itens" give "250 ms | 3 itens".
void TLog::Fim(const QString &Contexto, const QString &Operacao, const QString &Texto, const QDateTime &Inicio)
{
    const qint64 ms = Inicio.msecsTo(QDateTime::currentDateTime());
    QString t = QStringLiteral("%1 ms").arg(ms);
    if (!Texto.trimmed().isEmpty())
        t += QStringLiteral(" | ") + Texto;
    Escrever(TNivelLog::nlPasso, Contexto, Operacao + QStringLiteral(" (fim)"), t);
}

void TLog::Sessao(const QString &Versao)
{
    const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    Info(QStringLiteral("Sessao"), QStringLiteral("sistema aberto"), QStringLiteral("versao %1 | exe %2").arg(Versao, exe));
}

// Splits at the first part that is a valid date: "Vendas_20240305_143005" gives "Vendas",
// "2024-03-05" and "143005". With no date it returns false and leaves the outputs untouched; with
// nothing before the date it also returns false, but the outputs are already set.
bool TLog::Separar(const QString &Nome, QString &Contexto, QString &Data, QString &Resto)
{
    const QStringList partes = Nome.split(QLatin1Char('_'));
    for (int i = 0; i < partes.size(); ++i) {
        QDate d;
        if (dataValida8(partes[i], d)) {
            Contexto = partes.mid(0, i).join(QLatin1Char('_'));
            Data = d.toString(QStringLiteral("yyyy-MM-dd"));
            Resto = partes.mid(i + 1).join(QLatin1Char('_'));
            return !Contexto.isEmpty();
        }
    }
    return false;
}

// Moving comes before deleting, so a loose file older than the limit goes into its day's folder
// and is removed with it in the same run. With Dias at 0 or below, files are moved and nothing is
// deleted.
void TLog::Arrumar(int Dias)
{
    try {
        const QString raiz = PastaPrograma() + QStringLiteral("logs/");
        QDir dir(raiz);
        if (!dir.exists())
            return;
        const auto arquivos = dir.entryInfoList(QStringList{QStringLiteral("*.log")}, QDir::Files);
        for (const QFileInfo &fi : arquivos) {
            // One file that raises does not stop the others from being moved.
            try {
                QString contexto, data, resto;
                if (!Separar(fi.completeBaseName(), contexto, data, resto))
                    continue;
                const QString pasta = raiz + data + QLatin1Char('/');
                QDir().mkpath(pasta);
                QString base = contexto + (resto.isEmpty() ? QString() : QLatin1Char('_') + resto);
                QString destino = pasta + base + QStringLiteral(".log");
                // A file already in the day's folder is kept, and the incoming one gets the time
                // to the millisecond in its name.
                if (QFileInfo::exists(destino))
                    destino = pasta + base + QLatin1Char('_') + QTime::currentTime().toString(QStringLiteral("hhmmsszzz")) + QStringLiteral(".log");
                QFile::rename(fi.absoluteFilePath(), destino);
            } catch (...) {
            }
        }
        if (Dias > 0) {
            const QDate hoje = QDate::currentDate();
            const auto pastas = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QFileInfo &fi : pastas) {
                const QString n = fi.fileName();
                // Only folders named as a real yyyy-MM-dd date can be deleted; anything else under
                // logs/ stays.
                if (n.size() != 10 || n[4] != QLatin1Char('-') || n[7] != QLatin1Char('-'))
                    continue;
                const QDate d = QDate::fromString(n, QStringLiteral("yyyy-MM-dd"));
                if (!d.isValid())
                    continue;
                // The limit itself is kept: with Dias at 30, a folder 30 days old stays and one of
                // 31 goes. A future date gives a negative count and stays.
                if (d.daysTo(hoje) > Dias)
                    QDir(fi.absoluteFilePath()).removeRecursively();
            }
        }
    } catch (...) {
    }
}

