#include "core/maintenance/Script.h"

#include "core/data/Dados.h"
#include "core/maintenance/ManutencaoBanco.h"
#include "core/access/Supervisor.h"
#include "core/log/Log.h"
#include "ui/Dialogo.h"
#include "ui/Espera.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

std::function<bool()> TfrmScript::FazerBackup;
std::function<bool(const QString &)> TfrmScript::AutorizarSupervisor;

namespace {
// Line where each statement of the split script starts, found by searching forward.
int linhaDe(const QString &script, const QString &stmt, int &desde)
{
    const QString inicio = stmt.left(40);
    int pos = script.indexOf(inicio, desde);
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
        r.Erro = e.message();
        return r;
    }
    for (const QString &s : stmts) {
        const int linha = linhaDe(Script, s, desde);
        try {
            if (s.compare(QLatin1String("COMMIT"), Qt::CaseInsensitive) == 0) {
                tx->commit();
                r.Gravado = r.Executados > 0 || r.Gravado;
                tx->start();
                continue;
            }
            db::Query q(Conexao, tx.get());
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
                tx->rollback();
            } catch (...) {
            }
            return r;
        }
    }
    try {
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

TfrmScript::TfrmScript(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Script"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    resize(720, 480);
    auto *lay = new QVBoxLayout(this);
    lblAviso = new QLabel(QStringLiteral("ATENÇÃO!!! ANTES DE EXECUTAR O CAMANDO SQL FAÇA O BACKUP DO SISTEMA."), this);
    lblAviso->setStyleSheet(QStringLiteral("font-weight:bold; color:#D6303B;"));
    lblAviso->setWordWrap(true);
    Memo = new QPlainTextEdit(this);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    lblMensagem = new QLabel(this);
    btnExecutar = new QPushButton(QStringLiteral("Executar SQL"), this);
    lay->addWidget(lblAviso);
    lay->addWidget(Memo, 1);
    lay->addWidget(lblMensagem);
    lay->addWidget(btnExecutar, 0, Qt::AlignRight);
    connect(btnExecutar, &QPushButton::clicked, this, [this] { ExecutarSQL(); });
}

bool TfrmScript::BackupPadrao(db::Connection &Conexao, QString &Arquivo, QString &Erro)
{
    Arquivo.clear();
    Erro.clear();
    const db::ConnectionParams p = Conexao.params();
    const QFileInfo fi(p.database);
    const QString pasta = fi.absolutePath() + QStringLiteral("/backup/");
    if (EhServidorLocal(p.host))
        QDir().mkpath(pasta); // on another computer the server's folder must already exist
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

bool TfrmScript::ExecutarSQL()
{
    lblMensagem->clear();
    if (!Dados || !Dados->Conexao.isOpen())
        return false;

    // Supervisor only.
    Dados->vAutorizar = true;
    Dados->idSupervisorAutorizou = 0;
    if (!Dados->eSupervisor) {
        const QString motivo = QStringLiteral("Executar comandos SQL no banco de dados");
        if (AutorizarSupervisor)
            Dados->vAutorizar = AutorizarSupervisor(motivo);
        else
            Dados->vAutorizar = TFrmSupervisor::Autorizar(motivo) && Dados->vAutorizar;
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
        frmStatus()->ShowStatus(QStringLiteral("Gerando a cópia de segurança"));
        QCoreApplication::processEvents();
        backupOk = BackupPadrao(Dados->Conexao, arquivo, erro);
        frmStatus()->CloseStatus();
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
        lblMensagem->setText(QStringLiteral("Nada foi executado."));
        return false;
    }

    const TResultadoScript r = TExecutorScript::Executar(Dados->Conexao, Memo->toPlainText());
    const QString quem = QStringLiteral("usuario %1 supervisor %2 backup %3")
                             .arg(Dados->vUsuario)
                             .arg(Dados->idSupervisorAutorizou)
                             .arg(backupOk ? QStringLiteral("feito") : QStringLiteral("dispensado"));
    if (r.Ok) {
        TLog::Info(QStringLiteral("Banco"), QStringLiteral("script executado"),
                   QStringLiteral("%1 comando(s) | %2").arg(r.Executados).arg(quem));
        lblMensagem->setText(QStringLiteral("SQL executado com sucesso!"));
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("SQL executado com sucesso!"));
        return true;
    }
    TLog::Erro(QStringLiteral("Banco"), QStringLiteral("script falhou"),
               QStringLiteral("linha %1: %2 | %3").arg(r.Linha).arg(r.Erro, quem));
    QStringList detalhes;
    if (r.Linha > 0)
        detalhes << QStringLiteral("O comando que falhou começa na linha %1.").arg(r.Linha);
    detalhes << (r.Gravado ? QStringLiteral("O que veio antes do último COMMIT do script ficou gravado; o resto foi desfeito.")
                           : QStringLiteral("Nenhum comando do script foi gravado."));
    lblMensagem->setText(QStringLiteral("Falhou: ") + r.Erro);
    TDialogo::Erro(QStringLiteral("Falha"), r.Erro, detalhes);
    return false;
}
