#pragma once
// Supervisor authorisation: the small modal dialog every guarded action opens when the
// logged-in user may not do it alone. A supervisor picks their login, types their password and
// releases the action; three refused passwords end the request. In operator mode the same
// dialog is the checkout's inactivity lock ("Retomar o caixa").
//
// The pattern of a guarded action:
//     Dados->vAutorizar = true;
//     if (!Dados->eSupervisor) TFrmSupervisor::Autorizar(QStringLiteral("reason"));
//     if (!Dados->vAutorizar) return;
//     ... record Dados->idSupervisorAutorizou (0 when nobody was asked)

#include "core/access/RegrasSupervisor.h"

#include <QDialog>
#include <QVector>

class QLabel;
class QLineEdit;
class TBotaoBS;
class TBotaoIcone;
class TCampoLista;

class TFrmSupervisor : public QDialog {
    Q_OBJECT
public:
    // Supervisor mode without a reason.
    explicit TFrmSupervisor(QWidget *Owner = nullptr);
    // The one real constructor (CriarComModo).
    TFrmSupervisor(QWidget *Owner, const QString &Motivo, TModoAutorizacao Modo);
    static TFrmSupervisor *CriarCom(QWidget *Owner, const QString &Motivo);
    static TFrmSupervisor *CriarComModo(QWidget *Owner, const QString &Motivo, TModoAutorizacao Modo);

    // Asks a supervisor for the reason; true when released. Dims the screen behind it.
    static bool Autorizar(const QString &Motivo);

    void Liberar();
    void Cancelar();

    static constexpr int MAX_TENTATIVAS = TRegrasSupervisor::MAX_TENTATIVAS;

    TCampoLista *FCombo = nullptr;
    QLineEdit *FSenha = nullptr;
    QLabel *FErro = nullptr;
    QString FMotivo;
    TModoAutorizacao FModo = maSupervisor;
    bool FAutorizou = false;
    int Tentativas() const { return FRegras.Tentativas(); }
    TRegrasSupervisor &Regras() { return FRegras; }
    int FTopoCaixa = 0, FTopoCombo = 0, FTopoAviso = 0, FAltAviso = 0;
    TBotaoBS *BotaoLiberar() const { return FBtLiberar; }
    TBotaoBS *BotaoCancelar() const { return FBtCancelar; }
    QString TextoErro() const;
    QVector<int> Codigos() const { return FCodigos; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void reject() override;

private:
    void Montar();
    void Preencher();
    void MostrarErro(const QString &Texto);
    QString Titulo() const;

    TBotaoBS *FBtLiberar = nullptr;
    TBotaoBS *FBtCancelar = nullptr;
    TBotaoIcone *FBtFechar = nullptr;
    TRegrasSupervisor FRegras;
    QVector<int> FCodigos;
    QPoint FArrasto;
    bool FArrastando = false;
    bool FCancelando = false;
};
