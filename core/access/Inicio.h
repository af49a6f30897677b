#pragma once
// What the start-up of every program shares: the single-instance guard, and the status
// window shown once the program has connected and checked its schema.

#include "core/access/Instancia.h"

#include <QObject>
#include <QString>
#include <functional>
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
// Runs right after the data module is created (the programs bind their window shell to it).
extern std::function<void(TDados &)> AoCriarDados;
TInicio IniciarPrograma(QObject *Dono, const QString &Versao, int PaginasCache = 0);

// Once the schema is up to date: the fiscal numbers a program of this computer took and left
// without a document when it died are settled (core/data/NumeroFiscal.cpp). Never raises.
void AcertarNumerosFiscaisDoTerminal(TDados &Dados);

// Texts of the checkout's refusal to run on an out-of-date schema.
QString TextoBancoDesatualizado(int Pendentes);


// --- Back office ---
// At least one company must exist: with none, the first one is asked for (its name) and
// created; false (and the program is ending) when there is still none.
bool VerificarEmpresa(TDados &Dados);
// An empty person table gets the default customer "CONSUMIDOR FINAL" (the sale parameters
// without a default customer take it).
void GarantirConsumidorFinal(TDados &Dados);
// With no user in USUARIOS, asks for the first supervisor's login and password (twice) and
// creates it with the password's salted hash. True when a user exists afterwards.
bool CriarPrimeiroSupervisor(TDados &Dados);
// Registers in TELAS the screens the programs check at their login (the checkout's "MnVuk"
// under the top menu "MnVendas"): a row found by its name is written again with its own code,
// a missing one gets the next code and FLAG 'S'. The loading steps then give every user the
// rights to screens they lack, so the first supervisor can sell.
void RegistrarTelasDosProgramas(TDados &Dados);

// --- Checkout and pre-sale program ---
// USUARIOS has at least one row; otherwise tells that the back office must create the first
// supervisor, marks the program as ending and answers false.
bool ExigeUsuarioCadastrado(TDados &Dados, const QString &Programa);

