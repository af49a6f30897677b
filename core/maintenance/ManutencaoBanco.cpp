/*
 * Watches how many structure versions each Firebird table has used up and rebuilds the database to
 * reset them. Avaliar gathers the pre-flight facts, and Impedimento turns them into a refusal or
 * an empty text. Compactar takes that result, reserves the database, backs it up, restores the
 * copy into a new file and swaps the two files by renaming. The row counts of Retrato tie the
 * steps together: those taken after the backup are compared with the rebuilt file, with the file
 * set aside and with the file finally in place. Static callbacks let outside code step in between
 * the phases.
 */
#include "core/maintenance/ManutencaoBanco.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>

#include <algorithm>

// These tables are the ones Retrato counts, in this order. The order is part of the portrait's
// text, but both sides of a comparison use the same list, so a table can be added here without
// touching the comparisons.
QStringList TManutencaoBanco::ALVOS()
{
    return {QStringLiteral("PRODUTO"),     QStringLiteral("PESSOA"),     QStringLiteral("VENDAS_MASTER"),
            QStringLiteral("VENDAS_DETALHE"), QStringLiteral("NFE_MASTER"), QStringLiteral("NFCE_MASTER"),
            QStringLiteral("CRECEBER"),    QStringLiteral("CPAGAR")};
}

// Recognises the error by its English wording, in any letter case, since only the text of the
// message is at hand here.
bool TManutencaoBanco::EhLimiteDeFormatos(const QString &Erro)
{
    return Erro.contains(QLatin1String("too many versions"), Qt::CaseInsensitive);
}

// Finds the table name in a multi-line Firebird message by looking for the first line that starts
// with TABLE. The line "-TABLE PRODUTO" loses its dash, then the six characters of "TABLE ", and
// gives PRODUTO. A message without such a line gives an empty text, which Explicacao accepts.
QString TManutencaoBanco::TabelaDoErro(const QString &Erro)
{
    QString t = Erro;
    // Line ends are brought to a single form first, CR LF before the lone CR, so that one split
    // serves all three forms and a CR LF pair does not count as two line ends.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList linhas = t.split(QLatin1Char('\n'));
    for (const QString &linha : linhas) {
        QString l = linha.trimmed();
        // Firebird's own status lines after the first begin with "-" ("-TABLE PRODUTO").
        if (l.startsWith(QLatin1Char('-')))
            l = l.mid(1).trimmed();
        if (l.startsWith(QLatin1String("TABLE "), Qt::CaseInsensitive))
            return l.mid(6, 100).trimmed();
    }
    return QString();
}

// An empty or blank table name is allowed and gives a general wording, so the result of
// TabelaDoErro can be passed on without a test.
QString TManutencaoBanco::Explicacao(const QString &Tabela)
{
    QString s = QStringLiteral("O Firebird guarda no máximo ") + QString::number(FORMATOS_LIMITE)
              + QStringLiteral(" versões de estrutura por tabela, e cada alteração de coluna consome uma. ");
    const QString t = Tabela.trimmed();
    if (!t.isEmpty())
        s += QStringLiteral("A tabela ") + t + QStringLiteral(" chegou ao limite");
    else
        s += QStringLiteral("A tabela apontada no erro chegou ao limite");
    s += QStringLiteral(", então ela não aceita mais nenhuma alteração - e é por ")
       + QStringLiteral("isso que esta atualização falha e vai continuar falhando a cada abertura.")
       + QStringLiteral("\r\n\r\n")
       + QStringLiteral("Não é defeito da atualização nem perda de dados: cadastros, vendas e ")
       + QStringLiteral("notas continuam todos lá. O que trava é só a mudança de estrutura.")
       + QStringLiteral("\r\n\r\n")
       + QStringLiteral("O conserto é compactar o banco - uma cópia de segurança seguida de ")
       + QStringLiteral("reconstrução, que refaz as tabelas e zera esse contador. É manutenção de ")
       + QStringLiteral("rotina, feita com o sistema fechado em todos os terminais.");
    return s;
}

// Counts the RDB$FORMATS rows of each user table, leaving out system tables and views, and keeps
// the tables that have at least Limite of them. A failure is logged and not thrown; the caller
// then gets the rows read so far, often none.
QVector<TTabelaFormato> TManutencaoBanco::Formatos(db::Connection &Conexao, int Limite)
{
    QVector<TTabelaFormato> r;
    try {
        db::Query q(Conexao);
        q.exec(QStringLiteral(
            "SELECT TRIM(R.RDB$RELATION_NAME) AS NOME, "
            "(SELECT COUNT(*) FROM RDB$FORMATS F WHERE F.RDB$RELATION_ID = R.RDB$RELATION_ID) AS N "
            "FROM RDB$RELATIONS R "
            "WHERE R.RDB$SYSTEM_FLAG = 0 AND R.RDB$VIEW_BLR IS NULL "
            "ORDER BY 2 DESC"));
        while (q.next()) {
            // The rows come in descending order, so the first one below Limite ends the reading.
            // With a Limite of 200, counts of 230, 210 and 180 give two tables. Without the ORDER
            // BY this break would drop tables.
            const int n = int(q.field(1).asInt());
            if (n < Limite)
                break;
            r.push_back({q.field(0).asString().trimmed(), n});
        }
        q.close();
    } catch (const db::Error &e) {
        TLog::Erro(QStringLiteral("Banco"), QStringLiteral("nao foi possivel contar as versoes de formato"), e.message());
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Banco"), QStringLiteral("nao foi possivel contar as versoes de formato"),
                   QString::fromLocal8Bit(e.what()));
    }
    return r;
}

// ------------------------------------------------------------------ compaction

int TManutencaoBanco::TentativasRenomear = 30;
// Pause between two rename attempts. With 30 attempts there are at most 29 pauses of 500 ms, about
// 14.5 seconds of waiting before a rename is given up.
int TManutencaoBanco::PausaRenomearMs = 500;
// When set, it replaces the real rename completely, including the check that the target does not
// exist yet; its answer counts as success or failure of that attempt.
std::function<bool(const QString &, const QString &)> TManutencaoBanco::MoverArquivo;
// Called with the path of the backup once the file is known to exist and before the current rows
// are counted.
std::function<void(const QString &)> TManutencaoBanco::AposCopia;
// Called after the program's main connection is closed and before the reservation. Side
// connections of this process have to be closed here, because Avaliar does not count them and the
// reservation is refused while they are attached.
std::function<void()> TManutencaoBanco::FecharOutrasConexoes;
// Called with the path of the rebuilt file before its rows are counted, so a change in the row
// counts made here shows up in the comparison.
std::function<void(const QString &)> TManutencaoBanco::AposRestaurar;

namespace {

// Opens a database this compaction holds reserved. A service that has just ended (the copy,
// the shutdown, the restore) may keep its attachment for a moment, and on a reserved
// database that attachment is the one admitted: the connection is tried again for a few
// seconds while the server answers "shutdown".
void abrirReservado(db::Connection &c, const db::ConnectionParams &p)
{
    QElapsedTimer relogio;
    relogio.start();
    for (;;) {
        try {
            c.open(p);
            return;
        } catch (const std::exception &e) {
            // Only a message that speaks of a shutdown is worth another try, and only within the
            // first five seconds; a wrong password or a missing file is thrown on at once.
            if (relogio.elapsed() > 5000 || !QString::fromUtf8(e.what()).contains(QLatin1String("shutdown"), Qt::CaseInsensitive))
                throw;
        }
        QThread::msleep(100);
    }
}

const QString BANCO = QStringLiteral("Banco");

// A db::Error carries its text as a QString, which is taken as it is. The what() of other
// exceptions is read in the local 8-bit encoding.
QString mensagemDe(const std::exception &e)
{
    if (const auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

// Passes on one line of service output, trimmed. Blank lines are dropped, and without a callback
// nothing happens.
void TEcoProgresso::Progresso(const QString &Linha)
{
    const QString t = Linha.trimmed();
    if (!t.isEmpty() && Andamento)
        Andamento(t);
}

// Gives the free space in whole megabytes, or -1 when it can't be told. Impedimento reads the -1
// as unknown and skips the space check, so it must not be turned into 0.
qint64 LivreNoDiscoMB(const QString &Caminho)
{
    if (Caminho.trimmed().isEmpty())
        return -1;
    QFileInfo fi(Caminho);
    QString pasta = fi.isDir() ? fi.absoluteFilePath() : fi.absolutePath();
    // The path may not exist yet, so the search climbs to the nearest folder that does. At the
    // root the parent is the folder itself, and the comparison ends the loop there.
    while (!pasta.isEmpty() && !QFileInfo::exists(pasta)) {
        const QString acima = QFileInfo(pasta).absolutePath();
        if (acima == pasta)
            break;
        pasta = acima;
    }
    const QStorageInfo s(pasta);
    if (!s.isValid() || !s.isReady() || s.bytesAvailable() < 0)
        return -1;
    return s.bytesAvailable() / 1048576;
}

// Judges the host by its text alone, without resolving names. An empty host counts as local, since
// no server name means that the file is opened on this machine.
bool EhServidorLocal(const QString &Servidor)
{
    const QString s = Servidor.trimmed();
    return s.isEmpty() || s.startsWith(QLatin1String("127.")) || s.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           s == QLatin1String("::1") || s == QLatin1String(".") || s.compare(TDados::Getcomputer(), Qt::CaseInsensitive) == 0;
}

// Builds a text such as "PRODUTO=1200;PESSOA=300;" from the row counts of ALVOS. Two portraits are
// compared as plain text, so the format and the order have to stay the same for both. A table that
// can be counted on one side only makes the texts differ and so stops the compaction.
QString Retrato(db::Connection &Conexao)
{
    QString r;
    for (const QString &t : TManutencaoBanco::ALVOS()) {
        try {
            const qint64 n = Conexao.scalar(QStringLiteral("SELECT COUNT(*) AS N FROM ") + t).toLongLong();
            r += QStringLiteral("%1=%2;").arg(t).arg(n);
        } catch (const std::exception &) {
            // A table this database does not have is left out of both portraits.
        }
    }
    return r;
}

// Tries a rename several times, because the server may hold the file for a moment after it goes
// offline. An existing target is never overwritten by the built-in rename and counts as a failed
// attempt.
bool RenomeiaInsistindo(const QString &De, const QString &Para)
{
    // At least one attempt is made, even when the setting is zero or negative.
    const int tentativas = std::max(1, TManutencaoBanco::TentativasRenomear);
    for (int i = 0; i < tentativas; ++i) {
        const bool ok = TManutencaoBanco::MoverArquivo ? TManutencaoBanco::MoverArquivo(De, Para)
                                                       : (!QFileInfo::exists(Para) && QFile::rename(De, Para));
        if (ok)
            return true;
        // No pause follows the last attempt, since nothing would be tried after it.
        if (i + 1 < tentativas)
            QThread::msleep(static_cast<unsigned long>(std::max(0, TManutencaoBanco::PausaRenomearMs)));
    }
    return false;
}

// Answers the first reason not to compact, or an empty text when there is none. The place of the
// file is checked first, since other terminals and disk space matter only where the swap can be
// done at all.
QString TManutencaoBanco::Impedimento(const TPreVoo &Pre)
{
    if (!Pre.Local)
        return QStringLiteral("Este banco fica em outra máquina") +
               (Pre.Servidor.isEmpty() ? QString() : QStringLiteral(" (") + Pre.Servidor + QStringLiteral(")")) +
               QStringLiteral(". A compactação troca o arquivo do banco no disco, então precisa ser ") +
               QStringLiteral("feita no próprio servidor - abra o sistema lá e repita por aqui.");
    if (Pre.Conexoes > 0)
        return QStringLiteral("Ainda há %1 conexão(ões) ao banco além desta. Feche o sistema em TODOS os terminais antes "
                              "de compactar - inclusive Vuk e Falcira.")
            .arg(Pre.Conexoes);
    // The rebuilt file and the backup exist beside the current one, so the need is a multiple of
    // the present size. Free space equal to the need is enough, and a negative free space means
    // unknown and blocks nothing.
    const qint64 precisa = qRound64(double(Pre.TamanhoMB) * FOLGA_DISCO);
    if (Pre.LivreMB >= 0 && precisa > Pre.LivreMB)
        return QStringLiteral("Espaço em disco insuficiente: o banco tem %1 MB e há %2 MB livres. São necessários cerca de "
                              "%3 MB, porque a cópia de segurança e o banco reconstruído convivem com o atual até o fim "
                              "da operação.")
            .arg(Pre.TamanhoMB)
            .arg(Pre.LivreMB)
            .arg(precisa);
    return QString();
}

// Collects what Impedimento judges: path, size, other attachments and free space. It only reads,
// and both queries run in the same snapshot, so they describe the same moment.
TPreVoo TManutencaoBanco::Avaliar(db::Connection &Conexao)
{
    TPreVoo p;
    p.Servidor = Conexao.params().host.trimmed();
    // A transaction of its own: the monitoring tables are read fresh.
    auto tx = Conexao.newTransaction(db::TxOptions::snapshot());
    tx->start();
    {
        db::Query q(Conexao, tx.get());
        q.exec(QStringLiteral("SELECT MON$DATABASE_NAME, MON$PAGE_SIZE, MON$PAGES FROM MON$DATABASE"));
        if (q.next()) {
            p.Caminho = q.field(0).asString().trimmed();
            // Page size times page count gives the bytes: 8192 bytes by 128000 pages is
            // 1048576000, which makes 1000 MB.
            p.TamanhoMB = q.field(1).asInt() * q.field(2).asInt() / 1048576;
        }
        q.close();
    }
    {
        db::Query q(Conexao, tx.get());
        // The other attachments of this very process (the main window's side connections) are
        // not other terminals: seen the same way as this attachment (protocol and address) with
        // this process's id, or, embedded, with none. They are closed before the reservation.
        q.exec(QStringLiteral("SELECT A.MON$REMOTE_ADDRESS, A.MON$REMOTE_PROCESS, A.MON$USER FROM MON$ATTACHMENTS A "
                              "WHERE A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND A.MON$SYSTEM_FLAG = 0 "
                              "AND NOT EXISTS (SELECT 1 FROM MON$ATTACHMENTS E WHERE E.MON$ATTACHMENT_ID = CURRENT_CONNECTION "
                              "AND E.MON$REMOTE_PROTOCOL IS NOT DISTINCT FROM A.MON$REMOTE_PROTOCOL "
                              "AND E.MON$REMOTE_ADDRESS IS NOT DISTINCT FROM A.MON$REMOTE_ADDRESS "
                              "AND COALESCE(A.MON$REMOTE_PID, :PID) = :PID AND COALESCE(E.MON$REMOTE_PID, :PID) = :PID)"),
               {{QStringLiteral("PID"), qint64(QCoreApplication::applicationPid())}});
        QStringList quem;
        while (q.next()) {
            ++p.Conexoes;
            // Each attachment is named by its address, else by its process, else by its user.
            // Conexoes counts every attachment, while QuemMais lists a name once: three windows on
            // one terminal count as 3 but show one name.
            QString q1 = q.field(0).asString().trimmed();
            if (q1.isEmpty())
                q1 = q.field(1).asString().trimmed();
            if (q1.isEmpty())
                q1 = q.field(2).asString().trimmed();
            if (!quem.contains(q1))
                quem << q1;
        }
        q.close();
        p.QuemMais = quem.join(QStringLiteral(", ")).trimmed();
    }
    tx->commit();
    // A local host name is not enough: the path reported by the server must also exist for this
    // process, because the swap renames the file directly on the disk.
    p.Local = EhServidorLocal(p.Servidor) && QFileInfo::exists(p.Caminho);
    p.LivreMB = LivreNoDiscoMB(p.Caminho);
    // This has to come last, since Impedimento reads the fields filled in above.
    p.Impedimento = Impedimento(p);
    return p;
}

// Returns true only after the rebuilt file is in place, checked and online; ArquivoAntigo then
// holds the path of the previous file. On failure it returns false with the reason in Erro and
// ArquivoAntigo empty. The program's connection is closed on the way, and a success does not
// reopen it.
bool TManutencaoBanco::Compactar(db::Connection &Conexao, const TPreVoo &Pre, const TAndamento &Progresso,
                                 QString &ArquivoAntigo, QString &Erro)
{
    ArquivoAntigo.clear();
    Erro.clear();
    QElapsedTimer relogio;
    relogio.start();
    auto Diz = [&](const QString &linha) {
        if (Progresso)
            Progresso(linha);
        TLog::Info(BANCO, QStringLiteral("compactar"), linha);
    };
    // A refused pre-flight ends here, before any connection is closed or any folder is made.
    if (!Pre.Pode()) {
        Erro = Pre.Impedimento;
        return false;
    }

    // The new and the set-aside file stay in the folder of the database, so the swap is a rename
    // within one folder and copies no data. From LOJA.FDB come names that begin with LOJA_NOVO_
    // and LOJA_ANTES_, and the common time stamp shows which files belong to one run.
    const QFileInfo fi(Pre.Caminho);
    const QString pasta = fi.absolutePath() + QLatin1Char('/');
    const QString nome = fi.completeBaseName();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QString pastaBackup = pasta + QStringLiteral("backup/");
    const QString backup = pastaBackup + nome + QLatin1Char('_') + stamp + QStringLiteral(".fbk");
    const QString novo = pasta + nome + QStringLiteral("_NOVO_") + stamp + QStringLiteral(".FDB");
    const QString antigo = pasta + nome + QStringLiteral("_ANTES_") + stamp + QStringLiteral(".FDB");
    if (!QDir().mkpath(pastaBackup)) {
        Erro = QStringLiteral("Não foi possível criar a pasta ") + pastaBackup;
        return false;
    }

    db::ConnectionParams params = Conexao.params();
    params.host = Pre.Servidor;
    // Kept as the program had them, so that desiste can reopen the connection exactly as it was.
    // The other set points to the path the server reported, which may be written differently from
    // the program's own, for example as an alias.
    const db::ConnectionParams paramsPrograma = Conexao.params();
    db::ConnectionParams paramsBanco = params;
    paramsBanco.database = Pre.Caminho;
    TEcoProgresso eco;
    eco.Andamento = Diz;

    db::Services svc(params);
    // Logs a failure and answers false instead of throwing, because it is called on failure paths
    // that still have work to do.
    auto online = [&](const QString &arquivo) {
        try {
            svc.bringOnline(arquivo);
            return true;
        } catch (const std::exception &e) {
            TLog::Erro(BANCO, QStringLiteral("online falhou"), arquivo + QStringLiteral(": ") + mensagemDe(e));
            return false;
        }
    };
    // Before the swap nothing has changed: the database goes back online and the program
    // goes on on its connection.
    bool reservado = false;
    // Common way out while the current file bears its own name. It lifts the reservation if there
    // is one, reopens the program's connection and returns false, so callers can return its result
    // directly. If the database stays offline, the reason gains a warning to the user.
    auto desiste = [&](QString motivo, const QString &oQue, const QString &detalhe) {
        if (reservado && !online(Pre.Caminho))
            motivo += QStringLiteral("\r\n\r\nO banco não voltou ao ar sozinho: ele continua reservado para manutenção. "
                                     "Chame o suporte antes de abrir o sistema nos terminais.");
        try {
            if (!Conexao.isOpen())
                Conexao.open(paramsPrograma);
        } catch (const std::exception &e) {
            TLog::Erro(BANCO, QStringLiteral("conexao nao reaberta"), mensagemDe(e));
        }
        Erro = motivo;
        TLog::Erro(BANCO, oQue, detalhe);
        return false;
    };

    // From here to the checks after the swap the database is reserved for the compaction:
    // during the copy the one connection the reservation admits is the copy's, and from the
    // count on the database is fully offline, so other programs are refused. A program that
    // slipped in between two steps would leave rows the counts miss, and the compaction then
    // fails instead of losing them. The reservation itself is refused, forcing no one off,
    // when another program connected after the pre-flight check.
    Diz(QStringLiteral("Reservando o banco para a compactação..."));
    // The program's own attachment would make the reservation fail, so it is closed first. An
    // error in closing is ignored: if the attachment really remains, the reservation is refused
    // and reports it.
    try {
        Conexao.close();
    } catch (...) {
    }
    if (FecharOutrasConexoes)
        FecharOutrasConexoes();
    try {
        svc.shutdownWhenAlone(Pre.Caminho, db::Services::ShutdownMode::Single, 0);
    } catch (const std::exception &e) {
        return desiste(QStringLiteral("Outro programa se conectou ao banco depois da verificação. Feche o sistema em TODOS os "
                                      "terminais antes de compactar - inclusive Vuk e Falcira.\r\nNada foi alterado.\r\n(") +
                           mensagemDe(e) + QLatin1Char(')'),
                       QStringLiteral("reserva do banco recusada"), mensagemDe(e));
    }
    // Set only after the reservation succeeded. Before that, desiste must not put online a
    // database that this run did not take offline.
    reservado = true;

    Diz(QStringLiteral("Gerando a cópia de segurança em ") + backup);
    try {
        db::Services s(params);
        s.onLine = [&eco](const QString &l) { eco.Progresso(l); };
        s.backup(Pre.Caminho, backup, true);
    } catch (const std::exception &e) {
        return desiste(QStringLiteral("Falha ao gerar a cópia de segurança: ") + mensagemDe(e),
                       QStringLiteral("backup falhou"), mensagemDe(e));
    }
    // The backup is written by the Firebird service and not by this process, so the file is looked
    // for on the disk before anything relies on it.
    if (!QFileInfo::exists(backup))
        return desiste(QStringLiteral("A cópia de segurança não foi criada em ") + backup, QStringLiteral("backup falhou"),
                       backup);
    Diz(QStringLiteral("Cópia de segurança pronta (%1 MB).").arg(QFileInfo(backup).size() / 1048576));
    if (AposCopia)
        AposCopia(backup);

    // Counted on the one connection the reservation admits; then the database goes fully
    // offline, refused when another program took that connection meanwhile.
    Diz(QStringLiteral("Conferindo o conteúdo atual do banco..."));
    // This portrait is the reference for the three later comparisons. It is taken after the
    // backup, so rows written between the two show up as a difference in the rebuilt file.
    QString antes;
    try {
        db::Connection c;
        abrirReservado(c, paramsBanco);
        antes = Retrato(c);
        c.close();
    } catch (const std::exception &e) {
        return desiste(QStringLiteral("Não foi possível conferir o banco reservado: ") + mensagemDe(e) +
                           QStringLiteral("\r\nNada foi alterado."),
                       QStringLiteral("retrato antes falhou"), mensagemDe(e));
    }
    // The counting connection is already closed at this point; left open, it would itself be the
    // attachment that makes this shutdown fail.
    try {
        svc.shutdownWhenAlone(Pre.Caminho, db::Services::ShutdownMode::Full, 0);
    } catch (const std::exception &e) {
        return desiste(QStringLiteral("Não foi possível tirar o banco do ar: ") + mensagemDe(e) +
                           QStringLiteral("\r\nNada foi alterado."),
                       QStringLiteral("shutdown falhou"), mensagemDe(e));
    }
    TLog::Info(BANCO, QStringLiteral("retrato antes"), antes);

    Diz(QStringLiteral("Reconstruindo o banco a partir da cópia..."));
    try {
        db::Services s(params);
        s.onLine = [&eco](const QString &l) { eco.Progresso(l); };
        // The restore writes to the new name and not over the current file, so up to the swap a
        // failure leaves the database as it was.
        s.restore(backup, novo, true, false);
    } catch (const std::exception &e) {
        return desiste(QStringLiteral("Falha ao reconstruir o banco: ") + mensagemDe(e) + QStringLiteral("\r\nNada foi alterado. ") +
                           QStringLiteral("A cópia de segurança está em ") + backup,
                       QStringLiteral("restore falhou"), mensagemDe(e));
    }
    if (!QFileInfo::exists(novo))
        return desiste(QStringLiteral("O banco reconstruído não apareceu em ") + novo + QStringLiteral(". Nada foi alterado."),
                       QStringLiteral("restore falhou"), novo);
    if (AposRestaurar)
        AposRestaurar(novo);

    Diz(QStringLiteral("Conferindo o banco reconstruído..."));
    QString depois;
    try {
        db::ConnectionParams pn = params;
        pn.database = novo;
        db::Connection c;
        abrirReservado(c, pn);
        depois = Retrato(c);
        c.close();
    } catch (const std::exception &e) {
        return desiste(QStringLiteral("O banco reconstruído não abriu: ") + mensagemDe(e) + QStringLiteral("\r\nNada foi alterado. ") +
                           QStringLiteral("A cópia de segurança está em ") + backup,
                       QStringLiteral("banco novo nao abriu"), mensagemDe(e));
    }
    TLog::Info(BANCO, QStringLiteral("retrato depois"), depois);
    // One row of difference is enough to stop: "PRODUTO=1200;" against "PRODUTO=1199;" ends here,
    // with the current file untouched and the rebuilt one kept for inspection.
    if (depois != antes)
        return desiste(QStringLiteral("A conferência não bateu: o banco reconstruído tem conteúdo diferente do atual. NADA foi "
                                      "alterado.\r\nAntes:  ") +
                           antes + QStringLiteral("\r\nDepois: ") + depois,
                       QStringLiteral("conferencia divergiu"), antes + QStringLiteral(" <> ") + depois);

    Diz(QStringLiteral("Conferência bateu: o banco reconstruído tem o mesmo conteúdo."));
    Diz(QStringLiteral("Trocando os arquivos. Não feche o sistema agora."));

    // The swap happens with both files offline: nobody attaches to either while they change
    // places, and the server has let go of the file in use (offline since the count).
    try {
        // The rebuilt file stays in this single-connection state through the rename, until its
        // last count under the final name has passed.
        svc.shutdown(novo, db::Services::ShutdownMode::Single, 0);
    } catch (const std::exception &e) {
        return desiste(QStringLiteral("Não foi possível reservar o banco reconstruído para a troca: ") + mensagemDe(e) +
                           QStringLiteral("\r\nNada foi alterado. O banco reconstruído ficou em ") + novo,
                       QStringLiteral("shutdown do novo falhou"), mensagemDe(e));
    }

    // First half of the swap. If it fails, both files still have their names, so both go back
    // online and the message tells the user which two renames finish the work by hand.
    if (!RenomeiaInsistindo(Pre.Caminho, antigo)) {
        online(Pre.Caminho);
        online(novo);
        Erro = QStringLiteral("O banco reconstruído ficou pronto e conferido, mas o arquivo atual não pôde ser renomeado "
                              "(o servidor Firebird ainda o mantém aberto).\r\n\r\nNADA foi perdido. Para concluir à mão, "
                              "com o sistema fechado: pare o serviço do Firebird e renomeie\r\n  ") +
               Pre.Caminho + QStringLiteral("   ->   ") + antigo + QStringLiteral("\r\n  ") + novo +
               QStringLiteral("   ->   ") + Pre.Caminho;
        TLog::Erro(BANCO, QStringLiteral("rename do original falhou"), Pre.Caminho);
        return false;
    }
    // While no file bears the database's name nobody can reach it: the file just set aside is
    // counted once more, so that nothing written after the first count is left behind.
    QString guardado;
    QString falhaGuardado;
    // The file set aside goes online so that an ordinary connection can count it; its new name
    // keeps programs that look for the database away from it.
    const bool antigoNoAr = online(antigo);
    if (antigoNoAr) {
        try {
            db::ConnectionParams pa = params;
            pa.database = antigo;
            db::Connection c;
            c.open(pa);
            guardado = Retrato(c);
            c.close();
        } catch (const std::exception &e) {
            falhaGuardado = mensagemDe(e);
        }
    } else {
        falhaGuardado = QStringLiteral("o banco atual não voltou ao ar");
    }
    // The counts are compared only when there was no earlier failure, so that the first cause is
    // the one reported.
    if (falhaGuardado.isEmpty() && guardado != antes)
        falhaGuardado = guardado + QStringLiteral(" <> ") + antes;
    if (!falhaGuardado.isEmpty()) {
        online(novo);
        if (RenomeiaInsistindo(antigo, Pre.Caminho)) {
            // If the file already went online for the count, desiste has nothing to lift. If that
            // failed, the flag stays true and desiste tries once more under the original name.
            reservado = !antigoNoAr;
            return desiste(QStringLiteral("O banco atual não passou na conferência antes da troca (") + falhaGuardado +
                               QStringLiteral("). NADA foi alterado.\r\nO banco reconstruído ficou em ") + novo,
                           QStringLiteral("conferencia do banco atual falhou"), falhaGuardado);
        }
        Erro = QStringLiteral("O banco atual não passou na conferência antes da troca e não pôde voltar ao lugar. Com o "
                              "sistema fechado, renomeie\r\n  ") +
               antigo + QStringLiteral("   ->   ") + Pre.Caminho;
        TLog::Erro(BANCO, QStringLiteral("conferencia do banco atual falhou"), falhaGuardado);
        return false;
    }

    // Puts the original back under the database's name and online (failure paths below).
    auto devolver = [&](bool novoNoLugar) {
        if (novoNoLugar)
            RenomeiaInsistindo(Pre.Caminho, novo);
        const bool ok = RenomeiaInsistindo(antigo, Pre.Caminho);
        online(Pre.Caminho);
        return ok;
    };
    // Second half of the swap. On failure the rebuilt file still has its own name, so only the
    // original has to be moved back, hence the false.
    if (!RenomeiaInsistindo(novo, Pre.Caminho)) {
        devolver(false);
        online(novo);
        Erro = QStringLiteral("Não foi possível pôr o banco reconstruído no lugar. O banco original foi devolvido e "
                              "continua íntegro.\r\nO banco reconstruído ficou em ") +
               novo;
        TLog::Erro(BANCO, QStringLiteral("rename do novo falhou"), novo);
        return false;
    }

    // The file now under the database's name is checked once more before anyone uses it.
    QString noLugar;
    QString falhaNoLugar;
    try {
        db::ConnectionParams pc = params;
        pc.database = Pre.Caminho;
        db::Connection c;
        c.open(pc);
        noLugar = Retrato(c);
        c.close();
    } catch (const std::exception &e) {
        falhaNoLugar = mensagemDe(e);
    }
    if (falhaNoLugar.isEmpty() && noLugar != antes)
        falhaNoLugar = noLugar + QStringLiteral(" <> ") + antes;
    // The file goes online only after its count matched, so other terminals do not get in before
    // the check. A failure to go online is treated like a failed check and undoes the swap.
    if (falhaNoLugar.isEmpty() && !online(Pre.Caminho))
        falhaNoLugar = QStringLiteral("o banco reconstruído não voltou ao ar");
    if (!falhaNoLugar.isEmpty()) {
        // The original returns first, since that frees the name novo for the rebuilt file, which
        // is put online under it afterwards. The message then depends on whether the original
        // really got its place back.
        const bool devolvido = devolver(true);
        online(novo);
        Erro = (devolvido ? QStringLiteral("O banco reconstruído não passou na conferência depois da troca (") + falhaNoLugar +
                                QStringLiteral("). O banco original foi devolvido e continua íntegro.\r\nO banco "
                                               "reconstruído ficou em ") + novo
                          : QStringLiteral("O banco reconstruído não passou na conferência depois da troca e o original "
                                           "não pôde voltar ao lugar. Com o sistema fechado, renomeie\r\n  ") +
                                antigo + QStringLiteral("   ->   ") + Pre.Caminho);
        TLog::Erro(BANCO, QStringLiteral("conferencia depois da troca falhou"), falhaNoLugar);
        return false;
    }
    // the previous file stays usable where it was kept (online since it was counted)

    ArquivoAntigo = antigo;
    // The log entry keeps the path of the previous file, which this method does not delete, so it
    // can still be found after the result is gone from the screen.
    TLog::Info(BANCO, QStringLiteral("compactacao concluida"),
               QStringLiteral("%1 | %2 MB | %3 ms | anterior guardado em %4")
                   .arg(Pre.Caminho)
                   .arg(Pre.TamanhoMB)
                   .arg(relogio.elapsed())
                   .arg(antigo));
    return true;
}
