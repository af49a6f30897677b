#pragma once
// What the start-up of every program shares: the single-instance guard, and the status
// window shown once the program has connected and checked its schema.

#include <QLockFile>
#include <QString>
#include <QWidget>
#include <memory>

class TDados;

// "Mutex_" + the program's file name: a second copy of the same program file, for the same
// user, does not start. Returns null when another copy holds it.
std::unique_ptr<QLockFile> ObterInstanciaUnica();
QString NomeInstanciaUnica();

// The first steps every program takes, in this order: the single-instance guard ("O sistema
// já está em execução."), the global exception hook, the data module (which connects or tells
// the user why not). CodigoSaida >= 0 means the program must end with that code.
struct TInicio {
    std::unique_ptr<QLockFile> Instancia;
    TDados *Dados = nullptr;
    int CodigoSaida = -1;
};
TInicio IniciarPrograma(QObject *Dono);

// Texts of the checkout's refusal to run on an out-of-date schema.
QString TextoBancoDesatualizado(int Pendentes);

// Shown after start-up where the program's own main window is not there yet: what the
// program is connected to and that its screens are not available in this build.
class TJanelaSituacao : public QWidget {
    Q_OBJECT
public:
    TJanelaSituacao(const QString &Programa, TDados &Dados, QWidget *parent = nullptr);
};
