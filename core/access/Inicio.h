#pragma once
// What the start-up of every program shares: the single-instance guard, and the status
// window shown once the program has connected and checked its schema.

#include "core/access/Instancia.h"

#include <QString>
#include <QWidget>
#include <memory>

class TDados;

// "Mutex_" + the program's file name: a second copy of the same program file, for the same
// user, does not start. Returns null when another copy holds it.
std::unique_ptr<TTravaInstancia> ObterInstanciaUnica();
QString NomeInstanciaUnica();
// The lock's file: "<name>.lock" in the user's runtime folder.
QString ArquivoInstanciaUnica(const QString &Nome);

// The first steps every program takes, in this order: the single-instance guard ("O sistema
// já está em execução."), the global exception hook, the data module (which connects or tells
// the user why not). The program's version is set first. CodigoSaida >= 0 means the program
// must end with that code. From the lock on, SIGTERM and SIGINT end the program cleanly
// (core/access/Sinais.h); the handlers are installed again once the database is attached.
struct TInicio {
    std::unique_ptr<TTravaInstancia> Instancia;
    TDados *Dados = nullptr;
    int CodigoSaida = -1;
};
// PaginasCache: the embedded engine's page cache for the program's database (0: its default).
TInicio IniciarPrograma(QObject *Dono, const QString &Versao, int PaginasCache = 0);

// Once the schema is up to date: the fiscal numbers a program of this computer took and left
// without a document when it died are settled (core/data/NumeroFiscal.cpp). Never raises.
void AcertarNumerosFiscaisDoTerminal(TDados &Dados);

// Texts of the checkout's refusal to run on an out-of-date schema.
QString TextoBancoDesatualizado(int Pendentes);

class TfrmAcesso;

// --- Back office ---
// The main window's safety net: the migration engine runs now (without a window) when the
// start-up step did not run it.
void GarantirBancoAtualizado(TDados &Dados);
// At least one company must exist: with none, the first one is asked for (its name) and
// created; false (and the program is ending) when there is still none.
bool VerificarEmpresa(TDados &Dados);
// An empty person table gets the default customer "CONSUMIDOR FINAL" (the sale parameters
// without a default customer take it).
void GarantirConsumidorFinal(TDados &Dados);
// With no user in USUARIOS, asks for the first supervisor's login and password (twice) and
// creates it with the password's salted hash. True when a user exists afterwards.
bool CriarPrimeiroSupervisor(TDados &Dados);
// The loading sequence up to and including the login: company check, first supervisor or
// login, then the loading steps the program has. Returns the login window kept on screen as
// the loading display (the caller closes it with EncerrarCarregamento once its window shows),
// or null; Dados.vFechaPrograma tells that the program must end.
TfrmAcesso *CarregaSistema(TDados &Dados);
// Registers in TELAS the screens the programs check at their login (the checkout's "MnVuk"
// under the top menu "MnVendas"): a row found by its name is written again with its own code,
// a missing one gets the next code and FLAG 'S'. The loading steps then give every user the
// rights to screens they lack, so the first supervisor can sell.
void RegistrarTelasDosProgramas(TDados &Dados);

// --- Checkout and pre-sale program ---
// USUARIOS has at least one row; otherwise tells that the back office must create the first
// supervisor, marks the program as ending and answers false.
bool ExigeUsuarioCadastrado(TDados &Dados, const QString &Programa);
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
