#pragma once
// The windows of the start-up: installed by each program first thing (dialog, wait and supervisor
// windows, the report viewer, the window shell's binding), the login and loading sequence with
// the start-up window, and the status window shown where a program's own window is not there.

#include <QString>
#include <QWidget>

class TDados;
class TfrmAcesso;

// The windows the rules reach through their interfaces, and the global exception hook.
void InstalarJanelasDoPrograma();

// The main window's safety net: the migration engine runs now (without a window) when the
// start-up step did not run it.
void GarantirBancoAtualizado(TDados &Dados);
// The loading sequence up to and including the login: company check, first supervisor or
// login, then the loading steps the program has. Returns the login window kept on screen as
// the loading display (the caller closes it with EncerrarCarregamento once its window shows),
// or null; Dados.vFechaPrograma tells that the program must end.
TfrmAcesso *CarregaSistema(TDados &Dados);
// The checkout's login (the sale screen's ChamaLogin) and terminal identification.
bool LoginVuk(TDados &Dados);
// The pre-sale program's login step (ChamaLogin).
bool LoginTolvisa(TDados &Dados);

// Shown after start-up where the program's own main window is not there yet: what the
// program is connected to and that its screens are not available in this build.
class TJanelaSituacao : public QWidget {
    Q_OBJECT
public:
    TJanelaSituacao(const QString &Programa, TDados &Dados, QWidget *parent = nullptr);
};
