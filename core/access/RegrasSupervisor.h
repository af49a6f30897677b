#pragma once
// The decisions of the supervisor's authorisation, without its window (core/access/ui/
// Supervisor.h): who may be chosen, the password check with its attempts and log lines, and
// what cancelling does. The window holds one, shows what it says and asks the person.

#include <QString>
#include <QStringList>
#include <QVector>

enum TModoAutorizacao { maSupervisor, maOperador };

class TRegrasSupervisor {
public:
    static constexpr int MAX_TENTATIVAS = 3;

    TRegrasSupervisor(const QString &Motivo, TModoAutorizacao Modo);

    // Supervisor mode: the active supervisors; operator mode: the locked session's own user while
    // they hold an open till. Logins and their codes, in login order.
    void Ler(QStringList &Logins, QVector<int> &Codigos) const;
    // The error line of an empty list.
    QString TextoListaVazia() const;
    QString TextoEscolha() const;

    enum TResultado { rsAceita, rsRecusada, rsAbandonada };
    // Checks the chosen user's password: accepted, the data module records who authorised;
    // refused, the attempt is counted and Erro says so; at the last attempt, abandoned.
    TResultado Conferir(int Codigo, const QString &Quem, const QString &Senha, QString &Erro);
    // The warning after the last refused attempt.
    QString TextoAbandono() const;

    // Cancelling: nothing was authorised. True when the program must end (operator mode with
    // the company's inactivity lock).
    bool Cancelar();
    bool BloqueioInatividade() const;

    const QString &Motivo() const { return FMotivo; }
    TModoAutorizacao Modo() const { return FModo; }
    int Tentativas() const { return FTentativas; }

private:
    QString FMotivo;
    TModoAutorizacao FModo;
    int FTentativas = 0;
};
