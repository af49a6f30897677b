#pragma once
// Recurring service contracts (OS_RECORRENCIA) without their screen: the list, a new
// contract's defaults, the checks before saving in their order, saving and deleting (each
// committed), the model order's information line, the ATIVO label translation and the messages
// after a generation. The screen (services/orders/ui/FrmRecorrenciaOS) calls these.
//
// Reads and writes go through the data module of the calling thread (DadosOS, OSController.h).

#include "services/orders/OSController.h"

#include <QDate>
#include <QString>
#include <vector>

namespace os {

struct TContratoOS {
    int Codigo = 0;          // 0 for a row not saved yet
    QString Descricao;
    int Modelo = 0;          // FK_OS_MODELO
    QString Cliente;         // the model order's NOME (list only)
    int Periodicidade = 0;   // PERIODICIDADE_DIAS
    QDate Proxima;
    QDate UltimaGeracao;
    int UltimaOS = 0;
    QDate Fim;               // DATA_FIM, null = no end
    QString Ativo;           // "S" / "N"
    QString Observacao;
    bool operator==(const TContratoOS &o) const = default;
};

// Every contract by CODIGO, with the model order's customer name.
std::vector<TContratoOS> ListarContratosOS();
// A new contract: ATIVO "S", period 30, next date today + 30 (no code yet).
TContratoOS NovoContratoOS(const QDate &aHoje);
// The checks before saving, in their order; true when the contract may be saved.
bool ValidarContratoOS(const TContratoOS &aContrato, QString &oMsg);
// Checks, then inserts (a code from the generator) or updates, and commits; the code saved.
// Raises std::runtime_error with the refusal or the database error (rolled back).
int GravarContratoOS(TContratoOS &aContrato);
void ExcluirContratoOS(int aCodigo);
QString PerguntaExclusaoContrato(const QString &aDescricao);

// The line beside "OS modelo": text and colour (0xRRGGBB).
struct TInfoModeloOS {
    QString Texto;
    unsigned Cor = 0x767676;
};
TInfoModeloOS InfoModeloOS(int aModelo);

// ATIVO as shown ("S" "Sim", "N" "Não", anything else as stored) and as typed: "Sim"/"S" -> "S",
// "Não"/"Nao"/"N" -> "N", empty clears it; anything else is refused ("Use Sim ou Não.").
QString RotuloAtivoContrato(const QString &aCodigo);
bool AtivoDoTextoContrato(const QString &aTexto, QString &oCodigo, QString &oMsg);

// What the screen says after GerarOSRecorrentes: the information (empty when none is due to
// be said) and the error text (empty without failures).
struct TMensagensGeracao {
    QString Informacao;
    QString Falhas;
};
TMensagensGeracao MensagensGeracaoOS(int aGeradas, const QString &aFalhas);

} // namespace os
