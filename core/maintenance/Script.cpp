/*
 * Runs a typed SQL script on the open database, behind a supervisor check and a backup.
 * ExecutarSQL is the guarded entry: it settles the authorisation, makes the backup through the
 * bound hook or BackupPadrao, and only then hands the text to Executar. Executar splits the text
 * and runs the statements one by one in its own transaction, returning statement errors in
 * TResultadoScript instead of throwing them. ExecutarSQL turns that result into log entries,
 * dialogs and the caller's message. User and authorisation live in the shared Dados, so its fields
 * are set before they are tested or logged.
 */
#include "core/maintenance/Script.h"

#include "core/data/Dados.h"
#include "core/maintenance/ManutencaoBanco.h"
#include "base/dialogo/Autorizacao.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"
#include "base/dialogo/Espera.h"

#include <QCoreApplication>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

std::function<bool()> TExecutorScript::FazerBackup;
std::function<bool(const QString &)> TExecutorScript::AutorizarSupervisor;

namespace {
// Line where each statement of the split script starts, found by searching forward.
int linhaDe(const QString &script, const QString &stmt, int &desde)
{
    const QString inicio = stmt.left(40);
    int pos = script.indexOf(inicio, desde);
    // 0 stands for an unknown line and leaves desde where it was; ExecutarSQL then leaves the line
    // out of the details.
    if (pos < 0)
        return 0;
    desde = pos + inicio.size();
    return script.left(pos).count(QLatin1Char('\n')) + 1;
}
} // namespace

TResultadoScript TExecutorScript::Executar(db::Connection &Conexao, const QString &Script)
{
    TResultadoScript r;
    const QStringList stmts = db::ScriptRunner::split(Script);
    auto tx = Conexao.newTransaction();
    int desde = 0;
    try {
        tx->start();
    } catch (const db::Error &e) {
        // Nothing has run at this point, so Linha stays 0 and Gravado false.
        r.Erro = e.message();
        return r;
    }
    for (const QString &s : stmts) {
        // Looked up before the statement runs, and for COMMIT too, so that desde keeps pace with
        // the list and a failing COMMIT also has its line.
        const int linha = linhaDe(Script, s, desde);
        try {
            // COMMIT goes through the transaction object, not to the server as a query, and a new
            // transaction opens at once for the statements after it.
            if (s.compare(QLatin1String("COMMIT"), Qt::CaseInsensitive) == 0) {
                tx->commit();
                // Executados counts from the start of the script, so a COMMIT ahead of any
                // statement leaves Gravado false; once true it stays true.
                r.Gravado = r.Executados > 0 || r.Gravado;
                tx->start();
                continue;
            }
            db::Query q(Conexao, tx.get());
            // No values are bound here, so a colon in the script must not be read as the start of
            // a named parameter.
            q.setNamedParams(false);
            q.prepare(s);
            q.exec();
            q.close();
            ++r.Executados;
        } catch (const std::exception &e) {
            r.Linha = linha;
            r.Erro = dynamic_cast<const db::Error *>(&e) ? static_cast<const db::Error &>(e).message()
                                                        : QString::fromLocal8Bit(e.what());
            try {
                // An error in the rollback is swallowed, so the statement's own error remains the
                // one reported.
                tx->rollback();
            } catch (...) {
            }
            return r;
        }
    }
    try {
        // Commits what ran since the last COMMIT line. A failure here belongs to no single
        // statement, so Linha stays 0.
        tx->commit();
        r.Ok = true;
    } catch (const db::Error &e) {
        r.Erro = e.message();
        try {
            tx->rollback();
        } catch (...) {
        }
    }
    return r;
}

bool TExecutorScript::BackupPadrao(db::Connection &Conexao, QString &Arquivo, QString &Erro)
{
    Arquivo.clear();
    Erro.clear();
    const db::ConnectionParams p = Conexao.params();
    const QFileInfo fi(p.database);
    const QString pasta = fi.absolutePath() + QStringLiteral("/backup/");
    if (EhServidorLocal(p.host))
        QDir().mkpath(pasta); // on another computer the server's folder must already exist
    // C:/dados/loja.fdb gives C:/dados/backup/loja_<stamp>.fbk. Arquivo is filled before the
    // attempt, so a name in it does not mean the backup exists; only the return value tells.
    Arquivo = pasta + fi.completeBaseName() + QLatin1Char('_') +
              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".fbk");
    try {
        db::Services s(p);
        s.backup(p.database, Arquivo, false);
        return true;
    } catch (const db::Error &e) {
        Erro = e.message();
    } catch (const std::exception &e) {
        Erro = QString::fromLocal8Bit(e.what());
    }
    return false;
}

bool TExecutorScript::ExecutarSQL(const QString &Script, QString &Mensagem)
{
    Mensagem.clear();
    if (!Dados || !Dados->Conexao.isOpen())
        return false;

    // Supervisor only.
    Dados->vAutorizar = true;
    // Reset so that the log entry after the run cannot carry a supervisor from an earlier
    // authorisation.
    Dados->idSupervisorAutorizou = 0;
    if (!Dados->eSupervisor) {
        const QString motivo = QStringLiteral("Executar comandos SQL no banco de dados");
        // A bound hook decides alone. The default reads vAutorizar after Autorizar has returned,
        // so both the result and the flag, set to true above, must say yes.
        if (AutorizarSupervisor)
            Dados->vAutorizar = AutorizarSupervisor(motivo);
        else
            Dados->vAutorizar = TAutorizacaoSupervisor::Autorizar(motivo) && Dados->vAutorizar;
        if (!Dados->vAutorizar) {
            TLog::Aviso(QStringLiteral("Banco"), QStringLiteral("script recusado"),
                        QStringLiteral("usuario %1 sem autorizacao de supervisor").arg(Dados->vUsuario));
            TDialogo::Avisar(QStringLiteral("Não permitido"),
                             QStringLiteral("Executar SQL no banco de dados é uma operação de supervisor."));
            return false;
        }
    }

    // Backup first; without it, only on a second, explicit yes.
    bool backupOk = false;
    if (FazerBackup) {
        backupOk = FazerBackup();
    } else {
        QString arquivo, erro;
        StatusEspera().ShowStatus(QStringLiteral("Gerando a cópia de segurança"));
        // The backup holds this thread until it ends, so pending events are handled first to let
        // the wait message paint.
        QCoreApplication::processEvents();
        backupOk = BackupPadrao(Dados->Conexao, arquivo, erro);
        StatusEspera().CloseStatus();
        if (backupOk)
            TLog::Info(QStringLiteral("Banco"), QStringLiteral("backup antes do script"), arquivo);
        else
            TLog::Erro(QStringLiteral("Banco"), QStringLiteral("backup antes do script falhou"), erro);
    }
    if (!backupOk &&
        !TDialogo::Confirmar(QStringLiteral("Script"),
                             QStringLiteral("A cópia de segurança do banco não foi feita. Executar o SQL mesmo assim?"),
                             {QStringLiteral("Sem a cópia, um comando errado não tem como ser desfeito.")}, QString(),
                             QStringLiteral("Executar sem backup"), QStringLiteral("Cancelar"), true)) {
        Mensagem = QStringLiteral("Nada foi executado.");
        return false;
    }

    const TResultadoScript r = TExecutorScript::Executar(Dados->Conexao, Script);
    const QString quem = QStringLiteral("usuario %1 supervisor %2 backup %3")
                             .arg(Dados->vUsuario)
                             .arg(Dados->idSupervisorAutorizou)
                             .arg(backupOk ? QStringLiteral("feito") : QStringLiteral("dispensado"));
    if (r.Ok) {
        TLog::Info(QStringLiteral("Banco"), QStringLiteral("script executado"),
                   QStringLiteral("%1 comando(s) | %2").arg(r.Executados).arg(quem));
        Mensagem = QStringLiteral("SQL executado com sucesso!");
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("SQL executado com sucesso!"));
        return true;
    }
    // The two-argument arg fills %2 and %3 in one pass, so a percent sign in the database's
    // message is not taken for a placeholder.
    TLog::Erro(QStringLiteral("Banco"), QStringLiteral("script falhou"),
               QStringLiteral("linha %1: %2 | %3").arg(r.Linha).arg(r.Erro, quem));
    QStringList detalhes;
    if (r.Linha > 0)
        detalhes << QStringLiteral("O comando que falhou começa na linha %1.").arg(r.Linha);
    detalhes << (r.Gravado ? QStringLiteral("O que veio antes do último COMMIT do script ficou gravado; o resto foi desfeito.")
                           : QStringLiteral("Nenhum comando do script foi gravado."));
    Mensagem = QStringLiteral("Falhou: ") + r.Erro;
    TDialogo::Erro(QStringLiteral("Falha"), r.Erro, detalhes);
    return false;
}
