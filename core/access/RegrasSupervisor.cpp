/*
 * Decides who may authorise an operation or take back a locked checkout, checks that person's
 * password and leaves the outcome in the shared data module, Dados. The mode given at construction
 * steers the list, the texts, the password query and what cancelling does. The attempt count lives
 * in the object, so it runs on across calls to Conferir and a new object starts again from zero.
 */
#include "core/access/RegrasSupervisor.h"

#include "core/access/SenhaUsuario.h"
#include "core/data/Consulta.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"

TRegrasSupervisor::TRegrasSupervisor(const QString &Motivo, TModoAutorizacao Modo) : FMotivo(Motivo), FModo(Modo)
{
    // Clears the id left by an earlier authorisation, so it cannot be taken for the answer to this
    // request.
    if (Dados)
        Dados->idSupervisorAutorizou = 0;
}

// The two lists run in parallel: the code at index i belongs to the login at index i. Without a
// data module both come back empty.
void TRegrasSupervisor::Ler(QStringList &Logins, QVector<int> &Codigos) const
{
    Logins.clear();
    Codigos.clear();
    if (!Dados)
        return;
    TConsulta q(Dados->Conexao);
    // The test on C.SITUACAO in the WHERE drops users with no CONTAS row, so the LEFT JOIN works
    // as an inner join here.
    if (FModo == maOperador) {
        // Only the locked session's own user may take the checkout back: another operator
        // would otherwise go on selling under this session's user and till.
        q.DefinirSQL(QStringLiteral("SELECT U.CODIGO, U.LOGIN FROM USUARIOS U "
                                    "LEFT JOIN CONTAS C ON C.ID_USUARIO = U.CODIGO "
                                    "WHERE U.ATIVO = 'S' AND C.SITUACAO = 'A' AND U.CODIGO = :SESSAO "
                                    "ORDER BY U.LOGIN"));
        q.Parametros = {{QStringLiteral("SESSAO"), Dados->idUsuario}};
    } else {
        q.DefinirSQL(QStringLiteral("SELECT CODIGO, LOGIN FROM USUARIOS WHERE SUPERVISOR = 'S' AND ATIVO = 'S' ORDER BY LOGIN"));
    }
    q.Abrir();
    for (q.Primeiro(); !q.Fim(); q.Proximo()) {
        Logins << q.Texto(QStringLiteral("LOGIN")).trimmed();
        Codigos << int(q.Inteiro(QStringLiteral("CODIGO")));
    }
}

QString TRegrasSupervisor::TextoListaVazia() const
{
    return FModo == maOperador ? QStringLiteral("Nenhum caixa aberto neste terminal.")
                               : QStringLiteral("Nenhum supervisor ativo cadastrado.");
}

QString TRegrasSupervisor::TextoEscolha() const
{
    return FModo == maOperador ? QStringLiteral("Escolha o operador.") : QStringLiteral("Escolha o supervisor.");
}

TRegrasSupervisor::TResultado TRegrasSupervisor::Conferir(int Codigo, const QString &Quem, const QString &Senha,
                                                           QString &Erro)
{
    const QString pediu = Dados ? Dados->vUsuario : QString();
    bool aceita = false;
    // Operator mode checks the session's user again because Codigo comes from the caller. A
    // mismatch skips the query and counts as a refused attempt.
    if (Dados && (FModo != maOperador || Codigo == Dados->idUsuario)) {
        // The filters of the list are repeated here, so a user deactivated, or no longer a
        // supervisor, since the list was read yields no row and is refused.
        TConsulta q(Dados->Conexao,
                    FModo == maSupervisor
                        ? QStringLiteral("SELECT SENHA FROM USUARIOS WHERE CODIGO = :C AND ATIVO = 'S' AND SUPERVISOR = 'S'")
                        : QStringLiteral("SELECT SENHA FROM USUARIOS WHERE CODIGO = :C AND ATIVO = 'S'"));
        q.Parametros = {{QStringLiteral("C"), Codigo}};
        q.Abrir();
        // Confere may also replace an older stored password with a new hash, which commits on this
        // same connection.
        aceita = !q.Vazia() && TSenhaUsuario::Confere(Dados->Conexao, Codigo, q.Texto(QStringLiteral("SENHA")), Senha);
    }
    // aceita can be true only when Dados exists, so the writes below need no null check.
    if (aceita) {
        Dados->vAutorizar = true;
        Dados->idSupervisorAutorizou = Codigo;
        TLog::Info(QStringLiteral("Supervisor"), QStringLiteral("autorizado"),
                   QStringLiteral("quem=%1 motivo=%2 pediu=%3").arg(Quem, FMotivo, pediu));
        return rsAceita;
    }
    ++FTentativas;
    TLog::Aviso(QStringLiteral("Supervisor"), QStringLiteral("senha recusada"),
                QStringLiteral("quem=%1 tentativa=%2 motivo=%3 pediu=%4").arg(Quem).arg(FTentativas).arg(FMotivo, pediu));
    // With a limit of 3, the first two refusals return rsRecusada with "Tentativa 1 de 3" and
    // "Tentativa 2 de 3". The third fails this test, returns rsAbandonada and leaves Erro
    // untouched.
    if (FTentativas < MAX_TENTATIVAS) {
        Erro = QStringLiteral("Senha inválida para ") + Quem + QStringLiteral(". Tentativa ") + QString::number(FTentativas)
               + QStringLiteral(" de ") + QString::number(MAX_TENTATIVAS) + QStringLiteral(".");
        return rsRecusada;
    }
    TLog::Aviso(QStringLiteral("Supervisor"), QStringLiteral("autorizacao abandonada"),
                QStringLiteral("%1 senhas recusadas para %2").arg(FTentativas).arg(Quem));
    return rsAbandonada;
}

QString TRegrasSupervisor::TextoAbandono() const
{
    return QStringLiteral("A senha foi recusada ") + QString::number(FTentativas) + QStringLiteral(" vezes. ")
           + QStringLiteral("A operação segue sem autorização.");
}

bool TRegrasSupervisor::BloqueioInatividade() const
{
    if (!Dados)
        return false;
    try {
        // The order matters: the field is looked for only in an open query and read only if it
        // exists. A missing column or an exception counts as no lock.
        return Dados->qryEmpresa.Ativa() && Dados->qryEmpresa.TemCampo(QStringLiteral("BLOQUEIO_INATIVIDADE"))
            && Dados->qryEmpresa.Texto(QStringLiteral("BLOQUEIO_INATIVIDADE")) == QLatin1String("S");
    } catch (...) {
        return false;
    }
}

bool TRegrasSupervisor::Cancelar()
{
    if (Dados)
        Dados->vAutorizar = false;
    // In supervisor mode, or without the company's lock, cancelling just withdraws the
    // authorisation and the program goes on.
    if (FModo != maOperador || !BloqueioInatividade())
        return false;
    TLog::Aviso(QStringLiteral("Supervisor"), QStringLiteral("saiu no bloqueio de inatividade"),
                QStringLiteral("usuario=") + (Dados ? Dados->vUsuario : QString()));
    if (Dados)
        Dados->vFechaPrograma = true;
    return true;
}
